/*
 * Reads and writes "key = value" entries under "[section]" headers, through either its own file or
 * a stream supplied by the caller. Load detects the text encoding and indexes each section's
 * header offset under its folded name; lookups seek to that offset and read lines until the next
 * header. Writes append at the end of the file or rewrite everything after the changed spot, which
 * invalidates the index. Entry reads, writes and enumerations finish with EndOperation, which
 * drops the index and closes the own file unless it is to be kept open, so a following operation
 * loads again.
 */
#include "core/io/QZIniFile.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/io/FileDirectory.h"
#include "core/runtime/Printf.h"
#include "core/runtime/Scanf.h"
#include "core/runtime/Strings.h"
#include "core/runtime/TextConversion.h"
#include "core/runtime/ThreadTime.h"

namespace QZ::IO {

namespace {

using View16 = std::u16string_view;
using QZ::Allocator::CoreStdAllocator;
using Bytes = std::vector<uint8_t, CoreStdAllocator<uint8_t>>;

constexpr char16_t kLineBreak[] = u"\r\n";
constexpr char16_t kBlanks[] = u" \t";

bool IsEmpty(const char16_t* text) { return !text || !*text; }

View16 TrimLeft(View16 text) {
    const size_t first = text.find_first_not_of(kBlanks);
    return first == View16::npos ? View16() : text.substr(first);
}

View16 TrimRight(View16 text) {
    const size_t last = text.find_last_not_of(kBlanks);
    return last == View16::npos ? View16() : text.substr(0, last + 1);
}

// Compares unit by unit, so texts of different length cannot match and no folding changes the
// length.
bool EqualsFolded(View16 a, View16 b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (QZ::StdC::FoldCase16(a[i]) != QZ::StdC::FoldCase16(b[i])) return false;
    return true;
}

// kOther covers lines with no '=' and lines whose key is empty; readers pass over them.
enum class LineKind { kBlank, kComment, kHeader, kEntry, kOther };

// The views point into the line that was parsed, so they must be used or copied before that line
// is read into again.
struct ParsedLine {
    LineKind mKind = LineKind::kOther;
    View16 mKey;
    View16 mValue;
};

ParsedLine ParseLine(View16 line) {
    ParsedLine parsed;
    const View16 text = TrimLeft(line);
    if (text.empty()) {
        parsed.mKind = LineKind::kBlank;
    } else if (text[0] == u';') {
        parsed.mKind = LineKind::kComment;
    } else if (text[0] == u'[') {
        // Any line starting with '[' ends the section before it, even one like "[]" or "[abc" that
        // Load does not index.
        parsed.mKind = LineKind::kHeader;
    } else if (const size_t equals = text.find(u'='); equals != View16::npos) {
        // The first '=' splits the line, so " path = a=b " gives the key "path" and the value
        // "a=b". A ';' after the '=' stays part of the value.
        parsed.mKey = TrimRight(text.substr(0, equals));
        if (!parsed.mKey.empty()) {
            parsed.mKind = LineKind::kEntry;
            parsed.mValue = TrimRight(TrimLeft(text.substr(equals + 1)));
        }
    }
    return parsed;
}

// Reads one line of `Unit`-sized characters in chunks, consuming the run of CR and LF after it and
// leaving the stream on the first unit of the next line.
template <typename Unit, typename String>
bool ReadRawLine(IStream* stream, String& line, bool byteSwapped) {
    constexpr uint32_t kChunkBytes = sizeof(Unit) == 1 ? 64 : 256;
    line.clear();
    if (!stream) return false;
    // `position` is the stream offset of the current chunk's first byte. It is needed to step
    // back, because a chunk usually reads past the end of the line.
    int32_t position = stream->GetPosition();
    if (position < 0) return false;
    uint8_t chunk[kChunkBytes];
    bool readAny = false;
    bool inBreak = false;
    for (;;) {
        const int32_t n = stream->Read(chunk, kChunkBytes);
        const uint32_t count = n > 0 ? static_cast<uint32_t>(n) / sizeof(Unit) : 0;
        // Text that ends without a line break still counts as a line; false comes back only if
        // nothing at all could be read.
        if (count == 0) return readAny;  // a trailing odd byte of a 16-bit file is no unit
        readAny = true;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t unit = chunk[i * sizeof(Unit)];
            if constexpr (sizeof(Unit) == 2) {
                const uint32_t second = chunk[i * 2 + 1];
                // In the swapped case the first byte is the high one: 00 41 gives 0x0041.
                unit = byteSwapped ? unit << 8 | second : unit | second << 8;
            }
            const bool isBreak = unit == '\r' || unit == '\n';
            if (inBreak) {
                if (!isBreak) {
                    // With the chunk at offset 0 and the text "a\r\nb", the first unit after the
                    // break has index 3, so the stream goes back to offset 3. As whole runs of
                    // breaks are consumed, empty lines between two lines are not reported.
                    stream->SetPosition(position + static_cast<int32_t>(i * sizeof(Unit)));
                    return true;
                }
            } else if (isBreak) {
                inBreak = true;
            } else {
                line.push_back(static_cast<typename String::value_type>(unit));
            }
        }
        position += n;
    }
}

// Reads exactly `size` bytes from the current position.
bool ReadFully(IStream* stream, uint8_t* data, uint32_t size) {
    // A single Read may deliver fewer bytes than asked for, so it is repeated until the count is
    // met. End of data and errors both fail.
    while (size > 0) {
        const int32_t n = stream->Read(data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    // Other characters count as 0, so ReadBinary decodes malformed text instead of failing on it.
    return 0;
}

// What a write must not contain so that the file reads back as the one entry written.
bool ReadsBackAsOneEntry(View16 section, View16 key, View16 value) {
    constexpr char16_t kBreaks[] = u"\r\n";
    // Load ends a name at the first ']', so a name containing one would be indexed under its
    // shorter part.
    if (section.find_first_of(u"]\r\n") != View16::npos) return false;
    if (key.find_first_of(u"=\r\n") != View16::npos) return false;
    // ParseLine trims a line before looking at its first character, so a key such as " ;a" would
    // come back as a comment. A value may contain '=', because the split takes the first one.
    const View16 keyText = TrimRight(TrimLeft(key));
    if (keyText.empty() || keyText[0] == u'[' || keyText[0] == u';') return false;
    return value.find_first_of(kBreaks) == View16::npos;
}

// Formats into `out`, measuring first; false when the format fails.
template <typename Char, typename String>
bool FormatValue(String& out, int32_t (*format)(Char*, size_t, const Char*, va_list), const Char* text,
                 va_list args) {
    va_list again;
    // The measuring call uses up `args`, so the second pass needs its own copy.
    va_copy(again, args);
    const int32_t length = format(nullptr, 0, text, args);
    if (length >= 0) {
        out.resize(static_cast<size_t>(length));
        // The extra unit in the size is for the terminator, which lands on the string's own.
        format(out.data(), out.size() + 1, text, again);
    }
    va_end(again);
    return length >= 0;
}

// A section name as the index keys it: 'A'..'Z' folded.
QZIniFile::String16 FoldedName(View16 name, ICoreAllocator* allocator = nullptr) {
    QZIniFile::String16 folded(name, CoreStdAllocator<char16_t>(allocator));
    for (char16_t& c : folded) c = static_cast<char16_t>(QZ::StdC::FoldCase16(c));
    return folded;
}

// A copy of a map's key or value whose storage comes from `allocator`.
QZIniFile::String16 CopyWith(const QZIniFile::String16& text, ICoreAllocator* allocator) {
    return QZIniFile::String16(text, CoreStdAllocator<char16_t>(allocator));
}
uint32_t CopyWith(uint32_t value, ICoreAllocator*) { return value; }

template <typename Map>
void RebuildWithAllocator(Map& map, ICoreAllocator* allocator) {
    using Alloc = typename Map::allocator_type;
    // Keys are visited in sorted order, so hinting at the end places each one without a search.
    Map fresh{typename Map::key_compare{}, Alloc(allocator)};
    for (const auto& [key, value] : map)
        fresh.emplace_hint(fresh.end(), CopyWith(key, allocator), CopyWith(value, allocator));
    // The allocator of a map is fixed when it is made, so the map is made again.
    std::destroy_at(&map);
    // Nothing may come between destroying and constructing, since the member holds no live map
    // there.
    std::construct_at(&map, std::move(fresh));
}

}  // namespace

bool QZIniFile::ToString16(const char* text, String16& out) {
    out.clear();
    // Null converts to an empty string and counts as success, so callers find a missing name later
    // through their empty-text check. False means the text could not be converted, and leaves
    // `out` empty.
    if (!text) return true;
    const int32_t length = QZ::StdC::Utf8ToUtf16(nullptr, text, 0);
    if (length < 0) return false;
    out.resize(static_cast<size_t>(length));
    QZ::StdC::Utf8ToUtf16(out.data(), text, static_cast<size_t>(length) + 1);
    return true;
}

bool QZIniFile::ToString8(const char16_t* text, String8& out, size_t count) {
    out.clear();
    if (!text) return true;
    const int32_t length = QZ::StdC::Utf16ToUtf8(nullptr, text, 0, count);
    if (length < 0) return false;
    out.resize(static_cast<size_t>(length));
    QZ::StdC::Utf16ToUtf8(out.data(), text, static_cast<size_t>(length) + 1, count);
    return true;
}

// mpAllocator has to be declared before both maps, since members are initialised in declaration
// order and the maps take it. A null stream is allowed: SetPath or SetStream can supply one later.
QZIniFile::QZIniFile(IStream* stream, ICoreAllocator* allocator)
    : mpStream(stream),
      mpAllocator(allocator ? allocator : GetAllocator()),
      mSectionIndex(SectionIndex::allocator_type(mpAllocator)),
      mSectionNames(SectionNames::allocator_type(mpAllocator)) {}

// A stream supplied by the caller is left open.
QZIniFile::~QZIniFile() {
    mOwnFile.Close();
}

// The maps keep their contents, so a loaded index stays usable after the change.
QZIniFile* QZIniFile::SetAllocator(ICoreAllocator* allocator) {
    mpAllocator = allocator ? allocator : GetAllocator();
    RebuildWithAllocator(mSectionIndex, mpAllocator);
    RebuildWithAllocator(mSectionNames, mpAllocator);
    return this;
}

// The open timeout can be set but not read back; it gives 0 like an unknown option.
int QZIniFile::GetOption(int option) const {
    return option == kOptionKeepOpen ? mbKeepOpen : 0;
}

void QZIniFile::SetOption(int option, int value) {
    if (option == kOptionKeepOpen) {
        mbKeepOpen = value != 0;
        // Turning the option off takes effect at once: the own file is closed and the index
        // dropped.
        if (!mbKeepOpen) Close();
    } else if (option == kOptionOpenTimeout) {
        mnOpenTimeout = static_cast<uint32_t>(value);
    }
}

bool QZIniFile::SetPath(const char16_t* path) {
    // A path cut to the buffer would name another file.
    if (IsEmpty(path) || QZ::StdC::Strlen16(path) >= kMaxPath) return false;
    // With an index loaded, its offsets belong to the current stream, so the source cannot be
    // switched until Close.
    if (mbLoaded && mpStream) return false;
    mOwnFile.Close();  // an open own file would otherwise keep serving the old path
    QZ::StdC::Strlcpy16(mPath, path, kMaxPath);
    mOwnFile.SetPath(mPath);
    mpStream = &mOwnFile;
    return true;
}

bool QZIniFile::SetStream(IStream* stream) {
    // Before loading, a new stream replaces the old one. Once loaded, the call is refused, and a
    // null stream does not detach an existing one.
    if (stream && !mbLoaded) {
        Close();
        mpStream = nullptr;
    }
    if (mpStream) return false;
    mpStream = stream;
    mPath[0] = 0;
    return true;
}

bool QZIniFile::Open(uint32_t access) {
    if (!mpStream) return false;
    // Writing an entry also reads the existing lines and the encoding, so write access implies
    // read access.
    const uint32_t wanted = (access & kAccessFlagWrite) ? (access | kAccessFlagRead) : access;
    const uint32_t current = mpStream->GetAccessFlags();
    // A stream already open for both also serves a request to read. A caller's stream with other
    // access is refused, as it cannot be reopened here.
    if (current != wanted && !(current == kAccessFlagReadWrite && wanted == kAccessFlagRead)) {
        if (!IsOwnStream()) return false;
        const bool writing = (wanted & kAccessFlagWrite) != 0;
        mOwnFile.Close();
        // A file that exists but cannot be opened may be held briefly by another party.
        uint32_t slept = 0;
        // The pauses are in milliseconds and grow as 40, 60, 80, adding up to 40, 100, 180. With a
        // timeout of 100 the wait therefore ends after the second pause.
        for (uint32_t step = 40;
             !mOwnFile.Open(wanted, writing ? kCDOpenAlways : kCDOpenExisting, writing ? kShareNone : kShareRead, 0);
             step += 20) {
            // Waiting cannot help if the file is not there, for instance when it could not be
            // created.
            if (!FileExists16(mPath)) return false;
            QZ::Thread::ThreadSleep({static_cast<int32_t>(step / 1000), static_cast<int32_t>(step % 1000 * 1000000)});
            slept += step;
            if (slept >= mnOpenTimeout) return false;
        }
    }
    const int32_t position = mpStream->GetPosition();
    // Detection looks at the bytes from the current position on, and a byte order mark stands at
    // the start, so the stream goes there first and is put back afterwards.
    mpStream->SetPosition(0);
    mnEncoding = DetectEncoding();
    mpStream->SetPosition(position < 0 ? 0 : position);
    return true;
}

bool QZIniFile::Close() {
    // A caller's stream stays open and just loses its index. Dropping the index makes the next
    // operation read the text afresh.
    if (!mpStream) return true;
    if (IsOwnStream() && mOwnFile.GetAccessFlags() != 0) mOwnFile.Close();
    mSectionIndex.clear();
    mSectionNames.clear();
    mbLoaded = false;
    return true;
}

void QZIniFile::EndOperation() {
    if (!mbKeepOpen) Close();
}

// Judges by at most 128 bytes from the current position and restores that position. A byte order
// mark decides first; without one, the choice rests on how many zero bytes there are and where
// they lie.
int QZIniFile::DetectEncoding() {
    if (!mpStream) return kEncodingUtf8;
    const int32_t position = mpStream->GetPosition();
    uint8_t b[128];
    const int32_t read = mpStream->Read(b, sizeof b);
    mpStream->SetPosition(position < 0 ? 0 : position);
    if (read < 2) return kEncodingUtf8;
    const uint32_t n = static_cast<uint32_t>(read);
    if (b[0] == 0xFF && b[1] == 0xFE) return kEncodingUtf16LE;
    if (b[0] == 0xFE && b[1] == 0xFF) return kEncodingUtf16BE;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kEncodingUtf8;

    // Even and odd zeros are counted apart because ASCII characters in UTF-16 have their zero byte
    // second in little endian and first in big endian. `leads` counts bytes that can begin a two-
    // or three-byte UTF-8 sequence.
    uint32_t zeros = 0, zerosEven = 0, zerosOdd = 0, ascii = 0, leads = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (b[i] == 0) {
            ++zeros;
            ++((i & 1) ? zerosOdd : zerosEven);
        } else if (b[i] < 0x80) {
            ++ascii;
        } else if (b[i] >= 0xC2 && b[i] <= 0xEF) {
            ++leads;
        }
    }
    if (ascii == n) return kEncodingUtf8;
    if (zeros > n / 4) {
        // In 128 bytes of ASCII text stored as little-endian UTF-32, 32 zeros fall on even places
        // and 64 on odd ones. Both exceed 16, while the same text in UTF-16 has zeros on one side
        // alone. A zero first byte then means big endian.
        if (zerosEven > n / 8 && zerosOdd > n / 8) return b[0] == 0 ? kEncodingUtf32BE : kEncodingUtf32LE;
        return zerosEven > zerosOdd ? kEncodingUtf16BE : kEncodingUtf16LE;
    }
    if (zeros < 21) return kEncodingUtf8;
    // Reached with at least 21 zeros making up no more than a quarter of the sample, hence 84
    // bytes or more. Few possible UTF-8 lead bytes then speak for UTF-16.
    return leads < n / 4 ? kEncodingUtf16LE : kEncodingUtf8;
}

bool QZIniFile::ReadLineRaw8(String8& line) {
    return ReadRawLine<char>(mpStream, line, false);
}

bool QZIniFile::ReadLineRaw16(String16& line) {
    return ReadRawLine<char16_t>(mpStream, line, mnEncoding == kEncodingUtf16BE);
}

// Keeps an undecodable line apart from the end of the text. Load and WriteEntryLocked need the
// difference, because more text may follow such a line.
QZIniFile::LineResult QZIniFile::ReadLineChecked(String16& line) {
    if (mnEncoding == kEncodingUtf16LE || mnEncoding == kEncodingUtf16BE)
        return ReadLineRaw16(line) ? LineResult::kLine : LineResult::kEnd;
    String8 bytes;
    if (!ReadLineRaw8(bytes)) return LineResult::kEnd;
    const int32_t length = QZ::StdC::Utf8ToUtf16(nullptr, bytes.c_str(), 0, bytes.size());
    if (length < 0) return LineResult::kInvalid;
    line.resize(static_cast<size_t>(length));
    QZ::StdC::Utf8ToUtf16(line.data(), bytes.c_str(), static_cast<size_t>(length) + 1, bytes.size());
    return LineResult::kLine;
}

bool QZIniFile::ReadLine(String16& line) {
    return ReadLineChecked(line) == LineResult::kLine;
}

bool QZIniFile::Load(uint32_t access) {
    mSectionIndex.clear();
    mSectionNames.clear();
    mbLoaded = false;
    mbIndexCut = false;
    if (!mpStream) return false;
    // Open detects the encoding itself, so the two branches both leave mnEncoding set before lines
    // are read.
    if (mpStream->GetAccessFlags() != access) {
        if (!Open(access)) return false;
    } else {
        // A caller's stream, opened as asked, is never reopened; its encoding is found here.
        if (!mpStream->SetPosition(0)) return false;
        mnEncoding = DetectEncoding();
    }
    if (!mpStream->SetPosition(0)) return false;

    const CoreStdAllocator<char16_t> strings(mpAllocator);
    String16 line;
    for (bool firstLine = true;; firstLine = false) {
        // The offset is taken before reading, so it marks the header line itself and not the
        // section's first entry.
        const int32_t offset = mpStream->GetPosition();
        const LineResult result = ReadLineChecked(line);
        // Loading still succeeds: sections found so far can be read, while mbIndexCut makes writes
        // refuse.
        if (result == LineResult::kInvalid) mbIndexCut = true;
        if (result != LineResult::kLine || offset < 0) break;
        View16 text = line;
        // The byte order mark arrives as the first character of the first line and would hide a
        // '[' behind it. The stored offset still includes it, which does no harm, since
        // SeekSectionBody skips the header line without examining it.
        if (firstLine && !text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE)) text.remove_prefix(1);
        text = TrimLeft(text);
        if (text.empty() || text[0] != u'[') continue;
        const size_t close = text.find(u']');
        // The name needs at least one character: "[]" has its ']' at index 1 and is skipped, "[a]"
        // has it at 2.
        if (close == View16::npos || close < 2) continue;
        const View16 name = text.substr(1, close - 1);
        String16 lower = FoldedName(name, mpAllocator);
        // If a section appears twice, the first one is kept in the index. The second map holds the
        // name as spelled in the file, for EnumSections. The folded name is moved only in the
        // second call, after the first has copied it.
        if (mSectionIndex.try_emplace(lower, static_cast<uint32_t>(offset)).second)
            mSectionNames.try_emplace(std::move(lower), String16(name, strings));
    }
    mbLoaded = true;
    return true;
}

