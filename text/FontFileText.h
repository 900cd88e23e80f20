#pragma once
// What the ".bmpFont" and ".polygonFont" readers share: buffered lines from a stream, "Key: value"
// splitting, the description and metrics keys, and comma-separated lists that continue over lines
// ending in ','. Every read is bounded by the bytes the stream actually gives.

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/Font.h"

namespace QZText::FontText {

// Reads a stream in blocks from its current position.
class ByteReader {
public:
    explicit ByteReader(QZ::IO::IStream* stream) : mpStream(stream) {}
    // The next byte, or -1 at the end.
    int Next() {
        if (mnPos == mnEnd && !Fill()) return -1;
        return mBuffer[mnPos++];
    }
    // Steps back over the byte Next just gave.
    void Unget() { --mnPos; }
    // Appends up to `count` bytes to `out`; false when the stream ends first.
    bool Append(std::string& out, uint32_t count);

private:
    bool Fill();

    QZ::IO::IStream* mpStream;
    uint8_t mBuffer[4096];
    uint32_t mnPos = 0;
    uint32_t mnEnd = 0;
    bool mbEnded = false;
};

// A ".bmpFont" line: ends at LF, CR or CR LF; only the first `keep` bytes are stored. False when
// the stream ended before any byte.
bool ReadBmpLine(ByteReader& reader, std::string& line, size_t keep);

enum class LineResult { kLine, kEnd, kRefused };
// A ".polygonFont" line: ends at LF, or at CR whose next byte is dropped. A line starting with TAB
// is a binary record: 8 ASCII decimal digits of length (leading blanks allowed), then that many
// bytes. kRefused for a bad length or a record running past the stream.
LineResult ReadPolygonLine(ByteReader& reader, std::string& line);

struct KeyValue {
    const char* mpKey = nullptr;
    size_t mnKeyLength = 0;
    const char* mpValue = nullptr;  // runs to the end of the line
    size_t mnValueLength = 0;
};
// Key before the first ':' (untrimmed), value from the first byte after it that is neither blank
// nor tab. False for a line without ':'.
bool SplitKeyValue(const std::string& line, KeyValue* out);
bool KeyIs(const KeyValue& kv, const char* key);
bool KeyStartsWith(const KeyValue& kv, const char* prefix);

// The value as C's string-to-double reads it, as a float.
float ValueNumber(const KeyValue& kv);
// Case-insensitive substring test.
bool ValueContains(const KeyValue& kv, const char* word);

// The keys both formats share. `fixedPitchWord` is the word that marks a face as not fixed pitch
// (the files store the flag inverted: the word present gives 0); `linethroughKey` names the
// line-through keys' stem. True when the key was one of them.
bool ApplyCommonKey(const KeyValue& kv, FontDescription* description, FontMetrics* metrics,
                    const char* fixedPitchWord, const char* linethroughKey);

// Comma-separated entries. Start with the value of the key line (its first blank-separated token
// is skipped); while Continues() the next line is fed whole to Feed.
class ListReader {
public:
    template <typename OnEntry>
    void Start(const char* value, size_t length, OnEntry&& onEntry) {
        size_t i = 0;
        while (i < length && (value[i] == ' ' || value[i] == '\t')) ++i;
        while (i < length && value[i] != ' ' && value[i] != '\t' && value[i] != ',') ++i;
        Feed(value + i, length - i, onEntry);
    }
    // Calls onEntry(nul-terminated entry) for each entry of the line.
    template <typename OnEntry>
    void Feed(const char* text, size_t length, OnEntry&& onEntry) {
        mbContinues = length > 0 && text[length - 1] == ',';
        size_t start = 0;
        for (size_t i = 0; i <= length; ++i) {
            if (i < length && text[i] != ',') continue;
            const size_t n = i - start;
            // An entry is a few numbers: anything longer is malformed and skipped.
            if (n > 0 && n < sizeof(mEntry)) {
                for (size_t k = 0; k < n; ++k) mEntry[k] = text[start + k] ? text[start + k] : ' ';
                mEntry[n] = 0;
                onEntry(static_cast<const char*>(mEntry));
            }
            start = i + 1;
        }
    }
    bool Continues() const { return mbContinues; }
    void Stop() { mbContinues = false; }

private:
    char mEntry[256];
    bool mbContinues = false;
};

// Converts a UTF-8 family name into the 32-unit field (cut to 31 units); bytes that are not UTF-8
// are taken one unit each.
void SetFamily(char16_t (&family)[kFamilyUnits], const char* value, size_t length);

bool IsFinite(float value);

}  // namespace QZText::FontText
