#pragma once
// The game's one HTTP request manager. Every request of the game (game-server calls, image and
// file downloads) is handed to it as a path, a request type and a listener. It queues the request
// on one of three priority levels, starts it on a connection slot of that level through the
// network library's request pool, completes the URL and the request header with the game's own
// parameters, pumps the transfers once per frame and hands the finished request to its listener.
// It holds servers back while the game logs in again, retries transport failures (never an HTTP
// status), and loads the trusted authorities of the bundle ("MainBundle/cert.pem").
//
// Main thread only: Poll is called from the game's per-frame update.

#include <cstdint>
#include <memory>

#include "net/game/HttpRequest.h"
#include "net/game/HttpRequestQueues.h"

class HttpRequestPool;
class ProtoHttp;

namespace QZMCore {
class Properties;
}

// One connection slot; the manager owns them all.
struct ConnectionSlot {
    static constexpr uint32_t kIdle = 0;
    static constexpr uint32_t kGet = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kRefused = 3;  // the pool refused the start; completes as a failure

    uint32_t mState = kIdle;
    int32_t mHandle = 0;  // the pool's transaction handle; 0 when none
    std::unique_ptr<char[]> mpPostCopy;
    int32_t mPostLength = 0;
    int32_t mBytesSent = 0;
    uint32_t mStartTick = 0;
    HttpRequest* mpRequest = nullptr;
    int32_t mLevel = 0;

    bool IsBusy() const { return mpRequest != nullptr; }
};

class HttpMgr {
public:
    static constexpr int32_t kBufferSize = 65536;  // per pool connection
    static constexpr int32_t kConnections = 4;
    static constexpr int32_t kPathSize = 768;
    static constexpr int32_t kRecvPiece = 1024;
    static constexpr int32_t kDefaultTimeout = 20;       // seconds
    static constexpr int32_t kDefaultRetryTimeout = 5;   // seconds
    static constexpr int32_t kCreationTimeoutMs = 25000;
    // A POST body travels with its request header in one connection buffer.
    static constexpr int32_t kMaxPostBody = kBufferSize - 4096;
    static constexpr int32_t kSlotsPerLevel[HttpRequestQueues::kLevels] = {8, 3, 1};
    static constexpr int32_t kSlotCount = 12;
    // Answers above this many bytes fail (a request may set its own limit); the setting
    // "httpmaxanswerbytes" replaces it.
    static constexpr int32_t kDefaultMaxAnswerBytes = 16 << 20;
    static constexpr const char* kMaxAnswerSetting = "httpmaxanswerbytes";

    // Creates and publishes the instance (an existing one is returned as it is).
    static HttpMgr* Create();
    static HttpMgr* Instance();
    static void Destroy();

    // Sets the pool-wide time-out ('time') to `timeout` seconds and keeps both values (0 or less
    // gives the default); returns the control's result.
    int32_t SetTimeouts(int32_t timeout, int32_t retryTimeout);
    int32_t GetTimeout() const { return mTimeout; }
    int32_t GetRetryTimeout() const { return mRetryTimeout; }

    // Where each request's "ln" header takes the user's language code; the game's session hands
    // its localisation down here, the network layer knowing none. Null gives "en".
    using LanguageSource = const char* (*)();
    void SetLanguageSource(LanguageSource source) { mLanguageSource = source; }

    // The limit of requests without their own (0 or less gives the default).
    void SetMaxAnswerBytes(int32_t bytes) { mMaxAnswerBytes = bytes > 0 ? bytes : kDefaultMaxAnswerBytes; }
    int32_t GetMaxAnswerBytes() const { return mMaxAnswerBytes; }
    // Reads "httpmaxanswerbytes" (a positive decimal count); false, changing nothing, when it is
    // absent or malformed.
    bool LoadAnswerLimit(const QZMCore::Properties& settings);

    // Queue a request at the end of its level (kept within 0..2) and dispatch. `attempts` bounds
    // the transfers; `bypassSuspend` lets it start while its server is held back. Post takes
    // `body` over (it must come from new[]). The result is the request, which may already have
    // reached its listener when the call returns only if the listener does so synchronously.
    HttpRequest* Get(const char* path, int32_t type, IHttpRequestListener* listener, int32_t attempts,
                     bool needsSession, int32_t level, bool bypassSuspend,
                     HttpRequest::CompletionCallback callback, uintptr_t userData);
    HttpRequest* Post(const char* path, char* body, int32_t type, IHttpRequestListener* listener, int32_t attempts,
                      bool needsSession, int32_t level, bool bypassSuspend,
                      HttpRequest::CompletionCallback callback, uintptr_t userData);

    // Formats into one shared 768-byte buffer, overwritten by the next call.
    static const char* FormatPath(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // True while a request of the type is in flight, or queued on the level.
    bool IsPending(int32_t type, int32_t level) const { return mQueues.IsPending(type, level); }

    // Starts queued requests, level 2 first, while their levels have free slots.
    void Dispatch();
    // The per-frame pump; nothing without an instance.
    static void Poll();
    // Whether a connection is open for a request: each pump advances it a step.
    bool HasRequestsInFlight() const;

    // Holds requests to the base back (in-flight ones go back to the front of their queues):
    // 1, also for null; 0 when the base is held back already.
    int32_t SuspendServer(const char* base);
    void ResumeServer(const char* base);
    // A finished request handed back: at the end of its level, with a new attempt count.
    void Requeue(HttpRequest* request, int32_t attempts);
    // Drops all queued and in-flight work: each dropped request reaches its listener with the
    // status HttpRequest::kStatusCancelled. The slots start afresh.
    void Reset();

    // The pool, for status queries of the tests.
    HttpRequestPool* GetPool() const { return mpPool; }
    const ConnectionSlot* GetSlots() const { return mSlots; }

    HttpMgr(const HttpMgr&) = delete;
    HttpMgr& operator=(const HttpMgr&) = delete;

private:
    enum class Result { Done, Failed };

    HttpMgr();
    ~HttpMgr();

    HttpRequest* Queue(HttpRequest* request);
    void LoadCaCertificates();
    int32_t BusySlots(int32_t level) const;
    ConnectionSlot* FreeSlotOf(int32_t level);
    void Start(HttpRequest* request);
    void Receive(ConnectionSlot& slot);
    void Send(ConnectionSlot& slot);
    void ReadAnswer(ConnectionSlot& slot);
    void Complete(Result result, ConnectionSlot& slot);
    void ReadResponseHeaders(ConnectionSlot& slot, HttpRequest& request);
    void LogTransportFailure(ConnectionSlot& slot);
    void FreeSlot(ConnectionSlot& slot);

    static int32_t AddSessionHeaders(ProtoHttp* client, char* header, int32_t room, const char* body,
                                     int32_t bodyLength, void* userData);
    static int32_t IgnoreReceivedHeader(ProtoHttp* client, const char* header, int32_t length, void* userData);

    int32_t mTimeout = kDefaultTimeout;
    int32_t mRetryTimeout = kDefaultRetryTimeout;
    int32_t mMaxAnswerBytes = kDefaultMaxAnswerBytes;
    LanguageSource mLanguageSource = nullptr;
    HttpRequestQueues mQueues;
    HttpRequestPool* mpPool = nullptr;
    bool mbStartedNetwork = false;
    ConnectionSlot mSlots[kSlotCount];  // level 0's eight, then level 1's three, then level 2's one
};