// An index that is already loaded is accepted whatever access the stream has, so a writer must
// still check for write access itself.
bool QZIniFile::EnsureLoaded(uint32_t access) {
    return mbLoaded || Load(access);
}

bool QZIniFile::SeekSectionBody(const char16_t* section) {
    const auto it = mSectionIndex.find(FoldedName(section));
    if (it == mSectionIndex.end()) return false;
    const int32_t size = mpStream->GetSize();
    // The offset is checked against the current size in case the text has become shorter since it
    // was indexed.
    if (size < 0 || it->second >= static_cast<uint32_t>(size) || !mpStream->SetPosition(static_cast<int32_t>(it->second)))
        return false;
    String16 header;
    // Reading the header line leaves the stream on the first line of the body, where callers start
    // parsing.
    return ReadLineChecked(header) == LineResult::kLine;
}

// Returns the value's length in UTF-16 units, 0 for an empty value and -1 if the entry is missing.
// The first matching key of the section wins, and `value` is left untouched on failure.
int32_t QZIniFile::ReadEntry(const char16_t* section, const char16_t* key, String16& value) {
    if (!mpStream || IsEmpty(section) || IsEmpty(key)) return -1;
    int32_t result = -1;
    if (EnsureLoaded(kAccessFlagRead) && SeekSectionBody(section)) {
        String16 line;
        while (ReadLineChecked(line) == LineResult::kLine) {
            const ParsedLine parsed = ParseLine(line);
            if (parsed.mKind == LineKind::kHeader) break;
            if (parsed.mKind == LineKind::kEntry && EqualsFolded(parsed.mKey, key)) {
                value.assign(parsed.mValue);
                result = static_cast<int32_t>(value.size());
                break;
            }
        }
    }
    EndOperation();
    return result;
}

