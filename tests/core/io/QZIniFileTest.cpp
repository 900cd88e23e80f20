/*
 * Tests reading, writing, encodings and stream handling of QZIniFile, over files in temporary
 * directories and over memory streams. Read checks mostly turn the object into text with Dump or
 * ReadValue. Write checks compare the resulting bytes and often read the value back through the
 * same object, so an index left stale by an edit would show. Fixtures in other encodings come from
 * the iconv program and some written files are read by a Python script, so both tools must be
 * present when the tests run.
 */
#include "core/io/QZIniFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/io/FileDirectory.h"
#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// Goes through QZIniFile's own converter. The check is an EXPECT because gtest's ASSERT macros
// need a function that returns void, so after a failed conversion the test goes on with what out
// holds.
std::u16string QZIniFileU16(const std::string& text) {
    QZIniFile::String16 out;
    EXPECT_TRUE(QZIniFile::ToString16(text.c_str(), out)) << text;
    return std::u16string(out.begin(), out.end());
}

std::string U8(const char16_t* text) {
    QZIniFile::String8 out;
    EXPECT_TRUE(QZIniFile::ToString8(text, out));
    return std::string(out.begin(), out.end());
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file's text converted with iconv, as a fixture in another encoding.
std::string Iconv(const std::string& path, const char* to) {
    // The output is raw bytes, and UTF-16 or UTF-32 text contains zeros, so users of the result
    // must go by its size and not by a terminator.
    const QZTest::CommandResult result = QZTest::RunCommand({"iconv", "-f", "UTF-8", "-t", to, path});
    EXPECT_EQ(result.mExitCode, 0) << to;
    return result.mOutput;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Callback for both enumerations, with context pointing to the Pairs to fill. Returning true asks
// for the next item. Sections arrive with an empty value.
bool Collect(const char16_t* name, const char16_t* value, void* context) {
    static_cast<Pairs*>(context)->emplace_back(U8(name), U8(value));
    return true;
}

// Returning false ends the callbacks after one item, but the enumeration still returns the full
// count, which EnumerationsOrderAndCount relies on.
bool CollectFirst(const char16_t* name, const char16_t* value, void* context) {
    Collect(name, value, context);
    return false;
}

// Every section with its entries, as the enumerations report them.
std::string Dump(QZIniFile& ini) {
    Pairs sections;
    // A negative count means that nothing could be read, which must not look like a file without
    // sections, whose dump is empty.
    if (ini.EnumSections(&Collect, &sections) < 0) return "<unreadable>";
    std::string dump;
    for (const auto& section : sections) {
        dump += "[" + section.first + "]\n";
        Pairs entries;
        // The section is looked up again by the name just reported, so a name that the enumeration
        // gives but the lookup cannot find would show as a section without entries.
        ini.EnumEntries(QZIniFileU16(section.first).c_str(), &Collect, &entries);
        for (const auto& [key, value] : entries) dump += key + "=" + value + "\n";
    }
    return dump;
}

// Keeps a missing entry apart from an empty value: ReadEntry returns a negative number for the
// first and the length for the second, so "k=" reads as "" and not as "<absent>".
std::string ReadValue(QZIniFile& ini, const std::string& section, const std::string& key) {
    QZIniFile::String8 value;
    if (ini.ReadEntry(section.c_str(), key.c_str(), value) < 0) return "<absent>";
    return std::string(value.begin(), value.end());
}

// An ini file over its own file stream on a new file holding `text`.
struct IniOnFile {
    // The order of the members matters: path is built from dir, and ini, declared last, is
    // destroyed before the directory's own destructor runs.
    QZTest::TempDir dir;
    std::string path;
    QZIniFile ini;

    explicit IniOnFile(const std::string& text, const std::string& name = "settings.ini") : path(dir / name) {
        EXPECT_TRUE(QZTest::WriteFileText(path, text));
        EXPECT_TRUE(ini.SetPath(QZIniFileU16(path).c_str()));
    }
};

constexpr char kFiveLines[] = "[Net]\n  Host = a = b  \n;x = 1\n[net]\nport=8\n";

TEST(QZIniFile, LineRules) {
    IniOnFile f(kFiveLines);
    // Only the first '=' splits a line, and blanks around the key and the value are dropped, so
    // the Host line gives "a = b", five units long.
    EXPECT_EQ(Dump(f.ini), "[Net]\nHost=a = b\n");
    QZIniFile::String16 value;
    EXPECT_EQ(f.ini.ReadEntry(u"NET", u"HOST", value), 5);
    EXPECT_EQ(value, u"a = b");
    EXPECT_EQ(f.ini.ReadEntry(u"net", u"port", value), -1);  // behind the second header of the name
    // A comment line is not an entry, even when it is asked for with its semicolon.
    EXPECT_EQ(f.ini.ReadEntry(u"net", u";x", value), -1);
    EXPECT_EQ(f.ini.ReadEntry(u"", u"host", value), -1);
    EXPECT_EQ(f.ini.ReadEntry(u"net", u"", value), -1);
    EXPECT_EQ(f.ini.ReadEntry(u"other", u"host", value), -1);

    // One line for each rule: "top=1" stands before any header and belongs to no section, "=5" has
    // no key, and a line without '=' is skipped. "[unclosed" and "[]" open no section but do close
    // [s], so "after=unclosed" is lost.
    IniOnFile g("top=1\n"
                "[s] trailing text\n"
                "=5\n"
                "k=\n"
                "\t key \t=\t v ; not a comment \t\r\n"
                "\r\n\n\r"
                "K = second\n"
                "no equals sign\n"
                "[unclosed\n"
                "after=unclosed\n"
                "[]\n"
                "[ spaced ]\n"
                "x=1\n");
    // Sections come sorted by name while entries keep their file order. A space sorts before 's',
    // so the last header of the file is dumped first.
    EXPECT_EQ(Dump(g.ini), "[ spaced ]\nx=1\n[s]\nk=\nkey=v ; not a comment\nK=second\n");
    EXPECT_EQ(ReadValue(g.ini, "S", "K"), "");  // the first matching key wins
    EXPECT_EQ(ReadValue(g.ini, "s", "key"), "v ; not a comment");
    EXPECT_EQ(ReadValue(g.ini, "s", "after"), "<absent>");  // any '[' line ends the section
    EXPECT_EQ(ReadValue(g.ini, "s", "top"), "<absent>");
    EXPECT_EQ(ReadValue(g.ini, " spaced ", "x"), "1");
    EXPECT_EQ(ReadValue(g.ini, "spaced", "x"), "<absent>");  // names are not trimmed
    EXPECT_FALSE(g.ini.SectionExists(u"unclosed"));
    EXPECT_TRUE(g.ini.SectionExists(u"S"));

    char16_t buffer[4];
    // The return value is the full length, 17, although the buffer takes only three units and the
    // terminator. A caller can detect the cut by comparing the result with the capacity.
    EXPECT_EQ(g.ini.ReadEntry(u"s", u"key", buffer, 4), 17);
    EXPECT_EQ(std::u16string(buffer), u"v ;");
}

TEST(QZIniFile, EnumerationsOrderAndCount) {
    IniOnFile f("[b]\nk=1\nk=2\nj=3\nk=4\n[A]\n[c]\n[B]\nk=hidden\n");
    Pairs sections;
    EXPECT_EQ(f.ini.EnumSections(&Collect, &sections), 3);
    // The order is by name and not by position in the file. [B] repeats [b] in another case, so b
    // is listed once, in its first spelling.
    EXPECT_EQ(sections, (Pairs{{"A", ""}, {"b", ""}, {"c", ""}}));
    sections.clear();
    EXPECT_EQ(f.ini.EnumSections(&CollectFirst, &sections), 3);
    EXPECT_EQ(sections.size(), 1u);

    Pairs entries;
    EXPECT_EQ(f.ini.EnumEntries(u"B", &Collect, &entries), 4);
    // Duplicate keys are all enumerated, in file order, although ReadEntry finds only the first of
    // them.
    EXPECT_EQ(entries, (Pairs{{"k", "1"}, {"k", "2"}, {"j", "3"}, {"k", "4"}}));
    entries.clear();
    EXPECT_EQ(f.ini.EnumEntries(u"b", &CollectFirst, &entries), 4);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(f.ini.EnumEntries(u"absent", &Collect, &entries), 0);
    // A section without entries gives 0 just as an absent one does; SectionExists is the call that
    // tells them apart.
    EXPECT_EQ(f.ini.EnumEntries(u"a", &Collect, &entries), 0);

    QZIniFile missing;
    EXPECT_TRUE(missing.SetPath(QZIniFileU16(f.dir / "missing.ini").c_str()));
    // A file that cannot be read gives -1, unlike the 0 for a section that is absent from a
    // readable file.
    EXPECT_EQ(missing.EnumSections(&Collect, &sections), -1);
    EXPECT_EQ(missing.EnumEntries(u"b", &Collect, &entries), -1);
    EXPECT_FALSE(missing.SectionExists(u"b"));
    EXPECT_FALSE(FileExists16(missing.GetPath()));  // reading creates nothing

    QZIniFile detached;
    EXPECT_EQ(detached.EnumSections(&Collect, &sections), -1);
    QZIniFile::String16 value;
    EXPECT_EQ(detached.ReadEntry(u"b", u"k", value), -1);
    EXPECT_FALSE(detached.WriteEntry(u"b", u"k", u"v"));
    // The limit is exclusive: kMaxPath units are refused and kMaxPath - 1 is the longest path
    // accepted. A refused path leaves the object without a stream.
    EXPECT_FALSE(detached.SetPath(std::u16string(QZIniFile::kMaxPath, u'a').c_str()));
    EXPECT_EQ(detached.GetStream(), nullptr);
    EXPECT_TRUE(detached.SetPath(std::u16string(QZIniFile::kMaxPath - 1, u'a').c_str()));
}

TEST(QZIniFile, DetectsEncodings) {
    QZTest::TempDir dir;
    const std::string ascii = dir / "ascii.ini";
    // Long enough that the first 128 bytes are all text.
    ASSERT_TRUE(QZTest::WriteFileText(ascii, "[section]\nkey = value\nlonger = " + std::string(120, 'x') + "\n"));
    const std::string mixed = dir / "mixed.ini";
    ASSERT_TRUE(QZTest::WriteFileText(mixed, "[s]\nname = caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\n"));
    // The last three cases pin the guess made without a mark, each on 128 bytes. 30 zeros with 98
    // bytes of 0x80 count as UTF-16LE, but the same zeros with 0xE0, a UTF-8 lead byte, count as
    // UTF-8, and so do only 20 zeros with 0x80.
    struct Case {
        std::string bytes;
        int encoding;
    } cases[] = {
        {FileText(ascii), QZIniFile::kEncodingUtf8},
        {FileText(mixed), QZIniFile::kEncodingUtf8},
        {"\xEF\xBB\xBF" + FileText(ascii), QZIniFile::kEncodingUtf8},
        {Iconv(ascii, "UTF-16LE"), QZIniFile::kEncodingUtf16LE},
        {Iconv(ascii, "UTF-16BE"), QZIniFile::kEncodingUtf16BE},
        {Iconv(mixed, "UTF-16LE"), QZIniFile::kEncodingUtf16LE},
        {"\xFF\xFE" + Iconv(ascii, "UTF-16BE"), QZIniFile::kEncodingUtf16LE},  // the mark decides
        {"\xFE\xFF" + Iconv(ascii, "UTF-16LE"), QZIniFile::kEncodingUtf16BE},
        {Iconv(ascii, "UTF-32LE"), QZIniFile::kEncodingUtf32LE},
        {Iconv(ascii, "UTF-32BE"), QZIniFile::kEncodingUtf32BE},
        {"", QZIniFile::kEncodingUtf8},
        {"[", QZIniFile::kEncodingUtf8},
        {std::string(30, '\0') + std::string(98, '\x80'), QZIniFile::kEncodingUtf16LE},  // few zeros, few leads
        {std::string(30, '\0') + std::string(98, '\xE0'), QZIniFile::kEncodingUtf8},
        {std::string(20, '\0') + std::string(108, '\x80'), QZIniFile::kEncodingUtf8},
    };
    for (const Case& c : cases) {
        QZStreamMemory stream(const_cast<char*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()));
        // Half the size is a valid position for each case, 0 for the inputs of no or one byte. It
        // is read back so that the later comparison uses the stream's own value.
        ASSERT_TRUE(stream.SetPosition(static_cast<int32_t>(c.bytes.size() / 2)));
        const int32_t start = stream.GetPosition();
        ASSERT_TRUE(stream.SetPosition(0));
        QZIniFile ini(&stream);
        EXPECT_EQ(ini.DetectEncoding(), c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(stream.GetPosition(), 0);
        // Detection is repeated from the middle because a pass that starts at 0 cannot tell a
        // restored position from a plain rewind.
        stream.SetPosition(start);
        ini.DetectEncoding();
        EXPECT_EQ(stream.GetPosition(), start);  // restored
    }
}

// A fixture with non-ASCII text, a character outside the BMP, mixed line ends and no final break.
constexpr char kUnicodeFixture[] =
    "; settings\r\n"
    "[Caf\xC3\xA9]\r\n"
    "name = \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\r\n"
    "\r\n"
    "empty =\n"
    "[other]\n"
    "a=1\r"
    "A=2\n"
    "[\xC3\x84section]\n"
    "last = end";

TEST(QZIniFile, Utf16FilesReadLikeTheirUtf8Original) {
    IniOnFile utf8(kUnicodeFixture);
    // The UTF-8 dump is first pinned to a literal, so that it can then serve as the expected
    // result for the other encodings.
    const std::string expected = Dump(utf8.ini);
    ASSERT_EQ(expected,
              "[Caf\xC3\xA9]\nname=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\nempty=\n"
              "[other]\na=1\nA=2\n[\xC3\x84section]\nlast=end\n");
    EXPECT_EQ(ReadValue(utf8.ini, "caf\xC3\xA9", "NAME"), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80");

    // "UTF-16" puts a byte-order mark first; the others have none.
    for (const char* encoding : {"UTF-16LE", "UTF-16BE", "UTF-16"}) {
        SCOPED_TRACE(encoding);
        const std::string bytes = Iconv(utf8.path, encoding);
        const std::string path = utf8.dir / (std::string(encoding) + ".ini");
        ASSERT_TRUE(QZTest::WriteFileText(path, bytes));
        QZIniFile own;
        ASSERT_TRUE(own.SetPath(QZIniFileU16(path).c_str()));
        EXPECT_EQ(Dump(own), expected);
        // Only the ASCII letters change case in the name looked up; the accented letter is spelled
        // as in the file.
        EXPECT_EQ(ReadValue(own, "CAF\xC3\xA9", "name"), ReadValue(utf8.ini, "caf\xC3\xA9", "name"));
        EXPECT_EQ(ReadValue(own, "other", "a"), "1");

        // A caller's stream, opened read-only, and a memory stream read the same.
        FileStream file(path.c_str());
        ASSERT_TRUE(file.Open(kAccessFlagRead));
        QZIniFile onFile(&file);
        EXPECT_EQ(Dump(onFile), expected);
        QZStreamMemory memory(const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        QZIniFile onMemory(&memory);
        EXPECT_EQ(Dump(onMemory), expected);
    }

    // A mark at the start of a UTF-8 file is dropped and the first header is found.
    IniOnFile marked("\xEF\xBB\xBF[first]\nk=v\n");
    EXPECT_EQ(Dump(marked.ini), "[first]\nk=v\n");
}

TEST(QZIniFile, InvalidUtf8EndsReading) {
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the third line
    // cannot be decoded. The lines before it stay readable and everything after it, [b] included,
    // is out of reach.
    IniOnFile f("[a]\nk=1\nbad=\xC3\x28\n[b]\nk=2\n");
    EXPECT_EQ(Dump(f.ini), "[a]\nk=1\n");
    EXPECT_EQ(ReadValue(f.ini, "a", "k"), "1");
    EXPECT_EQ(ReadValue(f.ini, "b", "k"), "<absent>");
    // A write would land where the reader never looks, so it is refused.
    const std::string before = FileText(f.path);
    EXPECT_FALSE(f.ini.WriteEntry("b", "k", "3"));
    // This entry lies before the bad bytes and can be read, yet replacing it is refused as well.
    EXPECT_FALSE(f.ini.WriteEntry("a", "k", "3"));
    EXPECT_EQ(FileText(f.path), before);
}

TEST(QZIniFile, KeepOpenOption) {
    IniOnFile f("[s]\nk=v\n");
    EXPECT_EQ(f.ini.GetOption(QZIniFile::kOptionKeepOpen), 1);
    EXPECT_EQ(ReadValue(f.ini, "s", "k"), "v");
    // A read opens the file with read access only, and the option leaves it open afterwards.
    EXPECT_EQ(f.ini.GetStream()->GetAccessFlags(), kAccessFlagRead);  // still open
    f.ini.SetOption(QZIniFile::kOptionKeepOpen, 0);
    EXPECT_EQ(f.ini.GetStream()->GetAccessFlags(), kAccessFlagNone);  // closed at once
    // With the option off, each call opens the file and closes it again, so the flags are back to
    // none after reads and writes alike.
    EXPECT_EQ(ReadValue(f.ini, "s", "k"), "v");
    EXPECT_EQ(f.ini.GetStream()->GetAccessFlags(), kAccessFlagNone);
    EXPECT_TRUE(f.ini.WriteEntry("s", "k", "w"));
    EXPECT_EQ(f.ini.GetStream()->GetAccessFlags(), kAccessFlagNone);
    EXPECT_EQ(ReadValue(f.ini, "s", "k"), "w");
    EXPECT_EQ(f.ini.GetOption(QZIniFile::kOptionOpenTimeout), 0);

    // The path cannot change under a loaded index, and a caller's stream replaces the own file.
    f.ini.SetOption(QZIniFile::kOptionKeepOpen, 1);
    // This lookup loads the index. From here until Close, both SetPath and SetStream are refused,
    // so the index cannot come to describe a different file.
    EXPECT_TRUE(f.ini.SectionExists(u"s"));
    EXPECT_FALSE(f.ini.SetPath(QZIniFileU16(f.dir / "other.ini").c_str()));
    EXPECT_FALSE(f.ini.SetPath(u""));
    std::string other = "[t]\nk=memory\n";
    QZStreamMemory memory(other.data(), static_cast<uint32_t>(other.size()));
    EXPECT_FALSE(f.ini.SetStream(&memory));  // loaded
    f.ini.Close();
    EXPECT_TRUE(f.ini.SetStream(&memory));
    // Taking a caller's stream also clears the path of the file used before.
    EXPECT_EQ(f.ini.GetPath()[0], u'\0');
    EXPECT_EQ(ReadValue(f.ini, "t", "k"), "memory");
    f.ini.Close();
    EXPECT_EQ(memory.GetSize(), static_cast<int32_t>(other.size()));  // a caller's stream stays open
}

TEST(QZIniFile, IndexUsesTheGivenAllocator) {
    std::string text = "[a]\nk=1\n[b]\n[a section name longer than a short string]\n";
    QZStreamMemory memory(text.data(), static_cast<uint32_t>(text.size()));
    QZTest::RecordingAllocator first, second;
    {
        // Both allocators are declared outside this block and outlive ini, so the live count of
        // second can be checked after the destructor has run.
        QZIniFile ini(&memory, &first);
        EXPECT_TRUE(ini.SectionExists(u"A"));
        EXPECT_GT(first.mnLive, 0);
        // Nothing may stay behind in first, and the lookups below must still find their section
        // and entry after the move.
        ini.SetAllocator(&second);  // the loaded index moves over
        EXPECT_EQ(first.mnLive, 0);
        EXPECT_GT(second.mnLive, 0);
        EXPECT_TRUE(ini.SectionExists(u"b"));
        EXPECT_EQ(ReadValue(ini, "A", "K"), "1");
    }
    EXPECT_EQ(second.mnLive, 0);
}

TEST(QZIniFile, FormattedEntries) {
    IniOnFile f("[s]\npair = 12 -7\nname = box\n");
    int a = 0, b = 0;
    // The result counts the conversions done, as with scanf: 2 for "12 -7" here. The single %d
    // further down gives 1 and stores the first number, 12, in b.
    EXPECT_EQ(f.ini.ReadEntryFormatted("s", "pair", "%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(f.ini.ReadEntryFormatted(u"s", u"PAIR", u"%d", &b), 1);
    EXPECT_EQ(b, 12);
    // An absent entry and a value that does not fit the format both give 0, so the result alone
    // cannot tell them apart.
    EXPECT_EQ(f.ini.ReadEntryFormatted("s", "absent", "%d", &a), 0);
    EXPECT_EQ(f.ini.ReadEntryFormatted(u"s", u"name", u"%d", &a), 0);

    // With "-5" behind it the formatted value is 302 characters long, and it must come back whole.
    const std::string longText(300, 'y');
    EXPECT_TRUE(f.ini.WriteEntryFormatted("s", "long", "%s-%d", longText.c_str(), 5));
    EXPECT_EQ(ReadValue(f.ini, "s", "long"), longText + "-5");
    // In the UTF-16 overload %ls takes UTF-16 text, and %04x pads 255 to "00ff".
    EXPECT_TRUE(f.ini.WriteEntryFormatted(u"s", u"wide", u"%04x|%ls", 255u, u"\u00e9t\u00e9"));
    EXPECT_EQ(ReadValue(f.ini, "s", "wide"), "00ff|\xC3\xA9t\xC3\xA9");
}

TEST(QZIniFile, BinaryValues) {
    // "ABC" has an odd number of digits, "0aff" uses lower case, and "zz1G" contains characters
    // that are not hexadecimal digits.
    IniOnFile f("[bin]\nodd = ABC\nlower = 0aff\nodd2 = zz1G\n");
    const uint8_t bytes[] = {0x01, 0xAB};
    ASSERT_TRUE(f.ini.WriteBinary(u"bin", u"data", bytes, 2));
    // Each byte becomes two upper-case digits with the high one first, so 0x01 keeps its leading
    // zero.
    EXPECT_EQ(ReadValue(f.ini, "bin", "data"), "01AB");

    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"data", out, 2), 2);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0xAB);
    uint8_t one[1] = {0};
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"data", one, 1), 1);  // cut to the capacity
    EXPECT_EQ(one[0], 0x01);
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"lower", out, 4), 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    // The text is taken in pairs: "zz" gives 0x00, and in "1G" the G counts as 0 behind the 1,
    // which gives 0x10.
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"odd2", out, 4), 2);  // non-digits count as 0
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x10);
    // An odd number of digits and an absent key both give -1, whereas an empty value, read below,
    // gives 0.
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"odd", out, 4), -1);
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"absent", out, 4), -1);

    // A null pointer is accepted only together with a length of 0; with a length of 3 the write is
    // refused.
    EXPECT_TRUE(f.ini.WriteBinary(u"bin", u"empty", nullptr, 0));
    EXPECT_EQ(f.ini.ReadBinary(u"bin", u"empty", out, 4), 0);
    EXPECT_FALSE(f.ini.WriteBinary(u"bin", u"null", nullptr, 3));
}

