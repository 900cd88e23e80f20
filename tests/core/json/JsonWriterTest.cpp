/*
 * Checks the writer by gathering its output in an in-memory sink and comparing it with exact
 * expected text. One fixed call sequence serves both the formatting cases and the failure cases,
 * where the sink starts refusing writes after a set number. The random tests replay one seed under
 * two formats, so both texts carry the same content, then let Python parse them and print them
 * back. A writer needs its sink and format options set before the first call that emits text.
 */
#include "core/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/JsonReader.h"
#include "tests/core/json/JsonTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace QZ::Json;

namespace {

class StringSink : public IByteSink {
public:
    // A negative count means no limit, 0 refuses from the first write, and n accepts n writes
    // before refusing.
    explicit StringSink(int writesAllowed = -1) : mWritesAllowed(writesAllowed) {}
    bool Write(const void* data, uint32_t length) override {
        // The budget stops at 0 and stays there, so once one write is refused all later ones are
        // too. With 2, the results are true, true, false, false.
        if (mWritesAllowed == 0) return false;
        if (mWritesAllowed > 0) --mWritesAllowed;
        mText.append(static_cast<const char*>(data), length);
        return true;
    }
    std::string mText;

private:
    int mWritesAllowed;
};

// The calls of the documented example: an object with an integer and an array of one string.
bool WriteExample(JsonWriter& writer) {
    // The chain stops at the first call that returns false, so the result tells whether every step
    // succeeded. The two names cover the call with and without an explicit length.
    return writer.BeginDocument() && writer.BeginObject() && writer.WriteName("a") &&
           writer.WriteInteger(1) && writer.WriteName("b", 1) && writer.BeginArray() &&
           writer.WriteString("x\ny") && writer.EndArray() && writer.EndObject() && writer.EndDocument();
}

}  // namespace

TEST(JsonWriter, CompactAndIndentedText) {
    struct Case {
        uint32_t indent;
        // In the expected texts 0 gives no line break, 10 gives \n and 13 gives \r\n.
        uint32_t lineEnd;
        const char* text;
    } cases[] = {
        {0, 0, R"({"a":1,"b":["x\ny"]})"},
        {4, 10, "{\n    \"a\":1,\n    \"b\":\n    [\n        \"x\\ny\"\n    ]\n}"},
        {1, 13, "{\r\n \"a\":1,\r\n \"b\":\r\n [\r\n  \"x\\ny\"\r\n ]\r\n}"},
        {0, 10, "{\n\"a\":1,\n\"b\":\n[\n\"x\\ny\"\n]\n}"},
    };
    for (const Case& c : cases) {
        StringSink sink;
        JsonWriter writer;
        writer.SetSink(&sink);
        writer.SetFormatOption(0, c.indent);
        writer.SetFormatOption(1, c.lineEnd);
        EXPECT_TRUE(WriteExample(writer));
        EXPECT_EQ(sink.mText, c.text);
    }

    // Indentation wider than the separator buffer goes out level by level, capped at 64 spaces.
    StringSink sink;
    JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(WriterFormat::kIndent, 100);
    // Indentation is written even with line breaks off, so the expected text is spaces only: 64
    // before the inner bracket and 2 * 64 = 128 before the number.
    writer.SetFormatOption(WriterFormat::kLineEnd, 0);
    writer.BeginArray();
    writer.BeginArray();
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
    // before the minus is applied.
    writer.WriteInteger(-9223372036854775807 - 1);
    EXPECT_EQ(sink.mText, "[" + std::string(64, ' ') + "[" + std::string(128, ' ') + "-9223372036854775808");
}

TEST(JsonWriter, Escaping) {
    StringSink sink;
    JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(1, 0);
    // The length of 17 is needed because the text holds a zero byte at index 13; without it the
    // string would end there and lose the z and the two-byte character.
    const std::string text("q\"b\\/\b\f\n\r\t\x01\x1f\x7f\0z\xC3\xA9", 17);
    writer.BeginArray();
    writer.WriteString(text.data(), int32_t(text.size()));
    // A name inside an array is not valid JSON, but the writer accepts it, and it shows that names
    // are escaped like strings.
    writer.WriteName("n\"");
    writer.EndArray();
    EXPECT_EQ(sink.mText, R"(["q\"b\\/\b\f\n\r\t\u0001\u001f)" "\x7f" R"(\u0000z)" "\xC3\xA9" R"(","n\"":])");
}