int32_t QZIniFile::ReadEntry(const char* section, const char* key, String8& value) {
    String16 section16, key16, value16;
    if (!ToString16(section, section16) || !ToString16(key, key16)) return -1;
    const int32_t result = ReadEntry(section16.c_str(), key16.c_str(), value16);
    if (result >= 0) ToString8(value16.data(), value, value16.size());
    // The count is still in UTF-16 units, not bytes of `value`: a single "é" gives 1 though it
    // takes two bytes in UTF-8.
    return result;
}

int32_t QZIniFile::ReadEntry(const char16_t* section, const char16_t* key, char16_t* buffer, uint32_t capacity) {
    String16 value;
    const int32_t result = ReadEntry(section, key, value);
    if (result >= 0 && buffer && capacity > 0) {
        // One unit is kept for the terminator. A value of 10 units with a capacity of 4 copies 3
        // and still returns 10, so a result at or above the capacity tells the caller that the
        // text was cut. A null buffer just measures.
        const size_t count = value.size() < capacity ? value.size() : capacity - 1;
        std::memcpy(buffer, value.data(), count * sizeof(char16_t));
        buffer[count] = 0;
    }
    return result;
}

int32_t QZIniFile::ReadEntryFormatted(const char16_t* section, const char16_t* key, const char16_t* format, ...) {
    String16 value;
    // A missing entry gives 0, the same as a text in which no field matched.
    if (ReadEntry(section, key, value) < 0) return 0;
    va_list args;
    va_start(args, format);
    const int32_t result = QZ::StdC::Vsscanf16(value.c_str(), format, args);
    va_end(args);
    return result;
}

