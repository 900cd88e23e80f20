// The social screens' texts, device and form utilities, the back button and the news-feed and
// search-result records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/date/DateFormatter.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/image/PngWriter.h"
#include "platform/shell/Screen.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/KAPPA_SocialUserSearchResult.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/data/KappaTextKeys.h"
#include "social/data/PictureImageCache.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZTest::TempDir;

// Language lists written by Python's plistlib: "<prefix>:<key>" for every key, and the few texts
// given.
void WriteLists(const TempDir& bundle, const std::vector<std::pair<std::string, std::string>>& lists,
                const std::string& extraJson = "{}") {
    // The keys travel in a file with one to a line, and the script splits it at white space, so a
    // key must not contain any.
    std::string keys;
    for (const char* key : kKappaTextKeys) keys += std::string(key) + "\n";
    // An ASSERT returns from this helper alone. The calling test carries on and fails later for
    // want of its lists.
    ASSERT_TRUE(QZTest::WriteFileText(bundle / "keys.txt", keys));
    for (const auto& [table, prefix] : lists) {
        // The prefix shows which list a text came from: key number 0 in a list made with "fr"
        // reads "fr:KAPPA_LOGIN_REAL_NAME_STR". The extra JSON is merged last, so it replaces the
        // generated text of the keys it names, and it goes into each list written by the call.
        const auto made = QZTest::RunCommand(
            {QZTest::Python(), "-c",
             "import json,plistlib,sys\n"
             "keys=open(sys.argv[1]).read().split()\n"
             "d={k: sys.argv[3]+':'+k for k in keys}\n"
             "d.update(json.loads(sys.argv[4]))\n"
             "open(sys.argv[2],'wb').write(plistlib.dumps(d))\n",
             bundle / "keys.txt", bundle / (table + ".plist"), prefix, extraJson});
        ASSERT_EQ(made.mExitCode, 0) << made.mOutput;
    }
}

// Bundles a string manager with the folder, log and language it works from. The log sink and the
// language callback both hold this object's address, so it must stay where it was constructed.
struct Texts {
    explicit Texts(std::string code) : language(std::move(code)) { log.SetDebugEnabled(true); log.SetSink([this](const std::string& l) { lines.push_back(l); }); }
    KAPPA_StringManager& Manager() {
        // Made on first use, which lets a test write its lists before the manager exists. The
        // callback reads the language member at the time of the call, so a test switches language
        // by assigning that member and calling resetLanguage().
        if (!manager) manager = std::make_unique<KAPPA_StringManager>(bundle, log, [this] { return language; });
        return *manager;
    }
    // Members are built in this order and destroyed in reverse. The folder has to come before the
    // bundle that takes its path, and the manager comes last so that it goes away before the
    // bundle and log it was given.
    TempDir dir;
    Fdn::Bundle bundle{dir.Path()};
    Fdn::Log log;
    std::vector<std::string> lines;
    std::string language;
    std::unique_ptr<KAPPA_StringManager> manager;
};

TEST(KappaTexts, TheKeyTableHoldsDistinctKappaNames) {
    std::set<std::string> names;
    for (const char* key : kKappaTextKeys) {
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test.
        EXPECT_EQ(std::string(key).rfind("KAPPA_", 0), 0u) << key;
        names.insert(key);
    }
    // The set drops repeated names, so its size equals the table's count just when no name occurs
    // twice.
    EXPECT_EQ(names.size(), kKappaTextCount);
    // These two fixed entries catch a shifted table. Callers use bare numbers, so a key inserted
    // before number 98 would make them show the wrong texts without any compile error.
    EXPECT_STREQ(kKappaTextKeys[98], "KAPPA_NEWS_FRIEND_REQUEST_BODY_STR");
    EXPECT_STREQ(kKappaTextKeys[419], "KAPPA_ERROR_NIMBUS_DISABLED_WINDOW_HTML");

    // The shipped lists give every key a text, and the placeholders the screens fill.
    Fdn::Log log;
    const Fdn::Bundle resources(QZ_SOURCE_DIR "/social/resources");
    for (int32_t language = 1; language <= 8; ++language) {
        // No language callback is given, because the language is chosen by number with
        // setLanguage() rather than looked up from a code.
        KAPPA_StringManager texts(resources, log, nullptr);
        texts.setLanguage(language);
        for (int32_t n = 0; n < int32_t(kKappaTextCount); ++n) EXPECT_FALSE(texts.getStringWithKey(n).empty()) << language << " " << n;
        // A plain lookup returns the placeholder as it stands. Filling it is the work of
        // getStringWithKeyAndData().
        EXPECT_NE(texts.getStringWithKey(348).find("%DAYS%"), std::string::npos);
        EXPECT_NE(texts.getStringWithKey(357).find("%USERNAME%"), std::string::npos);
    }
}

