/*
 * Fixes the exact behaviour of Value, which holds null, numbers, texts, bytes, dates, arrays or
 * dictionaries, and of the JSON and MD5 functions beside it. The tests build values directly or
 * from JSON text, then check conversions, descriptions, key order, sharing between copies and the
 * way back to JSON. They share no state, so each can run alone.
 */
#include "platform/foundation/value/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/foundation/value/Digest.h"
#include "platform/foundation/value/ValueJson.h"

namespace {

using namespace QZ::Platform::Foundation;

TEST(ValueTest, TextConversionsReadLeadingNumbersAndSaturate) {
    struct Case {
        const char* mText;
        int32_t mInt;
        bool mBool;
    };
    // The two columns follow different rules. "yes" and "true" have no leading number and give 0,
    // yet count as true. "+0x9" stops at the x, so it is neither read as hex nor true for its 9,
    // while "007" is true because a 7 follows the zeros.
    const Case cases[] = {{" 42abc", 42, true},       {"abc", 0, false},         {"99999999999", 2147483647, true},
                          {"-99999999999", INT32_MIN, true}, {"007", 7, true}, {"no", 0, false},
                          {"yes", 0, true},          {"000", 0, false},         {"  -3", -3, true},
                          {"", 0, false},            {"true", 0, true},         {"+0x9", 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.mText).IntValue(), c.mInt) << c.mText;
        EXPECT_EQ(Value(c.mText).BoolValue(), c.mBool) << c.mText;
    }
    // Out of range numbers stop at the limit instead of keeping their low 32 bits, which would
    // make 705032704 of this one. Fractions are cut toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(Value(int64_t(5000000000)).IntValue(), INT32_MAX);
    EXPECT_EQ(Value(-2.9).IntValue(), -2);
    EXPECT_EQ(Value(1e30).IntValue(), INT32_MAX);
    EXPECT_EQ(Value().IntValue(), 0);
    EXPECT_EQ(Value("12345678901234").LongLongValue(), 12345678901234);
}

TEST(ValueTest, DescriptionsAreThePlatformsTexts) {
    EXPECT_EQ("uid=" + Describe(Value()), "uid=(null)");
    // Bytes are written in groups of four with a space between, so five bytes make one full group
    // and a group of one.
    EXPECT_EQ(Value(Bytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e}).Describe(), "<0a1b2c3d 4e>");
    EXPECT_EQ(Value(Bytes{}).Describe(), "<>");
    EXPECT_EQ(Value(42).Describe(), "42");
    EXPECT_EQ(Value(0.5).Describe(), "0.5");
    EXPECT_EQ(Value(true).Describe(), "1");
    EXPECT_EQ(Value("").Describe(), "");
    // A Date counts seconds from 1970 in UTC. This one lies 225600 seconds, or 2 days, 14 hours
    // and 40 minutes, before the start of 2026.
    EXPECT_EQ(Value(Date{1767000000}).Describe(), "2025-12-29 09:20:00 +0000");
    Dictionary dictionary;
    dictionary.Set("name", "two words");
    dictionary.Set(5, Value(Array{Value(1), Value("x")}));
    // A text is quoted only where it needs it: "two words" has a space in it, x does not. Each
    // level indents by four spaces, and the integer key 5 is written like a text.
    EXPECT_EQ(Value(dictionary).Describe(), "{\n    name = \"two words\";\n    5 = (\n        1,\n        x\n    );\n}");
}

TEST(ValueTest, DictionariesKeepOrderAndTellIntegerKeysFromTexts) {
    Dictionary dictionary;
    dictionary.Set("b", 1);
    dictionary.Set(5, "int");
    dictionary.Set("5", "text");
    dictionary.Set("a", 2);
    dictionary.Set("b", 3);  // keeps its place
    // Five calls to Set make four entries: the second "b" replaces the first, while the integer 5
    // and the text "5" are separate keys.
    ASSERT_EQ(dictionary.Size(), 4u);
    EXPECT_EQ(dictionary.Get(5).String(), "int");
    EXPECT_EQ(dictionary.Get("5").String(), "text");
    EXPECT_EQ(dictionary.Entries()[0].second.IntValue(), 3);
    EXPECT_TRUE(dictionary.Remove(5));
    EXPECT_EQ(dictionary.Get("a").IntValue(), 2);
    EXPECT_TRUE(dictionary.Get(5).IsNull());
    // Removing the integer 5 closes the gap without reordering: b, "5", a. The text "5" moves from
    // place 2 to place 1, and a lookup of "a" must still find its entry after the shift.
    EXPECT_EQ(dictionary.Entries()[1].first.Text(), "5");

    // Copies share until one changes.
    Value first(dictionary);
    Value second = first;
    second.MutableDictionary().Set("c", 9);
    EXPECT_FALSE(first.GetDictionary().Contains("c"));
    EXPECT_TRUE(second.GetDictionary().Contains("c"));
    EXPECT_NE(Value(), Value(""));
}

