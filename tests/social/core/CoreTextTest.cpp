/*
 * Checks the text helpers of CoreText against fixed inputs, then runs URL decoding, base64
 * decoding and URL encoding over tables of strings whose expected answers come from a Python
 * script. The tests share no state beyond the hex helper, so their order does not matter. The
 * Python comparison writes one JSON request, reads one JSON answer and matches the two by index.
 */
#include "social/core/CoreText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;

// Writes the high nibble first, in lowercase, so the byte 0x41 gives "41" and an empty result
// gives "".
std::string Hex(const Bytes& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

TEST(CoreText, EncodingEdges) {
    EXPECT_EQ(stringURLEncode("a b&c"), "a%20b%26c");
    // The second argument lists characters to leave as they are: "&" survives here, while the
    // space is still escaped.
    EXPECT_EQ(stringURLEncode("a b&c", "&"), "a%20b&c");
    EXPECT_EQ(stringURLEncode("me@example.com", "@"), "me@example.com");
    EXPECT_EQ(stringURLEncode("$&+,/:;=?@ #<>\"\t\n%"),
              "%24%26%2B%2C%2F%3A%3B%3D%3F%40%20%23%3C%3E%22%09%0A%25");
    EXPECT_EQ(stringURLEncode("Az09-_.!~*'()"), "Az09-_.!~*'()");
    // "#" is escaped even when the caller lists it as allowed.
    EXPECT_EQ(stringURLEncode("#", "#"), "%23");
    // Text is escaped byte by byte, so one two-byte UTF-8 character gives two escapes.
    EXPECT_EQ(stringURLEncode("\xc3\xa9"), "%C3%A9");

    EXPECT_EQ(stringURLDecode("a%2fb"), "a/b");
    // Decoding is a single pass: "%25" becomes "%", and the "%24" this forms is not decoded again.
    EXPECT_EQ(stringURLDecode("%2524"), "%24");

    struct Case {
        const char* text;
        const char* hex;
    };
    // Characters outside the alphabet are skipped, an unpadded last group is dropped ("QUJDQQ"
    // keeps just the three bytes of "QUJD"), and decoding ends at the first padded position, so
    // the second half of "QUJD=QUJD" is ignored.
    for (const Case& c : std::vector<Case>{{"QUI=", "4142"},
                                           {"QQ==", "41"},
                                           {"Q Q\n=*=", "41"},
                                           {"QUI", ""},
                                           {"QUJD", "414243"},
                                           {"QUJDQQ", "414243"},
                                           {"QUJD=QUJD", "414243"},
                                           {"", ""},
                                           {"Q=", ""}}) {
        EXPECT_EQ(Hex(base64DataFromString(c.text)), c.hex) << c.text;
    }

    using Carrier = Reachability::Carrier;
    EXPECT_EQ(getCarrierName(std::nullopt), "000000");
    // Both codes are padded with zeros to three digits: "31" and "4" give "031" and "004". A
    // longer code is not cut, as "1234" shows below.
    EXPECT_EQ(getCarrierName(Carrier{"31", "4", "KPN"}), "031004");
    // With no network code, a known carrier name supplies one, here "012"; an unknown name leaves
    // "000".
    EXPECT_EQ(getCarrierName(Carrier{"", "", "Verizon"}), "000012");
    EXPECT_EQ(getCarrierName(Carrier{"310", "", "Other"}), "310000");
    EXPECT_EQ(getCarrierName(Carrier{"1234", "260", ""}), "1234260");
}

TEST(CoreText, RequestBuilderHelpers) {
    EXPECT_EQ(StringOrEmpty(Value()), "");
    EXPECT_EQ(StringOrEmpty(Value(42)), "42");
    EXPECT_EQ(IntToString(-7), "-7");
    EXPECT_EQ(StripTokenDelimiters("<0a1b2c3d 4e5f>"), "0a1b2c3d4e5f");
    Dictionary body;
    body.Set("a", 1);
    const Bytes json = JSONData(Value(body));
    EXPECT_EQ(std::string(json.begin(), json.end()), "{\"a\":1}");
    // Raw bytes have no JSON form, so the result is empty.
    EXPECT_TRUE(JSONData(Value(Bytes{1})).empty());
    EXPECT_EQ(MD5HexString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_TRUE(ParseServerDate(Value("2026-03-04T05:06Z")));
    EXPECT_EQ(ParseServerDate(Value("2026-03-04T05:06Z"))->mSince1970, 1772600760.0);
    EXPECT_FALSE(ParseServerDate(Value("")));
    EXPECT_FALSE(ParseServerDate(Value()));
    // Seven seconds after the time parsed above, hence the final "050607".
    EXPECT_EQ(FormatUTCTimestamp(Date{1772600767.0}), "20260304_050607");
    EXPECT_EQ(FormatUTCTimestamp(std::nullopt), "");

    // The part before "?" is stored under "url", a name without "=" gets an empty string, and only
    // the first "=" splits, so z keeps "2=3".
    const Dictionary query = ParseURLQuery("a?x=1&y&z=2=3");
    EXPECT_EQ(query.Get("url"), Value("a"));
    EXPECT_EQ(query.Get("x"), Value("1"));
    EXPECT_EQ(query.Get("y"), Value(""));
    EXPECT_EQ(query.Get("z"), Value("2=3"));
    EXPECT_EQ(query.Size(), 4u);
    EXPECT_EQ(ParseURLQuery("plain").Size(), 1u);
}

TEST(CoreText, UrlSchemesOfTheBundle) {
    auto info = [](Array schemes) {
        Dictionary type;
        type.Set("CFBundleURLSchemes", Value(std::move(schemes)));
        Dictionary dictionary;
        dictionary.Set("CFBundleURLTypes", Value(Array{Value(type)}));
        return dictionary;
    };
    EXPECT_EQ(checkURLSchemes(info({"qz12", "qz1001"}), 12, 1001), "");
    // The two schemes are checked in argument order, and the messages are compared exactly: the
    // first ends with a full stop, the second does not.
    EXPECT_EQ(checkURLSchemes(info({"qz1001"}), 12, 1001), "qz12 URL scheme is not defined in Info.plist.");
    EXPECT_EQ(checkURLSchemes(info({"qz12"}), 12, 1001), "qz1001 URL scheme is not defined in Info.plist");
    EXPECT_EQ(checkURLSchemes(Dictionary{}, 12, 12), "qz12 URL scheme is not defined in Info.plist.");
}

// Against Python's unquote, base64 and parse_qs.
TEST(CoreText, AgreesWithPython) {
    // Besides ordinary escapes, the table holds percent signs without two hex digits and byte
    // sequences that are not valid UTF-8, such as a cut-off character, a surrogate and an overlong
    // form.
    const std::vector<std::string> texts = {
        "", "plain", "a%2fb%2F", "%41%42%43", "%", "%4", "%zz%4g", "100%", "a+b", "%2524", "%e2%82%ac",
        "%C3%A9t%C3%A9", "%FF", "%C3", "%E2%82", "%ED%A0%80", "%F0%9F%98%80", "%F4%90%80%80", "%C0%AF",
        "caf\xc3\xa9 %26 more", "%00x", "%0A%0d", "%F0%9F%98", "%E0%80%80z"};
    const std::vector<std::string> base64 = {"", "QQ==", "QUI=", "QUJD", "aGVsbG8gd29ybGQ=", "AAEC/w==",
                                             "+/+/", "////", "YWJjZGVmZ2g="};
    const std::vector<std::string> values = {"", "a b&c=d", "me+you@example.com", "?#[]!$'()*,;/:", "100%",
                                             "caf\xc3\xa9 \xe2\x82\xac", "line\nfeed\ttab", "%2B already", "x=y&z"};

    Array unquote, b64, queries;
    for (const auto& t : texts) unquote.emplace_back(t);
    for (const auto& t : base64) b64.emplace_back(t);
    // Each value travels twice, fully escaped as v and with "@" left alone as w; both must parse
    // back to the same text.
    for (const auto& v : values) queries.emplace_back("v=" + stringURLEncode(v) + "&w=" + stringURLEncode(v, "@"));
    Dictionary request;
    request.Set("unquote", Value(unquote));
    request.Set("base64", Value(b64));
    request.Set("queries", Value(queries));
    QZTest::TempDir dir;
    ASSERT_TRUE(QZTest::WriteFileText(dir / "request.json", ValueToJson(Value(request)).value));
    const auto run =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("url_text_oracle.py"), dir / "request.json"});
    ASSERT_EQ(run.mExitCode, 0);
    const Result<Value> answer = ValueFromJson(run.mOutput);
    ASSERT_TRUE(answer.Ok()) << answer.error;

    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(stringURLDecode(texts[i]), answer.value["unquote"].GetArray()[i].String()) << texts[i];
    for (size_t i = 0; i < base64.size(); ++i) {
        const Value& expected = answer.value["base64"].GetArray()[i];
        ASSERT_TRUE(expected.IsString()) << base64[i];
        EXPECT_EQ(Hex(base64DataFromString(base64[i])), expected.String()) << base64[i];
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& parsed = answer.value["queries"].GetArray()[i];
        // parse_qs gives a list for each name, so one equal element also shows that no "&" inside
        // the value split it.
        EXPECT_EQ(parsed["v"].GetArray(), (Array{Value(values[i])})) << values[i];
        EXPECT_EQ(parsed["w"].GetArray(), (Array{Value(values[i])})) << values[i];
        EXPECT_EQ(stringURLDecode(stringURLEncode(values[i])), values[i]);
    }
}

}  // namespace
