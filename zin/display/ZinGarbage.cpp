#include "zin/display/ZinGarbage.h"

#include <unordered_map>
#include <vector>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinReferencePasses.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

bool IsMarked(const ZinValue* v) { return (v->mHeader & ZinHeader::kMark) != 0; }

bool IsClipType(const ZinValue* v) {
    const uint32_t type = v->TypeCode();
    return type == kZinTypeCharacterInstHandle || type == kZinTypeLevelRoot;
}

// ---- marking ----

// What the mark visitor fills: values still to enumerate, and every value marked, whose marks are
// cleared at the end (values outside the pool are never reached by the sweep's walk).
struct MarkState {
    std::vector<ZinValue*> mStack;
    std::vector<ZinValue*> mMarked;
};
MarkState* gMark = nullptr;

void Mark(ZinValue* v) {
    v->mHeader |= ZinHeader::kMark;
    gMark->mMarked.push_back(v);
    gMark->mStack.push_back(v);
}

void MarkVisitor(ZinValue*, ZinValue** slot, const char*, int) {
    ZinValue* v = *slot;
    if (v && !IsMarked(v) && v->IsCollectable()) Mark(v);
}

void DrainMarkStack() {
    while (!gMark->mStack.empty()) {
        ZinValue* v = gMark->mStack.back();
        gMark->mStack.pop_back();
        v->EnumerateReferences();
    }
}

bool IsRoot(ZinValue* v) { return v->RootCount() != 0 || v->IsStatic(); }

// ---- counting references among unmarked objects ----

std::unordered_map<ZinValue*, uint32_t>* gInternal = nullptr;

void CountVisitor(ZinValue*, ZinValue** slot, const char*, int) {
    if (!*slot) return;
    auto it = gInternal->find(*slot);
    if (it != gInternal->end()) ++it->second;
}

// ---- replacing ----

struct ReplaceState {
    ZinValue* mValue;
    ZinValue* mReplacement;
    uint32_t mRemaining;  // references still to find
};
ReplaceState* gReplace = nullptr;

bool IsUsableClip(ZinValue* v) {
    return v && ((v->IsLive() && v->TypeCode() == kZinTypeCharacterInstHandle) || v->TypeCode() == kZinTypeLevelRoot);
}

void Store(ZinValue** slot, ZinValue* value) {
    value->AddRef();
    *slot = value;
}

void ReplaceVisitor(ZinValue* owner, ZinValue** slot, const char*, int kind) {
    ZinValue* old = *slot;
    ZinValue* value = gReplace->mValue;
    if (old != value || kind == 2 || gReplace->mRemaining == 0) return;
    ZinValue* replacement = gReplace->mReplacement;
    ZinValue* placeholder = gZinEmptyCIH ? static_cast<ZinValue*>(gZinEmptyCIH) : gZinUndefined;
    bool levelRoot = false;
    if (!IsClipType(old)) {
        Store(slot, replacement ? replacement : gZinUndefined);
    } else if (ZinIsScriptFunction(owner)) {
        auto* function = static_cast<ZinFunction*>(owner);
        levelRoot = slot == reinterpret_cast<ZinValue**>(&function->mLevelRoot);
        if (replacement) {
            // A function keeps a parked clip: it is what keeps the zombie's functions working.
            if (!levelRoot || static_cast<ZinInstance*>(old)->State() == ZinClipState::Parked) return;
            Store(slot, IsUsableClip(replacement) ? replacement : placeholder);
        } else {
            Store(slot, placeholder);
        }
    } else if (replacement && (kind == 0 || IsUsableClip(replacement))) {
        Store(slot, replacement);
    } else if (!replacement) {
        Store(slot, kind == 1 ? placeholder : gZinUndefined);
    } else {
        Store(slot, placeholder);
    }
    --gReplace->mRemaining;
    if (levelRoot) {
        // The function's one function reference moves with its level root.
        if (ZinInstance* clip = ZinAsClip(*slot); clip && clip != gZinEmptyCIH) clip->AddFunctionRef();
        static_cast<ZinInstance*>(old)->ReleaseFunctionRef();
    }
    old->Release();
}

// The pass holds one reference of its own.
bool ReplaceDone() { return gReplace->mRemaining == 0 || gReplace->mValue->RefCount() <= 2; }

}  // namespace

