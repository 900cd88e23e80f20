// Unload requests and binds whose unload handlers act on the clip being unloaded or bound: they
// remove it, ask for another movie for it or for a sibling, or let go of the movie's last function.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;

constexpr uint8_t kSetMember = 0x4F;
constexpr int32_t kHolderDepth = 5, kSiblingDepth = 6, kSoloDepth = 7;

// `object.member = function () {}`, a function whose movie is the one the code runs in.
void StoreFunction(MB::Code& code, const std::string& object, const std::string& member) {
    code.Push({S(object)}).Op(kGetVariable).Push({S(member)});
    code.DefineFunction("", {}, [](MB::Code& body) { body.Push({I(1)}).Op(kReturn); });
    code.Op(kSetMember);
}

MB::Place WithUnload(MB::Place place, MB::Code code) {
    place.flags |= 0x80;
    MB::ClipAction action;
    action.events = 0x4;
    action.code = std::move(code);
    place.clipActions.push_back(action);
    return place;
}

class MovieLoaderUnloadTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }

    // Main: empty sprites "holder", "sib" and "solo"; solo's unload block traces and removes solo.
    // Other: traces its frame.
    void AddMainAndOther() {
        MB::Movie main = Simple();
        const int32_t empty = main.AddSprite();
        main.SpriteFrames(empty).resize(1);
        MB::Code soloUnload = Trace("solo unload");
        CallOn(soloUnload, "this", "removeMovieClip");
        main.RootFrames()[0].Place2(Named(empty, kHolderDepth, "holder")).Place2(Named(empty, kSiblingDepth, "sib"));
        main.RootFrames()[0].Place2(WithUnload(Named(empty, kSoloDepth, "solo"), soloUnload.End()));
        mHost.Add("Main", main);
        MB::Movie other = Simple();
        other.RootFrames()[0].DoAction(TraceEnd("other frame"));
        mHost.Add("Other", other);
    }

    // Inner: children "kid" (its unload block traces and runs `kidUnload`) and "kid2" (traces); its
    // frame script stores functions of the movie under each name of `functions` ("_global.keep",
    // "kid.f").
    void AddInner(const std::function<void(MB::Code&)>& kidUnload,
                  const std::vector<std::pair<std::string, std::string>>& functions) {
        MB::Movie inner = Simple();
        const int32_t empty = inner.AddSprite();
        inner.SpriteFrames(empty).resize(1);
        MB::Code unload = Trace("kid unload");
        if (kidUnload) kidUnload(unload);
        MB::Code script;
        for (const auto& [object, member] : functions) StoreFunction(script, object, member);
        inner.RootFrames()[0].Place2(WithUnload(Named(empty, 1, "kid"), unload.End()));
        inner.RootFrames()[0].Place2(WithUnload(Named(empty, 2, "kid2"), TraceEnd("kid2 unload")));
        inner.RootFrames()[0].DoAction(script.End());
        mHost.Add("Inner", inner);
    }

    // Main in _level0 and Inner in holder, bound; the traces so far are dropped.
    void LoadInnerIntoHolder() {
        ASSERT_TRUE(LoadInnerInto(mHost, "holder"));
        ASSERT_NE(Holder(), nullptr);
        ASSERT_EQ(Holder()->Kind(), uint32_t(kZinInstMovie));
        Traces();
    }

    ZinInstance* Child(int32_t depth) {
        ZinInstance* level = ZinGetLevel(0);
        ZinInstance** list = level && level->mData ? level->mData->ChildList() : nullptr;
        for (ZinInstance* c = list ? *list : nullptr; c; c = c->mNext) {
            if (c->Record() && c->Record()->mDepth == depth) return c;
        }
        return nullptr;
    }
    ZinInstance* Holder() { return Child(kHolderDepth); }
    int Parkings(const ZinInstance* clip) {
        int n = 0;
        for (int32_t i = 0; i < gZinZombieVector->mCount; ++i) n += gZinZombieVector->mItems[i] == clip;
        return n;
    }
    std::vector<std::string> Traces() { return mTraces.Fresh(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) mHost.Frame();
    }

    Host mHost;
    ZinCapturingPrint mPrint;
    TraceReader mTraces{mPrint};
};

