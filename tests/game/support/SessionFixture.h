#pragma once
// A game fixture with a game session that has no HTTP manager: the session's records (commentary,
// popup delay, rate prompt) and its frames work, and no request goes out. The fixture's game data
// and constants stay the fixture's.

#include "core/io/Volume.h"
#include "game/GameSession.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "tests/game/support/GameFixture.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class SessionFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "data").c_str()));
        GameServices::SetFreeSpaceQuery([]() -> uint64_t { return 0; });
        mpSession = GameSession::GetInstance();
        HttpMgr::Destroy();
    }
    void TearDown() override {
        // The session's release must not free the fixture's records.
        GameData::SetInstance(nullptr);
        GameConstants::SetInstance(nullptr);
        GameSession::Destroy();
        GameServices::SetFreeSpaceQuery(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
        GameFixture::TearDown();
    }

    TempDir mDir;
    GameSession* mpSession = nullptr;
};

}  // namespace QZTest
