#include "core/runtime/TextConversion.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QZ::StdC;

namespace {

// The compiler's own encodings of the literals are the reference.
const char kUtf8[] = "a\u00E9\u20AC\U0001F600z\U0010FFFF";
const char16_t kUtf16[] = u"a\u00E9\u20AC\U0001F600z\U0010FFFF";
const char32_t kUtf32[] = U"a\u00E9\u20AC\U0001F600z\U0010FFFF";

template <typename Unit, typename Source, typename Convert>
std::basic_string<Unit> ConvertAll(const Source* source, Convert convert, size_t count = kUnboundedCount) {
    const int32_t needed = convert(nullptr, source, 0, count);
    EXPECT_GE(needed, 0);
    std::basic_string<Unit> out(static_cast<size_t>(needed) + 1, Unit{'#'});
    EXPECT_EQ(convert(out.data(), source, out.size(), count), needed);
    EXPECT_EQ(out[static_cast<size_t>(needed)], Unit{0});
    out.resize(static_cast<size_t>(needed));
    return out;
}

TEST(TextConversion, AllPlanesMatchTheCompilersEncodings) {
    EXPECT_EQ(ConvertAll<char16_t>(kUtf8, Utf8ToUtf16), kUtf16);
    EXPECT_EQ(ConvertAll<char32_t>(kUtf8, Utf8ToUtf32), kUtf32);
    EXPECT_EQ(ConvertAll<char>(kUtf16, Utf16ToUtf8), kUtf8);  // surrogate pairs come back whole
    EXPECT_EQ(ConvertAll<char>(kUtf32, Utf32ToUtf8), kUtf8);
    // The source count bounds the walk.
    EXPECT_EQ(ConvertAll<char16_t>(kUtf8, Utf8ToUtf16, 3), u"a\u00E9");
    EXPECT_EQ(ConvertAll<char>(kUtf32, Utf32ToUtf8, 2), "a\u00E9");
}

TEST(TextConversion, WritesOnlyWholeCharactersThatFitBesideTheTerminator) {
    char16_t w[8];
    std::fill(std::begin(w), std::end(w), u'#');
    EXPECT_EQ(Utf8ToUtf16(w, "abcd", 3, kUnboundedCount), 4);
    EXPECT_EQ(std::u16string(w, 4), std::u16string(u"ab\0#", 4));

    // Once a character does not fit, nothing after it is written even if it would fit.
    char b[8];
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(Utf16ToUtf8(b, u"a\u00E9bc", 3), 5);
    EXPECT_EQ(std::string(b, 3), std::string("a\0#", 3));

    // A surrogate pair is written whole or not at all.
    std::fill(std::begin(w), std::end(w), u'#');
    EXPECT_EQ(Utf8ToUtf16(w, "a\U0001F600", 3), 3);
    EXPECT_EQ(std::u16string(w, 3), std::u16string(u"a\0#", 3));

    // Capacity 0 writes nothing, not even a terminator.
    w[0] = u'#';
    EXPECT_EQ(Utf8ToUtf16(w, "abc", 0), 3);
    EXPECT_EQ(w[0], u'#');
}

TEST(TextConversion, InvalidAndOverlongUtf8) {
    struct Case {
        const char* bytes;
        size_t count;
        int32_t result;
        std::u16string text;  // what stands in the buffer afterwards
    } cases[] = {
        {"\xC0\x80", kUnboundedCount, -1, u""},               // invalid lead byte
        {"ab\xC0\x80", kUnboundedCount, -1, u"ab"},
        {"ab\xE0\x80\x80" "cd", kUnboundedCount, 2, u"ab"},  // over-long: stops there, no error
        {"a\xF4\x90\x80\x80" "b", kUnboundedCount, 1, u"a"}, // above U+10FFFF: stops there
        {"\xE2\x82", 2, -1, u""},                            // cut by the count
        {"\xE2\x82", kUnboundedCount, -1, u""},              // cut by the terminator
        {"\xE2\x82\x41", kUnboundedCount, -1, u""},          // bad continuation byte
        {"\xF5\x80\x80\x80", kUnboundedCount, -1, u""},
        {"\xED\xA0\x80", kUnboundedCount, 1, u"\xD800"},     // an encoded lone surrogate passes
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(k.bytes)));
        char16_t w[8];
        std::fill(std::begin(w), std::end(w), u'#');
        EXPECT_EQ(Utf8ToUtf16(w, k.bytes, 8, k.count), k.result);
        EXPECT_EQ(std::u16string(w), k.text);
        EXPECT_EQ(Utf8ToUtf16(nullptr, k.bytes, 0, k.count), k.result);
        char32_t u[8];
        EXPECT_EQ(Utf8ToUtf32(u, k.bytes, 8, k.count), k.result);
    }
}