TEST(KappaTexts, LanguagesLoadTheirListOnce) {
    // Portuguese has no number of its own, so it falls back to English, number 2.
    Texts t("pt");
    WriteLists(t.dir, {{"English Text", "en"}, {"French Text", "fr"}});
    KAPPA_StringManager& texts = t.Manager();
    // Zero means that no language has been chosen yet. It lasts until the first resetLanguage().
    EXPECT_EQ(texts.getLanguage(), 0);
    texts.resetLanguage();
    EXPECT_EQ(texts.getLanguage(), 2);
    for (int32_t n = 0; n < int32_t(kKappaTextCount); ++n) ASSERT_EQ(texts.getStringWithKey(n), std::string("en:") + kKappaTextKeys[n]);

    // Assigning the code changes nothing by itself. The manager asks for it again in
    // resetLanguage().
    t.language = "fr";
    texts.resetLanguage();
    EXPECT_EQ(texts.getLanguage(), 3);
    EXPECT_EQ(texts.getStringWithKey(0), "fr:KAPPA_LOGIN_REAL_NAME_STR");
    // Same code again: the list is not read again (it is gone now, the texts stay).
    ASSERT_EQ(std::remove((t.dir / "French Text.plist").c_str()), 0);
    texts.resetLanguage();
    EXPECT_EQ(texts.getStringWithKey(0), "fr:KAPPA_LOGIN_REAL_NAME_STR");

    // A language without a list has no texts; codes map as the table says.
    t.language = "de";
    texts.resetLanguage();
    // German is a known code, so the manager moves to number 4 even though this bundle has no
    // German list, and the texts come back empty. The English fallback applies to unknown codes
    // and not to absent files.
    EXPECT_EQ(texts.getLanguage(), 4);
    EXPECT_EQ(texts.getStringWithKey(0), "");
    const std::pair<const char*, int32_t> codes[] = {{"fr", 3}, {"es", 8}, {"de", 4}, {"it", 5}, {"ja", 6},
                                                     {"zh", 1}, {"ko", 7}, {"en", 2}, {"", 2},   {"FR", 2}};
    // Codes are matched exactly, so "FR" counts as unknown and gives English, as does an empty
    // code.
    for (const auto& [code, number] : codes) EXPECT_EQ(KAPPA_StringManager::LanguageNumberForCode(code), number) << code;
    // Numbers on either side of the range 1 to 8 name the English table too.
    EXPECT_STREQ(KAPPA_StringManager::TableName(0), "English Text");
    EXPECT_STREQ(KAPPA_StringManager::TableName(9), "English Text");
    EXPECT_STREQ(KAPPA_StringManager::TableName(1), "Chinese Simplified Text");
}

// The shipped text languages and the date formatter's named languages are the same eight: each
// language number's code has its own month names, and each named language is a shipped one.
TEST(KappaTexts, EveryShippedLanguageHasDateNames) {
    std::set<std::string> shipped;
    for (int32_t number = 1; number <= 8; ++number) {
        const std::string code = KAPPA_StringManager::CodeForLanguage(number);
        // Goes from number to code and back. A code that LanguageNumberForCode() did not know
        // would come back as 2 and fail for the other seven numbers.
        EXPECT_EQ(KAPPA_StringManager::LanguageNumberForCode(code), number) << code;
        // Compares the language of the names actually found, so a fallback to another language's
        // month names would be noticed.
        EXPECT_EQ(Fdn::DateNamesFor(code).mLanguage, code);
        shipped.insert(code);
    }
    EXPECT_EQ(shipped.size(), 8u);
    std::set<std::string> named;
    for (const Fdn::DateNames& names : Fdn::DateLanguages()) named.insert(names.mLanguage);
    // Comparing whole sets checks both directions: a text language without date names fails, and
    // so does a date language without texts.
    EXPECT_EQ(named, shipped);
    EXPECT_STREQ(KAPPA_StringManager::CodeForLanguage(0), "en");
    EXPECT_STREQ(KAPPA_StringManager::CodeForLanguage(9), "en");
}

