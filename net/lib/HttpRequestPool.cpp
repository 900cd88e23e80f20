/*
 * Spreads HTTP transactions over a small set of ProtoHttp connections and can pipeline GET and
 * HEAD requests to the same server. A caller takes a handle, starts it with Get or Post, polls
 * Recv or RecvAll and finally calls Free. Starting a transaction puts it in a connection's queue;
 * Update, also run from the NetConn idle callback, places those that found no room, sends from
 * idle connections and drives busy ones. The head of a queue is the one being answered, and it
 * keeps its place until Free removes it and lets the next one proceed.
 */
#include "net/lib/HttpRequestPool.h"

#include <cstring>
#include <new>

#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/NetText.h"

namespace {

constexpr int32_t kTag = NetCode("hmgr");
// Connection states. Update starts a queue only on a kIdle connection and drives the client only
// on a kBusy one.
constexpr int8_t kNoClient = 0;
constexpr int8_t kIdle = 1;
constexpr int8_t kBusy = 2;

// Compares through the signed difference, so it survives the wrap of the millisecond tick:
// 0xfffffff0 against 0x10 gives -32, which is older. It holds while the two ticks are less than
// 2^31 ms apart.
bool Older(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

}  // namespace

// The pool's inner workings: choosing a connection, sending, requeueing and completion. A
// transaction sits in at most one mPipeline, and its mpConnection points back to that connection;
// Append, RemoveConnection and Free must keep the two in step.
struct HttpRequestPoolOps {
    using Pool = HttpRequestPool;
    using Connection = HttpRequestPool::Connection;
    using Transaction = HttpRequestPool::Transaction;

    // Only these two types may share a pipeline; the others go out alone through SendSingle.
    static bool Fetches(const Transaction* t) { return t->mType == ProtoHttp::kHead || t->mType == ProtoHttp::kGet; }

    static Transaction* Find(Pool* pool, int32_t handle) {
        // A handle of 0 marks a free slot, so without this test looking up 0 would return an
        // unused transaction.
        if (handle < 1) return nullptr;
        for (Transaction& t : pool->mTransactions) {
            if (t.mHandle == handle) return &t;
        }
        return nullptr;
    }

    // Both GET or HEAD to the same scheme, host (without case), port and security.
    static bool SameServer(const Transaction* a, const Transaction* b) {
        if (!Fetches(a) || !Fetches(b)) return false;
        char schemeA[16], schemeB[16], hostA[ProtoHttp::kHostSize], hostB[ProtoHttp::kHostSize];
        int32_t portA = 0, portB = 0, secureA = 0, secureB = 0;
        ProtoHttp::ParseUrl(a->mpUrl, schemeA, sizeof schemeA, hostA, sizeof hostA, &portA, &secureA);
        ProtoHttp::ParseUrl(b->mpUrl, schemeB, sizeof schemeB, hostB, sizeof hostB, &portB, &secureB);
        return NetText::CompareNoCase(schemeA, schemeB) == 0 && NetText::CompareNoCase(hostA, hostB) == 0 &&
               portA == portB && secureA == secureB;
    }

    // Needs a free place in mPipeline, which FindConnection checks before calling. Setting
    // mLastActivity makes the connection count as recently used in the next search for the oldest
    // one.
    static void Append(Connection* conn, Transaction* t, bool reuse) {
        conn->mPipeline[conn->mCount++] = t;
        t->mpConnection = conn;
        t->mbReuse = reuse;
        conn->mLastActivity = t->mStartTick;
    }

