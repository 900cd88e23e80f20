// The connection channel: connection set-up, the TLS 1.2 client handshake (RSA key exchange) and
// the record layer with AES-CBC, explicit IVs and HMAC-SHA1.

#include "net/lib/TlsChannel.h"

#include <cstring>
#include <new>
#include <netinet/in.h>

#include "net/lib/CryptAes.h"
#include "net/lib/CryptHmac.h"
#include "net/lib/CryptRandom.h"
#include "net/lib/CryptRsa.h"
#include "net/lib/CryptWipe.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"

namespace {

// Tags the allocations and frees made here: the channel, its TlsSecure and the handshake
// reassembly buffer.
constexpr int32_t kTag = NetCode("pssl");

constexpr uint8_t kVersionMajor = 3;  // TLS 1.2 is protocol version 3,3
constexpr uint8_t kVersionMinor = 3;

constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kApplicationData = 23;

// Handshake message types.
constexpr uint8_t kHelloRequest = 0;
constexpr uint8_t kClientHello = 1;
constexpr uint8_t kServerHello = 2;
constexpr uint8_t kCertificate = 11;
constexpr uint8_t kCertificateRequest = 13;
constexpr uint8_t kServerHelloDone = 14;
constexpr uint8_t kClientKeyExchange = 16;
constexpr uint8_t kFinished = 20;

constexpr int32_t kHeaderSize = 5;
constexpr int32_t kIvSize = CryptAes::kBlockSize;
constexpr int32_t kMacSize = 20;              // HMAC-SHA1
constexpr int32_t kMaxPlaintext = 16384;
// TakeMessage allocates this much once, and refuses a message whose 4-byte header announces more
// before it copies the body beyond that header.
constexpr int32_t kMaxMessage = 65536;        // one reassembled handshake message, header included
constexpr int32_t kFinishedSize = 12;
constexpr int32_t kLookupTimeout = 30000;     // ms

// A suite counts as usable when its mMaskBit is set in the channel's cipher mask. SendClientHello
// applies that test when offering and FindSuite applies it again to the server's choice.
struct TlsSuite {
    uint16_t mId;
    int32_t mKeyLength;
    int32_t mMaskBit;
};

// In the order offered. The RC4 suites of the cipher mask are never offered.
constexpr TlsSuite kSuites[] = {
    {0x002F, 16, TlsChannel::kCipherAes128},  // TLS_RSA_WITH_AES_128_CBC_SHA
    {0x0035, 32, TlsChannel::kCipherAes256},  // TLS_RSA_WITH_AES_256_CBC_SHA
};

// signature_algorithms: the certificate signatures the chain check verifies (SHA-256 and SHA-1
// with RSA), preferred first.
constexpr uint8_t kSignatureAlgorithms[] = {4, 1, 2, 1};

uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Read24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Stores big-endian and returns the position after the value, so that message builders can chain
// writes through p.
uint8_t* Put16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
    return p + 2;
}

uint8_t* Put24(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 16);
    return Put16(p + 1, value);
}

// All-ones when a equals b, else zero, without a branch on the values.
uint32_t MaskEqual(uint32_t a, uint32_t b) {
    // The 64-bit subtraction borrows into the upper half only when x is 0. Equal inputs give
    // 0xFFFFFFFF; inputs that differ by x = 5 leave 4, whose upper half is 0.
    const uint32_t x = a ^ b;
    return uint32_t((uint64_t(x) - 1) >> 32);
}

// All-ones when a <= b (both below 2^31).
uint32_t MaskLessEqual(uint32_t a, uint32_t b) { return uint32_t(0) - (((b - a) >> 31) ^ 1); }

