/*
 * Takes values through the keyed archive and the plain property list and back, and feeds both
 * readers damaged input. TestUserInfo serves as the sample record, Registry() lets the reader
 * build it from its class name, and EveryKind() gives the value that several tests share. Archives
 * are also exchanged with Python tools and plistutil, so an error made alike in writing and
 * reading cannot hide. Broken lists are built by hand, by changing good bytes or by a tool, and
 * must give a failed Result or, after random changes, at least no crash.
 */
#include "platform/foundation/archive/KeyedArchive.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/archive/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Foundation;
using QZTest::TempDir;

// A record with a text, inline numbers and a nested record, read back by its coder.
class TestUserInfo final : public Object {
public:
    const char* className() const override { return "TestUserInfo"; }
    std::shared_ptr<Object> clone() const override { return std::make_shared<TestUserInfo>(*this); }
    // The keys written here must match those in Decode. mStoredAs is left out because Decode fills
    // it from the class name found in the archive.
    bool encodeWithCoder(KeyedEncoder& coder) const override {
        coder.EncodeObject("name", mName);
        coder.EncodeInt("count", mCount);
        coder.EncodeBool("flag", mFlag);
        coder.EncodeObject("child", mChild);
        return true;
    }
    bool isEqual(const Object& other) const override {
        // Comparing the class names first makes the static_cast valid, and string_view compares
        // their text, not the pointers. mStoredAs takes part in the equality, so a record read
        // through an alias differs from one read under its own name.
        if (std::string_view(other.className()) != className()) return false;
        const auto& record = static_cast<const TestUserInfo&>(other);
        return mName == record.mName && mCount == record.mCount && mFlag == record.mFlag && mChild == record.mChild &&
               mStoredAs == record.mStoredAs;
    }

    // Checks nothing itself: a field of the wrong kind is noticed by the coder and makes the whole
    // read fail, as the "wrong field kind" case below shows.
    static std::shared_ptr<Object> Decode(KeyedDecoder& coder) {
        auto record = std::make_shared<TestUserInfo>();
        record->mName = coder.DecodeObject("name");
        record->mCount = coder.DecodeInt("count");
        record->mFlag = coder.DecodeBool("flag");
        record->mChild = coder.DecodeObject("child");
        record->mStoredAs = coder.StoredClassName();
        return record;
    }

    Value mName;
    int64_t mCount = 0;
    bool mFlag = false;
    Value mChild;
    // Starts as the current name, so that a record made in a test equals one decoded under that
    // name.
    std::string mStoredAs = "TestUserInfo";
};

ClassRegistry Registry() {
    ClassRegistry registry;
    registry.Register("TestUserInfo", TestUserInfo::Decode);
    // Both names lead to the same Decode. StoredClassName() then reports the name found in the
    // archive, not the one it was mapped to.
    registry.RegisterAlias("QZMTX_UserInfo", "TestUserInfo");
    return registry;
}

// One value of every kind.
Value EveryKind() {
    auto child = std::make_shared<TestUserInfo>();
    child->mName = "child";
    child->mCount = -3;
    auto parent = std::make_shared<TestUserInfo>();
    parent->mName = "parent";
    parent->mCount = 7;
    parent->mFlag = true;
    parent->mChild = Value(child);
    Dictionary dictionary;
    dictionary.Set("text", "h\xc3\xa9llo");
    // The number 5 and the text "5" are separate keys, and each must keep its own value.
    dictionary.Set(5, "five");
    dictionary.Set("5", Value(5));
    dictionary.Set("empty", "");
    dictionary.Set("none", Value());
    dictionary.Set("real", 0.25);
    dictionary.Set("yes", true);
    dictionary.Set("big", int64_t(-9000000000));
    dictionary.Set("bytes", Value(Bytes{0, 1, 254, 255}));
    dictionary.Set("date", Value(Date{1767000000.5}));
    dictionary.Set("list", Value(Array{Value(1), Value("two"), Value(Array{})}));
    dictionary.Set("record", Value(parent));
    return Value(dictionary);
}

