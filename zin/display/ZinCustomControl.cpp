/*
 * Keeps sprites that carry a control type member in step with the host that draws them. Update
 * reads or makes the classification held in the clip's flag bits, swaps a plain sprite record for
 * a custom control record when needed, and then refreshes that record. A clip with _type gets its
 * strings rewritten, while one with only _CustomControlType asks the host for a control handle.
 * Records live in the main pool, and each creates its own renderable to hold the handle.
 */
#include "zin/display/ZinCustomControl.h"

#include <strings.h>

#include <new>
#include <string>

#include "zin/display/ZinInstance.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"

namespace {

// The classification in bits 26-27 of the sprite's flags.
enum class Classification : uint32_t { Undecided = 0, Typed = 1, NotControl = 2, TypedByControlType = 3 };
constexpr uint32_t kClassificationShift = 26;
constexpr uint32_t kClassificationMask = 3u << kClassificationShift;

const char* const kTypeMember = "_type";
const char* const kControlTypeMember = "_CustomControlType";

// Undecided is zero, so flags whose two bits were never set read as not yet classified. For
// example, 0x08000000 has only bit 27 set and shifts down to 2, NotControl.
Classification ClassificationOf(const ZinSpriteCIHData* data) {
    return Classification((data->mFlags & kClassificationMask) >> kClassificationShift);
}

// A successful lookup decides, whatever the value says, and _type wins when both members exist. A
// clip without a table becomes NotControl, and Update stores that answer too.
Classification Classify(ZinPropertyTable* table) {
    if (!table) return Classification::NotControl;
    if (table->Get(ZinString(kTypeMember))) return Classification::Typed;
    if (table->Get(ZinString(kControlTypeMember))) return Classification::TypedByControlType;
    return Classification::NotControl;
}

// The member's text; empty when absent.
ZinString MemberText(ZinPropertyTable* table, const char* name) {
    ZinString text;
    if (ZinValue* value = table ? table->Get(ZinString(name)) : nullptr) ZinConvertText::ToString(value, text);
    return text;
}

}  // namespace

ZinCustomControlInst::ZinCustomControlInst(const ZinContainerInst& sprite) : ZinContainerInst(sprite) {
    // The base copy brings the source's kind along, so the kind field is rewritten; Update relies
    // on it to recognise a record it has already converted.
    mFlags = (mFlags & ~ZinInstFlags::kKindMask) | (kZinInstCustomControl << ZinInstFlags::kKindShift);
    mRenderable = ZinCustomControlRenderHandle::Create(nullptr);
}

ZinCustomControlInst::ZinCustomControlInst(const ZinCustomControlInst& other)
    : ZinContainerInst(other),
      mTypeName(other.mTypeName),
      mTargetPath(other.mTargetPath),
      mParameters(other.mParameters),
      mRenderable(ZinCustomControlRenderHandle::Create(nullptr)) {}

ZinCustomControlInst::~ZinCustomControlInst() {
    if (ZinCustomControlRenderHandle* renderable = mRenderable) {
        mRenderable = nullptr;
        renderable->Release();
    }
}

ZinCustomControlInst* ZinCustomControlInst::CreateFromSprite(const ZinCharacterInst& sprite) {
    const uint32_t kind = sprite.Kind();
    if (kind != kZinInstSprite && kind != kZinInstCustomControl) return nullptr;
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinCustomControlInst)) : nullptr;
    if (!memory) return nullptr;
    auto* record = new (memory) ZinCustomControlInst(static_cast<const ZinContainerInst&>(sprite));
    if (kind == kZinInstCustomControl) {
        // Only the sprite's part is taken: the strings start empty.
        record->mTypeName = ZinString();
        record->mTargetPath = ZinString();
        record->mParameters = ZinString();
    }
    if (!record->mRenderable) {
        // Taking and dropping one reference sends the half-built record through the counted
        // teardown, whose destructor accepts a null renderable.
        record->AddRef();
        record->Release();
        return nullptr;
    }
    return record;
}