int32_t QZIniFile::ReadEntryFormatted(const char* section, const char* key, const char* format, ...) {
    String8 value;
    if (ReadEntry(section, key, value) < 0) return 0;
    va_list args;
    va_start(args, format);
    const int32_t result = QZ::StdC::Vsscanf(value.c_str(), format, args);
    va_end(args);
    return result;
}

// Returns the number of bytes written, 0 when there is nothing to write or the encoding is not one
// it produces, and -1 on failure.
int32_t QZIniFile::WriteText(const char16_t* text, uint32_t length) {
    if (!mpStream || !text || length == 0) return 0;
    Bytes bytes;
    if (mnEncoding == kEncodingUtf8) {
        const int32_t size = QZ::StdC::Utf16ToUtf8(nullptr, text, 0, length);
        if (size <= 0) return size < 0 ? -1 : 0;
        // The conversion also stores a terminator, so the buffer gets one byte more, which is
        // removed again before writing.
        bytes.resize(static_cast<size_t>(size) + 1);
        QZ::StdC::Utf16ToUtf8(reinterpret_cast<char*>(bytes.data()), text, bytes.size(), length);
        bytes.pop_back();
    } else if (mnEncoding == kEncodingUtf16LE || mnEncoding == kEncodingUtf16BE) {
        const bool bigEndian = mnEncoding == kEncodingUtf16BE;
        bytes.reserve(size_t{length} * 2);
        for (uint32_t i = 0; i < length; ++i) {
            const auto high = static_cast<uint8_t>(text[i] >> 8), low = static_cast<uint8_t>(text[i]);
            // The two bytes are placed by hand, so the result does not depend on the machine's
            // byte order.
            bytes.push_back(bigEndian ? high : low);
            bytes.push_back(bigEndian ? low : high);
        }
    } else {
        return 0;
    }
    if (!mpStream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()))) return -1;
    return static_cast<int32_t>(bytes.size());
}

