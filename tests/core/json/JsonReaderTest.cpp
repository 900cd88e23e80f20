#include "core/json/JsonReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/core/json/JsonTestUtil.h"

using namespace QZ::Json;
using QZTest::TraceText;

namespace {

std::string EventList(const std::string& text) {
    std::string out;
    for (const auto& r : TraceText(text)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(r.mEvent);
    }
    return out;
}

// Byte count at the first error event, or 0 when there is none.
uint32_t FirstErrorAt(const std::string& text, uint32_t* error = nullptr) {
    JsonReader reader;
    reader.Init();
    reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t event = reader.Read();
        if (event == kEventError) {
            if (error) *error = reader.GetError();
            return reader.GetByteCount();
        }
        if (event == kEventEndDocument) break;
    }
    return 0;
}

// The token of the first string event.
std::string FirstString(const std::string& text, uint32_t* error = nullptr) {
    for (const auto& r : TraceText(text)) {
        if (r.mEvent == kEventString) return r.mToken;
        if (r.mEvent == kEventError) {
            if (error) *error = r.mError;
            return "<error>";
        }
    }
    return "<none>";
}

}  // namespace

TEST(JsonReader, EventSequences) {
    struct Case {
        const char* text;
        const char* events;
    } cases[] = {
        {"", "7 8"},
        {" \t\r\n ", "7 8"},
        {"{}", "7 9 10 8"},
        {"[]", "7 12 13 8"},
        {"{\"a\":1}", "7 9 11 2 10 8"},
        {"{\"a\" : \"x\" , \"b\":[true,false,null]}", "7 9 11 5 11 12 4 4 6 13 10 8"},
        {"[1.]", "7 12 3 13 8"},
        {"[[],{}]", "7 12 12 13 9 10 13 8"},
        {"[1, -2 ,3e2 ]", "7 12 2 2 3 13 8"},
        // A top-level scalar: each byte is out of place, and only the document level is open at
        // the end.
        {"42", "7 1 1 8"},
        // Cut off inside an object: the error repeats.
        {"{\"a\":[1,", "7 9 11 12 2 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(EventList(c.text), c.events) << c.text;

    // The truncation error stays on every later call.
    JsonReader reader;
    reader.Init();
    const char* cut = "{\"a\":{";
    reader.SetBuffer(cut, uint32_t(std::strlen(cut)), false);
    while (reader.Read() != kEventError) {
    }
    EXPECT_EQ(reader.GetError(), kErrorTruncated);
    EXPECT_EQ(reader.Read(), kEventError);
    EXPECT_EQ(reader.GetError(), kErrorTruncated);
}

TEST(JsonReader, ScalarValuesAndTokens) {
    const auto trace = TraceText("{\"n\":-17,\"f\":2.5e1 ,\"t\":true,\"s\":\"a\\\"b\"}");
    ASSERT_EQ(trace.size(), 12u);
    EXPECT_EQ(trace[2].mToken, "n");
    EXPECT_EQ(trace[3].mToken, "-17");
    // White space between a scalar and its terminator belongs to the token.
    EXPECT_EQ(trace[5].mToken, "2.5e1 ");
    EXPECT_EQ(trace[7].mToken, "true");
    EXPECT_EQ(trace[9].mToken, "a\"b");

    JsonReader reader;
    reader.Init();
    const std::string text = "[9223372036854775807,9223372036854775808,-9223372036854775809,0.125,-1.5E2,"
                             "1e400,0.0e999,0e1,true,false]";
    reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    ASSERT_EQ(reader.Read(), kEventBeginDocument);
    ASSERT_EQ(reader.Read(), kEventBeginArray);
    ASSERT_EQ(reader.Read(), kEventInteger);
    EXPECT_EQ(reader.GetInteger(), INT64_MAX);
    ASSERT_EQ(reader.Read(), kEventInteger);
    EXPECT_EQ(reader.GetInteger(), INT64_MAX);  // saturates
    ASSERT_EQ(reader.Read(), kEventInteger);
    EXPECT_EQ(reader.GetInteger(), INT64_MIN);
    ASSERT_EQ(reader.Read(), kEventFloat);
    EXPECT_DOUBLE_EQ(reader.GetDouble(), 0.125);
    ASSERT_EQ(reader.Read(), kEventFloat);
    EXPECT_DOUBLE_EQ(reader.GetDouble(), -150.0);
    ASSERT_EQ(reader.Read(), kEventFloat);
    EXPECT_TRUE(std::isinf(reader.GetDouble()));
    ASSERT_EQ(reader.Read(), kEventFloat);
    EXPECT_EQ(reader.GetDouble(), 0.0);  // not NaN
    // A leading zero admits no exponent: "0e1" is a syntax error at the e and at the 1.
    EXPECT_EQ(reader.Read(), kEventError);
    EXPECT_EQ(reader.Read(), kEventError);
    EXPECT_EQ(reader.Read(), kEventInteger);
    ASSERT_EQ(reader.Read(), kEventBool);
    EXPECT_TRUE(reader.GetBool());
    ASSERT_EQ(reader.Read(), kEventBool);
    EXPECT_FALSE(reader.GetBool());
}

TEST(JsonReader, SyntaxErrorsAreFoundAtTheOffendingByte) {
    struct Case {
        const char* text;
        uint32_t at;
    } cases[] = {
        {"[0e1]", 3},      {"[01]", 3},        {"[+1]", 2},         {"[1,]", 4},
        {"{\"a\":1,}", 8}, {"{\"a\" 1}", 6},   {"[tru]", 5},        {"[1 2]", 4},
        {"{\"a\":1]", 7},  {"[1}", 3},         {"]", 1},            {"[\"a\tb\"]", 4},
        {"[\"\\x\"]", 4},  {"[\"\\u12g4\"]", 7}, {"{1:2}", 2},       {"['a']", 2},
        {"[1/2]", 3},      {"[\x01]", 2},      {"\xEF\xBB\xBF{}", 1},
    };
    for (const Case& c : cases) {
        uint32_t error = 0;
        EXPECT_EQ(FirstErrorAt(c.text, &error), c.at) << c.text;
        EXPECT_EQ(error, kErrorSyntax) << c.text;
    }
}

TEST(JsonReader, StringsAndEscapes) {
    struct Case {
        const char* text;
        const char* string;
    } cases[] = {
        {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
        {R"(["\u00e9\u00E9"])", "\xC3\xA9\xC3\xA9"},
        {R"(["\u0041\u07ff\u0800\uffff"])", "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        // An escaped surrogate pair is one character; a lone half becomes U+FFFD.
        {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {R"(["\ud83dx\ude00"])", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
        {R"(["\ud83d\n\ude00"])", "\xEF\xBF\xBD\n\xEF\xBF\xBD"},
        {R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // Raw UTF-8 up to four bytes: accented letters, CJK and an emoji in a player's name.
        {"[\"Z\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"]",
         "Z\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"[\"/*not a comment*/ \x7F\"]", "/*not a comment*/ \x7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstString(c.text), c.string) << c.text;

    // \u0000 puts a zero byte into the text; the length counts it.
    const auto trace = TraceText(R"(["a\u0000b"])");
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[2].mToken, std::string("a\0b", 3));
}

TEST(JsonReader, MalformedUtf8IsRefused) {
    const char* bad[] = {
        "[\"\xC0\xAF\"]",          // overlong two-byte form
        "[\"\xE0\x80\xAF\"]",      // overlong three-byte form
        "[\"\xF0\x80\x80\xAF\"]",  // overlong four-byte form
        "[\"\xED\xA0\x80\"]",      // a surrogate, encoded
        "[\"\xF4\x90\x80\x80\"]",  // above U+10FFFF
        "[\"\xF8\x88\x80\x80\x80\"]",
        "[\"\x80\"]",              // continuation without a lead
        "[\"\xC3\"]",              // cut short by the closing quotation mark
        "[\"\xF0\"]",
    };
    for (const char* text : bad) {
        uint32_t error = 0;
        EXPECT_EQ(FirstString(text, &error), "<error>") << text;
        EXPECT_EQ(error, kErrorUtf8) << text;
    }
    // Once a string fails the check, every later byte fails it until the input ends.
    const auto trace = TraceText("{\"a\":\"\x80\",\"b\":1}");
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.back().mError, kErrorTruncated);
    for (size_t i = 3; i + 1 < trace.size(); ++i) EXPECT_EQ(trace[i].mError, kErrorUtf8);

    // The check can be switched off.
    JsonReader reader;
    reader.Init();
    reader.SetOption(ReaderOption::kNoUtf8Check, true);
    const std::string text = "[\"\xFF\xC0\"]";
    reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    const auto unchecked = QZTest::TraceEvents(reader);
    ASSERT_EQ(unchecked.size(), 5u);
    EXPECT_EQ(unchecked[2].mToken, "\xFF\xC0");
}

TEST(JsonReader, NestingAndTokenSizeAreBounded) {
    const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
    EXPECT_TRUE(QZTest::ReaderAccepts(deepest));
    const std::string tooDeep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
    uint32_t error = 0;
    EXPECT_EQ(FirstErrorAt(tooDeep, &error), kMaxDepth + 1);
    EXPECT_EQ(error, kErrorSyntax);

    const std::string longest = "[\"" + std::string(kMaxTokenLength - 1, 'x') + "\"]";
    EXPECT_TRUE(QZTest::ReaderAccepts(longest));
    const std::string tooLong = "[\"" + std::string(kMaxTokenLength, 'x') + "\"]";
    EXPECT_EQ(FirstErrorAt(tooLong, &error), kMaxTokenLength + 3);  // at the closing quotation mark
    EXPECT_EQ(error, kErrorSyntax);
    const std::string longNumber = "[" + std::string(kMaxTokenLength + 10, '7') + "]";
    EXPECT_EQ(FirstErrorAt(longNumber, &error), kMaxTokenLength + 2);
}

TEST(JsonReader, Options) {
    auto trace = [](const std::string& text, ReaderOption option) {
        JsonReader reader;
        reader.Init();
        reader.SetOption(option, true);
        reader.SetBuffer(text.data(), uint32_t(text.size()), false);
        return QZTest::TraceEvents(reader);
    };
    using R = QZTest::JsonEventRecord;
    // Comments end the value before them; it is reported once.
    EXPECT_EQ(trace("/*a*/{\"a\":1/* x **/,\"b\" /**/ :[2/**/]}", ReaderOption::kComments),
              (std::vector<R>{{7, 0, ""}, {9, 0, ""}, {11, 0, "a"}, {2, 0, "1"}, {11, 0, "b"},
                              {12, 0, ""}, {2, 0, "2"}, {13, 0, ""}, {10, 0, ""}, {8, 0, ""}}));
    EXPECT_EQ(trace("{\"a\":1/**/}", ReaderOption::kComments).size(), 6u);
    EXPECT_EQ(trace("[\x01\x02 1\x1F]", ReaderOption::kControlAsSpace).size(), 5u);
    JsonReader reader;
    reader.Init();
    reader.SetOption(ReaderOption::kIntegerBase, true);
    const std::string text = "[-0, 7]";
    reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    reader.Read();
    reader.Read();
    EXPECT_EQ(reader.Read(), kEventInteger);
    EXPECT_EQ(reader.GetInteger(), 0);
    EXPECT_EQ(reader.Read(), kEventInteger);
    EXPECT_EQ(reader.GetInteger(), 7);
}

TEST(JsonReader, SourcesAndPositions) {
    // An outside source reads byte by byte and gives the same events as the in-memory path.
    const std::string text = "{\"name\": \"Z\xC3\xA9 \xF0\x9F\x98\x80\",\n \"list\": [1, 2.5, true, null, \"\\u00e9\"],"
                             "\n \"o\": {\"k\": 12345678901}}";
    EXPECT_EQ(TraceText(text, true), TraceText(text));

    QZTest::StringSource failing("{\"a\":1}", 3);
    JsonReader reader;
    reader.Init();
    reader.SetSource(&failing);
    EXPECT_EQ(reader.Read(), kEventBeginDocument);
    EXPECT_EQ(reader.Read(), kEventBeginObject);
    EXPECT_EQ(reader.Read(), kEventError);
    EXPECT_EQ(reader.GetError(), kErrorRead);

    // A copied text may go away once it is set.
    std::string owned = "[\"kept\"]";
    ASSERT_TRUE(reader.SetBuffer(owned.data(), uint32_t(owned.size()), true));
    owned.assign(owned.size(), '!');
    EXPECT_EQ(reader.Read(), kEventBeginDocument);
    EXPECT_EQ(reader.Read(), kEventBeginArray);
    EXPECT_EQ(reader.Read(), kEventString);
    EXPECT_STREQ(reader.GetTokenText(), "kept");

    // No source: an error event that leaves the error code alone.
    JsonReader idle;
    idle.Init();
    EXPECT_EQ(idle.Read(), kEventError);
    EXPECT_EQ(idle.GetError(), 0u);

    // Lines count line feeds; the column restarts after each.
    const std::string lines = "{\n  \"a\":\n  x}";
    EXPECT_EQ(FirstErrorAt(lines), 12u);
    reader.SetBuffer(lines.data(), uint32_t(lines.size()), false);
    while (reader.Read() != kEventError) {
    }
    EXPECT_EQ(reader.GetLineCount(), 2u);
    EXPECT_EQ(reader.GetColumnCount(), 3u);
}

// After an event that reads no token the text is empty, never the last token's: that one may lie
// in a block the token buffer has freed while growing since.
TEST(JsonReader, EventsWithoutATokenGiveNoText) {
    struct Case {
        std::string text;
        std::vector<uint32_t> events;
    } cases[] = {
        // The name's block is freed when the long value grows the buffer; the value then fails.
        {"{\"name\": \"" + std::string(600, 'x') + "\x01", {kEventBeginDocument, kEventBeginObject, kEventMemberName, kEventError}},
        {"[\"abc\", [1], {}]", {kEventBeginDocument, kEventBeginArray, kEventString, kEventBeginArray, kEventInteger,
                               kEventEndArray, kEventBeginObject, kEventEndObject, kEventEndArray, kEventEndDocument}},
    };
    for (const Case& c : cases) {
        for (const bool copy : {false, true}) {
            JsonReader reader;
            reader.Init(nullptr, 16);
            reader.SetBuffer(c.text.data(), uint32_t(c.text.size()), copy);
            for (const uint32_t expected : c.events) {
                const uint32_t event = reader.Read();
                ASSERT_EQ(event, expected);
                const bool hasToken = event == kEventMemberName || event == kEventString || event == kEventInteger;
                EXPECT_EQ(std::strlen(reader.GetTokenText()), hasToken ? reader.GetTokenLength() : 0u) << event;
                if (!hasToken) {
                    EXPECT_EQ(reader.GetTokenLength(), 0u);
                }
            }
        }
    }
}
