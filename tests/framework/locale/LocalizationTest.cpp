/*
 * Follows a text id through its hash, the shared index, a language's optional remap table and its
 * string table, first in a LanguageSlot and then through the process-wide Localization. A tool
 * writes the tables into a temporary folder; some tests then cut or overwrite bytes to check that
 * damaged files give null for the texts they lose and still serve the rest. A slot loads once
 * until it is unloaded, so the tests that change language or files unload it first.
 */
#include "framework/locale/Localization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/Volume.h"
#include "framework/locale/LanguageSlot.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

using QZ::Locale::HashTextId;
using QZ::Locale::LanguageSlot;

// Tables written by the independent writer in tools/, into `folder`.
bool WriteTables(const std::string& folder, const std::string& specJson) {
    // The spec gets a folder of its own so that it doesn't land beside the tables. A spec that
    // can't be written or a tool that exits with anything but 0 makes the result false.
    QZTest::TempDir scratch;
    const std::string spec = scratch / "spec.json";
    if (!QZTest::WriteFileText(spec, specJson)) return false;
    return QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("locale_tables.py"), spec, folder}).mExitCode == 0;
}

// Two languages over one index. French keeps its strings in section 2 of 3 and remaps every
// number, so the same id reads the same text through a different string number.
constexpr char kSpec[] = R"({
  "index": [["izmv_client_no_connection", 0], ["greeting", 1], ["farewell", 2], ["unnumbered", 9],
            ["twice", 0], ["twice", 2]],
  "languages": {
    "ENG_US": {"strings": ["No connection", "Hello", "Goodbye"]},
    "FRE_FR": {"strings": ["Au revoir", "Pas de connexion", "Bonjour", "Salut"],
               "sections": 3, "section": 2,
               "remap": [[0, 1], [1, 2], [2, 0], [9, 7], [65535, 3]]}
  }
})";

class LanguageSlotTest : public testing::Test {
protected:
    void SetUp() override {
        mFolder = mDir.Path() + "/";
        ASSERT_TRUE(WriteTables(mFolder, kSpec));
    }
    // This also runs after a test that never loaded mSlot, so Unload has to accept an empty slot.
    void TearDown() override { mSlot.Unload(); }

    std::string Text(const char* id) const {
        // A std::string can't be built from null, so a text that isn't found becomes "(null)" and
        // can stand in the tables of expected values.
        const char* text = mSlot.GetString(id);
        return text ? text : "(null)";
    }
    std::vector<uint8_t> ReadLoc(const std::string& name) { return QZTest::ReadFileBytes(mDir / (name + ".loc")); }
    void WriteLoc(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(QZTest::WriteFileBytes(mDir / (name + ".loc"), bytes.data(), bytes.size()));
    }

    QZTest::TempDir mDir;
    std::string mFolder;
    LanguageSlot mSlot;
};

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    // The bytes are copied in host order, which matches the file on a little-endian machine. The
    // memcpy lets `at` be unaligned; the caller keeps at + 4 within the vector.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
void LocalizationPut32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(TextIdHash, Values) {
    // The hash starts at 0xFFFFFFFF and each byte makes it hash * 33 + byte, modulo 2^32. For "a"
    // that is -33 + 97 = 64, or 0x40; "b" then gives 64 * 33 + 98 = 2210, and "c" 2210 * 33 + 99 =
    // 73029, or 0x11D45.
    EXPECT_EQ(0xFFFFFFFFu, HashTextId(""));
    EXPECT_EQ(0x00000040u, HashTextId("a"));
    EXPECT_EQ(0x00011D45u, HashTextId("abc"));
    // Read as a signed char, 0xC3 would add -61 instead of 195 and change every id that holds
    // non-ASCII bytes.
    EXPECT_EQ(HashTextId("\xC3\xA9"), (0xFFFFFFFFu * 33u + 0xC3u) * 33u + 0xA9u) << "bytes are unsigned";
}

