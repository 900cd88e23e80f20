#pragma once
// Sectioned text settings files: "[section]" headers, then "key = value" lines. The file is read
// through an IStream, either the caller's or a FileStream of our own on a path. The reader detects
// UTF-8, UTF-16 LE/BE (by byte-order mark or by the pattern of zero bytes), keeps an index from
// section names to the byte offsets of their headers, and answers a lookup by reading that one
// section. A write rewrites the file in place: bytes before the changed line stay as they are and
// the rest of the file is written back unchanged after it.
//
// Format: a run of CR and LF ends a line; leading blanks (space, tab) are ignored; ';' starts a
// comment line; a header's name runs from '[' to the first ']' and is at least one character; the
// first header of a name (compared for A-Z case-insensitively) is the section. An entry is split at
// its first '='; the key loses trailing blanks, the value leading and trailing ones; lines before
// the first header belong to no section. Written lines are "[name]\r\n" and "key = value\r\n".

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

#include "core/io/FileStream.h"
#include "core/io/IStream.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/TextConversion.h"

namespace QZ::IO {

class QZIniFile {
public:
    template <typename Char>
    using BasicString = std::basic_string<Char, std::char_traits<Char>, QZ::Allocator::CoreStdAllocator<Char>>;
    using String8 = BasicString<char>;
    using String16 = BasicString<char16_t>;

    // Called with a section name (and an empty value) or with an entry's key and value as written;
    // returns true to go on.
    using EnumCallback = bool (*)(const char16_t* name, const char16_t* value, void* context);

    static constexpr int kEncodingUtf8 = 8;
    static constexpr int kEncodingUtf16LE = 1200;
    static constexpr int kEncodingUtf16BE = 1201;
    static constexpr int kEncodingUtf32LE = 1202;
    static constexpr int kEncodingUtf32BE = 1203;

    static constexpr int kOptionKeepOpen = 1;     // non-zero: stay open between operations
    static constexpr int kOptionOpenTimeout = 2;  // milliseconds of retrying an open that fails

    static constexpr uint32_t kMaxPath = 1024;  // units of the path, terminator included
    static constexpr const char* kAllocationName = "QZIO/QZIniFile";

    // Attaches `stream` when given (it is neither closed nor released by this object). A null
    // allocator means the file layer's.
    explicit QZIniFile(IStream* stream = nullptr, ICoreAllocator* allocator = nullptr);
    virtual ~QZIniFile();
    QZIniFile(const QZIniFile&) = delete;
    QZIniFile& operator=(const QZIniFile&) = delete;

    virtual QZIniFile* SetAllocator(ICoreAllocator* allocator);
    virtual int GetOption(int option) const;
    // Switching keep-open off closes at once.
    virtual void SetOption(int option, int value);

    // The path of the own file stream; empty while a caller's stream is used.
    virtual const char16_t* GetPath() const { return mPath; }
    // Uses the own file stream on `path`. Fails for an empty path, a path of kMaxPath units or more,
    // and while loaded with a stream attached.
    virtual bool SetPath(const char16_t* path);
    virtual IStream* GetStream() const { return mpStream; }
    // Attaches a caller's stream. A non-null stream replaces the attached one while not loaded;
    // otherwise the call fails while a stream is attached.
    virtual bool SetStream(IStream* stream);

    // Makes the stream readable (and writable when `access` has write): the own file stream is
    // reopened when needed, a caller's stream must already have the access. Detects the encoding.
    virtual bool Open(uint32_t access);
    // Closes the own file stream (a caller's stream stays open) and forgets the index.
    virtual bool Close();

    // The value's length in UTF-16 units, or -1 when there is no stream, the section or key is empty,
    // the file cannot be read, or the section or the key is absent. The first matching key wins.
    virtual int32_t ReadEntry(const char16_t* section, const char16_t* key, String16& value);
    virtual int32_t ReadEntry(const char* section, const char* key, String8& value);
    // Scans the value with the framework's scanf dialect; 0 when the entry is absent.
    virtual int32_t ReadEntryFormatted(const char16_t* section, const char16_t* key, const char16_t* format, ...);
    virtual int32_t ReadEntryFormatted(const char* section, const char* key, const char* format, ...);