    // Queues the transaction on the best connection, or returns false when every queue is full.
    // Joining an unsent pipeline to the same server comes first. After that a shorter queue beats
    // reuse: an empty connection to another server is taken before one that could be reused but
    // already holds a transaction.
    static bool FindConnection(Pool* pool, Transaction* t) {
        if (pool->mbPipelining) {
            Connection* join = nullptr;
            for (int32_t i = 0; i < pool->mConnectionCount; ++i) {
                Connection* conn = &pool->mConnections[i];
                if (conn->mCount < 1 || conn->mCount > Pool::kPipelineSize - 1) continue;
                const Transaction* last = conn->mPipeline[conn->mCount - 1];
                // The last request must still be unsent, so that the new one can go out in the
                // same batch, and it must be on a reused connection unless pipelining is allowed
                // before that.
                if (last->mState == Pool::kWaiting && (last->mbReuse || pool->mbPipelineBeforeKeepAlive) &&
                    SameServer(last, t)) {
                    join = conn;
                }
            }
            if (join) {
                Append(join, t, true);
                return true;
            }
        }
        // Asked once per connection up front, since the loop below goes over the connections again
        // for each queue length.
        bool candidate[Pool::kMaxConnections] = {};
        for (int32_t i = 0; i < pool->mConnectionCount; ++i) {
            ProtoHttp* client = pool->mConnections[i].mpClient;
            candidate[i] = client && ProtoHttp::CanReuse(client, t->mpUrl) == 1;
        }
        for (int32_t load = 0; load < Pool::kPipelineSize; ++load) {
            Connection* oldest = nullptr;
            for (int32_t i = 0; i < pool->mConnectionCount; ++i) {
                Connection* conn = &pool->mConnections[i];
                if (conn->mState == kNoClient || conn->mCount != load) continue;
                if (candidate[i]) {
                    Append(conn, t, true);
                    return true;
                }
                // Among equally loaded connections that cannot be reused, the one unused for
                // longest gives up its server.
                if (!oldest || Older(conn->mLastActivity, oldest->mLastActivity)) oldest = conn;
            }
            if (oldest) {
                Append(oldest, t, false);
                return true;
            }
        }
        return false;
    }

    // Sets the transactions from `from` on back to waiting while they were sent or active.
    static void Requeue(Connection* conn, int32_t from) {
        for (int32_t i = from; i < conn->mCount; ++i) {
            Transaction* t = conn->mPipeline[i];
            // Stops at the first transaction in another state, so a complete or failed one keeps
            // its outcome and waiting ones keep their mbReuse.
            if (t->mState != Pool::kPipelined && t->mState != Pool::kActive) break;
            t->mState = Pool::kWaiting;
            t->mbReuse = false;
        }
    }

    // Enlarges the client's buffer by doubling until the reported need fits, for example from 4096
    // to 16384 for a need of 10000. True means the buffer was grown and the failed call is worth
    // repeating.
    static bool GrowBuffer(ProtoHttp* client) {
        const int32_t need = ProtoHttp::Status(client, NetCode("iovr"), nullptr, 0);
        int32_t size = ProtoHttp::Status(client, NetCode("imax"), nullptr, 0);
        // A size below 1 must stop here, because doubling zero would loop forever.
        if (need <= size || size < 1 || need > Pool::kMaxBufferSize) return false;
        while (size < need) size += size;
        // Doubling can overshoot the limit, yet the limit itself still covers the need, as checked
        // above.
        if (size > Pool::kMaxBufferSize) size = Pool::kMaxBufferSize;
        return ProtoHttp::Control(client, NetCode("ires"), size, 0, nullptr) == 0;
    }

    static int32_t Format(Transaction* t, ProtoHttp* client) {
        return ProtoHttp::RequestByType(client, t->mpUrl, t->mpData, t->mDataLength, t->mType);
    }

    // Sends the transaction as the only request on its connection. On failure it stays at the head
    // as kFailed with the connection busy, until Free takes it off.
    static int32_t SendSingle(Pool* pool, Connection* conn, Transaction* t) {
        ProtoHttp* client = conn->mpClient;
        if (!pool->mbKeepAlive) ProtoHttp::Control(client, NetCode("keep"), 0, 0, nullptr);
        if (t->mTimeout) ProtoHttp::Control(client, NetCode("time"), t->mTimeout, 0, nullptr);
        conn->mState = kBusy;
        conn->mIndex = 0;
        // Active before the request goes out: the call that sends it may already read a quick
        // server's answer, whose header callback must find the transaction it answers (a 408
        // requeues it, and nothing here may mark it active again).
        t->mSendTick = NetPlatform::GetTickMs();
        t->mState = Pool::kActive;
        int32_t result = Format(t, client);
        // A result of -6 means the request did not fit the buffer, so it is formatted once more if
        // the buffer could grow.
        if (result == -6 && GrowBuffer(client)) result = Format(t, client);
        // With pipelining on, the formatted request is only queued; the Get without a URL starts
        // the queue, as in SendOnConnection.
        if (result >= 0 && pool->mbPipelining && Fetches(t)) result = ProtoHttp::Get(client, nullptr, false);
        if (result < 0) t->mState = Pool::kFailed;
        return result;
    }

