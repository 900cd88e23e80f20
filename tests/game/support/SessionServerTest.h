#pragma once
// A started game session whose game server is tools/fake_game_server.py over TLS, with a signed-in
// user, the UI and glue recorders, and frames run until the server saw what the test waits for.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameRecorders.h"
#include "tests/game/support/GameServer.h"
#include "tests/game/support/SessionFolders.h"
#include "tests/net/game/TestCertificates.h"

namespace QZTest {

class SessionServerTest : public GameCertTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_TRUE(QZTest::UseSessionFolders(*sDir / "bundle", mDir / "Documents", mDir / "Caches"));
        mServer = std::make_unique<GameServer>(mDir, *sDir / "local.pem", *sDir / "server.key");
        ASSERT_NE(mServer->Port(), 0);
        mpSession = GameSession::GetInstance();
        // The answers stay with the request manager for the test to take, unless a test gives
        // the session its own steps back.
        mpSession->SetFrameSteps(&mNoSteps);
        mpSession->Start();
        ServerRequestManager::Instance()->SetServer(mServer->Base().c_str());
        GameData* data = GameData::GetInstance();
        data->SetUserId("u1");
        data->SetSessionKey("k1");
        data->SetLoggedIn(true);
    }
    void TearDown() override {
        GameSession::Destroy();
        ServerRequestManager::Destroy();
        mServer.reset();
        QZTest::ResetSessionFolders();
    }

    // Frames of `ms` each until `done`. The limit only guards against a hang: generous enough for
    // a loaded machine, it never decides an outcome.
    template <typename Pred>
    bool FramesUntil(Pred done, int32_t ms = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            mpSession->Update(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Frames until the server saw `count` requests, then a few more so that a surplus would show.
    bool RequestsReach(size_t count) {
        if (!FramesUntil([&] { return mServer->Requests().size() >= count; })) return false;
        for (int i = 0; i < 20; ++i) {
            mpSession->Update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The paths the server saw, each without its "requestid" and the key after it.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& request : mServer->Requests()) {
            std::string path = request.mPath;
            const size_t at = path.find("requestid=");
            if (at != std::string::npos) path.erase(at - 1);
            paths.push_back(path);
        }
        return paths;
    }

    TempDir mDir;
    IGameFrameSteps mNoSteps;
    GameUiRecorder mUi;
    AppGlueRecorder mGlue;
    std::unique_ptr<GameServer> mServer;
    GameSession* mpSession = nullptr;
};

}  // namespace QZTest