// A scripted sequence of writes and the file after each step, byte for byte.
struct WriteStep {
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
};

// Applies the steps in turn to one file through one object, so each expected text includes the
// edits before it. The asserts stop the script at the first mismatch, because later steps would
// only be compared with a file that is already wrong.
void RunWriteScript(const std::string& initial, const std::vector<WriteStep>& steps, bool keepOpen) {
    IniOnFile f(initial);
    f.ini.SetOption(QZIniFile::kOptionKeepOpen, keepOpen);
    for (const WriteStep& step : steps) {
        SCOPED_TRACE(std::string(step.section) + "/" + step.key + " = " + step.value);
        ASSERT_TRUE(f.ini.WriteEntry(step.section, step.key, step.value));
        // The file is read from disk while ini may still hold it open, so the new bytes must have
        // reached it by the time WriteEntry returns.
        ASSERT_EQ(FileText(f.path), step.expected);
        EXPECT_EQ(ReadValue(f.ini, step.section, step.key), step.value);
        // The very file written reads back with Python's configparser too.
        const QZTest::CommandResult python = QZTest::RunCommand(
            {QZTest::Python(), QZTest::ToolPath("ini_read.py"), f.path, step.section, step.key});
        EXPECT_EQ(python.mExitCode, 0) << python.mOutput;
        EXPECT_EQ(python.mOutput, step.value);
    }
}

