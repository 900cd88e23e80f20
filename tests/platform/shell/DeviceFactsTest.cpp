/*
 * Checks how facts about the device are found: locale and language from environment values, a
 * unique id kept in a file, and machine names from the system. The locale parser is given its
 * values as arguments, so the cases need no change to the real environment. The id tests call the
 * loader again and again on one folder and compare the returned text with the file. The machine
 * names are compared with what the uname command prints.
 */
#include "platform/shell/DeviceFacts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

using namespace QZMCore;

// Command output ends with a line end that the facts do not have. Just the end of the text is cut,
// and an empty text stays empty.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(DeviceFacts, LocaleAndLanguageFromTheEnvironment) {
    // A null stands for an unset variable, and the second row shows that an empty one is passed
    // over in the same way. LC_ALL wins over LC_MESSAGES, and that over LANG. LANGUAGE changes the
    // language but not the locale: "pt_PT:pt:en" gives "pt-PT" from its first entry, while "../x"
    // is refused and the language falls back to "en" from en_GB.
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* locale;
        const char* expectedLanguage;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", nullptr, "fr_FR", "fr"},
        {"", "", "de_DE@euro", "", "de_DE", "de"},
        {"es_ES.UTF-8", "it_IT.UTF-8", "fr_FR.UTF-8", nullptr, "es_ES", "es"},
        {nullptr, "it_IT.UTF-8", "fr_FR.UTF-8", nullptr, "it_IT", "it"},
        {nullptr, nullptr, "pt_PT.UTF-8", "pt_PT:pt:en", "pt_PT", "pt-PT"},
        {nullptr, nullptr, "en_US.UTF-8", "de", "en_US", "de"},
        {nullptr, nullptr, "en_US.UTF-8", ":fr", "en_US", "en"},  // an empty first entry
        {nullptr, nullptr, "en", nullptr, "en", "en"},
        {nullptr, nullptr, "C.UTF-8", "fr", "", ""},  // LANGUAGE counts only under a real locale
        {nullptr, nullptr, "POSIX", nullptr, "", ""},
        {nullptr, nullptr, nullptr, "fr", "", ""},
        {nullptr, nullptr, "en_US;rm -rf", nullptr, "", ""},
        {nullptr, nullptr, "en_GB.UTF-8", "../x", "en_GB", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " / " + (c.language ? c.language : "(unset)"));
        // The outputs start with old text, so the rows that expect "" also prove that the parser
        // clears them instead of leaving them untouched.
        DeviceFacts::Text locale("stale"), language("stale");
        ParseLocaleEnvironment(c.lcAll, c.lcMessages, c.lang, c.language, locale, language);
        EXPECT_STREQ(locale.Get(), c.locale);
        EXPECT_STREQ(language.Get(), c.expectedLanguage);
    }
}

TEST(DeviceFacts, UniqueIdIsMadeOnceAndKept) {
    QZTest::TempDir documents;
    // The folder is passed with its closing slash, and the file path is this text with the file
    // name straight after it.
    const std::string folder = documents.Path() + "/";
    const std::string file = folder + kUniqueIdFileName;

    DeviceFacts::Text first, second;
    ASSERT_TRUE(LoadOrCreateUniqueId(folder.c_str(), first));
    EXPECT_EQ(std::string(first.Get()).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::strlen(first.Get()), 40u);
    // The file holds the 40 lowercase hex digits and nothing else, not even a line end.
    const auto bytes = QZTest::ReadFileBytes(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), first.Get());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(LoadOrCreateUniqueId(folder.c_str(), second));
    EXPECT_STREQ(second.Get(), first.Get());

    // A hand-written id with a line end is accepted; anything else is replaced.
    const std::string kept(40, 'a');
    ASSERT_TRUE(QZTest::WriteFileText(file, kept + "\n"));
    ASSERT_TRUE(LoadOrCreateUniqueId(folder.c_str(), second));
    EXPECT_EQ(second.Get(), kept);
    // Each text breaks one rule of the format: one digit short, one too many, capital letters, far
    // too long, and empty. All must lead to a new id, which is also written back over the bad
    // text.
    for (const std::string& bad : {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'),
                                  std::string(4096, '1'), std::string()}) {
        ASSERT_TRUE(QZTest::WriteFileText(file, bad));
        ASSERT_TRUE(LoadOrCreateUniqueId(folder.c_str(), second));
        EXPECT_EQ(std::strlen(second.Get()), 40u);
        EXPECT_NE(second.Get(), bad);
        const auto rewritten = QZTest::ReadFileBytes(file);
        EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()), second.Get());
    }

    // A folder that cannot keep it still gives an id for this run.
    ASSERT_TRUE(LoadOrCreateUniqueId((folder + "missing/").c_str(), second));
    EXPECT_EQ(std::strlen(second.Get()), 40u);
}

TEST(DeviceFacts, MachineNamesMatchUnameAndHostname) {
    QZTest::TempDir documents;
    DeviceFacts facts;
    ReadDeviceFacts(facts, (documents.Path() + "/").c_str());
    // Model and processor are both expected to be the machine name of uname -m.
    EXPECT_EQ(facts.mModel.Get(), Trimmed(QZTest::RunCommand({"uname", "-m"}).mOutput));
    EXPECT_EQ(facts.mProcessor.Get(), Trimmed(QZTest::RunCommand({"uname", "-m"}).mOutput));
    EXPECT_EQ(facts.mSystemName.Get(), Trimmed(QZTest::RunCommand({"uname", "-s"}).mOutput));
    EXPECT_EQ(facts.mSystemVersion.Get(), Trimmed(QZTest::RunCommand({"uname", "-r"}).mOutput));
    EXPECT_EQ(facts.mDeviceName.Get(), Trimmed(QZTest::RunCommand({"uname", "-n"}).mOutput));
    EXPECT_EQ(std::strlen(facts.mUniqueId.Get()), 40u);
    // The version has no command to compare with, so it is enough that it is not empty.
    EXPECT_STRNE(facts.mApplicationVersion.Get(), "");
    EXPECT_EQ(facts.mAccelerometerCount, 0);
}

}  // namespace