    // Formats `t` behind the requests already queued on the connection; without a transaction,
    // starts the queue.
    static int32_t SendOnConnection(Pool* pool, Connection* conn, Transaction* t) {
        ProtoHttp* client = conn->mpClient;
        if (!t) {
            // While a batch is formatted mIndex follows the newest request, so that OnCustomHeader
            // finds the right transaction; now it returns to the head, whose answer comes first.
            conn->mIndex = 0;
            return ProtoHttp::Get(client, nullptr, false);
        }
        if (!pool->mbKeepAlive) ProtoHttp::Control(client, NetCode("keep"), 0, 0, nullptr);
        const bool idle = conn->mState == kIdle;
        conn->mIndex = idle ? 0 : int8_t(conn->mIndex + 1);
        // The timeout belongs to the connection, so only the first request of a batch sets it.
        if (conn->mIndex == 0 && t->mTimeout) ProtoHttp::Control(client, NetCode("time"), t->mTimeout, 0, nullptr);
        // Its state is set before the request goes out, as in SendSingle; a request that could
        // not be formatted went nowhere and leaves both as they were.
        const int8_t before = t->mState;
        t->mSendTick = NetPlatform::GetTickMs();
        t->mState = idle ? Pool::kActive : Pool::kPipelined;
        if (idle) conn->mState = kBusy;
        const int32_t result = Format(t, client);
        if (result < 0) {
            t->mState = before;
            if (idle) conn->mState = kIdle;
        }
        return result;
    }

    // Sends the head and as many followers as fit one batch. With mMaxPipeline at 4 and six
    // requests to one server queued, four go out and two stay waiting.
    static void SendPipeline(Pool* pool, Connection* conn) {
        Transaction* first = conn->mPipeline[0];
        const int32_t result = SendOnConnection(pool, conn, first);
        if (result >= 0) {
            for (int32_t i = 1, formatted = 1; i < conn->mCount && formatted < pool->mMaxPipeline; ++i, ++formatted) {
                Transaction* next = conn->mPipeline[i];
                // Ends the batch rather than skipping ahead: answers arrive in the order of
                // sending, which must match the order of the queue.
                if (next->mState != Pool::kWaiting || !SameServer(first, next)) break;
                if (SendOnConnection(pool, conn, next) < 0) break;
            }
            SendOnConnection(pool, conn, nullptr);
        } else if (result == -6 && GrowBuffer(conn->mpClient)) {
            // The failed attempt put the connection back to idle and the transaction back to
            // waiting, so the head can be sent afresh, this time alone.
            SendSingle(pool, conn, first);
        } else {
            conn->mState = kBusy;
            conn->mIndex = 0;
            first->mState = Pool::kFailed;
        }
    }

    // Fails every transaction still queued here and clears its back pointer, so that Recv reports
    // -2 and Free no longer looks for it in a queue.
    static void RemoveConnection(Connection* conn) {
        for (int32_t i = 0; i < conn->mCount; ++i) {
            conn->mPipeline[i]->mpConnection = nullptr;
            conn->mPipeline[i]->mState = Pool::kFailed;
        }
        ProtoHttp::Destroy(conn->mpClient);
        *conn = Connection{};
    }

    static bool AddConnection(Pool* pool, Connection* conn) {
        ProtoHttp* client = ProtoHttp::Create(pool->mBufferSize);
        if (!client) return false;
        ProtoHttp::Control(client, NetCode("keep"), 1, 0, nullptr);
        ProtoHttp::Control(client, NetCode("pipe"), pool->mbPipelining ? 1 : 0, 0, nullptr);
        ProtoHttp::Control(client, NetCode("spam"), pool->mSpam, 0, nullptr);
        *conn = Connection{};
        conn->mpPool = pool;
        conn->mpClient = client;
        conn->mState = kIdle;
        conn->mLastActivity = NetPlatform::GetTickMs();
        // The callbacks receive the slot's address, so a Connection must not move within the pool
        // while its client lives.
        ProtoHttp::SetCallbacks(client, &OnCustomHeader, &OnReceiveHeader, conn);
        return true;
    }

    // The transaction the client is working on, or null when mIndex lies outside the queue, as it
    // does once the queue is empty.
    static Transaction* Current(Connection* conn) {
        return conn->mIndex >= 0 && conn->mIndex < conn->mCount ? conn->mPipeline[conn->mIndex] : nullptr;
    }