TEST(KappaTexts, PlaceholdersMissingKeysAndNumbersOutsideTheTable) {
    Texts t("en");
    // The extra texts prepare the odd cases: a placeholder that occurs twice, an empty text, and a
    // number where a text belongs.
    WriteLists(t.dir, {{"English Text", "en"}},
               R"({"KAPPA_STRING_DAYS_AGO_STR": "%DAYS% days ago, %DAYS%!", "KAPPA_NEWS_ACCEPT_STR": "",
                   "KAPPA_NEWS_IGNORE_STR": 7})");
    // One key missing from the list.
    const auto removed = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\ndel d['KAPPA_FRIENDS_ADD_STR']\n"
         "open(sys.argv[1],'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n",
         t.dir / "English Text.plist"});
    // The script has also rewritten the list as a binary property list, while WriteLists leaves
    // XML, so the reset below covers loading the binary form.
    ASSERT_EQ(removed.mExitCode, 0);
    KAPPA_StringManager& texts = t.Manager();
    texts.resetLanguage();

    // Both occurrences of the placeholder are replaced, not just the first.
    EXPECT_EQ(texts.getStringWithKeyAndData(348, "%DAYS%", std::string("3")), "3 days ago, 3!");
    // Clears the lines logged so far, so that the count below belongs to the one call with a nil
    // value.
    t.lines.clear();
    EXPECT_EQ(texts.getStringWithKeyAndData(348, "%DAYS%", std::nullopt), " days ago, !");
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_NE(t.lines[0].find("value is nil! Using empty string."), std::string::npos);
    // A placeholder that the text does not contain leaves it unchanged, and the supplied value is
    // dropped.
    EXPECT_EQ(texts.getStringWithKeyAndData(348, "%WEEKS%", std::string("2")), "%DAYS% days ago, %DAYS%!");
    EXPECT_EQ(texts.getStringWithKeyAndData(348, "", std::string("2")), "%DAYS% days ago, %DAYS%!");

    // Missing, empty and non-text values give "", with or without data.
    for (int32_t n : {17, 10, 121}) {
        EXPECT_EQ(texts.getStringWithKey(n), "") << n;
        // Supplying data does not turn an absent text into a visible one: the value "v" must not
        // appear.
        EXPECT_EQ(texts.getStringWithKeyAndData(n, "%X%", std::string("v")), "") << n;
    }
    t.lines.clear();
    // The count itself is the first number past the end. Together with -1 and a far larger number
    // it checks both bounds, and each refused lookup logs one line.
    for (int32_t n : {-1, int32_t(kKappaTextCount), 100000}) EXPECT_EQ(texts.getStringWithKey(n), "") << n;
    EXPECT_EQ(t.lines.size(), 3u);
}