// Collects the differences of the whole range instead of stopping at the first one, so the running
// time does not show how many leading bytes matched.
bool EqualConstantTime(const uint8_t* a, const uint8_t* b, int32_t length) {
    uint8_t difference = 0;
    for (int32_t i = 0; i < length; ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

// Everything one secure connection needs beyond the socket. mInput holds a single record and
// mOutput a single record: the next one is read only after ClearInput, and built only once Flush
// has set mOutputEnd back to 0. A non-null mpSecure on the channel is also what makes Update start
// a handshake after connecting.
struct TlsSecure {
    uint64_t mSendSequence = 0;
    int32_t mOutputPosition = 0;
    int32_t mOutputEnd = 0;
    uint64_t mRecvSequence = 0;
    int32_t mInputReceived = 0;  // bytes of the current record, header included
    int32_t mInputTotal = 0;     // header plus body once the header is in, else 0
    int32_t mParseOffset = 0;    // next unread byte of the decoded body
    int32_t mBodyEnd = 0;        // end of the decoded body (MAC and padding removed)
    bool mbDecoded = false;
    bool mbSendEncrypted = false;
    bool mbRecvEncrypted = false;
    bool mbCertRequested = false;
    bool mbCloseNotify = false;  // the server ended the stream with close_notify
    // ServerFlight compares these bits with the exact set expected before each message, which
    // catches both wrong order and repeats.
    uint32_t mSeen = 0;  // bits (1 << type) of the server's handshake messages so far
    const TlsSuite* mpSuite = nullptr;
    uint8_t mClientRandom[32] = {};
    uint8_t mServerRandom[32] = {};
    uint8_t mMasterSecret[48] = {};
    // Sized for the longest suite and laid out as client MAC key, server MAC key, client cipher
    // key, server cipher key. AES-128 uses 40 + 32 = 72 bytes of it, AES-256 all 104.
    uint8_t mKeyBlock[2 * kMacSize + 2 * 32] = {};
    CryptHmacContext mClientMac;
    CryptHmacContext mServerMac;
    CryptAesContext mClientCipher;
    CryptAesContext mServerCipher;
    // Runs over plain message bytes without record headers. SendRecord adds what the client sends
    // and HandshakeRecord adds the server's first flight; the order of these updates must match
    // the order on the wire, or the Finished values will differ.
    CryptDigest mHandshakeHash;  // SHA-256 of the handshake messages
    X509Cert mServerCert{};
    uint8_t* mpMessage = nullptr;  // reassembly of a handshake message spread over records
    // Bytes gathered in mpMessage so far; 0 means that no split message is in progress.
    int32_t mMessageLength = 0;
    uint8_t mOutput[TlsChannel::kOutputSize] = {};
    uint8_t mInput[TlsChannel::kInputSize] = {};
};

// The state machine behind the public calls. Update and Recv drive Pump, which repeats send
// action, flush, read and process until nothing moves. The functions report failure by changing
// mState and mbClosed, so callers have to look at the state again after calling them.
struct TlsChannelOps {
    static bool IsHandshaking(const TlsChannel* c) {
        // The range includes kSecure, so Pump keeps flushing and reading records after the
        // handshake. The plain state and the failure states must stay outside it.
        return c->mState >= TlsChannel::kSendClientHello && c->mState <= TlsChannel::kSecure;
    }

    // Records the reason in mState, where Status finds it. Unlike Broken, it replaces kSecure too,
    // so decoded data not yet read can no longer be fetched through Recv.
    static void Fail(TlsChannel* c, int32_t state) {
        c->mState = state;
        c->mbClosed = true;
    }

    // A failure of the transport: fatal during the handshake, an end of the connection after it.
    static void Broken(TlsChannel* c) {
        // In kSecure the state is kept, so Recv can still hand out a record that was already
        // decoded before it reports the end.
        if (c->mState < TlsChannel::kSecure) c->mState = TlsChannel::kFailHandshake;
        c->mbClosed = true;
    }

    // Makes room for the next record. A partly gathered handshake message is left alone, because
    // it lives in mpMessage and has to survive the change of record.
    static void ClearInput(TlsSecure* s) {
        s->mInputReceived = 0;
        s->mInputTotal = 0;
        s->mParseOffset = 0;
        s->mBodyEnd = 0;
        s->mbDecoded = false;
    }

    static void FreeSecure(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        if (!s) return;
        // The reassembly buffer goes first, since its pointer is lost once the structure is
        // destroyed and wiped.
        if (s->mpMessage) NetMemFree(s->mpMessage, kTag, c->mpGroupData);
        s->~TlsSecure();
        // The block holds the master secret and the record keys, so it is overwritten before the
        // memory goes back to the allocator.
        CryptWipe(s, sizeof *s);
        NetMemFree(s, kTag, c->mpGroupData);
        c->mpSecure = nullptr;
    }

    // With keep set, the channel ends up with a fresh TlsSecure, allocated if there was none;
    // without it, any existing one is freed. Returns 0, or -8 when the allocation fails.
    static int32_t ResetSecure(TlsChannel* c, bool keep) {
        if (!keep) {
            FreeSecure(c);
            return 0;
        }
        TlsSecure* s = c->mpSecure;
        if (!s) {
            void* block = NetMemAlloc(int32_t(sizeof(TlsSecure)), kTag, c->mpGroupData);
            if (!block) return -8;
            s = c->mpSecure = new (block) TlsSecure;
        } else {
            uint8_t* message = s->mpMessage;
            // Destroying and constructing in place puts every field back to its initial value:
            // sequence numbers, encryption flags, seen messages and keys. Only the pointer to the
            // reassembly buffer is carried over, which saves allocating it again.
            s->~TlsSecure();
            s = new (s) TlsSecure;
            s->mpMessage = message;  // kept for the next handshake
        }
        // The hash has to be started before the ClientHello, as SendRecord feeds that message into
        // it.
        CryptDigests::Init(&s->mHandshakeHash, CryptHash::kSha256);
        return 0;
    }

    static int32_t Reset(TlsChannel* c, bool keepSecure) {
        if (c->mpSocket) {
            // The error is fetched before the socket is closed, because Status answers "serr" from
            // this saved value once there is no socket.
            c->mLastSocketError = NetPlatform::SocketInfo(c->mpSocket, NetCode("serr"), 0, nullptr, 0);
            NetPlatform::CloseSocket(c->mpSocket);
            c->mpSocket = nullptr;
        }
        if (c->mpLookup) {
            c->mpLookup->mpFree(c->mpLookup);
            c->mpLookup = nullptr;
        }
        c->mState = TlsChannel::kIdle;
        c->mbClosed = true;
        // Bytes read ahead belong to the old socket and must not reach the next connection.
        c->mReadAheadStart = c->mReadAheadEnd = 0;
        return ResetSecure(c, keepSecure);
    }

    // The socket's receive, through the read-ahead buffer: what is buffered first; a read smaller
    // than the buffer fills it with one call; a larger one goes straight to the socket.
    static int32_t ReadSocket(TlsChannel* c, char* buffer, int32_t size) {
        // May return fewer bytes than asked for when the buffer holds less; ReadRecord copes by
        // adding up what it gets. When a 5-byte header is asked for, the fill further down usually
        // brings in part of the body as well, and later calls take it from here.
        if (c->mReadAheadEnd > c->mReadAheadStart && size > 0) {
            const int32_t buffered = c->mReadAheadEnd - c->mReadAheadStart;
            const int32_t n = size < buffered ? size : buffered;
            std::memcpy(buffer, c->mReadAhead + c->mReadAheadStart, size_t(n));
            c->mReadAheadStart += n;
            return n;
        }
        if (size <= 0 || size >= TlsChannel::kReadAheadSize)
            return NetPlatform::RecvFrom(c->mpSocket, buffer, size, 0, nullptr, nullptr);
        const int32_t got = NetPlatform::RecvFrom(c->mpSocket, c->mReadAhead, TlsChannel::kReadAheadSize, 0, nullptr, nullptr);
        if (got <= 0) return got;
        const int32_t n = size < got ? size : got;
        std::memcpy(buffer, c->mReadAhead, size_t(n));
        // The caller's share is already copied, so the buffered range starts behind it. If got is
        // no larger than size, start equals end and the buffer counts as empty.
        c->mReadAheadStart = n;
        c->mReadAheadEnd = got;
        return n;
    }

    static void HashHandshake(TlsSecure* s, const uint8_t* data, int32_t length) {
        CryptDigests::Update(&s->mHandshakeHash, data, uint32_t(length));
    }

    // PRF(master secret, label, hash of the handshake so far) for a Finished message.
    static void FinishedData(TlsSecure* s, const char* label, uint8_t out[kFinishedSize]) {
        // Final would end the running hash, and the server's Finished still needs it continued
        // with the client's Finished, so a copy is finished instead.
        CryptDigest copy = s->mHandshakeHash;
        uint8_t hash[32];
        CryptDigests::Final(&copy, hash);
        CryptPrf::Tls12(s->mMasterSecret, 48, label, hash, 32, out, kFinishedSize);
    }

    // HMAC-SHA1 over sequence number, record header and data.
    static void RecordMac(CryptHmacContext* mac, uint64_t sequence, uint8_t type, const uint8_t* data,
                          int32_t length, uint8_t out[kMacSize]) {
        // The 13 bytes are the 8-byte sequence number, type, version and plaintext length. The
        // sequence number is not sent; both sides count it, so a dropped, repeated or reordered
        // record fails the check.
        uint8_t header[13];
        for (int i = 0; i < 8; ++i) header[i] = uint8_t(sequence >> (56 - 8 * i));
        header[8] = type;
        header[9] = kVersionMajor;
        header[10] = kVersionMinor;
        Put16(header + 11, uint32_t(length));
        CryptHmac::Update(mac, header, sizeof header);
        CryptHmac::Update(mac, data, uint32_t(length));
        // The context is not initialised again between records, so this relies on Final leaving it
        // keyed and ready for the next one.
        CryptHmac::Final(mac, out, kMacSize);
    }

    // Puts one record into the empty output buffer: the pieces behind the header, then, once the
    // client cipher is on, the MAC, the CBC padding and a fresh explicit IV in front. A handshake
    // record's body joins the handshake hash. False when no random IV could be had.
    static bool SendRecord(TlsSecure* s, uint8_t type, const uint8_t* first, int32_t firstLength,
                           const uint8_t* second = nullptr, int32_t secondLength = 0) {
        uint8_t* out = s->mOutput;
        const int32_t length = firstLength + secondLength;
        // The payload is placed where it will finally stand, behind the space for the IV, so MAC,
        // padding and encryption all work in place.
        uint8_t* data = out + kHeaderSize + (s->mbSendEncrypted ? kIvSize : 0);
        if (firstLength) std::memcpy(data, first, size_t(firstLength));
        if (secondLength) std::memcpy(data + firstLength, second, size_t(secondLength));
        // Hashed here while the bytes are still plain, and without the record header; encryption
        // below overwrites them.
        if (type == kHandshake) HashHandshake(s, data, length);
        int32_t bodyLength = length;
        if (s->mbSendEncrypted) {
            uint8_t* iv = out + kHeaderSize;
            if (CryptRandom::Fill(iv, kIvSize) != 0) return false;
            RecordMac(&s->mClientMac, s->mSendSequence, type, data, length, data + length);
            int32_t total = length + kMacSize;
            // Each padding byte holds the count of padding bytes minus one. A 16-byte Finished
            // plus 20 bytes of MAC is 36, so pad = 15 - 4 = 11, twelve bytes of value 11 are
            // written and the total becomes 48. A full block is added when the total is already a
            // multiple of 16.
            const int32_t pad = CryptAes::kBlockSize - 1 - total % CryptAes::kBlockSize;
            std::memset(data + total, pad, size_t(pad + 1));
            total += pad + 1;
            // The IV travels in clear ahead of the ciphertext, and the cipher chains from this
            // copy, so both must be the same bytes.
            std::memcpy(s->mClientCipher.mIv, iv, kIvSize);
            CryptAes::EncryptCbc(&s->mClientCipher, data, total);
            bodyLength = kIvSize + total;
            // Counts encrypted records only; it starts at 0 with the client's Finished.
            ++s->mSendSequence;
        }
        out[0] = type;
        out[1] = kVersionMajor;
        out[2] = kVersionMinor;
        Put16(out + 3, uint32_t(bodyLength));
        s->mOutputPosition = 0;
        s->mOutputEnd = kHeaderSize + bodyLength;
        return true;
    }

    // Writes pending output; true when bytes went out or the transport failed.
    static bool Flush(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        bool moved = false;
        while (s->mOutputPosition < s->mOutputEnd) {
            const int32_t sent = NetPlatform::SendTo(c->mpSocket, s->mOutput + s->mOutputPosition,
                                                     s->mOutputEnd - s->mOutputPosition, nullptr, 0);
            if (sent < 0) {
                s->mOutputPosition = s->mOutputEnd = 0;
                Broken(c);
                return true;
            }
            // Zero means that the socket takes nothing at the moment, so the rest waits for a
            // later call.
            if (sent == 0) return moved;
            s->mOutputPosition += sent;
            moved = true;
        }
        s->mOutputPosition = s->mOutputEnd = 0;
        return moved;
    }

    // Null for a suite unknown here as well as for one whose mask bit is off, so a server cannot
    // choose something that was not offered.
    static const TlsSuite* FindSuite(int32_t mask, uint32_t id) {
        for (const TlsSuite& suite : kSuites) {
            if (suite.mId == id && (mask & suite.mMaskBit)) return &suite;
        }
        return nullptr;
    }

    static bool SendClientHello(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        if (CryptRandom::Fill(s->mClientRandom, 32) != 0) return false;
        uint8_t hello[512];
        // Leaves four bytes for the message type and 24-bit length, which are filled in at the end
        // when the size is known.
        uint8_t* p = hello + 4;
        *p++ = kVersionMajor;
        *p++ = kVersionMinor;
        std::memcpy(p, s->mClientRandom, 32);
        p += 32;
        *p++ = 0;  // no session to resume
        // The two length bytes are skipped and written after the loop. With both suites offered
        // the list takes 4 bytes, with one it takes 2.
        uint8_t* suites = p;
        p += 2;
        for (const TlsSuite& suite : kSuites) {
            if (c->mCipherMask & suite.mMaskBit) p = Put16(p, suite.mId);
        }
        if (p == suites + 2) return false;  // nothing left to offer
        Put16(suites, uint32_t(p - suites - 2));
        *p++ = 1;  // compression methods: null only
        *p++ = 0;
        uint8_t* extensions = p;
        p += 2;
        // server_name, unless the host is an address literal (RFC 6066 names hosts only).
        uint8_t address[4];
        int32_t nameLength = int32_t(std::strlen(c->mHost));
        // A trailing dot marks a fully qualified name in DNS, but server_name is sent without it.
        if (nameLength > 0 && c->mHost[nameLength - 1] == '.') --nameLength;
        if (nameLength > 0 && NetPlatform::ParseAddress(address, c->mHost) != 0) {
            p = Put16(p, 0);
            // Three nested lengths follow: the extension, the name list and the name. An
            // 11-character host gives 16, 14 and 11.
            p = Put16(p, uint32_t(nameLength + 5));
            p = Put16(p, uint32_t(nameLength + 3));
            *p++ = 0;  // host_name
            p = Put16(p, uint32_t(nameLength));
            std::memcpy(p, c->mHost, size_t(nameLength));
            p += nameLength;
        }
        p = Put16(p, 13);  // signature_algorithms
        p = Put16(p, sizeof kSignatureAlgorithms + 2);
        p = Put16(p, sizeof kSignatureAlgorithms);
        std::memcpy(p, kSignatureAlgorithms, sizeof kSignatureAlgorithms);
        p += sizeof kSignatureAlgorithms;
        Put16(extensions, uint32_t(p - extensions - 2));
        hello[0] = kClientHello;
        Put24(hello + 1, uint32_t(p - hello - 4));
        return SendRecord(s, kHandshake, hello, int32_t(p - hello));
    }

    // An empty Certificate when one was requested, then the ClientKeyExchange: the pre-master
    // secret under the server's RSA key. Derives the master secret and the record keys.
    static bool SendKeyExchange(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        const X509Cert& cert = s->mServerCert;
        uint8_t preMaster[48];
        preMaster[0] = kVersionMajor;
        preMaster[1] = kVersionMinor;
        if (CryptRandom::Fill(preMaster + 2, 46) != 0) return false;
        CryptRsaContext rsa;
        CryptRsa::Init(&rsa, cert.mModulus, cert.mModulusLength, cert.mExponent, cert.mExponentLength);
        const bool padded = CryptRsa::PadPkcs1(&rsa, preMaster, sizeof preMaster) == 0;
        if (padded) CryptRsa::ModExp(&rsa);
        uint8_t seed[64];
        std::memcpy(seed, s->mClientRandom, 32);
        std::memcpy(seed + 32, s->mServerRandom, 32);
        // The seed order matters: client random first for the master secret, server random first
        // for the key expansion below. Swapping either would give keys the server does not share.
        CryptPrf::Tls12(preMaster, sizeof preMaster, "master secret", seed, 64, s->mMasterSecret, 48);
        // Wiped before the failure check, so that the secret does not stay on the stack on either
        // path.
        CryptWipe(preMaster, sizeof preMaster);
        if (!padded) return false;

        const int32_t keyLength = s->mpSuite->mKeyLength;
        std::memcpy(seed, s->mServerRandom, 32);
        std::memcpy(seed + 32, s->mClientRandom, 32);
        CryptPrf::Tls12(s->mMasterSecret, 48, "key expansion", seed, 64, s->mKeyBlock,
                        2 * kMacSize + 2 * keyLength);
        const uint8_t* key = s->mKeyBlock;
        CryptHmac::Init(&s->mClientMac, CryptHash::kSha1, key, kMacSize);
        // The offsets follow the layout of mKeyBlock: MAC keys at 0 and 20, cipher keys at 40 and
        // 40 + keyLength. These contexts are ready now but take effect only when the
        // ChangeCipherSpec of each direction sets its encryption flag.
        CryptHmac::Init(&s->mServerMac, CryptHash::kSha1, key + kMacSize, kMacSize);
        static constexpr uint8_t kNoIv[16] = {};  // each record carries its own
        CryptAes::Init(&s->mClientCipher, key + 2 * kMacSize, keyLength, false, kNoIv);
        CryptAes::Init(&s->mServerCipher, key + 2 * kMacSize + keyLength, keyLength, true, kNoIv);

        // A Certificate message with a 3-byte body: a list length of zero. It tells a server that
        // asked for a certificate that the client has none.
        static constexpr uint8_t kEmptyCertificate[] = {kCertificate, 0, 0, 3, 0, 0, 0};
        const int32_t modulusLength = rsa.mModulusLength;
        uint8_t message[4 + 2 + CryptRsa::kMaxBytes];
        message[0] = kClientKeyExchange;
        Put24(message + 1, uint32_t(2 + modulusLength));
        Put16(message + 4, uint32_t(modulusLength));
        std::memcpy(message + 6, rsa.mData, size_t(modulusLength));
        const bool requested = s->mbCertRequested;
        // When both messages are due they share one record, the empty Certificate first.
        // SendRecord hashes the combined body, which gives the same result as hashing the two
        // messages one after the other.
        return SendRecord(s, kHandshake, requested ? kEmptyCertificate : message,
                          requested ? int32_t(sizeof kEmptyCertificate) : 6 + modulusLength,
                          requested ? message : nullptr, requested ? 6 + modulusLength : 0);
    }

    static bool SendFinished(TlsSecure* s) {
        uint8_t message[4 + kFinishedSize] = {kFinished, 0, 0, kFinishedSize};
        // The value must be computed before SendRecord, which adds this very message to the hash.
        // The server's Finished then covers it.
        FinishedData(s, "client finished", message + 4);
        return SendRecord(s, kHandshake, message, sizeof message);
    }

    // From the next record on, everything the client sends is encrypted.
    static bool SendChangeCipherSpec(TlsSecure* s) {
        static constexpr uint8_t kOne[] = {1};
        // Sent before the flag is set, so this record itself goes out unencrypted. The result can
        // be ignored because SendRecord fails only while drawing an IV, which an unencrypted
        // record does not need.
        SendRecord(s, kChangeCipherSpec, kOne, 1);
        s->mbSendEncrypted = true;
        s->mSendSequence = 0;
        return true;
    }

    // The send action of the state, with the output buffer empty. True when it moved.
    static bool SendAction(TlsChannel* c) {
        bool sent = false;
        int32_t next = 0;
        switch (c->mState) {
        case TlsChannel::kSendClientHello:
            sent = SendClientHello(c);
            next = TlsChannel::kServerHello;
            break;
        case TlsChannel::kSendKeyExchange:
            sent = SendKeyExchange(c);
            next = TlsChannel::kSendChangeCipher;
            break;
        case TlsChannel::kSendChangeCipher:
            sent = SendChangeCipherSpec(c->mpSecure);
            next = TlsChannel::kSendFinished;
            break;
        case TlsChannel::kSendFinished:
            sent = SendFinished(c->mpSecure);
            next = TlsChannel::kWaitChangeCipher;
            break;
        default:
            return false;
        }
        if (sent) {
            // The state advances as soon as the record is in the output buffer. Pump does not call
            // this again until that buffer is flushed, which keeps the messages in order.
            c->mState = next;
        } else {
            Fail(c, TlsChannel::kFailHandshake);
        }
        return true;
    }

    // Decrypts the complete record in place and checks padding and MAC. The padding is checked
    // without branching on its bytes, and the MAC is computed over the same number of blocks
    // whatever the padding said, so that timing tells nothing about the plaintext.
    static bool DecryptRecord(TlsSecure* s) {
        uint8_t* body = s->mInput + kHeaderSize;
        const int32_t length = s->mInputTotal - kHeaderSize;
        const int32_t blocksLength = length - kIvSize;
        // The shortest valid body is the IV plus two blocks: 20 bytes of MAC and at least one
        // padding byte need 21 bytes, rounded up to 32.
        if (blocksLength < 2 * CryptAes::kBlockSize || blocksLength % CryptAes::kBlockSize != 0) return false;
        std::memcpy(s->mServerCipher.mIv, body, kIvSize);
        uint8_t* plain = body + kIvSize;
        CryptAes::DecryptCbc(&s->mServerCipher, plain, blocksLength);

        const uint32_t pad = plain[blocksLength - 1];
        // Padding, its length byte and the MAC must fit into the record. With 48 decrypted bytes
        // and pad = 11, 11 + 1 + 20 = 32 fits.
        uint32_t good = MaskLessEqual(pad + 1 + kMacSize, uint32_t(blocksLength));
        // At most 256 bytes can be padding, since pad is a single byte. The loop looks at the same
        // number of bytes for each record of a given length and masks out those before the
        // padding.
        const int32_t checked = blocksLength < 256 ? blocksLength : 256;
        for (int32_t i = 1; i <= checked; ++i) {
            const uint32_t inPadding = MaskLessEqual(uint32_t(i), pad + 1);
            good &= ~(inPadding & ~MaskEqual(plain[blocksLength - i], pad));
        }
        // With bad padding the mask is 0 and only the MAC is taken off, so the length stays in
        // range and the MAC is still computed. For 48 bytes with pad = 11 the data length is 48 -
        // 20 - 12 = 16.
        const int32_t dataLength = blocksLength - kMacSize - int32_t(good & (pad + 1));

        uint8_t mac[kMacSize];
        RecordMac(&s->mServerMac, s->mRecvSequence, s->mInput[0], plain, dataLength, mac);
        // Compressions the MAC skipped because of the padding, run on a scratch digest.
        auto blocks = [](int32_t bytes) { return (64 + 13 + bytes + 8) / 64; };
        const int32_t extra = blocks(blocksLength - kMacSize) - blocks(dataLength);
        CryptSha1Context scratch;
        CryptSha1::Init(&scratch);
        // The difference can first exceed zero at a body of 64 bytes, so the 64 bytes read here
        // exist whenever the loop runs.
        for (int32_t i = 0; i < extra; ++i) CryptSha1::Update(&scratch, plain, 64);
        good &= EqualConstantTime(mac, plain + dataLength, kMacSize) ? ~0u : 0u;
        ++s->mRecvSequence;
        // Bad padding and a bad MAC end in the same result, reached only after the MAC work is
        // done, so the caller cannot tell them apart.
        if (!good || dataLength > kMaxPlaintext) return false;
        s->mParseOffset = kHeaderSize + kIvSize;
        s->mBodyEnd = s->mParseOffset + dataLength;
        return true;
    }

    // Reads what the socket has of the current record; decodes it once it is whole.
    static bool ReadRecord(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        // A decoded record blocks further reading until it has been consumed. This keeps unread
        // application data from being overwritten.
        if (s->mbDecoded || c->mbClosed) return false;
        const int32_t want = s->mInputReceived < kHeaderSize ? kHeaderSize - s->mInputReceived
                                                             : s->mInputTotal - s->mInputReceived;
        if (want > 0) {
            const int32_t got = ReadSocket(c, reinterpret_cast<char*>(s->mInput) + s->mInputReceived, want);
            if (got < 0) {
                Broken(c);
                return true;
            }
            if (got == 0) return false;
            s->mInputReceived += got;
        }
        if (s->mInputReceived == kHeaderSize && s->mInputTotal == 0) {
            const uint8_t* header = s->mInput;
            if (header[0] < kChangeCipherSpec || header[0] > kApplicationData || header[1] != kVersionMajor ||
                header[2] != kVersionMinor) {
                Fail(c, TlsChannel::kFailHandshake);
                return true;
            }
            s->mInputTotal = kHeaderSize + int32_t(Read16(header + 3));
            // Checked before any body byte is read, because the body is read straight into mInput.
            if (s->mInputTotal > TlsChannel::kInputSize) {
                Fail(c, TlsChannel::kFailRecordSize);
                return true;
            }
        }
        if (s->mInputTotal == 0 || s->mInputReceived < s->mInputTotal) return true;
        if (s->mbRecvEncrypted) {
            if (!DecryptRecord(s)) {
                // A forged or damaged record ends the connection as a failure, never as its end.
                Fail(c, TlsChannel::kFailHandshake);
                return true;
            }
        } else {
            s->mParseOffset = kHeaderSize;
            s->mBodyEnd = s->mInputTotal;
        }
        s->mbDecoded = true;
        return true;
    }

    // The next whole handshake message of the record, gathered across records when it is split:
    // 1 with the message (header included), 0 when the record ran out first, -1 when malformed.
    static int32_t TakeMessage(TlsChannel* c, const uint8_t** message, int32_t* length) {
        TlsSecure* s = c->mpSecure;
        const uint8_t* p = s->mInput + s->mParseOffset;
        int32_t left = s->mBodyEnd - s->mParseOffset;
        if (s->mMessageLength == 0 && left >= 4) {
            const int32_t total = 4 + int32_t(Read24(p + 1));
            if (total <= left) {
                *message = p;
                *length = total;
                s->mParseOffset += total;
                return 1;
            }
        }
        if (!s->mpMessage) {
            s->mpMessage = static_cast<uint8_t*>(NetMemAlloc(kMaxMessage, kTag, c->mpGroupData));
            if (!s->mpMessage) return -1;
        }
        while (left > 0) {
            const int32_t have = s->mMessageLength;
            // First fills up the 4-byte header, then, with the length known, the rest of the
            // message. A header split across two records, say 3 bytes and 1, is handled the same
            // way.
            const int32_t want = have < 4 ? 4 - have : 4 + int32_t(Read24(s->mpMessage + 1)) - have;
            const int32_t take = want < left ? want : left;
            std::memcpy(s->mpMessage + have, p, size_t(take));
            p += take;
            left -= take;
            s->mParseOffset += take;
            s->mMessageLength += take;
            if (s->mMessageLength < 4) continue;
            const int32_t total = 4 + int32_t(Read24(s->mpMessage + 1));
            // Tested right after the header is complete, when only 4 bytes are stored, so the
            // copies that follow stay inside the buffer.
            if (total > kMaxMessage) return -1;
            if (s->mMessageLength == total) {
                *message = s->mpMessage;
                *length = total;
                // Only the count is cleared; the bytes stay valid for the caller until the next
                // split message begins.
                s->mMessageLength = 0;
                return 1;
            }
        }
        return 0;
    }

    static bool ParseServerHello(TlsChannel* c, const uint8_t* body, int32_t length) {
        TlsSecure* s = c->mpSecure;
        // 38 is the smallest ServerHello: version 2, random 32, session id length 1, suite 2 and
        // compression 1, with an empty session id and no extensions.
        if (length < 38 || body[0] != kVersionMajor || body[1] != kVersionMinor) return false;
        std::memcpy(s->mServerRandom, body + 2, 32);
        const int32_t sessionLength = body[34];
        int32_t offset = 35 + sessionLength;
        if (sessionLength > 32 || offset + 3 > length) return false;
        s->mpSuite = FindSuite(c->mCipherMask, Read16(body + offset));
        if (!s->mpSuite || body[offset + 2] != 0) return false;  // a suite not offered, compression
        offset += 3;
        if (offset == length) return true;
        // The extension block must fill the rest of the message exactly. The loop then steps over
        // the extensions by their lengths without looking at their content, and one that overruns
        // the end fails the final comparison.
        if (offset + 2 > length || offset + 2 + int32_t(Read16(body + offset)) != length) return false;
        for (offset += 2; offset < length;) {
            if (offset + 4 > length) return false;
            offset += 4 + int32_t(Read16(body + offset + 2));
        }
        return offset == length;
    }

    // One message of the server's first flight, in order: ServerHello, Certificate, an optional
    // CertificateRequest, ServerHelloDone.
    static void ServerFlight(TlsChannel* c, uint8_t type, const uint8_t* body, int32_t length) {
        TlsSecure* s = c->mpSecure;
        const uint32_t seen = s->mSeen;
        // The bit is set after the old value was saved, so a repeated message sees itself in seen
        // and is refused. The guard avoids a shift of 32 or more, which is undefined.
        if (type < 32) s->mSeen |= 1u << type;
        switch (type) {
        case kServerHello:
            if (seen != 0 || !ParseServerHello(c, body, length)) Fail(c, TlsChannel::kFailHandshake);
            return;
        case kCertificate: {
            if (seen != 1u << kServerHello) return Fail(c, TlsChannel::kFailHandshake);
            // A non-zero result becomes the channel state directly. On success mServerCert
            // supplies the RSA key for SendKeyExchange.
            const int32_t result = TlsAuthority::CheckServerChain(body, length, c->mHost, TlsCert::Now(),
                                                                  c->mbAcceptAny, &c->mFailure, &s->mServerCert);
            if (result != 0) return Fail(c, result);
            if (s->mServerCert.mKeyAlgorithm != kOidRsaEncryption) Fail(c, TlsChannel::kFailHandshake);
            return;
        }
        case kCertificateRequest:
            if (seen != (1u << kServerHello | 1u << kCertificate)) return Fail(c, TlsChannel::kFailHandshake);
            s->mbCertRequested = true;
            return;
        case kServerHelloDone:
            // The earlier cases enforce the order, so the Certificate bit implies a ServerHello
            // before it. A CertificateRequest may or may not have come in between.
            if (length != 0 || !(seen & 1u << kCertificate)) return Fail(c, TlsChannel::kFailHandshake);
            c->mState = TlsChannel::kSendKeyExchange;
            return;
        default:  // ServerKeyExchange has no place in the RSA key exchange
            Fail(c, TlsChannel::kFailHandshake);
            return;
        }
    }

    // One message of a handshake record in states 21 and 26.
    static void HandshakeRecord(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        const uint8_t* message = nullptr;
        int32_t length = 0;
        const int32_t taken = TakeMessage(c, &message, &length);
        if (taken < 0) return Fail(c, TlsChannel::kFailHandshake);
        // The record ended inside a message. Its bytes are already in mpMessage, so the record can
        // be dropped and the next one read.
        if (taken == 0) return ClearInput(s);
        const uint8_t type = message[0];
        if (type == kHelloRequest) {
            // Not part of the handshake; a renegotiation request, which this client ignores.
        } else if (c->mState == TlsChannel::kServerHello) {
            // Each message is hashed before it is acted on, so the hash includes ServerHelloDone
            // by the time the client sends its key exchange.
            HashHandshake(s, message, length);
            ServerFlight(c, type, message + 4, length - 4);
        } else {
            uint8_t expected[kFinishedSize];
            // At this point the hash covers the client's Finished but not the server's, which is
            // what the server computed its value over.
            FinishedData(s, "server finished", expected);
            const bool equal = type == kFinished && length == 4 + kFinishedSize &&
                               EqualConstantTime(expected, message + 4, kFinishedSize);
            if (!equal) return Fail(c, TlsChannel::kFailHandshake);
            c->mState = TlsChannel::kSecure;
        }
        // A record may hold several messages. While bytes are left it stays decoded, and Pump's
        // next pass takes the next message from it.
        if (s->mParseOffset >= s->mBodyEnd && s->mbDecoded) ClearInput(s);
    }

    // Acts on the decoded record. True when it moved; application data waits for Recv.
    static bool ProcessRecord(TlsChannel* c) {
        TlsSecure* s = c->mpSecure;
        if (!s->mbDecoded) return false;
        const uint8_t type = s->mInput[0];
        const int32_t length = s->mBodyEnd - s->mParseOffset;
        const uint8_t* body = s->mInput + s->mParseOffset;
        const int32_t state = c->mState;
        switch (type) {
        case kAlert:
            if (length == 2 && body[0] == 1 && body[1] == 0) {  // close_notify
                s->mbCloseNotify = true;
                Broken(c);
            } else {
                Fail(c, TlsChannel::kFailHandshake);
            }
            ClearInput(s);
            return true;
        case kChangeCipherSpec:
            // A half-gathered message is refused here, since a handshake message must not span the
            // change of keys.
            if (state != TlsChannel::kWaitChangeCipher || length != 1 || body[0] != 1 || s->mMessageLength != 0) {
                Fail(c, TlsChannel::kFailHandshake);
            } else {
                s->mbRecvEncrypted = true;
                // The server's count starts again with the first encrypted record, matching what
                // the client does in SendChangeCipherSpec.
                s->mRecvSequence = 0;
                c->mState = TlsChannel::kWaitFinished;
            }
            ClearInput(s);
            return true;
        case kHandshake:
            if (state == TlsChannel::kServerHello || state == TlsChannel::kWaitFinished) {
                HandshakeRecord(c);
            } else {
                // After the handshake: requests to renegotiate are ignored. Before the server's
                // turn: out of order.
                if (state != TlsChannel::kSecure) Fail(c, TlsChannel::kFailHandshake);
                ClearInput(s);
            }
            return true;
        default:  // application data
            if (state == TlsChannel::kSecure) {
                // Reporting no movement lets Pump stop and leaves the data for Recv. An empty
                // record has nothing to deliver, so it is dropped to let the next one in.
                if (length > 0) return false;
                ClearInput(s);
                return true;
            }
            Fail(c, TlsChannel::kFailHandshake);
            ClearInput(s);
            return true;
        }
    }

    // Runs until a pass moves nothing, which means that it waits for the socket or for Recv. The
    // state is tested after each step because each may fail the connection, and a failure also
    // counts as progress for the caller.
    static bool Pump(TlsChannel* c) {
        bool progress = false;
        while (c->mpSocket && c->mpSecure && IsHandshaking(c)) {
            bool moved = false;
            if (c->mpSecure->mOutputEnd == 0) moved |= SendAction(c);
            if (!IsHandshaking(c)) return true;
            moved |= Flush(c);
            if (!IsHandshaking(c)) return true;
            moved |= ReadRecord(c);
            if (!IsHandshaking(c)) return true;
            moved |= ProcessRecord(c);
            if (!moved) break;
            progress = true;
        }
        return progress;
    }

    static sockaddr_in SocketAddress(const TlsChannel* c) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(c->mPort);
        // mAddress is kept in host byte order, with the first part of the address in the top byte,
        // and converted only here.
        address.sin_addr.s_addr = htonl(c->mAddress);
        return address;
    }
};

TlsChannel* TlsChannel::Create() {
    int32_t groupId = 0;
    void* groupData = nullptr;
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(TlsChannel)), kTag, groupData);
    if (!block) return nullptr;
    auto* channel = new (block) TlsChannel;
    // The memory group is remembered because later allocations and the final free must name the
    // same one.
    channel->mGroupId = groupId;
    channel->mpGroupData = groupData;
    return channel;
}

