/*
 * Turns a DER certificate into a fixed-size X509Cert and answers questions about that record:
 * whether it is valid at a time, fits a host name, or was signed by a given RSA key. ParseCert
 * walks the bytes once, in the order the fields stand, and each level of nesting gets its own
 * Reader bounded by the parent's body. The digest of the signed part is taken last, because the
 * outer algorithm picks the hash, and is kept in the record, so VerifySignature works without the
 * original bytes. Parsing judges neither dates, host nor signature: the caller asks for those
 * after ParseCert returned 0. All results live in the caller's record; the code keeps no mutable
 * state of its own.
 */
#include "net/lib/TlsCert.h"

#include <cstring>
#include <ctime>

#include "net/lib/CryptDigest.h"
#include "net/lib/CryptMD2.h"
#include "net/lib/CryptRsa.h"
#include "net/lib/CryptSha512.h"

namespace TlsCert {

namespace {

// Whole tag bytes with the class and constructed bits, as ReadAsn1Header returns them: SEQUENCE is
// number 16 plus the constructed bit 0x20, hence 0x30.
constexpr int32_t kTagBoolean = 0x01, kTagInteger = 0x02, kTagBitString = 0x03, kTagOctetString = 0x04;
constexpr int32_t kTagOid = 0x06, kTagUtf8String = 0x0c, kTagPrintableString = 0x13, kTagT61String = 0x14;
constexpr int32_t kTagUtcTime = 0x17, kTagGeneralizedTime = 0x18, kTagSequence = 0x30, kTagSet = 0x31;
// Context-specific tags: [3] constructed is 0x80 + 0x20 + 3 = 0xa3, while the name forms [2] and
// [7] are primitive, 0x82 and 0x87.
constexpr int32_t kTagExtensions = 0xa3, kTagDnsName = 0x82, kTagIpAddress = 0x87;

struct OidRow {
    CertOid mType;
    uint8_t mLength;
    // Nine bytes hold the longest identifier of the table; a longer one needs a larger array here.
    uint8_t mBytes[9];
};

// Encoded identifiers, compared whole.
constexpr OidRow kOids[] = {
    {kOidCountry, 3, {0x55, 0x04, 0x06}},
    {kOidState, 3, {0x55, 0x04, 0x08}},
    {kOidLocality, 3, {0x55, 0x04, 0x07}},
    {kOidOrganization, 3, {0x55, 0x04, 0x0a}},
    {kOidUnit, 3, {0x55, 0x04, 0x0b}},
    {kOidCommonName, 3, {0x55, 0x04, 0x03}},
    {kOidSubjectAltName, 3, {0x55, 0x1d, 0x11}},
    {kOidBasicConstraints, 3, {0x55, 0x1d, 0x13}},
    {kOidRsaEncryption, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}},
    {kOidMd2WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x02}},
    {kOidMd5WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04}},
    {kOidSha1WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05}},
    {kOidSha256WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b}},
    {kOidSha384WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0c}},
    {kOidSha512WithRsa, 9, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0d}},
};

// The length is compared first, so memcmp stays inside the element and a longer identifier that
// merely begins like a known one is not taken for it.
CertOid LookupOid(const uint8_t* bytes, int32_t length) {
    for (const OidRow& row : kOids) {
        if (row.mLength == length && std::memcmp(row.mBytes, bytes, size_t(length)) == 0) return row.mType;
    }
    return kOidUnknown;
}

// One DER element inside a bounded range.
struct Element {
    // -1 cannot be a tag read from data, which is one byte.
    int32_t mTag = -1;
    // Kept because the signature covers an element's header as well as its body.
    const uint8_t* mpStart = nullptr;  // the tag byte
    const uint8_t* mpBody = nullptr;
    int32_t mLength = 0;  // body length
    const uint8_t* End() const { return mpBody + mLength; }
};

