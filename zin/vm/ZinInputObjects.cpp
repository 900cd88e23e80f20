/*
 * Answers script reads on the Key, Mouse and Stage objects and implements dragging and analog
 * controller queries. Member names become keyword ids, which select a constant, a cached native or
 * a fresh reading from the host. The three objects are made once during set-up and later only
 * forgotten. The analog queries decode the key event word in the execution context and use it to
 * index input tables on the current animation target.
 */
#include "zin/vm/ZinInputObjects.h"

#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinUtilObject.h"

ZinKeyObject* gZinKeyObject = nullptr;
ZinMouseObject* gZinMouseObject = nullptr;
ZinStageObject* gZinStageObject = nullptr;

namespace {

// Key table ids 1-18 in order.
constexpr int32_t kKeyCodes[18] = {8, 20, 17, 46, 40, 35, 13, 27, 36, 45, 37, 34, 33, 39, 16, 32, 9, 38};
// Ids 100 to 108 map onto nine native slots in a row from KeyIsDown: id 103 selects KeyIsDown + 3.
// The order of the ids and of the slot enumerators must therefore stay in step.
constexpr int32_t kFirstKeyMethod = 100;
constexpr int32_t kLastKeyMethod = 108;

// The root count and the one reference keep the object alive between script uses; null means no
// pool or no memory.
template <class T>
T* NewPermanent() {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(T)) : nullptr;
    if (!memory) return nullptr;
    T* object = ZinConstructAt<T>(memory);
    object->SetRootCount(1);
    object->AddRef();
    return object;
}

}  // namespace

ZinValue* ZinKeyObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver || !receiver->IsLiveType(kZinTypeKey)) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupKeyMember(name.CStr(), name.Length()));
    // Ids start at 1 and the table at 0, so id 2 reads entry 1 and answers 20.
    if (id >= 1 && id <= 18) return ZinIntegerAnswer(kKeyCodes[id - 1]);
    if (id >= kFirstKeyMethod && id <= kLastKeyMethod) {
        return ZinMemberNative(ZinNativeSlot(int32_t(ZinNativeSlot::KeyIsDown) + id - kFirstKeyMethod));
    }
    return nullptr;
}

ZinValue* ZinMouseObject::GetMember(ZinValue*, const ZinString& name) {
    if (std::strcmp(name.CStr(), "addListener") == 0) return ZinMemberNative(ZinNativeSlot::MouseAddListener);
    if (std::strcmp(name.CStr(), "removeListener") == 0) return ZinMemberNative(ZinNativeSlot::MouseRemoveListener);
    return nullptr;
}

ZinValue* ZinStageObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    switch (ZinKeywordId(ZinLookupStageMember(name.CStr(), name.Length()))) {
    case 1:
    // These two members are recognised but have no value here; undefined sets them apart from the
    // null given for an unknown name.
    case 4: return gZinUndefined;
    case 2: return ZinFloatAnswer(gZinHostCallbacks.GetStageHeight ? gZinHostCallbacks.GetStageHeight() : 0.0f);
    case 3: return ZinFloatAnswer(gZinHostCallbacks.GetStageWidth ? gZinHostCallbacks.GetStageWidth() : 0.0f);
    default: return nullptr;
    }
}

// Keeps objects that already exist and tries all the creations before judging them, so one failure
// does not skip the rest.
bool ZinCreateInputObjects() {
    if (!gZinKeyObject) gZinKeyObject = NewPermanent<ZinKeyObject>();
    if (!gZinMouseObject) gZinMouseObject = NewPermanent<ZinMouseObject>();
    const bool util = ZinCreateUtilObject();
    if (!gZinStageObject) gZinStageObject = NewPermanent<ZinStageObject>();
    return gZinKeyObject && gZinMouseObject && util && gZinStageObject;
}

// Drops the pointers without releasing, as the pool sweep has already taken the objects; a later
// set-up then makes new ones.
void ZinForgetInputObjects() {
    gZinKeyObject = nullptr;
    gZinMouseObject = nullptr;
    gZinStageObject = nullptr;
    ZinForgetUtilObject();
}

ZinValue* ZinStartDrag(ZinValue* self, int32_t argumentCount) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* clip = ZinAsClip(self);
    if (!target || !clip) return gZinUndefined;
    ZinBeginDrag(target, clip, argumentCount > 0 && ZinToInteger(ZinGetArgument(0)) != 0);
    // With fewer than two arguments the bounds are not written here. For (true, 10, 20) left is
    // 10, top is 20, and right and bottom become 0.
    if (argumentCount >= 2) {
        // left, top, right, bottom: the sides after left are 0 unless given.
        for (int32_t i = 0; i < 4; ++i) {
            target->mDragBounds[i] = i + 1 < argumentCount ? ZinToNumber(ZinGetArgument(i + 1)) : 0.0f;
        }
    }
    return gZinUndefined;
}

namespace {

// Copies the bits and does not convert the number: 0x3F800000 becomes 1.0. memcpy avoids the
// aliasing trouble of a pointer cast.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// {controller} and, with an entry, its two axis values under the given names.
ZinValue* AnalogInfo(int32_t controller, const ZinExtendedInputEntry* entry, const char* first, const char* second) {
    ZinScriptObject* info = ZinCreateObject(8);
    if (!info) return gZinUndefined;
    info->mTable.Set(ZinString("controller"), ZinIntegerAnswer(controller));
    // Without an entry the object carries only the controller, so a script finds no axis members.
    if (entry) {
        info->mTable.Set(ZinString(first), ZinFloatAnswer(AsFloat(entry->mValues[0])));
        info->mTable.Set(ZinString(second), ZinFloatAnswer(AsFloat(entry->mValues[1])));
    }
    return info;
}

}  // namespace

ZinValue* ZinNativeKeyGetAnalogTriggerInfo(ZinValue*, int32_t) {
    const uint32_t word = uint32_t(gZinExecContext.mKeyEvent);
    // The index sits in bits 2 to 9 of the event word. With no event, 2 is used, which reports
    // controller 0.
    const int32_t i = word == 0 ? 2 : int32_t((word >> 2) & 0xFF);
    ZinAnimationTarget* target = ZinCurrentTarget();
    // Trigger entries lie behind the stick entries in the same table, hence the offset.
    const int32_t at = ZinAnimationTarget::kStickEntries + i;
    const ZinExtendedInputEntry* entry =
        target && at < ZinAnimationTarget::kTriggerEntries ? &target->mExtendedInput502[at] : nullptr;
    return AnalogInfo(i - 2, entry, "fLeftTrigger", "fRightTrigger");
}

ZinValue* ZinNativeKeyGetAnalogStickInfo(ZinValue*, int32_t) {
    const uint32_t word = uint32_t(gZinExecContext.mKeyEvent);
    const int32_t i = int32_t((word >> 2) & 0xFF);
    // The top 15 bits hold the code that picks the table. Code 501 with index 3 is the word 501 *
    // 131072 + 12, which decodes to i = 3 and reports controller 1.
    const uint32_t code = word >> 17;
    ZinAnimationTarget* target = ZinCurrentTarget();
    const ZinExtendedInputEntry* entry = nullptr;
    // Each table has its own limit, and an index beyond it leaves entry null, so nothing outside
    // the table is read.
    if (target && (word == 0 || code == 501) && i < ZinAnimationTarget::kStickEntries) {
        entry = &target->mExtendedInput501[i];
    } else if (target && code == 502 && i < ZinAnimationTarget::kTriggerEntries) {
        entry = &target->mExtendedInput502[i];
    }
    return AnalogInfo(i - 2, entry, "fXAxisValue", "fYAxisValue");
}
