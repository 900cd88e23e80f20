// Certificates made by openssl (req, x509, ca) read field by field, and the signature, date,
// host-name and chain checks over them, including forged and expired certificates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/lib/TlsAuthority.h"
#include "net/lib/TlsCert.h"
#include "tests/net/lib/CertScript.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The certificates, written by a script of this test with openssl into a temporary folder:
//   root       self-signed CA, full subject with two units, serial 0123456789abcdef
//   inter      CA with pathlen 0, signed by root
//   leaf       server certificate signed by inter: SAN www, api, *.cdn (qz-test.example)
//   leafsha1, leafmd5   the same signed with SHA-1 and MD5
//   nosan      signed by inter, no subjectAltName, CN cn-only.qz-test.example
//   longcn     signed by inter, no subjectAltName, a CN of 64 characters (one more than its field)
//   expired    signed by inter, valid only during 2020
//   dated      signed by root, valid from 2025-01-02 03:04:05 to 2052-03-04 05:06:07
//   child      signed by leaf, which is not a CA
//   inter2, leaf2   a CA under inter (whose path length forbids it) and a server certificate under it
//   other      an unrelated self-signed root
//   cyca, cycb two CAs, each signed by the other's key; cycleaf signed by cyca
constexpr char kScript[] = R"(cat >> cfg <<'END'
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = keyCertSign, cRLSign
[inter2]
basicConstraints = critical, CA:TRUE
[leaf]
basicConstraints = CA:FALSE
subjectAltName = DNS:www.qz-test.example, DNS:api.qz-test.example, DNS:*.cdn.qz-test.example, IP:127.0.0.1
[plain]
basicConstraints = CA:FALSE
END
csr() { openssl req -new -config cfg -key $1.key -out $1.csr -subj "$2"; }
sign() { openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -out $3.pem -days 30 -extfile cfg -extensions $4 $5 -set_serial $6; }
# name, subject, issuer, extensions, serial: a certificate for the leaf's key
withleafkey() { cp leaf.key $1.key; csr $1 "$2"; sign $1 $3 $1 $4 -sha256 $5; }
key root; key inter; key inter2; key leaf; key other
openssl req -x509 -config cfg -extensions root -key root.key -out root.pem -days 3650 -sha256 \
  -set_serial 0x0123456789abcdef \
  -subj "/C=GB/ST=Essex/L=Chipping Ongar/O=Qz Test Ltd/OU=Roots/OU=Second Unit/CN=Qz Test Root"
openssl req -x509 -config cfg -extensions root -key other.key -out other.pem -days 3650 -subj "/O=Elsewhere/CN=Other Root"
csr inter "/O=Qz Test Ltd/CN=Qz Test Intermediate"
sign inter root inter inter -sha256 2
csr leaf "/O=Qz Test Ltd/CN=www.qz-test.example"
sign leaf inter leaf leaf -sha256 3
sign leaf inter leafsha1 leaf -sha1 4
sign leaf inter leafmd5 leaf -md5 5
withleafkey nosan "/O=Qz Test Ltd/CN=cn-only.qz-test.example" inter plain 6
withleafkey longcn "/O=Qz Test Ltd/CN=$(printf '%047d' 0).qz-test.examplex" inter plain 13
openssl ca -batch -config cfg -cert inter.pem -keyfile inter.key -in leaf.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20201231000000Z -extensions leaf -notext 2>/dev/null
openssl ca -batch -config cfg -cert root.pem -keyfile root.key -in leaf.csr -out dated.pem \
  -startdate 20250102030405Z -enddate 20520304050607Z -extensions leaf -notext 2>/dev/null
