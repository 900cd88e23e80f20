// Copies of display records, movie lookups by name and the re-arming of init actions when a movie's
// clip goes away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;

class ZinRecordCopyTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    size_t Inits(const std::string& sprite = "s") {
        size_t n = 0;
        for (const std::string& line : Lines(mPrint.Text())) n += line == "init " + sprite;
        return n;
    }
    // Sprites "s" and "t" placed in the root's second frame, their init actions (s's first) in the
    // first frame.
    static MB::Movie Library() {
        MB::Movie movie = Simple(33, 2);
        const int32_t s = movie.AddSprite();
        movie.SpriteFrames(s).resize(1);
        const int32_t t = movie.AddSprite();
        movie.SpriteFrames(t).resize(1);
        movie.RootFrames()[0].DoInitAction(s, TraceEnd("init s")).DoInitAction(t, TraceEnd("init t"));
        movie.RootFrames()[1].Place2(Named(s, 1, "s")).Place2(Named(t, 2, "t"));
        return movie;
    }

    Host mHost;
    ZinCapturingPrint mPrint;
};

TEST_F(ZinRecordCopyTest, CopiesOwnTheirMatrixAndColour) {
    MB::Movie movie = Simple();
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t morph = movie.AddMorph(shape, shape);
    movie.RootFrames()[0].Place2(Shape(shape, 1)).Place2(Shape(shape, 2)).Place2(Shape(morph, 3));
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    ZinInstance* root = ZinGetLevel(0);
    ZinInstance* plain = *root->mData->ChildList();
    ASSERT_NE(plain, nullptr);
    ZinInstance* moved = plain->mNext;
    ZinInstance* morphed = moved->mNext;
    moved->SetProperty(0, 40, true);
    moved->Record()->MutableColor()->mMultiply = 0x80FFFFFFu;
    static_cast<ZinMorphInst*>(morphed->Record())->mRatio = 0.25f;

    struct Case {
        ZinInstance* clip;
        bool matrix;
    };
    for (const Case& c : {Case{plain, false}, Case{moved, true}, Case{morphed, false}}) {
        ZinCharacterInst* record = c.clip->Record();
        ZinCharacterInst* copy = record->Clone();
        ASSERT_NE(copy, nullptr);
        copy->AddRef();
        EXPECT_EQ(copy->Kind(), record->Kind());
        EXPECT_EQ(copy->mDepth, record->mDepth);
        EXPECT_EQ(copy->RefCount(), 1);
        if (c.matrix) {
            ASSERT_NE(copy->mMatrix, nullptr);
            EXPECT_NE(copy->mMatrix, record->mMatrix);
            EXPECT_FLOAT_EQ(copy->Matrix().tx, 40);
            EXPECT_NE(copy->mColor, record->mColor);
            EXPECT_EQ(copy->Color().mMultiply, 0x80FFFFFFu);
            // The copy is independent.
            copy->MutableMatrix()->tx = 5;
            EXPECT_FLOAT_EQ(record->Matrix().tx, 40);
        } else {
            EXPECT_EQ(copy->mMatrix, nullptr);
            EXPECT_EQ(&copy->Matrix(), &ZinMatrix2x3::kIdentity);
        }
        if (record->Kind() == kZinInstMorph) {
            EXPECT_FLOAT_EQ(static_cast<ZinMorphInst*>(copy)->mRatio, 1.0f);
        }
        copy->Release();
    }
}

TEST_F(ZinRecordCopyTest, FindMovieByNameIgnoresCaseAndSlashKind) {
    ZinMovieList list;
    ZinMovieHandle* menus = list.FindOrCreate("Menus\\Main");
    ZinMovieHandle* other = list.FindOrCreate("Other");
    ASSERT_TRUE(menus && other);
    const int32_t count = menus->mRefCount, otherCount = other->mRefCount;
    struct Case {
        const char* name;
        ZinMovieHandle* found;
    };
    for (const Case& c : {Case{"menus/main", menus}, Case{"MENUS\\MAIN", menus}, Case{"Menus/Mai", nullptr},
                          Case{"menus/main/", nullptr}, Case{"other", other}, Case{"", nullptr}}) {
        ZinMovieHandle* found = ZinPlayer::FindMovieByName(list, c.name);
        EXPECT_EQ(found, c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->mRefCount, (found == menus ? count : otherCount) + 1) << c.name;
            found->Release();
        }
    }
    EXPECT_EQ(menus->mRefCount, count);
    EXPECT_EQ(menus->AddRef(), count + 1);
    menus->Release();
    menus->Release();
    other->Release();
    list.Clear();
}

