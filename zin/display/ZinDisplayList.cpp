#include "zin/display/ZinDisplayList.h"

#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinReferencePasses.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinVariables.h"

namespace {

constexpr uint32_t kNoPlacementFrame = 0x3FFF;
const char* const kMaskMaster = "#!MASKMASTER!#";
const char* const kMaskSlave = "#!MASKSLAVE!#";

int32_t DepthOf(ZinInstance* clip) { return clip->Record() ? clip->Record()->mDepth : -1; }

bool IsTimelineKind(uint32_t kind) { return kind == kZinInstSprite || kind == kZinInstMovie; }

void SetPlacementFrame(ZinInstance* clip, uint32_t frame) {
    clip->mFlags = (clip->mFlags & ~ZinClipFlags::kFrameLowMask) | ((frame & 0x1F) << ZinClipFlags::kFrameLowShift);
    clip->mPlacement = (clip->mPlacement & ~0x1FFu) | ((frame >> 5) & 0x1FF);
}

void AddNewInstance(ZinInstance* clip) {
    if (!gZinNewInstances || gZinNewInstanceCount >= gZinInitParms.iMaxNewMovieClipsPerFrame) {
        ZinReportLimit(kZinLimitNewMovieClips, gZinNewInstances, clip);
        return;
    }
    clip->AddRef();
    gZinNewInstances[gZinNewInstanceCount++] = clip;
}

void ForgetNewInstance(ZinInstance* clip) {
    for (int32_t i = 0; gZinNewInstances && i < gZinNewInstanceCount; ++i) {
        if (gZinNewInstances[i] != clip) continue;
        gZinNewInstances[i] = nullptr;
        clip->Release();
    }
}

// The clip's member of that name when it is a clip, else null.
ZinInstance* ClipMember(ZinInstance* clip, const char* name) {
    ZinPropertyTable* table = clip->GetPropertyTable();
    return table ? ZinAsClip(table->Get(ZinString(name))) : nullptr;
}

void RemoveMember(ZinInstance* clip, const char* name) {
    if (ZinPropertyTable* table = clip->GetPropertyTable()) table->Remove(ZinString(name));
}

// A mask pair comes apart when either side leaves.
void Unmask(ZinInstance* clip) {
    ZinCharacterInst* record = clip->Record();
    if (ZinInstance* mask = ClipMember(clip, kMaskMaster)) {
        if (ZinCharacterInst* r = mask->Record()) r->SetMaskClipMatrix(false, nullptr);
        RemoveMember(mask, kMaskSlave);
        RemoveMember(clip, kMaskMaster);
        if (record) record->SetMask(false, nullptr);
    }
    if (ZinInstance* masked = ClipMember(clip, kMaskSlave)) {
        if (ZinCharacterInst* r = masked->Record()) r->SetMask(false, nullptr);
        RemoveMember(masked, kMaskMaster);
        if (record) record->SetMaskClipMatrix(false, nullptr);
        RemoveMember(clip, kMaskSlave);
    }
}

bool gShuttingDown = false;

// Removals under way, innermost first. A script that a removal runs may remove the same clip again
// (its own unload handler, or a child's that removes its parent): that takes the clip off its list
// and drops its pending load, and leaves the rest to the removal under way, so that the handlers
// run, and the clip is parked, once. The rest includes the clip's death and a load a script asks
// for it meanwhile: both would stop its movie's functions, among them the handlers still to run.
struct RemovalUnderWay {
    ZinInstance* mClip;
    RemovalUnderWay* mOuter;
    bool mTakenOff;
    bool mLoadAsked;
};
RemovalUnderWay* gRemovals = nullptr;

RemovalUnderWay* FindRemoval(const ZinInstance* clip) {
    for (RemovalUnderWay* r = gRemovals; r; r = r->mOuter) {
        if (r->mClip == clip) return r;
    }
    return nullptr;
}

// The end of a removal: a clip a script took off its list meanwhile is dead, one a script asked a
// movie for waits for it. A parked clip stays as it is.
void FinishRemoval(const RemovalUnderWay& removal) {
    ZinInstance* clip = removal.mClip;
    if (clip->State() != ZinClipState::Normal) return;
    if (removal.mTakenOff) {
        clip->SetHeaderBits(ZinHeader::kLive, false);
    } else if (ZinMovieLoader* loader = ZinPlayerMovieLoader(); removal.mLoadAsked && loader && loader->HasTarget(clip)) {
        clip->SetState(ZinClipState::LoadPending);
        clip->SetActive(false, false);
    }
}

class RemovalScope {
public:
    explicit RemovalScope(ZinInstance* clip) : mRemoval{clip, gRemovals, false, false} { gRemovals = &mRemoval; }
    ~RemovalScope() {
        gRemovals = mRemoval.mOuter;
        FinishRemoval(mRemoval);
    }
    RemovalScope(const RemovalScope&) = delete;
    RemovalScope& operator=(const RemovalScope&) = delete;

private:
    RemovalUnderWay mRemoval;
};

uint32_t FunctionRefs(const ZinInstance* clip) {
    return (clip->mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift;
}

void DrainWhenIdle() {
    if (gZinPendingReleaseList && gZinPendingReleaseList->Count() && gZinExecContext.mStack.mCount == 0) {
        ZinDrainPendingReleases();
    }
}

// One child of the list taken off it (it must be linked there).
void RemoveOne(ZinInstance** list, ZinInstance* child, bool recursive) {
    child->AddRef();
    if (child->IsLive()) {
        ZinDisplayList::RemoveInstance(list, child);
    } else {
        ZinUnlinkChild(list, child);
        child->Release();
    }
    if (recursive) {
        child->SetRootCount(0);
        ZinRemoveInstance(child, true);
    }
    DrainWhenIdle();
    child->Release();
}

bool IsLevelZero(const ZinInstance* clip) {
    if (clip->mParent) return false;
    ZinAnimationTarget* target = ZinCurrentTarget();
    for (ZinInstance* c = target ? target->mLevels : nullptr; c; c = c->mNext) {
        if (c->Record() && c->Record()->mDepth == 0) return c == clip;
    }
    return false;
}

// The clip takes fresh instance data for another character, keeping its display state, depth and
// members; the old record is detached and the old data destroyed.
// Whether the clip is still on stage afterwards: the old children's unload handlers may have taken
// it off.
bool ChangeCharacter(ZinInstance* clip, const ZinCharacter& character) {
    ZinCIHData* data = ZinCIHData::Create(character);
    if (!data) return true;
    clip->AddRef();
    ZinReplaceInstanceData(clip, data, true);
    const bool kept = clip->IsLive() && clip->RefCount() > 1;
    clip->Release();
    return kept;
}

// Step 1 of a placement: the clip at the depth, modified, revived or made.
ZinInstance* FindOrCreate(const ZinPlacement& r, bool* isNew) {
    ZinInstance* predecessor = nullptr;
    ZinInstance* found = ZinDisplayList::Find(r.list, r.depth, r.name, &predecessor);
    *isNew = false;
    ZinInstance* clip = nullptr;
    if (found && r.replace) {
        ZinDisplayList::RemoveInstance(r.list, found);
        found = nullptr;
    }
    if (found && found->IsLive()) {
        if (found->mParent != r.parent) {
            if (r.parent) r.parent->AddRef();
            ZinInstance* old = found->mParent;
            found->mParent = r.parent;
            if (old) old->Release();
        }
        ZinCharacterInst* record = found->Record();
        if (r.character.IsSet() && record &&
            (record->mCharacter.mMovie != r.character.mMovie || record->mCharacter.mIndex != r.character.mIndex)) {
            if (!ChangeCharacter(found, r.character)) return nullptr;
        }
        clip = found;
    } else if (found && r.name && *r.name && std::strcmp(found->mName.CStr(), r.name) == 0) {
        // Revival: the removed clip of that name comes back at the requested depth.
        found->SetHeaderBits(ZinHeader::kLive, true);
        if (DepthOf(found) != r.depth) {
            ZinUnlinkChild(r.list, found);
            ZinDisplayList::InsertAtDepth(r.list, r.depth, found);
            found->Release();  // the list holds one reference, as before
        }
        if (r.character.IsSet() && !ChangeCharacter(found, r.character)) return nullptr;
        clip = found;
        *isNew = true;
    } else {
        clip = ZinDisplayList::CreateEmptyClipAtDepth(r.list, r.depth, r.character, r.parent);
        if (!clip) return nullptr;
        *isNew = true;
    }
    ZinCharacterInst* record = clip->Record();
    if (*isNew) {
        const uint32_t parentKind = r.parent ? r.parent->Kind() : 0;
        SetPlacementFrame(clip, IsTimelineKind(parentKind)
                                    ? uint32_t(static_cast<ZinSpriteCIHData*>(r.parent->mData)->mCurrentFrame)
                                    : kNoPlacementFrame);
        if (r.name) {
            clip->mName.AssignCString(r.name);
            ZinPropertyTable* table = r.parent ? r.parent->GetPropertyTable() : nullptr;
            if (table && *r.name && !ZinAsClip(table->Get(clip->mName))) table->Set(clip->mName, clip);
        }
        const uint32_t kind = clip->Kind();
        if (kind == kZinInstEditText && record) {
            auto* text = static_cast<ZinEditTextInst*>(record);
            text->mVariable.AssignCString(record->mCharacter.TextAt(64));
            text->mText.AssignCString(record->mCharacter.TextAt(60));
            ZinEditTextInst::StoreToVariable(clip);
            text->Relayout();
        } else if (kind == kZinInstButton || IsTimelineKind(kind)) {
            AddNewInstance(clip);
        }
        if (record && r.character.IsSet() &&
            (record->mCharacter.mMovie != r.character.mMovie || record->mCharacter.mIndex != r.character.mIndex)) {
            record->mCharacter.DropUse();
            record->mCharacter = r.character;
            record->mCharacter.AddUse();
        }
    }
    if (record) record->mClipDepth = int16_t(r.clipDepth);
    if (clip->Kind() == kZinInstButton) ZinButtonInst::SetState(clip, 1);
    return clip;
}

void CopyMembers(ZinInstance* clip, ZinValue* source) {
    ZinPropertyTable* from = source ? source->GetPropertyTable() : nullptr;
    if (!from || !source->IsLive()) return;
    for (ZinPropertySlot* slot = from->First(); slot; slot = from->Next(slot)) {
        const ZinString name = slot->Name();
        if (clip->SetMember(clip, name, slot->mValue)) continue;
        if (ZinPropertyTable* table = clip->GetPropertyTable()) table->Set(name, slot->mValue);
    }
}

}  // namespace

namespace ZinDisplayList {

ZinInstance* Find(ZinInstance** list, int32_t depth, const char* name, ZinInstance** predecessor) {
    *predecessor = nullptr;
    if (!list || !*list) return nullptr;
    if (name) {
        ZinInstance* before = nullptr;
        for (ZinInstance* c = *list; c; before = c, c = c->mNext) {
            if (!c->IsLive() && std::strcmp(c->mName.CStr(), name) == 0) {
                *predecessor = before;
                return c;
            }
        }
    }
    for (ZinInstance* c = *list; c; c = c->mNext) {
        const int32_t d = DepthOf(c);
        if (d < depth) {
            *predecessor = c;
            continue;
        }
        return d == depth ? c : nullptr;
    }
    return nullptr;
}

void InsertAtDepth(ZinInstance** list, int32_t depth, ZinInstance* clip) {
    ZinInstance* after = nullptr;
    for (ZinInstance* c = *list; c && DepthOf(c) < depth; c = c->mNext) after = c;
    if (ZinCharacterInst* record = clip->Record()) record->mDepth = int16_t(depth);
    ZinLinkChild(list, after, clip);
}

ZinInstance* CreateEmptyClipAtDepth(ZinInstance** list, int32_t depth, const ZinCharacter& character,
                                    ZinInstance* parent) {
    ZinInstance* clip = ZinInstance::Create(character, parent);
    if (!clip || !clip->Record()) return nullptr;
    InsertAtDepth(list, depth, clip);
    return clip;
}

ZinInstance* PlaceObject(const ZinPlacement& r) {
    bool isNew = false;
    ZinInstance* clip = r.existing;
    if (!clip && !(clip = FindOrCreate(r, &isNew))) return nullptr;
    ZinCharacterInst* record = clip->Record();
    if (record && r.color) {
        if (ZinColorPair* c = record->MutableColor()) *c = *r.color;
    }
    if (record && r.matrix) {
        if (ZinMatrix2x3* m = record->MutableMatrix()) *m = *r.matrix;
    }
    const uint32_t kind = clip->Kind();
    if (r.clipActions && IsTimelineKind(kind)) {
        auto* sprite = static_cast<ZinSpriteCIHData*>(clip->mData);
        sprite->mClipActions = r.clipActions;
        sprite->mActionMovie = r.actionMovie;
    }
    if (kind == kZinInstMorph && record) static_cast<ZinMorphInst*>(record)->mRatio = r.ratio;
    if (isNew) {
        // Its initialize and construct blocks may remove it again.
        clip->AddRef();
        ZinRegisterForEvents(clip, true);
        const bool gone = !clip->IsLive() || clip->Kind() != kind;
        clip->Release();
        if (gone) return nullptr;
    }
    clip->mFlags &= ~(ZinClipFlags::kBlendMode | ZinClipFlags::kFilters);
    if (r.blendMode != -1 && (kind == kZinInstEditText || kind == kZinInstButton || IsTimelineKind(kind))) {
        clip->mData->SetBlendMode(uint32_t(r.blendMode));
        clip->mFlags |= ZinClipFlags::kBlendMode;
    }
    if (isNew && IsTimelineKind(kind)) {
        CopyMembers(clip, r.initObject);
        ZinAttachRegisteredClass(clip);
    }
    return clip;
}

void SwapDepths(ZinInstance** list, ZinInstance* a, ZinInstance* b) {
    ZinSwapChildren(list, a, b);
    for (ZinInstance* c : {a, b}) {
        if (ZinCharacterInst* r = c->Record()) r->SetMaskedFlag(false);
    }
}

void MoveToDepth(ZinInstance** list, int32_t depth, ZinInstance* clip) {
    ZinUnlinkChild(list, clip);
    ZinInstance* after = nullptr;
    for (ZinInstance* c = *list; c && DepthOf(c) < depth; c = c->mNext) after = c;
    if (ZinCharacterInst* record = clip->Record()) {
        record->mDepth = int16_t(depth);
        record->SetMaskedFlag(false);
    }
    ZinRelinkChild(list, after, clip);
}

void RemoveChild(ZinInstance** list, ZinInstance* clip) {
    ZinInstance* predecessor = nullptr;
    if (ZinInstance* found = Find(list, DepthOf(clip), nullptr, &predecessor)) RemoveInstance(list, found);
}

void RemoveInstance(ZinInstance** list, ZinInstance* clip) {
    if (!clip || !clip->IsLive()) return;
    if (clip->mParent && !clip->mName.IsEmpty()) {
        ZinPropertyTable* table = clip->mParent->GetPropertyTable();
        if (table && table->Get(clip->mName) == clip) table->Remove(clip->mName);
    }
    RemoveAndRelease(list, clip, true);
}

void RemoveAndRelease(ZinInstance** list, ZinInstance* clip, bool keep) {
    clip->AddRef();
    ZinUnlinkChild(list, clip);
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (target) {
        target->RemoveInstanceReferences(clip, keep);
    } else {
        ZinRemoveInstance(clip, keep);
        clip->Release();  // the list's reference
    }
    if (clip->RefCount() > 1 && target) target->AddToDelayedReleaseList(clip);
    clip->Release();
}

void RemoveAll(ZinInstance** list, bool recursive) {
    ZinInstance* child = list ? *list : nullptr;
    if (child) child->AddRef();
    while (child) {
        // The next child is held over the unload handlers, which may remove it (or anything else).
        ZinInstance* next = child->mNext;
        if (next) next->AddRef();
        RemoveOne(list, child, recursive);
        child->Release();
        if (next && !ZinIsLinkedIn(list, next)) {
            // Taken off by a handler: the children before it are gone, so the list's head follows.
            next->Release();
            next = *list;
            if (next) next->AddRef();
        }
        child = next;
    }
}

void Destroy(ZinInstance** list) { RemoveAll(list, false); }

}  // namespace ZinDisplayList

namespace {

// A sprite or custom control leaving the stage: its static unload block, then its onUnload member.
void RunUnloadHandlers(ZinInstance* clip) {
    const uint32_t kind = clip->Kind();
    if (kind != kZinInstSprite && kind != kZinInstCustomControl) return;
    constexpr uint32_t kUnload = 0x4;
    const ZinCharacterInst* record = clip->Record();
    clip->AddRef();
    if (record && (record->mEventFlags & kUnload)) ZinDispatchEvent(clip, kUnload, 0, false);
    ZinValue* handler = clip->IsLive() ? ZinResolveName(clip, ZinString("onUnload"), nullptr, false) : nullptr;
    if (ZinIsScriptFunction(handler) && handler->IsLive()) ZinCallOnClip(clip, handler);
    clip->Release();
}

}  // namespace

void ZinAnimationTarget::RemoveInstanceReferences(ZinInstance* clip, bool keep) {
    // A movie load into the clip is dropped with it: nothing binds into an off-stage clip.
    if (ZinMovieLoader* loader = ZinPlayerMovieLoader()) loader->RemoveTarget(clip);
    if (clip->State() == ZinClipState::LoadPending) clip->SetState(ZinClipState::Normal);
    if (mFocusButton == clip) {
        mFocusButton = nullptr;
        clip->Release();
    }
    mActions.RemoveInstance(clip);
    RemoveButtonInstance(clip);
    ZinRemoveInstance(clip, keep);
    if (RemovalUnderWay* removal = FindRemoval(clip)) {
        removal->mTakenOff = true;
    } else {
        // Nor does a movie its handlers asked for it meanwhile.
        if (ZinMovieLoader* loader = ZinPlayerMovieLoader()) loader->RemoveTarget(clip);
        if (clip->State() == ZinClipState::LoadPending) clip->SetState(ZinClipState::Normal);
        if (clip->RefCount() > 2 && clip->State() == ZinClipState::Normal) clip->SetHeaderBits(ZinHeader::kLive, false);
    }
    clip->Release();  // the list's reference
}

void ZinRemoveInstance(ZinInstance* clip, bool keep) {
    if (!clip || clip->State() == ZinClipState::Parked || !clip->IsLive() || FindRemoval(clip)) return;
    RemovalScope removal(clip);
    clip->mFlags &= ~ZinClipFlags::kActive;
    if (ZinAnimationTarget* target = ZinCurrentTarget()) {
        target->mButtonSet.Remove(clip);
        target->mInputSet.Remove(clip);
        for (ZinValue** field : {&target->mPressed, &target->mHovered}) {
            if (*field == clip) {
                *field = gZinUndefined;
                clip->Release();
            }
        }
        target->mListenerSet.Remove(clip);
        target->mMouseListenerSet.Remove(clip);
        target->RemoveButtonInstance(clip);
        if (clip->Kind() == kZinInstMovie) target->ClearTimersOfClip(clip);
    }
    ForgetNewInstance(clip);
    Unmask(clip);
    if (clip->mData && !gShuttingDown) RunUnloadHandlers(clip);
    if (ZinCIHData* data = clip->mData) {
        if (data->mTable) data->mTable->Reset();
        // _level0 is never parked: it stays the level, emptied.
        if (!gShuttingDown && data->Kind() == kZinInstMovie && FunctionRefs(clip) > 0 && !IsLevelZero(clip)) {
            auto* movie = static_cast<ZinMovieCIHData*>(data);
            const char* movieName = movie->mHandle ? movie->mHandle->mName.CStr() : "";
            ZinZombieVector* zombies = gZinZombieVector;
            bool referenced = true;
            if (zombies && zombies->mCount < zombies->mCapacity) {
                ZinDisplayList::RemoveAll(data->ChildList(), true);
                if (data->mTable) data->mTable->Reset();
                DrainWhenIdle();
                // Functions that only the children held went with them: nothing is left to park for.
                referenced = FunctionRefs(clip) > 0;
            }
            // The children may have filled the vector meanwhile.
            if (referenced && zombies && zombies->mCount < zombies->mCapacity) {
                clip->mFlags &= ~(ZinClipFlags::kScriptOwned | ZinClipFlags::kClassFlag);
                zombies->mItems[zombies->mCount++] = clip;
                clip->SetState(ZinClipState::Parked);
                gZinCollectRequested = true;
                if (movie->mHandle) {
                    movie->mHandle->mPreviousState = movie->mHandle->mState;
                    movie->mHandle->mState = 5;
                }
                if (gZinHostCallbacks.ClipRemoved) gZinHostCallbacks.ClipRemoved(0, 0, clip->mName.CStr(), movieName);
                return;
            }
            if (referenced) {
                if (zombies) ZinReportLimit(kZinLimitZombies, zombies->mItems, clip);
                clip->SetState(ZinClipState::RemovedReferenced);
                if (gZinHostCallbacks.ClipRemoved) gZinHostCallbacks.ClipRemoved(1, 0, clip->mName.CStr(), movieName);
            }
        }
        clip->SetRootCount(0);
        ZinCIHData* replacement = keep ? ZinCIHData::Create(ZinCharacter{}) : nullptr;
        if (replacement) {
            replacement->mTable = data->mTable;
            data->mTable = nullptr;
        }
        clip->mData = replacement;
        if (data->mRecord) data->mRecord->SetMaskedFlag(true);
        if (ZinInstance** children = data->ChildList()) ZinDisplayList::RemoveAll(children, false);
        data->Destroy();
    }
    clip->mFlags &= ~(ZinClipFlags::kScriptOwned | ZinClipFlags::kClassFlag);
}

void ZinRemoveChildren(ZinInstance* clip, const bool* going) {
    clip->AddRef();
    while (*going) {
        ZinInstance** list = clip->mData ? clip->mData->ChildList() : nullptr;
        ZinInstance* child = list ? *list : nullptr;
        if (!child) break;
        RemoveOne(list, child, false);
    }
    clip->Release();
}

ZinInstance* ZinAttachChild(ZinInstance* parent, ZinInstance* actionSource, const ZinCharacter& character,
                            int32_t depth, const char* name, ZinValue* initObject) {
    ZinInstance** list = parent && parent->mData ? parent->mData->ChildList() : nullptr;
    if (!list) return nullptr;
    ZinPlacement r;
    r.list = list;
    r.depth = depth;
    r.character = character;
    r.name = name;
    r.parent = parent;
    r.replace = true;
    if (actionSource && IsTimelineKind(actionSource->Kind())) {
        r.clipActions = static_cast<ZinSpriteCIHData*>(actionSource->mData)->mClipActions;
        r.actionMovie = static_cast<ZinSpriteCIHData*>(actionSource->mData)->mActionMovie;
    }
    r.initObject = initObject;
    return ZinDisplayList::PlaceObject(r);
}

ZinInstance* ZinDuplicateClip(ZinInstance* source, int32_t depth, const char* name, ZinValue* initObject) {
    if (!source || !source->mParent || !source->Record()) return nullptr;
    ZinInstance* copy =
        ZinAttachChild(source->mParent, source, source->Record()->mCharacter, depth, name, initObject);
    if (!copy || !copy->Record()) return copy;
    copy->Record()->CopyStateFrom(*source->Record());
    CopyMembers(copy, initObject);
    // As attachMovie: the copy shows its first frame within the running action.
    ZinProcessNewInstances();
    return copy;
}

void ZinReplaceInstanceData(ZinInstance* clip, ZinCIHData* data, bool keepState) {
    if (!data) data = ZinCIHData::Create(ZinCharacter{});
    if (!data || data == clip->mData) return;
    // A clip whose removal runs its handlers keeps its data (the removal walks its children).
    if (FindRemoval(clip)) {
        data->Destroy();
        return;
    }
    ZinCIHData* old = clip->mData;
    clip->mData = data;
    if (!old) return;
    if (keepState) ZinTakeStateFrom(data, old);
    if (data->Kind() == kZinInstMovie) {
        if (ZinAnimationTarget* target = ZinCurrentTarget()) target->ClearTimersOfClip(clip);
    }
    if (old->mRecord) old->mRecord->SetMaskedFlag(true);
    // The old character's children go with its data: removed (unload handlers run, their names
    // leave the member table the new data took over) before the data is destroyed.
    if (ZinInstance** children = old->ChildList(); children && *children) ZinDisplayList::RemoveAll(children, false);
    old->Destroy();
}

void ZinAttachRegisteredClass(ZinInstance* clip) {
    const uint32_t kind = clip->Kind();
    ZinCharacterInst* record = clip->Record();
    if (!IsTimelineKind(kind) && kind != kZinInstCustomControl) return;
    if (!record || (record->mFlags & ZinInstFlags::kEmptyClip)) return;
    ZinPropertyTable* table = clip->GetPropertyTable();
    if (!table) return;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinPrototype)) : nullptr;
    if (memory) table->SetPrototype(ZinConstructAt<ZinPrototype>(memory));
    table->SetProto(gZinMovieClipPrototype);
    const ZinCharacter& character = record->mCharacter;
    const char* linkage = character.IsSet() ? character.mMovie->ExportNameOf(character.mIndex) : nullptr;
    if (!linkage || !gZinClassRegistry) return;
    ZinValue* constructor = gZinClassRegistry->Get(ZinString(linkage));
    if (!constructor || !constructor->IsLive()) return;
    ZinPropertyTable* classTable = constructor->GetPropertyTable();
    ZinValue* prototype = classTable ? classTable->Prototype() : nullptr;
    if (prototype && prototype->IsLive()) table->SetProto(prototype);
    // Without option B (the game's setting) the clip takes its first frame first: the constructor
    // sees its first-frame children.
    if (!gZinInitParms.bClipOptionB) ZinAdvanceFrame(clip);
    // The constructor runs with the clip as this and scope, its constructing bit set meanwhile.
    clip->SetFlag(1);
    clip->AddRef();
    constructor->AddRef();
    clip->mFlags |= ZinClipFlags::kConstructing;
    ZinPushCallName("<constructor>", linkage);
    {
        ZinRunBracket bracket;
        const int32_t depth = gZinExecContext.mStack.mCount;
        gZinExecContext.CallFunction(clip, constructor, 0, nullptr, nullptr, true);
        if (gZinExecContext.mStack.mCount > depth) gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
    }
    ZinPopCallName();
    clip->mFlags &= ~ZinClipFlags::kConstructing;
    // Handlers the constructor installed for pointer or key events take the clip into the input set.
    if (ZinAnimationTarget* target = ZinCurrentTarget(); target && (table->mHandlerFlags & 0xBFCF8)) {
        target->mInputSet.AddOnce(clip);
    }
    constructor->Release();
    clip->Release();
}

bool ZinDeferLoadPending(const ZinInstance* clip) {
    RemovalUnderWay* removal = FindRemoval(clip);
    if (removal) removal->mLoadAsked = true;
    return removal != nullptr;
}

void ZinSetShuttingDown(bool on) { gShuttingDown = on; }
bool ZinIsShuttingDown() { return gShuttingDown; }
