#pragma once
// A game data and game constants installed for one test, with the UI and glue recorders; every
// process-wide record of the game is torn down afterwards.

#include <gtest/gtest.h>

#include <memory>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "tests/game/support/GameRecorders.h"

namespace QZTest {

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GameOptions::Get() = GameOptions{};
        mpData = std::make_unique<GameData>();
        GameData::SetInstance(mpData.get());
        mpConstants = std::make_unique<GameConstants>();
        GameConstants::SetInstance(mpConstants.get());
    }
    void TearDown() override {
        mpConstants.reset();
        mpData.reset();
        LockLevels::Destroy();
        LoadedRequestRegistry::Destroy();
        GameOptions::Get() = GameOptions{};
    }

    GameData& Data() { return *mpData; }
    GameConstants& Constants() { return *mpConstants; }

    GameUiRecorder mUi;
    AppGlueRecorder mGlue;
    std::unique_ptr<GameData> mpData;
    std::unique_ptr<GameConstants> mpConstants;
};

}  // namespace QZTest