// Reads the elements of a range one after the other.
struct Reader {
    // Borrowed pointers into the caller's DER bytes: a Reader or Element is usable only as long as
    // that buffer.
    const uint8_t* mpPos;
    const uint8_t* mpEnd;
    Reader(const uint8_t* begin, const uint8_t* end) : mpPos(begin), mpEnd(end) {}
    // Bounded by the parent's body, so a length inside a nested element cannot reach into what
    // follows the parent.
    explicit Reader(const Element& e) : mpPos(e.mpBody), mpEnd(e.End()) {}
    bool AtEnd() const { return mpPos >= mpEnd; }
    int32_t PeekTag() const { return AtEnd() ? -1 : *mpPos; }
    // ReadAsn1Header refuses a body longer than the rest of the range, so End() never passes
    // mpEnd. On failure, which includes an exhausted range, neither the position nor *e changes. A
    // success moves on by at least the two header bytes, so loops over a Reader end.
    bool Next(Element* e) {
        int32_t tag = 0, length = 0;
        const int32_t header = ReadAsn1Header(mpPos, int32_t(mpEnd - mpPos), &tag, &length);
        if (header < 0) return false;
        e->mTag = tag;
        e->mpStart = mpPos;
        e->mpBody = mpPos + header;
        e->mLength = length;
        mpPos = e->End();
        return true;
    }
    // An element with another tag is consumed all the same, so a caller cannot try a second tag
    // after a false. Optional fields are handled with PeekTag or with the untagged Next.
    bool Next(Element* e, int32_t tag) { return Next(e) && e->mTag == tag; }
};

// Stores a string value cut to the field; a value with a NUL byte could hide the rest of a name
// from later comparisons, so it is not stored at all. Neither is a value that must be `whole`
// and does not fit: a common name cut short could match the host name it starts with.
void StoreText(char* field, size_t size, const Element& value, bool append, bool whole = false) {
    if (std::memchr(value.mpBody, 0, size_t(value.mLength))) return;
    // The comparison is >= to leave room for the terminator: a 64-byte field takes a whole value
    // of at most 63 bytes.
    if (whole && size_t(value.mLength) >= size) return;
    // Without append, writing starts at 0, so a repeated attribute replaces the earlier one. With
    // append, units "Sales" and "Web" become "Sales, Web".
    size_t used = append ? std::strlen(field) : 0;
    if (append && used > 0) {
        for (const char* sep = ", "; *sep && used + 1 < size; ++sep) field[used++] = *sep;
    }
    // Stops one short of the size, so a 32-byte field keeps 31 bytes and the terminator below is
    // always inside the field.
    for (int32_t i = 0; i < value.mLength && used + 1 < size; ++i) field[used++] = char(value.mpBody[i]);
    field[used] = 0;
}

// Visits every element of a Name: SEQUENCE and SET are entered, an identifier sets the attribute
// type and the next text string is stored under it.
void ReadName(Reader reader, CertIdentity* identity, CertOid* type, int depth) {
    Element e;
    // A malformed element ends this range quietly: what was stored before it stays, and ParseCert
    // does not fail for it.
    while (!reader.AtEnd() && reader.Next(&e)) {
        if (e.mTag == kTagSequence || e.mTag == kTagSet) {
            // Bounds the recursion, since the nesting depth comes from the input; anything deeper
            // is skipped. The type is shared by pointer, so an identifier stays in force across
            // levels until a text string uses it up.
            if (depth < 8) ReadName(Reader(e), identity, type, depth + 1);
        } else if (e.mTag == kTagOid) {
            *type = LookupOid(e.mpBody, e.mLength);
        } else if (e.mTag == kTagPrintableString || e.mTag == kTagT61String || e.mTag == kTagUtf8String) {
            // The type is reset after the switch, so a second string without its own identifier
            // lands in the default case and is dropped.
            switch (*type) {
            case kOidCountry: StoreText(identity->mCountry, sizeof identity->mCountry, e, false); break;
            case kOidState: StoreText(identity->mState, sizeof identity->mState, e, false); break;
            case kOidLocality: StoreText(identity->mLocality, sizeof identity->mLocality, e, false); break;
            case kOidOrganization:
                StoreText(identity->mOrganization, sizeof identity->mOrganization, e, false);
                break;
            case kOidUnit: StoreText(identity->mUnit, sizeof identity->mUnit, e, true); break;
            case kOidCommonName:
                StoreText(identity->mCommonName, sizeof identity->mCommonName, e, false, true);
                break;
            default: break;
            }
            *type = kOidUnknown;
        }
    }
}

// The set must not gain a comma: mDnsNames joins names with it and CheckHostName splits on it, so
// an entry containing one would be read as two names.
bool IsHostChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '*' || c == '_';
}

