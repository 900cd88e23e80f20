/*
 * Resolves built-in member names of script values to native function objects or computed values,
 * and holds the array slice and splice natives. For strings and arrays, GetMember turns the name
 * into a keyword id and the id into a ZinNativeSlot by its offset from the first slot of the
 * class; ZinMemberNative then turns the slot into a function object made on first use. Those
 * objects are shared through gSlots until ZinReleaseMemberNatives drops them. Array names that are
 * not built-ins go through ZinParseIndexName, for reads and writes alike.
 */
#include "zin/vm/ZinMembers.h"

#include <climits>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinClipLoader.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinGlobalNatives.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinInterpreterNatives.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinStringNatives.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinXml.h"

namespace {

constexpr size_t kSlotCount = size_t(ZinNativeSlot::Count);

// Entry i is the callback of the slot with value i, so the order must match ZinNativeSlot. Lookups
// reach a method by adding its keyword id to the first slot of its class, so the methods of such a
// class must also stay together and in id order. A callback may appear more than once; each slot
// still gets its own function object.
constexpr ZinNativeCallback kCallbacks[kSlotCount] = {
    &ZinNativeArrayConcat, &ZinNativeArrayJoin, &ZinNativeArrayPop, &ZinNativeArrayPush, &ZinNativeArrayShift,
    &ZinNativeArrayUnshift, &ZinNativeArrayReverse, &ZinNativeArraySort, &ZinNativeArraySplice, &ZinNativeArraySlice,
    &ZinNativeArraySortOn,
    &ZinNativeStringCharAt, &ZinNativeStringCharCodeAt, &ZinNativeStringConcat, &ZinNativeStringFromCharCode,
    &ZinNativeStringIndexOf, &ZinNativeStringLastIndexOf,
    &ZinNativeStringSlice, &ZinNativeStringSplit, &ZinNativeStringSubstr, &ZinNativeStringSubstring,
    &ZinNativeStringToLowerCase, &ZinNativeStringToUpperCase,
    &ZinNativeMathSin, &ZinNativeMathCos, &ZinNativeMathAtan2, &ZinNativeMathRound, &ZinNativeMathMin,
    &ZinNativeMathMax, &ZinNativeMathAbs, &ZinNativeMathAcos, &ZinNativeMathAsin, &ZinNativeMathAtan,
    &ZinNativeMathCeil, &ZinNativeMathExp, &ZinNativeMathFloor, &ZinNativeMathLog, &ZinNativeMathPow,
    &ZinNativeMathRandom, &ZinNativeMathSqrt, &ZinNativeMathTan,
    &ZinNativeSetInterval, &ZinClearInterval, &ZinNativeIsNaN, &ZinNativeUnescape, &ZinNativeEscape,
    &ZinNativeBoolean, &ZinNativeReturnUndefined, &ZinNativeParseInt, &ZinNativeParseFloat,
    &ZinNativeColorSetRGB, &ZinNativeColorGetRGB, &ZinNativeColorSetTransform, &ZinNativeColorGetTransform,
    &ZinNativeSoundAttachSound, &ZinNativeSoundStart, &ZinNativeReturnUndefined,
    &ZinNativeKeyIsDown, &ZinNativeReturnFalse, &ZinNativeKeyGetCode, &ZinNativeKeyGetController,
    &ZinNativeKeyAddListener, &ZinNativeKeyRemoveListener, &ZinNativeKeyGetAnalogStickInfo, &ZinNativeKeyGetAscii,
    &ZinNativeKeyGetAnalogTriggerInfo, &ZinNativeMouseAddListener,
    &ZinNativeMouseRemoveListener,
    &ZinNativeLoadVarsLoad, &ZinNativeLoadVarsSend, &ZinNativeLoadVarsSendAndLoad, &ZinNativeLoadVarsGetBytesTotal,
    &ZinNativeLoadVarsGetBytesLoaded, &ZinNativeEncodeMembers,
    &ZinNativeReturnUndefined, &ZinNativeXmlNodeHasChildNodes, &ZinNativeXmlNodeToString, &ZinNativeXmlGetBytesTotal,
    &ZinNativeXmlGetBytesLoaded, &ZinNativeXmlLoad, &ZinNativeXmlParseXml,
    &ZinNativeLoaderAddListener, &ZinNativeLoaderRemoveListener, &ZinNativeLoaderLoadClip, &ZinNativeLoaderGetProgress,
    &ZinNativeLoaderUnloadClip,
};

ZinNativeFunction* gSlots[kSlotCount] = {};

ZinNativeSlot SlotAfter(ZinNativeSlot first, int32_t offset) { return ZinNativeSlot(int32_t(first) + offset); }

bool IsRegisterClass(const ZinString& name) {
    return name.CStr()[0] == 'r' && std::strcmp(name.CStr(), "registerClass") == 0;
}

}  // namespace

