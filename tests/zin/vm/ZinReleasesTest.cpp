#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinGarbage.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinReferencePasses.h"

namespace MB = MovieBuilder;

namespace {

// Removed clips through the display list, with a delayed-release list of eight clips and a zombie
// vector of two.
class ZinReleasesTest : public ZinRuntimeFixture {
protected:
    const ZinInitParmsT* Parms() const override {
        static ZinInitParmsT parms = [] {
            ZinInitParmsT p = kZinDefaultInitParms;
            p.iMaxNewMovieClipsPerFrame = 8;
            p.iZombieVectorSize = 2;
            return p;
        }();
        return &parms;
    }
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        MB::Movie movie(320, 480, 33);
        mSprite = movie.AddSprite();
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), kZinNoHostContext,
                                  nullptr, nullptr);
        ASSERT_NE(mMovie, nullptr);
        mRoot = ZinInstance::Create(Char(), nullptr);
        ASSERT_NE(mRoot, nullptr);
        mRoot->AddRef();
        mHolder = ZinCreateObject(8);
        gZinGlobalObject->mTable.Set(ZinString("holder"), mHolder);
    }
    // Display records refer to the movie, which goes before the runtime: the list is processed and
    // the zombies purged here; the shutdown sweeps what the holder, functions and timers still hold.
    void TearDown() override {
        ZinDisplayList::RemoveAll(List(), false);
        for (int32_t i = 0; i < gZinNewInstanceCount; ++i) {
            if (ZinValue* clip = gZinNewInstances[i]) clip->Release();
            gZinNewInstances[i] = nullptr;
        }
        gZinNewInstanceCount = 0;
        Target()->ProcessDelayedReleaseList();
        ZinPurgeZombies(1);
        mRoot->ClearMembers();
        mRoot->Release();
        ZinDrainPendingReleases();
        EXPECT_EQ(ZinCharacterInstCount(), 0);
        ZinMovie::Detach(mMovie);
        gZinCollectRequested = false;
        ZinRuntimeFixture::TearDown();
    }

    ZinCharacter Char() const { return {mMovie, uint32_t(mSprite)}; }
    ZinInstance** List() { return mRoot->mData->ChildList(); }
    ZinInstance* Place(int32_t depth, const std::string& name, ZinInstance* parent = nullptr) {
        return ZinAttachChild(parent ? parent : mRoot, nullptr, Char(), depth, name.c_str(), nullptr);
    }
    void Remove(ZinInstance* clip) {
        ZinInstance** list = clip->mParent && clip->mParent->mData ? clip->mParent->mData->ChildList() : List();
        ZinDisplayList::RemoveInstance(list, clip);
    }
    void Hold(const std::string& name, ZinValue* value) { mHolder->mTable.Set(ZinString(name.c_str()), value); }
    ZinValue* Held(const std::string& name) { return mHolder->mTable.Get(ZinString(name.c_str())); }
    static ZinFunction* DefinedIn(ZinInstance* clip) {
        return ZinCreateFunction(kZinTypeFunction2, clip, clip, nullptr, nullptr);
    }
    static uint32_t FunctionRefs(ZinInstance* clip) {
        return (clip->mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift;
    }
    // Gives the clip a movie's instance data bound to a handle (state 2) that the test also holds.
    ZinMovieHandle* MakeMovie(ZinInstance* clip) {
        auto* data = new (gZinMainPool->Alloc(sizeof(ZinMovieCIHData))) ZinMovieCIHData();
        data->mKind = kZinInstMovie;
        data->SetInstanceRecord(ZinCharacterInst::Create(Char()));
        ZinMovieHandle* handle = ZinMovieHandle::Create(ZinString("Widget"));
        handle->AddRef();
        handle->AddRef();
        handle->mState = 2;
        data->mHandle = handle;
        ZinReplaceInstanceData(clip, data, true);
        return handle;
    }
    static ZinAnimationTarget* Target() { return ZinCurrentTarget(); }

    std::vector<uint8_t> mRecord, mConstants;
    ZinMovie* mMovie = nullptr;
    int32_t mSprite = 0;
    ZinInstance* mRoot = nullptr;
    ZinScriptObject* mHolder = nullptr;
    QZTest::ZinCapturingLimitReporter mReports;
};