// Appends a dNSName when it is made of host-name characters and fits whole.
void AddDnsName(X509Cert* cert, const Element& name) {
    if (name.mLength == 0) return;
    for (int32_t i = 0; i < name.mLength; ++i) {
        if (!IsHostChar(name.mpBody[i])) return;
    }
    size_t used = std::strlen(cert->mDnsNames);
    // Length of the joined text without its terminator: 13 characters already stored and a new
    // name of 5 need 13 + 1 + 5 = 19, and the terminator goes to index 19.
    const size_t needed = used + (used ? 1 : 0) + size_t(name.mLength);
    // A name that does not fit is left out whole, since a shortened one would stand for another
    // host. A shorter name after it may still fit.
    if (needed + 1 > sizeof cert->mDnsNames) return;
    if (used) cert->mDnsNames[used++] = ',';
    std::memcpy(cert->mDnsNames + used, name.mpBody, size_t(name.mLength));
    cert->mDnsNames[needed] = 0;
}

// basicConstraints value: SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }.
int32_t ReadBasicConstraints(X509Cert* cert, const Element& value) {
    Reader outer(value);
    Element sequence;
    // A value of another shape leaves mCa at 0 from ParseCert's clearing, so the certificate does
    // not count as a CA.
    if (!outer.Next(&sequence, kTagSequence)) return 0;
    Reader inner(sequence);
    Element e;
    while (!inner.AtEnd() && inner.Next(&e)) {
        if (e.mTag == kTagBoolean && e.mLength == 1) {
            // An absent BOOLEAN means false, which the cleared record already says.
            cert->mCa = e.mpBody[0] ? 1 : 0;
        } else if (e.mTag == kTagInteger && cert->mCa && e.mLength >= 1 && e.mLength <= 4) {
            // DER integers are signed, so a set top bit is a negative limit, which has no meaning.
            if (e.mpBody[0] & 0x80) return -101;
            uint32_t limit = 0;
            for (int32_t i = 0; i < e.mLength; ++i) limit = limit << 8 | e.mpBody[i];
            // Stored plus one so that 0 can mean "no limit": a limit of 0 is kept as 1, a limit of
            // 3 as 4. The value 0x7fffffff would overflow when one is added and is treated as no
            // limit.
            cert->mPathLengthPlusOne = limit >= 0x7fffffffu ? 0 : int32_t(limit + 1);
        }
    }
    return 0;
}

// Extensions: SEQUENCE OF SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }.
int32_t ReadExtensions(X509Cert* cert, const Element& tagged) {
    Reader outer(tagged);
    Element list;
    // The context tag only wraps the actual SEQUENCE, so one more level is opened before the
    // extensions themselves.
    if (!outer.Next(&list, kTagSequence)) return -17;
    Reader extensions(list);
    Element extension;
    while (!extensions.AtEnd()) {
        if (!extensions.Next(&extension, kTagSequence)) return -17;
        Reader fields(extension);
        Element id, e;
        if (!fields.Next(&id, kTagOid)) return -17;
        const CertOid type = LookupOid(id.mpBody, id.mLength);
        if (!fields.Next(&e)) return -17;
        if (e.mTag == kTagBoolean) {
            // DER never encodes the default: an explicit false is refused.
            if (type == kOidBasicConstraints && e.mLength == 1 && e.mpBody[0] == 0) return -100;
            // The BOOLEAN was the optional critical field; the value is the element after it.
            if (!fields.Next(&e)) return -17;
        }
        if (e.mTag != kTagOctetString) return -17;
        if (type == kOidBasicConstraints) {
            const int32_t result = ReadBasicConstraints(cert, e);
            if (result < 0) return result;
        } else if (type == kOidSubjectAltName) {
            // Present at all, the extension replaces the common name, even with no usable entry.
            cert->mHasSubjectAltName = 1;
            Reader value(e);
            Element names, name;
            // No names are added, but the flag set above stays, so CheckHostName will not fall
            // back to the common name.
            if (!value.Next(&names, kTagSequence)) continue;
            Reader list2(names);
            while (!list2.AtEnd() && list2.Next(&name)) {
                if (name.mTag == kTagDnsName) {
                    AddDnsName(cert, name);
                } else if (name.mTag == kTagIpAddress && name.mLength == 4 && cert->mIpAddressCount < 8) {
                    std::memcpy(cert->mIpAddresses[cert->mIpAddressCount++], name.mpBody, 4);
                }
            }
        }
    }
    return 0;
}