void ZinCollectGarbage() {
    ZinLockGuard lock;
    ZinDrainPendingReleases();
    ZinMemoryPool* pool = gZinObjectPool;
    if (!pool) return;
    MarkState mark;
    MarkState* savedMark = gMark;
    gMark = &mark;
    {
        ZinReferenceVisitorScope scope(&MarkVisitor);
        // A mark left by an interrupted pass would hide what the object refers to.
        for (void* o = pool->FirstLiveObject(); o; o = pool->NextLiveObject(o)) static_cast<ZinValue*>(o)->mHeader &= ~ZinHeader::kMark;
        for (void* o = pool->FirstLiveObject(); o; o = pool->NextLiveObject(o)) {
            auto* v = static_cast<ZinValue*>(o);
            if (IsMarked(v)) continue;
            if (!v->IsCollectable()) {
                // Never swept, so whatever it holds is held.
                v->EnumerateReferences();
            } else if (IsRoot(v)) {
                Mark(v);
            }
            DrainMarkStack();
        }
        ZinVisitAllTargets();
        DrainMarkStack();
    }

    // Unmarked objects whose counts are not all explained by other unmarked objects are held from
    // outside what the reports reach: they and what they refer to stay.
    std::vector<ZinValue*> garbage;
    for (void* o = pool->FirstLiveObject(); o; o = pool->NextLiveObject(o)) {
        auto* v = static_cast<ZinValue*>(o);
        if (!IsMarked(v) && v->IsCollectable()) garbage.push_back(v);
    }
    if (!garbage.empty()) {
        std::unordered_map<ZinValue*, uint32_t> internal;
        internal.reserve(garbage.size());
        for (ZinValue* v : garbage) internal.emplace(v, 0u);
        auto* savedInternal = gInternal;
        gInternal = &internal;
        {
            ZinReferenceVisitorScope scope(&CountVisitor);
            for (ZinValue* v : garbage) v->EnumerateReferences();
        }
        gInternal = savedInternal;
        {
            ZinReferenceVisitorScope scope(&MarkVisitor);
            for (ZinValue* v : garbage) {
                if (!IsMarked(v) && v->RefCount() > internal[v]) Mark(v);
                DrainMarkStack();
            }
        }
        std::erase_if(garbage, [](ZinValue* v) { return IsMarked(v); });
    }

    // Sweep: first every garbage object lets go of what it holds (releases to zero wait for the
    // sweep), then each is freed.
    const bool sweeping = gZinSweepActive;
    gZinSweepActive = true;
    for (ZinValue* v : garbage) {
        v->ClearReferences();
        v->ClearMembers();
    }
    gZinSweepActive = sweeping;
    for (ZinValue* v : garbage) v->Free();
    for (ZinValue* v : mark.mMarked) v->mHeader &= ~ZinHeader::kMark;
    gMark = savedMark;

    ZinDrainPendingReleases();
    ZinFreeIntegerValuePool();
    ZinFreeFloatValuePool();
    ZinFreeStringValuePool();
}

void ZinReplaceReferences(ZinValue* value, ZinValue* replacement, void** objects, size_t count) {
    ZinLockGuard lock;
    if (!value || value == replacement) return;
    ReplaceState state{value, replacement, value->RefCount()};
    ReplaceState* saved = gReplace;
    gReplace = &state;
    // The value may lose its last reference to a slot: it is looked at until the pass ends.
    value->AddRef();
    {
        ZinReferenceVisitorScope scope(&ReplaceVisitor);
        if (ZinAnimationTarget* target = ZinCurrentTarget()) target->VisitReferencesForUpdate();
        ZinVisitAllTargets();
        if (objects) {
            for (size_t i = 0; i < count && !ReplaceDone(); ++i) {
                auto* object = static_cast<ZinValue*>(objects[i]);
                if (object == value) {
                    objects[i] = nullptr;
                } else if (object && (object->mHeader & ZinHeader::kAllocated)) {
                    object->EnumerateReferences();
                }
            }
        } else if (ZinMemoryPool* pool = gZinObjectPool) {
            for (void* o = pool->FirstLiveObject(); o && !ReplaceDone(); o = pool->NextLiveObject(o)) {
                static_cast<ZinValue*>(o)->EnumerateReferences();
            }
        }
    }
    gReplace = saved;
    value->Release();
}
