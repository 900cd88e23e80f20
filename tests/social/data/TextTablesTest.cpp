// The shipped text lists of the social interface, as the build installs them beside the program:
// complete, written as UI text rather than made from the key names, with the placeholders the
// screens fill, and each language in its own script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/log/Log.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KappaTextKeys.h"
#include "tests/social/support/UiTextChecks.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;

const Fdn::Bundle& Installed() {
    static const Fdn::Bundle bundle(QZ_SOCIAL_BUNDLE_DIR);
    return bundle;
}

// A language list read as the file it is: key name to text.
std::map<std::string, std::string> ReadList(const char* table) {
    std::map<std::string, std::string> texts;
    const Fdn::Result<Fdn::Value> list = Installed().LoadPropertyList(table);
    EXPECT_TRUE(list.Ok() && list.value.IsDictionary()) << table;
    if (!list.Ok() || !list.value.IsDictionary()) return texts;
    for (const auto& [key, value] : list.value.GetDictionary().Entries()) {
        EXPECT_TRUE(key.IsText() && value.IsString()) << table << " " << key.ToText();
        if (key.IsText() && value.IsString()) texts[key.Text()] = value.String();
    }
    return texts;
}

// The "%NAME%" placeholders of a text, in order.
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        if (end < text.size() && text[end] == '%' && end > at + 1) {
            found.push_back(text.substr(at, end - at + 1));
            at = end;
        }
    }
    return found;
}

// The text the key names would give if made into words: "KAPPA_PROFILE_SETTINGS_NEWPASSWORD_STR"
// gives "newpassword", "KAPPA_ERROR_WIFI_3G_REQUIRED_STR" "wifi 3g required".
std::string KeyMadeIntoWords(std::string key) {
    key = key.substr(6);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, "_STR") == 0) key.resize(key.size() - 4);
    static const char* const kSections[] = {"PROFILE_SETTINGS_", "LOGIN_", "ACHIEVEMENT_", "FRIENDS_", "FRIEND_",
                                            "ERROR_",            "NEWS_",  "PROFILE_",     "GMAIL_",   "CAT_",
                                            "NAV_",              "INVITE_", "RETURN_",     "SEARCH_",  "STRING_",
                                            "LOGO_",             "EMAIL_"};
    for (const char* section : kSections)
        if (key.rfind(section, 0) == 0) {
            key = key.substr(std::string(section).size());
            break;
        }
    for (char& c : key) c = c == '_' ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A text lower-cased without its closing punctuation, to set beside KeyMadeIntoWords.