TEST(KappaTexts, TheContextMakesTheTextsInTheUsersLanguage) {
    QZ::Platform::RunLoop loop;
    TempDir bundle, docs;
    WriteLists(bundle, {{"English Text", "en"}, {"Italian Text", "it"}});
    Fdn::FoundationContext foundation(loop, {bundle.Path(), docs.Path(), docs.Path()});
    SocialContext context(foundation);
    // Before a user record is set, the language is English.
    EXPECT_EQ(context.GetUserLanguageCode(), "en");
    context.ResetTextLanguage();  // nothing to reset yet
    auto user = std::make_shared<CoreUserInfo>();
    user->m_LangCode = "it";
    // The user is set before the first request for the string manager, so the texts come up in
    // Italian straight away.
    context.SetCoreUserInfo(user);
    ASSERT_NE(context.sharedStringManager(), nullptr);
    EXPECT_EQ(context.sharedStringManager()->getStringWithKey(1), "it:KAPPA_LOGIN_OPTIONAL_INFO_STR");
    // Changes the record through the pointer that the context was given too. The switch takes
    // effect with ResetTextLanguage(), and number 7 is reported although this bundle has no Korean
    // list.
    user->m_LangCode = "ko";
    context.ResetTextLanguage();
    EXPECT_EQ(context.sharedStringManager()->getLanguage(), 7);

    // A context made from a run loop alone has no bundle to read texts from and no application, so
    // both getters return null and callers have to check for that.
    SocialContext bare(loop);
    EXPECT_EQ(bare.sharedStringManager(), nullptr);
    EXPECT_EQ(bare.sharedUtilities(), nullptr);
}

