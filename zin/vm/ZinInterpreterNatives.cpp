/*
 * Implements array, key and clip natives on one pattern: the this-object is checked first, then
 * arguments are read by index from the interpreter, and the answer is a script value. Both sorts
 * go through SortArray, which copies the elements into a pool block, heap-sorts the copy with an
 * Ordering and stores it back. A script comparator reaches that sort through two globals, set only
 * while it runs. The key natives all decode the one key event word of the execution context, so
 * their answers change with the event being dispatched.
 */
#include "zin/vm/ZinInterpreterNatives.h"

#include <cctype>
#include <utility>

#include "zin/display/ZinInstance.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"

namespace {

// Difference between a record's depth and the depth a script sees: a record at 16385 reads as 1,
// one at 5 as -16379.
constexpr int32_t kScriptDepthOffset = 16384;

// Special keys (codes below 20) as key values.
constexpr int32_t kSpecialKeys[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1, -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};

// The type test must come before the cast; null tells the caller to answer undefined.
ZinArray* ArrayOf(ZinValue* self) {
    return self && self->IsLiveType(kZinTypeArray) ? static_cast<ZinArray*>(self) : nullptr;
}

bool IsKeyObject(ZinValue* self) { return self && self->IsLiveType(kZinTypeKey); }

// Layout as read here: bits 0-1 the key state, bits 2-9 the controller field, bits 17 and up the
// key code.
uint32_t KeyWord() { return uint32_t(gZinExecContext.mKeyEvent); }
uint32_t KeyCode() { return KeyWord() >> 17; }

// ---- sort ----

// One ordering of a sort: the script comparator or sortOn's field, else the elements' texts.
struct Ordering {
    // Borrowed text; the string behind it has to outlive the sort.
    const char* field = nullptr;
    bool script = false;

    // A positive answer puts a after b. The script comparator wins over a field when both are set.
    int32_t Compare(ZinValue* a, ZinValue* b) const {
        if (script) return ZinSortCompareWithFunction(a, b);
        if (field) return ZinSortOnCompare(a, b, field);
        return ZinCompareValuesAsStrings(&a, &b);
    }
};

// Heap sort: every index it touches lies inside the snapshot, whatever the comparator answers.
void SiftDown(ZinValue** items, int32_t root, int32_t count, const Ordering& order) {
    // Swaps the root with its larger child until neither child is greater. The children of index 1
    // are 3 and 4; an index at or past count is not compared.
    for (;;) {
        int32_t largest = root;
        const int32_t left = 2 * root + 1, right = left + 1;
        if (left < count && order.Compare(items[left], items[largest]) > 0) largest = left;
        if (right < count && order.Compare(items[right], items[largest]) > 0) largest = right;
        if (largest == root) return;
        std::swap(items[root], items[largest]);
        root = largest;
    }
}

void HeapSort(ZinValue** items, int32_t count, const Ordering& order) {
    // Starts at the last slot that has a child (index 1 for five items) and works back to the top,
    // so both subtrees are already heaps when their parent sinks.
    for (int32_t i = count / 2 - 1; i >= 0; --i) SiftDown(items, i, count, order);
    // Moves the greatest item behind the shrinking heap, giving ascending order. Elements that
    // compare equal may change their relative order.
    for (int32_t end = count - 1; end > 0; --end) {
        std::swap(items[0], items[end]);
        SiftDown(items, 0, end, order);
    }
}

// Sorts the array's elements; an empty slot takes part as undefined and comes back as one.
void SortArray(ZinArray* array, const Ordering& order) {
    const int32_t count = array->Length();
    if (count < 2) return;
    auto** items = static_cast<ZinValue**>(gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinValue*) * size_t(count)) : nullptr);
    if (!items) return;
    // A comparator runs script code that could drop the last reference to the array, so it is held
    // until the order is written back.
    array->AddRef();
    for (int32_t i = 0; i < count; ++i) {
        ZinValue* element = array->GetElement(i);
        items[i] = element ? element : gZinUndefined;
        items[i]->AddRef();
    }
    HeapSort(items, count, order);
    // A comparator that changed the array's length leaves it as it made it.
    const bool writeBack = array->IsLive() && array->Length() == count && array->mElements;
    for (int32_t i = 0; i < count; ++i) {
        if (writeBack) array->SetElement(i, items[i]);
        // Drops the reference taken while copying, whether or not the order was written back.
        items[i]->Release();
    }
    gZinMainPool->Free(items, sizeof(ZinValue*) * size_t(count));
    array->Release();
}

}  // namespace

