#pragma once
// A runtime with a sprite as _level0 holding "a", which holds "b"; scripts are built as movies and
// run as frame blocks on a chosen clip, answering what they traced.

#include <memory>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"

namespace MB = MovieBuilder;

// A sprite as _level0 with a child "a" holding "b"; scripts run as blocks on a chosen clip.
class ZinScriptFixture : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        MB::Movie movie(10, 10, 33);
        mSprite = movie.AddSprite();
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), 1, nullptr, nullptr);
        ASSERT_NE(mMovie, nullptr);
        mRoot = ZinInstance::Create(ZinCharacter{mMovie, uint32_t(mSprite)}, nullptr);
        mRoot->SetRootCount(1);
        ZinDisplayList::InsertAtDepth(&ZinCurrentTarget()->mLevels, 0, mRoot);
        mA = Place(mRoot, 1, "a");
        mB = Place(mA, 1, "b");
    }
    void TearDown() override {
        UnloadCode();
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        if (gZinExecContext.mThrown) gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
        gZinExecContext.mCurrentFunction = nullptr;
        if (ZinValue* activation = gZinCurrentActivation) {
            gZinCurrentActivation = nullptr;
            activation->Release();
        }
        gZinHostCallbacks.UnresolvedVariable = nullptr;
        ZinDisplayList::Destroy(&ZinCurrentTarget()->mLevels);
        for (int32_t i = 0; i < gZinNewInstanceCount; ++i) {
            if (ZinValue* clip = gZinNewInstances[i]) clip->Release();
        }
        gZinNewInstanceCount = 0;
        ZinDrainPendingReleases();
        ZinMovie::Detach(mMovie);
        ZinRuntimeFixture::TearDown();
    }
    // Places the character (by default the fixture's sprite) under parent.
    ZinInstance* Place(ZinInstance* parent, int32_t depth, const char* name, ZinCharacter character = {}) {
        ZinPlacement r;
        r.list = parent->mData->ChildList();
        r.depth = depth;
        r.character = character.mMovie ? character : ZinCharacter{mMovie, uint32_t(mSprite)};
        r.name = name;
        r.parent = parent;
        return ZinDisplayList::PlaceObject(r);
    }
    void UnloadCode() {
        for (auto& loaded : mLoaded) ZinMovie::Detach(loaded->movie);
        mLoaded.clear();
    }
    // Runs the code as a frame block on the clip; returns what it traced. The code's movie stays
    // attached until the test ends, so functions it defined can still be called.
    std::string Run(const MB::Code& code, ZinValue* on) {
        MB::Movie movie(10, 10, 33);
        movie.RootFrames().resize(1);
        movie.RootFrames()[0].DoAction(code);
        auto loaded = std::make_unique<Loaded>();
        EXPECT_TRUE(movie.Build(&loaded->record, &loaded->constants));
        loaded->movie = ZinMovie::Attach(loaded->record.data(), loaded->record.size(), loaded->constants.data(),
                                         loaded->constants.size(), 1, nullptr, nullptr);
        EXPECT_NE(loaded->movie, nullptr);
        if (!loaded->movie) return "<refused>";
        ZinMovie* m = loaded->movie;
        const uint32_t list = m->Word(m->RootOffset() + 20);
        const uint8_t* block = loaded->record.data() + m->Word(m->Word(m->Word(list + 4)) + 4);
        mLoaded.push_back(std::move(loaded));
        QZTest::ZinCapturingPrint print;
        gZinExecContext.Execute(block, on, -1, nullptr, m->Record(), m->Constants(), m->ConstantCount());
        return print.Text();
    }
    // Traces the variable named by each text.
    static MB::Code TraceAll(const std::vector<std::string>& names) {
        MB::Code code;
        for (const std::string& n : names) code.Text(0xA4, n).Op(0x26);
        return code.End();
    }
    static void SetMember(ZinValue* holder, const char* name, ZinValue* value) {
        holder->GetPropertyTable()->Set(ZinString(name), value);
    }

    struct Loaded {
        std::vector<uint8_t> record, constants;
        ZinMovie* movie = nullptr;
    };
    std::vector<uint8_t> mRecord, mConstants;
    ZinMovie* mMovie = nullptr;
    std::vector<std::unique_ptr<Loaded>> mLoaded;
    int32_t mSprite = 0;
    ZinInstance* mRoot = nullptr;
    ZinInstance* mA = nullptr;
    ZinInstance* mB = nullptr;
};