TEST_F(LanguageSlotTest, LooksUpTextsByIdInEachLanguage) {
    struct Case {
        const char* id;
        const char* english;
        const char* french;
    } cases[] = {
        {"izmv_client_no_connection", "No connection", "Pas de connexion"},
        {"greeting", "Hello", "Bonjour"},
        {"farewell", "Goodbye", "Au revoir"},
        {"twice", "Goodbye", "Au revoir"},    // the later index entry wins
        {"unnumbered", "(null)", "(null)"},   // English has no string 9; French remaps it past its count
        {"absent", "(null)", "Salut"},        // French remaps the absent number's 0xFFFF
        {"", "(null)", "Salut"},
    };
    ASSERT_EQ(0, mSlot.Load(mFolder.c_str(), "ENG_US", QZ::Allocator::GetDefaultAllocator()));
    for (const Case& c : cases) EXPECT_EQ(c.english, Text(c.id)) << c.id;
    // Load refuses a slot already in use and leaves its English texts alone, which is why Unload
    // comes before the French pass.
    EXPECT_EQ(-1, mSlot.Load(mFolder.c_str(), "FRE_FR", QZ::Allocator::GetDefaultAllocator()));
    EXPECT_EQ("Hello", Text("greeting")) << "a loaded slot reads nothing more";

    mSlot.Unload();
    ASSERT_EQ(0, mSlot.Load(mFolder.c_str(), "FRE_FR", QZ::Allocator::GetDefaultAllocator()));
    // "greeting" has number 1 in the index, which French remaps to 2, "Bonjour". "unnumbered" goes
    // from 9 to 7, past the four French strings, so it has no text.
    for (const Case& c : cases) EXPECT_EQ(c.french, Text(c.id)) << c.id;
    // LookupIndex answers with the index's own number, before any remap: 9 here, not 7, and
    // kNotFound for "absent" although GetString finds "Salut" for it.
    EXPECT_EQ(LanguageSlot::kNotFound, mSlot.LookupIndex(HashTextId("absent")));
    EXPECT_EQ(9u, mSlot.LookupIndex(HashTextId("unnumbered")));
}

TEST_F(LanguageSlotTest, MissingFilesGiveNoTexts) {
    EXPECT_EQ(nullptr, mSlot.GetString("greeting")) << "before Load";
    // Load succeeds even when the language has no file. The slot then counts as loaded, so it
    // needs an Unload before the next Load.
    ASSERT_EQ(0, mSlot.Load(mFolder.c_str(), "GER_DE", QZ::Allocator::GetDefaultAllocator()));
    EXPECT_TRUE(mSlot.IsLoaded());
    EXPECT_EQ(nullptr, mSlot.GetString("greeting")) << "no text file";

    mSlot.Unload();
    std::filesystem::remove(mDir / "string.idx");
    ASSERT_EQ(0, mSlot.Load(mFolder.c_str(), "ENG_US", QZ::Allocator::GetDefaultAllocator()));
    EXPECT_EQ(nullptr, mSlot.GetString("greeting")) << "no index";
    // Lookup by number doesn't go through string.idx, so the strings stay reachable without it.
    EXPECT_STREQ("No connection", mSlot.GetStringByIndex(0));
}

TEST_F(LanguageSlotTest, ACutIndexKeepsTheWholePairsBeforeTheCut) {
    const std::string index = mDir / "string.idx";
    std::vector<uint8_t> bytes = QZTest::ReadFileBytes(index);
    // The file is an 8-byte header, with the pair count at byte 4, and then 8 bytes for each of
    // the six index entries; "twice" takes two of them.
    ASSERT_EQ(8u + 6 * 8, bytes.size());
    // The count promises far more pairs than the file holds.
    LocalizationPut32(bytes, 4, 0xFFFFFFFFu);
    // 29 bytes remain: the header, the pairs of the first two ids and 5 bytes of the pair for
    // "farewell", which must not be used.
    bytes.resize(8 + 2 * 8 + 5);  // two pairs and part of the third
    ASSERT_TRUE(QZTest::WriteFileBytes(index, bytes.data(), bytes.size()));
    ASSERT_EQ(0, mSlot.Load(mFolder.c_str(), "ENG_US", QZ::Allocator::GetDefaultAllocator()));
    EXPECT_EQ("No connection", Text("izmv_client_no_connection"));
    EXPECT_EQ("Hello", Text("greeting"));
    EXPECT_EQ("(null)", Text("farewell"));
    EXPECT_EQ(LanguageSlot::kNotFound, mSlot.LookupIndex(HashTextId("farewell")));
}