    // Replaces the section's first entry of the key, or inserts the entry at the end of the section,
    // or appends the section; a missing own file is created. False when the stream cannot be written,
    // the file is UTF-32, a line of the file cannot be decoded, or the text would not read back as
    // this one entry (a line break anywhere, ']' in the section, '=' in the key, or a key starting
    // with '[' or ';').
    virtual bool WriteEntry(const char16_t* section, const char16_t* key, const char16_t* value);
    virtual bool WriteEntry(const char* section, const char* key, const char* value);
    virtual bool WriteEntryFormatted(const char16_t* section, const char16_t* key, const char16_t* format, ...);
    virtual bool WriteEntryFormatted(const char* section, const char* key, const char* format, ...);

    // Decodes a value of hexadecimal digit pairs (high nibble first). Returns the number of bytes
    // stored, at most `capacity`; -1 when the entry is absent or its length is odd.
    virtual int32_t ReadBinary(const char16_t* section, const char16_t* key, void* buffer, uint32_t capacity);
    // Writes the bytes as upper-case hexadecimal digit pairs.
    virtual bool WriteBinary(const char16_t* section, const char16_t* key, const void* data, uint32_t size);

    // Calls back for every section, ascending by lower-cased name; returns the number of sections
    // (also when the callback stopped early), -1 when the file cannot be read.
    virtual int32_t EnumSections(EnumCallback callback, void* context);
    // Calls back for every entry of the section in file order, duplicates included; returns the
    // number of entries, 0 for an absent section, -1 when the file cannot be read.
    virtual int32_t EnumEntries(const char16_t* section, EnumCallback callback, void* context);
    virtual bool SectionExists(const char16_t* section);

    // Looks at up to 128 bytes from the current position, which is restored.
    virtual int DetectEncoding();
    // Builds the section index, opening the stream for `access` when its access differs.
    virtual bool Load(uint32_t access);
    // One line without its line breaks; the whole run of CR and LF after it is consumed. False at
    // the end of the stream.
    virtual bool ReadLineRaw8(String8& line);
    virtual bool ReadLineRaw16(String16& line);
    // One line in the file's encoding as UTF-16; false at the end and for a line that is not valid
    // UTF-8, which ends reading there.
    virtual bool ReadLine(String16& line);
    // Writes the text in the file's encoding (UTF-8 or UTF-16); writes nothing for UTF-32. Returns
    // the bytes written, -1 when the stream failed.
    virtual int32_t WriteText(const char16_t* text, uint32_t length);
    // ReadEntry into a buffer: at most capacity - 1 units, terminated; the full length or -1.
    virtual int32_t ReadEntry(const char16_t* section, const char16_t* key, char16_t* buffer, uint32_t capacity);

    int GetEncoding() const { return mnEncoding; }

    // UTF-8 to UTF-16 and back; false (and an empty string) for text that does not convert. A null
    // text gives an empty string.
    static bool ToString16(const char* text, String16& out);
    static bool ToString8(const char16_t* text, String8& out, size_t count = QZ::StdC::kUnboundedCount);

private:
    enum class LineResult { kLine, kEnd, kInvalid };
    using SectionIndex = std::map<String16, uint32_t, std::less<String16>,
                                  QZ::Allocator::CoreStdAllocator<std::pair<const String16, uint32_t>>>;
    using SectionNames = std::map<String16, String16, std::less<String16>,
                                  QZ::Allocator::CoreStdAllocator<std::pair<const String16, String16>>>;

    bool IsOwnStream() const { return mpStream == &mOwnFile; }
    LineResult ReadLineChecked(String16& line);
    // Loads when not loaded; false when the file cannot be read.
    bool EnsureLoaded(uint32_t access);
    // Closes unless keep-open is set.
    void EndOperation();
    // Positions the stream on the line after the section's header; false when it is not indexed or
    // cannot be reached.
    bool SeekSectionBody(const char16_t* section);
    bool WriteEntryLocked(const char16_t* section, const char16_t* key, const char16_t* value);
    bool WriteLines(const String16& text) { return WriteText(text.data(), static_cast<uint32_t>(text.size())) >= 0; }
    bool EndsInLineBreak(bool lastCharacterOnly);
    bool RewriteTail(int32_t at, int32_t tailStart, const String16& text);

    char16_t mPath[kMaxPath] = {};
    FileStream mOwnFile;
    IStream* mpStream = nullptr;
    int mnEncoding = kEncodingUtf8;
    bool mbKeepOpen = true;
    bool mbLoaded = false;
    bool mbIndexCut = false;  // the last load stopped at an undecodable line
    uint32_t mnOpenTimeout = 0;
    ICoreAllocator* mpAllocator;
    SectionIndex mSectionIndex;
    SectionNames mSectionNames;
};

}  // namespace QZ::IO

// Known by this name all over the system.
using QZIniFile = QZ::IO::QZIniFile;