// At most 2^32 (real authorities use 65537): each check with a larger exponent costs many times
// more, which a chain of such certificates would turn into a long stall.
bool SmallExponent(const uint8_t* bytes, int32_t length) {
    while (length > 0 && *bytes == 0) ++bytes, --length;
    // Up to four bytes is below 2^32; 65537 takes three, 01 00 01.
    if (length < 5) return true;
    // With five bytes only 01 00 00 00 00, exactly 2^32, gets through this and the next line.
    if (length > 5 || bytes[0] != 1) return false;
    return bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0;
}

// An INTEGER's magnitude without one leading zero byte.
bool ReadUnsigned(Reader* reader, const uint8_t** bytes, int32_t* length) {
    Element e;
    if (!reader->Next(&e, kTagInteger) || e.mLength < 1) return false;
    *bytes = e.mpBody;
    *length = e.mLength;
    // DER puts a zero byte before a magnitude whose top bit is set, so 00 80 is read as 80. The
    // length test keeps the number zero as one byte.
    if (*length > 1 && **bytes == 0) ++*bytes, --*length;
    return true;
}

// Needs a bit string of at least one byte, which ParseCert checks before it keeps the element: the
// first byte is stepped over without a test here.
int32_t ReadRsaKey(X509Cert* cert, const Element& bitString) {
    Reader key(bitString.mpBody + 1, bitString.End());  // after the unused-bits byte
    Element sequence;
    if (!key.Next(&sequence, kTagSequence)) return -22;
    Reader numbers(sequence);
    Element modulus;
    if (!numbers.Next(&modulus, kTagInteger) || modulus.mLength < 4) return -23;
    const uint8_t* bytes = modulus.mpBody;
    int32_t length = modulus.mLength;
    // A 2048-bit modulus usually arrives as 257 bytes and is stored as 256; signatures are later
    // compared with this length.
    if (*bytes == 0) ++bytes, --length;
    if (length > int32_t(sizeof cert->mModulus)) return -24;
    std::memcpy(cert->mModulus, bytes, size_t(length));
    cert->mModulusLength = length;
    if (!ReadUnsigned(&numbers, &bytes, &length)) return -25;
    // Both tests are needed: SmallExponent skips leading zeros, so a long, zero-padded exponent
    // could satisfy it and still overrun the field.
    if (length > int32_t(sizeof cert->mExponent) || !SmallExponent(bytes, length)) return -26;
    std::memcpy(cert->mExponent, bytes, size_t(length));
    cert->mExponentLength = length;
    return 0;
}

// Hashes the signed part with the hash named by mSignatureAlgorithm, which must be set before. For
// an algorithm without a hash the length stays 0, which VerifySignature refuses. MD2 and MD5
// digests are stored too, although VerifySignature has no branch for them.
void Digest(X509Cert* cert, const uint8_t* data, int32_t length) {
    cert->mDigestLength = 0;
    if (cert->mSignatureAlgorithm == kOidMd2WithRsa) {
        CryptMD2Context c;
        CryptMD2::Init(&c);
        CryptMD2::Update(&c, data, length);
        CryptMD2::Final(&c, cert->mDigest, CryptMD2::kDigestSize);
        cert->mDigestLength = CryptMD2::kDigestSize;
        return;
    }
    // SHA-384 runs through the SHA-512 code with its own initial state and a shorter result, so
    // the two share everything but Init and the length.
    if (cert->mSignatureAlgorithm == kOidSha384WithRsa || cert->mSignatureAlgorithm == kOidSha512WithRsa) {
        const bool is384 = cert->mSignatureAlgorithm == kOidSha384WithRsa;
        CryptSha512Context c;
        if (is384) {
            CryptSha512::Init384(&c);
        } else {
            CryptSha512::Init(&c);
        }
        CryptSha512::Update(&c, data, uint32_t(length));
        cert->mDigestLength = is384 ? CryptSha512::kDigestSize384 : CryptSha512::kDigestSize;
        CryptSha512::Final(&c, cert->mDigest, cert->mDigestLength);
        return;
    }
    CryptHash hash;
    switch (cert->mSignatureAlgorithm) {
    case kOidMd5WithRsa: hash = CryptHash::kMd5; break;
    case kOidSha1WithRsa: hash = CryptHash::kSha1; break;
    case kOidSha256WithRsa: hash = CryptHash::kSha256; break;
    default: return;
    }
    CryptDigest digest;
    CryptDigests::Init(&digest, hash);
    CryptDigests::Update(&digest, data, uint32_t(length));
    CryptDigests::Final(&digest, cert->mDigest);
    cert->mDigestLength = CryptDigests::Size(hash);
}