TEST_F(LanguageSlotTest, ATextFileWhoseOffsetsPassItsEndGivesNoTextForThem) {
    const std::vector<uint8_t> english = ReadLoc("ENG_US");
    // A section starts with 16 bytes whose last four hold the string count. One 4-byte offset per
    // string follows, then the texts with their terminators.
    const size_t section = Le32(english, 16);        // ENG_US: one section, number 0
    const size_t firstText = section + 16 + 3 * 4;   // "No connection\0Hello\0Goodbye\0"
    // This pins the layout the patches below rely on. If the writer placed things differently,
    // they would damage other bytes than the ones each case names.
    ASSERT_EQ(english.size(), firstText + 14 + 6 + 8);
    const std::vector<uint8_t> french = ReadLoc("FRE_FR");
    // The remap table has its count at byte 8 and its entries from byte 16, each a pair of 16-bit
    // numbers.
    const size_t remap = Le32(french, 4);

    struct Case {
        const char* name;
        const char* language;
        std::vector<uint8_t> bytes;
        const char* connection;  // the text of izmv_client_no_connection
        const char* farewell;
    };
    // Both helpers take the vector by value, so each case damages a fresh copy and the originals
    // stay whole.
    auto cut = [](std::vector<uint8_t> bytes, size_t length) {
        bytes.resize(length);
        return bytes;
    };
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        LocalizationPut32(bytes, at, value);
        return bytes;
    };
    std::vector<uint8_t> farSection = english;
    farSection[14] = 200;  // section number 200: its offset lies past the end
    // Losing 3 bytes leaves "Goodb" with no terminator, so that text is refused while "No
    // connection" survives. An oversized count alone costs nothing: the entries really in the file
    // still work. The last case keeps the remaps of 0 and 1; number 2 then has none, and
    // "farewell" gives null rather than the unmapped string 2, "Bonjour".
    const Case cases[] = {
        {"cut inside the last text", "ENG_US", cut(english, english.size() - 3), "No connection", nullptr},
        {"cut inside the offsets", "ENG_US", cut(english, section + 16 + 4 + 2), nullptr, nullptr},
        {"cut inside the section header", "ENG_US", cut(english, section + 10), nullptr, nullptr},
        {"shorter than the header", "ENG_US", cut(english, 12), nullptr, nullptr},
        {"empty", "ENG_US", {}, nullptr, nullptr},
        {"section offset past the end", "ENG_US", patched(english, 16, 0x7FFFFFF0u), nullptr, nullptr},
        {"section number past the table", "ENG_US", farSection, nullptr, nullptr},
        {"string offset past the end", "ENG_US", patched(english, section + 16 + 2 * 4, 0xFFFFFFF0u),
         "No connection", nullptr},
        {"string count past the end", "ENG_US", patched(english, section + 12, 0xFFFFFFFFu), "No connection",
         "Goodbye"},
        {"remap table past the end", "FRE_FR", patched(french, 4, 0xFFFFFFF0u), nullptr, nullptr},
        {"remap count past the end", "FRE_FR", patched(french, remap + 8, 0x40000000u), "Pas de connexion",
         "Au revoir"},
        {"remap cut after two entries", "FRE_FR", cut(french, remap + 16 + 2 * 4), "Pas de connexion", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLoc(c.language, c.bytes);
        LanguageSlot slot;
        ASSERT_EQ(0, slot.Load(mFolder.c_str(), c.language, QZ::Allocator::GetDefaultAllocator()));
        const char* connection = slot.GetString("izmv_client_no_connection");
        const char* farewell = slot.GetString("farewell");
        // EXPECT_STREQ holds null equal only to null, so an empty string would fail the cases that
        // expect no text.
        EXPECT_STREQ(c.connection, connection);
        EXPECT_STREQ(c.farewell, farewell);
        slot.Unload();
    }
}

