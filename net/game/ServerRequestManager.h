#pragma once
// The listener of every request the game sends to its game server: it knows the server's base URL,
// supplies the "ZMVRequestKey" header that marks a request as the game's, and keeps finished
// requests in order of completion until the game's response dispatcher takes them out.

#include <cstdint>
#include <list>

#include "net/game/HttpRequest.h"

namespace QZMCore {
class Properties;
}

// The request key's constants, shared with the game server. They come from the settings
// "requestkeybasis", "requestkeymultiplier" and "requestkeyemptyuser" (decimal, or hexadecimal
// after "0x"); all are 0 until the game loads them.
struct RequestKeyConstants {
    uint32_t mBasis = 0;       // the running value's start
    uint32_t mMultiplier = 0;  // multiplies the running value before each byte, and the halves
    uint32_t mEmptyUser = 0;   // the user part of an empty user id
};

class ServerRequestManager final : public IHttpRequestListener {
public:
    static constexpr int kServerSize = 256;  // server base, terminator included
    static constexpr const char* kRequestKeyHeader = "ZMVRequestKey";

    // Created on the first call: empty server base, no headers, no completed requests.
    static ServerRequestManager* Instance();
    // Deletes the instance with its completed requests and headers, when one exists.
    static void Destroy();

    // Copies the base, cut to 255 bytes (null gives an empty text).
    void SetServer(const char* base) override;
    const char* GetServer() override { return mServer; }
    // Computes a fresh request key from the session's user id and the clock, stores it as the
    // value of "ZMVRequestKey" and returns the header list.
    const HttpHeaderList* GetHeaders() override;
    // Keeps a copy of a 200 answer's body in the request, queues the request as completed, then
    // calls its completion callback.
    void OnRequestDone(HttpRequest* request) override;

    // The first record named exactly `name` gets the value; without one a record is appended.
    void SetHeader(const char* name, const char* value);
    // The oldest completed request, now the caller's, or null.
    HttpRequest* PopResponse();
    // Deletes every completed request.
    void ClearResponses();

    void SetRequestKeyConstants(const RequestKeyConstants& constants) { mKeyConstants = constants; }
    // Reads the three settings; false, changing nothing, when one is absent or not a 32-bit number.
    bool LoadRequestKeySettings(const QZMCore::Properties& settings);
    // The key of `userId` at `clockNs` (nanoseconds since the platform's reference date; taken as
    // 0 when negative or not a number, and saturated above 64 bits).
    static uint32_t ComputeRequestKey(const RequestKeyConstants& constants, const char* userId, double clockNs);

    ServerRequestManager(const ServerRequestManager&) = delete;
    ServerRequestManager& operator=(const ServerRequestManager&) = delete;

private:
    ServerRequestManager() = default;
    ~ServerRequestManager();

    std::list<HttpRequest*> mCompleted;
    char mServer[kServerSize] = {};
    HttpHeaderList mHeaders;
    RequestKeyConstants mKeyConstants;
};