TEST(QZIniFile, WriteScriptsGiveExactFiles) {
    // Names match in any case: ALPHA and B find b in [alpha]. The replaced line takes the new
    // spelling of the key, while the header keeps the one it had.
    const std::vector<WriteStep> editing = {
        // A new key of a section followed by another goes just before the next header.
        {"alpha", "b", "2", "; top\r\n[alpha]\r\na = 1\r\n\r\nb = 2\r\n[beta]\r\nx=9\r\n"},
        // Replacing an entry directly followed by a header leaves one empty line before it.
        {"ALPHA", "B", "two", "; top\r\n[alpha]\r\na = 1\r\n\r\nB = two\r\n\r\n[beta]\r\nx=9\r\n"},
        // Replacing keeps the comments and spacing around the line.
        {"alpha", "a", "one", "; top\r\n[alpha]\r\na = one\r\n\r\nB = two\r\n\r\n[beta]\r\nx=9\r\n"},
        // A new key of the last section goes at the end of the file.
        {"beta", "y", "8", "; top\r\n[alpha]\r\na = one\r\n\r\nB = two\r\n\r\n[beta]\r\nx=9\r\ny = 8\r\n"},
        // A new section after a CR LF end: an empty line, the header and the entry.
        {"Gamma", "k", "v w",
         "; top\r\n[alpha]\r\na = one\r\n\r\nB = two\r\n\r\n[beta]\r\nx=9\r\ny = 8\r\n\r\n[Gamma]\r\nk = v w\r\n"},
        // A replaced value may be shorter: the file shrinks.
        {"alpha", "A", "", "; top\r\n[alpha]\r\nA = \r\n\r\nB = two\r\n\r\n[beta]\r\nx=9\r\ny = 8\r\n\r\n[Gamma]\r\nk = v w\r\n"},
    };
    const std::string initial = "; top\r\n[alpha]\r\na = 1\r\n\r\n[beta]\r\nx=9\r\n";
    // The same steps must give the same bytes whether the file stays open between them or is
    // opened anew for each.
    RunWriteScript(initial, editing, true);
    RunWriteScript(initial, editing, false);

    // A last line without a break gets one before the new entry.
    RunWriteScript("[s]\nk=v", {{"s", "n", "1", "[s]\nk=v\r\nn = 1\r\n"}}, true);
    // Lines already in the file keep their LF; only the text written now ends in CR LF.
    RunWriteScript("[s]\nk=v\n", {{"s", "n", "1", "[s]\nk=v\nn = 1\r\n"}}, true);
    // The added CR LF only finishes the old last line, so no empty line separates the sections
    // here, unlike after a file that already ends in CR LF.
    RunWriteScript("[s]\nk=v", {{"t", "n", "1", "[s]\nk=v\r\n[t]\r\nn = 1\r\n"}}, true);
    // An empty file gets no break before its first header.
    RunWriteScript("", {{"t", "n", "1", "[t]\r\nn = 1\r\n"}}, true);
    // The first matching line is the one replaced; a duplicate after it stays.
    RunWriteScript("[s]\nk=1\nk=2\n", {{"s", "K", "3", "[s]\nK = 3\r\n\r\nk=2\n"}}, false);
}