TEST(LoadFileToMemory, BlockStartsWithTheSizeAndComesFromTheAllocator) {
    QZTest::TempDir dir;
    const char content[] = "texts\0more";
    // The ten bytes include a zero in the middle and leave out the literal's own terminator, so a
    // size taken with strlen would show up as 5.
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "file.bin", content, 10));
    QZTest::RecordingAllocator allocator;
    void* texts = QZ::Locale::LoadFileToMemory(dir.Path().c_str(), "file.bin", &allocator);
    ASSERT_NE(nullptr, texts);
    ASSERT_EQ(1u, allocator.mRequests.size());
    // Four bytes for the size and ten for the content.
    EXPECT_EQ(14u, allocator.mRequests[0].size);
    uint32_t size = 0;
    std::memcpy(&size, static_cast<uint8_t*>(texts) - 4, 4);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(0, std::memcmp(texts, content, 10));
    // The caller gets a pointer just past the size, so the block has to be freed from 4 bytes
    // before it.
    allocator.Free(static_cast<uint8_t*>(texts) - 4);

    EXPECT_EQ(nullptr, QZ::Locale::LoadFileToMemory(dir.Path().c_str(), "missing.bin", &allocator));
    allocator.RefuseAfter(0);
    EXPECT_EQ(nullptr, QZ::Locale::LoadFileToMemory(dir.Path().c_str(), "file.bin", &allocator));
}

class TestHost : public ILocalizationHost {
public:
    // The pointer is handed out as it is, null included, so a test can tell the device's own
    // string from a copy.
    const char* GetDeviceLanguage() override { return mpLanguage; }
    ICoreAllocator* GetAllocator() override { return &mAllocator; }
    const char* mpLanguage = nullptr;
    QZTest::RecordingAllocator mAllocator;
};

TEST(Localization, LanguageNamesAndCodesOfTheDeviceLanguage) {
    struct Case {
        const char* language;
        const char* name;
        const char* code;
    } cases[] = {
        {"fr", "FRE_FR", "fr"},    {"es", "SPA_ES", "es"},    {"de", "GER_DE", "de"},
        {"it", "ITA_IT", "it"},    {"pt", "POR_BR", "pt"},    {"pt-PT", "ENG_US", "en"},
        {"en", "ENG_US", "en"},    {"FR", "ENG_US", "en"},    {"ja", "ENG_US", "en"},
        {"", "ENG_US", "en"},      {nullptr, "ENG_US", "en"},
    };
    TestHost host;
    Localization::SetHost(&host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(none)");
        host.mpLanguage = c.language;
        // Only the exact code matches: "pt" is Portuguese, while "pt-PT" and the upper-case "FR"
        // fall back to English.
        EXPECT_STREQ(c.name, Localization::GetLanguageName(c.language));
        const char* code = Localization::GetLanguageCode();
        EXPECT_STREQ(c.code, code);
        if (std::strcmp(c.code, "en") != 0) {
            // Both sides are char pointers, so this compares addresses, not letters.
            EXPECT_EQ(c.language, code) << "the device's own text";
        }
    }
    // The host is a local variable, so it is detached before it goes out of scope. With no host
    // the code falls back to "en".
    Localization::SetHost(nullptr);
    EXPECT_STREQ("en", Localization::GetLanguageCode());
}

// The one process-wide slot: everything that loads it lives in this one test.
TEST(Localization, LoadsOnceFromTheBundleInTheDeviceLanguage) {
    QZTest::TempDir bundle;
    ASSERT_TRUE(WriteTables(bundle / "MainBundle/locale", kSpec));
    ASSERT_TRUE(QZ::IO::SetResourceFolder(bundle.Path().c_str()));
    TestHost host;
    host.mpLanguage = "fr";
    // The host has to be set before Load, which takes both the device language and the allocator
    // from it.
    Localization::SetHost(&host);

    Localization* localization = Localization::Instance();
    ASSERT_NE(nullptr, localization);
    EXPECT_EQ(localization, Localization::Instance());
    EXPECT_EQ(nullptr, localization->GetString("greeting")) << "before Load";

    EXPECT_EQ(0, Localization::Load());
    EXPECT_STREQ("Bonjour", localization->GetString("greeting"));
    EXPECT_EQ(nullptr, localization->GetString("unnumbered"));
    ASSERT_EQ(1u, host.mAllocator.mRequests.size()) << "the text file comes from the host's allocator";

    host.mpLanguage = "de";
    // A changed device language doesn't reload anything: the slot is taken, so French stays.
    EXPECT_EQ(-1, Localization::Load());
    EXPECT_EQ(1u, host.mAllocator.mRequests.size()) << "the second Load reads nothing";
    EXPECT_STREQ("Bonjour", localization->GetString("greeting"));

    Localization::SetHost(nullptr);
    QZ::IO::SetResourceFolder(nullptr);
}

}  // namespace