ZinValue* Ignore(ZinValue*, int32_t) { return gZinUndefined; }

TEST_F(ZinReleasesTest, RemovedClipStillReferencedIsSeveredAndFreed) {
    ZinInstance* clip = Place(1, "c");
    Place(1, "child", clip);
    Hold("v", clip);
    ZinValue* array = ZinNewArray(1, reinterpret_cast<ZinValue**>(&clip));
    Hold("array", array);
    ZinFunction* f = DefinedIn(clip);
    Hold("f", f);
    ZinValue* native = ZinCreateNativeFunction(&Ignore);
    ZinValue* params[] = {clip, ZinCreateInteger(7)};
    ASSERT_NE(Target()->StartTimer(native, clip, 1000, ZinNextTimerId(), params, 2), nullptr);
    ZinInstance* child = static_cast<ZinInstance*>(clip->GetPropertyTable()->Get(ZinString("child")));
    ASSERT_NE(child, nullptr);
    ZinDrainPendingReleases();

    Remove(clip);  // the child first, then the clip
    ASSERT_EQ(gZinDelayedReleaseCount, 2);
    EXPECT_EQ(gZinDelayedReleaseList[1], clip);
    EXPECT_NE(clip->mFlags & ZinClipFlags::kOnDelayedList, 0u);
    // Added twice, held once.
    const uint32_t references = clip->RefCount();
    Target()->AddToDelayedReleaseList(clip);
    EXPECT_EQ(gZinDelayedReleaseCount, 2);
    EXPECT_EQ(clip->RefCount(), references);

    Target()->ProcessDelayedReleaseList();
    EXPECT_EQ(gZinDelayedReleaseCount, 0);
    // Variables and the function's clip links hold the placeholder; array elements, the timer's
    // parameter and its context become undefined.
    EXPECT_EQ(Held("v"), gZinEmptyCIH);
    EXPECT_STREQ(static_cast<ZinInstance*>(Held("v"))->mName.CStr(), "EmptyCIH");
    EXPECT_EQ(f->mDefiningClip, gZinEmptyCIH);
    EXPECT_EQ(f->mLevelRoot, gZinEmptyCIH);
    EXPECT_EQ(FunctionRefs(clip), 0u);
    const ZinIntervalTimer& timer = Target()->mTimers[0];
    EXPECT_EQ(timer.mParams[0], gZinUndefined);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(timer.mParams[1])->mValue, 7);
    EXPECT_EQ(timer.mContext, gZinUndefined);
    EXPECT_EQ(static_cast<ZinArray*>(array)->GetElement(0), gZinUndefined);
    // Released to the pending list: cleared, unmarked, off the list.
    EXPECT_EQ(clip->RefCount(), 0u);
    EXPECT_EQ(clip->mData, nullptr);
    EXPECT_EQ(clip->mHeader & ZinHeader::kMark, 0u);
    EXPECT_EQ(clip->mFlags & ZinClipFlags::kOnDelayedList, 0u);
    // The clip and its child are gone.
    ZinDrainPendingReleases();
    for (void* o = gZinObjectPool->FirstLiveObject(); o; o = gZinObjectPool->NextLiveObject(o)) {
        EXPECT_NE(o, static_cast<void*>(clip));
        EXPECT_NE(o, static_cast<void*>(child));
    }
    Target()->mTimers[0].Stop();
}

TEST_F(ZinReleasesTest, FullListIsProcessedOnTheSpot) {
    std::vector<ZinInstance*> clips;
    for (int i = 0; i < 9; ++i) {
        clips.push_back(Place(i + 1, "c" + std::to_string(i)));
        Hold("v" + std::to_string(i), clips.back());
    }
    for (int i = 0; i < 8; ++i) Remove(clips[size_t(i)]);
    EXPECT_EQ(gZinDelayedReleaseCount, 8);
    EXPECT_EQ(Held("v0"), clips[0]);
    Remove(clips[8]);
    EXPECT_EQ(gZinDelayedReleaseCount, 1);
    EXPECT_EQ(gZinDelayedReleaseList[0], clips[8]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Held("v" + std::to_string(i)), gZinEmptyCIH) << i;
    EXPECT_EQ(Held("v8"), clips[8]);
}