TEST(QZIniFile, WrittenFilesReadBackWithConfigparser) {
    QZTest::TempDir dir;
    const std::string path = dir / "written.ini";
    QZIniFile ini;
    ASSERT_TRUE(ini.SetPath(QZIniFileU16(path).c_str()));
    // The path names no file yet: this write creates it, which reading alone does not do.
    ASSERT_TRUE(ini.WriteEntry("Server", "gameserver", "https://example.test/tq/"));
    EXPECT_EQ(FileText(path), "[Server]\r\ngameserver = https://example.test/tq/\r\n");  // a new file
    ASSERT_TRUE(ini.WriteEntry("Server", "timeout", "20"));
    ASSERT_TRUE(ini.WriteEntry("Tools", "useTools", "yes"));
    // Replaces the timeout line together with its spelling, which is why the expected output has
    // the key in upper case and in its old place.
    ASSERT_TRUE(ini.WriteEntry("Server", "TIMEOUT", "30"));
    ASSERT_TRUE(ini.WriteEntry(u"Tools", u"name", u"caf\u00e9 \U0001F600"));
    const uint8_t key[] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(ini.WriteBinary(u"Tools", u"key", key, 4));
    ASSERT_TRUE(ini.WriteEntry("Tools", "useTools", "no"));
    ini.Close();

    // Without a section and a key the script prints the whole file as JSON, with the keys in the
    // case they were written in.
    const QZTest::CommandResult result = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("ini_read.py"), path});
    ASSERT_EQ(result.mExitCode, 0) << FileText(path);
    EXPECT_EQ(result.mOutput,
              "{\"Server\": {\"gameserver\": \"https://example.test/tq/\", \"TIMEOUT\": \"30\"}, "
              "\"Tools\": {\"useTools\": \"no\", \"name\": \"caf\xC3\xA9 \xF0\x9F\x98\x80\", \"key\": \"DEADBEEF\"}}");
}

