/*
 * Checks that INI text becomes one flat property map, with sections chosen by platform and device
 * name. Applicable sections are layered as defaults, then platform, then device, each overriding
 * keys of the one before. Small cases go through Parse, which runs a memory stream into a fresh
 * map and flattens it for comparison. The last test uses real files in two encodings and several
 * stream types, and also checks that the caller's stream stays open and that memory is returned.
 */
#include "core/settings/SettingsParser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "core/io/StreamProxy.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

using QZMCore::Properties;
using QZMCore::SettingsParser;

namespace {

// Entries follow the map's sorted order, so name comes before timeout whatever the order in the
// file.
std::string Flatten(const Properties& p) {
    std::string text;
    for (const auto& [key, value] : p.GetMap()) text += std::string(key) + "=" + std::string(value) + ";";
    return text;
}

// Takes the text by value because the stream is given a pointer to its buffer, which must stay
// alive and in place until parsing ends.
std::string Parse(std::string text, const char* platform, const char* device) {
    QZ::IO::QZStreamMemory stream(text.data(), static_cast<uint32_t>(text.size()));
    SettingsParser parser;
    Properties out;
    parser.Parse(&stream, out, platform, device);
    return Flatten(out);
}

// Only timeout is repeated in each layer. For iPhone OS and iPhone3 it goes from 20 to 30 to 40,
// while name survives from the defaults.
constexpr char kLayered[] =
    "[default]\ntimeout=20\nname=all\n"
    "[platform:iphone os]\ntimeout=30\n"
    "[device:iphone3]\ntimeout=40\n";

TEST(SettingsParser, MergesDefaultPlatformDevice) {
    struct {
        const char* platform;
        const char* device;
        const char* timeout;
    } rows[] = {
        {"iPhone OS", "iPhone3", "40"},
        {"iPhone OS", "iPad", "30"},
        {"other", "iPhone3", "40"},
        {"other", "iPad", "20"},
        {"", "", "20"},
        {" iphone os", "iphone3 ", "20"},  // the names are not trimmed
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Parse(kLayered, row.platform, row.device), std::string("name=all;timeout=") + row.timeout + ";")
            << row.platform << " / " << row.device;
    }
}

TEST(SettingsParser, SectionKindsAndQualifiers) {
    struct {
        const char* file;
        const char* platform;
        const char* device;
        const char* expected;
    } rows[] = {
        {"[DeFaUlT]\nk=1\n", "p", "d", "k=1;"},
        {"[default:anything]\nk=1\n", "p", "d", "k=1;"},
        {"[ default ]\nk=1\n", "p", "d", "k=1;"},  // blanks inside the brackets
        {"[\tplatform : ios ,\tipad ]\nk=1\n", "IPAD", "d", "k=1;"},
        {"[platform:ios, ipad]\nk=1\n", "ios", "d", "k=1;"},
        {"[platform:ios, ipad]\nk=1\n", "ipa", "d", ""},
        {"[platform]\nk=1\n", "platform", "d", ""},
        {"[platform:]\nk=1\n", "", "", ""},  // an absent name selects nothing
        {"[device:a,b]\nk=1\n", "p", "a,b", ""},
        {"[device:a,b]\nk=1\n", "p", "B", "k=1;"},
        {"[foo:p]\nk=1\n[]\nj=2\n", "p", "d", ""},
        {"[default]\nKey=1\nKEY=2\nkey = 3\n", "p", "d", "key=3;"},
        // Two applicable platform sections: the later name in byte order wins.
        {"[platform:z,p]\nk=z\nonly=z\n[platform:a,p]\nk=a\n", "p", "d", "k=z;only=z;"},
        // A device section beats a platform section beats the defaults, whatever the file order.
        {"[device:d]\nk=dev\n[platform:p]\nk=plat\nq=plat\n[default]\nk=def\nq=def\nr=def\n", "P", "D",
         "k=dev;q=plat;r=def;"},
        // Sections that fold to one name are all read.
        {"[Default]\na=1\n[ default]\nb=2\n", "p", "d", "a=1;b=2;"},
        {"", "p", "d", ""},
        {"no sections at all\nk=1\n", "p", "d", ""},
    };
    // PrintToString shows line breaks in the section text as escapes, which keeps a failure
    // message on one line.
    for (const auto& row : rows)
        EXPECT_EQ(Parse(row.file, row.platform, row.device), row.expected) << testing::PrintToString(row.file);
}

TEST(SettingsParser, ReadsFilesThroughCallersStreams) {
    QZTest::TempDir dir;
    const std::string path = dir / "QZMCore.ini";
    // The file mixes a comment line, CRLF and plain LF endings, so no stray carriage return may
    // end up in a value such as 50.
    std::string text("; framework\r\n");
    text += kLayered;
    text += "[device:ipad]\r\ntimeout=50\r\n";
    ASSERT_TRUE(QZTest::WriteFileText(path, text));
    const std::string wide = dir / "wide.ini";
    // The same text in UTF-16 must parse to the same map, which the loop below checks with shared
    // expectations.
    const QZTest::CommandResult utf16 = QZTest::RunCommand({"iconv", "-f", "UTF-8", "-t", "UTF-16", path});
    ASSERT_EQ(utf16.mExitCode, 0);
    ASSERT_TRUE(QZTest::WriteFileText(wide, utf16.mOutput));

    for (const std::string& file : {path, wide}) {
        for (int mode : {QZ::IO::StreamProxy::kModeFile, QZ::IO::StreamProxy::kModeMemory}) {
            QZ::IO::StreamProxy proxy(file.c_str(), mode);
            ASSERT_TRUE(proxy.Open());
            QZTest::RecordingAllocator allocator;
            {
                SettingsParser parser(&allocator);
                Properties out;
                // Parse merges into what the map already holds: this entry is overwritten by the
                // sections, while sys.os.stdname, which no section sets, remains.
                out.SetString("timeout", "kept only when no section sets it");
                out.SetString("sys.os.stdname", "iPhone OS");
                // The platform name points into the very map that Parse writes to, so the argument
                // has to stay usable during the merge.
                parser.Parse(&proxy, out, out.GetString("sys.os.stdname"), "iPad");
                EXPECT_EQ(Flatten(out), "name=all;sys.os.stdname=iPhone OS;timeout=50;") << file << " " << mode;
                // The same stream is read a second time, so the result must not depend on where
                // the first pass left its position. The device section now changes timeout from 50
                // to 40.
                parser.Parse(&proxy, out, "iPhone OS", "iPhone3");  // a parser can parse again
                EXPECT_EQ(out.GetInt("timeout"), 40);
            }
            EXPECT_NE(proxy.GetAccessFlags(), 0u);  // the caller's stream stays open
            EXPECT_FALSE(allocator.mRequests.empty());
            // The parser and the map have been destroyed by now, so any block still counted would
            // be a leak.
            EXPECT_EQ(allocator.mnLive, 0);
        }
    }

    QZ::IO::FileStream file(path.c_str());
    ASSERT_TRUE(file.Open(QZ::IO::kAccessFlagRead));
    SettingsParser parser;
    Properties out;
    // No platform section applies here, so timeout goes straight from the default 20 to the
    // device's 50.
    parser.Parse(&file, out, "other", "iPad");
    EXPECT_EQ(Flatten(out), "name=all;timeout=50;");
    EXPECT_EQ(file.GetAccessFlags(), QZ::IO::kAccessFlagRead);

    Properties none;
    // A null stream is accepted and leaves the map untouched.
    parser.Parse(nullptr, none, "p", "d");
    EXPECT_TRUE(none.GetMap().empty());
}

}  // namespace
