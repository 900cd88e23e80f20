// The pack reader on packs made by the zip tool.

#include <gtest/gtest.h>

#include <string>

#include "store/pack/PackFile.h"
#include "tests/support/TestSupport.h"

namespace {

using QZ::Platform::Foundation::Bytes;
using QZ::Store::GetPackFileData;

// A pack holding the given members, made by `zip` from files of a fresh folder.
Bytes MakePack(const QZTest::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& members) {
    for (const auto& [name, text] : members) EXPECT_TRUE(QZTest::WriteFileText(dir / name, text));
    const std::string command = "cd '" + dir.Path() + "' && zip -q -X pack.zip";
    std::string names;
    for (const auto& member : members) names += " '" + member.first + "'";
    EXPECT_EQ(QZTest::RunShell(command + names).mExitCode, 0);
    return QZTest::ReadFileBytes(dir / "pack.zip");
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PackFile, FindsMembersIgnoringCase) {
    QZTest::TempDir dir;
    const Bytes pack = MakePack(dir, {{"THUMBNAME.TXT", "thumb_17.png"}, {"item_screenshot.png", std::string(3000, 'x')}});
    auto thumb = GetPackFileData(pack, "thumbname.txt");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(Text(*thumb), "thumb_17.png");
    auto shot = GetPackFileData(pack, "item_screenshot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), 3000u);
}

TEST(PackFile, MissingMemberIsNilWithItsLogLine) {
    QZTest::TempDir dir;
    const Bytes pack = MakePack(dir, {{"THUMBNAME.TXT", "a"}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetPackFileData(pack, "item_screenshot.png"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to locate file item_screenshot.png in archive"),
              std::string::npos);
    EXPECT_FALSE(GetPackFileData(Bytes{}, "thumbname.txt"));
}

TEST(PackFile, DamagedOrOversizedPacksAreNil) {
    QZTest::TempDir dir;
    const Bytes pack = MakePack(dir, {{"THUMBNAME.TXT", std::string(5000, 'q')}});
    // Cut anywhere up to its end record, a pack never reads back.
    for (size_t length : {size_t(0), size_t(10), pack.size() / 2, pack.size() - 40, pack.size() - 22}) {
        Bytes cut(pack.begin(), pack.begin() + std::ptrdiff_t(length));
        EXPECT_FALSE(GetPackFileData(cut, "thumbname.txt")) << length;
    }
    // A member over the cap is refused before it is inflated.
    EXPECT_FALSE(GetPackFileData(pack, "thumbname.txt", 4999));
    EXPECT_TRUE(GetPackFileData(pack, "thumbname.txt", 5000));
    // Damaged member bytes (the stored data altered) fail the CRC.
    Bytes damaged = pack;
    damaged[40] ^= 0x5a;
    damaged[45] ^= 0x5a;
    EXPECT_FALSE(GetPackFileData(damaged, "thumbname.txt"));
}

}  // namespace