// Cuts to the 32-byte field with its terminator. Both date forms are far shorter (13 and 15
// characters), so a text that had to be cut to 31 is refused by ParseTime.
void StoreTime(char* field, const Element& e) {
    const int32_t length = e.mLength < 31 ? e.mLength : 31;
    std::memcpy(field, e.mpBody, size_t(length));
    field[length] = 0;
}

// Days from 1970-01-01 to a Gregorian date. The year is counted from March, which puts the leap
// day last, and grouped in eras of 400 years, each 146097 days. For 1970-01-01: y becomes 1969,
// era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months count from March as 0, and the formula yields the days before each: 0 for March, (153
    // + 2) / 5 = 31 for April.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads exactly count characters, with no sign or blank accepted. The caller must know that they
// exist; ParseTime checks the text length first.
bool Digits(const char* text, int count, int32_t* value) {
    *value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// Folds ASCII letters only and independently of the locale, so the same names match on every
// system.
int32_t FoldChar(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : static_cast<unsigned char>(c); }

// Case-insensitive equality of [a, a + length) and the text b of the same length.
bool EqualNoCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

// "example.com." counts as 11 characters. Only one dot is dropped, and "." alone gives 0, which
// MatchHostName refuses.
size_t LengthWithoutDot(const char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '.') --length;
    return length;
}

// A dotted IPv4 address: four decimal parts of 0 to 255 (one trailing dot allowed, as for names).
bool ParseIpv4(const char* host, uint8_t out[4]) {
    const size_t length = LengthWithoutDot(host);
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= length || host[at] != '.') return false;
            ++at;
        }
        int32_t value = 0, digits = 0;
        // Stops after a fourth digit, so value cannot overflow on a long run of digits; the check
        // below then refuses the four.
        for (; at < length && host[at] >= '0' && host[at] <= '9' && digits < 4; ++at, ++digits) {
            value = value * 10 + (host[at] - '0');
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        out[part] = uint8_t(value);
    }
    // Anything left over, such as a fifth part, makes it no address. The out array may be partly
    // written by then, so it counts only after true.
    return at == length;
}

bool IsDottedAddress(const char* host, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (!((host[i] >= '0' && host[i] <= '9') || host[i] == '.')) return false;
    }
    return true;
}

}  // namespace

int32_t ReadAsn1Header(const uint8_t* data, int32_t length, int32_t* tag, int32_t* bodyLength) {
    if (length < 2) return -1;
    if ((data[0] & 0x1f) == 0x1f) return -1;  // multi-byte tags never occur in certificates
    *tag = data[0];
    // The short form holds the length in the second byte itself. The long form holds there the
    // number of length bytes: 82 01 0a is count 2, body 266, header 4.
    int32_t header = 2;
    uint32_t body = data[1];
    if (body & 0x80) {
        const int32_t count = int32_t(body & 0x7f);
        // The count is checked against the range before the loop reads those bytes.
        if (count == 0 || count > 4 || 2 + count > length) return -1;  // no indefinite lengths
        body = 0;
        for (int32_t i = 0; i < count; ++i) body = body << 8 | data[2 + i];
        header += count;
    }
    // Compared as unsigned, because a four-byte length such as 0xffffffff would be negative as
    // int32_t and pass. Header is at most length here, so the subtraction cannot wrap, and the
    // body fits the cast below.
    if (body > uint32_t(length - header)) return -1;
    *bodyLength = int32_t(body);
    return header;
}