// Creates the function object on the first request and returns the same one afterwards. The root
// count and the reference taken here belong to the slot and are given back in
// ZinReleaseCachedNatives. With no callback or no object pool the result is null; after a failed
// allocation the slot stays empty, so a later call tries again.
ZinValue* ZinCachedNative(ZinNativeFunction** slot, ZinNativeCallback callback) {
    if (!*slot && callback && gZinObjectPool) {
        void* memory = gZinObjectPool->AllocObject(sizeof(ZinNativeFunction));
        if (!memory) return nullptr;
        ZinNativeFunction* native = ZinConstructAt<ZinNativeFunction>(memory, callback);
        native->mFlags = 0;
        native->SetRootCount(1);
        native->AddRef();
        *slot = native;
    }
    return *slot;
}

void ZinReleaseCachedNatives(ZinNativeFunction** slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ZinNativeFunction* native = slots[i];
        // The slot is emptied before the release, so it never points at an object that may be
        // gone, and a later request builds a new one.
        slots[i] = nullptr;
        if (!native) continue;
        native->SetRootCount(0);
        native->Release();
    }
}

// Callers compute the slot by arithmetic, so the range is checked here. A negative value becomes a
// huge size_t and fails the same test.
ZinValue* ZinMemberNative(ZinNativeSlot slot) {
    const size_t i = size_t(slot);
    return i < kSlotCount ? ZinCachedNative(&gSlots[i], kCallbacks[i]) : nullptr;
}

// Returns only what ZinMemberNative has already created and never allocates; null means the slot
// has not been filled.
ZinValue* ZinCachedMemberNative(ZinNativeSlot slot) {
    const size_t i = size_t(slot);
    return i < kSlotCount ? gSlots[i] : nullptr;
}

void ZinReleaseMemberNatives() { ZinReleaseCachedNatives(gSlots, kSlotCount); }

// Keeps the table's handler bits in step with its event members: storing a name such as an event
// handler sets the flag of that event, removing it clears the flag. Names without a clip-event
// flag change nothing.
void ZinUpdateHandlerFlagsForOnName(ZinPropertyTable* table, ZinValue* object, const ZinString& name, int removing) {
    if (!table || !object) return;
    const uint32_t type = object->TypeCode();
    // Level roots and live character handles are left out, so their tables' flags stay as they
    // are.
    if (type == kZinTypeLevelRoot || (type == kZinTypeCharacterInstHandle && object->IsLive())) return;
    const int32_t id = ZinKeywordId(ZinLookupMovieClipMember(name.CStr(), name.Length()));
    const uint32_t flag = ZinClipEventFlag(id);
    if (!flag) return;
    table->mHandlerFlags = removing ? (table->mHandlerFlags & ~flag) : (table->mHandlerFlags | flag);
}