TEST(KappaUtilities, CharacterChecksLinksAndPhoneNumbers) {
    struct Check {
        // The checks share one signature and need no object, so a single table can hold the rows
        // for four of them.
        bool (*mCheck)(std::string_view);
        const char* mText;
        bool mValid;
    };
    // These checks look at characters and not at length, which is why an empty user name passes.
    // Text that is not whole UTF-8 is refused: "jo" followed by the first byte of a two-byte
    // character fails.
    const Check checks[] = {
        {KAPPA_Utilities::isValidUsernameCharacters, "joe_bloggs-7", true},
        {KAPPA_Utilities::isValidUsernameCharacters, "joe bloggs", false},
        {KAPPA_Utilities::isValidUsernameCharacters, "", true},
        {KAPPA_Utilities::isValidUsernameCharacters, "jo\xc3", false},  // cut UTF-8
        {KAPPA_Utilities::isValidUsernameCharacters, "Jos\xc3\xa9", true},
        {KAPPA_Utilities::isValidAgeCharacters, "0123456789", true},
        {KAPPA_Utilities::isValidAgeCharacters, "12a", false},
        {KAPPA_Utilities::isValidAgeCharacters, "-1", false},
        // Letters and combining marks of other scripts: Japanese, a decomposed e-acute, Devanagari.
        {KAPPA_Utilities::isValidPasswordCharacters, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", true},
        {KAPPA_Utilities::isValidPasswordCharacters, "e\xcc\x81t\xc3\xa9", true},
        {KAPPA_Utilities::isValidPasswordCharacters, "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", true},
        {KAPPA_Utilities::isValidPasswordCharacters, "a'`!@#$%^&*()_={}:;<>+-[]9", true},
        {KAPPA_Utilities::isValidPasswordCharacters, "pass word", false},
        {KAPPA_Utilities::isValidPasswordCharacters, "pa\"ss", false},
        {KAPPA_Utilities::isValidPasswordCharacters, "\xe2\x82\xac", false},  // the euro sign
        {KAPPA_Utilities::isValidRealnameCharacters, "Mary-Ann O'Neil, Jr. (\"MA\") ~|\\/", true},
        {KAPPA_Utilities::isValidRealnameCharacters, "tab\there", false},
        {KAPPA_Utilities::isValidRealnameCharacters, "curly{", false},
    };
    for (const Check& c : checks) EXPECT_EQ(c.mCheck(c.mText), c.mValid) << c.mText;

    const std::pair<const char*, const char*> links[] = {
        {"http://x/?a=1&productid=1234&b=2", "1234"},
        {"http://x/p?q=1&productid=77", "77"},
        {"http://x/p?q=1", ""},
        {"productid=", ""},
        {"?productid=5&productid=6", "5"},
    };
    // The id runs from "productid=" to the next "&" or the end of the text. With two of them the
    // first wins, giving "5", and a link without one gives empty text rather than a failure.
    for (const auto& [url, id] : links) EXPECT_EQ(KAPPA_Utilities::getProdIdFromUrl(url), id) << url;

    QZ::Platform::RunLoop loop;
    TempDir docs;
    Fdn::FoundationContext foundation(loop, {docs.Path(), docs.Path(), docs.Path()});
    std::vector<std::string> lines;
    foundation.Log().SetDebugEnabled(true);
    // The sink refers to the vector above, which is declared after the foundation object, so lines
    // must not be logged once the test has ended.
    foundation.Log().SetSink([&](const std::string& line) { lines.push_back(line); });
    UI::Application application(foundation);
    KAPPA_Utilities utilities(application);
    // Ten digits are split three, three and four: 012, 345 and 6789.
    EXPECT_EQ(utilities.formatPhoneNumber("0123456789"), std::optional<std::string>("(012) 345-6789"));
    // The rows fail for different reasons: nine digits, a letter among ten characters, eleven
    // digits, nothing at all, and ten characters that include brackets. The last row has to stay
    // last, because the log check below reads the final line.
    for (const char* bad : {"012345678", "01234a6789", "01234567890", "", "(012)34567"})
        EXPECT_EQ(utilities.formatPhoneNumber(bad), std::nullopt) << bad;
    ASSERT_FALSE(lines.empty());
    // The bracketed number passes the length test with its 10 characters. Stripping digits from
    // the ends then removes 34567 but stops at the brackets, leaving the five characters "(012)".
    // Something other than digits remains, so the number is refused.
    EXPECT_EQ(lines.back(), "Phone Number: (012)34567 (char qty:10), remove numbers: (012) (char qty:5)");
}

TEST(KappaUtilities, ScreenSizeFollowsTheOrientationOfTheFirstQuestion) {
    // Bounds and scale are shared by the whole process, so they are saved here and put back at the
    // end. The checks in between use EXPECT, which does not return early and so cannot skip the
    // restore.
    const QZ::Platform::ScreenBounds saved = QZ::Platform::GetMainScreenBounds();
    const float savedScale = QZ::Platform::GetMainScreenScale();
    QZ::Platform::SetMainScreenBounds(320, 480);
    QZ::Platform::SetMainScreenScale(2);

    KAPPA_UniversalUtilities device;
    EXPECT_TRUE(device.isPortrait());
    // Orientation 3 is a landscape one. The screen is 320 by 480, so width and height trade places
    // and the width becomes 480.
    device.setOrientation(3);
    EXPECT_TRUE(device.isLandscape());
    // This first question fixes the size. Turning the device afterwards does not change the answer
    // until updateScreenSize() is called, so code that handles a rotation has to call it.
    EXPECT_EQ(device.getScreenWidth(), 480);
    EXPECT_EQ(device.getScreenHeight(), 320);
    device.setOrientation(1);
    EXPECT_EQ(device.getScreenWidth(), 480);  // kept
    device.updateScreenSize();
    EXPECT_EQ(device.getScreenWidth(), 320);
    EXPECT_EQ(device.getScreenHeight(), 480);
    // A number outside the known orientations is neither portrait nor landscape, so one must not
    // be taken as the opposite of the other.
    device.setOrientation(7);
    EXPECT_FALSE(device.isPortrait() || device.isLandscape());
    // Asked while the scale is 2. The answer is remembered, so the change of scale on the next
    // line no longer affects it.
    EXPECT_TRUE(device.hasRetinaDisplay());
    QZ::Platform::SetMainScreenScale(1);
    EXPECT_TRUE(device.hasRetinaDisplay());  // cached
    EXPECT_TRUE(device.isDeviceIphone());
    // The device kind comes from the constructor argument: 1 is an iPad, and leaving it out gives
    // an iPhone.
    EXPECT_TRUE(KAPPA_UniversalUtilities(1).isDeviceIpad());

    QZ::Platform::SetMainScreenBounds(saved.mWidth, saved.mHeight);
    QZ::Platform::SetMainScreenScale(savedScale);
}

// The six back-button images as flat PNGs: caps 10 x 30, the middle 1 x 30.
void WriteBackImages(const TempDir& bundle, bool withRepeat) {
    const std::pair<const char*, uint32_t> images[] = {
        {"orange_back_left", 10},   {"orange_back_repeat", 1},   {"orange_back_right", 10},
        {"orange_back_left_reg", 10}, {"orange_back_repeat_reg", 1}, {"orange_back_right_reg", 10}};
    for (const auto& [name, width] : images) {
        // Leaves out just the middle image of the unpressed set. The pressed set stays complete,
        // so one test can cover both cases.
        if (!withRepeat && std::string(name) == "orange_back_repeat_reg") continue;
        // Four bytes per pixel: a cap takes 10 * 30 * 4 = 1200 bytes of opaque white.
        std::vector<uint8_t> rgba(size_t(width) * 30 * 4, 0xff);
        ASSERT_TRUE(QZ::Platform::WritePng((bundle / (std::string(name) + ".png")).c_str(), rgba.data(), width, 30));
    }
}

TEST(KappaUtilities, BackButtonStretchesItsMiddleImageUnderTheTitle) {
    QZ::Platform::RunLoop loop;
    TempDir bundle, docs;
    WriteBackImages(bundle, false);
    Fdn::FoundationContext foundation(loop, {bundle.Path(), docs.Path(), docs.Path()});
    UI::Application application(foundation);
    SocialContext context(foundation);
    // KAPPA_Utilities is built on an application, so the context needs one before it is asked for
    // the shared utilities.
    context.SetApplication(&application);
    KAPPA_Utilities& utilities = *context.sharedUtilities();

    const std::string longTitle = "Back to the list of friends";
    // Measures with the same font and size that the button is expected to use. Changing the
    // label's font means changing it here as well.
    const double measured =
        application.Text().SizeWithFont(longTitle, UI::Font::WithName("Arial", 11)).width;
    auto pressed = utilities.getBackButton(longTitle, UI::Rect::Make(5, 5, 60, 40), true);
    // Makes sure the title really is wider than the rectangle. Otherwise the comparison below
    // could pass at 60 without the button having grown.
    EXPECT_GT(pressed->Frame().size.width, 60);
    EXPECT_EQ(pressed->Frame().size.width, std::max(60.0, measured));
    const double w = pressed->Frame().size.width;
    char expected[512];
    // The button keeps the rectangle's size but starts at 0, 0. Images 30 high are centred in a
    // height of 40, hence y = 5. With a width of 100, the right cap would sit at 90 and the middle
    // would span 80, starting at 10 where the left cap ends.
    std::snprintf(expected, sizeof expected,
                  "View {0, 0, %g, 40}\n"
                  "  ImageView {0, 5, 10, 30} image=orange_back_left.png\n"
                  "  ImageView {%g, 5, 10, 30} image=orange_back_right.png\n"
                  "  ImageView {10, 5, %g, 30} image=orange_back_repeat.png\n",
                  w, w - 10, w - 20);
    const std::string dump = UI::DumpTree(*pressed);
    // Compares just the beginning of the dump, because the label's own lines follow the images.
    // The label is found by its tag and checked separately.
    EXPECT_EQ(dump.substr(0, std::string(expected).size()), expected) << dump;
    auto* label = dynamic_cast<UI::Label*>(pressed->ViewWithTag(KAPPA_Utilities::backButtonLabelTag()));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), longTitle);
    // The label starts 7 to the right and gives up the same amount of width, so it still ends at
    // the button's right edge.
    EXPECT_EQ(label->Frame(), UI::Rect::Make(7, 0, w - 7, 40));
    EXPECT_EQ(label->Alignment(), UI::TextAlignment::kCenter);
    EXPECT_EQ(label->TextColor(), UI::Color::White());

    // Not pressed, the "_reg" list, whose middle image is missing: its place stays empty. No
    // title, no label, and the rectangle's width.
    auto plain = utilities.getBackButton(std::nullopt, UI::Rect::Make(0, 0, 50, 30), false);
    // With a width of 50 the right cap sits at 40, and a height of 30 matches the images, so y is
    // 0. The caps keep their places although nothing fills the gap between them.
    EXPECT_EQ(UI::DumpTree(*plain),
              "View {0, 0, 50, 30}\n"
              "  ImageView {0, 0, 10, 30} image=orange_back_left_reg.png\n"
              "  ImageView {40, 0, 10, 30} image=orange_back_right_reg.png\n");
}