TEST(QZIniFile, Utf16FilesAreWrittenInTheirEncoding) {
    QZTest::TempDir dir;
    const std::string before = dir / "before.ini";
    const std::string after = dir / "after.ini";
    ASSERT_TRUE(QZTest::WriteFileText(before, "[a]\r\nk = 1\r\n[b]\r\nx = 2\r\n"));
    // The empty line behind k comes from replacing an entry that stood right before a header; the
    // new n then goes between that line and [b].
    ASSERT_TRUE(QZTest::WriteFileText(after, "[a]\r\nk = \xC3\xA9\r\n\r\nn = 3\r\n[b]\r\nx = 2\r\n[c]\r\nz = 4\r\n"));
    for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        const std::string path = dir / (std::string(encoding) + ".ini");
        // iconv writes no mark for these two names, so the encoding has to be recognised from the
        // text itself, and the writes must not add a mark either.
        ASSERT_TRUE(QZTest::WriteFileText(path, Iconv(before, encoding)));
        QZIniFile ini;
        ASSERT_TRUE(ini.SetPath(QZIniFileU16(path).c_str()));
        ASSERT_TRUE(ini.WriteEntry("a", "k", "\xC3\xA9"));
        ASSERT_TRUE(ini.WriteEntry("a", "n", "3"));
        ASSERT_TRUE(ini.WriteEntry("c", "z", "4"));  // the end test reads the last unit
        EXPECT_EQ(FileText(path), Iconv(after, encoding));
        EXPECT_EQ(ini.GetEncoding(), std::string(encoding) == "UTF-16LE" ? QZIniFile::kEncodingUtf16LE
                                                                         : QZIniFile::kEncodingUtf16BE);
    }

    // UTF-32 files are never written.
    const std::string wide = dir / "utf32.ini";
    const std::string bytes = Iconv(before, "UTF-32LE");
    ASSERT_TRUE(QZTest::WriteFileText(wide, bytes));
    QZIniFile ini;
    ASSERT_TRUE(ini.SetPath(QZIniFileU16(wide).c_str()));
    // Both ways of writing are tried, replacing an entry and adding a section, and neither may
    // change a byte.
    EXPECT_FALSE(ini.WriteEntry("a", "k", "2"));
    EXPECT_FALSE(ini.WriteEntry("new", "k", "2"));
    EXPECT_EQ(FileText(wide), bytes);
}