bool QZIniFile::EndsInLineBreak(bool lastCharacterOnly) {
    const int32_t size = mpStream->GetSize();
    // The end test of a new section reads the last two bytes as one unit in every encoding.
    const int32_t width = lastCharacterOnly && mnEncoding == kEncodingUtf8 ? 1 : 2;
    // A one-byte file is tested on that byte alone; an empty one counts as not ending in a break.
    // The stream is left at another position, so callers must seek before they write.
    const int32_t count = size < width ? size : width;
    uint8_t b[2];
    if (count <= 0 || !mpStream->SetPosition(size - count) || !ReadFully(mpStream, b, static_cast<uint32_t>(count)))
        return false;
    const uint32_t unit = count == 1 ? b[0] : mnEncoding == kEncodingUtf16BE ? b[0] << 8 | b[1] : b[0] | b[1] << 8;
    return unit == '\r' || unit == '\n';
}

// Writes `text` at `at` and moves what began at `tailStart` behind it. Equal offsets insert; a
// later `tailStart` replaces the bytes in between.
bool QZIniFile::RewriteTail(int32_t at, int32_t tailStart, const String16& text) {
    const int32_t size = mpStream->GetSize();
    if (size < tailStart) return false;
    // The tail is held in memory because writing the new text may run over it.
    Bytes tail(static_cast<size_t>(size - tailStart));
    if (!mpStream->SetPosition(tailStart) || !ReadFully(mpStream, tail.data(), static_cast<uint32_t>(tail.size())))
        return false;
    if (!mpStream->SetPosition(at) || !WriteLines(text)) return false;
    if (!tail.empty() && !mpStream->Write(tail.data(), static_cast<uint32_t>(tail.size()))) return false;
    const int32_t end = mpStream->GetPosition();
    // If bytes 40 to 55 of a 100-byte file are replaced by 10 bytes, the 45-byte tail ends at 95.
    // Without setting the size, the last 5 old bytes would remain behind it.
    if (end < 0 || (end != size && !mpStream->SetSize(static_cast<uint32_t>(end)))) return false;
    // Offsets after the change moved: the next operation loads again.
    mSectionIndex.clear();
    mSectionNames.clear();
    mbLoaded = false;
    return true;
}