    static int32_t OnCustomHeader(ProtoHttp* client, char* header, int32_t room, const char* body, int32_t length,
                                  void* userData) {
        auto* conn = static_cast<Connection*>(userData);
        const Transaction* t = Current(conn);
        if (!conn->mpPool->mpCustomHeader) return 0;
        return conn->mpPool->mpCustomHeader(client, header, room, body, length, t ? t->mpUserData : nullptr);
    }

    // Runs when an answer's header arrives and decides whether the requests behind it must be sent
    // again before the caller's own callback sees the header.
    static int32_t OnReceiveHeader(ProtoHttp* client, const char* header, int32_t length, void* userData) {
        auto* conn = static_cast<Connection*>(userData);
        Pool* pool = conn->mpPool;
        Transaction* t = Current(conn);
        const int32_t code = ProtoHttp::Status(client, NetCode("code"), nullptr, 0);
        // A server that times the request out gets it once more, unseen by the caller.
        const bool retry = code == 408 && t && !t->mbRequeued408;
        // Every 3xx code counts, 304 included: the requests sent behind this one go back to
        // waiting, while the head carries on.
        if (code / 100 == 3) Requeue(conn, 1);
        if (retry) Requeue(conn, 0);
        if (ProtoHttp::Status(client, NetCode("plst"), nullptr, 0) == 1) {
            Requeue(conn, 1);
            if (code / 100 != 3) pool->mbPipelineBeforeKeepAlive = false;
        }
        if (retry) {
            // Marks the one retry as spent, so a second 408 reaches the caller. With the
            // connection idle and the head waiting, a later Update sends it again.
            t->mbRequeued408 = true;
            conn->mState = kIdle;
            return 0;
        }
        if (pool->mpReceiveHeader) return pool->mpReceiveHeader(client, header, length, t ? t->mpUserData : nullptr);
        return 0;
    }

    // Records the request and queues it, sending at once where possible. A handle can be started
    // once, since a set mpUrl refuses a second call. The body is kept by pointer, as is the URL
    // unless mbCopyUrls is set, so both must outlive the transaction: a 408 or a requeue formats
    // the request again.
    static int32_t Start(Pool* pool, int32_t handle, const char* url, const char* data, int32_t length, int8_t type) {
        Transaction* t = Find(pool, handle);
        if (!t || t->mState != Pool::kAllocated || t->mpUrl || !url) return -1;
        t->mStartTick = NetPlatform::GetTickMs();
        t->mType = type;
        t->mpData = data;
        t->mDataLength = length;
        if (pool->mbCopyUrls) {
            const int32_t size = int32_t(std::strlen(url)) + 1;
            char* copy = static_cast<char*>(NetMemAlloc(size, kTag, pool->mpGroupData));
            if (!copy) return -1;
            std::memcpy(copy, url, size_t(size));
            t->mpUrl = copy;
            t->mbUrlOwned = true;
        } else {
            t->mpUrl = url;
        }
        // With every queue full this still returns 0; the transaction stays kAllocated and Update
        // looks for a place again.
        if (!FindConnection(pool, t)) return 0;
        Connection* conn = t->mpConnection;
        // A transaction alone on an idle connection goes out now (a GET waits for its pipeline);
        // behind others it waits for the connection to become idle, a POST included, so that it
        // never cuts off the answer to the transaction ahead of it.
        if (conn->mCount == 1 && conn->mState == kIdle && (!pool->mbPipelining || !Fetches(t))) {
            return SendSingle(pool, conn, t);
        }
        t->mState = Pool::kWaiting;
        return 0;
    }

    static void CheckComplete(Pool* pool, Transaction* t) {
        if (t->mState != Pool::kActive) return;
        ProtoHttp* client = t->mpConnection->mpClient;
        const int32_t done = ProtoHttp::Status(client, NetCode("done"), nullptr, 0);
        // A done of -1 ends the transaction at once, but a done of 1 only when the caller has read
        // the whole body: with 3000 of 5000 bytes read it stays active.
        if (done != -1 && !(done == 1 && ProtoHttp::Status(client, NetCode("body"), nullptr, 0) == t->mBytes)) return;
        t->mDoneTick = NetPlatform::GetTickMs();
        t->mState = Pool::kComplete;
        const int32_t head = ProtoHttp::Status(client, NetCode("head"), nullptr, 0);
        if (head < 0) {
            pool->mbPipelineBeforeKeepAlive = false;
            Requeue(t->mpConnection, 1);
        } else {
            // From here mBytes covers header and body. This has to come after the comparison
            // above, which needs the body count alone.
            t->mBytes += head;
        }
    }

