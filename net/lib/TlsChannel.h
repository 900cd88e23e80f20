#pragma once
// The network library's connection channel: one TCP connection to one host, plain or secured with
// TLS 1.2 (RFC 5246) over the RSA key exchange with TLS_RSA_WITH_AES_128_CBC_SHA or
// TLS_RSA_WITH_AES_256_CBC_SHA. The HTTP client owns one channel per connection and drives it
// without blocking: Connect, then Update on every poll, Send and Recv, Status for the state.
//
// A channel belongs to one thread at a time. Its memory comes from NetMemAlloc with the tag 'pssl'
// and the memory group read at creation.

#include <cstdint>

#include "net/lib/TlsAuthority.h"

struct NetLookup;
struct NetSocket;
struct TlsSecure;  // handshake and record state of a secure channel

class TlsChannel {
public:
    // Channel states.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kResolving = 1;
    static constexpr int32_t kConnecting = 2;
    static constexpr int32_t kWaitConnect = 3;
    static constexpr int32_t kSendClientHello = 20;
    static constexpr int32_t kServerHello = 21;  // reading the server's first flight
    static constexpr int32_t kSendKeyExchange = 22;
    static constexpr int32_t kSendChangeCipher = 23;
    static constexpr int32_t kSendFinished = 24;
    static constexpr int32_t kWaitChangeCipher = 25;
    static constexpr int32_t kWaitFinished = 26;
    static constexpr int32_t kSecure = 30;
    static constexpr int32_t kPlain = 31;
    // Failure states; Status 'fail' gives -1 to -7 for them in this order.
    static constexpr int32_t kFailResolve = 4097;
    static constexpr int32_t kFailConnect = 4098;
    static constexpr int32_t kFailCertParse = TlsAuthority::kCertUnparsed;   // 4099
    static constexpr int32_t kFailHostName = TlsAuthority::kHostMismatch;    // 4100
    static constexpr int32_t kFailUntrusted = TlsAuthority::kCertUntrusted;  // 4101
    static constexpr int32_t kFailHandshake = TlsAuthority::kMalformed;      // 4102
    static constexpr int32_t kFailRecordSize = 4103;

    // Cipher mask bits. The RC4 bits are kept for callers but never offered.
    static constexpr int32_t kCipherRc4Sha = 1;
    static constexpr int32_t kCipherRc4Md5 = 2;
    static constexpr int32_t kCipherAes128 = 4;
    static constexpr int32_t kCipherAes256 = 8;

    static constexpr int32_t kMaxSendRecord = 16000;  // application bytes per record
    static constexpr int32_t kOutputSize = 16384;     // one record being written
    static constexpr int32_t kInputSize = 17408;      // one record being read, header included

    // A cleared channel in the current memory group with cipher mask 15; null when memory is short.
    static TlsChannel* Create();
    // Reset without the secure state, then free.
    static void Destroy(TlsChannel* channel);

    // Starts a connection. `host` is a name or dotted address, optionally followed by ':' and a
    // decimal port; `address` (host order) is used when the text is not a dotted address (0:
    // resolve the name); `port` when the text carries none. 0, -8 without memory for the secure
    // state, -9 when no socket can be opened.
    static int32_t Connect(TlsChannel* channel, bool secure, const char* host, uint32_t address, int32_t port);
    // Advances the connection as far as the socket allows; non-zero when anything moved.
    static int32_t Update(TlsChannel* channel);
    // Secure: 0 while an earlier record is still being written, else the bytes taken (at most
    // 16000, one record). Plain: the socket's send result. Otherwise -1. A negative length sends
    // the text's length.
    static int32_t Send(TlsChannel* channel, const char* data, int32_t length);
    // Secure: decoded application bytes copied (0 when none yet), -1 once the connection is closed
    // and no record is left. Plain: the socket's receive result. Otherwise -1. A NUL follows the
    // data when it leaves room.
    static int32_t Recv(TlsChannel* channel, char* buffer, int32_t size);
    static int32_t Disconnect(TlsChannel* channel);  // Reset keeping the secure state; 0
    // Closes the socket (keeping its error), releases a pending lookup, enters state 0 with the
    // closed flag, then ResetSecure.
    static void Reset(TlsChannel* channel, bool keepSecure);
    // Without keep the secure state is freed; with keep it is allocated when absent (-8 when memory
    // is short) and made ready for a new handshake. 0 otherwise.
    static int32_t ResetSecure(TlsChannel* channel, bool keep);

    // 'ciph' cipher mask, 'rbuf' and 'sbuf' socket buffer sizes at the next connect, 'secu' (state
    // 31 only) secures a plain connection in place, 'xdns' extended lookup at the next connect,
    // 'ncrt' (debug builds only) accepts any certificate. 0, or -1 for a selector not served.
    static int32_t Control(TlsChannel* channel, int32_t selector, int32_t value);
    // 'addr' server address, 'cert' (448-byte buffer) the identity that failed verification,
    // 'fail' 0 or -1 to -7 for the failure states (-8 any other), 'sock' (pointer-sized buffer) the
    // socket, 'serr' the socket's error, 'stat' -1 failed or unconnected, 0 connecting, else the
    // socket's state, 'trnc' 1 when a secure stream ended without the server's close_notify. Any other selector goes to the socket (-1 without one).
    static int32_t Status(TlsChannel* channel, int32_t selector, void* buffer, int32_t size);

    // The process-wide authority list, for the HTTP client.
    static int32_t AddCaCerts(const char* text, int32_t length) { return TlsAuthority::AddCaCerts(text, length); }
    static int32_t ImportCerts(const char* text, int32_t length, bool verify) {
        return TlsAuthority::ImportCerts(text, length, verify);
    }
    static void ClearDynamicCas() { TlsAuthority::ClearDynamicCas(); }

    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

private:
    TlsChannel() = default;
    ~TlsChannel() = default;

    NetSocket* mpSocket = nullptr;
    NetLookup* mpLookup = nullptr;
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    char mHost[256] = {};
    uint32_t mAddress = 0;  // host order
    uint16_t mPort = 0;
    int32_t mState = kIdle;
    bool mbClosed = false;
    TlsSecure* mpSecure = nullptr;
    CertFailure mFailure = {};
    int32_t mCipherMask = kCipherRc4Sha | kCipherRc4Md5 | kCipherAes128 | kCipherAes256;
    int32_t mRecvBufferSize = 0;
    int32_t mSendBufferSize = 0;
    int32_t mLastSocketError = 0;
    bool mbAcceptAny = false;
    bool mbExtendedLookup = false;
    // Bytes read from the socket ahead of the caller: small reads (a response head byte by byte, a
    // record header) take what one system call brings.
    static constexpr int32_t kReadAheadSize = 4096;
    int32_t mReadAheadStart = 0;
    int32_t mReadAheadEnd = 0;
    char mReadAhead[kReadAheadSize];

    friend struct TlsChannelOps;
};
