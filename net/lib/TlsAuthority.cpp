/*
 * Keeps a process-wide linked list of certificate authorities and decides whether a certificate
 * leads back to one of them. Imports cut PEM text into blocks, decode and parse each, and append a
 * record per new RSA key. CheckServerChain parses the list a server sent, checks the host name,
 * then climbs from issuer to issuer until Verify finds a listed authority. Access to the list goes
 * through List, which reads the system store first, except in ClearDynamicCas. An authority added
 * unverified keeps its certificate in mpPending until it first has to vouch for another.
 */
#include "net/lib/TlsAuthority.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/io/RegularFile.h"
#include "core/runtime/TextConversion.h"
#include "net/lib/NetCode.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"

namespace TlsAuthority {

namespace {

constexpr int32_t kTag = NetCode("pssl");
constexpr int32_t kMaxCertSize = 4096;     // decoded size of one PEM certificate
constexpr int32_t kMaxStoreSize = 8 << 20; // a system bundle larger than this is not read
constexpr int kMaxPendingDepth = 8;        // pending authorities vouching for each other
constexpr int32_t kMaxChainLength = 10;

CaRecord* gHead = nullptr;
bool gSystemLoaded = false;

// The list, with the system store read in at first use.
CaRecord*& List() {
    // The flag is set before the load because AddSystemCas and Add call List themselves and would
    // otherwise recurse without end. It also means that a store that could not be read is not
    // tried again.
    if (!gSystemLoaded) {
        gSystemLoaded = true;
        AddSystemCas(kSystemStore);
    }
    return gHead;
}

// The modulus lies in the same allocation as the record, so it needs no free of its own.
void FreeRecord(CaRecord* record) {
    if (record->mpPending) NetMemFree(record->mpPending, kTag, record->mpGroupData);
    NetMemFree(record, kTag, record->mpGroupData);
}

// The first identity recorded wins: a nested Verify reports before its caller does, so the deepest
// cause is the one that stays.
void Record(CertFailure* failure, const CertIdentity* identity) {
    if (!failure || failure->mbRecorded) return;
    failure->mIdentity = *identity;
    failure->mbRecorded = true;
}

struct PemBlock {
    const char* mpBody;
    int32_t mLength;
};

// Searches by length, since the text need not end in a zero byte.
const char* Find(const char* text, int32_t length, const char* marker) {
    return static_cast<const char*>(memmem(text, size_t(length), marker, std::strlen(marker)));
}

// The next PEM certificate block at or after *offset; *offset moves past its end line.
bool NextPemBlock(const char* text, int32_t length, int32_t* offset, PemBlock* block) {
    static const char* const kMarkers[][2] = {
        {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"},
        {"-----BEGIN X509 CERTIFICATE-----", "-----END X509 CERTIFICATE-----"},
    };
    const char* rest = text + *offset;
    const int32_t restLength = length - *offset;
    const char* best = nullptr;
    const char* bestEnd = nullptr;
    size_t beginLength = 0, endLength = 0;
    // Both label styles are searched and the earlier complete block wins, so a bundle mixing them
    // is still read in text order. A begin line without a matching end line does not count.
    for (const auto& marker : kMarkers) {
        const char* begin = Find(rest, restLength, marker[0]);
        if (!begin || (best && begin > best)) continue;
        const char* body = begin + std::strlen(marker[0]);
        const char* end = Find(body, int32_t(text + length - body), marker[1]);
        if (!end) continue;
        best = begin;
        bestEnd = end;
        beginLength = std::strlen(marker[0]);
        endLength = std::strlen(marker[1]);
    }
    if (!best) return false;
    block->mpBody = best + beginLength;
    block->mLength = int32_t(bestEnd - block->mpBody);
    *offset = int32_t(bestEnd + endLength - text);
    return true;
}

// The decoded size (0 when the block is not base64); the bytes only when they fit the buffer.
int32_t Decode(const PemBlock& block, uint8_t* buffer) {
    // The first pass only measures. A size above kMaxCertSize is returned without decoding, which
    // lets ImportCerts tell a certificate that is too large from text that is not base64.
    const int32_t size = QZ::StdC::Base64Decode(size_t(block.mLength), block.mpBody, nullptr);
    if (size <= 0 || size > kMaxCertSize) return size;
    return QZ::StdC::Base64Decode(size_t(block.mLength), block.mpBody, buffer) == 1 ? size : 0;
}

// Both end dates are inclusive, and a record with a date marked kCertTimeInvalid is never within
// validity.
bool WithinValidity(const CaRecord* ca, int64_t now) {
    return ca->mValidFrom != kCertTimeInvalid && ca->mValidUntil != kCertTimeInvalid && ca->mValidFrom <= now &&
           now <= ca->mValidUntil;
}

// Returns 0 when the certificate is vouched for. With selfSigned set, a certificate naming itself
// as issuer is checked against its own key and the list is not consulted; one with another issuer
// still goes through the list.
int32_t Verify(CertFailure* failure, const X509Cert* cert, bool selfSigned, int64_t now, int depth) {
    if (selfSigned && TlsCert::CompareIdentity(&cert->mIssuer, &cert->mSubject, true) == 0) {
        return TlsCert::VerifySignature(cert, cert->mModulus, cert->mModulusLength, cert->mExponent,
                                        cert->mExponentLength) == 0
                   ? 0
                   : kBadSelfSignature;
    }
    const bool withUnit = selfSigned || cert->mCa;
    for (CaRecord* ca = List(); ca; ca = ca->mpNext) {
        if (TlsCert::CompareIdentity(&ca->mIdentity, &cert->mIssuer, withUnit) != 0) continue;
        // An RSA signature is as long as the modulus of the key that made it, for example 256
        // bytes for a 2048-bit key, so a different length rules the authority out before the
        // costly signature check.
        if (ca->mModulusLength != cert->mSignatureLength || !WithinValidity(ca, now)) continue;
        if (TlsCert::VerifySignature(cert, ca->mpModulus, ca->mModulusLength, ca->mExponent, ca->mExponentLength) != 0) {
            continue;
        }
        // A pending authority must first be verified itself. Once that succeeds its certificate is
        // dropped and later calls accept the record directly; after a failure it stays pending and
        // the search goes on, as another record may carry the same name.
        if (ca->mpPending) {
            // Two pending authorities that signed each other would recurse forever without this
            // limit. Starting from depth 0, up to eight pending authorities can be resolved in a
            // row; a ninth is refused.
            if (depth >= kMaxPendingDepth || Verify(failure, ca->mpPending, true, now, depth + 1) != 0) {
                Record(failure, &ca->mIdentity);
                continue;
            }
            NetMemFree(ca->mpPending, kTag, ca->mpGroupData);
            ca->mpPending = nullptr;
        }
        return 0;
    }
    Record(failure, &cert->mIssuer);
    return kNoAuthority;
}

// Adds a record; built-in ones stay when the run-time authorities are cleared.
int32_t Add(const X509Cert* cert, bool verified, bool builtIn) {
    // Other key types are passed over with 0, the same result as for a known authority, so one
    // such entry does not fail a whole import.
    if (cert->mKeyAlgorithm != kOidRsaEncryption || cert->mModulusLength <= 0) return 0;
    CaRecord** tail = &List();
    for (; *tail; tail = &(*tail)->mpNext) {
        const CaRecord* ca = *tail;
        // Subject and modulus decide what a duplicate is. A renewed certificate with the same key
        // therefore adds nothing, and the validity dates of the first one stay in force.
        if (TlsCert::CompareIdentity(&ca->mIdentity, &cert->mSubject, true) == 0 &&
            ca->mModulusLength == cert->mModulusLength &&
            std::memcmp(ca->mpModulus, cert->mModulus, size_t(cert->mModulusLength)) == 0) {
            return 0;
        }
    }
    int32_t groupId = 0;
    void* groupData = nullptr;
    NetPlatform::GetMemGroup(&groupId, &groupData);
    // One block holds the record and, right behind it, the modulus, whose length varies with the
    // key.
    auto* record = static_cast<CaRecord*>(
        NetMemAlloc(int32_t(sizeof(CaRecord)) + cert->mModulusLength, kTag, groupData));
    if (!record) return kImportNoMemory;
    std::memset(record, 0, sizeof *record);
    if (!verified) {
        record->mpPending = static_cast<X509Cert*>(NetMemAlloc(int32_t(sizeof(X509Cert)), kTag, groupData));
        if (!record->mpPending) {
            NetMemFree(record, kTag, groupData);
            return kImportNoMemory;
        }
        std::memcpy(record->mpPending, cert, sizeof *cert);
    }
    uint8_t* modulus = reinterpret_cast<uint8_t*>(record + 1);
    std::memcpy(modulus, cert->mModulus, size_t(cert->mModulusLength));
    record->mIdentity = cert->mSubject;
    record->mModulusLength = cert->mModulusLength;
    record->mpModulus = modulus;
    record->mExponentLength = cert->mExponentLength;
    std::memcpy(record->mExponent, cert->mExponent, sizeof record->mExponent);
    record->mValidFrom = cert->mValidFrom;
    record->mValidUntil = cert->mValidUntil;
    record->mGroupId = groupId;
    record->mpGroupData = groupData;
    record->mbBuiltIn = builtIn;
    *tail = record;
    return 1;
}

// Working memory of an import: the decoded certificate and its parsed form.
struct ImportBuffers {
    // Allocation can fail in the constructor, so Ok has to be asked before either pointer is used.
    uint8_t* mpDer = nullptr;
    X509Cert* mpCert = nullptr;
    ImportBuffers() {
        mpDer = static_cast<uint8_t*>(NetMemAlloc(kMaxCertSize, kTag, nullptr));
        mpCert = static_cast<X509Cert*>(NetMemAlloc(int32_t(sizeof(X509Cert)), kTag, nullptr));
    }
    ~ImportBuffers() {
        NetMemFree(mpDer, kTag, nullptr);
        NetMemFree(mpCert, kTag, nullptr);
    }
    bool Ok() const { return mpDer && mpCert; }
};

// Without verify only the parse counts; ImportCerts then passes the same flag to AddCa, which
// stores the authority as pending.
bool Acceptable(X509Cert* cert, const uint8_t* der, int32_t size, bool verify) {
    return TlsCert::ParseCert(cert, der, size) == 0 &&
           (!verify || Verify(nullptr, cert, true, TlsCert::Now(), 0) == 0);
}

// Whether `issuer`, at `position` above the server's certificate, is a CA that signed `cert`.
bool Vouches(const X509Cert* issuer, const X509Cert* cert, int32_t position) {
    // A stored path length of 0 means no limit; otherwise it is the limit plus one. A limit of 0
    // is stored as 1 and admits the issuer at position 1, directly above the server's certificate,
    // but not one at position 2.
    return issuer->mCa && (issuer->mPathLengthPlusOne == 0 || issuer->mPathLengthPlusOne >= position) &&
           TlsCert::CompareIdentity(&issuer->mSubject, &cert->mIssuer, cert->mCa) == 0 &&
           issuer->mModulusLength == cert->mSignatureLength &&
           TlsCert::VerifySignature(cert, issuer->mModulus, issuer->mModulusLength, issuer->mExponent,
                                    issuer->mExponentLength) == 0;
}

// The certificates a server sends behind its own.
struct ChainCerts {
    X509Cert* mpCerts = nullptr;
    ChainCerts() {
        // One fewer than the chain limit, because the server's own certificate goes into the
        // caller's object.
        mpCerts = static_cast<X509Cert*>(NetMemAlloc(int32_t(sizeof(X509Cert)) * (kMaxChainLength - 1), kTag, nullptr));
    }
    ~ChainCerts() { NetMemFree(mpCerts, kTag, nullptr); }
    ChainCerts(const ChainCerts&) = delete;
    ChainCerts& operator=(const ChainCerts&) = delete;
    bool Ok() const { return mpCerts != nullptr; }
};

}  // namespace

int32_t AddCa(const X509Cert* cert, bool verified) { return Add(cert, verified, false); }

// Returns the number of authorities added, which is 0 when all were known, or a negative error.
// Blocks are handled in text order, so with verify an authority must come before the certificates
// it issued.
int32_t ImportCerts(const char* text, int32_t length, bool verify) {
    List();  // the system store first, so that its authorities count as known
    if (!text || length <= 0) return kImportFailed;
    ImportBuffers buffers;
    if (!buffers.Ok()) return kImportNoMemory;
    X509Cert* cert = buffers.mpCert;
    int32_t offset = 0;
    PemBlock block;
    // Without any PEM block the input itself is taken as one binary certificate.
    if (!NextPemBlock(text, length, &offset, &block)) {
        const auto* der = reinterpret_cast<const uint8_t*>(text);
        return Acceptable(cert, der, length, verify) ? AddCa(cert, verify) : kImportFailed;
    }
    int32_t size = Decode(block, buffers.mpDer);
    // The first block decides whether the import fails. Later ones are treated more leniently: an
    // undecodable block ends the import with what was added so far, and an unacceptable one is
    // skipped.
    if (size > kMaxCertSize) return kImportTooLarge;
    if (size <= 0 || !Acceptable(cert, buffers.mpDer, size, verify)) return kImportFailed;
    int32_t added = AddCa(cert, verify);
    if (added < 0) return added;
    while (NextPemBlock(text, length, &offset, &block)) {
        size = Decode(block, buffers.mpDer);
        if (size <= 0 || size > kMaxCertSize) break;
        if (!Acceptable(cert, buffers.mpDer, size, verify)) continue;
        const int32_t result = AddCa(cert, verify);
        if (result < 0) return result;
        added += result;
    }
    return added;
}

int32_t AddCaCerts(const char* text, int32_t length) { return ImportCerts(text, length, true); }

void ClearDynamicCas() {
    // Walks the links rather than the records, so removing one needs no previous pointer. Starting
    // at gHead instead of List keeps a clear from loading the system store.
    for (CaRecord** link = &gHead; *link;) {
        CaRecord* record = *link;
        if (record->mbBuiltIn) {
            link = &record->mpNext;
        } else {
            *link = record->mpNext;
            FreeRecord(record);
        }
    }
}

int32_t AddSystemCas(const char* path) {
    // Called directly before first use, this loads the default store first; called from within
    // List it returns at once.
    List();
    std::vector<char> text;
    if (!path || QZ::IO::ReadRegularFile(path, size_t(kMaxStoreSize), text) != QZ::IO::FileRead::kRead) return -1;
    ImportBuffers buffers;
    if (!buffers.Ok()) return -1;
    int32_t added = 0, offset = 0;
    PemBlock block;
    while (NextPemBlock(text.data(), int32_t(text.size()), &offset, &block)) {
        const int32_t size = Decode(block, buffers.mpDer);
        if (size <= 0 || size > kMaxCertSize || TlsCert::ParseCert(buffers.mpCert, buffers.mpDer, size) != 0) {
            continue;
        }
        // Entries go in as verified without a signature check, and as built-in so that
        // ClearDynamicCas keeps them.
        if (Add(buffers.mpCert, true, true) > 0) ++added;
    }
    return added;
}

const CaRecord* FirstCa() { return List(); }

int32_t VerifyChain(CertFailure* failure, const X509Cert* cert, bool selfSigned, int64_t now) {
    return Verify(failure, cert, selfSigned, now, 0);
}

int32_t CheckServerChain(const uint8_t* message, int32_t length, const char* host, int64_t now, bool acceptAny,
                         CertFailure* failure, X509Cert* server) {
    if (failure) failure->mbRecorded = false;
    if (length < 3) return kMalformed;
    // Lengths are 3 bytes, high byte first: 00 04 D2 is 0 + 1024 + 210 = 1234. The list length
    // covers the certificates and their own length fields.
    const int32_t listLength = int32_t(message[0]) << 16 | int32_t(message[1]) << 8 | message[2];
    if (listLength > length - 3) return kMalformed;
    const uint8_t* p = message + 3;
    const uint8_t* end = p + listLength;

    // Every certificate is read first: servers do not always send the chain in order.
    ChainCerts others;
    int32_t count = 0;
    for (; p < end; ++count) {
        if (end - p < 3) return kMalformed;
        const int32_t certLength = int32_t(p[0]) << 16 | int32_t(p[1]) << 8 | p[2];
        p += 3;
        if (certLength > end - p) return kMalformed;
        if (count >= kMaxChainLength) return acceptAny ? 0 : kCertUntrusted;
        // A failed allocation matters only once a second certificate arrives; a server sending
        // just its own can still be checked.
        if (count > 0 && !others.Ok()) return kMalformed;
        X509Cert* current = count == 0 ? server : &others.mpCerts[count - 1];
        if (TlsCert::ParseCert(current, p, certLength) != 0) return kCertUnparsed;
        p += certLength;
    }
    if (count == 0) return kMalformed;
    if (TlsCert::CheckHostName(server, host) != 0 && !acceptAny) {
        Record(failure, &server->mSubject);
        return kHostMismatch;
    }

    // From the server's certificate up: each next one is a CA that signed the one before it.
    bool used[kMaxChainLength] = {};
    const X509Cert* current = server;
    // Each round that continues marks one more certificate as used, so the climb ends even if
    // certificates name each other as issuers.
    for (int32_t position = 0;; ++position) {
        if (!TlsCert::IsValidAt(current, now) && !acceptAny) {
            // The dated certificate is the reason, whatever an earlier step recorded.
            if (failure) {
                failure->mIdentity = current->mSubject;
                failure->mbRecorded = true;
            }
            return kCertUntrusted;
        }
        // The list is asked before the sent certificates, so the climb stops at the first listed
        // issuer and the server need not send the root. A failed try may fill in failure although
        // a later round succeeds, so its content matters only beside an error result.
        if (Verify(failure, current, false, now, 0) == 0) return 0;
        const X509Cert* next = nullptr;
        for (int32_t i = 0; i + 1 < count && !next; ++i) {
            const X509Cert* candidate = &others.mpCerts[i];
            if (used[i] || !Vouches(candidate, current, position + 1)) continue;
            used[i] = true;
            next = candidate;
        }
        if (!next) return acceptAny ? 0 : kCertUntrusted;
        current = next;
    }
}

}  // namespace TlsAuthority