    static void IdleCallback(void* pool, uint32_t) { HttpRequestPool::Update(static_cast<Pool*>(pool)); }
};

HttpRequestPool* HttpRequestPool::Create(int32_t bufferSize, int32_t connections) {
    int32_t groupId = 0;
    void* groupData = nullptr;
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(HttpRequestPool)), kTag, groupData);
    if (!block) return nullptr;
    auto* pool = new (block) HttpRequestPool;
    pool->mGroupId = groupId;
    pool->mpGroupData = groupData;
    pool->mBufferSize = bufferSize;
    // A pool that cannot get all its connections is torn down and reported as null.
    if (SetPoolSize(pool, connections) != 0) {
        Destroy(pool);
        return nullptr;
    }
    // Registered last, so the idle callback first meets a pool whose connections are in place.
    NetConn::AddIdleCallback(&HttpRequestPoolOps::IdleCallback, pool);
    return pool;
}

void HttpRequestPool::Destroy(HttpRequestPool* pool) {
    if (!pool) return;
    // Goes first, so that no idle call reaches a pool being taken apart. Connections follow before
    // transactions, which leaves Free only the URLs to release.
    NetConn::RemoveIdleCallback(&HttpRequestPoolOps::IdleCallback, pool);
    for (Connection& conn : pool->mConnections) {
        if (conn.mState != kNoClient) HttpRequestPoolOps::RemoveConnection(&conn);
    }
    for (Transaction& t : pool->mTransactions) {
        if (t.mHandle != 0) Free(pool, t.mHandle);
    }
    // Read before the destructor runs, because the block must be freed with the same group data it
    // was allocated with.
    void* groupData = pool->mpGroupData;
    pool->~HttpRequestPool();
    NetMemFree(pool, kTag, groupData);
}

void HttpRequestPool::SetCallbacks(HttpRequestPool* pool, CustomHeaderCallback custom, ReceiveHeaderCallback receive) {
    pool->mpCustomHeader = custom;
    pool->mpReceiveHeader = receive;
}

// Claims a free slot and returns its handle, or -1 when all slots are taken.
int32_t HttpRequestPool::AllocHandle(HttpRequestPool* pool) {
    for (Transaction& t : pool->mTransactions) {
        if (t.mHandle != 0) continue;
        t = Transaction{};
        t.mpPool = pool;
        t.mHandle = pool->mNextHandle;
        // Wraps to 1 rather than 0 or a negative number, since Find and Control treat handles
        // below 1 as no transaction.
        pool->mNextHandle = pool->mNextHandle == INT32_MAX ? 1 : pool->mNextHandle + 1;
        return t.mHandle;
    }
    return -1;
}

int32_t HttpRequestPool::Get(HttpRequestPool* pool, int32_t handle, const char* url, bool headOnly) {
    return HttpRequestPoolOps::Start(pool, handle, url, nullptr, 0, headOnly ? ProtoHttp::kHead : ProtoHttp::kGet);
}

int32_t HttpRequestPool::Post(HttpRequestPool* pool, int32_t handle, const char* url, const char* data, int32_t length,
                              bool put) {
    return HttpRequestPoolOps::Start(pool, handle, url, data, length, put ? ProtoHttp::kPut : ProtoHttp::kPost);
}

// Returns 0, as if nothing could be taken yet, until the transaction is the active one on its
// connection.
int32_t HttpRequestPool::Send(HttpRequestPool* pool, int32_t handle, const char* data, int32_t length) {
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return -1;
    if (t->mState != kActive) return 0;
    return ProtoHttp::Send(t->mpConnection->mpClient, data, length);
}