// Borrows the bytes without copying them, so the Bytes must stay alive for as long as the view is
// used.
std::string_view View(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

TEST(KeyedArchiveTest, EveryKindRoundTripsWithEqualBytes) {
    const Value value = EveryKind();
    const Result<Bytes> first = ArchiveRootObject(value);
    ASSERT_TRUE(first.Ok()) << first.error;
    // A second run over the same value must give the same bytes, so nothing that changes between
    // runs, such as a clock, may enter the archive.
    EXPECT_EQ(ArchiveRootObject(value).value, first.value);
    const Result<Value> read = UnarchiveRootObject(View(first.value), Registry());
    ASSERT_TRUE(read.Ok()) << read.error;
    EXPECT_EQ(read.value, value);
    EXPECT_DOUBLE_EQ(read.value["date"].GetDate().mSince1970, 1767000000.5);
    EXPECT_TRUE(read.value["none"].IsNull());
    EXPECT_EQ(read.value[5].String(), "five");
}

TEST(KeyedArchiveTest, PythonToolReadsOursAndWeReadItsArchives) {
    TempDir dir;
    const Result<Bytes> ours = ArchiveRootObject(EveryKind());
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "ours.archive", ours.value.data(), ours.value.size()));
    const std::string expected = QZ_TEST_DATA_DIR "/platform/foundation/every_kind.json";
    const auto typed = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", dir / "ours.archive"});
    ASSERT_EQ(typed.mExitCode, 0);
    const auto file = QZTest::ReadFileBytes(expected);
    EXPECT_EQ(typed.mOutput, std::string(file.begin(), file.end()));

    // The tool's archive of the same typed JSON reads as the same value, the legacy class name
    // included, which reads through its alias and remembers it.
    const std::string legacy = QZ_TEST_DATA_DIR "/platform/foundation/legacy_record.json";
    for (const std::string& source : {expected, legacy}) {
        const auto made = QZTest::RunCommand(
            {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", source, dir / "tool.archive"});
        ASSERT_EQ(made.mExitCode, 0);
        const auto bytes = QZTest::ReadFileBytes(dir / "tool.archive");
        const Result<Value> read = UnarchiveRootObject({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Registry());
        ASSERT_TRUE(read.Ok()) << read.error;
        if (source == expected) {
            EXPECT_EQ(read.value, EveryKind());
        } else {
            // As takes the current class name, since the alias has been resolved by now; the older
            // name survives only in mStoredAs.
            const auto record = read.value.As<TestUserInfo>("TestUserInfo");
            ASSERT_TRUE(record);
            EXPECT_EQ(record->mStoredAs, "QZMTX_UserInfo");
            EXPECT_EQ(record->mName.String(), "old");
            EXPECT_EQ(record->mCount, 12);
        }
    }

    // plistutil, libplist's own converter, reads ours as a keyed archive.
    const auto xml = QZTest::RunCommand({"plistutil", "-i", dir / "ours.archive", "-o", "-"});
    EXPECT_NE(xml.mOutput.find("<string>NSKeyedArchiver</string>"), std::string::npos);
    EXPECT_NE(xml.mOutput.find("<string>TestUserInfo</string>"), std::string::npos);
}

// Past the small forms of the binary list: counts over 14, over 255 and 65,535 objects (wider
// references and offsets), texts outside the BMP, long data, numbers of every width. Python's
// plistlib reads what we write, and we read what it writes back.
TEST(KeyedArchiveTest, LargeArchivesReadTheSameHereAndInPython) {
    TempDir dir;
    Array list;
    // Items rotate through text, integer and real. An item of an archived array is an object of
    // its own plus a UID that points to it, so 34000 items make about 68000 objects and pass
    // 65,535.
    for (int i = 0; i < 34000; ++i) list.emplace_back(i % 3 == 0 ? Value("item \xF0\x9F\x98\x80 " + std::to_string(i))
                                                    : i % 3 == 1 ? Value(int64_t(i) * -100003)
                                                                 : Value(double(i) / 7));
    Dictionary dictionary;
    dictionary.Set("list", Value(list));
    dictionary.Set("bytes", Value(Bytes(300, 0xAB)));
    dictionary.Set("wide", int64_t(1) << 40);
    dictionary.Set("\xC3\xA9t\xC3\xA9", "caf\xC3\xA9");
    const Value value(dictionary);
    const Result<Bytes> ours = ArchiveRootObject(value);
    ASSERT_TRUE(ours.Ok()) << ours.error;
    const Result<Value> read = UnarchiveRootObject(View(ours.value), Registry());
    ASSERT_TRUE(read.Ok()) << read.error;
    EXPECT_EQ(read.value, value);

    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "large.archive", ours.value.data(), ours.value.size()));
    const auto typed = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", dir / "large.archive"});
    ASSERT_EQ(typed.mExitCode, 0);
    EXPECT_NE(typed.mOutput.find(" 33999\""), std::string::npos);
    // Item 33997 leaves remainder 1, so it is 33997 * -100003 = -3399801991, which does not fit in
    // 32 signed bits. Item 33999, looked for above, leaves remainder 0 and is a text.
    EXPECT_NE(typed.mOutput.find("-3399801991"), std::string::npos);
    ASSERT_TRUE(QZTest::WriteFileText(dir / "large.json", typed.mOutput));
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", dir / "large.json", dir / "tool.archive"});
    ASSERT_EQ(made.mExitCode, 0);
    const Bytes tool = QZTest::ReadFileBytes(dir / "tool.archive");
    const Result<Value> back = UnarchiveRootObject(View(tool), Registry());
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(back.value, value);

    // A byte that starts no UTF-8 sequence is stored as U+FFFD.
    const Result<Bytes> broken = ArchiveRootObject(Value("a\xFF" "b\xC3"));
    ASSERT_TRUE(broken.Ok());
    // The stray FF and the C3 whose second byte is missing each become EF BF BD. The literals are
    // split because a hex escape takes in the hex digits that follow it, and b is one.
    EXPECT_EQ(UnarchiveRootObject(View(broken.value), Registry()).value, Value("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
}

// A hand-made archive in XML: objects 1.. given, root UID 1.
std::string Archive(const std::string& objects, int root = 1) {
    // $null takes index 0, which is why the given objects count from 1.
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$archiver</key><string>NSKeyedArchiver</string>"
           "<key>$version</key><integer>100000</integer><key>$top</key><dict><key>root</key><dict><key>CF$UID</key>"
           "<integer>" + std::to_string(root) + "</integer></dict></dict><key>$objects</key><array><string>$null</string>" +
           objects + "</array></dict></plist>";
}

// XML property lists have no UID type, so a reference is written as a dictionary with the single
// key CF$UID.
std::string Uid(int uid) { return "<dict><key>CF$UID</key><integer>" + std::to_string(uid) + "</integer></dict>"; }

TEST(KeyedArchiveTest, DamagedArchivesFailCleanly) {
    const std::string arrayClass = "<dict><key>$classname</key><string>NSArray</string></dict>";
    const std::string recordClass = "<dict><key>$classname</key><string>TestUserInfo</string></dict>";
    const std::string unknownClass = "<dict><key>$classname</key><string>Mystery</string></dict>";
    struct Case {
        const char* mWhat;
        std::string mXml;
    };
    // Object 1 is the root in all but one case, and a class description, where there is one, is
    // object 2. In the first case object 1 lists UID 1, itself, so following the references would
    // never end. UID 99 and root 7 point past the last object.
    const Case cases[] = {
        {"self-containing array", Archive("<dict><key>NS.objects</key><array>" + Uid(1) + "</array><key>$class</key>" + Uid(2) + "</dict>" + arrayClass)},
        {"record cycle", Archive("<dict><key>child</key>" + Uid(1) + "<key>$class</key>" + Uid(2) + "</dict>" + recordClass)},
        {"reference out of range", Archive("<dict><key>NS.objects</key><array>" + Uid(99) + "</array><key>$class</key>" + Uid(2) + "</dict>" + arrayClass)},
        {"root out of range", Archive("<string>x</string>", 7)},
        {"unknown class", Archive("<dict><key>$class</key>" + Uid(2) + "</dict>" + unknownClass)},
        {"class is no description", Archive("<dict><key>$class</key>" + Uid(1) + "</dict>")},
        {"objects not an array", Archive("<dict><key>NS.objects</key><string>x</string><key>$class</key>" + Uid(2) + "</dict>" + arrayClass)},
        {"wrong field kind", Archive("<dict><key>count</key><string>7</string><key>$class</key>" + Uid(2) + "</dict>" + recordClass)},
        {"inline where a reference belongs", Archive("<dict><key>name</key><integer>3</integer><key>$class</key>" + Uid(2) + "</dict>" + recordClass)},
        {"no archiver", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
    };
    for (const Case& c : cases) {
        const Result<Value> read = UnarchiveRootObject(c.mXml, Registry());
        EXPECT_FALSE(read.Ok()) << c.mWhat;
        EXPECT_TRUE(read.value.IsNull()) << c.mWhat;
    }

    // Nesting deeper than the limit.
    std::string deep;
    const int levels = kMaxArchiveDepth + 5;
    // Object i holds object i + 1 and the last holds nothing; the class they share follows them at
    // levels + 1. No reference loops back, so it is the depth limit that must refuse this.
    for (int i = 1; i <= levels; ++i)
        deep += "<dict><key>NS.objects</key><array>" + (i < levels ? Uid(i + 1) : std::string()) + "</array><key>$class</key>" +
                Uid(levels + 1) + "</dict>";
    EXPECT_FALSE(UnarchiveRootObject(Archive(deep + arrayClass), Registry()).Ok());

    // Every prefix of a good archive, and mutated copies, load or fail without harm.
    const Bytes good = ArchiveRootObject(EveryKind()).value;
    // A binary list ends in a trailer that locates its offset table, so a copy cut short has lost
    // the place where reading starts.
    for (size_t length = 0; length < good.size(); length += 3) {
        EXPECT_FALSE(UnarchiveRootObject(View(good).substr(0, length), Registry()).Ok());
    }
    // The fixed seed gives the same changes on each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        Bytes mutated = good;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) mutated[random() % mutated.size()] = uint8_t(random());
        if (UnarchiveRootObject(View(mutated), Registry()).Ok()) ++loaded;
    }
    // A changed copy may still load, for instance when a byte inside a text becomes another valid
    // one. The rounds mainly have to end without a crash; the count only shows that damage is
    // noticed at all.
    EXPECT_LT(loaded, 1000);
}

TEST(KeyedArchiveTest, RecordsWithoutACoderAreNotArchived) {
    // Has no encodeWithCoder of its own, so the one inherited from Object applies, and its refusal
    // must reach the caller even from inside an array.
    class Plain final : public Object {
    public:
        const char* className() const override { return "Plain"; }
        std::shared_ptr<Object> clone() const override { return std::make_shared<Plain>(); }
    };
    EXPECT_FALSE(ArchiveRootObject(Value(Array{Value(std::make_shared<Plain>())})).Ok());
    // The length argument keeps the NUL and the b after it; without it the text would end at a.
    EXPECT_FALSE(ArchiveRootObject(Value(std::string("a\0b", 3))).Ok());
}

TEST(PropertyListTest, PlainListsRoundTripAndRefuseNull) {
    Dictionary dictionary;
    dictionary.Set("n", 3);
    dictionary.Set("d", Value(Date{1767000000.25}));
    dictionary.Set("a", Value(Array{Value("x"), Value(false), Value(-1.5), Value(Bytes{9})}));
    const Result<Bytes> bytes = WriteBinaryPropertyList(Value(dictionary));
    ASSERT_TRUE(bytes.Ok());
    const Result<Value> read = ReadPropertyList(View(bytes.value));
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.value, Value(dictionary));
    // A plain list refuses null, unlike an archive, where EveryKind() stores one under "none".
    EXPECT_FALSE(WriteBinaryPropertyList(Value(Array{Value()})).Ok());
    EXPECT_FALSE(ReadPropertyList("not a plist at all").Ok());
}

// Dates keep their value and sign through writes and reads: libplist hands a date out as truncated
// seconds and microseconds, which moved some dates a microsecond earlier at each write and read and
// turned those of the second before 2001 positive.
TEST(PropertyListTest, DatesSurviveWritesAndReads) {
    for (const double seconds : {216306.611083, 216306.611084, -0.5, -0.000001, -1.5, 1.25, -86400.999999}) {
        SCOPED_TRACE(seconds);
        const Result<Bytes> first = WriteBinaryPropertyList(Value(Array{Value(Date::FromReferenceDate(seconds))}));
        ASSERT_TRUE(first.Ok());
        const Result<Value> read = ReadPropertyList(View(first.value));
        ASSERT_TRUE(read.Ok());
        // Half a microsecond of tolerance still catches both errors: a shift by one step is 1e-6,
        // and -0.000001 read as positive is off by 2e-6.
        EXPECT_NEAR(read.value.GetArray()[0].GetDate().SinceReferenceDate(), seconds, 5e-7);
        const Result<Bytes> second = WriteBinaryPropertyList(read.value);
        ASSERT_TRUE(second.Ok());
        // Writing what was read must give the first bytes again, so a date does not drift when it
        // is saved repeatedly.
        EXPECT_EQ(second.value, first.value);
    }
}

TEST(PropertyListTest, IllFormedUtf8IsMendedOnWriteAndRefusedOnRead) {
    struct Case {
        const char* mText;
        const char* mMended;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\x97" "b", "a\xef\xbf\xbd" "b"},              // stray continuation byte
        {"\xe2\x82", "\xef\xbf\xbd"},                   // cut sequence
        {"\xc0\x80", "\xef\xbf\xbd"},                   // over-long NUL
        {"\xed\xa0\x80", "\xef\xbf\xbd"},              // surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd"},         // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        EXPECT_EQ(Detail::WellFormedUtf8(c.mText), c.mMended);
        // The check holds exactly when mending changes nothing. A whole bad sequence gives a
        // single U+FFFD, so the four bytes F4 90 80 80 become the three bytes EF BF BD.
        EXPECT_EQ(Detail::IsWellFormedUtf8(c.mText), std::string_view(c.mText) == c.mMended);
        // What is written reads back, mended, through both writers.
        Dictionary dictionary;
        dictionary.Set(c.mText, c.mText);
        const Result<Bytes> plist = WriteBinaryPropertyList(Value(dictionary));
        ASSERT_TRUE(plist.Ok()) << plist.error;
        const Result<Value> plistRead = ReadPropertyList(View(plist.value));
        ASSERT_TRUE(plistRead.Ok()) << plistRead.error;
        // The key was mended as well, so the entry is found under the mended text.
        EXPECT_EQ(plistRead.value[c.mMended].String(), c.mMended);
        const Result<Bytes> archive = ArchiveRootObject(Value(c.mText));
        ASSERT_TRUE(archive.Ok()) << archive.error;
        const Result<Value> archiveRead = UnarchiveRootObject(View(archive.value), Registry());
        ASSERT_TRUE(archiveRead.Ok()) << archiveRead.error;
        EXPECT_EQ(archiveRead.value.String(), c.mMended);
    }
    // A binary list whose one object is an ASCII text holding the byte 0x97: "bplist00", the text,
    // a one-entry offset table, then the trailer (offset and reference sizes 1, one object, top 0,
    // table at 12).
    const uint8_t asciiWithHighByte[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x53, 'a', 0x97, 'b', 0x08,
                                         0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    // The length is passed because the data holds zero bytes, where a C string would end. Reading
    // refuses ill-formed text, while the writers above mend it.
    const Result<Value> refused =
        ReadPropertyList(std::string_view(reinterpret_cast<const char*>(asciiWithHighByte), sizeof asciiWithHighByte));
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.error, "property list text that is not UTF-8");
}

}  // namespace

