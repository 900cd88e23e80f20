#pragma once
// X.509 certificates as the TLS channel reads them: a bounded DER parser into a fixed-size record,
// and the checks made on a server's certificate: RSA signatures with the complete PKCS #1 v1.5
// encoding (SHA-1, SHA-256, SHA-384 and SHA-512), validity dates, and host names after RFC 6125.

#include <cstdint>

// Names of an issuer or subject. NUL-terminated texts cut to fit; several units are joined with
// ", ". Values holding a NUL byte are not stored, nor is a common name that does not fit whole.
struct CertIdentity {
    char mCountry[32];       // C
    char mState[32];         // ST
    char mLocality[32];      // L
    char mOrganization[32];  // O
    char mUnit[256];         // OU
    char mCommonName[64];    // CN
};
static_assert(sizeof(CertIdentity) == 448, "the channel hands identities out as 448-byte records");

// Types of the identifiers the parser knows; 0 for any other.
enum CertOid : int32_t {
    kOidUnknown = 0,
    kOidCountry = 1,
    kOidState = 2,
    kOidLocality = 3,
    kOidOrganization = 4,
    kOidUnit = 5,
    kOidCommonName = 6,
    kOidSubjectAltName = 7,
    kOidBasicConstraints = 8,
    kOidRsaEncryption = 9,
    kOidMd2WithRsa = 10,
    kOidMd5WithRsa = 11,
    kOidSha1WithRsa = 12,
    kOidSha256WithRsa = 13,
    kOidSha384WithRsa = 14,
    kOidSha512WithRsa = 15,
};

inline constexpr int64_t kCertTimeInvalid = INT64_MIN;

struct X509Cert {
    CertIdentity mIssuer;
    CertIdentity mSubject;
    char mNotBefore[32];  // UTCTime or GeneralizedTime text
    char mNotAfter[32];
    int64_t mValidFrom;   // seconds since 1970-01-01 UTC, or kCertTimeInvalid
    int64_t mValidUntil;
    // dNSNames of the subjectAltName extension, joined with ","; only whole names are kept.
    char mDnsNames[2048];
    int32_t mHasSubjectAltName;  // the extension is present, whatever forms of name it holds
    int32_t mIpAddressCount;     // IPv4 iPAddress entries kept (the first eight)
    uint8_t mIpAddresses[8][4];
    int32_t mSerialLength;
    uint8_t mSerial[32];
    int32_t mSignatureAlgorithm;  // CertOid of the outer signatureAlgorithm
    int32_t mSignatureLength;
    uint8_t mSignature[512];
    int32_t mKeyAlgorithm;  // CertOid of the subject's key
    int32_t mModulusLength;  // without a leading zero byte
    uint8_t mModulus[512];
    int32_t mExponentLength;
    uint8_t mExponent[16];  // at most 2^32: larger public exponents are refused when parsed
    int32_t mCa;                // basicConstraints cA is true
    int32_t mPathLengthPlusOne; // 0: no limit
    int32_t mDigestLength;      // digest of the to-be-signed part: 16, 20, 32, 48, 64, or 0 for others
    uint8_t mDigest[64];
};

namespace TlsCert {

// Reads a DER header: the tag byte and a short- or long-form length (at most four length bytes).
// Returns the header size, or -1 when the header or the body it announces passes `length`.
int32_t ReadAsn1Header(const uint8_t* data, int32_t length, int32_t* tag, int32_t* bodyLength);

// Clears the record and reads a DER certificate into it. 0, or the negative step that failed:
// -1 certificate, -2 to-be-signed part, -3 version, -4 serial, -5 to -7 signature algorithm (-7
// unknown), -8 issuer, -9 to -11 validity, -12 subject, -13 to -16 public key, -17 extensions,
// -18 to -21 outer signature, -22 to -26 RSA key (-26: a public exponent above 2^32, which only
// serves to make each check slow), -100 and -101 basic constraints.
int32_t ParseCert(X509Cert* cert, const uint8_t* der, int32_t length);

// Number of differing fields among C, ST, L, O and CN, plus OU when asked; 0 means equal.
int32_t CompareIdentity(const CertIdentity* a, const CertIdentity* b, bool withUnit);

// 0 when the host name matches the pattern: letters compared without case, one trailing dot
// ignored, and a wildcard only as the whole left-most label of a pattern with at least two more
// labels ("*.example.com" matches "a.example.com", neither "example.com" nor "a.b.example.com").
int32_t MatchHostName(const char* host, const char* pattern);

// 0 when the host matches the certificate (RFC 6125): a dotted IPv4 address only an iPAddress
// entry, a name one of the subjectAltName DNS names, or the subject CN when the certificate has no
// subjectAltName at all.
int32_t CheckHostName(const X509Cert* cert, const char* host);

// Reads "YYMMDDHHMMSSZ" (UTCTime, years 50-99 are 19xx) or "YYYYMMDDHHMMSSZ" (GeneralizedTime).
int64_t ParseTime(const char* text);
bool IsValidAt(const X509Cert* cert, int64_t now);
int64_t Now();  // seconds since 1970-01-01 UTC

// 0 when the key (big-endian modulus and exponent) signed the certificate: the signature, below
// the modulus, must decode to exactly 00 01 FF..FF 00, the DigestInfo of the certificate's
// algorithm and its digest. MD2, MD5 and unknown algorithms never verify, nor does a public
// exponent above 2^32. Otherwise -1.
int32_t VerifySignature(const X509Cert* cert, const uint8_t* modulus, int32_t modulusLength,
                        const uint8_t* exponent, int32_t exponentLength);

}  // namespace TlsCert
