#pragma once
// The process-wide list of trusted certificate authorities and the checks of a server's chain
// against it.
//
// The list starts with the system's trust store ("/etc/ssl/certs/ca-certificates.crt", read at the
// list's first use), which stands where compiled-in authorities would; authorities imported at run
// time (the bundle's "MainBundle/cert.pem") are appended and removed again with ClearDynamicCas.
// Like the channels that use it, the list belongs to one thread (the main thread).

#include <cstdint>

#include "net/lib/TlsCert.h"

// One trusted authority. A record added at run time carries its modulus bytes behind it.
struct CaRecord {
    CertIdentity mIdentity;  // the authority's subject
    int32_t mModulusLength;
    const uint8_t* mpModulus;
    int32_t mExponentLength;
    uint8_t mExponent[16];
    int64_t mValidFrom;   // the authority's own validity
    int64_t mValidUntil;
    int32_t mGroupId;     // memory group of the allocation
    void* mpGroupData;
    bool mbBuiltIn;       // from the system store: kept by ClearDynamicCas
    X509Cert* mpPending;  // imported unverified: checked at first use, then freed
    CaRecord* mpNext;
};

// The certificate that could not be verified, kept for the log line of a failed connection; only
// the first one of a connection is recorded.
struct CertFailure {
    CertIdentity mIdentity;
    bool mbRecorded;
};

namespace TlsAuthority {

// Results of CheckServerChain: the channel's failure states.
inline constexpr int32_t kCertUnparsed = 4099;
inline constexpr int32_t kHostMismatch = 4100;
inline constexpr int32_t kCertUntrusted = 4101;
inline constexpr int32_t kMalformed = 4102;

inline constexpr int32_t kNoAuthority = -28;
inline constexpr int32_t kBadSelfSignature = -30;
inline constexpr int32_t kImportFailed = -1;
inline constexpr int32_t kImportTooLarge = -111;
inline constexpr int32_t kImportNoMemory = -112;

inline constexpr const char* kSystemStore = "/etc/ssl/certs/ca-certificates.crt";

// Adds an authority: 0 when one with the same subject (OU included) and modulus is already there,
// or the certificate carries no RSA key; 1 when added; kImportNoMemory. Without `verified` a copy
// of the certificate is kept and checked at the authority's first use.
int32_t AddCa(const X509Cert* cert, bool verified);

// Reads PEM blocks ("CERTIFICATE" or "X509 CERTIFICATE"), or the whole text as one DER certificate
// when it has none. With verify, a certificate must carry a valid self-signature or be signed by an
// authority already in the list. The number added, or kImportFailed (the first certificate does
// not parse or verify), kImportTooLarge (a certificate above 4096 bytes), kImportNoMemory.
int32_t ImportCerts(const char* text, int32_t length, bool verify);
int32_t AddCaCerts(const char* text, int32_t length);  // ImportCerts with verification

// Removes every authority added at run time.
void ClearDynamicCas();

// Adds the certificates of a PEM bundle as trusted system authorities (no self-signature check:
// the store itself is the trust). The number added, or -1 when the file cannot be read.
int32_t AddSystemCas(const char* path);

const CaRecord* FirstCa();

// Checks one certificate against the list: 0, kNoAuthority, or (self-signed mode, issuer equal to
// subject) kBadSelfSignature. An authority must match the issuer, be within its validity at `now`
// and have signed the certificate.
int32_t VerifyChain(CertFailure* failure, const X509Cert* cert, bool selfSigned, int64_t now);

// Checks a server's chain as the Certificate handshake message carries it (a 24-bit list length,
// then certificates each with a 24-bit length, the server's first): the host name against the
// first, each certificate within its validity, each following one a CA that signed the one before
// it, until one is signed by a trusted authority. 0 with the server's certificate in *server, or
// kMalformed, kCertUnparsed, kHostMismatch or kCertUntrusted. `acceptAny` lets host-name, date and
// trust failures pass (never in release builds).
int32_t CheckServerChain(const uint8_t* message, int32_t length, const char* host, int64_t now, bool acceptAny,
                         CertFailure* failure, X509Cert* server);

}  // namespace TlsAuthority