// Everything kept is copied into the record, so the DER buffer may go once this returns. After a
// negative result the record is partly filled and must not be used.
int32_t ParseCert(X509Cert* cert, const uint8_t* der, int32_t length) {
    // The helpers rely on this clearing: names are appended to existing text, address entries to
    // the count, and absent extensions are simply left at 0.
    std::memset(cert, 0, sizeof *cert);
    // Zero would be a real date, 1970-01-01, so unread dates get the invalid mark instead.
    cert->mValidFrom = cert->mValidUntil = kCertTimeInvalid;
    if (!der || length <= 0) return -1;
    Reader top(der, der + length);
    Element certificate, tbs, e;
    if (!top.Next(&certificate, kTagSequence)) return -1;
    Reader outer(certificate);
    if (!outer.Next(&tbs, kTagSequence)) return -2;
    Reader fields(tbs);

    // The explicit version [0] comes before the serial number.
    if (fields.PeekTag() != kTagInteger && !fields.Next(&e)) return -3;
    if (!fields.Next(&e, kTagInteger) || e.mLength > int32_t(sizeof cert->mSerial)) return -4;
    std::memcpy(cert->mSerial, e.mpBody, size_t(e.mLength));
    cert->mSerialLength = e.mLength;

    Element algorithm, oid;
    if (!fields.Next(&algorithm, kTagSequence)) return -5;
    Reader algorithmFields(algorithm);
    if (!algorithmFields.Next(&oid, kTagOid)) return -6;
    cert->mSignatureAlgorithm = LookupOid(oid.mpBody, oid.mLength);
    // An algorithm outside the table ends the parse before any name or key is read.
    if (cert->mSignatureAlgorithm == kOidUnknown) return -7;

    if (!fields.Next(&e, kTagSequence)) return -8;
    CertOid type = kOidUnknown;
    ReadName(Reader(e), &cert->mIssuer, &type, 0);

    Element validity, time;
    if (!fields.Next(&validity, kTagSequence)) return -9;
    Reader times(validity);
    if (!times.Next(&time) || (time.mTag != kTagUtcTime && time.mTag != kTagGeneralizedTime)) return -10;
    StoreTime(cert->mNotBefore, time);
    if (!times.Next(&time) || (time.mTag != kTagUtcTime && time.mTag != kTagGeneralizedTime)) return -11;
    StoreTime(cert->mNotAfter, time);
    // An unreadable date does not fail the parse: it becomes kCertTimeInvalid, and IsValidAt then
    // answers false.
    cert->mValidFrom = ParseTime(cert->mNotBefore);
    cert->mValidUntil = ParseTime(cert->mNotAfter);

    if (!fields.Next(&e, kTagSequence)) return -12;
    // Cleared again so that an identifier left without a string at the end of the issuer cannot
    // label the subject's first string.
    type = kOidUnknown;
    ReadName(Reader(e), &cert->mSubject, &type, 0);

    Element keyInfo, keyAlgorithm, keyBits;
    if (!fields.Next(&keyInfo, kTagSequence)) return -13;
    Reader keyFields(keyInfo);
    if (!keyFields.Next(&keyAlgorithm, kTagSequence)) return -14;
    Reader keyAlgorithmFields(keyAlgorithm);
    if (!keyAlgorithmFields.Next(&oid, kTagOid)) return -15;
    cert->mKeyAlgorithm = LookupOid(oid.mpBody, oid.mLength);
    // Only remembered here; ReadRsaKey opens it near the end. The length test covers the
    // unused-bits byte that it steps over.
    if (!keyFields.Next(&keyBits, kTagBitString) || keyBits.mLength < 1) return -16;

    // Unique identifiers may stand before the extensions.
    while (!fields.AtEnd()) {
        if (!fields.Next(&e)) return -17;
        if (e.mTag == kTagExtensions) {
            const int32_t result = ReadExtensions(cert, e);
            if (result < 0) return result;
        }
    }

    if (!outer.Next(&algorithm, kTagSequence)) return -18;
    Reader outerAlgorithm(algorithm);
    if (!outerAlgorithm.Next(&oid, kTagOid)) return -19;
    // Replaces the value read inside the signed part; Digest and VerifySignature go by this one.
    // An unknown identifier is no error here, but gets no digest and so never verifies.
    cert->mSignatureAlgorithm = LookupOid(oid.mpBody, oid.mLength);
    if (!outer.Next(&e, kTagBitString) || e.mLength < 1) return -20;
    if (e.mLength > 1 + int32_t(sizeof cert->mSignature)) return -21;
    // The first body byte counts unused bits and is not part of the signature: 257 bytes carry a
    // 256-byte signature.
    cert->mSignatureLength = e.mLength - 1;
    std::memcpy(cert->mSignature, e.mpBody + 1, size_t(cert->mSignatureLength));

    // Another kind of key still parses, with a modulus length of 0.
    if (cert->mKeyAlgorithm == kOidRsaEncryption) {
        const int32_t result = ReadRsaKey(cert, keyBits);
        if (result < 0) return result;
    }
    // Starts at the tag byte, because the issuer signed the whole element, header included. It has
    // to follow the outer algorithm above, which selects the hash.
    Digest(cert, tbs.mpStart, int32_t(tbs.End() - tbs.mpStart));
    return 0;
}

