/*
 * Stands in for a login and for HTTP answers in tests. The session's public fields are read at
 * each query, so a test can log in midway; finishing a request sets its status and body but calls
 * no listener.
 */
#pragma once
// Test helpers: a game session installed for the life of the object, and requests finished by hand.

#include <string>

#include "net/game/GameServices.h"
#include "net/game/HttpRequest.h"

struct HttpRequestTestAccess {
    static void Finish(HttpRequest* request, int32_t status, const std::string& body = "") {
        request->mStatus = status;
        request->GetResponseStream()->Write(body.data(), uint32_t(body.size()));
    }
};

namespace QZTest {

class GameSessionStub final : public IGameSession {
public:
    GameSessionStub() { GameServices::SetSession(this); }
    // Installs null, not an earlier session, so two stubs must not overlap.
    ~GameSessionStub() { GameServices::SetSession(nullptr); }
    GameSessionStub(const GameSessionStub&) = delete;
    GameSessionStub& operator=(const GameSessionStub&) = delete;

    bool IsLoggedIn() const override { return mbLoggedIn; }
    const char* GetUserId() const override { return mUserId.c_str(); }
    const char* GetSessionKey() const override { return mSessionKey.c_str(); }

    bool mbLoggedIn = false;
    std::string mUserId;
    std::string mSessionKey;
};

}  // namespace QZTest