withleafkey child "/CN=www.qz-test.example" leaf leaf 7
csr inter2 "/O=Qz Test Ltd/CN=Qz Test Second Intermediate"
sign inter2 inter inter2 inter2 -sha256 8
withleafkey leaf2 "/CN=www.qz-test.example" inter2 leaf 9
key cycb
cp cycb.key cycb0.key
openssl req -x509 -config cfg -extensions root -key cycb.key -out cycb0.pem -days 30 -subj "/CN=Cycle B"
key cyca
csr cyca "/CN=Cycle A"
sign cyca cycb0 cyca root -sha256 10
csr cycb "/CN=Cycle B"
sign cycb cyca cycb root -sha256 11
withleafkey cycleaf "/CN=www.qz-test.example" cyca leaf 12
for c in root inter inter2 leaf leafsha1 leafmd5 nosan longcn expired dated child leaf2 other cycleaf; do
  openssl x509 -in $c.pem -outform DER -out $c.der
  openssl x509 -in $c.pem -noout -modulus | sed 's/^Modulus=//' > $c.modulus
done
)";

class TlsCertTest : public CertScriptTest<kScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        TlsAuthority::ClearDynamicCas();
    }
    void TearDown() override { TlsAuthority::ClearDynamicCas(); }

    static Bytes Der(const std::string& name) { return QZTest::ReadFileBytes(*sDir / (name + ".der")); }
    static std::string Pem(const std::string& name) {
        const Bytes bytes = QZTest::ReadFileBytes(*sDir / (name + ".pem"));
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string ModulusHex(const std::string& name) {
        const Bytes bytes = QZTest::ReadFileBytes(*sDir / (name + ".modulus"));
        std::string hex(bytes.begin(), bytes.end());
        hex.erase(hex.find_last_not_of("\r\n") + 1);
        std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return char(std::tolower(c)); });
        return hex;
    }
    static std::unique_ptr<X509Cert> Parse(const Bytes& der, int32_t* result = nullptr) {
        auto cert = std::make_unique<X509Cert>();
        const int32_t r = TlsCert::ParseCert(cert.get(), der.data(), int32_t(der.size()));
        if (result) *result = r;
        EXPECT_TRUE(result || r == 0) << r;
        return cert;
    }
    static std::unique_ptr<X509Cert> Parse(const std::string& name) { return Parse(Der(name)); }

    // A Certificate handshake message body: 24-bit list length, then 24-bit length and DER each.
    static Bytes Chain(const std::vector<Bytes>& certs) {
        Bytes list;
        for (const Bytes& der : certs) {
            list.push_back(uint8_t(der.size() >> 16));
            list.push_back(uint8_t(der.size() >> 8));
            list.push_back(uint8_t(der.size()));
            list.insert(list.end(), der.begin(), der.end());
        }
        // The 24-bit length before the list, put in front of it in place.
        list.insert(list.begin(), {uint8_t(list.size() >> 16), uint8_t(list.size() >> 8), uint8_t(list.size())});
        return list;
    }

    struct Outcome {
        int32_t mResult;
        CertFailure mFailure;
    };
    static Outcome Check(const std::vector<Bytes>& certs, const char* host, int64_t now = TlsCert::Now(),
                         bool acceptAny = false) {
        const Bytes message = Chain(certs);
        Outcome outcome{};
        X509Cert server;
        outcome.mResult = TlsAuthority::CheckServerChain(message.data(), int32_t(message.size()), host, now, acceptAny,
                                                         &outcome.mFailure, &server);
        return outcome;
    }

    static void TrustRoot() { ASSERT_EQ(TlsAuthority::AddCaCerts(Pem("root").c_str(), int32_t(Pem("root").size())), 1); }
};