// Exact comparison, case included, unlike host names; a field absent on both sides counts as
// equal.
int32_t CompareIdentity(const CertIdentity* a, const CertIdentity* b, bool withUnit) {
    int32_t differences = 0;
    differences += std::strcmp(a->mCountry, b->mCountry) != 0;
    differences += std::strcmp(a->mState, b->mState) != 0;
    differences += std::strcmp(a->mLocality, b->mLocality) != 0;
    differences += std::strcmp(a->mOrganization, b->mOrganization) != 0;
    differences += std::strcmp(a->mCommonName, b->mCommonName) != 0;
    if (withUnit) differences += std::strcmp(a->mUnit, b->mUnit) != 0;
    return differences;
}

int32_t MatchHostName(const char* host, const char* pattern) {
    const size_t hostLength = LengthWithoutDot(host), patternLength = LengthWithoutDot(pattern);
    // An empty pattern matches nothing, so a certificate without a stored common name fits no
    // host.
    if (hostLength == 0 || patternLength == 0) return 1;
    if (pattern[0] == '*' && patternLength > 2 && pattern[1] == '.') {
        const char* rest = pattern + 2;
        const size_t restLength = patternLength - 2;
        // The part after "*." must hold a dot and no second star: "*.com" would cover a whole
        // top-level domain.
        if (std::memchr(rest, '*', restLength) || !std::memchr(rest, '.', restLength)) return 1;
        // Keeps "*.0.0.1" from matching the address 127.0.0.1.
        if (IsDottedAddress(host, hostLength)) return 1;
        const char* dot = static_cast<const char*>(std::memchr(host, '.', hostLength));
        // The star must stand for a non-empty label, so ".example.com" is refused.
        if (!dot || dot == host) return 1;
        // For "a.example.com" this is 13 - 2 = 11, the length of "example.com". "a.b.example.com"
        // leaves 13, so the star cannot span two labels.
        const size_t hostRest = hostLength - size_t(dot + 1 - host);
        return hostRest == restLength && EqualNoCase(dot + 1, rest, restLength) ? 0 : 1;
    }
    // A star in any other place, as in "w*.example.com", is refused instead of being compared as a
    // character.
    if (std::memchr(pattern, '*', patternLength)) return 1;
    return hostLength == patternLength && EqualNoCase(host, pattern, hostLength) ? 0 : 1;
}

int32_t CheckHostName(const X509Cert* cert, const char* host) {
    uint8_t address[4];
    // An address is settled in this branch alone, so a common name or DNS entry spelled like an
    // address does not count.
    if (ParseIpv4(host, address)) {
        for (int32_t i = 0; i < cert->mIpAddressCount && i < 8; ++i) {
            if (std::memcmp(cert->mIpAddresses[i], address, 4) == 0) return 0;
        }
        return 1;
    }
    if (!cert->mHasSubjectAltName) return MatchHostName(host, cert->mSubject.mCommonName);
    // As large as the joined list, so the longest possible entry fits with its terminator.
    char name[sizeof cert->mDnsNames];
    for (const char* p = cert->mDnsNames; *p;) {
        const char* comma = std::strchr(p, ',');
        const size_t length = comma ? size_t(comma - p) : std::strlen(p);
        std::memcpy(name, p, length);
        name[length] = 0;
        if (MatchHostName(host, name) == 0) return 0;
        // Steps over the comma too; after the last entry p stands on the terminator and the loop
        // ends.
        p += length + (comma ? 1 : 0);
    }
    return 1;
}

int64_t ParseTime(const char* text) {
    const size_t length = std::strlen(text);
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* rest = text;
    if (length == 13) {
        if (!Digits(text, 2, &year)) return kCertTimeInvalid;
        // 49 becomes 2049 and 50 becomes 1950.
        year += year < 50 ? 2000 : 1900;
        rest += 2;
    } else if (length == 15) {
        if (!Digits(text, 4, &year)) return kCertTimeInvalid;
        rest += 4;
    } else {
        // Forms with a zone offset, fractions or no seconds have other lengths and are refused.
        return kCertTimeInvalid;
    }
    // Both forms leave eleven characters at rest, so index 10 is the last one and must be the Z of
    // UTC.
    if (!Digits(rest, 2, &month) || !Digits(rest + 2, 2, &day) || !Digits(rest + 4, 2, &hour) ||
        !Digits(rest + 6, 2, &minute) || !Digits(rest + 8, 2, &second) || rest[10] != 'Z') {
        return kCertTimeInvalid;
    }
    static const int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes kDays, where February has 29 days; the leap test then
    // removes that day in common years. A leap second of 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59) {
        return kCertTimeInvalid;
    }
    // The day count is 64-bit, so dates after 2038 do not overflow. "700102000001Z" gives 1 *
    // 86400 + 1 = 86401.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Both limits belong to the period. The explicit marks matter: kCertTimeInvalid is the smallest