void TlsChannel::Destroy(TlsChannel* channel) {
    if (!channel) return;
    TlsChannelOps::Reset(channel, false);
    // Read before the destructor runs, since the channel's fields may not be used afterwards.
    void* groupData = channel->mpGroupData;
    channel->~TlsChannel();
    NetMemFree(channel, kTag, groupData);
}

// Only starts the connection; Update carries it on. Returns -8 or -9 when memory or the socket is
// missing. A lookup that cannot start still returns 0 and shows up as a failure state instead.
int32_t TlsChannel::Connect(TlsChannel* c, bool secure, const char* host, uint32_t address, int32_t port) {
    const int32_t reset = TlsChannelOps::Reset(c, secure);
    if (reset != 0) return reset;
    c->mpSocket = NetPlatform::OpenSocket(AF_INET, NetPlatform::kSocketStream, 0);
    if (!c->mpSocket) return -9;
    // Buffer sizes and the lookup option are stored by Control and applied here, so changing them
    // affects the next connection, not the current one.
    if (c->mRecvBufferSize) NetPlatform::SocketControl(c->mpSocket, NetCode("rbuf"), c->mRecvBufferSize, nullptr, nullptr);
    if (c->mSendBufferSize) NetPlatform::SocketControl(c->mpSocket, NetCode("sbuf"), c->mSendBufferSize, nullptr, nullptr);
    if (c->mbExtendedLookup) NetPlatform::SocketControl(c->mpSocket, NetCode("xins"), 1, nullptr, nullptr);
    c->mFailure = CertFailure{};

    if (!host) host = "";
    int32_t length = 0;
    while (host[length] && host[length] != ':' && length < int32_t(sizeof c->mHost) - 1) ++length;
    std::memcpy(c->mHost, host, size_t(length));
    c->mHost[length] = '\0';
    uint8_t bytes[4];
    // An address literal in the host text takes precedence over the address argument.
    c->mAddress = NetPlatform::ParseAddress(bytes, c->mHost) == 0
                      ? uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]
                      : address;

    const char* colon = std::strchr(host, ':');
    // -1 stands for no usable port in the text. It is the start value without a colon or with
    // nothing behind it, and any bad character leads back to it.
    int32_t textPort = colon && colon[1] ? 0 : -1;
    for (const char* p = colon ? colon + 1 : ""; *p && textPort >= 0; ++p) {
        // The limit of 6553 keeps the next step small: "65535" passes as 6553 * 10 + 5, while
        // "65539" is computed but refused below. In both that case and for text such as "80x", the
        // port argument is used.
        textPort = *p >= '0' && *p <= '9' && textPort <= 6553 ? textPort * 10 + (*p - '0') : -1;
    }
    c->mPort = uint16_t(textPort > 0 && textPort <= 0xFFFF ? textPort : port);

    if (c->mAddress != 0) {
        c->mState = kConnecting;
    } else if ((c->mpLookup = NetPlatform::Lookup(c->mHost, kLookupTimeout)) != nullptr) {
        c->mState = kResolving;
    } else {
        TlsChannelOps::Fail(c, kFailResolve);
    }
    return 0;
}