int32_t HttpRequestPool::Recv(HttpRequestPool* pool, int32_t handle, char* buffer, int32_t minimum, int32_t size) {
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return -1;
    if (t->mState <= kPipelined) return 0;
    // Must precede the use of mpConnection, which is null after RemoveConnection has failed the
    // transaction.
    if (t->mState == kFailed) return -2;
    Connection* conn = t->mpConnection;
    ProtoHttp::Update(conn->mpClient);
    int32_t result = ProtoHttp::Recv(conn->mpClient, buffer, minimum, size);
    if (result > 0) t->mBytes += result;
    // Once the buffer has grown, the caller sees 0 and simply polls again instead of getting an
    // error.
    if (result == -6 && HttpRequestPoolOps::GrowBuffer(conn->mpClient)) result = 0;
    t->mLastRecv = result;
    HttpRequestPoolOps::CheckComplete(pool, t);
    conn->mLastActivity = NetPlatform::GetTickMs();
    return result;
}

int32_t HttpRequestPool::RecvAll(HttpRequestPool* pool, int32_t handle, char* buffer, int32_t size) {
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return -1;
    if (t->mState != kActive) return 0;
    ProtoHttp* client = t->mpConnection->mpClient;
    int32_t result = ProtoHttp::RecvAll(client, buffer, size);
    // Set rather than added as in Recv, because the result is the total received so far.
    if (result >= 0) t->mBytes = result;
    if (result == -6 && HttpRequestPoolOps::GrowBuffer(client)) result = 0;
    t->mLastRecv = result;
    HttpRequestPoolOps::CheckComplete(pool, t);
    return result;
}

// Takes the transaction out of its queue and settles what happens to the requests behind it. For
// A, B, C all sent, freeing a complete A makes B active and leaves the connection busy; freeing A
// while it is still active puts B and C back to waiting for a new send.
void HttpRequestPool::Free(HttpRequestPool* pool, int32_t handle) {
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return;
    if (Connection* conn = t->mpConnection) {
        int32_t at = 0;
        while (conn->mPipeline[at] != t) ++at;
        // Only the head's departure can free the connection: a transaction behind it that is
        // freed leaves the head's exchange running.
        --conn->mCount;
        // Index 1 is the coming head, as the queue has not been shifted yet. If that one was
        // already sent, the connection stays busy.
        if (at == 0 && (conn->mCount == 0 || conn->mPipeline[1]->mState == kWaiting)) conn->mState = kIdle;
        const int32_t position = at;
        for (; at < conn->mCount; ++at) conn->mPipeline[at] = conn->mPipeline[at + 1];
        conn->mPipeline[conn->mCount] = nullptr;
        // A request sent behind the one being answered still gets its response on the wire: the
        // requests sent after it would read the wrong ones, so they are sent again.
        if (t->mState == kPipelined && position > 0) HttpRequestPoolOps::Requeue(conn, position);
        Transaction* next = HttpRequestPoolOps::Current(conn);
        if (conn->mCount > 0 && next && next->mState == kPipelined) {
            // A finished exchange leaves the next answer in line, so the client just moves on to
            // it. Otherwise the rest of the old answer is still due, and the requests behind it
            // have to start over.
            if (t->mState == kComplete) {
                next->mState = kActive;
                ProtoHttp::Control(conn->mpClient, NetCode("pnxt"), 0, 0, nullptr);
            } else {
                HttpRequestPoolOps::Requeue(conn, conn->mIndex);
                conn->mState = kIdle;
            }
        }
    }
    // Only a URL copied by Start belongs to the pool; otherwise the pointer is the caller's.
    if (t->mbUrlOwned) NetMemFree(const_cast<char*>(t->mpUrl), kTag, pool->mpGroupData);
    *t = Transaction{};
}

void HttpRequestPool::Update(HttpRequestPool* pool) {
    for (Transaction& t : pool->mTransactions) {
        if (!t.mpUrl || t.mState != kAllocated || t.mpConnection) continue;
        // Failure means that every queue is full, so trying the remaining transactions would be
        // pointless.
        if (!HttpRequestPoolOps::FindConnection(pool, &t)) break;
        t.mState = kWaiting;
    }
    for (int32_t i = 0; i < pool->mConnectionCount; ++i) {
        Connection* conn = &pool->mConnections[i];
        if (conn->mState == kIdle && conn->mCount > 0 && conn->mPipeline[0]->mState == kWaiting) {
            Transaction* first = conn->mPipeline[0];
            // Without proof that the connection can be reused, or leave to pipeline before that,
            // the head goes out alone and its followers wait.
            if (pool->mbPipelining && HttpRequestPoolOps::Fetches(first) &&
                (pool->mbPipelineBeforeKeepAlive || ProtoHttp::CanReuse(conn->mpClient, first->mpUrl) == 1)) {
                HttpRequestPoolOps::SendPipeline(pool, conn);
            } else {
                HttpRequestPoolOps::SendSingle(pool, conn, first);
            }
        }
        // A separate test rather than an else, so that a request sent just above is driven in the
        // same pass.
        if (conn->mState == kBusy) {
            ProtoHttp::Update(conn->mpClient);
            conn->mLastActivity = NetPlatform::GetTickMs();
        }
    }
}