// ---- Array ----

ZinValue* ZinNativeArrayPush(ZinValue* self, int32_t argumentCount) {
    ZinArray* array = ArrayOf(self);
    if (!array) return gZinUndefined;
    for (int32_t i = 0; i < argumentCount; ++i) {
        // Storing at the current length appends. The first failure ends the loop, and the answer
        // is the length actually reached.
        if (!array->SetAt(array->Length(), ZinGetArgument(i))) break;
    }
    return ZinIntegerAnswer(array->Length());
}

ZinValue* ZinNativeArrayUnshift(ZinValue* self, int32_t argumentCount) {
    ZinArray* array = ArrayOf(self);
    if (!array) return gZinUndefined;
    const int32_t length = array->Length();
    const int32_t n = argumentCount > 0 ? argumentCount : 0;
    // Growing past the element limit, or without memory, leaves the array as it was.
    if (n == 0 || int64_t(length) + n > int64_t(kZinMaxArrayIndex) + 1 || !array->Reserve(length + n)) {
        return ZinIntegerAnswer(length);
    }
    // Read only after Reserve, since growing may move the storage.
    ZinValue** elements = array->mElements;
    // Runs from the end so that no element is overwritten before it moves: with length 3 and two
    // arguments, 2 goes to 4, 1 to 3, 0 to 2. References move along with the pointers, so no count
    // changes.
    for (int32_t i = length - 1; i >= 0; --i) {
        elements[i + n] = elements[i];
        elements[i] = nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
        ZinValue* item = ZinGetArgument(i);
        item->AddRef();
        elements[i] = item;
    }
    // The length is raised only once every new slot is filled.
    array->mLength = length + n;
    return ZinIntegerAnswer(array->mLength);
}

ZinValue* ZinNativeArrayJoin(ZinValue* self, int32_t argumentCount) {
    ZinArray* array = ArrayOf(self);
    if (!array) return gZinUndefined;
    ZinString separator(",");
    if (argumentCount >= 1) ZinConvertText::ToString(ZinGetArgument(0), separator);
    ZinString text;
    ZinConvertText::JoinArray(array, separator.CStr(), text);
    return ZinStringAnswer(text);
}

ZinValue* ZinNativeArraySort(ZinValue* self, int32_t argumentCount) {
    ZinArray* array = ArrayOf(self);
    if (!array) return gZinUndefined;
    Ordering order;
    if (argumentCount < 1) {
        SortArray(array, order);
        return gZinUndefined;
    }
    // A comparator may sort again: the outer sort's function and this come back afterwards.
    ZinValue* function = ZinGetArgument(0);
    // The comparator's this-object is the clip its function was defined in, or undefined if there
    // is none.
    ZinValue* self2 = gZinUndefined;
    if (ZinIsScriptFunction(function)) {
        if (ZinValue* clip = static_cast<ZinFunction*>(function)->mDefiningClip) self2 = clip;
    }
    ZinValue* const savedFunction = gZinSortFunction;
    ZinValue* const savedThis = gZinSortThis;
    // The globals hold bare pointers, so both objects are kept alive here and released only after
    // the globals have been restored.
    function->AddRef();
    self2->AddRef();
    gZinSortFunction = function;
    gZinSortThis = self2;
    order.script = true;
    SortArray(array, order);
    gZinSortFunction = savedFunction;
    gZinSortThis = savedThis;
    self2->Release();
    function->Release();
    return gZinUndefined;
}

ZinValue* ZinNativeArraySortOn(ZinValue* self, int32_t argumentCount) {
    ZinArray* array = ArrayOf(self);
    if (!array || argumentCount < 1) return gZinUndefined;
    ZinString field;
    ZinConvertText::ToString(ZinGetArgument(0), field);
    Ordering order;
    // Points into the local string, which lives until SortArray has returned.
    order.field = field.CStr();
    SortArray(array, order);
    return gZinUndefined;
}

