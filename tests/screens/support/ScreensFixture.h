#pragma once
// Test fixtures of the screens: the game state of a session (filled through the real response
// dispatcher from tests/data/game) under the screens' runtime, without a server or against
// tools/fake_game_server.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/GameRequests.h"
#include "game/ResponseDispatcher.h"
#include "net/game/HttpRequest.h"
#include "tests/game/support/GameAnswer.h"
#include "tests/game/support/SessionFixture.h"
#include "tests/game/support/SessionServerTest.h"
#include "tests/screens/support/ScreensHarness.h"

namespace QZTest {

// Hands the fixture's text to the dispatcher as the finished request `id` of `path`.
inline void DispatchAnswer(int32_t id, const std::string& body, const char* path = "/answer") {
    auto request = std::make_unique<HttpRequest>(HttpRequest::kKindGet, path, nullptr, id, nullptr, 1, true, 1, false,
                                                 nullptr, GameRequests::Tag());
    request->SetBody(body.data(), body.size());
    if (!ResponseDispatcher::Dispatch(GameSession::Peek(), request.get())) request.release();
}
inline void DispatchFixture(int32_t id, const char* fixture, const char* path = "/answer") {
    DispatchAnswer(id, GameAnswer::Fixture(fixture).Text(), path);
}

// A session without an HTTP manager: natives send nothing.
class ScreensTest : public SessionFixture {
protected:
    ScreensRuntime mScreens;
};

// A started session at the fake game server whose answers the real dispatcher takes each frame.
class ScreensServerTest : public SessionServerTest {
protected:
    void SetUp() override {
        SessionServerTest::SetUp();
        if (HasFatalFailure()) return;
        mpSession->SetFrameSteps(nullptr);
    }
    // Routes the requests a new team's answer sends (as at a login) and every other game request
    // to an empty success; `fill` dispatches the team, then frames run until those requests are
    // answered. Requests from mBaseline on are the test's own.
    template <typename Fill>
    void SettleNewTeam(Fill fill) {
        mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/get/equipment/": {"fixture": "my_equipment.json"},
            "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100": {"fixture": "my_tactics.json"},
            "/tq/games/store/game/100/action/3/store?category=10&screen=-1": {"fixture": "promos.json"},
            "/tq/games/store/game/100/action/3/store?category=9&screen=1": {"body": "{\"ServerResponse\":{\"status\":0,\"data\":[]}}"},
            "/tq/games/store/game/100/action/3/store?category=3&screen=-1": {"body": "{\"ServerResponse\":{\"status\":0,\"refresh\":600,\"eqlst\":[]}}"},
            "/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
        fill();
        ASSERT_TRUE(RequestsReach(4));
        ASSERT_TRUE(FramesUntil([] { return GameData::GetInstance()->GetMyTeam()->GetTactic() != nullptr; }));
        for (int i = 0; i < 10; ++i) mpSession->Update(10);
        mBaseline = mServer->Requests().size();
        mScreens.Traces();
    }
    // The requests since mBaseline, sorted (the HTTP manager's pools send side by side): method and
    // path without the request key, " +body" after a request with a body. The session's own
    // match-credit refresh, which comes when its countdown says, is left out.
    std::string NewRequests() const {
        std::vector<std::string> lines;
        const auto requests = mServer->Requests();
        for (size_t i = mBaseline; i < requests.size(); ++i) {
            std::string path = requests[i].mPath;
            if (path.find("/mcupdate/") != std::string::npos) continue;
            if (const size_t key = path.find("requestid="); key != std::string::npos) path.erase(key - 1);
            lines.push_back(requests[i].mMethod + " " + path + (requests[i].mBody.empty() ? "" : " +body"));
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
    size_t CountPaths(const std::string& path) const {
        size_t count = 0;
        for (const std::string& seen : Paths()) count += seen == path ? 1 : 0;
        return count;
    }

    ScreensRuntime mScreens;
    size_t mBaseline = 0;
};

}  // namespace QZTest
