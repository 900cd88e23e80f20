/*
 * Checks how the display list places, modifies, revives, replaces, reorders and removes clips, and
 * what each step does to the state around it. The tests work on the children of one root sprite
 * and compare the list as text through Order. Placement and removal also touch the parent's
 * members, the new-instance and delayed-release lists, the action queue and the target's input and
 * listener sets. TearDown gives back the references held by the two global lists, then expects
 * that no character instance is left, so a test that adds a reference must release it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinPropertyTable.h"

namespace MB = MovieBuilder;

namespace {

class ZinDisplayListTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        MB::Movie movie(320, 480, 33);
        mShape = movie.AddShape({0, 0, 10, 10});
        mSprite = movie.AddSprite();
        mOtherSprite = movie.AddSprite();
        mButton = movie.AddButton(MB::Button{});
        movie.AddExport("Widget", mOtherSprite);
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), kZinNoHostContext,
                                  nullptr, nullptr);
        ASSERT_NE(mMovie, nullptr);
        mRoot = ZinInstance::Create(Char(mSprite), nullptr);
        ASSERT_NE(mRoot, nullptr);
        mRoot->AddRef();
    }
    void TearDown() override {
        ZinDisplayList::RemoveAll(List(), false);
        for (int32_t i = 0; i < gZinNewInstanceCount; ++i) {
            // Non-null slots hold a reference; removing a clip leaves null in its slot, so the
            // check is needed.
            if (ZinValue* clip = gZinNewInstances[i]) clip->Release();
        }
        gZinNewInstanceCount = 0;
        // Clips removed by a replacing placement wait here with a reference still held. Without
        // these releases they would show up in the count check below.
        for (int32_t i = 0; i < gZinDelayedReleaseCount; ++i) gZinDelayedReleaseList[i]->Release();
        gZinDelayedReleaseCount = 0;
        mRoot->ClearMembers();
        mRoot->Release();
        ZinDrainPendingReleases();
        // Leak check for each test of this fixture. It comes after the drain, since a deferred
        // release would still count as a live instance.
        EXPECT_EQ(ZinCharacterInstCount(), 0);
        ZinMovie::Detach(mMovie);
        ZinRuntimeFixture::TearDown();
    }

    ZinCharacter Char(int32_t id) const { return {mMovie, uint32_t(id)}; }
    ZinInstance** List() { return mRoot->mData->ChildList(); }
    // A negative character leaves the placement's character at its default, and a null name or
    // matrix leaves that part unspecified. With replace false, a clip already at the depth is kept
    // and modified.
    ZinInstance* Place(int32_t depth, int32_t character, const char* name = nullptr, bool replace = false,
                       const ZinMatrix2x3* matrix = nullptr) {
        ZinPlacement r;
        r.list = List();
        r.depth = depth;
        if (character >= 0) r.character = Char(character);
        r.name = name;
        r.parent = mRoot;
        r.replace = replace;
        r.matrix = matrix;
        return ZinDisplayList::PlaceObject(r);
    }
    // Writes name and depth of the clips in list order: a clip "a" at depth 1 followed by "ghost"
    // at 6 reads "a1 ghost6 ".
    std::string Order() {
        std::string out;
        for (ZinInstance* c = *List(); c; c = c->mNext) out += c->mName.CStr() + std::to_string(c->Record()->mDepth) + " ";
        return out;
    }
    ZinValue* Member(const char* name) { return mRoot->GetPropertyTable()->Get(ZinString(name)); }

    std::vector<uint8_t> mRecord, mConstants;
    ZinMovie* mMovie = nullptr;
    int32_t mShape = 0, mSprite = 0, mOtherSprite = 0, mButton = 0;
    ZinInstance* mRoot = nullptr;
    QZTest::ZinCapturingLimitReporter mReports;
};

TEST_F(ZinDisplayListTest, PlacementModifiesRevivesAndReplaces) {
    // A new sprite: named member of its parent, on the new-instance list, placement frame recorded.
    ZinInstance* a = Place(1, mSprite, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Member("a"), a);
    EXPECT_EQ(gZinNewInstanceCount, 1);
    EXPECT_EQ(a->mParent, mRoot);
    a->GetPropertyTable()->Set(ZinString("score"), ZinCreateInteger(5));

    // The same character again: modified in place, members kept.
    const ZinMatrix2x3 moved{1, 0, 0, 1, 40, 0};
    EXPECT_EQ(Place(1, mSprite, nullptr, false, &moved), a);
    EXPECT_EQ(a->Record()->Matrix().tx, 40);
    EXPECT_NE(a->GetPropertyTable()->Get(ZinString("score")), nullptr);
    EXPECT_EQ(gZinNewInstanceCount, 1);

    // Another character: the same clip value with its members and matrix, showing the new character.
    ZinCharacterInst* before = a->Record();
    // The clip is about to drop this record, so a reference keeps it alive until its detached flag
    // has been read.
    before->AddRef();
    EXPECT_EQ(Place(1, mOtherSprite), a);
    EXPECT_NE(a->Record(), before);
    EXPECT_EQ(a->Record()->mCharacter.mIndex, uint32_t(mOtherSprite));
    EXPECT_EQ(a->Record()->Matrix().tx, 40);
    EXPECT_EQ(a->Record()->mDepth, 1);
    EXPECT_NE(a->GetPropertyTable()->Get(ZinString("score")), nullptr);
    EXPECT_NE(before->mFlags & ZinInstFlags::kDetached, 0u);
    before->Release();

    // A parent member that already holds another clip keeps it.
    ZinInstance* other = Place(2, mShape, "a");
    EXPECT_EQ(Member("a"), a);
    EXPECT_STREQ(other->mName.CStr(), "a");

    // Revival: a removed clip still in the list comes back by name at the new depth.
    ZinInstance* ghost = Place(3, mSprite, "ghost");
    // Clearing the live bit by hand puts the clip in the state of one that is removed but still
    // linked in the list.
    ghost->SetHeaderBits(ZinHeader::kLive, false);
    EXPECT_EQ(Place(6, mSprite, "ghost"), ghost);
    EXPECT_TRUE(ghost->IsLive());
    EXPECT_EQ(Order(), "a1 a2 ghost6 ");

    // Replace: the clip at the depth is removed and a new one made; a holder keeps the old value.
    a->AddRef();
    ZinInstance* fresh = Place(1, mSprite, "fresh", true);
    EXPECT_NE(fresh, a);
    EXPECT_FALSE(a->IsLive());
    EXPECT_EQ(Member("a"), nullptr);
    EXPECT_EQ(Member("fresh"), fresh);
    // The removed clip's release is put off: the list keeps it until later, apart from the
    // reference the test took.
    EXPECT_EQ(gZinDelayedReleaseCount, 1);
    EXPECT_EQ(gZinDelayedReleaseList[0], a);
    // Adding it again does nothing.
    ZinCurrentTarget()->AddToDelayedReleaseList(a);
    EXPECT_EQ(gZinDelayedReleaseCount, 1);
    EXPECT_EQ(Order(), "fresh1 a2 ghost6 ");
    a->Release();

    // Removal deletes the parent's member only while it refers to the removed clip.
    ZinDisplayList::RemoveInstance(List(), other);
    EXPECT_EQ(Member("fresh"), fresh);
    EXPECT_EQ(Order(), "fresh1 ghost6 ");
    ZinDisplayList::RemoveChild(List(), fresh);
    EXPECT_EQ(Member("fresh"), nullptr);
    EXPECT_EQ(Order(), "ghost6 ");
}

TEST_F(ZinDisplayListTest, RemovalForgetsTheClipEverywhere) {
    ZinInstance* clip = Place(1, mSprite, "c");
    ZinAnimationTarget* target = ZinCurrentTarget();
    // Keeps the clip alive after its removal, so its flags and kind can still be read.
    clip->AddRef();
    target->mInputSet.Add(clip);
    target->mListenerSet.Add(clip);
    target->mActions.PushAction(nullptr, clip, 0);
    target->mActions.PushAction(nullptr, mRoot, 0);
    clip->SetPlaying(true);
    ZinDisplayList::RemoveInstance(List(), clip);
    EXPECT_FALSE(target->mInputSet.Contains(clip));
    EXPECT_FALSE(target->mListenerSet.Contains(clip));
    // Only the action of the removed clip leaves the queue; the one for mRoot stays and moves to
    // the front.
    EXPECT_EQ(target->mActions.Count(), 1);
    EXPECT_EQ(target->mActions.At(0).mClip, mRoot);
    EXPECT_EQ(clip->mFlags & ZinClipFlags::kActive, 0u);
    EXPECT_EQ(clip->Kind(), uint32_t(kZinInstEmpty));  // kept with empty instance data
    EXPECT_FALSE(clip->IsLive());
    EXPECT_EQ(gZinNewInstances[0], nullptr);
    target->mActions.Clear();
    clip->Release();
}

TEST_F(ZinDisplayListTest, SwapsMovesAttachAndDuplicate) {
    for (int32_t d : {1, 3, 5, 7}) Place(d, mShape, ("s" + std::to_string(d)).c_str());
    // Looks the clip up by depth alone, at the moment of the call. That matters below, as each
    // swap or move changes which clip sits at a depth.
    auto at = [this](int32_t depth) {
        ZinInstance* before = nullptr;
        return ZinDisplayList::Find(List(), depth, nullptr, &before);
    };
    // s1 and s3 trade both depth and list position, which turns "s11 s33" into "s31 s13". Names
    // stay with their clips, so the text shows who moved.
    ZinDisplayList::SwapDepths(List(), at(1), at(3));
    EXPECT_EQ(Order(), "s31 s13 s55 s77 ");
    ZinDisplayList::SwapDepths(List(), at(1), at(7));
    EXPECT_EQ(Order(), "s71 s13 s55 s37 ");
    // s7 sits at depth 1 after the swaps. Moved to 4, it is relinked between s1 at 3 and s5 at 5,
    // keeping the list sorted.
    ZinDisplayList::MoveToDepth(List(), 4, at(1));
    EXPECT_EQ(Order(), "s13 s74 s55 s37 ");
    ZinDisplayList::MoveToDepth(List(), 0, at(7));
    EXPECT_EQ(Order(), "s30 s13 s74 s55 ");

    // Attach replaces what is at the depth; duplicate copies a child's state beside it.
    ZinInstance* attached = ZinAttachChild(mRoot, nullptr, Char(mSprite), 3, "kid", nullptr);
    ASSERT_NE(attached, nullptr);
    // s1 was at depth 3 and is gone, since kid took its place.
    EXPECT_EQ(Order(), "s30 kid3 s74 s55 ");
    *attached->Record()->MutableMatrix() = {2, 0, 0, 2, 1, 1};
    ZinInstance* copy = ZinDuplicateClip(attached, 9, "twin", nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Record()->Matrix().a, 2);
    EXPECT_EQ(copy->mParent, mRoot);
    EXPECT_EQ(Order(), "s30 kid3 s74 s55 twin9 ");
    // The root has no parent whose list could take the copy, so nothing is made.
    EXPECT_EQ(ZinDuplicateClip(mRoot, 2, "root copy", nullptr), nullptr);
}

TEST_F(ZinDisplayListTest, NewInstanceListStopsAtItsCapacity) {
    // Placement keeps working past the limit; only the tracking of new clips stops. 600 placements
    // with room for 512 leave 88 clips untracked, one report for each.
    for (int32_t i = 0; i < 600; ++i) ASSERT_NE(Place(i, mSprite), nullptr);
    EXPECT_EQ(gZinNewInstanceCount, 512);
    size_t reports = 0;
    for (const auto& r : mReports.mReports) reports += r.mId == kZinLimitNewMovieClips;
    EXPECT_EQ(reports, 88u);
    EXPECT_EQ(gZinLimitDescriptors[kZinLimitNewMovieClips].mUsed, kZinLimitExceeded);
}

TEST_F(ZinDisplayListTest, FrameGuardsAndRegisteredClasses) {
    ZinInstance* clip = Place(1, mSprite, "c");
    auto* data = static_cast<ZinSpriteCIHData*>(clip->mData);
    ZinAnimationPoolData& queue = ZinCurrentTarget()->mActions;
    data->mCurrentFrame = 5;
    data->mEnteringFrame = true;
    // Pushed while the clip is entering frame 5, this action gets a guard of -5 and is due only as
    // long as the clip is on that frame. The second one is pushed outside that phase and stays due
    // after the move to frame 7.
    queue.PushAction(nullptr, clip, 0);
    data->mEnteringFrame = false;
    queue.PushAction(nullptr, clip, 0);
    EXPECT_EQ(queue.At(0).mFrameGuard, -5);
    EXPECT_TRUE(ZinAnimationPoolData::IsDue(queue.At(0)));
    data->mCurrentFrame = 7;
    EXPECT_FALSE(ZinAnimationPoolData::IsDue(queue.At(0)));
    EXPECT_TRUE(ZinAnimationPoolData::IsDue(queue.At(1)));
    queue.Clear();

    // A sprite exported as "Widget" takes the registered class's prototype.
    static ZinValue* constructed;
    constructed = nullptr;
    ZinValue* constructor = ZinCreateNativeFunction([](ZinValue* self, int32_t) -> ZinValue* {
        constructed = self;
        return gZinUndefined;
    });
    ZinScriptObject* prototype = ZinCreateObject(4);
    constructor->GetPropertyTable()->SetPrototype(prototype);
    // Registration comes before the placement, because the class is looked up by export name while
    // the clip is being made. The first clip uses a sprite with no export and keeps the MovieClip
    // prototype.
    ZinRegisterClassWith(2, ZinCreateString("Widget"), constructor);
    ZinInstance* widget = Place(2, mOtherSprite, "w");
    EXPECT_EQ(widget->GetPropertyTable()->Proto(), prototype);
    EXPECT_EQ(widget->GetFlag(), 1);
    EXPECT_EQ(constructed, widget);  // the class's constructor ran with the clip as this
    EXPECT_EQ(widget->mFlags & ZinClipFlags::kConstructing, 0u);
    ASSERT_NE(widget->GetPropertyTable()->Prototype(), nullptr);
    EXPECT_EQ(widget->GetPropertyTable()->Prototype()->TypeCode(), uint32_t(kZinTypePrototype));
    EXPECT_EQ(clip->GetPropertyTable()->Proto(), gZinMovieClipPrototype);
    EXPECT_EQ(clip->GetFlag(), 0);
}

}  // namespace