namespace {

// Turns two digits at a time into one byte, so 6270 gives "bp". An odd last digit is dropped, and
// std::stoi throws on a pair such as zz.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Lists libplist would assert on, recurse through without end or blow up in memory, made by
// plistlib or from the binary format: each is refused with its reason, as plain list and archive.
TEST(PropertyListTest, ListsThatWouldBreakTheLibraryAreRefusedWithTheReason) {
    const auto made = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("damaged_plists.py")});
    ASSERT_EQ(made.mExitCode, 0);
    ASSERT_FALSE(made.mOutput.empty());
    // A line counts only once its newline is found, so the tool must end its last line with one.
    for (size_t at = 0, end; (end = made.mOutput.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = made.mOutput.substr(at, end - at);
        const size_t first = line.find('|'), second = line.find('|', first + 1);
        // A line has the form name|hex|reason, and the reason is the rest after the second bar.
        const std::string what = line.substr(0, first), reason = line.substr(second + 1);
        const std::string bytes = FromHex(line.substr(first + 1, second - first - 1));
        SCOPED_TRACE(what);
        const Result<Value> read = ReadPropertyList(bytes);
        EXPECT_EQ(read.error, reason);
        // A line without a reason stands for a list that must load.
        EXPECT_EQ(read.Ok(), reason.empty());
        // The archive reader must pass on the same reason word for word. Lists that load are left
        // out, as are those whose reason mentions a date.
        if (!reason.empty() && reason.find("date") == std::string::npos) {
            EXPECT_EQ(UnarchiveRootObject(bytes, Registry()).error, reason);
        }
    }
}

}  // namespace