// Does the work of WriteEntry, which checks the arguments beforehand and calls EndOperation
// afterwards, whichever return is taken.
bool QZIniFile::WriteEntryLocked(const char16_t* section, const char16_t* key, const char16_t* value) {
    String16 header(u"[");
    header.append(section).append(u"]").append(kLineBreak);
    String16 entry(key);
    entry.append(u" = ").append(value).append(kLineBreak);

    if (!(mpStream->GetAccessFlags() & kAccessFlagWrite)) {
        if (!IsOwnStream()) return false;
        if (!FileExists16(mPath)) {
            Close();
            // The new file is empty, so detection settles on UTF-8. The index stays unloaded, and
            // the next operation builds it from the written text.
            return Open(kAccessFlagReadWrite) && WriteLines(header + entry);
        }
    }
    if (!EnsureLoaded(kAccessFlagReadWrite)) return false;
    // Covers an index loaded earlier by a read, when the own file is still open without write
    // access.
    if (IsOwnStream() && !(mpStream->GetAccessFlags() & kAccessFlagWrite) && !Open(kAccessFlagReadWrite)) return false;
    // Text after an undecodable line is out of the reader's sight, UTF-32 is never written, and
    // units appended after a stray last byte of a UTF-16 file would be out of step.
    if (mbIndexCut || mnEncoding == kEncodingUtf32LE || mnEncoding == kEncodingUtf32BE) return false;
    const int32_t size = mpStream->GetSize();
    if (size < 0 || (mnEncoding != kEncodingUtf8 && size % 2 != 0)) return false;

    const auto it = mSectionIndex.find(FoldedName(section));
    if (it == mSectionIndex.end()) {
        // UTF-8 text ending in "\r\n" makes the unit 0x0A0D, which matches neither break
        // character, so one more break is written and an empty line precedes the new section. In
        // UTF-16 the last unit is the line feed alone, and no break is added.
        const bool needBreak = size > 0 && !EndsInLineBreak(false);
        if (!mpStream->SetPosition(0, kPositionTypeEnd)) return false;
        if (needBreak && !WriteLines(kLineBreak)) return false;
        const int32_t position = mpStream->GetPosition();
        if (position < 0 || !WriteLines(header + entry)) return false;
        // Appending moves no earlier offset, so the index is extended here instead of being
        // dropped.
        mSectionIndex.try_emplace(FoldedName(section, mpAllocator), static_cast<uint32_t>(position));
        mSectionNames.try_emplace(FoldedName(section, mpAllocator),
                                  String16(section, CoreStdAllocator<char16_t>(mpAllocator)));
        return true;
    }

    if (it->second >= static_cast<uint32_t>(size) || !mpStream->SetPosition(static_cast<int32_t>(it->second)))
        return false;
    String16 line;
    if (ReadLineChecked(line) != LineResult::kLine) return false;
    for (;;) {
        // Taken before the line is read, since the new text has to go where this line begins.
        const int32_t lineStart = mpStream->GetPosition();
        if (lineStart < 0) return false;
        const LineResult result = ReadLineChecked(line);
        if (result == LineResult::kInvalid) return false;
        if (result == LineResult::kEnd) {
            // The section is the last one, so the entry goes at the end of the file. A break comes
            // first if the last line has none, or the entry would join that line.
            const bool needBreak = !EndsInLineBreak(true);
            if (!mpStream->SetPosition(0, kPositionTypeEnd)) return false;
            return WriteLines(needBreak ? kLineBreak + entry : entry);
        }
        const ParsedLine parsed = ParseLine(line);
        // The key was not found before the next header, so the entry is inserted directly above
        // it. Empty lines in front of that header were consumed with the line before them and thus
        // stay above the new entry.
        if (parsed.mKind == LineKind::kHeader) return RewriteTail(lineStart, lineStart, entry);
        if (parsed.mKind == LineKind::kEntry && EqualsFolded(parsed.mKey, key)) {
            // The run of line breaks after the old line becomes one empty line.
            const int32_t next = mpStream->GetPosition();
            return next >= 0 && RewriteTail(lineStart, next, entry + kLineBreak);
        }
    }
}

