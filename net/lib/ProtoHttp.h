#pragma once
// The network library's HTTP/1.1 client for one connection at a time: URL parsing, request
// formatting into its own buffer, plain and TLS connections through a TlsChannel, keep-alive,
// pipelined GETs, redirects, informational answers, chunked bodies both ways and an inactivity
// time-out. It is polled: nothing moves between calls of Update (or Recv, which runs it).
//
// Results: -1 failed (or, from Recv, the body is complete), -2 request failed, -3 header not yet
// received, -4 no body for HEAD, -5 caller's buffer full (RecvAll), -6 header larger than the
// buffer ('iovr' gives the size needed, 'ires' grows the buffer).

#include <cstdint>

class TlsChannel;

class ProtoHttp {
public:
    // Request types.
    static constexpr int32_t kHead = 0;
    static constexpr int32_t kGet = 1;
    static constexpr int32_t kPost = 2;
    static constexpr int32_t kPut = 3;
    static constexpr int32_t kDelete = 4;
    static constexpr int32_t kOptions = 5;

    // States.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kSending = 2;
    static constexpr int32_t kSent = 3;  // a streamed body may still be going out
    static constexpr int32_t kHeader = 4;
    static constexpr int32_t kBody = 5;
    static constexpr int32_t kDone = 6;
    static constexpr int32_t kFailed = 7;

    static constexpr int32_t kTextSize = 1024;  // kept request and response header texts
    static constexpr int32_t kHostSize = 256;

    // Called while a request is formatted, with the header written so far and the room behind its
    // start; returns the header's new length (0: measure it as a string) or a negative error.
    using CustomHeaderCallback = int32_t (*)(ProtoHttp* client, char* header, int32_t room, const char* body,
                                             int32_t bodyLength, void* userData);
    // Called for every response header received, informational and redirect answers included.
    using ReceiveHeaderCallback = int32_t (*)(ProtoHttp* client, const char* header, int32_t length, void* userData);

    static ProtoHttp* Create(int32_t bufferSize);  // buffer of max(4096, size) bytes; null without memory
    static void Destroy(ProtoHttp* client);
    static void SetCallbacks(ProtoHttp* client, CustomHeaderCallback custom, ReceiveHeaderCallback receive,
                             void* userData);

    // Format and start a request. Get returns 0; with pipelining on it only queues, and a Get
    // without URL starts the queue. Post returns the body bytes that went into the buffer; a null
    // body with length -1 announces a chunked body sent later with Send.
    static int32_t Get(ProtoHttp* client, const char* url, bool headOnly);
    static int32_t Post(ProtoHttp* client, const char* url, const char* data, int32_t length, bool put);
    static int32_t Delete(ProtoHttp* client, const char* url);
    static int32_t Options(ProtoHttp* client, const char* url);
    static int32_t RequestByType(ProtoHttp* client, const char* url, const char* data, int32_t length,
                                 int32_t type);

    static int32_t Send(ProtoHttp* client, const char* data, int32_t length);
    static int32_t Recv(ProtoHttp* client, char* buffer, int32_t minimum, int32_t size);
    static int32_t RecvAll(ProtoHttp* client, char* buffer, int32_t size);
    static void Update(ProtoHttp* client);

    static int32_t Control(ProtoHttp* client, int32_t selector, int32_t value, int32_t value2, void* pointer);
    static int32_t Status(ProtoHttp* client, int32_t selector, void* buffer, int32_t size);

    // The process-wide list of trusted authorities of the TLS client.
    static int32_t SetCACert(const char* pem, int32_t length);
    static void ClearCACerts();

    // Returns the path (query included); the scheme is kept when it fits its buffer.
    static const char* ParseUrl(const char* url, char* scheme, int32_t schemeSize, char* host, int32_t hostSize,
                                int32_t* port, int32_t* secure);
    // 1 when the URL can go on the current kept-alive connection.
    static int32_t CanReuse(ProtoHttp* client, const char* url);

    ProtoHttp(const ProtoHttp&) = delete;
    ProtoHttp& operator=(const ProtoHttp&) = delete;

private:
    ProtoHttp() = default;
    ~ProtoHttp() = default;

    TlsChannel* mpChannel = nullptr;
    CustomHeaderCallback mpCustomHeader = nullptr;
    ReceiveHeaderCallback mpReceiveHeader = nullptr;
    void* mpUserData = nullptr;
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;

    int32_t mType = kGet;
    int32_t mPort = 0;
    int32_t mSecure = 0;
    int32_t mState = kIdle;
    int32_t mTlsFailure = 0;
    int32_t mCode = -1;
    uint32_t mModified = 0;
    int32_t mPostLength = 0;  // -1 while a chunked body is open
    int32_t mHeaderLength = 0;
    int32_t mBodyLength = 0;  // -1: read until the connection closes
    int32_t mBodyTaken = 0;   // handed to the reader
    int32_t mRecvAllCount = 0;
    int32_t mLastRecv = 0;

    char* mpBuffer = nullptr;
    int32_t mBufferSize = 0;
    int32_t mReadPos = 0;
    int32_t mFill = 0;
    int32_t mBodyCount = 0;  // body bytes received since the header
    int32_t mOverflow = 0;
    int32_t mChunkLeft = 0;  // bytes left of the current chunk, 0 at a chunk-size line
    int32_t mResendEnd = 0;
    int32_t mFirstBytes = 0;  // response bytes read one by one in state kSent
    int32_t mLineStart = 0;   // start of the line being read among them

    int32_t mRedirects = 0;
    int32_t mMaxRedirects = 3;
    int32_t mTimeout = 30000;
    uint32_t mDeadline = 0;
    int32_t mKeepCount = 0;
    int32_t mKeepSetting = 0;

    char* mpAppend = nullptr;
    int32_t mAppendCapacity = 0;

    char mRecvHeader[kTextSize] = {};
    char mRequestHeader[kTextSize] = {};
    char mInfoHeader[kTextSize] = {};
    char mHost[kHostSize] = {};
    // Where the caller's request went; headers of the caller do not follow redirects elsewhere.
    char mOriginHost[kHostSize] = {};
    int32_t mOriginPort = 0;
    int32_t mOriginSecure = 0;
    int32_t mInfoCode = 0;

    bool mbTimedOut = false;
    bool mbChunked = false;
    bool mbChunkCrlf = false;  // a chunk's closing CR LF is still to be skipped
    bool mbHead = false;
    bool mbCloseAfter = false;
    bool mbDisconnected = false;
    bool mbConnected = false;
    bool mbPeerClosed = false;  // the server closed while a chunked body was still buffered
    int32_t mSpam = 1;
    bool mbRequireHttp = true;
    bool mbHttp10 = false;
    bool mbRefill = false;
    bool mbInfo = false;
    bool mbNewConnection = false;
    bool mbPipelining = false;
    bool mbPipeNext = false;
    int8_t mPipelined = 0;  // pipelined responses outstanding
    bool mbPipeLost = false;
    bool mbResent = false;         // the one automatic resend of this request is used
    bool mbForeignTarget = false;  // a redirect left the caller's origin or its security

    friend struct ProtoHttpOps;
};