TEST_F(ZinRecordCopyTest, ReloadedMovieRunsItsInitActionAgain) {
    mHost.Add("Base", Simple());
    mHost.Add("Lib", Library());
    ZinLoadMovie("Base", "_level0");
    ZinLoadMovie("Lib", "_level1");
    mHost.Frame();
    mHost.Frame();
    EXPECT_EQ(Inits(), 1u);

    // While the movie stays attached (held here), the clip that showed it goes: its init action
    // is re-armed and runs when the frame is entered again.
    ZinMovieHandle* lib = ZinPlayer::FindMovieByName(*ZinPlayerMovieList(), "lib");
    ASSERT_NE(lib, nullptr);
    ZinMovieCIHData* data = ZinMovieCIHData::Create(lib);
    ASSERT_NE(data, nullptr);
    ZinInstance* level = ZinGetLevel(1);
    ZinSpriteGotoFrame(level, 0);
    ZinRunActionPool(ZinCurrentTarget());
    ZinSpriteGotoFrame(level, 1);
    ZinRunActionPool(ZinCurrentTarget());
    EXPECT_EQ(Inits(), 1u);  // once while the movie's clips live
    data->Destroy();
    ZinSpriteGotoFrame(level, 0);
    ZinRunActionPool(ZinCurrentTarget());
    ZinSpriteGotoFrame(level, 1);
    ZinRunActionPool(ZinCurrentTarget());
    EXPECT_EQ(Inits(), 2u);
    EXPECT_EQ(Inits("t"), 1u);  // only the frame's first init action that ran is armed again
    lib->Release();

    // Unloaded and loaded again: the init action runs again.
    ZinLoadMovie("", "_level1");
    mHost.Frame();
    ZinLoadMovie("Lib", "_level1");
    mHost.Frame();
    mHost.Frame();
    EXPECT_EQ(Inits(), 3u);
    EXPECT_EQ(Inits("t"), 2u);
}

// A movie in a clip is unloaded while a function defined in it lives: the clip is parked, an empty
// clip takes its place and the variables that held the clip hold the new one; the function keeps
// the parked clip as its level root.
TEST_F(ZinRecordCopyTest, UnloadedTargetWithLiveFunctionsIsReplacedInVariables) {
    MB::Movie main = Simple();
    const int32_t holder = main.AddSprite();
    main.SpriteFrames(holder).resize(1);
    main.RootFrames()[0].Place2(Named(holder, 5, "holder"));
    MB::Movie inner = Simple();
    MB::Code code;
    code.Push({MB::Constant::String("_global")}).Op(kGetVariable).Push({MB::Constant::String("keep")});
    code.DefineFunction("", {}, [](MB::Code& body) { body.Push({MB::Constant::Integer(1)}).Op(kReturn); });
    code.Op(0x4F);
    code.Push({MB::Constant::String("_global")}).Op(kGetVariable).Push({MB::Constant::String("v")});
    code.Push({MB::Constant::String("this")}).Op(kGetVariable).Op(0x4F).End();
    inner.RootFrames()[0].DoAction(code);
    mHost.Add("Main", main);
    mHost.Add("Inner", inner);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    ZinLoadMovie("Inner", "holder");
    mHost.Frame();
    mHost.Frame();
    ZinPropertyTable* global = gZinGlobalObject->GetPropertyTable();
    ZinInstance* target = ZinAsClip(global->Get(ZinString("v")));
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->Kind(), uint32_t(kZinInstMovie));
    auto* keep = static_cast<ZinFunction*>(global->Get(ZinString("keep")));
    ASSERT_TRUE(ZinIsScriptFunction(keep));
    ASSERT_EQ(keep->mLevelRoot, target);

    ZinLoadMovie("", "holder");
    mHost.Frame();
    EXPECT_EQ(target->State(), ZinClipState::Parked);
    ZinInstance* fresh = ZinAsClip(ZinGetLevel(0)->GetPropertyTable()->Get(ZinString("holder")));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, target);
    EXPECT_EQ(fresh->Kind(), uint32_t(kZinInstEmpty));
    EXPECT_EQ(global->Get(ZinString("v")), fresh);
    EXPECT_EQ(keep->mLevelRoot, target);

    // _level0 is never parked: unloaded while a function of its movie lives, it stays the level, emptied.
    ZinLoadMovie("Inner", "_level0");
    mHost.Frame();
    mHost.Frame();
    ZinInstance* level = ZinGetLevel(0);
    ASSERT_EQ(global->Get(ZinString("v")), level);
    ASSERT_EQ(level->Kind(), uint32_t(kZinInstMovie));
    const int32_t zombies = gZinZombieVector->mCount;
    ZinLoadMovie("", "_level0");
    mHost.Frame();
    EXPECT_NE(level->State(), ZinClipState::Parked);
    EXPECT_EQ(gZinZombieVector->mCount, zombies);
    EXPECT_EQ(ZinGetLevel(0), level);
    EXPECT_EQ(level->Kind(), uint32_t(kZinInstEmpty));
}

}  // namespace
