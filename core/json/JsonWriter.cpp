/*
 * Writes JSON text piece by piece to a sink, keeping a stack of open levels that each count their
 * items. Every item first goes through WriteSeparator, which uses those counts and a few one-shot
 * flags to decide on comma, line end and indentation. Inside an object, WriteName comes before
 * each value; the name is not counted, the value after it is. Calls return false once a write is
 * refused, and what was already sent stays in the sink.
 */
#include "core/json/JsonWriter.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace QZ::Json {

namespace {
// Both the size of the separator buffer and the widest indentation per level.
constexpr uint32_t kMaxIndent = 64;
}

// The indent is stored unchecked and capped only when WriteSeparator needs it. A line end of 0
// leaves an empty string, so items follow each other without breaks; other options are ignored.
void JsonWriter::SetFormatOption(uint32_t option, uint32_t value) {
    if (option == uint32_t(WriterFormat::kIndent)) {
        mIndent = value;
    } else if (option == uint32_t(WriterFormat::kLineEnd)) {
        if (value == 13) {
            std::memcpy(mLineEnd, "\r\n", 3);
        } else {
            mLineEnd[0] = char(value);
            mLineEnd[1] = 0;
        }
    }
}

// Nothing before the very first item or right after a name; otherwise the comma when the level
// already holds an item, the line end, and the indentation of the current depth.
bool JsonWriter::WriteSeparator() {
    if (mFirstItem) {
        mFirstItem = false;
        return mpSink != nullptr;
    }
    const bool comma = !mNoComma && mLevels[mDepth].mCount != 0;
    mNoComma = false;
    if (mAfterName) {
        mAfterName = false;
        return mpSink != nullptr;
    }
    char buffer[kMaxIndent];
    uint32_t length = 0;
    if (comma) buffer[length++] = ',';
    for (const char* end = mLineEnd; *end; ++end) buffer[length++] = *end;
    // The 4 leaves room for comma and line end: indent 4 at depth 15 gives 60 + 4 = 64 and still
    // fits, depth 16 goes level by level below. The 64-bit product keeps a huge indent from
    // wrapping past the test.
    if (uint64_t(mIndent) * mDepth + 4 <= sizeof buffer) {
        std::memset(buffer + length, ' ', size_t(mIndent) * mDepth);
        return Put(buffer, length + mIndent * mDepth);
    }
    if (!Put(buffer, length)) return false;
    if (mIndent > kMaxIndent) mIndent = kMaxIndent;
    std::memset(buffer, ' ', mIndent);
    for (uint32_t level = 0; level < mDepth; ++level) {
        if (!Put(buffer, mIndent)) return false;
    }
    return true;
}

bool JsonWriter::Open(uint32_t kind, char bracket) {
    if (mDepth + 1 >= kMaxLevels) return false;
    // Dropping the flag puts a bracket after a name on its own indented line; mNoComma, still set
    // by WriteName, keeps a comma from splitting the pair.
    mAfterName = false;
    if (!WriteSeparator() || !Put(&bracket, 1)) return false;
    ++mLevels[mDepth].mCount;
    mLevels[++mDepth] = {kind, 0};
    return true;
}

bool JsonWriter::Close(char bracket) {
    if (mDepth == 0) return false;
    // Leaving the level first aligns the bracket with the parent, whose count already includes
    // this container, hence no comma.
    --mDepth;
    mNoComma = true;
    return WriteSeparator() && Put(&bracket, 1);
}

bool JsonWriter::WriteName(const char* name, int32_t length) {
    const bool written = WriteSeparator() && Put("\"", 1) && WriteEscaped(name, length) && Put("\":", 2);
    mNoComma = true;
    mAfterName = true;
    return written;
}

bool JsonWriter::WriteString(const char* text, int32_t length) {
    if (!WriteSeparator() || !Put("\"", 1) || !WriteEscaped(text, length) || !Put("\"", 1)) return false;
    ++mLevels[mDepth].mCount;
    return true;
}

bool JsonWriter::WriteInteger(int64_t value) {
    char digits[64];
    const int length = std::snprintf(digits, sizeof digits, "%" PRId64, value);
    if (!WriteSeparator() || !Put(digits, uint32_t(length))) return false;
    ++mLevels[mDepth].mCount;
    return true;
}

bool JsonWriter::WriteDouble(double value) {
    // JSON has no NaN or infinity, so these are refused before anything is written.
    if (!std::isfinite(value)) return false;
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string_view text(digits, size_t(result.ptr - digits));
    // A whole number keeps a fraction, so it reads back as a real.
    const bool whole = text.find_first_of(".eE") == std::string_view::npos;
    if (!WriteSeparator() || !Put(digits, uint32_t(text.size())) || (whole && !Put(".0", 2))) return false;
    ++mLevels[mDepth].mCount;
    return true;
}

// The token goes out verbatim, without quotes or escapes, so it must already be valid JSON, such
// as true or null.
bool JsonWriter::WriteToken(const char* token) {
    if (!WriteSeparator() || !Put(token, uint32_t(std::strlen(token)))) return false;
    ++mLevels[mDepth].mCount;
    return true;
}

// Runs of bytes that need no escape go out in one write each. Control characters without a short
// escape are written as \u00XX, so the text stays valid JSON; bytes from 0x80 up pass unchanged.
bool JsonWriter::WriteEscaped(const char* text, int32_t length) {
    if (!text) text = "";
    const size_t size = length < 0 ? std::strlen(text) : size_t(length);
    // Start of the bytes not yet written: for a"b the quote sends a, moves this to 2 and sends its
    // escape; b follows after the loop.
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        if (i > run && !Put(text + run, uint32_t(i - run))) return false;
        run = i + 1;
        char escape[7] = {'\\', 0};
        uint32_t escapeLength = 2;
        switch (c) {
        case '\b': escape[1] = 'b'; break;
        case '\t': escape[1] = 't'; break;
        case '\n': escape[1] = 'n'; break;
        case '\f': escape[1] = 'f'; break;
        case '\r': escape[1] = 'r'; break;
        case '"': escape[1] = '"'; break;
        case '\\': escape[1] = '\\'; break;
        default:
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            escapeLength = 6;
            break;
        }
        if (!Put(escape, escapeLength)) return false;
    }
    return size == run || Put(text + run, uint32_t(size - run));
}

}  // namespace QZ::Json