// Reads a decimal index in the manner of strtol: leading white space, an optional sign, then
// digits. The end pointer is left on the first unread character, which lets callers tell "12" from
// "12a"; if it equals the text, no number was found and the 0 returned means nothing.
int32_t ZinParseIndexName(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Accumulation stops once the value passes 2^31, so int64_t cannot overflow however many
        // digits follow; they are still consumed. The bound keeps 2147483648 exact, which a minus
        // sign turns into INT_MIN.
        if (value <= int64_t(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (p == digits) {
        *end = text;  // no number: nothing was read
        return 0;
    }
    *end = p;
    if (negative) value = -value;
    // Out-of-range numbers are clamped: "99999999999" gives INT_MAX.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int32_t(value);
}

// ---- the plain object classes ----

ZinValue* ZinScriptObject::GetMember(ZinValue*, const ZinString& name) {
    // The only built-in found here is registerClass, and only for the listed types. Null tells the
    // caller that no built-in has this name; the object's own properties are not searched.
    switch (TypeCode()) {
    case kZinTypeObject:
    case kZinTypeXmlAttributes:
    case kZinTypeFunction:
    case kZinTypeFunction2:
    case kZinTypeFunction3:
    case kZinTypeMovieClip:
    case kZinTypeNativeFunction:
    case kZinTypeGlobalExtension:
        return IsRegisterClass(name) ? gZinRegisterClassNative : nullptr;
    default:
        return nullptr;
    }
}

ZinValue* ZinStringObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (mText) {
        // The wrapped text is asked first, but with the original receiver, so length is worked out
        // from the receiver.
        if (ZinValue* member = mText->GetMember(receiver, name)) return member;
    }
    return IsRegisterClass(name) ? gZinRegisterClassNative : nullptr;
}

ZinValue* ZinStringValue::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupStringMember(name.CStr(), name.Length()));
    if (id == 0) return nullptr;
    // Id 1 is length, computed anew at each read from the receiver's text as a count of characters
    // instead of bytes. The ids from 2 up are methods, with id 2 at StringCharAt.
    if (id == 1) {
        ZinString text;
        ZinConvertText::ToString(receiver, text);
        return ZinIntegerAnswer(int32_t(ZinUtf8::CharCount(text.CStr())));
    }
    return ZinMemberNative(SlotAfter(ZinNativeSlot::StringCharAt, id - 2));
}

// Searches in a fixed order: the interval functions, the other global natives, live members of the
// global extension, and last the object's own table. An earlier source hides a later one of the
// same name.
ZinValue* ZinGlobalObject::GetMember(ZinValue*, const ZinString& name) {
    const int32_t id = ZinKeywordId(ZinLookupReservedName(name.CStr(), name.Length()));
    if (id == ZinReservedId::kSetInterval || id == ZinReservedId::kClearInterval) {
        const ZinNativeSlot slot =
            id == ZinReservedId::kSetInterval ? ZinNativeSlot::GlobalSetInterval : ZinNativeSlot::GlobalClearInterval;
        // The slot may not have been filled yet; the lookup then goes on to ZinGlobalNative.
        if (ZinValue* native = ZinCachedMemberNative(slot)) return native;
    }
    if (ZinValue* native = ZinGlobalNative(name.CStr())) return native;
    if (gZinGlobalExtension) {
        ZinValue* installed = gZinGlobalExtension->mTable.Get(name);
        if (installed && installed->IsLive()) return installed;
    }
    return mTable.Get(name);
}

int ZinGlobalObject::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    // A name the extension holds cannot be overridden: the value is dropped, yet the write is
    // reported as handled.
    if (gZinGlobalExtension && gZinGlobalExtension->mTable.Get(name)) return 1;
    mTable.Set(name, value);
    return 1;
}

// ---- Array ----

ZinValue* ZinArray::GetMember(ZinValue* receiver, const ZinString& name) {
    // Built-in names come before indexes and table entries. Id 1 is length, and ids from 2 up are
    // methods counted from ArrayConcat. Without a receiver only the table is searched.
    if (receiver) {
        const int32_t id = ZinKeywordId(ZinLookupArrayMember(name.CStr(), name.Length()));
        if (id == 1) return ZinIntegerAnswer(mLength);
        if (id > 1) {
            // toString is join.
            const ZinNativeSlot slot = id == 13 ? ZinNativeSlot::ArrayJoin : SlotAfter(ZinNativeSlot::ArrayConcat, id - 2);
            if (ZinValue* native = ZinMemberNative(slot)) return native;
        }
    }
    const char* end = nullptr;
    const int32_t index = ZinParseIndexName(name.CStr(), &end);
    // Only a name that is a number to its last character addresses an element: "3" reads element
    // 3, while "3a" and "foo" are looked up in the table.
    if (!receiver || name.IsEmpty() || end == name.CStr() || *end != '\0') return mTable.Get(name);
    return GetElement(index);
}

int ZinArray::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    const char* end = nullptr;
    const int32_t index = ZinParseIndexName(name.CStr(), &end);
    // The parser returns 0 both for "0" and for a name without a number, so the first character
    // decides. A name such as "foo" returns 0 here, meaning the write was not handled.
    if (index == 0 && name.CStr()[0] != '0') return 0;
    // Negative indexes and those past the element limit store nothing; the write still ends here.
    SetAt(index, value ? value : gZinUndefined);
    return 1;
}