TEST(TextConversion, LoneSurrogatesAndOutOfRangeValues) {
    // A lone surrogate, or a high surrogate cut from its pair by the count, is encoded on its own.
    EXPECT_EQ(ConvertAll<char>(u"a\xD800" "b", Utf16ToUtf8), "a\xED\xA0\x80" "b");
    EXPECT_EQ(ConvertAll<char>(u"\xDC00\xD800", Utf16ToUtf8), "\xED\xB0\x80\xED\xA0\x80");
    EXPECT_EQ(ConvertAll<char>(u"\U0001F600", Utf16ToUtf8, 1), "\xED\xA0\xBD");
    // Values above U+10FFFF never become invalid UTF-8.
    const char32_t big[] = {0x10FFFF, 0x110000, 0x200000, 0xFFFFFFFF, 0};
    EXPECT_EQ(ConvertAll<char>(big, Utf32ToUtf8), "\xF4\x8F\xBF\xBF" "\xEF\xBF\xBD" "\xEF\xBF\xBD" "\xEF\xBF\xBD");
}

TEST(TextConversion, Base64EdgeCases) {
    struct Case {
        std::string input;
        int32_t measured;
        int32_t decoded;  // result of the second call with a buffer
        std::string bytes;
    } cases[] = {
        {"", 0, 1, ""},
        {"TWE=", 2, 1, "Ma"},
        {"T W\tE\r\n=", 2, 1, "Ma"},
        {"TQ==", 1, 1, "M"},
        {"TWFu", 3, 1, "Man"},
        {"TWFuTQ==ignored", 4, 1, "ManM"},
        {"TWE", 0, 0, ""},
        {"TW=E", 0, 0, ""},
        {"=AAA", 0, 0, ""},
        {"TW,A", 0, 0, ""},
        {"TW!A", 0, 0, ""},
        {"TW{A", 0, 0, ""},
        {std::string("TWFu\0TWFu", 9), 3, 0, "Man"},  // a byte 0 ends it early: not whole
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.input);
        EXPECT_EQ(Base64Decode(k.input.size(), k.input.data(), nullptr), k.measured);
        std::vector<uint8_t> out(static_cast<size_t>(k.measured) + 1, 0xEE);
        EXPECT_EQ(Base64Decode(k.input.size(), k.input.data(), out.data()), k.decoded);
        EXPECT_EQ(std::string(out.begin(), out.begin() + k.measured), k.bytes);
        EXPECT_EQ(out[static_cast<size_t>(k.measured)], 0xEE);  // nothing beyond the measured size
    }
}

TEST(TextConversion, Base64DecodesWhatPythonEncodes) {
    // 300 bytes of every value, wrapped in lines of 76 characters by the encoder.
    const auto result = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import base64,sys; sys.stdout.write(base64.encodebytes(bytes((i*37+11)%256 for i in range(300))).decode())"});
    ASSERT_EQ(result.mExitCode, 0);
    ASSERT_NE(result.mOutput.find('\n'), std::string::npos);
    const std::string& text = result.mOutput;
    ASSERT_EQ(Base64Decode(text.size(), text.data(), nullptr), 300);
    std::vector<uint8_t> out(300);
    ASSERT_EQ(Base64Decode(text.size(), text.data(), out.data()), 1);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], (i * 37 + 11) % 256) << i;
}

}  // namespace
