/*
 * Turns the text of bitmap and polygon font files into description and metrics fields. Bytes come
 * from a stream through a small buffer, are gathered into lines, and each line is split at its
 * colon into a key and a value. The split pair points into the line, so the line must stay
 * unchanged while the pair is in use. Keys shared by both formats are stored here, and others are
 * handed back to the caller.
 */
#include "text/FontFileText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/io/IStream.h"
#include "core/runtime/Strings.h"
#include "core/runtime/TextConversion.h"

namespace QZText::FontText {

// Overwrites the buffer, so it may run only when every buffered byte has been taken. The first
// empty or failed read is final: later calls return false without touching the stream.
bool ByteReader::Fill() {
    if (mbEnded || !mpStream) return false;
    const int32_t n = mpStream->Read(mBuffer, sizeof(mBuffer));
    if (n <= 0) {
        mbEnded = true;
        return false;
    }
    mnPos = 0;
    // The clamp keeps the end inside the buffer even if the stream reports more than was asked
    // for.
    mnEnd = static_cast<uint32_t>(n) < sizeof(mBuffer) ? static_cast<uint32_t>(n) : sizeof(mBuffer);
    return true;
}

// On failure `out` keeps the bytes gathered before the stream ended. A count of 0 succeeds without
// reading.
bool ByteReader::Append(std::string& out, uint32_t count) {
    while (count > 0) {
        if (mnPos == mnEnd && !Fill()) return false;
        const uint32_t n = mnEnd - mnPos < count ? mnEnd - mnPos : count;
        out.append(reinterpret_cast<const char*>(mBuffer + mnPos), n);
        mnPos += n;
        count -= n;
    }
    return true;
}

// Characters beyond `keep` are read but dropped, so the next call still starts at a new line. A
// blank line returns true with an empty string; false means the input ended before any byte.
bool ReadBmpLine(ByteReader& reader, std::string& line, size_t keep) {
    line.clear();
    int c = reader.Next();
    if (c < 0) return false;
    for (; c >= 0; c = reader.Next()) {
        if (c == '\n') break;
        if (c == '\r') {
            c = reader.Next();
            if (c >= 0 && c != '\n') {
                // Not part of this line: the reader cannot step back, so start the next one with it.
                reader.Unget();
            }
            break;
        }
        if (line.size() < keep) line.push_back(static_cast<char>(c));
    }
    return true;
}

// A leading tab marks a counted record: eight characters of space-padded decimal length, then
// exactly that many bytes, which may include line breaks. With the length field "      12", the
// next 12 bytes become the line. Anything else is read as plain text up to a line end.
LineResult ReadPolygonLine(ByteReader& reader, std::string& line) {
    line.clear();
    int c = reader.Next();
    if (c < 0) return LineResult::kEnd;
    if (c == '\t') {
        std::string digits;
        if (!reader.Append(digits, 8)) return LineResult::kRefused;
        uint32_t length = 0;
        size_t i = 0;
        while (i < digits.size() && digits[i] == ' ') ++i;
        if (i == digits.size()) return LineResult::kRefused;
        // Eight digits give at most 99,999,999, so the sum cannot overflow 32 bits.
        for (; i < digits.size(); ++i) {
            if (digits[i] < '0' || digits[i] > '9') return LineResult::kRefused;
            length = length * 10 + static_cast<uint32_t>(digits[i] - '0');
        }
        return reader.Append(line, length) ? LineResult::kLine : LineResult::kRefused;
    }
    for (; c >= 0; c = reader.Next()) {
        if (c == '\n') break;
        if (c == '\r') {
            reader.Next();  // the LF of a CR LF
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return LineResult::kLine;
}

// Only the first colon splits, so "Family: A:B" gives the value "A:B". Trailing blanks stay in the
// value, and without a colon `out` is left untouched.
bool SplitKeyValue(const std::string& line, KeyValue* out) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    size_t value = colon + 1;
    while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
    out->mpKey = line.data();
    out->mnKeyLength = colon;
    out->mpValue = line.data() + value;
    out->mnValueLength = line.size() - value;
    return true;
}

bool KeyIs(const KeyValue& kv, const char* key) {
    return std::strlen(key) == kv.mnKeyLength && KeyStartsWith(kv, key);
}

bool KeyStartsWith(const KeyValue& kv, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // Checking the length first keeps the comparison from running past the key into the colon and
    // value.
    return n <= kv.mnKeyLength && QZ::StdC::Strnicmp(kv.mpKey, prefix, n) == 0;
}

// Text after the number is ignored, so "12px" gives 12, and a value with no number gives 0.
float ValueNumber(const KeyValue& kv) {
    // Lines are kept NUL-terminated by std::string, so the value ends there at the latest.
    return static_cast<float>(std::strtod(kv.mpValue, nullptr));
}

bool ValueContains(const KeyValue& kv, const char* word) {
    const std::string value(kv.mpValue, kv.mnValueLength);
    return QZ::StdC::Stristr(value.c_str(), word) != nullptr;
}

void SetFamily(char16_t (&family)[kFamilyUnits], const char* value, size_t length) {
    const std::string text(value, length);
    // When the conversion reports failure, each byte becomes one UTF-16 unit, so 0xE9 turns into
    // U+00E9, cut to 31 units plus the terminator.
    if (QZ::StdC::Utf8ToUtf16(family, text.c_str(), kFamilyUnits) >= 0) return;
    size_t i = 0;
    for (; i < text.size() && i < kFamilyUnits - 1 && text[i]; ++i)
        family[i] = static_cast<unsigned char>(text[i]);
    family[i] = 0;
}

// Useful on parsed values, since strtod also accepts "inf" and "nan".
bool IsFinite(float value) { return std::isfinite(value); }

// Returns false with both records untouched when the key is not a shared one.
bool ApplyCommonKey(const KeyValue& kv, FontDescription* d, FontMetrics* m, const char* fixedPitchWord,
                    const char* linethroughKey) {
    struct NumberKey {
        const char* mKey;
        float* mpField;
    };
    const NumberKey numbers[] = {
        {"Size", &d->mfSize},
        {"Weight", &d->mfWeight},
        {"Stretch", &d->mfStretch},
        {"HAdvanceXMax", &m->mfHAdvanceXMax},
        {"VAdvanceYMax", &m->mfVAdvanceYMax},
        {"Ascent", &m->mfAscent},
        {"Descent", &m->mfDescent},
        {"Leading", &m->mfLeading},
        {"Baseline", &m->mfBaseline},
        {"LineHeight", &m->mfLineHeight},
        {"XHeight", &m->mfXHeight},
        {"CapsHeight", &m->mfCapsHeight},
        {"UnderlinePosition", &m->mfUnderlinePosition},
        {"UnderlineThickness", &m->mfUnderlineThickness},
    };
    for (const NumberKey& key : numbers) {
        if (KeyIs(kv, key.mKey)) {
            *key.mpField = ValueNumber(kv);
            return true;
        }
    }
    // The stem is matched first and the remainder compared alone: with the stem "Linethrough",
    // "LinethroughPosition" leaves "Position".
    const size_t stem = std::strlen(linethroughKey);
    if (kv.mnKeyLength > stem && QZ::StdC::Strnicmp(kv.mpKey, linethroughKey, stem) == 0) {
        KeyValue rest = kv;
        rest.mpKey += stem;
        rest.mnKeyLength -= stem;
        if (KeyIs(rest, "Position")) {
            m->mfLinethroughPosition = ValueNumber(kv);
            return true;
        }
        if (KeyIs(rest, "Thickness")) {
            m->mfLinethroughThickness = ValueNumber(kv);
            return true;
        }
    }
    if (KeyIs(kv, "Family")) {
        SetFamily(d->mFamily, kv.mpValue, kv.mnValueLength);
    } else if (KeyIs(kv, "Style")) {
        // Italic is tested first, so it wins when both words appear.
        d->mnStyle = ValueContains(kv, "italic") ? 2 : ValueContains(kv, "oblique") ? 1 : 0;
    } else if (KeyIs(kv, "Smooth")) {
        d->mnSmooth = ValueContains(kv, "Yes") ? 1 : 0;
    } else if (KeyIs(kv, "Variant")) {
        d->mnSmallCaps = ValueContains(kv, "SmallCaps") ? 1 : 0;
    } else if (KeyIs(kv, "FixedPitch")) {
        // The word passed in marks a face that is not fixed-pitch; a value lacking it, even an
        // empty one, sets the flag.
        d->mnFixedPitch = ValueContains(kv, fixedPitchWord) ? 0 : 1;
        m->mnFixedPitch = d->mnFixedPitch;
    } else {
        return false;
    }
    return true;
}

}  // namespace QZText::FontText