std::string Plain(std::string text) {
    while (!text.empty() && std::string(".!?:").find(text.back()) != std::string::npos) text.pop_back();
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Texts whose natural wording is their key's own words ("Date of birth", "Show more").
constexpr int32_t kOwnWords[] = {0,   1,   21,  22,  28,  35,  40,  41,  55,  56,  57,  62,  95,  99,
                                 102, 103, 110, 115, 130, 150, 153, 156, 162, 181, 182, 201, 202, 203,
                                 210, 214, 215, 216, 221, 224, 240, 242, 243, 250, 257, 258, 268, 290,
                                 301, 314, 320, 321, 384, 387, 394, 400, 401, 402, 404};

// The placeholders the screens and the data broker fill, by text number.
const std::map<int32_t, std::string> kFilled = {
    {3, "%USERNAME%"},   {33, "%USERNAME%"},  {104, "%GAMENAME%"}, {105, "%GAMENAME%"}, {132, "%TIME%"},
    {226, "%USERNAME%"}, {335, "%USERNAME%"}, {346, "%DATE%"},     {348, "%DAYS%"},     {350, "%WEEKS%"},
    {357, "%USERNAME%"}, {360, "%GAMENAME%"}, {368, "%MONTHS%"},   {399, "%USERNAME%"}};

// The terms sentence as the registration form loads it: every "@" alternately "<" and ">".
std::string TermsHtml(std::string text) {
    bool open = true;
    for (char& c : text)
        if (c == '@') c = (open = !open) ? '>' : '<';
    return text;
}

void ExpectTermsLinks(const std::string& table, const std::string& sentence) {
    EXPECT_EQ(std::count(sentence.begin(), sentence.end(), '@') % 2, 0) << table;
    const std::string html = TermsHtml(sentence);
    for (const char* link : {"<a href=\"http://tos/\">", "<a href=\"http://privacy/\">"})
        EXPECT_NE(html.find(link), std::string::npos) << table << " " << link;
    EXPECT_EQ(html.find("<body>") < html.find("</body>"), true) << table;
}

TEST(KappaTextLists, TheEnglishListIsWrittenAsUiText) {
    const std::map<std::string, std::string> english = ReadList("English Text");
    EXPECT_EQ(english.size(), kKappaTextCount);
    const std::set<int32_t> ownWords(std::begin(kOwnWords), std::end(kOwnWords));
    for (int32_t n = 0; n < int32_t(kKappaTextCount); ++n) {
        const auto found = english.find(kKappaTextKeys[size_t(n)]);
        ASSERT_NE(found, english.end()) << n;
        const std::string& text = found->second;
        EXPECT_FALSE(text.empty()) << n;
        const std::string words = KeyMadeIntoWords(kKappaTextKeys[size_t(n)]);
        if (words.find(' ') != std::string::npos && !ownWords.count(n)) {
            EXPECT_NE(Plain(text), words) << n << " is its key name: " << text;
        }
        if (ownWords.count(n)) {
            EXPECT_EQ(Plain(text), words) << n << " needs no place among the key's own words";
        }
        // Exactly the placeholders the callers fill.
        const auto filled = kFilled.find(n);
        const std::vector<std::string> expected =
            filled == kFilled.end() ? std::vector<std::string>{} : std::vector<std::string>{filled->second};
        EXPECT_EQ(Placeholders(text), expected) << n << ": " << text;
    }
    ExpectTermsLinks("English Text", english.at(kKappaTextKeys[371]));
}

struct Shipped {
    const char* mTable;
    const char* mCode;
    QZTest::Script mScript;
};
constexpr Shipped kTranslations[] = {{"French Text", "fr", QZTest::Script::kLatin},
                                     {"German Text", "de", QZTest::Script::kLatin},
                                     {"Italian Text", "it", QZTest::Script::kLatin},
                                     {"Spanish Text", "es", QZTest::Script::kLatin},
                                     {"Japanese Text", "ja", QZTest::Script::kJapanese},
                                     {"Korean Text", "ko", QZTest::Script::kKorean},
                                     {"Chinese Simplified Text", "zh", QZTest::Script::kChinese}};

// What a reader sees of text `number`; the terms sentence is read as the form loads it.
std::string Visible(int32_t number, const std::string& text) {
    return QZTest::VisibleWords(number == 371 ? TermsHtml(text) : text);
}

TEST(KappaTextLists, EveryShippedLanguageTranslatesEveryText) {
    const std::map<std::string, std::string> english = ReadList("English Text");
    ASSERT_EQ(english.size(), kKappaTextCount);
    Fdn::Log log;
    for (const Shipped& language : kTranslations) {
        SCOPED_TRACE(language.mTable);
        const std::map<std::string, std::string> list = ReadList(language.mTable);
        EXPECT_EQ(list.size(), kKappaTextCount);
        // The user's language code reads this list.
        KAPPA_StringManager texts(Installed(), log, [&language] { return std::string(language.mCode); });
        texts.resetLanguage();
        for (int32_t n = 0; n < int32_t(kKappaTextCount); ++n) {
            const char* key = kKappaTextKeys[size_t(n)];
            const auto found = list.find(key);
            ASSERT_NE(found, list.end()) << n;
            const std::string& text = found->second;
            const std::string& source = english.at(key);
            EXPECT_FALSE(text.empty()) << n;
            EXPECT_EQ(texts.getStringWithKey(n), text) << n;
            std::vector<std::string> ours = Placeholders(text), theirs = Placeholders(source);
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(ours, theirs) << n << ": " << text;
            // A phrase left in English is no translation; a single word ("Info", "Mobile") may be.
            if (QZTest::WordCount(Visible(n, source)) > 1) {
                EXPECT_NE(text, source) << n << " is English";
            }
            EXPECT_EQ(QZTest::ScriptFault(language.mScript, Visible(n, text)), "") << n << ": " << text;
        }
        ExpectTermsLinks(language.mTable, list.at(kKappaTextKeys[371]));
    }
}

TEST(KappaTextLists, AnUnshippedLanguageReadsTheEnglishList) {
    const std::map<std::string, std::string> english = ReadList("English Text");
    Fdn::Log log;
    for (const char* code : {"pt", "nl", "", "en"}) {
        KAPPA_StringManager texts(Installed(), log, [code] { return std::string(code); });
        texts.resetLanguage();
        EXPECT_EQ(texts.getLanguage(), KAPPA_StringManager::kEnglish) << code;
        for (int32_t n = 0; n < int32_t(kKappaTextCount); ++n)
            ASSERT_EQ(texts.getStringWithKey(n), english.at(kKappaTextKeys[size_t(n)])) << code << " " << n;
    }
}

}  // namespace