TEST_F(ZinReleasesTest, ZombieWithTwoFunctionsIsPurgedByTheSecondRelease) {
    ZinInstance* clip = Place(1, "m");
    ZinMovieHandle* handle = MakeMovie(clip);
    ZinFunction* first = DefinedIn(clip);
    ZinFunction* second = DefinedIn(clip);
    first->AddRef();
    second->AddRef();
    EXPECT_EQ(FunctionRefs(clip), 2u);

    Remove(clip);
    EXPECT_EQ(clip->State(), ZinClipState::Parked);
    ASSERT_EQ(gZinZombieVector->mCount, 1);
    EXPECT_EQ(handle->mState, 5);
    // The delayed-release list only drops a parked clip.
    Target()->ProcessDelayedReleaseList();
    EXPECT_EQ(clip->State(), ZinClipState::Parked);
    EXPECT_EQ(clip->Kind(), uint32_t(kZinInstMovie));
    // Parked, a clip handle or a level clip keeps its last reference when released.
    const uintptr_t header = clip->mHeader;
    for (uint32_t type : {uint32_t(kZinTypeCharacterInstHandle), uint32_t(kZinTypeLevelRoot)}) {
        clip->mHeader = (header & ~ZinHeader::kTypeMask) | (uintptr_t(type) << ZinHeader::kTypeShift);
        clip->SetRefCount(1);
        clip->Release();
        EXPECT_EQ(clip->RefCount(), 1u) << type;
    }
    clip->mHeader = header;

    gZinCollectRequested = false;
    first->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(gZinZombieVector->mCount, 1);
    EXPECT_EQ(FunctionRefs(clip), 1u);
    EXPECT_FALSE(gZinCollectRequested);

    clip->AddRef();  // to look at it after the purge
    second->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(gZinZombieVector->mCount, 0);
    EXPECT_EQ(gZinZombieVector->mItems[0], nullptr);
    EXPECT_EQ(clip->State(), ZinClipState::Normal);
    EXPECT_EQ(clip->mData, nullptr);
    EXPECT_EQ(clip->RootCount(), 0u);
    EXPECT_TRUE(gZinCollectRequested);
    EXPECT_EQ(handle->mState, 4);
    EXPECT_EQ(handle->mPreviousState, 5);
    handle->Release();
    clip->Release();
    gZinCollectRequested = false;
}

TEST_F(ZinReleasesTest, ForcedPurgeAndFunctionReferenceFloor) {
    ZinInstance* a = Place(1, "a");
    ZinInstance* b = Place(2, "b");
    MakeMovie(a)->Release();
    MakeMovie(b)->Release();
    ZinFunction* fa = DefinedIn(a);
    ZinFunction* fb = DefinedIn(b);
    Hold("fa", fa);
    Hold("fb", fb);
    Remove(a);
    Remove(b);
    ASSERT_EQ(gZinZombieVector->mCount, 2);
    // A third parked clip does not fit: reported, and marked removed-but-referenced.
    ZinInstance* c = Place(3, "c");
    MakeMovie(c)->Release();
    Hold("fc", DefinedIn(c));
    Remove(c);
    EXPECT_EQ(c->State(), ZinClipState::RemovedReferenced);
    ASSERT_FALSE(mReports.mReports.empty());
    EXPECT_EQ(mReports.mReports.back().mId, kZinLimitZombies);

    ZinPurgeZombies(0);
    EXPECT_EQ(gZinZombieVector->mCount, 2);
    ZinPurgeZombies(1);
    EXPECT_EQ(gZinZombieVector->mCount, 0);
    // The functions still exist; a count already at 0 never wraps.
    EXPECT_EQ(FunctionRefs(a), 1u);
    a->ReleaseFunctionRef();
    a->ReleaseFunctionRef();
    EXPECT_EQ(FunctionRefs(a), 0u);
    EXPECT_EQ(a->mFlags & ZinClipFlags::kFrameLowMask, ZinClipFlags::kFrameLowMask);
    gZinCollectRequested = false;
}