TEST(KappaRecords, NewsFeedRowsFromStoriesAndInvitations) {
    NewsFeed_Content story;
    story.m_newsFeedId = "nf1";
    story.m_title = "Title";
    story.m_message = "Body";
    story.m_imageUrl = "https://img/x.png";
    story.m_categoryLabel = "nimbus_score";
    story.m_owner = "owner9";
    story.m_actor = "actor4";
    story.m_sellId = 12;
    // A negative number checks that the id is written as signed text.
    story.m_productId = -3;
    story.m_metadata = "qz12://launch";
    story.m_challengeable = true;
    // Midnight UTC plus 43200 seconds. At noon a time zone shift of less than twelve hours either
    // way still leaves the expected day, 1 January.
    story.m_createdDate = Fdn::Date{1767225600 + 12 * 3600};  // 2026-01-01 12:00 UTC
    auto link = std::make_shared<NewsFeed_ActionLink>();
    link->m_link = "https://target";
    // Two links are given and the second has no target, so the row has to take its target from the
    // first.
    story.m_actionLinks = {link, std::make_shared<NewsFeed_ActionLink>()};

    auto feed = KAPPA_NewsFeed::FromFeedStory(story);
    EXPECT_EQ(feed->mFeedType, KAPPA_NewsFeed::kScore);
    // A story's title fills both the user name and the title of the row.
    EXPECT_EQ(feed->mUserName, "Title");
    EXPECT_EQ(feed->mTitle, "Title");
    EXPECT_EQ(feed->mTargetLink, "https://target");
    EXPECT_EQ(feed->mLatticeId, "owner9");
    EXPECT_EQ(feed->mSellId, "12");
    EXPECT_EQ(feed->mProductId, "-3");
    EXPECT_EQ(feed->mCreatedTime, "Jan 01, 2026");
    // The month in the interface's language.
    EXPECT_EQ(KAPPA_NewsFeed::FromFeedStory(story, "fr")->mCreatedTime, "janv. 01, 2026");
    EXPECT_EQ(KAPPA_NewsFeed::FromChallengeStory(story, "ja")->mCreatedTime, "1月 01, 2026");
    EXPECT_TRUE(feed->mChallengeable);

    auto challenge = KAPPA_NewsFeed::FromChallengeStory(story);
    EXPECT_EQ(challenge->mFeedType, KAPPA_NewsFeed::kChallenge);
    // A challenge row takes its id from the actor, where a plain story takes it from the owner.
    // Its title stays nil.
    EXPECT_EQ(challenge->mLatticeId, "actor4");
    EXPECT_EQ(challenge->mTitle, std::nullopt);
    EXPECT_EQ(challenge->mMetadata, "qz12://launch");

    // Category labels compared exactly; no action links, owner or date leave their fields nil.
    const std::pair<const char*, int32_t> kinds[] = {
        {"nimbus_promotion", 7}, {"nimbus_achievement", 9}, {"nimbus_news", 10}, {"nimbus_info", 11},
        {"nimbus_gameplay", 12}, {"", 0}, {"Nimbus_news", 0}, {"nimbus_score ", 0}};
    for (const auto& [label, type] : kinds) EXPECT_EQ(KAPPA_NewsFeed::FeedTypeForCategory(std::string(label)), type) << label;
    EXPECT_EQ(KAPPA_NewsFeed::FeedTypeForCategory(std::nullopt), 0);
    NewsFeed_Content bare;
    auto plain = KAPPA_NewsFeed::FromFeedStory(bare);
    EXPECT_EQ(plain->mTargetLink, std::nullopt);
    EXPECT_EQ(plain->mCreatedTime, std::nullopt);
    // A missing owner gives the text "(null)" and not a nil field, so a test for nil does not
    // detect it. The link and the date above do stay nil.
    EXPECT_EQ(plain->mLatticeId, "(null)");
    EXPECT_EQ(plain->mSellId, "0");

    Texts t("en");
    WriteLists(t.dir, {{"English Text", "en"}});
    // Loads the English list first. Until a language is chosen the manager has no texts, and the
    // invitation's message comes from it.
    t.Manager().resetLanguage();
    SocialUser inviter;
    inviter.displayname = "Ann";
    inviter.keystoneId = "ks-1";
    auto invitation = KAPPA_NewsFeed::FromInvitation(inviter, t.Manager());
    EXPECT_EQ(invitation->mFeedType, KAPPA_NewsFeed::kFriendInvitation);
    EXPECT_EQ(invitation->mMessage, "en:KAPPA_NEWS_FRIEND_REQUEST_BODY_STR");
    EXPECT_EQ(invitation->mPictureLink, std::nullopt);  // avatar not fetched
    EXPECT_EQ(invitation->mKeystoneId, "ks-1");
    EXPECT_EQ(invitation->mCreatedTime, std::nullopt);
    inviter.avatar = std::make_shared<IdentityAvatar>();
    inviter.avatar->imageUrl = "https://avatars/a.png";
    // The picture link is the avatar's image URL, so it appears once the avatar record is there.
    EXPECT_EQ(KAPPA_NewsFeed::FromInvitation(inviter, t.Manager())->mPictureLink, "https://avatars/a.png");
}