bool QZIniFile::WriteEntry(const char16_t* section, const char16_t* key, const char16_t* value) {
    if (!mpStream || IsEmpty(section) || IsEmpty(key)) return false;
    // A null value writes an empty one; it does not remove the entry.
    if (!value) value = u"";
    // Checked before the file is touched, so a refused entry changes nothing.
    if (!ReadsBackAsOneEntry(section, key, value)) return false;
    const bool written = WriteEntryLocked(section, key, value);
    EndOperation();
    return written;
}

bool QZIniFile::WriteEntry(const char* section, const char* key, const char* value) {
    String16 section16, key16, value16;
    if (!ToString16(section, section16) || !ToString16(key, key16) || !ToString16(value, value16)) return false;
    return WriteEntry(section16.c_str(), key16.c_str(), value16.c_str());
}

bool QZIniFile::WriteEntryFormatted(const char16_t* section, const char16_t* key, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    String16 value;
    const bool formatted = FormatValue(value, &QZ::StdC::Vsnprintf16, format, args);
    va_end(args);
    return formatted && WriteEntry(section, key, value.c_str());
}

bool QZIniFile::WriteEntryFormatted(const char* section, const char* key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    String8 value;
    const bool formatted = FormatValue(value, &QZ::StdC::Vsnprintf, format, args);
    va_end(args);
    return formatted && WriteEntry(section, key, value.c_str());
}