int32_t HttpRequestPool::Control(HttpRequestPool* pool, int32_t handle, int32_t selector, int32_t value, int32_t value2,
                                 void* pointer) {
    // Handles below 1 address the pool itself.
    if (handle < 1) {
        switch (selector) {
        case NetCode("copy"):
            pool->mbCopyUrls = value != 0;
            return 0;
        case NetCode("maxp"):
            pool->mMaxPipeline = value;
            return 0;
        case NetCode("pool"):
            return SetPoolSize(pool, value);
        case NetCode("pwka"):
            pool->mbPipelineBeforeKeepAlive = value != 0;
            return 0;
        case NetCode("pipe"):
            // Stored for connections added later, then passed on to the existing ones by the loop
            // below, as are selectors the pool does not know.
            pool->mbPipelining = value != 0;
            break;
        case NetCode("spam"):
            pool->mSpam = value;
            break;
        default:
            break;
        }
        for (int32_t i = 0; i < pool->mConnectionCount; ++i) {
            if (pool->mConnections[i].mpClient) ProtoHttp::Control(pool->mConnections[i].mpClient, selector, value, value2, pointer);
        }
        return 0;
    }
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return -1;
    // There may be no client yet, so these two are kept in the transaction: SendSingle or
    // SendOnConnection applies the timeout, and the header callbacks pass on the pointer.
    if (t->mState == kAllocated) {
        if (selector == NetCode("time")) {
            t->mTimeout = value;
            return 0;
        }
        if (selector == NetCode("cbup")) {
            t->mpUserData = pointer;
            return 0;
        }
    }
    if (!t->mpConnection) return -1;
    return ProtoHttp::Control(t->mpConnection->mpClient, selector, value, value2, pointer);
}

int32_t HttpRequestPool::Status(HttpRequestPool* pool, int32_t handle, int32_t selector, void* buffer, int32_t size) {
    if (handle < 1) {
        if (selector != NetCode("busy")) return -1;
        int32_t busy = 0;
        for (int32_t i = 0; i < pool->mConnectionCount; ++i) busy += pool->mConnections[i].mState == kBusy ? 1 : 0;
        return busy;
    }
    Transaction* t = HttpRequestPoolOps::Find(pool, handle);
    if (!t) return -1;
    if (selector == NetCode("urls")) {
        if (buffer && size > 0) NetText::CopyZ(static_cast<char*>(buffer), t->mpUrl ? t->mpUrl : "", size);
        return 0;
    }
    // Until its turn comes the client is serving another transaction, whose status would mislead;
    // data and done read as 0, nothing yet, and the rest as -1.
    if (t->mState <= kPipelined) return selector == NetCode("data") || selector == NetCode("done") ? 0 : -1;
    if (!t->mpConnection) return -1;
    return ProtoHttp::Status(t->mpConnection->mpClient, selector, buffer, size);
}

// Grows or shrinks the set of connections, with the request held between 1 and kMaxConnections, so
// 0 gives 1.
int32_t HttpRequestPool::SetPoolSize(HttpRequestPool* pool, int32_t connections) {
    connections = connections < 1 ? 1 : connections > kMaxConnections ? kMaxConnections : connections;
    const int32_t previous = pool->mConnectionCount;
    for (int32_t i = previous; i < connections; ++i) {
        if (!HttpRequestPoolOps::AddConnection(pool, &pool->mConnections[i])) {
            // Undoes only what this call added. Growing from 2 to 5 and failing at index 4 removes
            // 2 and 3 and leaves the count at 2.
            for (int32_t j = previous; j < i; ++j) HttpRequestPoolOps::RemoveConnection(&pool->mConnections[j]);
            return -1;
        }
    }
    // Shrinking fails the transactions still queued on the dropped connections.
    for (int32_t i = connections; i < previous; ++i) HttpRequestPoolOps::RemoveConnection(&pool->mConnections[i]);
    pool->mConnectionCount = connections;
    return 0;
}