// A child's unload block acts while its parent's movie is unloaded, the parent's movie keeping a
// function alive (so that the parent is parked) or not. Whatever the block asks for is done once:
// a removal takes the parent off the stage, parked at most once; a movie asked for the parent or
// for a sibling binds.
struct UnloadCase {
    const char* name;
    bool liveFunction;
    bool removesParent;
    const char* loadsInto;  // where Other is asked for, or null
};

class AChildsUnloadBlock : public MovieLoaderUnloadTest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(AChildsUnloadBlock, ActsOnceDuringTheUnload) {
    const UnloadCase& c = GetParam();
    AddMainAndOther();
    AddInner(
        [&c](MB::Code& code) {
            if (c.removesParent) CallOn(code, "_parent", "removeMovieClip");
            if (c.loadsInto) CallOn(code, c.loadsInto, "loadMovie", "Other.swf");
        },
        c.liveFunction ? std::vector<std::pair<std::string, std::string>>{{"_global", "keep"}}
                       : std::vector<std::pair<std::string, std::string>>{});
    LoadInnerIntoHolder();
    ZinInstance* holder = Holder();
    holder->AddRef();
    const int32_t zombies = gZinZombieVector->mCount;

    ZinLoadMovie("", "holder");
    Frames(3);
    std::vector<std::string> expected{"kid unload", "kid2 unload"};
    if (c.loadsInto) expected.push_back("other frame");
    EXPECT_EQ(Traces(), expected);
    if (c.removesParent) {
        EXPECT_EQ(Holder(), nullptr);
        // Off the stage: parked like any removed clip whose functions live on, else dead.
        if (c.liveFunction) {
            EXPECT_EQ(holder->State(), ZinClipState::Parked);
        } else {
            EXPECT_FALSE(holder->IsLive());
        }
        EXPECT_EQ(gZinZombieVector->mCount, zombies + (c.liveFunction ? 1 : 0));
        EXPECT_EQ(Parkings(holder), c.liveFunction ? 1 : 0);
    }
    if (c.loadsInto) {
        const bool sibling = c.removesParent;
        EXPECT_TRUE(mHost.Logged(std::string("bound Other _level0.") + (sibling ? "sib" : "holder")));
        ZinInstance* bound = Child(sibling ? kSiblingDepth : kHolderDepth);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->Kind(), uint32_t(kZinInstMovie));
        EXPECT_EQ(bound->State(), ZinClipState::Normal);
        if (!sibling) {
            EXPECT_EQ(bound == holder, !c.liveFunction);
        }
    }
    ZinLockGuard lock;
    holder->Release();
}

INSTANTIATE_TEST_SUITE_P(
    MovieLoaderUnload, AChildsUnloadBlock,
    ::testing::Values(UnloadCase{"RemovesParentParked", true, true, nullptr},
                      UnloadCase{"LoadsIntoParentParked", true, false, "_parent"},
                      UnloadCase{"LoadsIntoParent", false, false, "_parent"},
                      UnloadCase{"RemovesParentLoadsIntoSiblingParked", true, true, "_root.sib"}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

// A parked clip's place goes to a fresh empty clip that is not parked itself: a removal takes it
// off the stage like any other clip.
TEST_F(MovieLoaderUnloadTest, AParkedTargetsReplacementIsAnOrdinaryClip) {
    AddMainAndOther();
    AddInner(nullptr, {{"_global", "keep"}});
    LoadInnerIntoHolder();
    ZinInstance* parked = Holder();
    ZinLoadMovie("", "holder");
    Frames(1);
    EXPECT_EQ(parked->State(), ZinClipState::Parked);
    ZinInstance* fresh = Holder();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, parked);
    EXPECT_EQ(fresh->Kind(), uint32_t(kZinInstEmpty));
    EXPECT_EQ(fresh->State(), ZinClipState::Normal);
    ZinLockGuard lock;
    fresh->AddRef();
    ZinDisplayList::RemoveChild(ZinGetLevel(0)->mData->ChildList(), fresh);
    EXPECT_EQ(Holder(), nullptr);
    EXPECT_FALSE(fresh->IsLive());
    fresh->Release();
}

// The movie's last live function sits in a child: once the children are gone nothing keeps the
// clip, so it is not parked but emptied in place like a clip without functions.
TEST_F(MovieLoaderUnloadTest, AClipWhoseLastFunctionGoesWithItsChildrenIsNotParked) {
    AddMainAndOther();
    AddInner(nullptr, {{"kid", "f"}});
    LoadInnerIntoHolder();
    ZinInstance* holder = Holder();
    const int32_t zombies = gZinZombieVector->mCount;
    ZinLoadMovie("", "holder");
    Frames(1);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"kid unload", "kid2 unload"}));
    EXPECT_EQ(Holder(), holder);
    EXPECT_EQ(holder->Kind(), uint32_t(kZinInstEmpty));
    EXPECT_EQ(holder->State(), ZinClipState::Normal);
    EXPECT_EQ(gZinZombieVector->mCount, zombies);
}