TEST(QZIniFile, RefusedWritesLeaveTheFileAlone) {
    const std::string text = "[s]\nk=v\n";
    IniOnFile f(text);
    // Written as they are, these would change the structure of the file. A break in a value starts
    // a new line, '=' in a key moves the split, a key that begins with '[' or ';' reads as a
    // header or a comment, and ']' ends a section name early. Empty or blank names and a lone
    // 0xC3, which is incomplete UTF-8, are refused too.
    const char* refused[][3] = {
        {"s", "k", "two\nlines"}, {"s", "k", "cr\rhere"}, {"s", "k=x", "v"}, {"s", "[t]", "v"},
        {"s", " ;c", "v"},        {"s", " \t", "v"},      {"s]", "k", "v"},  {"s\n[t", "k", "v"},
        {"", "k", "v"},           {"s", "", "v"},         {"s", "\xC3", "v"},
    };
    for (const auto& r : refused) EXPECT_FALSE(f.ini.WriteEntry(r[0], r[1], r[2])) << r[0] << "/" << r[1] << "/" << r[2];
    EXPECT_EQ(FileText(f.path), text);

    // A caller's read-only stream is never written.
    FileStream readOnly(f.path.c_str());
    ASSERT_TRUE(readOnly.Open(kAccessFlagRead));
    QZIniFile onReadOnly(&readOnly);
    EXPECT_FALSE(onReadOnly.WriteEntry("s", "k", "w"));
    EXPECT_FALSE(onReadOnly.WriteEntry("new", "k", "w"));
    EXPECT_EQ(FileText(f.path), text);
    // The refused writes must not have closed the caller's stream or reopened it with other
    // access.
    EXPECT_EQ(readOnly.GetAccessFlags(), kAccessFlagRead);

}