std::string Hex(const uint8_t* data, int32_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int32_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

TEST_F(TlsCertTest, ParsesOpensslCertificatesFieldByField) {
    const auto root = Parse("root");
    for (const CertIdentity* id : {&root->mIssuer, &root->mSubject}) {
        EXPECT_STREQ(id->mCountry, "GB");
        EXPECT_STREQ(id->mState, "Essex");
        EXPECT_STREQ(id->mLocality, "Chipping Ongar");
        EXPECT_STREQ(id->mOrganization, "Qz Test Ltd");
        EXPECT_STREQ(id->mUnit, "Roots, Second Unit");
        EXPECT_STREQ(id->mCommonName, "Qz Test Root");
    }
    EXPECT_EQ(Hex(root->mSerial, root->mSerialLength), "0123456789abcdef");
    EXPECT_EQ(root->mSignatureAlgorithm, kOidSha256WithRsa);
    EXPECT_EQ(root->mKeyAlgorithm, kOidRsaEncryption);
    EXPECT_EQ(Hex(root->mModulus, root->mModulusLength), ModulusHex("root"));
    EXPECT_EQ(Hex(root->mExponent, root->mExponentLength), "010001");
    EXPECT_EQ(root->mSignatureLength, 256);
    EXPECT_EQ(root->mDigestLength, 32);
    EXPECT_EQ(root->mCa, 1);
    EXPECT_EQ(root->mPathLengthPlusOne, 0);
    EXPECT_STREQ(root->mDnsNames, "");

    const auto inter = Parse("inter");
    EXPECT_EQ(inter->mCa, 1);
    EXPECT_EQ(inter->mPathLengthPlusOne, 1);
    EXPECT_EQ(TlsCert::CompareIdentity(&inter->mIssuer, &root->mSubject, true), 0);
    EXPECT_EQ(Hex(inter->mSerial, inter->mSerialLength), "02");

    const auto leaf = Parse("leaf");
    EXPECT_EQ(leaf->mCa, 0);
    EXPECT_STREQ(leaf->mSubject.mCommonName, "www.qz-test.example");
    EXPECT_STREQ(leaf->mSubject.mOrganization, "Qz Test Ltd");
    EXPECT_STREQ(leaf->mDnsNames, "www.qz-test.example,api.qz-test.example,*.cdn.qz-test.example");
    EXPECT_EQ(Hex(leaf->mModulus, leaf->mModulusLength), ModulusHex("leaf"));
    EXPECT_EQ(Parse("leafsha1")->mDigestLength, 20);
    EXPECT_EQ(Parse("leafmd5")->mDigestLength, 16);

    // Dates before 2050 are UTCTime, later ones GeneralizedTime.
    const auto dated = Parse("dated");
    EXPECT_STREQ(dated->mNotBefore, "250102030405Z");
    EXPECT_STREQ(dated->mNotAfter, "20520304050607Z");
    EXPECT_EQ(dated->mValidFrom, 1735787045);
    EXPECT_EQ(dated->mValidUntil, 2593141567);
}

TEST_F(TlsCertTest, SignaturesVerifyOnlyWithTheWholeEncodingOfSha1OrSha256) {
    const auto root = Parse("root"), inter = Parse("inter");
    auto verify = [](const X509Cert* cert, const X509Cert* key) {
        return TlsCert::VerifySignature(cert, key->mModulus, key->mModulusLength, key->mExponent, key->mExponentLength);
    };
    EXPECT_EQ(verify(root.get(), root.get()), 0);
    EXPECT_EQ(verify(inter.get(), root.get()), 0);
    EXPECT_EQ(verify(Parse("leaf").get(), inter.get()), 0);
    EXPECT_EQ(verify(Parse("leafsha1").get(), inter.get()), 0);
    EXPECT_EQ(verify(Parse("leafmd5").get(), inter.get()), -1);  // a valid MD5 signature is still refused
    EXPECT_EQ(verify(Parse("leaf").get(), root.get()), -1);       // wrong key

    // One changed byte of the signed part, or of the signature.
    Bytes der = Der("leaf");
    der[200] ^= 1;
    int32_t result = 0;
    const auto tampered = Parse(der, &result);
    if (result == 0) {
        EXPECT_EQ(verify(tampered.get(), inter.get()), -1);
    }
    auto flipped = Parse("leaf");
    flipped->mSignature[100] ^= 0x40;
    EXPECT_EQ(verify(flipped.get(), inter.get()), -1);
    // A signature at or above the modulus.
    auto big = Parse("leaf");
    std::memcpy(big->mSignature, inter->mModulus, size_t(inter->mModulusLength));
    EXPECT_EQ(verify(big.get(), inter.get()), -1);
}

TEST(TlsCert, HostNamesFollowRfc6125) {
    const struct {
        const char* host;
        const char* pattern;
        bool match;
    } cases[] = {
        {"www.example.com", "www.example.com", true},   {"WWW.Example.COM", "www.example.com", true},
        {"www.example.com.", "www.example.com", true},  {"www.example.com", "www.example.com.", true},
        {"www.example.com", "www.example.org", false},  {"www.example.com", "example.com", false},
        {"a.example.com", "*.example.com", true},       {"A-1.Example.com", "*.EXAMPLE.com", true},
        {"example.com", "*.example.com", false},        {"a.b.example.com", "*.example.com", false},
        {".example.com", "*.example.com", false},       {"foo.com", "*.com", false},
        {"www.example.com", "w*.example.com", false},   {"www.example.com", "www.*.com", false},
        {"www.example.com", "*", false},                {"www.example.com", "*.*.com", false},
        {"1.2.3.4", "*.2.3.4", false},                  {"", "*.example.com", false},
        {"www.example.com", "", false},                 {"www.example.com", "www.example.co", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TlsCert::MatchHostName(c.host, c.pattern) == 0, c.match) << c.host << " / " << c.pattern;
    }
}

TEST_F(TlsCertTest, HostNameCheckUsesDnsNamesAndTheCommonNameOnlyWithoutThem) {
    const auto leaf = Parse("leaf");
    EXPECT_EQ(TlsCert::CheckHostName(leaf.get(), "www.qz-test.example"), 0);
    EXPECT_EQ(TlsCert::CheckHostName(leaf.get(), "api.qz-test.example"), 0);  // the second name
    EXPECT_EQ(TlsCert::CheckHostName(leaf.get(), "img.cdn.qz-test.example"), 0);
    EXPECT_NE(TlsCert::CheckHostName(leaf.get(), "cdn.qz-test.example"), 0);
    EXPECT_NE(TlsCert::CheckHostName(leaf.get(), "qz-test.example"), 0);
    const auto nosan = Parse("nosan");
    EXPECT_EQ(TlsCert::CheckHostName(nosan.get(), "cn-only.qz-test.example"), 0);
    EXPECT_NE(TlsCert::CheckHostName(nosan.get(), "www.qz-test.example"), 0);
    // A common name too long for its field is not kept: cut, it would name the host it starts with.
    const auto longName = Parse("longcn");
    std::string start(47, '0');
    start += ".qz-test.example";
    EXPECT_NE(TlsCert::CheckHostName(longName.get(), start.c_str()), 0);
    start += 'x';
    EXPECT_NE(TlsCert::CheckHostName(longName.get(), start.c_str()), 0);
    EXPECT_STREQ(longName->mSubject.mCommonName, "");
    EXPECT_STREQ(longName->mSubject.mOrganization, "Qz Test Ltd");
    // An address host matches only an iPAddress entry (leaf has 127.0.0.1), written in full.
    for (const char* address : {"127.0.0.1", "127.0.0.1."}) EXPECT_EQ(TlsCert::CheckHostName(leaf.get(), address), 0) << address;
    for (const char* other : {"127.0.0.2", "127.1", "127.0.0.1.1", "0127.0.0.1", "::1"}) {
        EXPECT_NE(TlsCert::CheckHostName(leaf.get(), other), 0) << other;
    }
    EXPECT_NE(TlsCert::CheckHostName(nosan.get(), "127.0.0.1"), 0);
    // With DNS names the common name is not consulted.
    auto named = Parse("leaf");
    std::strcpy(named->mSubject.mCommonName, "other.qz-test.example");
    EXPECT_NE(TlsCert::CheckHostName(named.get(), "other.qz-test.example"), 0);
}

TEST_F(TlsCertTest, ChainsPassAndFailAsTheyShould) {
    const Bytes leaf = Der("leaf"), inter = Der("inter"), root = Der("root");
    // Without the root nothing is trusted; the failure names the server certificate's issuer.
    Outcome o = Check({leaf, inter}, "www.qz-test.example");
    EXPECT_EQ(o.mResult, TlsAuthority::kCertUntrusted);
    EXPECT_STREQ(o.mFailure.mIdentity.mCommonName, "Qz Test Intermediate");

    TrustRoot();
    EXPECT_EQ(Check({leaf, inter}, "www.qz-test.example").mResult, 0);
    EXPECT_EQ(Check({leaf, inter, root}, "api.qz-test.example").mResult, 0);
    EXPECT_EQ(Check({Der("leafsha1"), inter}, "www.qz-test.example").mResult, 0);
    EXPECT_EQ(Check({Der("nosan"), inter}, "cn-only.qz-test.example").mResult, 0);
    EXPECT_EQ(Check({inter}, "www.qz-test.example").mResult, TlsAuthority::kHostMismatch);

    // The intermediate alone does not vouch for the server certificate.
    EXPECT_EQ(Check({leaf}, "www.qz-test.example").mResult, TlsAuthority::kCertUntrusted);

    // Another host.
    o = Check({leaf, inter}, "www.elsewhere.example");
    EXPECT_EQ(o.mResult, TlsAuthority::kHostMismatch);
    EXPECT_STREQ(o.mFailure.mIdentity.mCommonName, "www.qz-test.example");
    EXPECT_EQ(Check({leaf, inter}, "www.elsewhere.example", TlsCert::Now(), true).mResult, 0);

    // Signed with MD5: a correct signature, refused.
    EXPECT_EQ(Check({Der("leafmd5"), inter}, "www.qz-test.example").mResult, TlsAuthority::kCertUntrusted);

    // A second certificate that is not a CA; the failure still names the first one's issuer.
    o = Check({Der("child"), leaf, inter}, "www.qz-test.example");
    EXPECT_EQ(o.mResult, TlsAuthority::kCertUntrusted);
    EXPECT_STREQ(o.mFailure.mIdentity.mCommonName, "www.qz-test.example");

    // inter allows no CA below it.
    EXPECT_EQ(Check({Der("leaf2"), Der("inter2"), inter}, "www.qz-test.example").mResult, TlsAuthority::kCertUntrusted);
}

TEST_F(TlsCertTest, DatesAreCheckedAgainstTheCurrentTime) {
    TrustRoot();
    const Bytes expired = Der("expired"), inter = Der("inter");
    Outcome o = Check({expired, inter}, "www.qz-test.example");
    EXPECT_EQ(o.mResult, TlsAuthority::kCertUntrusted);
    EXPECT_STREQ(o.mFailure.mIdentity.mCommonName, "www.qz-test.example");
    // The same chain with a current server certificate passes: the date alone made the difference.
    EXPECT_EQ(Check({Der("leaf"), inter}, "www.qz-test.example").mResult, 0);
    // In 2020 the intermediate was not valid yet.
    const int64_t midsummer2020 = 1592697600;
    EXPECT_EQ(Check({expired, inter}, "www.qz-test.example", midsummer2020).mResult, TlsAuthority::kCertUntrusted);
    EXPECT_EQ(Check({expired, inter}, "www.qz-test.example", midsummer2020, true).mResult, 0);
    // A certificate not yet valid, and one whose authority has expired.
    const Bytes leaf = Der("leaf");
    EXPECT_EQ(Check({leaf, inter}, "www.qz-test.example", TlsCert::Now() - 86400 * 2).mResult,
              TlsAuthority::kCertUntrusted);
    EXPECT_EQ(Check({leaf, inter}, "www.qz-test.example", TlsCert::Now() + 86400 * 60).mResult,
              TlsAuthority::kCertUntrusted);

    const struct {
        const char* text;
        int64_t seconds;
    } times[] = {
        {"700101000000Z", 0},          {"491231235959Z", 2524607999},  {"500101000000Z", -631152000},
        {"20000229120000Z", 951825600}, {"99991231235959Z", 253402300799}, {"20010229000000Z", kCertTimeInvalid},
        {"700101000000", kCertTimeInvalid}, {"7001010000Z", kCertTimeInvalid}, {"701301000000Z", kCertTimeInvalid},
        {"70010100000aZ", kCertTimeInvalid}, {"", kCertTimeInvalid},
    };
    for (const auto& t : times) EXPECT_EQ(TlsCert::ParseTime(t.text), t.seconds) << t.text;
}

// The issuer's key length matches any forged signature of the right size; an algorithm outside the
// known digests used to pass on that alone.
TEST_F(TlsCertTest, ForgedSignatureWithAnUnknownAlgorithmFails) {
    TrustRoot();
    Bytes forged = Der("leaf");
    static const uint8_t kSha256Rsa[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b};
    const auto last = std::find_end(forged.begin(), forged.end(), std::begin(kSha256Rsa), std::end(kSha256Rsa));
    ASSERT_NE(last, forged.end());
    last[10] = 0x63;  // an identifier no table knows
    for (size_t i = forged.size() - 256; i < forged.size(); ++i) forged[i] = uint8_t(i * 7);
    const auto cert = Parse(forged);
    EXPECT_EQ(cert->mSignatureAlgorithm, kOidUnknown);
    EXPECT_EQ(cert->mDigestLength, 0);
    EXPECT_EQ(Check({forged, Der("inter")}, "www.qz-test.example").mResult, TlsAuthority::kCertUntrusted);
}

TEST_F(TlsCertTest, MalformedInputIsRejectedCleanly) {
    const Bytes leaf = Der("leaf");
    // Every truncation of a certificate fails to parse, without reading past the end.
    for (size_t size = 0; size < leaf.size(); size += (size < 64 ? 1 : 37)) {
        const Bytes cut(leaf.begin(), leaf.begin() + long(size));
        int32_t result = 0;
        Parse(cut, &result);
        EXPECT_LT(result, 0) << size;
    }
    // Certificate lists whose lengths do not add up, and a certificate that is not one.
    Bytes message = Chain({leaf});
    X509Cert server;
    CertFailure failure{};
    for (int32_t cut : {0, 2, 3, 5, int32_t(message.size()) - 1}) {
        EXPECT_EQ(TlsAuthority::CheckServerChain(message.data(), cut, "www.qz-test.example", TlsCert::Now(), false,
                                                 &failure, &server),
                  TlsAuthority::kMalformed)
            << cut;
    }
    const Bytes junk(300, 0x30);
    EXPECT_EQ(Check({junk}, "www.qz-test.example").mResult, TlsAuthority::kCertUnparsed);
    EXPECT_EQ(Check({}, "www.qz-test.example").mResult, TlsAuthority::kMalformed);
    // Long-form lengths beyond the data, and indefinite lengths.
    int32_t tag = 0, length = 0;
    const uint8_t longForm[] = {0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x00};
    const uint8_t indefinite[] = {0x30, 0x80, 0x00, 0x00};
    const uint8_t fits[] = {0x04, 0x82, 0x00, 0x01, 0xaa};
    EXPECT_EQ(TlsCert::ReadAsn1Header(longForm, int32_t(sizeof longForm), &tag, &length), -1);
    EXPECT_EQ(TlsCert::ReadAsn1Header(indefinite, int32_t(sizeof indefinite), &tag, &length), -1);
    EXPECT_EQ(TlsCert::ReadAsn1Header(fits, int32_t(sizeof fits), &tag, &length), 4);
    EXPECT_EQ(length, 1);
}

int32_t CountCas(bool builtIn) {
    int32_t count = 0;
    for (const CaRecord* ca = TlsAuthority::FirstCa(); ca; ca = ca->mpNext) count += ca->mbBuiltIn == builtIn;
    return count;
}

TEST_F(TlsCertTest, ImportsVerifyEachCertificateAndSkipDuplicates) {
    // The second is neither self-signed nor signed by a known authority.
    const std::string three = Pem("root") + Pem("leaf") + Pem("other");
    EXPECT_EQ(TlsAuthority::AddCaCerts(three.c_str(), int32_t(three.size())), 2);
    EXPECT_EQ(CountCas(false), 2);
    EXPECT_EQ(TlsAuthority::AddCaCerts(Pem("root").c_str(), int32_t(Pem("root").size())), 0);
    // Now inter is signed by a known authority, and the old marker form is read too.
    std::string inter = Pem("inter");
    inter.replace(inter.find("BEGIN CERTIFICATE"), 17, "BEGIN X509 CERTIFICATE");
    inter.replace(inter.find("END CERTIFICATE"), 15, "END X509 CERTIFICATE");
    EXPECT_EQ(TlsAuthority::AddCaCerts(inter.c_str(), int32_t(inter.size())), 1);
    TlsAuthority::ClearDynamicCas();
    EXPECT_EQ(CountCas(false), 0);

    // DER without PEM; an unverifiable first certificate stops the import.
    const Bytes der = Der("other");
    EXPECT_EQ(TlsAuthority::AddCaCerts(reinterpret_cast<const char*>(der.data()), int32_t(der.size())), 1);
    const std::string leafFirst = Pem("leaf") + Pem("root");
    EXPECT_EQ(TlsAuthority::AddCaCerts(leafFirst.c_str(), int32_t(leafFirst.size())), TlsAuthority::kImportFailed);
    EXPECT_EQ(TlsAuthority::AddCaCerts("not a certificate", 17), TlsAuthority::kImportFailed);
    const std::string huge = "-----BEGIN CERTIFICATE-----\n" + std::string(6000, 'A') + "\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(TlsAuthority::AddCaCerts(huge.c_str(), int32_t(huge.size())), TlsAuthority::kImportTooLarge);
    // A later block that is too large ends the import; one that does not parse is skipped.
    const std::string mixed = Pem("root") + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" +
                              Pem("inter") + huge + Pem("other");
    TlsAuthority::ClearDynamicCas();
    EXPECT_EQ(TlsAuthority::AddCaCerts(mixed.c_str(), int32_t(mixed.size())), 2);
}

// Imported without verification, an authority is checked when it is first needed.
TEST_F(TlsCertTest, UnverifiedAuthoritiesAreCheckedAtFirstUse) {
    const std::string both = Pem("root") + Pem("inter");
    EXPECT_EQ(TlsAuthority::ImportCerts(both.c_str(), int32_t(both.size()), false), 2);
    EXPECT_EQ(Check({Der("leaf")}, "www.qz-test.example").mResult, 0);
    for (const CaRecord* ca = TlsAuthority::FirstCa(); ca; ca = ca->mpNext) {
        if (!ca->mbBuiltIn) {
            EXPECT_EQ(ca->mpPending, nullptr) << ca->mIdentity.mCommonName;
        }
    }
    // An intermediate whose own issuer is not trusted cannot vouch for anything; the failure names
    // the authority that is missing.
    TlsAuthority::ClearDynamicCas();
    const std::string inter = Pem("inter");
    EXPECT_EQ(TlsAuthority::ImportCerts(inter.c_str(), int32_t(inter.size()), false), 1);
    const Outcome o = Check({Der("leaf")}, "www.qz-test.example");
    EXPECT_EQ(o.mResult, TlsAuthority::kCertUntrusted);
    EXPECT_STREQ(o.mFailure.mIdentity.mCommonName, "Qz Test Root");
}

// Pending authorities that vouch for each other end the check instead of recursing forever.
TEST_F(TlsCertTest, PendingAuthoritiesInACycleAreNotTrusted) {
    const std::string cycle = Pem("cyca") + Pem("cycb");
    EXPECT_EQ(TlsAuthority::ImportCerts(cycle.c_str(), int32_t(cycle.size()), false), 2);
    EXPECT_EQ(Check({Der("cycleaf")}, "www.qz-test.example").mResult, TlsAuthority::kCertUntrusted);
}

TEST_F(TlsCertTest, SystemStoreSuppliesBuiltInAuthorities) {
    const Bytes store = QZTest::ReadFileBytes(TlsAuthority::kSystemStore);
    if (store.empty()) GTEST_SKIP() << "no system trust store";
    EXPECT_GT(CountCas(true), 50);
    TrustRoot();
    TlsAuthority::ClearDynamicCas();
    EXPECT_GT(CountCas(true), 50);
    EXPECT_EQ(CountCas(false), 0);
    bool found = false;
    for (const CaRecord* ca = TlsAuthority::FirstCa(); ca; ca = ca->mpNext) {
        found |= std::strcmp(ca->mIdentity.mCommonName, "ISRG Root X1") == 0;
    }
    EXPECT_TRUE(found);
}

}  // namespace