ZinValue* ZinNativeArraySlice(ZinValue* self, int32_t argumentCount) {
    if (!self || !self->IsLiveType(kZinTypeArray)) return gZinUndefined;
    auto* array = static_cast<ZinArray*>(self);
    const int32_t count = array->Length();
    int32_t start = 0, end = count;
    if (argumentCount >= 1) {
        start = ZinToInteger(ZinGetArgument(0));
        // Negative positions count from the end: with 5 elements, slice(-2) starts at 3 and
        // returns elements 3 and 4.
        if (start < 0) start += count;
    }
    if (argumentCount >= 2) {
        end = ZinToInteger(ZinGetArgument(1));
        if (end < 0) end += count;
        else if (end > count) end = count;
    }
    // A start past the end of the array also lands here, because end is at most count. A start
    // equal to end passes and gives an empty array.
    if (end < start || start < 0 || end < 0) return gZinUndefined;
    // The element pointer is offset only if storage exists, since an empty array may have none.
    ZinArray* result = ZinNewArray(end - start, array->mElements ? array->mElements + start : nullptr);
    return result ? static_cast<ZinValue*>(result) : gZinUndefined;
}

ZinValue* ZinNativeArraySplice(ZinValue* self, int32_t argumentCount) {
    if (!self || !self->IsLiveType(kZinTypeArray) || argumentCount < 1) return gZinUndefined;
    auto* array = static_cast<ZinArray*>(self);
    const int32_t count = array->Length();
    ZinValue* first = ZinGetArgument(0);
    if (!first->IsLive()) return gZinUndefined;
    int32_t start = ZinToInteger(first);
    if (start < 0) start += count;
    // A negative start that reaches back past the first element begins at 0, unlike in slice,
    // which answers undefined.
    if (start < 0) start = 0;
    // A start beyond the end becomes an append position, where nothing is left to delete.
    const int32_t position = start < count ? start : count;
    int32_t deleteCount = count - position;
    if (argumentCount >= 2) {
        ZinValue* second = ZinGetArgument(1);
        if (!second->IsLive()) return gZinUndefined;
        const int32_t requested = ZinToInteger(second);
        // A larger request is cut to the elements that remain; without a second argument all of
        // them are deleted.
        if (requested < deleteCount) deleteCount = requested;
    }
    if (deleteCount < 0) return gZinUndefined;
    const int32_t inserted = argumentCount > 2 ? argumentCount - 2 : 0;
    // Everything that can fail happens before the array changes.
    const int64_t newCount = int64_t(count) - deleteCount + inserted;
    // The sum is formed in 64 bits so that it cannot wrap before being compared with the limit.
    if (newCount > int64_t(kZinMaxArrayIndex) + 1) return gZinUndefined;
    if (!array->Reserve(int32_t(newCount > count ? newCount : count))) return gZinUndefined;
    // Built while the doomed elements are still in place, because the loop below clears and
    // releases them.
    ZinArray* removed = ZinNewArray(deleteCount, array->mElements ? array->mElements + position : nullptr);
    if (!removed) return gZinUndefined;

    ZinValue** elements = array->mElements;
    for (int32_t i = 0; i < deleteCount; ++i) {
        ZinValue* old = elements[position + i];
        elements[position + i] = nullptr;
        if (old) old->Release();
    }
    // Closes the gap from left to right. With 5 elements, splice(1, 2, x, y, z) moves elements 3
    // and 4 to 1 and 2. The deleteCount test is essential: with nothing deleted, each element
    // would be copied onto itself and then set to null.
    for (int32_t i = position + deleteCount; deleteCount > 0 && i < count; ++i) {
        elements[i - deleteCount] = elements[i];
        elements[i] = nullptr;
    }
    int32_t length = count - deleteCount;
    if (inserted > 0) {
        // Opens room from the right end, so no element is overwritten before it has moved. In the
        // same example length is 3 and inserted is 3, so element 2 goes to 5 and element 1 to 4,
        // leaving 1 to 3 for the new items.
        for (int32_t i = length - 1; i >= position; --i) {
            elements[i + inserted] = elements[i];
            elements[i] = nullptr;
        }
        for (int32_t k = 0; k < inserted; ++k) {
            ZinValue* item = ZinGetArgument(2 + k);
            // The array needs its own reference to each new item, to balance the Release done when
            // an element is removed.
            item->AddRef();
            elements[position + k] = item;
        }
        length += inserted;
    }
    // The length is stored once, after all moves; in the example it ends at 6.
    array->mLength = length;
    return removed;
}
