#pragma once
// tools/fake_game_server.py speaking the game protocol for one test, over TLS as
// "https://localhost:PORT" (session headers travel only over TLS): routes written by the test
// choose each path's answer (a fixture of tests/data/game, a status, an HTML body, a dropped
// connection, extra headers, or an answer held until the test releases it).

#include <string>

#include "tests/net/game/GameServerPeer.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class GameServer {
public:
    GameServer(const TempDir& dir, const std::string& cert, const std::string& key)
        : mRoutes(dir / "routes.json"),
          mHoldPrefix(dir / "release-"),
          mPeer(dir, cert, key, {"--routes", mRoutes, "--fixtures", std::string(QZ_TEST_DATA_DIR) + "/game"}) {}

    int Port() const { return mPeer.Port(); }
    std::string Base() const { return mPeer.Base("https", "localhost"); }
    // Replaces the routes: a JSON object from path (without "requestid") to answer.
    void SetRoutes(const std::string& json) {
        WriteFileText(mRoutes + ".tmp", json);
        rename((mRoutes + ".tmp").c_str(), mRoutes.c_str());
    }
    // The file a route's "hold" names; Release lets its answers go.
    std::string HoldFile(const std::string& name) const { return mHoldPrefix + name; }
    void Release(const std::string& name) const { WriteFileText(HoldFile(name), ""); }
    std::vector<RecordedRequest> Requests() const { return mPeer.Requests(); }

private:
    std::string mRoutes;
    std::string mHoldPrefix;
    GameServerPeer mPeer;
};

}  // namespace QZTest