TEST(QZIniFile, RetriesAnExistingFileThatWillNotOpen) {
    // A sysfs file without a write handler refuses write access to every user, root included.
    const char* path = "/sys/kernel/uevent_seqnum";
    FileStream probe(path);
    // The loop needs a file that exists and yet refuses to open for writing, so the probe tries
    // exactly that and the test is skipped where it succeeds or the file is missing.
    if (!FileExists16(QZIniFileU16(path).c_str()) || probe.Open(kAccessFlagReadWrite, kCDOpenAlways))
        GTEST_SKIP() << "no file here refuses write access";
    // Each pair is a time-out and the least total sleep. One sleep of 40 happens even with a
    // time-out of 0; 40 + 60 reaches 100 and stops there; 101 is not yet reached, so a third sleep
    // of 80 makes 180.
    for (const auto& [timeout, slept] : {std::pair{0, 40}, std::pair{100, 100}, std::pair{101, 180}}) {
        QZIniFile ini;
        ASSERT_TRUE(ini.SetPath(QZIniFileU16(path).c_str()));
        ini.SetOption(QZIniFile::kOptionOpenTimeout, timeout);
        // Only a lower bound is checked against this start, because sleeps may run longer on a
        // busy machine.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ini.WriteEntry("s", "k", "v"));
        // Sleeps of 40, 60, 80... ms until their sum reaches the time-out.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(slept)) << timeout;
    }
}

