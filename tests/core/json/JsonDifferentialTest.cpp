// Damaged documents: the reader's in-memory path (with its runs and shortcuts) and its byte-at-a-time
// path report the same events, at the same positions, with the same values; the tree builds
// something from each without faults. The tree's scanner reports the reader's events as far as
// it goes, and goes to the end of every well-formed object.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/json/JsonScanner.h"
#include "core/json/JsonTree.h"
#include "tests/core/json/JsonTestUtil.h"

namespace {

// Seeds with one to four random edits each: bytes inserted, dropped, replaced, or the text cut.
std::vector<std::string> DamagedDocuments() {
    const std::vector<std::string> seeds = {
        "{\"ServerResponse\":{\"status\":\"ok\",\"n\":-12,\"f\":1.5e3,\"t\":true,\"x\":null,"
        "\"list\":[1,2.,3e-1,{\"a\":[]},\"s\\u00e9\\ud83d\\ude00\\n\"],\"e\":{}}}",
        "[ \"Z\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\" , 0 , -0.0 , false , [ [ ] ] ,\n { \"k\" : \"v\" } ]",
        "{\n  \"a\" : 1 ,\n  \"b\" : [ true , false , null ] ,\n  \"c\" : \"\\\"q\\\\\" \n}",
        "/* c */ {\"a\":1/* x */,\"b\":tru/**/,\"c\":[2/**/]}",
    };
    const std::string fragments[] = {"\"", "\\", "/", "*", "{", "}", "[", "]", ":", ",", " ", "\n", "\t",
                                  "0", "7", "-", "+", ".", "e", "E", "t", "f", "n", "u", "\\u", "\x01",
                                  "\x80", "\xC3", "\xED\xA0\x80", "\xF0\x9F", "true", "null"};
    std::mt19937 random(20121212);
    std::vector<std::string> texts;
    for (int round = 0; round < 600; ++round) {
        std::string text = seeds[round % seeds.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text.insert(at, fragments[random() % std::size(fragments)]); break;
            case 1: text.erase(at, 1 + random() % 3); break;
            case 2: text[at] = fragments[random() % std::size(fragments)][0]; break;
            default: text.resize(at); break;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The scanner's events up to the end of the top-level object; `complete` tells whether it got there
// or gave up.
std::vector<QZTest::JsonEventRecord> ScanText(const std::string& text, bool& complete) {
    using namespace QZ::Json;
    JsonScanner scanner(text.data(), uint32_t(text.size()));
    std::vector<QZTest::JsonEventRecord> trace;
    complete = false;
    for (int depth = 0; !complete;) {
        JsonToken token;
        const uint32_t event = scanner.Next(token);
        if (event == 0) break;
        QZTest::JsonEventRecord record{event, 0, ""};
        if ((event >= kEventInteger && event <= kEventNull) || event == kEventMemberName) {
            record.mToken.assign(token.mpText, token.mLength);
        }
        if (event == kEventInteger) record.mInteger = token.mInteger;
        if (event == kEventFloat) record.mDouble = token.mDouble;
        if (event == kEventBool) record.mInteger = token.mBool;
        if (event == kEventBeginObject || event == kEventBeginArray) ++depth;
        if (event == kEventEndObject || event == kEventEndArray) complete = --depth == 0;
        trace.push_back(record);
    }
    return trace;
}

// The scanner's events are the reader's first ones (after its begin-document event), with the same
// tokens and values; a well-formed object is scanned to its end.
void ExpectScanAgrees(const std::string& text, bool wellFormed) {
    bool complete = false;
    const auto scanned = ScanText(text, complete);
    QZ::Json::JsonReader reader;
    reader.Init();
    reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    ASSERT_EQ(reader.Read(), QZ::Json::kEventBeginDocument);
    for (const QZTest::JsonEventRecord& record : scanned) {
        const uint32_t event = reader.Read();
        ASSERT_EQ(record.mEvent, event) << "text: " << text;
        const std::string token(reader.GetTokenText(), reader.GetTokenLength());
        if (!record.mToken.empty()) {
            EXPECT_EQ(record.mToken, token) << "text: " << text;
        }
        if (event == QZ::Json::kEventInteger) {
            EXPECT_EQ(record.mInteger, reader.GetInteger()) << "text: " << text;
        }
        if (event == QZ::Json::kEventFloat) {
            EXPECT_EQ(record.mDouble, reader.GetDouble()) << "text: " << text;
        }
        if (event == QZ::Json::kEventBool) {
            EXPECT_EQ(record.mInteger, reader.GetBool()) << "text: " << text;
        }
    }
    if (wellFormed) {
        EXPECT_TRUE(complete) << "text: " << text;
    }
}

std::string JsonDifferentialRepeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace

TEST(JsonDifferential, ScannerReadsAsTheReader) {
    const uint32_t levels = QZ::Json::kMaxDepth - 1;  // inside the object: as deep as the reader goes
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    // Escapes and multi-byte characters at every place within and across 16-byte blocks of a long
    // string, which ends less than a block before the text does.
    std::string blocks;
    for (uint32_t k = 0; k < 34; ++k) {
        blocks += std::string(k, 'a') + "\\n\xC3\xA9" + std::string(k % 7, 'b') + "\\ud83d\\ude00\xE4\xB8\xAD\\u0000\xF0\x9F\x98\x80";
    }
    const std::string wellFormed[] = {
        "{\"blocks\":\"" + blocks + "\"}",
        "{}",
        " \n\t\r{ \"a\" : 1 , \"b\" : [ ] , \"c\" : { } } ",
        "{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"u\":\"\\u0041\\u00e9\\u00E9\\uFFFF\\u0000\"}",
        "{\"pair\":\"\\ud83d\\ude00\",\"lone\":[\"\\ud800\",\"\\udc00\\ud800\",\"\\ud83d\\ud83d\\ude00\",\"\\ud83dx\\ude00\"]}",
        // Runs of characters longer than a block after an escape; high surrogates before an escape
        // of another kind.
        "{\"run\":\"\\t" + JsonDifferentialRepeat("\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9\xF0\x9F\x8F\x86", 6) +
            "\\ud800\\u0041\\ud83d\\\"\\uDBFF\\uDFFF\"}",
        "{\"Z\xC3\xA9\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\\n\xF4\x8F\xBF\xBF\x7F\"}",
        "{\"n\":[0,-0,7,-12,1.5,-0.25,3e2,4E-2,5e+1,6.0e1,1.,1.e5,0.5e-2,0.e1,-0.0,1e400]}",
        "{\"big\":123456789012345678901234567890,\"low\":-9223372036854775808,\"x\":8589934593,"
        "\"n\":[999999999999999999,-999999999999999999,1000000000000000000,9223372036854775807,"
        "9223372036854775808,-9223372036854775809,-0]}",
        "{\"t\":true,\"f\":false,\"z\":null,\"l\":[true,false,null],\"a\":1,\"a\":2}",
        "{\"list\":[{\"id\":1,\"name\":\"x\"},{\"id\":2,\"name\":\"y\"}],\"ok\":true,\"e\":[[],[{}]]}",
        "{\"" + std::string(100, 'k') + "\":\"" + std::string(5000, 'v') + "\"}",
        "{\"deep\":" + deep + "}",
        "{\"a\":1} trailing text is never read",
    };
    for (const std::string& text : wellFormed) ExpectScanAgrees(text, true);
    for (const std::string& text : DamagedDocuments()) ExpectScanAgrees(text, false);
    // Too deep for the reader: left to it.
    bool complete = true;
    ScanText("{\"deep\":" + std::string(QZ::Json::kMaxDepth, '[') + std::string(QZ::Json::kMaxDepth, ']') + "}",
             complete);
    EXPECT_FALSE(complete);
}

TEST(JsonDifferential, DamagedDocumentsReadAlikeOnBothPaths) {
    for (const std::string& text : DamagedDocuments()) {
        for (bool comments : {false, true}) {
            const auto fast = QZTest::TraceText(text, false, comments);
            const auto slow = QZTest::TraceText(text, true, comments);
            ASSERT_TRUE(QZTest::SameTrace(fast, slow)) << "text: " << text;
        }
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        ASSERT_NE(root, nullptr);
        JsonTree::Node::Release(&root);
    }
}

namespace {

// Reads every element of every array (under the names the documents use) through the checked
// getters: each element answers to the getter of its own kind only, and the array's kind is its
// last element's. A kind recorded wrongly shows as a failed check or a fault under the sanitizers.
void WalkArray(const JsonTree::Array* array);

void WalkNode(const JsonTree::Node* node) {
    for (const char* name : {"", "list", "b", "c", "l", "e", "a"}) WalkArray(JsonTree::Node::GetArray(node, name));
    for (const JsonTree::Node* child : node->GetChildren()) WalkNode(child);
}

void WalkArray(const JsonTree::Array* array) {
    using namespace JsonTree;
    const uint32_t count = Array::GetCount(array);
    ASSERT_EQ(count, Array::GetElements(array).size());
    if (count) {
        EXPECT_EQ(array->GetKind(), Array::GetElementKind(array, count - 1));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = Array::GetElementKind(array, i);
        ASSERT_LT(kind, uint32_t(kArrayNoElement));
        EXPECT_EQ(Array::GetNode(array, i) != nullptr, kind == kArrayObject);
        EXPECT_EQ(Array::GetArray(array, i) != nullptr, kind == kArrayArray);
        EXPECT_EQ(Array::GetString(array, i) != nullptr, kind == kArrayString);
        if (kind != kArrayBool) {
            EXPECT_FALSE(Array::GetBool(array, i));
        }
        if (const Node* node = Array::GetNode(array, i)) WalkNode(node);
        if (const Array* nested = Array::GetArray(array, i)) WalkArray(nested);
    }
}

}  // namespace

TEST(JsonDifferential, DamagedDocumentsKeepEachElementsKind) {
    std::vector<std::string> texts = DamagedDocuments();
    texts.push_back("[1,{\"a\":[\"s\",[2.5,{}],true]},[[]],null,-7,\"t\"]");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        WalkNode(root);
        JsonTree::Node::Release(&root);
    }
}

namespace {

// The reader's decimal conversion as it was first written, step by step: the converters' tables
// and shortcuts must give its doubles bit for bit.
double ReferenceDecimal(const char* s) {
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    double value = 0.0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10.0 + (*s - '0');
    if (*s == '.') {
        double scale = 1.0;
        for (++s; *s >= '0' && *s <= '9'; ++s) {
            scale *= 0.1;
            value += (*s - '0') * scale;
        }
    }
    if (*s == 'e' || *s == 'E') {
        ++s;
        bool negativeExponent = false;
        if (*s == '+' || *s == '-') negativeExponent = *s++ == '-';
        int32_t exponent = 0;
        for (; *s >= '0' && *s <= '9'; ++s) {
            if (exponent < 100000) exponent = exponent * 10 + (*s - '0');
        }
        if (value != 0.0) {
            const double power = std::pow(10.0, exponent);
            value = negativeExponent ? value * (1.0 / power) : value * power;
        }
    }
    return negative ? -value : value;
}

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Numbers with a fraction or an exponent: edge cases of the tables (fraction lengths around the
// tabled 24 digits, integer parts around the exact 15, exponents around the tabled 309 and the cap)
// and a random sweep.
std::vector<std::string> DecimalTexts() {
    std::vector<std::string> texts = {
        "0.1", "0.3", "-0.0", "0.0", "0.e1", "1.", "1e0", "1E+0", "1e-0", "2.5e-1", "7e22", "7e23",
        "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072014e-308", "4.9e-324", "5e-325",
        "1e308", "1e309", "1e-309", "1e-400", "1e400", "9e99999", "9e100000", "9e4294967297", "1e-4294967296",
        "123456789012345.678", "999999999999999.9", "1000000000000000.5", "1234567890123456.7",
        "9007199254740993.0", "18446744073709551617.5", "123456789012345678901234567890.125",
        "0.123456789012345678901234", "0.1234567890123456789012345", "0.12345678901234567890123456789",
        "3.141592653589793238462643383279502884197", "0.000000000000000000000000000001e30",
        "-1.5e-5", "-123.456e+7", "0.30000000000000004", "100000000000000000000000e-23",
    };
    std::mt19937_64 random(121213);
    auto digits = [&](size_t count, bool leadingZero) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += char('0' + (i == 0 && !leadingZero ? 1 + random() % 9 : random() % 10));
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const size_t whole = random() % 4 == 0 ? 0 : 1 + random() % 20;
        text += whole ? digits(whole, false) : "0";
        const bool fraction = random() % 4 != 0;
        if (fraction) text += "." + digits(random() % 30, true);
        if (!fraction || random() % 3 == 0) {
            if (whole == 0 && !fraction) text += ".5";
            text += random() % 2 ? "e" : "E";
            const uint32_t sign = random() % 3;
            if (sign) text += sign == 1 ? "+" : "-";
            text += std::to_string(random() % 4 ? random() % 40 : random() % 400);
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST(JsonDifferential, NumbersConvertAsTheReaderFirstDid) {
    const std::vector<std::string> texts = DecimalTexts();
    std::string document = "{\"n\":[";
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        ASSERT_EQ(Bits(QZ::Json::ParseDecimal(text.c_str())), Bits(ReferenceDecimal(text.c_str()))) << text;
        document += (i ? "," : "") + text;
    }
    document += "]}";

    // The scanner converts as it scans, the reader after it; the tree narrows the double.
    bool complete = false;
    const auto scanned = ScanText(document, complete);
    ASSERT_TRUE(complete);
    ASSERT_EQ(scanned.size(), texts.size() + 5);  // object, name, array, the numbers, two ends
    QZ::Json::JsonReader reader;
    reader.Init();
    reader.SetBuffer(document.data(), uint32_t(document.size()), false);
    while (reader.Read() != QZ::Json::kEventBeginArray) {
    }
    JsonTree::Node* root = JsonTree::Parse(document.data(), uint32_t(document.size()));
    const JsonTree::Array* numbers = JsonTree::Node::GetArray(root, "n");
    ASSERT_EQ(JsonTree::Array::GetCount(numbers), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const double expected = ReferenceDecimal(texts[i].c_str());
        ASSERT_EQ(scanned[i + 3].mEvent, QZ::Json::kEventFloat) << texts[i];
        EXPECT_EQ(Bits(scanned[i + 3].mDouble), Bits(expected)) << texts[i];
        ASSERT_EQ(reader.Read(), QZ::Json::kEventFloat) << texts[i];
        EXPECT_EQ(Bits(reader.GetDouble()), Bits(expected)) << texts[i];
        const float narrowed = std::isnan(expected) ? NAN : expected > FLT_MAX ? INFINITY
                               : expected < -FLT_MAX                         ? -INFINITY
                                                                             : float(expected);
        EXPECT_EQ(Bits(JsonTree::Array::GetFloat(numbers, uint32_t(i))), Bits(narrowed)) << texts[i];
    }
    JsonTree::Node::Release(&root);
}

// Most numbers are scanned by a shortcut that needs a few dozen bytes of text after them; the same
// number close to the end of the text takes the general steps. Both report the reader's event and
// token, and the same value bit for bit.
TEST(JsonDifferential, NumbersScanAlikeWithOrWithoutRoomAfterThem) {
    std::vector<std::string> texts = {
        "0", "-0", "7", "-12", "01", "-01", "00.5", "0e5", "0E5", "0.e5", "-0.0e-0", "1.", "1.e5", "1e",
        "1e+", "1e-", "1ee5", "-", "--1", "-x", "+1", ".5", "-.5", "1.5.5", "1e5.5", "1e5e5", "1x", "1 ",
        "1 \t\n", "1.5 x", "1234567", "12345678", "-12345678", "0.123456789012345", "0.1234567890123456",
        "1e1234", "1e12345", "1E+0009", "1e-0400", "1e309", "9999999.999999999999999e-0004", "0.00000000",
        "1234567.123456789012345e1234",
    };
    std::mt19937_64 random(20121213);
    auto digits = [&](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += char('0' + random() % 10);
        return out;
    };
    const char* const ends[] = {"", "", "", " ", "\t ", "x", ".", "e", "-"};
    const char* const exponentSigns[] = {"", "+", "-"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const size_t whole = random() % 10;
        text += whole ? char('1' + random() % 9) + digits(whole - 1) : "0";
        if (random() % 4) text += "." + digits(random() % 18);
        if (random() % 3 == 0) {
            text += "eE"[random() % 2];
            text += exponentSigns[random() % 3];
            text += digits(random() % 7);
        }
        text += ends[random() % std::size(ends)];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string roomy = "{\"n\":[" + text + ",0" + std::string(48, ' ') + "]}";
        const std::string tight = "{\"n\":[" + text + "]}";
        bool complete = false;
        const auto inRoom = ScanText(roomy, complete);
        const auto atEnd = ScanText(tight, complete);
        ASSERT_EQ(inRoom.size() > 3, atEnd.size() > 3) << text;
        if (inRoom.size() > 3) {
            EXPECT_EQ(inRoom[3].mEvent, atEnd[3].mEvent) << text;
            EXPECT_EQ(inRoom[3].mToken, atEnd[3].mToken) << text;
            EXPECT_EQ(inRoom[3].mInteger, atEnd[3].mInteger) << text;
            EXPECT_EQ(Bits(inRoom[3].mDouble), Bits(atEnd[3].mDouble)) << text;
        }
        ExpectScanAgrees(roomy, false);
    }

    // A number takes the comma right after it: whatever follows the comma is judged as after any
    // other value's comma, in an array and in an object.
    const std::string padding(48, ' ');
    for (const char* number : {"1", "-2.5", "3e1"}) {
        for (const char* after : {"0", " 0", "\"m\":0", " \"m\":0", "]", "}", ",", "\"m\"", "x", ""}) {
            ExpectScanAgrees("{\"a\":[" + std::string(number) + "," + after + padding + "]}", false);
            ExpectScanAgrees("{\"a\":" + std::string(number) + "," + after + padding + "}", false);
        }
        ExpectScanAgrees("{\"a\":[" + std::string(number) + ", 0" + padding + "]}", true);
        ExpectScanAgrees("{\"a\":" + std::string(number) + ", \"b\":{}" + padding + "}", true);
    }

    // An integer of up to 15 digits times a power of ten up to 10^22 is one rounding of exact
    // operands, as strtod's correctly rounded result.
    for (int i = 0; i < 5000; ++i) {
        const std::string text = char('1' + random() % 9) + digits(random() % 15) + (random() % 2 ? "e" : ".e") +
                                 std::to_string(random() % 23);
        bool complete = false;
        const auto scanned = ScanText("{\"n\":[" + text + ",0" + std::string(48, ' ') + "]}", complete);
        ASSERT_GT(scanned.size(), 3u) << text;
        EXPECT_EQ(Bits(scanned[3].mDouble), Bits(std::strtod(text.c_str(), nullptr))) << text;
    }
}

// Machines without vector compares classify a number's bytes by a plain loop; both answer alike.
TEST(JsonDifferential, NumberBytesClassifyAlikeWithOrWithoutVectors) {
    const uint8_t alphabet[] = {'0', '5', '9', '/', ':', ',', ']', '}', '[', '{', '.', 'e', 'E', '-', '+',
                                ' ', 0x00, 0x7D | 0x80, 0xB0, 0xB9, 0xFF, 0x5D | 0x20, 0x0C};
    std::mt19937 random(1213);
    for (int round = 0; round < 20000; ++round) {
        uint8_t bytes[16];
        for (uint8_t& b : bytes) b = round % 2 ? alphabet[random() % std::size(alphabet)] : uint8_t(random());
        uint32_t digits = 0, ends = 0, plainDigits = 0, plainEnds = 0;
        QZ::Json::ClassifyNumberBytes(bytes, digits, ends);
        QZ::Json::ClassifyNumberBytesPlain(bytes, plainDigits, plainEnds);
        ASSERT_EQ(digits, plainDigits);
        ASSERT_EQ(ends, plainEnds);
    }
}