TEST(KappaRecords, SearchResultPictureDefaultsAndDelegate) {
    // Keeps the picture seen at each notification, so the length of the list is the number of
    // calls and its entries show what was loaded at the time.
    struct Delegate final : KAPPA_SocialUserSearchResultDelegate {
        void userDidChangePicture(KAPPA_SocialUserSearchResult& result) override { told.push_back(result.loadedPicture()); }
        std::vector<std::shared_ptr<const UI::Image>> told;
    };
    QZ::Platform::RunLoop loop;
    TempDir bundleDir, caches;
    std::vector<uint8_t> rgba(40 * 40 * 4, 0x80);
    ASSERT_TRUE(QZ::Platform::WritePng((bundleDir / "default_avatar_40x40.png").c_str(), rgba.data(), 40, 40));
    const Fdn::Bundle bundle(bundleDir.Path());
    Fdn::OperationQueue queue(loop);
    PictureImageCache cache(loop, queue, {caches.Path(), {}});

    // Declared before the results that receive its address, so it outlives them.
    Delegate delegate;
    auto result = std::make_shared<KAPPA_SocialUserSearchResult>();
    result->setPictureDelegate(&delegate);
    ASSERT_NE(result->mPicture(bundle), nullptr);
    EXPECT_EQ(result->mPicture(bundle)->Width(), 40);  // the default while none is loaded
    // Clearing the picture does not notify the delegate. Only the loading calls below do.
    result->setMPicture(nullptr);
    EXPECT_TRUE(delegate.told.empty());

    result->loadSocialUserPicture(cache, bundle);  // no URL: the default avatar
    // The run loop is never run in this test, so the notifications counted here arrived during the
    // loading calls themselves.
    ASSERT_EQ(delegate.told.size(), 1u);
    EXPECT_EQ(delegate.told[0]->Height(), 40);
    result->loadSocialUserPicture(cache, bundle);  // present: told at once
    EXPECT_EQ(delegate.told.size(), 2u);

    // A cached thumbnail is taken at once.
    auto found = std::make_shared<KAPPA_SocialUserSearchResult>();
    found->mPictureUrl = "https://pics/u1.png";
    {
        // The file name is the digest of the URL with "_thumb" appended and has to match what the
        // loader looks up. The stream closes at the end of this block, which puts the whole file
        // on disk before the load.
        std::ofstream out(cache.PathForName(PictureImageCache::md5(*found->mPictureUrl + "_thumb")), std::ios::binary);
        const auto jpeg = UI::Image::FromPixels(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x40))->JpegRepresentation(0.8);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    found->setPictureDelegate(&delegate);
    found->loadSocialUserPicture(cache, bundle);
    ASSERT_EQ(delegate.told.size(), 3u);
    // The stored thumbnail is 8 wide and the default avatar 40, so the width tells which of the
    // two was delivered.
    EXPECT_EQ(delegate.told[2]->Width(), 8);
    // Asked through the clone's own className(), which shows that the copy keeps the class of the
    // result.
    EXPECT_EQ(found->clone()->className(), std::string("KAPPA_SocialUserSearchResult"));
}

}  // namespace