TEST(QZIniFile, WritesThroughACallersMemoryStream) {
    std::string text = "[s]\r\nk = 1\r\n[t]\r\n";
    QZStreamMemory memory(text.data(), static_cast<uint32_t>(text.size()));
    // The two writes take the text from 17 to 27 bytes, so the stream has to be allowed to grow.
    memory.SetOption(QZStreamMemory::kOptionResizeEnabled, 1);
    QZIniFile ini(&memory);
    // With this option off, an own file would be closed after each call; a caller's stream must
    // stay open all the same.
    ini.SetOption(QZIniFile::kOptionKeepOpen, 0);
    ASSERT_TRUE(ini.WriteEntry("s", "k", "22"));
    ASSERT_TRUE(ini.WriteEntry("t", "n", "3"));
    const std::string expected = "[s]\r\nk = 22\r\n\r\n[t]\r\nn = 3\r\n";
    ASSERT_EQ(memory.GetSize(), static_cast<int32_t>(expected.size()));  // not closed by the writes
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.GetData()), expected.size()), expected);
    EXPECT_EQ(ReadValue(ini, "t", "n"), "3");

    // A stream that refuses to shrink or to write reports the failure.
    std::string fixed = "[s]\r\nk = 1234\r\n";
    // Resizing is not switched on for this stream, so it can neither drop the bytes left over when
    // "1234" becomes "1" nor take another line at its end.
    QZStreamMemory rigid(fixed.data(), static_cast<uint32_t>(fixed.size()));
    QZIniFile onRigid(&rigid);
    EXPECT_FALSE(onRigid.WriteEntry("s", "k", "1"));
    EXPECT_FALSE(onRigid.WriteEntry("s", "n", "1"));
}

TEST(QZIniFile, ArbitraryFilesAreReadAndWrittenSafely) {
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    // Contains a zero byte in the middle, so its length is taken with sizeof, less one for the
    // terminator; strlen would stop too early.
    const char bytesAlphabet[] = "[]=; \t\r\nab\xC3\xA9\x00\xFF\xFE";
    // These pieces are whole UTF-8 characters, and they include the names a, b and new that the
    // writes below look for, so some rounds meet sections and keys that already exist.
    const char* const textAlphabet[] = {"[", "]", "=", ";", " ", "\t", "\r", "\n", "a", "b", "new", "\xC3\xA9"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        for (size_t n = rng() % 400; n > 0; --n) {
            // Odd rounds draw raw bytes, which are often not valid text, and even rounds draw the
            // well-formed pieces.
            if (round % 2)
                bytes += bytesAlphabet[rng() % (sizeof bytesAlphabet - 1)];
            else
                bytes += textAlphabet[rng() % std::size(textAlphabet)];
        }
        // Each third round starts with a UTF-16 mark, little-endian on odd rounds and big-endian
        // on even ones, so bytes that were not made as UTF-16, at times an odd number of them, are
        // read as such.
        if (round % 3 == 0) bytes.insert(0, round % 2 ? "\xFF\xFE" : "\xFE\xFF");
        QZStreamMemory memory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        memory.SetOption(QZStreamMemory::kOptionResizeEnabled, 1);
        QZIniFile ini(&memory);
        // The text is discarded; the call is here to walk all sections and entries before the
        // writes change them.
        Dump(ini);
        QZIniFile::String16 value;
        ini.ReadEntry(u"a", u"b", value);
        // Either write may be refused, for instance when the text cannot be decoded, so the
        // results are kept and not asserted. Both are made before the first is checked, which also
        // shows that adding [new] leaves the earlier entry intact.
        const bool written = ini.WriteEntry(u"a", u"b", u"c");
        const bool appended = ini.WriteEntry(u"new", u"a", u"d");
        // What a write reports as done reads back.
        if (written) {
            // ReadEntry returns the length of the value, which is 1 for "c".
            EXPECT_EQ(ini.ReadEntry(u"a", u"b", value), 1) << testing::PrintToString(bytes);
            EXPECT_EQ(value, u"c");
        }
        if (appended) {
            EXPECT_EQ(ini.ReadEntry(u"new", u"a", value), 1) << testing::PrintToString(bytes);
            EXPECT_EQ(value, u"d");
        }
    }
}

}  // namespace