// int64_t, so an unreadable start would otherwise lie before any time.
bool IsValidAt(const X509Cert* cert, int64_t now) {
    return cert->mValidFrom != kCertTimeInvalid && cert->mValidUntil != kCertTimeInvalid &&
           cert->mValidFrom <= now && now <= cert->mValidUntil;
}

// Wall-clock time of the device: a wrongly set clock changes the outcome of IsValidAt.
int64_t Now() { return int64_t(std::time(nullptr)); }

// Builds the one block a correct signature can decode to and compares it whole, rather than
// parsing the decoded block, so no stray bytes in padding or digest information can slip through.
int32_t VerifySignature(const X509Cert* cert, const uint8_t* modulus, int32_t modulusLength,
                        const uint8_t* exponent, int32_t exponentLength) {
    // DigestInfo prefixes (RFC 8017 section 9.2, note 1).
    static const uint8_t kSha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                        0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    static const uint8_t kSha256Info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    static const uint8_t kSha384Info[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    static const uint8_t kSha512Info[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    // Tested again because the key arrives as plain bytes, which need not have come through
    // ParseCert.
    if (!SmallExponent(exponent, exponentLength)) return -1;
    const uint8_t* info;
    int32_t infoLength;
    // The digest length must agree with the algorithm, since it sets the offsets in the block
    // below; a record without a digest falls to the last branch.
    if (cert->mSignatureAlgorithm == kOidSha1WithRsa && cert->mDigestLength == 20) {
        info = kSha1Info;
        infoLength = int32_t(sizeof kSha1Info);
    } else if (cert->mSignatureAlgorithm == kOidSha256WithRsa && cert->mDigestLength == 32) {
        info = kSha256Info;
        infoLength = int32_t(sizeof kSha256Info);
    } else if (cert->mSignatureAlgorithm == kOidSha384WithRsa && cert->mDigestLength == 48) {
        info = kSha384Info;
        infoLength = int32_t(sizeof kSha384Info);
    } else if (cert->mSignatureAlgorithm == kOidSha512WithRsa && cert->mDigestLength == 64) {
        info = kSha512Info;
        infoLength = int32_t(sizeof kSha512Info);
    } else {
        return -1;
    }
    while (modulusLength > 0 && *modulus == 0) ++modulus, --modulusLength;
    const int32_t k = modulusLength;
    const int32_t tLength = infoLength + cert->mDigestLength;
    // The 11 is three fixed bytes and at least eight of FF. With SHA-256, tLength is 19 + 32 = 51,
    // so the modulus needs 62 bytes or more. The upper limit protects the expected buffer.
    if (k > CryptRsa::kMaxBytes || cert->mSignatureLength != k || k < tLength + 11) return -1;
    // Both are big-endian and k bytes long, so memcmp orders them as numbers.
    if (std::memcmp(cert->mSignature, modulus, size_t(k)) >= 0) return -1;  // s must be below n

    CryptRsaContext rsa;
    CryptRsa::Init(&rsa, modulus, k, exponent, exponentLength);
    CryptRsa::SetData(&rsa, cert->mSignature, k);
    CryptRsa::ModExp(&rsa);

    uint8_t expected[CryptRsa::kMaxBytes];
    expected[0] = 0x00;
    expected[1] = 0x01;
    // For a 256-byte key and SHA-256 this is 256 - 3 - 51 = 202 bytes; the size check above keeps
    // it at 8 or more.
    std::memset(expected + 2, 0xff, size_t(k - 3 - tLength));
    expected[k - tLength - 1] = 0x00;
    std::memcpy(expected + k - tLength, info, size_t(infoLength));
    std::memcpy(expected + k - cert->mDigestLength, cert->mDigest, size_t(cert->mDigestLength));
    return std::memcmp(expected, rsa.mData, size_t(k)) == 0 ? 0 : -1;
}

}  // namespace TlsCert
