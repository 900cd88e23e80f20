#pragma once
// Many HTTP transactions over a small set of ProtoHttp connections. A caller takes a handle,
// starts a GET, HEAD, POST or PUT on it, polls its status and reads its body by handle, and frees
// it. Transactions are bound to connections by load and reuse (a kept-alive connection to the same
// server first), GETs can be pipelined, transactions of a lost pipeline or answered with 408 are
// sent again, and a connection's buffer grows when a request header does not fit. The pool runs
// from its entry in the connection manager's idle table and from the caller's receive calls.
//
// Memory comes from NetMemAlloc with the tag 'hmgr'; nothing is allocated per request except an
// optional copy of the URL.

#include <cstdint>

#include "net/lib/ProtoHttp.h"

class HttpRequestPool {
public:
    static constexpr int32_t kMaxConnections = 64;
    static constexpr int32_t kMaxTransactions = 256;
    static constexpr int32_t kPipelineSize = 16;
    // A connection's buffer grows for a header that does not fit, up to this size: a server that
    // never ends its header fails the transaction rather than taking all memory.
    static constexpr int32_t kMaxBufferSize = 1 << 20;

    // Transaction states.
    static constexpr int8_t kAllocated = 0;
    static constexpr int8_t kWaiting = 1;
    static constexpr int8_t kPipelined = 2;  // sent; its answer follows the active one's
    static constexpr int8_t kActive = 3;
    static constexpr int8_t kComplete = 4;
    static constexpr int8_t kFailed = 5;

    // The callbacks receive the transaction's 'cbup' pointer as user data.
    using CustomHeaderCallback = ProtoHttp::CustomHeaderCallback;
    using ReceiveHeaderCallback = ProtoHttp::ReceiveHeaderCallback;

    // `connections` is kept to 1..64; null when memory is short.
    static HttpRequestPool* Create(int32_t bufferSize, int32_t connections);
    static void Destroy(HttpRequestPool* pool);
    static void SetCallbacks(HttpRequestPool* pool, CustomHeaderCallback custom, ReceiveHeaderCallback receive);

    static int32_t AllocHandle(HttpRequestPool* pool);  // -1 when all 256 are in use
    // -1 for a handle not in use or already started, 0 while the transaction waits, else the
    // result of sending it. Without 'copy' the URL must stay valid until the handle is freed, and
    // a POST body always must.
    static int32_t Get(HttpRequestPool* pool, int32_t handle, const char* url, bool headOnly);
    static int32_t Post(HttpRequestPool* pool, int32_t handle, const char* url, const char* data, int32_t length,
                        bool put);
    static int32_t Send(HttpRequestPool* pool, int32_t handle, const char* data, int32_t length);
    static int32_t Recv(HttpRequestPool* pool, int32_t handle, char* buffer, int32_t minimum, int32_t size);
    static int32_t RecvAll(HttpRequestPool* pool, int32_t handle, char* buffer, int32_t size);
    static void Free(HttpRequestPool* pool, int32_t handle);
    static void Update(HttpRequestPool* pool);

    // Handle below 1: pool-wide ('copy', 'maxp', 'pipe', 'pool', 'pwka', 'spam'; others go to
    // every connection). Handle 1 or above: 'time' and 'cbup' before the start, else the client.
    static int32_t Control(HttpRequestPool* pool, int32_t handle, int32_t selector, int32_t value, int32_t value2,
                           void* pointer);
    static int32_t Status(HttpRequestPool* pool, int32_t handle, int32_t selector, void* buffer, int32_t size);
    static int32_t SetPoolSize(HttpRequestPool* pool, int32_t connections);

    HttpRequestPool(const HttpRequestPool&) = delete;
    HttpRequestPool& operator=(const HttpRequestPool&) = delete;

private:
    struct Transaction;

    struct Connection {
        HttpRequestPool* mpPool = nullptr;
        ProtoHttp* mpClient = nullptr;
        Transaction* mPipeline[kPipelineSize] = {};
        uint32_t mLastActivity = 0;
        int8_t mState = 0;  // 0 no client, 1 idle, 2 busy
        int8_t mCount = 0;
        int8_t mIndex = 0;  // the transaction being formatted or answered
    };

    struct Transaction {
        HttpRequestPool* mpPool = nullptr;
        Connection* mpConnection = nullptr;
        int32_t mHandle = 0;
        int32_t mTimeout = 0;
        void* mpUserData = nullptr;
        const char* mpUrl = nullptr;
        const char* mpData = nullptr;
        int32_t mDataLength = 0;
        int32_t mLastRecv = 0;
        uint32_t mStartTick = 0;
        uint32_t mSendTick = 0;
        uint32_t mDoneTick = 0;
        int32_t mBytes = 0;
        int8_t mType = 0;
        int8_t mState = kAllocated;
        bool mbReuse = false;
        bool mbUrlOwned = false;
        bool mbRequeued408 = false;  // a 408 sends the transaction again only once
    };

    HttpRequestPool() = default;
    ~HttpRequestPool() = default;

    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    CustomHeaderCallback mpCustomHeader = nullptr;
    ReceiveHeaderCallback mpReceiveHeader = nullptr;
    int32_t mNextHandle = 1;
    int32_t mSpam = 0;
    bool mbPipelining = true;
    bool mbKeepAlive = true;
    bool mbPipelineBeforeKeepAlive = true;
    bool mbCopyUrls = true;
    int32_t mMaxPipeline = 4;
    int32_t mConnectionCount = 0;
    int32_t mBufferSize = 0;
    Connection mConnections[kMaxConnections];
    Transaction mTransactions[kMaxTransactions];

    friend struct HttpRequestPoolOps;
};