// The stages are separate tests rather than a switch, so one call can go from a finished lookup
// through connecting to the first handshake record. Returns 1 when anything changed, else 0.
int32_t TlsChannel::Update(TlsChannel* c) {
    bool progress = false;
    if (c->mState == kResolving && c->mpLookup->mpDone(c->mpLookup) != 0) {
        const uint32_t address = c->mpLookup->mAddress.load();
        c->mpLookup->mpFree(c->mpLookup);
        c->mpLookup = nullptr;
        c->mAddress = address;
        if (address != 0) {
            c->mState = kConnecting;
        } else {
            TlsChannelOps::Fail(c, kFailResolve);
        }
        progress = true;
    }
    if (c->mState == kConnecting) {
        const sockaddr_in address = TlsChannelOps::SocketAddress(c);
        if (NetPlatform::Connect(c->mpSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0) {
            c->mState = kWaitConnect;
        } else {
            TlsChannelOps::Fail(c, kFailConnect);
        }
        progress = true;
    }
    if (c->mState == kWaitConnect) {
        const int32_t status = NetPlatform::SocketInfo(c->mpSocket, NetCode("stat"), 0, nullptr, 0);
        if (status > 0) {
            // Reset left the channel marked closed; it counts as open only from here, and
            // ReadRecord does nothing while the mark is set.
            c->mbClosed = false;
            c->mState = c->mpSecure ? kSendClientHello : kPlain;
            progress = true;
        } else if (status < 0) {
            TlsChannelOps::Fail(c, kFailConnect);
            progress = true;
        }
    }
    if (TlsChannelOps::Pump(c)) progress = true;
    return progress ? 1 : 0;
}

// On a secure channel the return value is the number of bytes accepted into one record, which may
// be fewer than asked for. 0 means that an earlier record is still waiting, so the caller tries
// again later; -1 is a failure. A negative length means a zero-terminated string.
int32_t TlsChannel::Send(TlsChannel* c, const char* data, int32_t length) {
    if (length < 0) length = data ? int32_t(std::strlen(data)) : 0;
    if (c->mState == kPlain) return NetPlatform::SendTo(c->mpSocket, data, length, nullptr, 0);
    if (c->mState != kSecure || c->mbClosed) return -1;
    TlsSecure* s = c->mpSecure;
    if (s->mOutputEnd != 0) TlsChannelOps::Flush(c);
    if (c->mbClosed) return -1;
    if (s->mOutputEnd != 0 || length == 0) return 0;
    if (length > kMaxSendRecord) length = kMaxSendRecord;
    if (!TlsChannelOps::SendRecord(s, kApplicationData, reinterpret_cast<const uint8_t*>(data), length)) return -1;
    // Whatever the socket does not take now stays in mOutput and goes out with a later Update or
    // Send, so accepted bytes must not be sent again.
    TlsChannelOps::Flush(c);
    return length;
}

int32_t TlsChannel::Recv(TlsChannel* c, char* buffer, int32_t size) {
    if (c->mState == kPlain) {
        const int32_t got = TlsChannelOps::ReadSocket(c, buffer, size);
        // The text is terminated only when there is room; a read that fills the buffer has no zero
        // at its end.
        if (got > 0 && got < size) buffer[got] = '\0';
        return got;
    }
    if (c->mState != kSecure) return -1;
    TlsSecure* s = c->mpSecure;
    if (!s->mbDecoded) Update(c);
    if (c->mState != kSecure) return -1;
    if (s->mbDecoded && s->mInput[0] == kApplicationData && size > 0) {
        int32_t count = s->mBodyEnd - s->mParseOffset;
        // At most one record is delivered per call. If the buffer is smaller, mParseOffset
        // remembers the position and the next call goes on from there.
        if (count > size) count = size;
        std::memcpy(buffer, s->mInput + s->mParseOffset, size_t(count));
        s->mParseOffset += count;
        if (s->mParseOffset == s->mBodyEnd) {
            TlsChannelOps::ClearInput(s);
            // Must come after the copy, because it may overwrite mInput. Should it fail the
            // connection, this call still returns its bytes and the next one reports -1.
            Update(c);  // the next record may already be waiting
        }
        if (count < size) buffer[count] = '\0';
        return count;
    }
    // -1 is the end of the connection, given only when no decoded record is left; 0 means nothing
    // to read yet.
    return c->mbClosed && !s->mbDecoded ? -1 : 0;
}

int32_t TlsChannel::Disconnect(TlsChannel* c) {
    // A secure channel keeps its TlsSecure block, freshly initialised, for a further connection.
    TlsChannelOps::Reset(c, c->mpSecure != nullptr);
    return 0;
}

void TlsChannel::Reset(TlsChannel* c, bool keepSecure) { TlsChannelOps::Reset(c, keepSecure); }

int32_t TlsChannel::ResetSecure(TlsChannel* c, bool keep) { return TlsChannelOps::ResetSecure(c, keep); }

int32_t TlsChannel::Control(TlsChannel* c, int32_t selector, int32_t value) {
    switch (selector) {
    case NetCode("ciph"):
        // Read when the ClientHello is built and again when the server's choice is checked. A mask
        // without either AES bit makes the handshake fail before anything is sent.
        c->mCipherMask = value;
        return 0;
#ifndef NDEBUG
    case NetCode("ncrt"):
        c->mbAcceptAny = value != 0;
        return 0;
#endif
    case NetCode("rbuf"):
        c->mRecvBufferSize = value;
        return 0;
    case NetCode("sbuf"):
        c->mSendBufferSize = value;
        return 0;
    case NetCode("secu"):
        // Turns an open plain connection into a secure one on the same socket. The next Update
        // sends the ClientHello. Any other state is refused.
        if (c->mState != kPlain || TlsChannelOps::ResetSecure(c, true) != 0) return -1;
        c->mState = kSendClientHello;
        return 0;
    case NetCode("xdns"):
        c->mbExtendedLookup = value != 0;
        return 0;
    default:
        return -1;
    }
}

int32_t TlsChannel::Status(TlsChannel* c, int32_t selector, void* buffer, int32_t size) {
    const bool failed = c->mState >= 4096;
    switch (selector) {
    case NetCode("addr"):
        return int32_t(c->mAddress);
    case NetCode("cert"):
        if (!buffer || size != int32_t(sizeof(CertIdentity))) return -1;
        std::memcpy(buffer, &c->mFailure.mIdentity, sizeof(CertIdentity));
        return 0;
    case NetCode("fail"):
        if (!failed) return 0;
        // Within this range a state of 4096 + n is reported as -n. Other failures, such as a
        // result of the certificate chain check, are reported as -8.
        return c->mState >= kFailResolve && c->mState <= kFailRecordSize ? -(c->mState - 4096) : -8;
    case NetCode("sock"):
        if (!buffer || size != int32_t(sizeof(NetSocket*))) return -1;
        std::memcpy(buffer, &c->mpSocket, sizeof(NetSocket*));
        return 0;
    case NetCode("serr"):
        return c->mpSocket ? NetPlatform::SocketInfo(c->mpSocket, selector, 0, nullptr, 0) : c->mLastSocketError;
    case NetCode("trnc"):
        // Only close_notify ends a secure stream; a bare close of the transport may have cut it.
        if (!c->mpSecure || c->mState == kPlain || c->mpSecure->mbCloseNotify) return 0;
        return c->mbClosed || failed ? 1 : 0;
    case NetCode("stat"):
        if (!c->mpSocket || failed) return -1;
        // Still connecting or in the handshake: 0 means not ready yet, -1 above means that there
        // is no usable connection.
        if (c->mState < kSecure) return 0;
        return NetPlatform::SocketInfo(c->mpSocket, selector, 0, nullptr, 0);
    default:
        return c->mpSocket ? NetPlatform::SocketInfo(c->mpSocket, selector, 0, buffer, size) : -1;
    }
}