TEST_F(ZinReleasesTest, TargetReferenceReports) {
    ZinInstance* clip = Place(1, "c");
    ZinValue* native = ZinCreateNativeFunction(&Ignore);
    ZinValue* params[] = {ZinCreateInteger(1), ZinCreateInteger(2)};
    Target()->StartTimer(native, clip, 10, ZinNextTimerId(), params, 2);
    Target()->mListenerSet.Add(clip);
    static std::vector<std::string>* tags;
    std::vector<std::string> seen;
    tags = &seen;
    {
        ZinReferenceVisitorScope scope([](ZinValue*, ZinValue**, const char* tag, int kind) {
            tags->push_back(std::string(tag) + "/" + std::to_string(kind));
        });
        ZinVisitAllTargets();
        seen.push_back("--");
        Target()->VisitReferencesForUpdate();
    }
    auto has = [&seen](const std::string& tag, bool before) {
        const auto split = std::find(seen.begin(), seen.end(), "--");
        return before ? std::find(seen.begin(), split, tag) != split : std::find(split, seen.end(), tag) != seen.end();
    };
    EXPECT_TRUE(has("ZinAnimationTarget::mListenerSet.aElements/0", true));
    EXPECT_TRUE(has("ZinAnimationTarget::maIntervalTimers[i].pCBFunction/0", true));
    EXPECT_TRUE(has("ZinAnimationTarget::maIntervalTimers[i].pContext/0", true));
    EXPECT_TRUE(has("ZinAnimationTarget::maIntervalTimers[i].pParams/0", true));
    EXPECT_TRUE(has("mListenerSet Element/0", false));
    EXPECT_TRUE(has("IntervalTimerParam/0", false));
    EXPECT_FALSE(has("ZinAnimationTarget::maIntervalTimers[i].pContext/0", false));
    // The context clip's own references are enumerated in its place.
    EXPECT_TRUE(has("Parent/1", false));
    Target()->mTimers[0].Stop();
}

// 1,000 clips removed while variables, timers and functions refer to them; a tenth of them are
// movies whose functions park them as zombies, and some have children. Then processed and shut down.
TEST_F(ZinReleasesTest, ThousandRemovedClips) {
    ZinValue* native = ZinCreateNativeFunction(&Ignore);
    Hold("native", native);
    std::vector<ZinInstance*> clips;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        ZinInstance* clip = Place(i + 1, "c" + n);
        ASSERT_NE(clip, nullptr);
        if (i % 10 == 0) MakeMovie(clip)->Release();
        if (i % 7 == 0) Place(1, "child", clip);
        if (i % 2 == 0) Hold("v" + n, clip);
        if (i % 5 == 0) Hold("f" + n, DefinedIn(clip));
        if (i % 20 == 3) {
            ZinValue* params[] = {clip, clips.empty() ? clip : clips.back()};
            Target()->StartTimer(native, i % 40 == 3 ? clip : nullptr, 100, ZinNextTimerId(), params, 2);
        }
        clips.push_back(clip);
        if (i % 50 == 0) ZinDrainPendingReleases();
    }
    for (ZinInstance* clip : clips) Remove(clip);
    Target()->ProcessDelayedReleaseList();
    ZinDrainPendingReleases();
    EXPECT_EQ(gZinDelayedReleaseCount, 0);
    EXPECT_EQ(*List(), nullptr);
    for (int i = 0; i < 1000; i += 2) {
        ZinValue* v = Held("v" + std::to_string(i));
        // The first two movies are parked while their functions live (the vector holds two);
        // everything else is the placeholder.
        EXPECT_EQ(v, i == 0 || i == 10 ? static_cast<ZinValue*>(clips[size_t(i)]) : gZinEmptyCIH) << i;
    }
    EXPECT_EQ(gZinZombieVector->mCount, 2);
    Target()->UpdateIntervals(150);
}

// ---- the collector and the replace pass ----

