// The primitives against published vectors and against the openssl command on random inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/lib/CryptAes.h"
#include "net/lib/CryptArc4.h"
#include "net/lib/CryptCpu.h"
#include "net/lib/CryptHmac.h"
#include "net/lib/CryptMD2.h"
#include "net/lib/CryptMD5.h"
#include "net/lib/CryptRsa.h"
#include "net/lib/CryptSha1.h"
#include "net/lib/CryptSha256.h"
#include "net/lib/CryptSha512.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes two lower-case digits per byte, high half first, so 0x0b becomes "0b". The expected
// strings in these tests use the same form, and upper-case openssl output is lowered before it is
// compared.
std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }

// Reads two digits per byte and drops a lone last digit, so callers pass an even count; the
// generic RSA test puts a 0 in front of "10003" for this reason.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The generator is taken by reference, so consecutive calls continue one sequence. With the fixed
// seeds used here every run sees the same inputs, and a failure can be repeated.
Bytes Random(std::mt19937& random, size_t size) {
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(random());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The first whitespace-separated word of each output line.
std::vector<std::string> FirstWords(const std::string& output) {
    std::vector<std::string> words;
    std::istringstream lines(output);
    // When a line has no space, find returns npos and substr keeps the whole line, so output of
    // one bare word per line works too.
    for (std::string line; std::getline(lines, line);) words.push_back(line.substr(0, line.find(' ')));
    return words;
}

std::string Md2(const Bytes& data) {
    CryptMD2Context c;
    CryptMD2::Init(&c);
    CryptMD2::Update(&c, data.data(), int32_t(data.size()));
    uint8_t out[16];
    // Final needs room for the full 16 bytes here; DigestOutputSizes shows that MD2 writes nothing
    // when given less.
    CryptMD2::Final(&c, out, 16);
    return Hex(out, 16);
}

// Feeds the data in pieces of varying size, so block boundaries fall everywhere.
template <typename Context, typename Length>
std::string Digest(void (*init)(Context*), void (*update)(Context*, const void*, Length),
                   void (*final)(Context*, void*, int32_t), int32_t size, const Bytes& data) {
    Context c;
    init(&c);
    // The piece sizes run 1, 4, 13, 40, 24, 73, 26 and so on, staying within 1 to 97, so some
    // updates fall inside a 64-byte block and others cross its end. The last piece is cut to what
    // remains. Empty data skips the loop, which tests Final straight after Init.
    for (size_t done = 0, piece = 1; done < data.size(); done += piece, piece = piece * 3 % 97 + 1) {
        if (piece > data.size() - done) piece = data.size() - done;
        // Length is deduced from the update function's own signature, so the cast fits whichever
        // integer type that digest takes.
        update(&c, data.data() + done, Length(piece));
    }
    // Large enough for SHA-512, the longest digest passed through here.
    uint8_t out[64];
    final(&c, out, size);
    return Hex(out, size_t(size));
}
std::string Md5(const Bytes& d) { return Digest(CryptMD5::Init, CryptMD5::Update, CryptMD5::Final, 16, d); }
std::string Sha1(const Bytes& d) { return Digest(CryptSha1::Init, CryptSha1::Update, CryptSha1::Final, 20, d); }
std::string Sha256(const Bytes& d) {
    return Digest(CryptSha256::Init, CryptSha256::Update, CryptSha256::Final, 32, d);
}
std::string Sha384(const Bytes& d) {
    // SHA-384 shares the SHA-512 context, Update and Final; only the initial state and the 48-byte
    // output differ.
    return Digest(CryptSha512::Init384, CryptSha512::Update, CryptSha512::Final, 48, d);
}
std::string Sha512(const Bytes& d) { return Digest(CryptSha512::Init, CryptSha512::Update, CryptSha512::Final, 64, d); }

// Runs the body once with the hardware paths and once with the portable code.
template <typename Body>
void BothPaths(Body body) {
    for (bool hardware : {true, false}) {
        // Names the path in a failure message, since the same body runs twice and the values alone
        // would not tell which run failed.
        SCOPED_TRACE(hardware ? "hardware path" : "portable path");
        CryptCpu::AllowHardware(hardware);
        body();
    }
    // The switch outlives the call, so it is turned back on for later tests. An ASSERT failing
    // inside the body returns only from that lambda, so this line is still reached.
    CryptCpu::AllowHardware(true);
}

TEST(Crypt, DigestsMatchPublishedVectors) {
    const std::string million(1000000, 'a');
    const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // These 56 characters are one too many for single-block padding with a 64-byte block: 56 + 1 +
    // 8 = 65, so the hash has to add a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        std::string (*digest)(const Bytes&);
        std::string input, expected;
    };
    const Case cases[] = {
        {Md2, "", "8350e5a3e24c153df2275c9f80692773"},
        {Md2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {Md2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {Md2, alnum, "da33def2a42df13975352846c30338cd"},
        {Md2, digits, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        {Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {Md5, alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Md5, digits, "57edf4a22be3c955ac49da2e2107b67a"},
        {Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Sha1, two, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Sha1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Sha256, two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {Sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {Sha384, "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {Sha512, million,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
         "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    BothPaths([&] {
        // The message shows at most 20 characters of the input, or a failure on the million-letter
        // string would flood the log.
        for (const Case& c : cases) EXPECT_EQ(c.digest(Text(c.input)), c.expected) << c.input.substr(0, 20);
    });
}

TEST(Crypt, DigestOutputSizes) {
    CryptMD5Context md5;
    CryptMD5::Init(&md5);
    CryptMD5::Update(&md5, "abc", -1);  // string length
    char text[40];
    std::memset(text, 'x', sizeof text);
    // A size of 33 asks MD5 for text: 32 hex digits and the terminator. The buffer is filled with
    // 'x' beforehand, so a missing terminator would show in the comparison.
    CryptMD5::Final(&md5, text, 33);
    EXPECT_STREQ(text, "900150983cd24fb0d6963f7d28e17f72");

    CryptMD5::Init(&md5);
    CryptMD5::Update(&md5, "abc", 3);
    uint8_t part[8] = {};
    // A size below 16 truncates the MD5 digest: the first four bytes, 90015098, are written and
    // the other four stay zero.
    CryptMD5::Final(&md5, part, 4);
    EXPECT_EQ(Hex(part, 8), "9001509800000000");

    CryptMD2Context md2;
    CryptMD2::Init(&md2);
    CryptMD2::Update(&md2, "abc", -1);
    uint8_t untouched[16] = {};
    // MD2 differs from MD5 and SHA-1 here: with 15 bytes of room it writes nothing at all, not a
    // shortened digest.
    CryptMD2::Final(&md2, untouched, 15);
    EXPECT_EQ(Hex(untouched, 16), std::string(32, '0'));

    CryptSha1Context sha1;
    CryptSha1::Init(&sha1);
    CryptSha1::Update(&sha1, "abc", 3);
    uint8_t five[8] = {};
    // SHA-1 truncates as MD5 does, so five bytes are written and the last three keep their zeros.
    CryptSha1::Final(&sha1, five, 5);
    EXPECT_EQ(Hex(five, 8), "a9993e3647000000");
}

// Random sizes around the block and padding boundaries, hashed by `openssl dgst` in one call each.
TEST(Crypt, DigestsAgreeWithOpenssl) {
    QZTest::TempDir dir;
    std::mt19937 random(20);
    // With 64-byte blocks, 55 bytes are the most that fit with their padding (55 + 1 + 8 = 64) and
    // 56 spill into another block. For SHA-384 and SHA-512, with 128-byte blocks and a 16-byte
    // length, the same step lies between 111 and 112.
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 4097, 65536 + 7, 300001};
    std::vector<Bytes> inputs;
    std::vector<std::string> argvTail;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        inputs.push_back(Random(random, sizes[i]));
        const std::string path = dir / ("in" + std::to_string(i));
        ASSERT_TRUE(QZTest::WriteFileBytes(path, inputs.back().data(), inputs.back().size()));
        // Paths are appended in the order of the inputs, so output line i of openssl belongs to
        // inputs[i].
        argvTail.push_back(path);
    }
    struct Algorithm {
        const char* option;
        std::string (*digest)(const Bytes&);
    };
    for (const Algorithm& a : {Algorithm{"-md5", Md5}, Algorithm{"-sha1", Sha1}, Algorithm{"-sha256", Sha256},
                               Algorithm{"-sha384", Sha384}, Algorithm{"-sha512", Sha512}}) {
        // The -r option prints the digest first on each line, which is where FirstWords looks for
        // it.
        std::vector<std::string> argv = {"openssl", "dgst", a.option, "-r"};
        argv.insert(argv.end(), argvTail.begin(), argvTail.end());
        const QZTest::CommandResult result = QZTest::RunCommand(argv);
        ASSERT_EQ(result.mExitCode, 0) << a.option;
        const std::vector<std::string> expected = FirstWords(result.mOutput);
        // Guards the indexing below: a missing output line stops the test before expected[i] could
        // run past the end.
        ASSERT_EQ(expected.size(), inputs.size());
        // The openssl answers are computed once per algorithm and serve both code paths.
        BothPaths([&] {
            for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(a.digest(inputs[i]), expected[i]) << a.option << " " << sizes[i];
        });
    }
}

std::string Hmac(CryptHash hash, const Bytes& key, const Bytes& data) {
    uint8_t out[32];
    CryptHmac::Compute(hash, key.data(), int32_t(key.size()), data.data(), uint32_t(data.size()), out, 32);
    // The buffer has room for SHA-256, the longest of the three hashes used; only the chosen
    // hash's own size is printed, 16 bytes for MD5 or 20 for SHA-1.
    return Hex(out, size_t(CryptDigests::Size(hash)));
}

TEST(Crypt, HmacMatchesPublishedVectorsAndOpenssl) {
    // RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-256) test cases 1, 2 and 6 (a key longer than a block).
    const Bytes key1(16, 0x0b), key1s(20, 0x0b), longKey(131, 0xaa), longKey80(80, 0xaa);
    const Bytes hi = Text("Hi There"), jefe = Text("Jefe"), what = Text("what do ya want for nothing?");
    const Bytes large = Text("Test Using Larger Than Block-Size Key - Hash Key First");
    EXPECT_EQ(Hmac(CryptHash::kMd5, key1, hi), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(Hmac(CryptHash::kMd5, jefe, what), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(Hmac(CryptHash::kMd5, longKey80, large), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    EXPECT_EQ(Hmac(CryptHash::kSha1, key1s, hi), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(Hmac(CryptHash::kSha1, jefe, what), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Hmac(CryptHash::kSha1, longKey80, large), "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(Hmac(CryptHash::kSha256, key1s, hi), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Hmac(CryptHash::kSha256, jefe, what), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hmac(CryptHash::kSha256, longKey, large), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");

    // Random keys (shorter than, equal to and longer than a block) and data against openssl.
    QZTest::TempDir dir;
    // A fixed seed of its own keeps these keys and messages independent of the other tests and of
    // the order they run in.
    std::mt19937 random(4231);
    struct Algorithm {
        CryptHash hash;
        const char* digest;
    };
    // All three hashes have 64-byte blocks, so 64 is the longest key used as it stands, and 65 is
    // the shortest that HMAC hashes first.
    for (size_t keySize : {1, 20, 64, 65, 200}) {
        // The data length follows the key size, from 10 bytes for a 1-byte key to 1403 for 200,
        // and none of the lengths is a multiple of 64.
        const Bytes key = Random(random, keySize), data = Random(random, keySize * 7 + 3);
        ASSERT_TRUE(QZTest::WriteFileBytes(dir / "data", data.data(), data.size()));
        for (const Algorithm& a : {Algorithm{CryptHash::kMd5, "md5"}, Algorithm{CryptHash::kSha1, "sha1"},
                                   Algorithm{CryptHash::kSha256, "sha256"}}) {
            // The key goes over as hex because raw random bytes could hold a NUL, which would end
            // a command-line argument early.
            const QZTest::CommandResult result = QZTest::RunCommand(
                {"openssl", "mac", "-digest", a.digest, "-macopt", "hexkey:" + Hex(key), "-in", dir / "data", "HMAC"});
            ASSERT_EQ(result.mExitCode, 0);
            // If openssl prints nothing, at() throws and the test fails, where plain indexing
            // would read past the end.
            std::string expected = FirstWords(result.mOutput).at(0);
            // Lowered to match the digits that Hex writes.
            for (char& ch : expected) ch = char(std::tolower(ch));
            EXPECT_EQ(Hmac(a.hash, key, data), expected) << a.digest << " key " << keySize;
        }
    }
}

TEST(Crypt, HmacContextServesConsecutiveMessages) {
    const Bytes key = Text("record key");
    CryptHmacContext c;
    // Init runs once for all three messages, so Final must leave the context keyed and ready for
    // the next one. Anything left over from the previous message would make the MAC differ from
    // the one-shot result, which starts from a new context.
    CryptHmac::Init(&c, CryptHash::kSha1, key.data(), int32_t(key.size()));
    for (const char* message : {"first record", "second", ""}) {
        // The last message is empty, so this call passes a length of zero and the MAC must still
        // be right.
        CryptHmac::Update(&c, message, uint32_t(std::strlen(message)));
        uint8_t mac[20];
        CryptHmac::Final(&c, mac, 20);
        EXPECT_EQ(Hex(mac, 20), Hmac(CryptHash::kSha1, key, Text(message))) << message;
    }
}

TEST(Crypt, Tls12PrfAgreesWithOpensslKdf) {
    std::mt19937 random(5246);
    // The PRF produces 32 bytes per HMAC-SHA256 step. So 1 is a cut first step, 32 exactly one, 48
    // one and a half, and 104 and 200 end 8 bytes into their last step.
    for (int32_t length : {1, 32, 48, 104, 200}) {
        // A length of 48 gets a 48-byte secret; the others get 20 to 69 bytes by this formula, for
        // example 21 for length 1 and 52 for length 32.
        const Bytes secret = Random(random, length == 48 ? 48 : 20 + size_t(length) % 50);
        const Bytes seed = Random(random, 64);
        const std::string label = length == 48 ? "master secret" : "key expansion";
        Bytes out(static_cast<size_t>(length));
        CryptPrf::Tls12(secret.data(), int32_t(secret.size()), label.c_str(), seed.data(), int32_t(seed.size()),
                        out.data(), length);
        // TLS 1.2 defines the PRF seed as the label followed by the seed. Tls12 takes the two
        // separately, while openssl gets them already joined in that order.
        const QZTest::CommandResult result = QZTest::RunCommand(
            {"openssl", "kdf", "-keylen", std::to_string(length), "-kdfopt", "digest:SHA256", "-kdfopt",
             "hexsecret:" + Hex(secret), "-kdfopt", "hexseed:" + Hex(Text(label)) + Hex(seed), "TLS1-PRF"});
        ASSERT_EQ(result.mExitCode, 0);
        std::string expected;
        // Keeps just the hex digits, lowered, so separators and line ends in the output do not
        // matter.
        for (char ch : result.mOutput) {
            if (std::isxdigit(static_cast<unsigned char>(ch))) expected += char(std::tolower(ch));
        }
        EXPECT_EQ(Hex(out), expected) << length;
    }
}

// The data is taken by value because the cipher works in place; the caller's buffer stays intact
// for later comparisons. Each call makes its own context, so chaining starts from the given IV
// every time.
Bytes AesCbc(const Bytes& key, const Bytes& iv, Bytes data, bool decrypt) {
    CryptAesContext c;
    CryptAes::Init(&c, key.data(), int32_t(key.size()), decrypt, iv.data());
    if (decrypt) {
        CryptAes::DecryptCbc(&c, data.data(), int32_t(data.size()));
    } else {
        CryptAes::EncryptCbc(&c, data.data(), int32_t(data.size()));
    }
    return data;
}

TEST(Crypt, AesMatchesPublishedVectors) {
    const Bytes zeroIv(16, 0), countingIv = FromHex("000102030405060708090a0b0c0d0e0f");
    Bytes key256;
    // Builds the key 00 01 02 up to 1f; its first half, 00 to 0f, is the 128-bit key.
    for (int i = 0; i < 32; ++i) key256.push_back(uint8_t(i));
    const Bytes key128(key256.begin(), key256.begin() + 16);
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    // SP 800-38A F.2.1 and F.2.5: CBC over four blocks.
    const Bytes spKey128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes spKey256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes spPlain = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    BothPaths([&] {
        // FIPS-197 appendix C: one block, so CBC with a zero IV is the bare cipher.
        EXPECT_EQ(Hex(AesCbc(key128, zeroIv, plain, false)), "69c4e0d86a7b0430d8cdb78070b4c55a");
        EXPECT_EQ(Hex(AesCbc(key256, zeroIv, plain, false)), "8ea2b7ca516745bfeafc49904b496089");
        // The direction is fixed at Init, so decryption is a separate setup and needs a vector of
        // its own.
        EXPECT_EQ(AesCbc(key256, zeroIv, FromHex("8ea2b7ca516745bfeafc49904b496089"), true), plain);
        const std::string cbc128 =
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
            "3ff1caa1681fac09120eca307586e1a7";
        const std::string cbc256 =
            "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
            "b2eb05e2c39be9fcda6c19078c6a9d1b";
        // Four blocks also test the chaining, which a single block with a zero IV cannot show.
        EXPECT_EQ(Hex(AesCbc(spKey128, countingIv, spPlain, false)), cbc128);
        EXPECT_EQ(Hex(AesCbc(spKey256, countingIv, spPlain, false)), cbc256);
        EXPECT_EQ(AesCbc(spKey128, countingIv, FromHex(cbc128), true), spPlain);
        EXPECT_EQ(AesCbc(spKey256, countingIv, FromHex(cbc256), true), spPlain);
    });
}

TEST(Crypt, AesCbcChainsAcrossCallsAndLeavesPartialBlocks) {
    std::mt19937 random(197);
    // Of the 36 bytes, the partial-block check uses the first 20 and the split check the first 32.
    // The same bytes serve as plaintext and as ciphertext, since CBC without padding accepts any
    // whole blocks.
    const Bytes key = Random(random, 16), iv = Random(random, 16), data = Random(random, 36);
    BothPaths([&] {
        for (bool decrypt : {false, true}) {
            // A length of 20 processes one block and leaves the last four bytes.
            const Bytes one = AesCbc(key, iv, Bytes(data.begin(), data.begin() + 20), decrypt);
            // Bytes 16 to 19 have to come out as they went in, whichever direction is used.
            EXPECT_TRUE(std::equal(data.begin() + 16, data.begin() + 20, one.begin() + 16));
            // Two calls of 16 bytes equal one call of 32, and the chaining value is the last ciphertext.
            Bytes split(data.begin(), data.begin() + 32);
            CryptAesContext c;
            CryptAes::Init(&c, key.data(), 16, decrypt, iv.data());
            // There is no second Init between the two calls, so the second block is right only if
            // the first call stored its last ciphertext block in the context.
            decrypt ? CryptAes::DecryptCbc(&c, split.data(), 16) : CryptAes::EncryptCbc(&c, split.data(), 16);
            decrypt ? CryptAes::DecryptCbc(&c, split.data() + 16, 16) : CryptAes::EncryptCbc(&c, split.data() + 16, 16);
            const Bytes whole = AesCbc(key, iv, Bytes(data.begin(), data.begin() + 32), decrypt);
            EXPECT_EQ(split, whole);
            // When decrypting, the ciphertext is the input, so its last block is in data; when
            // encrypting, it is the output, so it is in whole.
            const uint8_t* lastCipher = decrypt ? data.data() + 16 : whole.data() + 16;
            EXPECT_EQ(Hex(c.mIv, 16), Hex(lastCipher, 16));
        }
    });
    // Other key lengths leave an empty context that changes nothing.
    CryptAesContext c;
    // AES-192 keys (24 bytes) are not supported. Init reports this only through a round count of
    // zero, and a later EncryptCbc call leaves the buffer as it was.
    CryptAes::Init(&c, key.data(), 24, false, iv.data());
    EXPECT_EQ(c.mRounds, 0);
    Bytes untouched = data;
    CryptAes::EncryptCbc(&c, untouched.data(), 32);
    EXPECT_EQ(untouched, data);
}

TEST(Crypt, AesCbcAgreesWithOpensslEnc) {
    QZTest::TempDir dir;
    std::mt19937 random(38);
    for (int keyBits : {128, 256}) {
        for (size_t blocks : {1, 3, 4, 9, 257}) {
            const Bytes key = Random(random, size_t(keyBits / 8)), iv = Random(random, 16);
            const Bytes plain = Random(random, blocks * 16);
            ASSERT_TRUE(QZTest::WriteFileBytes(dir / "plain", plain.data(), plain.size()));
            const std::string cipher = "-aes-" + std::to_string(keyBits) + "-cbc";
            // Without -nopad openssl would add a full padding block to data that already ends on a
            // block boundary, and its output would be 16 bytes longer than ours.
            const QZTest::CommandResult result =
                QZTest::RunCommand({"openssl", "enc", cipher, "-nopad", "-K", Hex(key), "-iv", Hex(iv), "-in",
                                    dir / "plain", "-out", dir / "cipher"});
            ASSERT_EQ(result.mExitCode, 0);
            const Bytes expected = QZTest::ReadFileBytes(dir / "cipher");
            BothPaths([&] {
                EXPECT_EQ(AesCbc(key, iv, plain, false), expected) << keyBits << " bits, " << blocks << " blocks";
                // Decrypts the ciphertext made by openssl, not our own, so matching mistakes in
                // both directions cannot cancel out.
                EXPECT_EQ(AesCbc(key, iv, expected, true), plain) << keyBits << " bits, " << blocks << " blocks";
            });
        }
    }
}

// Encryption and decryption are the same operation for this cipher, so one helper covers both. The
// default single pass is the standard key setup, as the vectors below confirm.
Bytes Arc4(const Bytes& key, Bytes data, int32_t passes = 1) {
    CryptArc4Context c;
    CryptArc4::Init(&c, key.data(), int32_t(key.size()), passes);
    // Two pieces: the keystream continues from the stored indices.
    const size_t half = data.size() / 2;
    // For the 9 bytes of "Plaintext" the pieces are 4 and 5 bytes long; a keystream restarted for
    // the second piece would spoil everything after the fourth byte.
    CryptArc4::Apply(&c, data.data(), int32_t(half));
    CryptArc4::Apply(&c, data.data() + half, int32_t(data.size() - half));
    return data;
}

TEST(Crypt, Arc4MatchesPublishedVectorsAndOpenssl) {
    EXPECT_EQ(Hex(Arc4(Text("Key"), Text("Plaintext"))), "bbf316e8d940af0ad3");
    EXPECT_EQ(Hex(Arc4(Text("Wiki"), Text("pedia"))), "1021bf0420");
    EXPECT_EQ(Hex(Arc4(Text("Secret"), Text("Attack at dawn"))), "4543cb48deea40ac797757fb1333");
    // No key: the identity permutation's keystream.
    CryptArc4Context c;
    CryptArc4::Init(&c, nullptr, 0, 1);
    // With no key bytes to mix in, each state entry still equals its index.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c.mState[i], i);

    QZTest::TempDir dir;
    std::mt19937 random(7465);
    // The key has 16 bytes because openssl's rc4 cipher takes a 128-bit key.
    const Bytes key = Random(random, 16), plain = Random(random, 3000);
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "plain", plain.data(), plain.size()));
    const QZTest::CommandResult result =
        QZTest::RunCommand({"openssl", "enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K", Hex(key),
                            "-in", dir / "plain", "-out", dir / "cipher"});
    // RC4 sits in openssl's legacy provider, which an installation may lack. The skip comes after
    // the published vectors, so those are checked in any case.
    if (result.mExitCode != 0) GTEST_SKIP() << "openssl has no legacy provider for RC4";
    EXPECT_EQ(Arc4(key, plain), QZTest::ReadFileBytes(dir / "cipher"));
}

// A key made by openssl, with its modulus and exponent as bytes.
struct RsaKey {
    // The private key file, which openssl needs for the modulus query and for decryption.
    std::string mPath;
    // Both numbers are stored highest byte first, the order in which PublicOp hands them to
    // CryptRsa::Init.
    Bytes mModulus;
    Bytes mExponent;
};

RsaKey MakeKey(const QZTest::TempDir& dir, const std::string& name, int bits, int exponent) {
    RsaKey key;
    key.mPath = dir / (name + ".key");
    const QZTest::CommandResult made = QZTest::RunCommand(
        {"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits), "-pkeyopt",
         "rsa_keygen_pubexp:" + std::to_string(exponent), "-out", key.mPath});
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot be
    // used in a function that returns a key.
    EXPECT_EQ(made.mExitCode, 0);
    const QZTest::CommandResult modulus = QZTest::RunCommand({"openssl", "rsa", "-in", key.mPath, "-noout", "-modulus"});
    // The output has the form Modulus=HEX; everything after the equals sign is kept, and the line
    // end is stripped next so that FromHex sees digits only.
    std::string hex = modulus.mOutput.substr(modulus.mOutput.find('=') + 1);
    hex.erase(hex.find_last_not_of("\r\n") + 1);
    for (char& ch : hex) ch = char(std::tolower(ch));
    key.mModulus = FromHex(hex);
    // Takes the lowest byte first and inserts each one at the front, which gives the shortest
    // big-endian form: 65537 becomes 01 00 01, and 3 becomes 03.
    for (uint32_t e = uint32_t(exponent); e; e >>= 8) key.mExponent.insert(key.mExponent.begin(), uint8_t(e));
    return key;
}

// Init comes first, then SetData, then ModExp, which replaces the data in the context with the
// result. The result is returned at the full modulus length, leading zeros included, so it can be
// compared byte for byte with openssl's output.
Bytes PublicOp(const Bytes& modulus, const Bytes& exponent, const Bytes& data) {
    CryptRsaContext c;
    CryptRsa::Init(&c, modulus.data(), int32_t(modulus.size()), exponent.data(), int32_t(exponent.size()));
    CryptRsa::SetData(&c, data.data(), int32_t(data.size()));
    CryptRsa::ModExp(&c);
    return Bytes(c.mData, c.mData + c.mModulusLength);
}

// Raw RSA (no padding) by openssl against ModExp, for the fast exponents 65537 and 3.
TEST(Crypt, RsaPublicOperationAgreesWithOpenssl) {
    QZTest::TempDir dir;
    std::mt19937 random(8017);
    for (const auto& [bits, exponent] : {std::pair{1024, 65537}, std::pair{2048, 3}, std::pair{1536, 17}}) {
        const RsaKey key = MakeKey(dir, "k" + std::to_string(bits), bits, exponent);
        // Confirms that the hex was parsed in full: 1024 bits must give 128 bytes.
        ASSERT_EQ(key.mModulus.size(), size_t(bits / 8));
        for (int round = 0; round < 3; ++round) {
            // Without padding openssl wants a block exactly as long as the modulus and smaller in
            // value. The modulus has its top bit set, so a zero first byte is enough.
            Bytes data = Random(random, key.mModulus.size());
            data[0] = 0;  // below the modulus
            ASSERT_TRUE(QZTest::WriteFileBytes(dir / "data", data.data(), data.size()));
            const QZTest::CommandResult result =
                QZTest::RunCommand({"openssl", "pkeyutl", "-encrypt", "-inkey", key.mPath, "-pkeyopt",
                                    "rsa_padding_mode:none", "-in", dir / "data", "-out", dir / "out"});
            ASSERT_EQ(result.mExitCode, 0);
            EXPECT_EQ(Hex(PublicOp(key.mModulus, key.mExponent, data)), Hex(QZTest::ReadFileBytes(dir / "out")))
                << bits << " bits, e=" << exponent;
        }
    }
}

// The generic method (any exponent, odd-length and short moduli, data above the modulus) against
// Python's integers; the fast exponents with leading zero bytes must agree as well, and an even
// modulus (no RSA key's) still gets the right answer.
TEST(Crypt, RsaGenericExponentsAgreeWithPython) {
    // The loop gathers every case into one argument list, so Python starts once; the results are
    // kept in the same order for the comparison at the end.
    std::mt19937 random(3447);
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("rsa_reference.py")};
    std::vector<Bytes> results;
    // An empty exponent and "00" both mean zero, for which the result is 1. The 80-byte data with
    // a 65-byte modulus must be reduced, and data shorter than the modulus counts as a smaller
    // number. The 7-byte modulus has an exponent longer than itself.
    const struct {
        size_t modulusBytes;
        std::string exponent;
        size_t dataBytes;
        bool even = false;
    } cases[] = {
        {129, "010001", 129}, {129, "00000003", 100}, {33, "11", 33},    {64, "", 64},
        {64, "00", 64},       {65, "01", 65},         {65, "02", 80},    {200, "10003", 200},
        {512, "010001", 512}, {512, "c0ffee11", 511}, {7, "ffffffffffffffffffffffffffffffffff", 7},
        {1, "05", 1},         {96, "0123456789abcdef0123", 96},
        {65, "010001", 65, true}, {33, "c0ffee", 40, true},
    };
    for (const auto& c : cases) {
        Bytes modulus = Random(random, c.modulusBytes);
        // The top bit keeps the modulus at its full byte length, and the low bit then decides
        // between odd and even. For the 1-byte modulus both steps act on the same byte, giving an
        // odd value of at least 129.
        modulus[0] |= 0x80;
        modulus.back() = c.even ? uint8_t(modulus.back() & 0xFE) : uint8_t(modulus.back() | 1);
        // FromHex needs an even digit count, so "10003" is read as "010003".
        const Bytes exponent = FromHex(c.exponent.size() % 2 ? "0" + c.exponent : c.exponent);
        const Bytes data = Random(random, c.dataBytes);
        argv.push_back(Hex(modulus) + ":" + Hex(exponent) + ":" + Hex(data));
        results.push_back(PublicOp(modulus, exponent, data));
    }
    const QZTest::CommandResult result = QZTest::RunCommand(argv);
    ASSERT_EQ(result.mExitCode, 0);
    const std::vector<std::string> expected = FirstWords(result.mOutput);
    ASSERT_EQ(expected.size(), results.size());
    // The first two arguments are the interpreter and the script, so case i is argument i + 2;
    // printing it gives the exact numbers of a failing case.
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(Hex(results[i]), expected[i]) << argv[i + 2];
}

// A padded block encrypted with ModExp is what openssl's PKCS #1 decryption accepts.
TEST(Crypt, Pkcs1Type2PaddingDecryptsWithOpenssl) {
    QZTest::TempDir dir;
    const RsaKey key = MakeKey(dir, "pad", 1024, 65537);
    std::mt19937 random(2313);
    const Bytes message = Random(random, 48);
    CryptRsaContext c;
    CryptRsa::Init(&c, key.mModulus.data(), int32_t(key.mModulus.size()), key.mExponent.data(),
                   int32_t(key.mExponent.size()));
    ASSERT_EQ(CryptRsa::PadPkcs1(&c, message.data(), int32_t(message.size())), 0);
    // For this 1024-bit key k is 128. The block is 00 02, then 77 padding bytes at 2 to 78, a zero
    // at 79, and the 48-byte message from 80 to 127.
    const int32_t k = c.mModulusLength;
    EXPECT_EQ(c.mData[0], 0);
    EXPECT_EQ(c.mData[1], 2);
    // The receiver takes the first zero after the 02 as the end of the padding, so a zero among
    // these bytes would make it start the message too early.
    for (int32_t i = 2; i < k - 49; ++i) EXPECT_NE(c.mData[i], 0) << i;
    EXPECT_EQ(c.mData[k - 49], 0);
    EXPECT_EQ(Bytes(c.mData + k - 48, c.mData + k), message);

    // Overwrites the padded block with the ciphertext, which is why the layout is checked before
    // this call.
    CryptRsa::ModExp(&c);
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "cipher", c.mData, size_t(k)));
    const QZTest::CommandResult result = QZTest::RunCommand(
        {"openssl", "pkeyutl", "-decrypt", "-inkey", key.mPath, "-in", dir / "cipher", "-out", dir / "plain"});
    ASSERT_EQ(result.mExitCode, 0);
    EXPECT_EQ(QZTest::ReadFileBytes(dir / "plain"), message);

    // Too long to leave eight padding bytes.
    const Bytes tooLong(size_t(k - 10), 0x41);
    // Three fixed bytes, eight bytes of padding and 118 of message make 129, one more than the 128
    // available.
    EXPECT_EQ(CryptRsa::PadPkcs1(&c, tooLong.data(), int32_t(tooLong.size())), -1);
    // One byte less fits exactly: 3 + 8 + 117 = 128. The same buffer is reused with a shorter
    // length.
    EXPECT_EQ(CryptRsa::PadPkcs1(&c, tooLong.data(), k - 11), 0);
}

}  // namespace
