// The store's and the catalogue's installed text files: every shipped language translates every
// English text, keeps its "%d" placeholders in order and is written in its own script; a language
// that is not shipped reads English.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/bundle/Bundle.h"
#include "store/context/LanguageTables.h"
#include "tests/social/support/UiTextChecks.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;
using QZTest::Script;

struct Language {
    const char* mCode;
    Script mScript;
};
constexpr Language kTranslations[] = {{"fr", Script::kLatin},    {"de", Script::kLatin},  {"it", Script::kLatin},
                                      {"es", Script::kLatin},    {"ja", Script::kJapanese}, {"ko", Script::kKorean},
                                      {"zh", Script::kChinese}};

const Fdn::Bundle& Installed() {
    static const Fdn::Bundle bundle(QZ_STORE_BUNDLE_DIR);
    return bundle;
}

std::vector<std::string> Formats(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 2))
        found.push_back(text.substr(at, 2));
    return found;
}

// One translated text beside its English one.
void ExpectTranslated(const Language& language, const std::string& key, const std::string& text,
                      const std::string& english) {
    EXPECT_FALSE(text.empty()) << key;
    EXPECT_EQ(Formats(text), Formats(english)) << key << ": " << text;
    if (QZTest::WordCount(QZTest::VisibleWords(english)) > 1) {
        EXPECT_NE(text, english) << key << " is English";
    }
    EXPECT_EQ(QZTest::ScriptFault(language.mScript, QZTest::VisibleWords(text)), "") << key << ": " << text;
}

TEST(StoreTextTables, EveryLanguageOfTheTextFilesTranslatesEveryText) {
    // The catalogue's offline page is a file name, the same in every language.
    for (const char* file : {"store_strings.json", "store_errors.json", "dmg_strings.json"}) {
        SCOPED_TRACE(file);
        const Fdn::Value root = QZ::Store::LoadBundleJson(Installed(), file);
        const auto english = QZ::Store::LanguageTable(root, "strings", "en");
        ASSERT_TRUE(english && !english->Empty());
        for (const Language& language : kTranslations) {
            SCOPED_TRACE(language.mCode);
            const auto table = QZ::Store::LanguageTable(root, "strings", language.mCode);
            ASSERT_TRUE(table);
            EXPECT_EQ(table->Size(), english->Size());
            for (const auto& [key, text] : english->Entries()) {
                const Fdn::Value& translated = table->Get(key);
                ASSERT_TRUE(translated.IsString()) << key.ToText();
                if (key.ToText() == "StaticPage") {
                    EXPECT_EQ(translated.String(), text.String());
                }
                else ExpectTranslated(language, key.ToText(), translated.String(), text.String());
            }
        }
        // A language that is not shipped reads the English table.
        EXPECT_EQ(QZ::Store::LanguageTable(root, "strings", "pt"), english);
    }

    const Fdn::Value help = QZ::Store::LoadBundleJson(Installed(), "store_help.json");
    ASSERT_TRUE(help["en"].IsString());
    for (const Language& language : kTranslations) {
        SCOPED_TRACE(language.mCode);
        ASSERT_TRUE(help[language.mCode].IsString());
        const std::string page = help[language.mCode].String();
        EXPECT_EQ(page.rfind("<html><body><h1>", 0), 0u) << page;
        EXPECT_NE(page.find("</p></body></html>"), std::string::npos) << page;
        ExpectTranslated(language, "help", page, help["en"].String());
    }
}

}  // namespace