int32_t QZIniFile::ReadBinary(const char16_t* section, const char16_t* key, void* buffer, uint32_t capacity) {
    String16 text;
    // Two digits make one byte, so an odd length is rejected as a whole.
    if (ReadEntry(section, key, text) < 0 || text.size() % 2 != 0) return -1;
    if (!buffer) capacity = 0;
    // Returns the number of bytes stored, not the number available: a null buffer gives 0 and
    // cannot be used to measure.
    const size_t count = text.size() / 2 < capacity ? text.size() / 2 : capacity;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
    return static_cast<int32_t>(count);
}

bool QZIniFile::WriteBinary(const char16_t* section, const char16_t* key, const void* data, uint32_t size) {
    if (!data && size > 0) return false;
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    String16 text;
    // Widening before doubling keeps the product from wrapping in 32 bits.
    text.reserve(size_t{size} * 2);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    // No data writes an empty value, which ReadBinary reads back as 0 bytes.
    return WriteEntry(section, key, text.c_str());
}

int32_t QZIniFile::EnumSections(EnumCallback callback, void* context) {
    if (!EnsureLoaded(kAccessFlagRead)) {
        EndOperation();
        return -1;
    }
    // The names are copied because EndOperation may clear the map. The callbacks run after it, so
    // they can use this object again without disturbing the loop.
    std::vector<String16, CoreStdAllocator<String16>> names;
    names.reserve(mSectionNames.size());
    for (const auto& entry : mSectionNames) names.push_back(entry.second);
    EndOperation();
    for (const String16& name : names)
        if (!callback || !callback(name.c_str(), u"", context)) break;
    // Gives the number of sections found, even if the callback stopped early by returning false. A
    // null callback therefore simply counts them.
    return static_cast<int32_t>(names.size());
}

int32_t QZIniFile::EnumEntries(const char16_t* section, EnumCallback callback, void* context) {
    if (!EnsureLoaded(kAccessFlagRead)) {
        EndOperation();
        return -1;
    }
    std::vector<std::pair<String16, String16>, CoreStdAllocator<std::pair<String16, String16>>> entries;
    // An unknown or empty section name gives 0 entries, whereas -1 means the text could not be
    // loaded.
    if (!IsEmpty(section) && SeekSectionBody(section)) {
        String16 line;
        while (ReadLineChecked(line) == LineResult::kLine) {
            const ParsedLine parsed = ParseLine(line);
            if (parsed.mKind == LineKind::kHeader) break;
            // Key and value are copied at once because the views refer to `line`, which the next
            // read overwrites. Repeated keys are all reported, in file order.
            if (parsed.mKind == LineKind::kEntry) entries.emplace_back(String16(parsed.mKey), String16(parsed.mValue));
        }
    }
    EndOperation();
    for (const auto& [key, value] : entries)
        if (!callback || !callback(key.c_str(), value.c_str(), context)) break;
    return static_cast<int32_t>(entries.size());
}

bool QZIniFile::SectionExists(const char16_t* section) {
    bool exists = false;
    if (EnsureLoaded(kAccessFlagRead) && !IsEmpty(section)) {
        // The index answers this alone, so a section without entries exists too.
        exists = mSectionIndex.count(FoldedName(section)) != 0;
    }
    EndOperation();
    return exists;
}

}  // namespace QZ::IO