size_t Live() { return gZinObjectPool->LiveCount(); }

bool InPool(const void* value) {
    for (void* o = gZinObjectPool->FirstLiveObject(); o; o = gZinObjectPool->NextLiveObject(o)) {
        if (o == value) return true;
    }
    return false;
}

bool NoMarks() {
    for (void* o = gZinObjectPool->FirstLiveObject(); o; o = gZinObjectPool->NextLiveObject(o)) {
        if (static_cast<ZinValue*>(o)->mHeader & ZinHeader::kMark) return false;
    }
    return true;
}

// An object whose member refers to itself: only the collector can free it.
ZinScriptObject* SelfCycle() {
    ZinScriptObject* o = ZinCreateObject(4);
    o->mTable.Set(ZinString("self"), o);
    return o;
}

TEST_F(ZinReleasesTest, CollectorFreesCyclesAndKeepsWhatIsHeld) {
    ZinScriptObject* a = ZinCreateObject(4);
    ZinScriptObject* b = ZinCreateObject(4);
    a->mTable.Set(ZinString("other"), b);
    b->mTable.Set(ZinString("other"), a);
    ZinScriptObject* dead = SelfCycle();
    // A MovieClipLoader and a listener that refers back to it.
    auto* loader = ZinConstructAt<ZinMovieClipLoader>(gZinObjectPool->AllocObject(sizeof(ZinMovieClipLoader)));
    ASSERT_TRUE(loader->Init());
    ZinScriptObject* listener0 = ZinCreateObject(4);
    ASSERT_TRUE(loader->mListeners.Add(listener0));
    listener0->mTable.Set(ZinString("loader"), loader);
    // Kept: reachable from _global, from a listener set, from a removed clip's variable, and one
    // that only a holder outside every report counts (as a host object or a display record would).
    ZinScriptObject* global = SelfCycle();
    Hold("kept", global);
    ZinScriptObject* listener = SelfCycle();
    ASSERT_TRUE(Target()->mListenerSet.Add(listener));
    ZinScriptObject* outside = SelfCycle();
    ZinScriptObject* inner = SelfCycle();
    outside->AddRef();
    outside->mTable.Set(ZinString("inner"), inner);
    ZinDrainPendingReleases();
    const size_t before = Live();

    ZinCollectGarbage();
    EXPECT_EQ(Live(), before - 5);
    for (const void* gone : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(dead),
                             static_cast<void*>(loader), static_cast<void*>(listener0)}) {
        EXPECT_FALSE(InPool(gone));
    }
    for (const void* kept : {static_cast<void*>(global), static_cast<void*>(listener), static_cast<void*>(outside),
                             static_cast<void*>(inner), static_cast<void*>(mRoot), static_cast<void*>(gZinEmptyCIH)}) {
        EXPECT_TRUE(InPool(kept));
    }
    EXPECT_TRUE(NoMarks());
    EXPECT_EQ(global->mTable.Get(ZinString("self")), global);

    // Once the listener set and the outside holder let go, their cycles are collected too.
    Target()->mListenerSet.Remove(listener);
    outside->Release();
    ZinCollectGarbage();
    EXPECT_EQ(Live(), before - 8);
    EXPECT_TRUE(InPool(global));
}

// Marking follows a chain of a million objects without native recursion; the chain closes into a
// cycle, so that only the collector frees it once _global lets go.
TEST_F(ZinReleasesTest, CollectorMarksAndFreesAMillionObjectChain) {
    constexpr int kCount = 1000000;
    const ZinString next("next");
    ZinScriptObject* first = ZinCreateObject(1);
    ASSERT_NE(first, nullptr);
    Hold("chain", first);
    ZinScriptObject* last = first;
    for (int i = 1; i < kCount; ++i) {
        ZinScriptObject* o = ZinCreateObject(1);
        ASSERT_NE(o, nullptr);
        last->mTable.Set(next, o);
        last = o;
        if (i % 4096 == 0) ZinDrainPendingReleases();
    }
    last->mTable.Set(next, first);
    ZinDrainPendingReleases();
    const size_t before = Live();

    ZinCollectGarbage();
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(first->mHeader & ZinHeader::kMark, 0u);
    Hold("chain", gZinUndefined);
    ZinCollectGarbage();
    EXPECT_EQ(Live(), before - size_t(kCount));
}