// A sprite whose unload block removes it while its contents are unloaded: the block runs once.
TEST_F(MovieLoaderUnloadTest, ASpriteRemovingItselfOnUnloadRunsItsBlockOnce) {
    AddMainAndOther();
    ZinLoadMovie("Main", "_level0");
    Frames(1);
    ZinInstance* solo = Child(kSoloDepth);
    ASSERT_NE(solo, nullptr);
    solo->AddRef();
    Traces();
    ZinLoadMovie("", "solo");
    Frames(2);
    EXPECT_EQ(Traces(), std::vector<std::string>{"solo unload"});
    EXPECT_EQ(Child(kSoloDepth), nullptr);
    EXPECT_FALSE(solo->IsLive());
    ZinLockGuard lock;
    solo->Release();
}

// A bind whose old children's unload block removes the target: the removal wins, nothing binds,
// the clip stays off the stage and the host hears of no bind.
TEST_F(MovieLoaderUnloadTest, ARemovalDuringABindWins) {
    AddMainAndOther();
    AddInner([](MB::Code& code) { CallOn(code, "_parent", "removeMovieClip"); }, {});
    LoadInnerIntoHolder();
    ZinInstance* holder = Holder();
    holder->AddRef();
    ZinLoadMovie("Other", "holder");
    Frames(2);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"kid unload", "kid2 unload"}));
    EXPECT_FALSE(mHost.Logged("bound Other _level0.holder"));
    EXPECT_EQ(Holder(), nullptr);
    EXPECT_FALSE(holder->IsLive());
    EXPECT_NE(holder->Kind(), uint32_t(kZinInstMovie));
    ZinLockGuard lock;
    holder->Release();
}

// With room for one zombie, a child movie parked while its parent is parked takes the last place:
// the parent is marked removed instead.
class MovieLoaderUnloadOneZombieTest : public MovieLoaderUnloadTest {
protected:
    const ZinInitParmsT* Parms() const override {
        static ZinInitParmsT parms = [] {
            ZinInitParmsT p = kZinDefaultInitParms;
            p.iZombieVectorSize = 1;
            return p;
        }();
        return &parms;
    }
};

TEST_F(MovieLoaderUnloadOneZombieTest, AChildParkedFirstTakesTheLastPlace) {
    AddMainAndOther();
    AddInner(nullptr, {{"_global", "keep"}});
    MB::Movie leaf = Simple();
    MB::Code script;
    StoreFunction(script, "_global", "leaf");
    leaf.RootFrames()[0].DoAction(script.End());
    mHost.Add("Leaf", leaf);
    LoadInnerIntoHolder();
    ZinLoadMovie("Leaf", "holder.kid");
    Frames(2);
    ASSERT_TRUE(mHost.Logged("bound Leaf _level0.holder.kid"));
    ZinInstance* holder = Holder();
    ZinInstance* kid = ZinAsClip(holder->GetPropertyTable()->Get(ZinString("kid")));
    ASSERT_NE(kid, nullptr);
    ZinLoadMovie("", "holder");
    Frames(1);
    EXPECT_EQ(gZinZombieVector->mCount, 1);
    EXPECT_EQ(Parkings(kid), 1);
    EXPECT_EQ(holder->State(), ZinClipState::RemovedReferenced);
    EXPECT_EQ(Holder(), holder);
}

}  // namespace