ZinCharacterInst* ZinCustomControlInst::Clone() const {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinCustomControlInst)) : nullptr;
    return memory ? new (memory) ZinCustomControlInst(*this) : nullptr;
}

void ZinCustomControlInst::SetControlHandle(void* handle) {
    if (mRenderable && mRenderable->mControl == handle) return;
    // The new renderable is made before the old one is let go, so a failed allocation leaves the
    // previous handle in place. Another holder of the old renderable keeps seeing the old handle.
    ZinCustomControlRenderHandle* fresh = ZinCustomControlRenderHandle::Create(handle);
    if (!fresh) return;
    ZinCustomControlRenderHandle* old = mRenderable;
    mRenderable = fresh;
    if (old) old->Release();
}

int ZinCustomControl::Update(ZinInstance* clip) {
    const uint32_t kind = clip ? clip->Kind() : 0;
    if (kind != kZinInstSprite && kind != kZinInstMovie) return 0;
    auto* data = static_cast<ZinSpriteCIHData*>(clip->mData);
    Classification state = ClassificationOf(data);
    if (state == Classification::Undecided) {
        state = Classify(data->mTable);
        // Storing the answer spares later visits the lookups, so members added afterwards do not
        // change it while these bits stand.
        data->mFlags = (data->mFlags & ~kClassificationMask) | (uint32_t(state) << kClassificationShift);
    }
    // A movie keeps its movie record: it has nowhere to carry a control.
    if (state == Classification::NotControl || kind == kZinInstMovie || !data->mRecord) return 0;

    ZinCustomControlInst* control = nullptr;
    if (data->mRecord->Kind() == kZinInstCustomControl) {
        control = static_cast<ZinCustomControlInst*>(data->mRecord);
    } else {
        control = ZinCustomControlInst::CreateFromSprite(*data->mRecord);
        if (!control) return 0;
        data->SetInstanceRecord(control);
    }
    ZinString name;
    clip->GetSlashPath(name);

    if (state == Classification::Typed) {
        const ZinString type = MemberText(data->mTable, kTypeMember);
        // Without the callback, types are accepted unasked. On refusal the strings stay as they
        // were, and the clip still counts as a custom control.
        if (!gZinHostCallbacks.AcceptCustomControl || gZinHostCallbacks.AcceptCustomControl(type.CStr())) {
            ZinCustomControl::BuildParameters(control->mParameters, clip);
            control->mTargetPath = name;
            control->mTypeName = type;
        }
    } else if (gZinInitParms.bClipOptionA && gZinHostCallbacks.CreateCustomControl) {
        const ZinString type = MemberText(data->mTable, kControlTypeMember);
        // The host is shown the handle now in use; if it returns the same one, SetControlHandle
        // leaves the renderable alone.
        void* current = control->mRenderable ? control->mRenderable->mControl : nullptr;
        control->SetControlHandle(gZinHostCallbacks.CreateCustomControl(type.CStr(), name.CStr(), clip, current, 0));
    }
    return 1;
}

// Members _a=1, _type=x, b=2 and _c=3 give _a=1&_c=3. Each pair is appended with a trailing
// separator, and the last separator is dropped at the end.
void ZinCustomControl::BuildParameters(ZinString& out, ZinInstance* clip) {
    std::string text;
    ZinPropertyTable* table = clip && clip->IsLive() ? clip->GetPropertyTable() : nullptr;
    for (ZinPropertySlot* slot = table ? table->First() : nullptr; slot; slot = table->Next(slot)) {
        const ZinString member = slot->Name();
        // Names compare as lookups do, without regard to case.
        const char* n = member.CStr();
        if (n[0] != '_' || strcasecmp(n, kTypeMember) == 0 || strcasecmp(n, "__proto__") == 0) continue;
        if (!slot->mValue || slot->mValue->TypeCode() == kZinTypeNativeFunction) continue;
        ZinString value;
        ZinConvertText::ToString(slot->mValue, value);
        text.append(member.CStr(), member.Length()).append("=").append(value.CStr(), value.Length()).append("&");
    }
    if (!text.empty()) text.pop_back();
    out.AssignBytes(text.data(), text.size());
}