// A parked movie whose only function sits in an unreachable cycle: collecting the cycle lets the
// function go, which purges the zombie; the collection that purge asks for frees the clip.
TEST_F(ZinReleasesTest, ParkedMovieIsCollectedAfterItsLastFunctionGoes) {
    ZinInstance* clip = Place(1, "m");
    ZinMovieHandle* handle = MakeMovie(clip);
    ZinFunction* f = DefinedIn(clip);
    ZinScriptObject* o = ZinCreateObject(4);
    o->mTable.Set(ZinString("f"), f);
    f->mTable.Set(ZinString("o"), o);
    ZinDrainPendingReleases();
    Remove(clip);
    ASSERT_EQ(clip->State(), ZinClipState::Parked);
    Target()->ProcessDelayedReleaseList();  // as the frame's action run does
    gZinCollectRequested = false;

    ZinCollectGarbage();
    EXPECT_FALSE(InPool(f));
    EXPECT_FALSE(InPool(o));
    EXPECT_EQ(gZinZombieVector->mCount, 0);
    EXPECT_EQ(handle->mState, 4);
    EXPECT_TRUE(InPool(clip));
    // ZinUpdate runs the requested collection (no movie is bound here: it only processes loads).
    EXPECT_TRUE(gZinCollectRequested);
    ZinUpdate(33, ~0u);
    EXPECT_FALSE(gZinCollectRequested);
    EXPECT_FALSE(InPool(clip));
    handle->Release();
}

TEST_F(ZinReleasesTest, ReplaceReferencesMovesExactlyWhatItFinds) {
    ZinInstance* old = Place(1, "old");
    ZinInstance* fresh = Place(2, "fresh");
    Hold("a", old);
    Hold("b", old);
    ZinValue* array = ZinNewArray(1, reinterpret_cast<ZinValue**>(&old));
    Hold("array", array);
    ZinFunction* f = DefinedIn(old);
    Hold("f", f);
    ASSERT_TRUE(Target()->mListenerSet.Add(old));
    ZinDrainPendingReleases();
    const uint32_t oldRefs = old->RefCount();
    const uint32_t freshRefs = fresh->RefCount();

    ZinReplaceReferences(old, fresh, nullptr, 0);
    // Moved: two variables, the array element, the listener set, the new-clip list, the parent's
    // member "old" and the function's level root (with its function reference); the display list
    // and the function's defining clip keep the old clip.
    EXPECT_EQ(old->RefCount(), oldRefs - 7);
    EXPECT_EQ(fresh->RefCount(), freshRefs + 7);
    EXPECT_EQ(Held("a"), fresh);
    EXPECT_EQ(static_cast<ZinArray*>(array)->GetElement(0), fresh);
    EXPECT_EQ(mRoot->GetPropertyTable()->Get(ZinString("old")), fresh);
    EXPECT_TRUE(Target()->mListenerSet.Contains(fresh));
    EXPECT_EQ(f->mDefiningClip, old);
    EXPECT_EQ(f->mLevelRoot, fresh);
    EXPECT_EQ(FunctionRefs(old), 0u);
    EXPECT_EQ(FunctionRefs(fresh), 1u);
    EXPECT_EQ(*List(), old);

    // Without a replacement an object's references become undefined; the pass stops at the one
    // reference its caller holds.
    ZinScriptObject* o = ZinCreateObject(4);
    Hold("o", o);
    static_cast<ZinArray*>(array)->SetElement(0, o);
    o->AddRef();
    ZinReplaceReferences(o, nullptr, nullptr, 0);
    EXPECT_EQ(o->RefCount(), 1u);
    o->Release();
    EXPECT_EQ(Held("o"), gZinUndefined);
    EXPECT_EQ(static_cast<ZinArray*>(array)->GetElement(0), gZinUndefined);
    Target()->mListenerSet.Remove(fresh);
}

}  // namespace