// ---- Key ----

int32_t ZinKeyCodeValue(uint32_t code) {
    // Printable codes give their upper-case letter, so 97 becomes 65. Codes below 20 go through
    // the table (1 gives 37), and the rest pass unchanged.
    if (code >= 32 && code <= 126) return std::toupper(int(code));
    if (code < 20) return kSpecialKeys[code];
    return int32_t(code);
}

ZinValue* ZinNativeKeyIsDown(ZinValue* self, int32_t argumentCount) {
    if (!IsKeyObject(self)) return gZinUndefined;
    // Only the key of the event being dispatched counts as down.
    const bool down = argumentCount >= 1 && (KeyWord() & 3u) == 1u &&
                      ZinToInteger(ZinGetArgument(0)) == ZinKeyCodeValue(KeyCode());
    return ZinGetBoolean(down ? 1 : 0);
}

ZinValue* ZinNativeKeyGetCode(ZinValue* self, int32_t) {
    if (!IsKeyObject(self)) return gZinUndefined;
    return ZinIntegerAnswer(ZinKeyCodeValue(KeyCode()));
}

ZinValue* ZinNativeKeyGetAscii(ZinValue* self, int32_t) {
    if (!IsKeyObject(self)) return gZinUndefined;
    const uint32_t code = KeyCode();
    // Unlike getCode, letters keep their case here: 97 stays 97. The table applies only when the
    // controller field is nonzero; otherwise a code below 20 is answered as it is.
    const bool special = ((KeyWord() >> 2) & 0xFFu) != 0 && code < 20;
    return ZinIntegerAnswer(special ? kSpecialKeys[code] : int32_t(code));
}

ZinValue* ZinNativeKeyGetController(ZinValue* self, int32_t) {
    if (!IsKeyObject(self)) return gZinUndefined;
    // A field of 2 answers controller 0, and an empty field answers -2.
    return ZinIntegerAnswer(int32_t((KeyWord() >> 2) & 0xFFu) - 2);
}

// ---- clips ----

ZinValue* ZinNativeClipHitTest(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    if (!clip) return gZinUndefined;
    ZinRect bounds;
    clip->GetLocalBounds(&bounds);
    // Exactly one argument selects the clip-against-clip form; a target that is no clip answers 0,
    // not undefined.
    if (argumentCount == 1) {
        ZinInstance* other = ZinAsClip(ZinGetArgumentAsTarget(0));
        if (!other) return ZinIntegerAnswer(0);
        ZinRect b;
        other->GetLocalBounds(&b);
        // Touching edges count as overlap: one box ending at x 10 and another starting at 10 meet.
        const bool overlap =
            b.xMin <= bounds.xMax && bounds.xMin <= b.xMax && bounds.yMin <= b.yMax && bounds.yMax >= b.yMin;
        return ZinIntegerAnswer(overlap ? 1 : 0);
    }
    if (argumentCount < 2) return ZinIntegerAnswer(0);
    const float x = ZinToNumber(ZinGetArgument(0));
    const float y = ZinToNumber(ZinGetArgument(1));
    // Without a host callback, or with a third argument that converts to 0, the test falls through
    // to the bounds.
    if (argumentCount >= 3 && ZinToInteger(ZinGetArgument(2)) != 0 && gZinHostCallbacks.ShapeHitTest) {
        return ZinIntegerAnswer(gZinHostCallbacks.ShapeHitTest(x, y, clip) ? 1 : 0);
    }
    const bool inside = x >= bounds.xMin && x <= bounds.xMax && y >= bounds.yMin && y <= bounds.yMax;
    return ZinIntegerAnswer(inside ? 1 : 0);
}

ZinValue* ZinNativeClipGetDepth(ZinValue* self, int32_t) {
    ZinInstance* clip = ZinAsClip(self);
    // A clip without a record has no depth to give and answers undefined, like a this-object that
    // is no clip.
    const ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    if (!record) return gZinUndefined;
    return ZinIntegerAnswer(int32_t(record->mDepth) - kScriptDepthOffset);
}