TEST(ValueTest, JsonRoundTripsAndRefusesWhatItCannotHold) {
    const std::string text = R"({"a":[1,2.5,"x",null,true],"b":{"c":-7},"d":"\u00e9"})";
    const Result<Value> read = ValueFromJson(text);
    ASSERT_TRUE(read.Ok()) << read.error;
    EXPECT_TRUE(read.value["a"].GetArray()[0].IsInt());
    EXPECT_TRUE(read.value["a"].GetArray()[1].IsDouble());
    EXPECT_TRUE(read.value["a"].GetArray()[3].IsNull());
    EXPECT_EQ(read.value["b"]["c"].IntValue(), -7);
    EXPECT_EQ(read.value["d"].String(), "\xc3\xa9");
    const Result<std::string> written = ValueToJson(read.value);
    ASSERT_TRUE(written.Ok());
    // The last 13 characters of the input are the "d" entry and the closing brace. They are
    // replaced because the writer puts out the letter as its two UTF-8 bytes, not as an escape;
    // the rest comes back unchanged, keys in the order read.
    EXPECT_EQ(written.value, text.substr(0, text.size() - 13) + "\"d\":\"\xc3\xa9\"}");
    // The ".0" stays so that the number is read back as a double and not as an integer.
    EXPECT_EQ(ValueToJson(Value(1.0)).value, "1.0");

    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "[1] 2", "tru", "\"\xff\""}) {
        EXPECT_FALSE(ValueFromJson(bad).Ok()) << bad;
    }
    EXPECT_FALSE(ValueToJson(Value(Bytes{1})).Ok());
    EXPECT_FALSE(ValueToJson(Value(Array{Value(Date{})})).Ok());
    // The brackets balance, so the depth of 600 is the only reason to refuse this text.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(ValueFromJson(deep).Ok());
}

// Reals read correctly rounded (glibc's strtod is the reference) and written in their shortest form
// read back as the same double: 0.12000000000000001 once read back one unit higher.
TEST(ValueTest, JsonRealsReadCorrectlyRoundedAndSurviveAWriteAndARead) {
    // Picked from the edges of the format: 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, 4.9e-324 is the smallest double above zero, and 1.7976931348623157e308 is the
    // largest.
    const char* const texts[] = {"0.12000000000000001", "0.1", "0.30000000000000004", "1e23",
                                 "9007199254740993.0", "2.2250738585072014e-308", "4.9e-324",
                                 "1.7976931348623157e308", "-123456.789e-3", "0.7071067811865476",
                                 "3.0000000000000004e-5", "1e-320"};
    for (const char* text : texts) {
        const Result<Value> read = ValueFromJson(std::string("[") + text + "]");
        ASSERT_TRUE(read.Ok()) << text;
        const double value = read.value.GetArray()[0].DoubleValue();
        EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
        const Result<std::string> written = ValueToJson(read.value);
        ASSERT_TRUE(written.Ok()) << text;
        const Result<Value> again = ValueFromJson(written.value);
        ASSERT_TRUE(again.Ok()) << written.value;
        EXPECT_EQ(again.value.GetArray()[0].DoubleValue(), value) << text << " written " << written.value;
    }
    EXPECT_EQ(ValueToJson(ValueFromJson("[0.12000000000000001]").value).value, "[0.12000000000000001]");
    // Past a double's range: infinite (which has no JSON form) or a zero keeping its sign.
    EXPECT_FALSE(ValueToJson(ValueFromJson("[1e400]").value).Ok());
    // Negative zero compares equal to 0, so the sign has to be asked for separately.
    const double tiny = ValueFromJson("[-1e-400]").value.GetArray()[0].DoubleValue();
    EXPECT_TRUE(tiny == 0 && std::signbit(tiny));
}

TEST(ValueTest, Md5TextIsLowerCaseHex) {
    EXPECT_EQ(MD5HexString(""), "d41d8cd98f00b204e9800998ecf8427e");
    std::string joined("12345");
    joined += "233533342F2D";
    EXPECT_EQ(MD5HexString("12345233533342F2D"), MD5HexString(joined));
    EXPECT_EQ(MD5HexString("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

}  // namespace