TEST(JsonWriter, FailuresAreReported) {
    JsonWriter unconnected;
    // Without a sink, opening the document still succeeds; the calls with text to emit are the
    // ones that fail.
    EXPECT_TRUE(unconnected.BeginDocument());
    EXPECT_FALSE(unconnected.BeginObject());
    EXPECT_FALSE(unconnected.WriteInteger(1));

    // Every write the sink refuses fails the operation that made it.
    for (int allowed = 0; allowed < 12; ++allowed) {
        StringSink sink(allowed);
        JsonWriter writer;
        writer.SetSink(&sink);
        EXPECT_FALSE(WriteExample(writer)) << allowed;
    }

    // The stack holds the document level and 63 more; closing the document level is refused.
    StringSink sink;
    JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(WriterFormat::kLineEnd, 0);
    // Starts at 1 because the document level takes a slot even though BeginDocument is not called
    // here.
    for (uint32_t i = 1; i < JsonWriter::kMaxLevels; ++i) ASSERT_TRUE(writer.BeginArray()) << i;
    EXPECT_FALSE(writer.BeginObject());
    for (uint32_t i = 1; i < JsonWriter::kMaxLevels; ++i) ASSERT_TRUE(writer.EndArray()) << i;
    EXPECT_FALSE(writer.EndArray());
    // The text also proves that the refused BeginObject and the refused EndArray wrote nothing, as
    // no brace or extra bracket appears.
    EXPECT_EQ(sink.mText, std::string(63, '[') + std::string(63, ']'));
}

namespace {

// Random documents: objects with unique names, arrays, strings of awkward bytes, integers.
class RandomDocument {
public:
    // The generator's sequence is fixed by its seed, so equal seeds lead to the same calls on the
    // writer.
    explicit RandomDocument(uint32_t seed) : mRandom(seed) {}

    void Write(JsonWriter& writer) {
        writer.BeginDocument();
        WriteContainer(writer, 0, true);
        writer.EndDocument();
    }

private:
    std::string RandomText() {
        static const std::vector<std::string> fragments = {
            "a", "Z", "0", " ", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", std::string(1, '\0'),
            "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "{", "]", ":", ",",
            "\\u0041", "player",
        };
        std::string text;
        const int count = int(mRandom() % 8);
        for (int i = 0; i < count; ++i) text += fragments[mRandom() % fragments.size()];
        return text;
    }

    void WriteScalar(JsonWriter& writer) {
        if (mRandom() % 2) {
            const std::string text = RandomText();
            writer.WriteString(text.data(), int32_t(text.size()));
        } else {
            // The last entry ranges from -1073741824 to 3221225471, so it goes past 32-bit signed
            // limits. It consumes a draw even when another entry is picked.
            const int64_t values[] = {0, -1, 42, INT64_MAX, INT64_MIN, int64_t(mRandom()) - (1 << 30)};
            writer.WriteInteger(values[mRandom() % 6]);
        }
    }

    // Containers nest at most six deep, at depths 0 to 5; at depth 5 the picks 0 and 1 fall
    // through to a scalar. A count of 0 gives an empty container.
    void WriteContainer(JsonWriter& writer, int depth, bool object) {
        object ? writer.BeginObject() : writer.BeginArray();
        const int count = int(mRandom() % 5);
        for (int i = 0; i < count; ++i) {
            if (object) {
                // No fragment contains '#', so the index after it keeps names apart even when the
                // random parts match. Python keeps only the last of two equal names, which would
                // make the output differ.
                const std::string name = RandomText() + "#" + std::to_string(i);  // unique
                writer.WriteName(name.data(), int32_t(name.size()));
            }
            const uint32_t pick = mRandom() % 4;
            if (depth < 5 && pick == 0) {
                WriteContainer(writer, depth + 1, true);
            } else if (depth < 5 && pick == 1) {
                WriteContainer(writer, depth + 1, false);
            } else {
                WriteScalar(writer);
            }
        }
        object ? writer.EndObject() : writer.EndArray();
    }

    std::mt19937 mRandom;
};

std::string WriteRandom(uint32_t seed, uint32_t indent, uint32_t lineEnd) {
    StringSink sink;
    JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(0, indent);
    writer.SetFormatOption(1, lineEnd);
    RandomDocument(seed).Write(writer);
    return sink.mText;
}

}  // namespace

// Python's json.tool accepts the compact and the indented form of each document, and writes both
// back compact, without ASCII escaping, exactly as our compact form: same content, same escapes.
TEST(JsonWriter, RandomDocumentsPassJsonTool) {
    QZTest::TempDir dir;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const std::string compact = WriteRandom(seed, 0, 0);
        const std::string indented = WriteRandom(seed, 4, 10);
        EXPECT_TRUE(QZTest::ReaderAccepts(compact)) << compact;
        for (const std::string* text : {&compact, &indented}) {
            // Both forms use the same path in turn, so each is checked before the next is written.
            const std::string path = dir / ("doc" + std::to_string(seed) + ".json");
            ASSERT_TRUE(QZTest::WriteFileText(path, *text));
            const auto result = QZTest::RunCommand(
                {QZTest::Python(), "-m", "json.tool", "--compact", "--no-ensure-ascii", path});
            EXPECT_EQ(result.mExitCode, 0) << *text;
            // json.tool ends its output with a newline that the writer does not produce.
            EXPECT_EQ(result.mOutput, compact + "\n") << *text;
        }
    }
}
