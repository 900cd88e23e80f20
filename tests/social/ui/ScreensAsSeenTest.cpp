// The social screens as a user sees them, drawn in both phone modes with the fixture users and
// stories: the pull-to-update header stays inside its table, no text is cut by its frame or the
// screen's edge, no button face is blank, the registration form's helper texts read on its dark
// background and profile links keep the interface's colour when highlighted.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <tuple>

#include "platform/uikit/Renderer.h"
#include "social/core/Banner.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "social/ui/KAPPA_NewsViewController.h"
#include "social/ui/KAPPA_ProfileCells.h"
#include "social/ui/RecoverPasswordViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/RegistrationFlowFixture.h"
#include "tests/social/support/ViewChecks.h"

namespace {

using namespace QZTest::KappaRootTypes;

constexpr double kNow = 1767000000;  // 2025-12-29

std::shared_ptr<SocialUser> Person(const std::string& lattice, const std::string& keystone, const std::string& name) {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = lattice;
    user->keystoneId = keystone;
    user->displayname = name;
    user->is_app_user = 2;
    user->is_friend = 2;
    user->lastLogin = Fdn::Date{kNow - 3 * 86400};
    return user;
}

using QZTest::Data;

// The shipped languages of the text tables.
const std::vector<std::string> kLanguages{"en", "fr", "de", "it", "es", "ja", "ko", "zh"};

struct Seen : QZTest::KappaRootFixture {
    explicit Seen(int32_t mode, const std::string& language = "en") : KappaRootFixture(mode, language) {
        loop.UseVirtualClock(kNow);
        core.mbNimbusUserSignedIn = true;
        core.mbHasCachedFriends = true;
        root->showKAPPAUI();
    }
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    // The news updates: a story of an hour ago and one of days ago (a dated row), and the banner.
    void Updates(const std::shared_ptr<Banner>& banner = nullptr) {
        Fdn::Array stories;
        for (const auto& [id, age] : {std::pair{"n1", 3600.0}, std::pair{"n7", 9 * 86400.0}}) {
            auto story = std::make_shared<NewsFeed_Content>();
            story->m_newsFeedId = id;
            story->m_categoryLabel = "nimbus_news";
            story->m_owner = story->m_actor = "1002";
            story->m_title = "mia";
            story->m_message = "Mia won the cup";
            story->m_createdDate = Fdn::Date{kNow - age};
            stories.emplace_back(story);
        }
        Answer(42, "GetUserFeeds", Data("newsFeedData", Fdn::Value(std::move(stories))));
        Answer(175, "GetGamesOwned", Data("userInfo", Fdn::Value(Fdn::Array{})));
        if (banner) Answer(21, "GetBanners", Fdn::Value(banner));
        else Answer(22, "GetBanners");
    }
    // The shown profile's answers: details of the user, who owns no game.
    void Profile(const std::string& lattice, const std::string& keystone) {
        auto answer = Person(lattice, keystone, "fan");
        auto details = std::make_shared<IdentityUserProfile>();
        details->keystoneId = keystone;
        details->first_name = std::string("Jo");
        answer->setProfile(details);
        Answer(241, "GetUserProfile", Data("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(answer)})));
        Answer(175, "GetGamesOwned", Data("userInfo", Fdn::Value(Fdn::Array{})));
        for (const auto& [event, request] : std::vector<std::pair<int32_t, std::string>>{
                 {220, "GetDefaultAvatarGallery"}, {180, "GetProfilePrivacy"}, {174, "GetEmailOptinStatus"},
                 {216, "GetFacebookOptinStatus"}, {286, "GetPostStoryPrivacySettings"}})
            if (core.IdOf(request) >= 0) Answer(event, request);
    }
    // My friends: three who have the game, the second row opened (its action buttons).
    void Friends() {
        root->goToFriends();
        const auto have = {Person("1002", "5002", "mia"), Person("2021", "21", "Dee"), Person("2022", "22", "Eve")};
        Fdn::Dictionary groups;
        groups.Set("resultHas", Fdn::Value(Fdn::Array(have.begin(), have.end())));
        groups.Set("resultDontHave", Fdn::Value(Fdn::Array{}));
        Fdn::Dictionary info;
        info.Set("fetchMyFriends", Fdn::Value(std::move(groups)));
        info.Set("fetchSentInvites", Fdn::Value(Fdn::Array{}));
        Post(6, std::move(info));
        // Section 0 is the group's header, section 1 its rows.
        UI::TableView& table = *root->mFriendsViewController->mMainTableView;
        table.TapRow({1, 1});
        UI::TableViewCell* opened = table.CellForRow({1, 1});
        EXPECT_EQ(std::string(opened ? opened->ClassName() : "none"), "KAPPA_FriendActionCell");
    }
    // Where the screens stop being seen: the category bar in portrait, the window's bottom.
    double SeenBottom() {
        return root->mKAPPAUIMode == Root::kPhonePortrait ? QZTest::ViewCheckDetail::InTop(*root->mCatBar->GetView()).origin.y
                                                          : root->mMainWindow->Bounds().MaxY();
    }
    // A tabbed screen filled: my friends with a row opened, or the news updates.
    KAPPA_TabsAndTableViewController* Tabbed(bool friends) {
        if (!friends) {
            Updates();
            return root->mNewsViewController.get();
        }
        Friends();
        return root->mFriendsViewController.get();
    }
};

// Runs `check` on the news and the friends screens, filled, in both phone modes.
void ForEachTabbedScreen(const std::function<void(Seen&, KAPPA_TabsAndTableViewController&)>& check) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape})
        for (const bool friends : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (friends ? " friends" : " news"));
            Seen s(mode);
            KAPPA_TabsAndTableViewController* screen = s.Tabbed(friends);
            ASSERT_NE(screen, nullptr);
            check(s, *screen);
        }
}

// The pull-to-update header lies above its table's content: hiding it changes no pixel outside
// the table, so the tab titles above show the tab bar with its text, never the header.
TEST(ScreensAsSeen, ThePullHeaderStaysInsideItsTable) {
    ForEachTabbedScreen([](Seen& s, KAPPA_TabsAndTableViewController& screen) {
        ASSERT_TRUE(screen.mUpdateHeaderView && screen.mLeftTabBtnView);
        UI::Renderer shown(s.application.Text()), hidden(s.application.Text());
        ASSERT_TRUE(shown.Render(*s.root->mMainWindow));
        screen.mUpdateHeaderView->SetHidden(true);
        ASSERT_TRUE(hidden.Render(*s.root->mMainWindow));
        const UI::Rect table = QZTest::ViewCheckDetail::InTop(*screen.mMainTableView);
        int differing = 0;
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x)
                if (!table.Contains({x + 0.5, y + 0.5}) && shown.PixelAt(x, y) != hidden.PixelAt(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
        // The tab's title is drawn: its middle row holds both the tab's colour and ink.
        const UI::Rect tab = QZTest::ViewCheckDetail::InTop(*screen.mLeftTabBtnView);
        std::set<std::vector<uint8_t>> colours;
        for (int x = int(tab.origin.x); x < int(tab.MaxX()); ++x) colours.insert(shown.PixelAt(x, int(tab.MidY())));
        EXPECT_GT(colours.size(), 2u);
    });
}

// The news and friends tables end inside the window, above the bottom bar in portrait.
TEST(ScreensAsSeen, TablesEndInsideTheWindow) {
    ForEachTabbedScreen([](Seen& s, KAPPA_TabsAndTableViewController& screen) {
        EXPECT_LE(QZTest::ViewCheckDetail::InTop(*screen.mMainTableView).MaxY(), s.SeenBottom());
    });
}

// The news banner lies below the table in both phone modes: the table's last rows are not
// under it.
TEST(ScreensAsSeen, TheNewsBannerLeavesTheTableUncovered) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen s(mode);
        auto banner = std::make_shared<Banner>();
        banner->m_iBannerId = 3;
        const auto png = QZTest::ReadFileBytes(std::string(QZ_SOCIAL_BUNDLE_DIR) + "/news_btn_bg.png");
        banner->m_ImgData = Fdn::Bytes(png.begin(), png.end());
        s.Updates(banner);
        KAPPA_NewsViewController* news = s.root->mNewsViewController.get();
        ASSERT_TRUE(news && news->mFeedBanner);
        const UI::Rect table = QZTest::ViewCheckDetail::InTop(*news->mMainTableView);
        const UI::Rect shown = QZTest::ViewCheckDetail::InTop(*news->mFeedBanner->GetView());
        EXPECT_LE(table.MaxY(), shown.origin.y);
        EXPECT_LE(shown.MaxY(), s.SeenBottom());
    }
}

// Dated news rows, friend rows with their last login, the opened row's buttons and the
// category bar of both modes, in every shipped language: every text fits, every button face
// shows its title.
TEST(ScreensAsSeen, TextsFitAndButtonsShowTheirTitles) {
    for (const std::string& language : kLanguages)
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(language + " " + std::to_string(mode));
        Seen news(mode, language);
        news.Updates();
        EXPECT_EQ(QZTest::CutTexts(*news.root->mMainWindow, news.application.Text()), std::vector<std::string>{});
        Seen friends(mode, language);
        friends.Friends();
        EXPECT_EQ(QZTest::CutTexts(*friends.root->mMainWindow, friends.application.Text()), std::vector<std::string>{});
        // The category bars' logo button shows its picture.
        EXPECT_EQ(QZTest::BlankButtons(*friends.root->mMainWindow, {"mLogoImgView"}), std::vector<std::string>{});
        UI::Renderer drawn(friends.application.Text());
        ASSERT_TRUE(drawn.Render(*friends.root->mMainWindow));
        EXPECT_EQ(QZTest::FaintButtonTitles(*friends.root->mMainWindow, drawn), std::vector<std::string>{});
    }
}

// A text past the window's edge is cut unless a scroll view around it can scroll it into sight:
// a row half under the window's bottom in a table whose content goes on is not.
TEST(ScreensAsSeen, TextsAScrollViewCanShowAreNotCut) {
    Seen s(Root::kPhoneLandscape);
    struct Case {
        const char* mpName;
        bool mbScroll;
        double mContentHeight;
        bool mbEnabled;
        bool mbCut;
    };
    for (const Case& c : {Case{"in a plain view", false, 0, true, true}, Case{"content goes on", true, 300, true, false},
                          Case{"content ends with the frame", true, 100, true, true},
                          Case{"scrolling off", true, 300, false, true}}) {
        SCOPED_TRACE(c.mpName);
        auto window = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 200, 100));
        std::shared_ptr<UI::View> holder = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 200, 100));
        if (c.mbScroll) {
            auto scroll = std::make_shared<UI::ScrollView>(UI::Rect::Make(0, 0, 200, 100));
            scroll->SetContentSize({200, c.mContentHeight});
            scroll->SetScrollEnabled(c.mbEnabled);
            holder = scroll;
        }
        window->AddSubview(holder);
        auto label = std::make_shared<UI::Label>(UI::Rect::Make(10, 88, 150, 20));
        label->SetText("Fay");
        holder->AddSubview(label);
        EXPECT_EQ(QZTest::CutTexts(*window, s.application.Text()).size(), c.mbCut ? 1u : 0u);
    }
}

// A list's end is out of reach when no offset brings it into the part of the list the window
// shows: a table taller than the window whose rows end below the window's bottom but within the
// table, a bar drawn over the end, an item below a scroll view that does not scroll.
TEST(ScreensAsSeen, ListsWhoseEndCannotBeReachedAreFound) {
    struct Case {
        const char* mpName;
        bool mbTable;
        double mHeight;   // the list's frame, from the window's top
        double mContent;  // the table's rows, or where the scroll view's item ends
        bool mbScroll;
        bool mbBar;  // a bar over the window's last 20 points
        bool mbOut;
    };
    for (const Case& c : {Case{"rows that fit", true, 100, 80, true, false, false},
                          Case{"rows ending below the window inside a taller table", true, 150, 130, true, false, true},
                          Case{"rows going on past a table that scrolls", true, 100, 300, true, false, false},
                          Case{"a bar over the table's last rows", true, 100, 300, true, true, true},
                          Case{"an item below a scroll view that scrolls to it", false, 100, 130, true, false, false},
                          Case{"an item below a scroll view that does not scroll", false, 100, 130, false, false, true}}) {
        SCOPED_TRACE(c.mpName);
        auto window = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 200, 100));
        std::shared_ptr<UI::ScrollView> list = c.mbTable ? std::make_shared<UI::TableView>(UI::Rect::Make(0, 0, 200, c.mHeight))
                                                         : std::make_shared<UI::ScrollView>(UI::Rect::Make(0, 0, 200, c.mHeight));
        list->SetScrollEnabled(c.mbScroll);
        list->SetContentSize({200, c.mbTable ? c.mContent : 130});
        if (!c.mbTable) list->AddSubview(std::make_shared<UI::Label>(UI::Rect::Make(10, c.mContent - 20, 150, 20)));
        window->AddSubview(list);
        auto bar = std::make_shared<UI::View>(UI::Rect::Make(0, 80, 200, 20));
        if (c.mbBar) window->AddSubview(bar);
        EXPECT_EQ(QZTest::UnreachableContent(*window, {bar.get()}).size(), c.mbOut ? 1u : 0u);
    }
}

// A way out (a Done button, a Back label) is out of sight when its middle lies past the window's
// edge or a clipping holder where no scroll view brings it into sight; other texts do not count.
TEST(ScreensAsSeen, WayOutsOutOfSightAreFound) {
    struct Case {
        const char* mpName;
        const char* mpTitle;
        double mY;        // the button's top in its holder, which fills the window
        bool mbScroll;    // the holder scrolls down to 200 points
        bool mbClip;      // the holder clips, 60 points high
        bool mbHidden;
        bool mbOut;
    };
    for (const Case& c : {Case{"in the window", "Done", 60, false, false, false, false},
                          Case{"below the window", "Done", 110, false, false, false, true},
                          Case{"half out, its middle in", "Done", 75, false, false, false, false},
                          Case{"above the window", "Back", -30, false, false, false, true},
                          Case{"below the window in a list that scrolls to it", "Done", 150, true, false, false, false},
                          Case{"cut off by its holder", "Done", 70, false, true, false, true},
                          Case{"hidden", "Done", 110, false, false, true, false},
                          Case{"no way out", "Sign Up", 110, false, false, false, false}}) {
        SCOPED_TRACE(c.mpName);
        auto window = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 200, 100));
        std::shared_ptr<UI::View> holder = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 200, c.mbClip ? 60 : 100));
        if (c.mbScroll) {
            auto scroll = std::make_shared<UI::ScrollView>(UI::Rect::Make(0, 0, 200, 100));
            scroll->SetContentSize({200, 200});
            holder = scroll;
        }
        holder->SetClipsToBounds(c.mbClip);
        window->AddSubview(holder);
        auto done = std::make_shared<UI::Button>(UI::Rect::Make(50, c.mY, 100, 36));
        done->SetTitle(c.mpTitle);
        done->SetHidden(c.mbHidden);
        holder->AddSubview(done);
        EXPECT_EQ(QZTest::WayOutsOutOfSight(*window, {"Done", "Back"}).size(), c.mbOut ? 1u : 0u);
    }
}

// The dated news row names its month in the interface's language and the pull header's time is
// in that language's short style, both within their labels.
TEST(ScreensAsSeen, NewsDatesReadInTheInterfacesLanguage) {
    // The day of the dated story (nine days before now) in the zone the formatter uses.
    const time_t dated = time_t(kNow - 9 * 86400);
    tm local{};
    localtime_r(&dated, &local);
    const std::string day = (local.tm_mday < 10 ? "0" : "") + std::to_string(local.tm_mday);
    const std::tuple<const char*, std::string, const char*> kCases[] = {
        {"en", "Dec " + day + ", 2025", "12/"},   {"fr", "déc. " + day + ", 2025", "/12/2025 "},
        {"de", "Dez. " + day + ", 2025", ".12.25, "}, {"ja", "12月 " + day + ", 2025", "2025/12/"}};
    for (const auto& [language, date, headerPart] : kCases) {
        SCOPED_TRACE(language);
        Seen s(Root::kPhonePortrait, language);
        s.Updates();
        UI::TableView& table = *s.root->mNewsViewController->mMainTableView;
        std::vector<std::string> dates;
        for (int row = 0; row < table.NumberOfRows(0); ++row)
            if (auto* cell = dynamic_cast<KAPPA_NewsFeedNewsCell*>(table.CellForRow({0, row})))
                if (cell->mDateView) dates.push_back(cell->mDateView->Text());
        EXPECT_NE(std::find(dates.begin(), dates.end(), date), dates.end()) << testing::PrintToString(dates);
        const auto& header = s.root->mNewsViewController->mUpdateHeaderView;
        ASSERT_TRUE(header && header->mLastUpdateTimeLblView);
        const UI::Label& stamp = *header->mLastUpdateTimeLblView;
        EXPECT_NE(stamp.Text().find(headerPart), std::string::npos) << stamp.Text();
        // Scrolled away above the rows until pulled, the header's time still fits its label.
        EXPECT_TRUE(stamp.AdjustsFontSizeToFitWidth() ||
                    s.application.Text().SizeWithFont(stamp.Text(), stamp.GetFont()).width <= stamp.Bounds().size.width + 0.5)
            << stamp.Text();
        EXPECT_EQ(QZTest::CutTexts(*s.root->mMainWindow, s.application.Text()), std::vector<std::string>{});
    }
}

// The profile with its Edit button, the settings rows with theirs, the sign-in screens, the
// password recovery's views, the Gmail form, the sign-in popup and the add-friends rows, in every
// shipped language: no text is cut by its frame, no button title drawn over another's, no button
// face of the account screens blank.
TEST(ScreensAsSeen, EveryLanguageFitsTheProfileAndAccountScreens) {
    using namespace QZTest::RegistrationFlowTypes;
    for (const std::string& language : kLanguages) {
        SCOPED_TRACE(language);
        Seen profile(Root::kPhonePortrait, language);
        profile.core.mCurrentUser = Person("1001", "5001", "fan");
        profile.root->goToProfile();
        EXPECT_EQ(QZTest::CutTexts(*profile.root->mMainWindow, profile.application.Text()), std::vector<std::string>{});
        Seen settings(Root::kPhonePortrait, language);
        auto record = std::make_shared<IdentityUserProfile>();
        record->first_name = std::string("Jo");
        record->gender = 0;
        auto mine = std::make_shared<KAPPA_MyProfile>();
        mine->setProfile(record);
        mine->email = std::string("jo@example.com");
        settings.root->goToProfileSettings(mine);
        EXPECT_EQ(QZTest::CutTexts(*settings.root->mMainWindow, settings.application.Text()), std::vector<std::string>{});
        for (const int step : {0, 1, 2}) {
            Seen popups(Root::kPhonePortrait, language);
            if (step == 0) popups.root->showGmailLoginView(nullptr);
            if (step == 1) popups.root->showPopupRequiredSignIn();
            if (step == 2) popups.root->goToAddFriends();
            EXPECT_EQ(QZTest::CutTexts(*popups.root->mMainWindow, popups.application.Text()), std::vector<std::string>{}) << step;
            EXPECT_EQ(QZTest::OverlappingTitles(*popups.root->mMainWindow, popups.application.Text()), std::vector<std::string>{})
                << step;
        }
        Flow signIn(language);
        signIn.OpenSignIn();
        // The wrong-password view: its message, the Try Again button and the title.
        Flow wrong(language);
        SignInViewController& refused = wrong.OpenSignIn();
        refused.m_txfPassword->SetText("secret1");
        refused.actionContinue();
        wrong.Answer(163, "AuthenticateManual", Data("errorCode", Fdn::Value(-20017)));
        ASSERT_FALSE(refused.m_viewBadPassword->IsHidden());
        EXPECT_EQ(QZTest::CutTexts(*wrong.owner.window, wrong.application.Text()), std::vector<std::string>{});
        Flow form(language);
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("fan@example.com"));
        form.flow->gotoScreen(kRegForm, parameters);
        // Password recovery on its view for an address without an account, and on its view once
        // the new password was sent.
        Flow none(language), sent(language);
        for (Flow* f : {&none, &sent}) {
            Fdn::Dictionary address;
            address.Set("email", Fdn::Value("fan@example.com"));
            f->flow->gotoScreen(kRegRecoverPassword, address);
            ASSERT_NE(f->Sub<RecoverPasswordViewController>(), nullptr);
            f->Sub<RecoverPasswordViewController>()->actionRecoverPassword();
            Fdn::Array accounts;
            if (f == &sent) accounts.emplace_back(Account("501", "fan"));
            f->Answer(184, "GetRegisteredUsersByEmail",
                      QZTest::RegistrationFlowTypes::Data({{"registeredUsersData", Fdn::Value(std::move(accounts))}}));
            if (f == &sent) f->Answer(250, "ForgotPassword");
        }
        for (Flow* f : {&signIn, &form, &none, &sent}) {
            EXPECT_EQ(QZTest::CutTexts(*f->owner.window, f->application.Text()), std::vector<std::string>{});
            EXPECT_EQ(QZTest::BlankButtons(*f->owner.window), std::vector<std::string>{});
        }
        // The sign-in screen's titles (and the form's) end before its Back button.
        SignInViewController* in = signIn.Sub<SignInViewController>();
        auto* made = form.Sub<RegistrationViewController>();
        ASSERT_TRUE(in && made);
        for (const auto& [title, back] : {std::pair{in->m_lblPageTitle, in->m_btnBack}, std::pair{in->m_lblPageTitleError, in->m_btnBack},
                                          std::pair{made->m_lblPageTitle, made->m_btnBack}})
            EXPECT_FALSE(QZTest::TextOverlaps(*title, *back, signIn.application.Text())) << title->Text();
    }
}

// What a failed change or account request tells fits its popup in every shipped language: the
// generic error, a refused change's "not made" with the server's words, a report not sent, the registration's
// refusal with words, its "may have been made", and the e-mail check's refusal with words.
TEST(ScreensAsSeen, EveryLanguageFitsTheFailureTexts) {
    using namespace QZTest::RegistrationFlowTypes;
    const std::string words = "Refused by the server";
    for (const std::string& language : kLanguages) {
        SCOPED_TRACE(language);
        // 0: the generic error ("Something went wrong"), its title beside the error mark.
        for (const int32_t text : {0, 428, 432}) {
            Seen s(Root::kPhonePortrait, language);
            KAPPA_PopupMessageManager& popups = s.root->PopupManager();
            if (text == 0) {
                popups.showPopupErrorMessage(1);
            } else if (text == 428) {
                Fdn::Dictionary message;
                message.Set("userMessage", Fdn::Value(words));
                message.Set(KAPPA_DataManager::kChangeRefusedKey, Fdn::Value(true));
                Fdn::Dictionary info;
                info.Set("notifyCustomServerErrorMessage", Fdn::Value(std::move(message)));
                popups.queueError(info);
                ASSERT_NE(popups.current(), nullptr);
                EXPECT_EQ(popups.current()->mMessageLblView->Text(), s.Text(428) + "\n" + words);
            } else {
                popups.showPopupErrorMessage(s.Text(78), s.Text(text), nullptr, s.Text(60), std::nullopt, 1);
            }
            EXPECT_EQ(QZTest::CutTexts(*s.root->mMainWindow, s.application.Text()), std::vector<std::string>{}) << text;
        }
        for (const int32_t text : {429, 430, 431}) {
            Flow f(language);
            const std::string told = f.Text(text) + (text == 430 ? "" : "\n" + words);
            f.flow->showAlert(told);
            EXPECT_EQ(QZTest::CutTexts(*f.owner.window, f.application.Text()), std::vector<std::string>{}) << told;
        }
    }
}

// The loading popup's Cancel, placed by its nib, reads in the user's language.
TEST(ScreensAsSeen, TheNibsButtonTitleIsTranslated) {
    for (const std::string language : {"fr", "ja"}) {
        Seen s(Root::kPhonePortrait, language);
        s.root->PopupManager().showPopupLoadingMessage(s.Text(229));
        ASSERT_NE(s.Loading(), nullptr);
        ASSERT_NE(s.Loading()->mCancelBtn, nullptr);
        EXPECT_EQ(s.Loading()->mCancelBtn->CurrentTitle(), s.Text(36)) << language;
        EXPECT_NE(s.Text(36), "Cancel");
    }
}

// Names, messages and dates of the news and friend rows, a friend's opened row and an opened
// challenge among the invites read on the dark table (contrast of at least 4.5).
TEST(ScreensAsSeen, RowTextsReadOnTheDarkTable) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen news(mode);
        news.Updates();
        Seen friends(mode);
        friends.Friends();
        Seen challenge(mode);
        challenge.Updates();
        challenge.root->mNewsViewController->rightTabPressed();
        challenge.core.mCachedUsers.push_back(Person("2021", "21", "Dee"));
        auto story = std::make_shared<NewsFeed_Content>();
        story->m_newsFeedId = "c1";
        story->m_categoryLabel = "nimbus_challenge";
        story->m_owner = story->m_actor = "2021";
        story->m_message = "Dee challenges you";
        story->m_createdDate = Fdn::Date{kNow - 1800};
        challenge.Answer(171, "GetReceivedInvites", Data("invitations", Fdn::Value(Fdn::Array{})));
        challenge.Answer(103, "GetFriendList", Data("friendsList", Fdn::Value(Fdn::Array{})));
        challenge.Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Fdn::Value(Fdn::Array{Fdn::Value(story)})));
        UI::TableView& invites = *challenge.root->mNewsViewController->mMainTableView;
        invites.TapRow({0, 0});
        UI::TableViewCell* opened = invites.CellForRow({0, 0});
        ASSERT_EQ(std::string(opened ? opened->ClassName() : "none"), "KAPPA_FriendChallengeAcceptCell");
        for (Seen* seen : {&news, &friends, &challenge}) {
            const UI::View& table = seen == &friends ? *friends.root->mFriendsViewController->mMainTableView
                                                     : *seen->root->mNewsViewController->mMainTableView;
            UI::Renderer drawn(seen->application.Text());
            ASSERT_TRUE(drawn.Render(*seen->root->mMainWindow));
            EXPECT_EQ(QZTest::FaintLabels(table, drawn, seen->application.Text()), std::vector<std::string>{});
            EXPECT_EQ(QZTest::FaintButtonTitles(table, drawn), std::vector<std::string>{});
            EXPECT_EQ(QZTest::BlankButtons(table), std::vector<std::string>{});
        }
    }
}

// A friend row's disclosure mark is a chevron drawn on the row, not a block: the row shows through
// its image's corners, and the mark's strokes stand out from the row.
TEST(ScreensAsSeen, FriendRowsShowADisclosureChevron) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen s(mode);
        s.Friends();
        UI::TableViewCell* row = s.root->mFriendsViewController->mMainTableView->CellForRow({1, 0});
        ASSERT_NE(row, nullptr);
        UI::View* mark = UI::FindByOutlet(*row, "mMoreImgView");
        ASSERT_TRUE(mark && !mark->IsHidden());
        UI::Renderer drawn(s.application.Text());
        ASSERT_TRUE(drawn.Render(*s.root->mMainWindow));
        const UI::Rect at = QZTest::ViewCheckDetail::InTop(*mark);
        const int left = int(at.origin.x), top = int(at.origin.y), right = int(at.MaxX()) - 1, bottom = int(at.MaxY()) - 1;
        const auto behind = drawn.PixelAt(left - 2, top);
        for (const auto& [x, y] : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom}, std::pair{right, bottom}})
            EXPECT_EQ(drawn.PixelAt(x, y), behind) << x << "," << y;
        int strokes = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) strokes += drawn.PixelAt(x, y) != behind;
        EXPECT_GE(strokes, 7);
        EXPECT_LE(strokes, (right - left + 1) * (bottom - top + 1) / 3);
    }
}

// The registration form's helper texts and gender choices on the form's dark background.
TEST(ScreensAsSeen, RegistrationHelperTextsReadOnTheForm) {
    using namespace QZTest::RegistrationFlowTypes;
    Flow f;
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value("fan@example.com"));
    f.flow->gotoScreen(kRegForm, parameters);
    auto* form = f.Sub<RegistrationViewController>();
    ASSERT_NE(form, nullptr);
    auto field = [](int32_t type, const char* label, const char* hint) {
        auto made = std::make_shared<OptionalRegistrationField>();
        made->m_fieldType = type;
        made->m_label = std::string(label);
        made->m_textMsg = std::string(hint);
        return Fdn::Value(made);
    };
    f.Answer(235, "GetOptionalRegistrationFields",
             Data("optionalRegistrationFieldsData",
                  Fdn::Value(Fdn::Array{field(1, "Name", "real"), field(2, "Phone", "for friends"), field(3, "Gender", "optional")})));
    ASSERT_TRUE(form->hasOptionalFields);
    UI::Renderer drawn(f.application.Text());
    ASSERT_TRUE(drawn.Render(*f.owner.window));
    for (const auto& label : {std::static_pointer_cast<UI::Label>(form->m_lblRealnameInfo),
                              std::static_pointer_cast<UI::Label>(form->m_lblPhoneInfo),
                              std::static_pointer_cast<UI::Label>(form->m_lblGenderInfo), form->m_lblMale, form->m_lblFemale}) {
        ASSERT_NE(label, nullptr);
        EXPECT_GE(QZTest::LabelContrast(*label, drawn), 4.5) << label->Text();
    }
}

// The registration form in both phone modes, with the server's optional fields: its scroll view
// ends where the column is seen, and scrolled to its end the sign-up and cancel buttons lie in
// sight and take a finger.
TEST(ScreensAsSeen, TheRegistrationFormsButtonsCanBeScrolledIntoSight) {
    using namespace QZTest::RegistrationFlowTypes;
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen s(mode);
        s.core.mbNimbusUserSignedIn = false;
        s.root->showRegistrationUI();
        ASSERT_TRUE(s.root->mRegViewController);
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("fan@example.com"));
        s.root->mRegViewController->gotoScreen(kRegForm, parameters);
        auto* form = static_cast<RegistrationViewController*>(s.root->mRegViewController->getSubState());
        ASSERT_TRUE(form && form->m_ScrollView);
        auto field = [](int32_t type) {
            auto made = std::make_shared<OptionalRegistrationField>();
            made->m_fieldType = type;
            made->m_label = std::string("Field");
            made->m_textMsg = std::string("hint");
            return Fdn::Value(made);
        };
        s.Answer(235, "GetOptionalRegistrationFields",
                 Data("optionalRegistrationFieldsData", Fdn::Value(Fdn::Array{field(1), field(2), field(3)})));
        ASSERT_TRUE(form->hasOptionalFields);
        const UI::Rect column = QZTest::ViewCheckDetail::InTop(*s.root->mRegViewController);
        const UI::Rect scroll = QZTest::ViewCheckDetail::InTop(*form->m_ScrollView);
        EXPECT_LE(scroll.MaxY(), std::min(column.MaxY(), s.SeenBottom()) + 0.5);
        UI::ScrollView& view = *form->m_ScrollView;
        view.SetContentOffset({0, view.ContentSize().height});
        for (const auto& button : {form->m_btnSignUp, form->m_btnCancel}) {
            const UI::Rect shown = QZTest::ViewCheckDetail::InTop(*button);
            EXPECT_GE(shown.origin.y, scroll.origin.y - 0.5);
            EXPECT_LE(shown.MaxY(), scroll.MaxY() + 0.5);
            EXPECT_EQ(s.root->mMainWindow->HitTest({shown.MidX(), shown.MidY()}), button.get());
        }
    }
}

// The own and a friend's profile as drawn in both modes: the sign-out, remove, block and report
// links and the Terms, Privacy and About row read on the screen's background.
TEST(ScreensAsSeen, ProfileLinksReadOnTheScreen) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape})
    for (const bool friendProfile : {false, true}) {
        SCOPED_TRACE(std::to_string(mode) + (friendProfile ? " friend" : " own"));
        Seen s(mode);
        s.core.mCurrentUser = Person("1001", "5001", "fan");
        if (friendProfile) s.root->goToFriendProfile(Person("2021", "21", "Dee"));
        else s.root->goToProfile();
        const auto& screen = friendProfile ? s.root->mProfileFriendViewController : s.root->mProfileViewController;
        ASSERT_TRUE(screen && screen->mMainTableView);
        friendProfile ? s.Profile("2021", "21") : s.Profile("1001", "5001");
        UI::Renderer drawn(s.application.Text());
        ASSERT_TRUE(drawn.Render(*s.root->mMainWindow));
        std::vector<std::string> faint, links;
        QZTest::ViewCheckDetail::Walk(*screen->mMainTableView, [&](const UI::View& view) {
            const UI::Label* label = view.AsLabel();
            if (!label || label->Text().empty() || !QZTest::ViewCheckDetail::Shown(view)) return;
            if (view.ClassName() && std::string(view.ClassName()) == "UnderlinedLabel") links.push_back(label->Text());
            // The row's background at the table's left edge on the text's line: the links of a
            // row stand close together, so the pixel past one's end may be the next one's ink.
            const UI::Rect line = QZTest::ViewCheckDetail::InTop(view);
            const std::vector<uint8_t> p = drawn.PixelAt(int(QZTest::ViewCheckDetail::InTop(*screen->mMainTableView).origin.x) + 1,
                                                         int(line.MidY()));
            const UI::Color& ink = label->DrawnTextColor();
            const double ratio = QZTest::ContrastRatio({ink.r, ink.g, ink.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
            if (ratio < 4.5) faint.push_back(label->Text() + " " + std::to_string(ratio));
        });
        EXPECT_EQ(faint, std::vector<std::string>{});
        if (!friendProfile && mode == Root::kPhonePortrait) {
            EXPECT_EQ(links, (std::vector<std::string>{"Sign out", "Terms of Service", "Privacy Policy", "About"}));
        }
    }
}

// The own profile, a friend's profile and the settings in both modes: their title and Back lie
// below the navigation bar and inside the window (the root places a screen 22 points under the
// bar's top edge, or 22 points above the window in landscape), the title reads on the screen,
// and the table ends where the screen stops being seen.
TEST(ScreensAsSeen, ProfileAndSettingsHeadersLieBelowTheBars) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape})
    for (const int shown : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(shown));
        Seen s(mode);
        s.core.mCurrentUser = Person("1001", "5001", "fan");
        UI::Label* title = nullptr;
        UI::View* table = nullptr;
        if (shown == 2) {
            auto record = std::make_shared<IdentityUserProfile>();
            record->first_name = std::string("Jo");
            auto mine = std::make_shared<KAPPA_MyProfile>();
            mine->setProfile(record);
            s.root->goToProfileSettings(mine);
            title = s.root->mProfileSettingsViewController->m_PageTitle.get();
            table = s.root->mProfileSettingsViewController->mMainTableView.get();
        } else {
            if (shown == 1) s.root->goToFriendProfile(Person("2021", "21", "Dee"));
            else s.root->goToProfile();
            const auto& screen = shown == 1 ? s.root->mProfileFriendViewController : s.root->mProfileViewController;
            shown == 1 ? s.Profile("2021", "21") : s.Profile("1001", "5001");
            title = screen->mPageTitle.get();
            table = screen->mMainTableView.get();
        }
        ASSERT_TRUE(title && table);
        const UI::View& window = *s.root->mMainWindow;
        EXPECT_EQ(QZTest::ControlsUnderBars(window, {s.root->mNavBar->GetView().get(), s.root->mCatBar->GetView().get()}),
                  std::vector<std::string>{});
        UI::Renderer drawn(s.application.Text());
        ASSERT_TRUE(drawn.Render(window));
        EXPECT_EQ(QZTest::FaintLabels(*title, drawn, s.application.Text()), std::vector<std::string>{});
        EXPECT_LE(QZTest::ViewCheckDetail::InTop(*table).MaxY(), s.SeenBottom());
    }
}

// The current tab of the news and friends screens stands out from the other: its face differs,
// in both modes, and follows the tab pressed.
TEST(ScreensAsSeen, TheCurrentTabStandsOut) {
    ForEachTabbedScreen([](Seen& s, KAPPA_TabsAndTableViewController& screen) {
        ASSERT_TRUE(screen.mLeftTabBtnView && screen.mRightTabBtnView);
        const auto faces = [&]() {
            UI::Renderer drawn(s.application.Text());
            EXPECT_TRUE(drawn.Render(*s.root->mMainWindow));
            // Just inside each tab's corner, clear of its title.
            const UI::Rect left = QZTest::ViewCheckDetail::InTop(*screen.mLeftTabBtnView);
            const UI::Rect right = QZTest::ViewCheckDetail::InTop(*screen.mRightTabBtnView);
            return std::pair{drawn.PixelAt(int(left.origin.x) + 3, int(left.origin.y) + 3),
                             drawn.PixelAt(int(right.origin.x) + 3, int(right.origin.y) + 3)};
        };
        screen.leftTabPressed();
        const auto [leftOn, rightOff] = faces();
        EXPECT_NE(leftOn, rightOff);
        screen.rightTabPressed();
        s.root->PopupManager().closePopupMessage();  // the other tab's rows are asked for
        const auto [leftOff, rightOn] = faces();
        EXPECT_EQ(leftOff, rightOff);
        EXPECT_EQ(rightOn, leftOn);
        // Nothing the other tab shows (the add-friends list) covers the tabs.
        for (const auto& tab : {screen.mLeftTabBtnView, screen.mRightTabBtnView}) {
            const UI::Rect at = QZTest::ViewCheckDetail::InTop(*tab);
            EXPECT_EQ(s.root->mMainWindow->HitTest({at.MidX(), at.MidY()}), tab.get());
        }
    });
}

// Every link's underline lies under its own text, whatever the label's alignment: the profile's
// sign-out and the Terms, Privacy and About row, a friend's Remove, Block and Report, and the
// sign-in screen's links, in every shipped language.
TEST(ScreensAsSeen, LinksAreUnderlinedUnderTheirText) {
    for (const std::string& language : kLanguages) {
        SCOPED_TRACE(language);
        std::vector<std::string> astray;
        const auto check = [&](const UI::View& root, const UI::TextMetrics& metrics) {
            QZTest::ViewCheckDetail::Walk(root, [&](const UI::View& view) {
                const auto* link = dynamic_cast<const UnderlinedLabel*>(&view);
                if (!link || link->Text().empty() || !QZTest::ViewCheckDetail::Shown(view)) return;
                const UI::Rect text = QZTest::ViewCheckDetail::TextLine(view, metrics.SizeWithFont(link->Text(), link->GetFont()));
                const UnderlinedLabel::Line line = link->UnderlineIn(metrics);
                const double x0 = QZTest::ViewCheckDetail::InTop(view).origin.x + line.x0;
                if (std::abs(x0 - text.origin.x) > 1 || std::abs(line.x1 - line.x0 - text.size.width) > 1)
                    astray.push_back(link->Text() + " underlined from " + std::to_string(x0) + ", text from " +
                                     std::to_string(text.origin.x));
            });
        };
        for (const bool friendProfile : {false, true}) {
            Seen s(Root::kPhonePortrait, language);
            s.core.mCurrentUser = Person("1001", "5001", "fan");
            if (friendProfile) s.root->goToFriendProfile(Person("2021", "21", "Dee"));
            else s.root->goToProfile();
            friendProfile ? s.Profile("2021", "21") : s.Profile("1001", "5001");
            if (friendProfile) {
                // The friend's info opened, with its links.
                UI::TableView& table = *s.root->mProfileFriendViewController->mMainTableView;
                table.TapRow({0, 0});
            }
            check(*s.root->mMainWindow, s.application.Text());
        }
        QZTest::RegistrationFlowTypes::Flow signIn(language);
        signIn.OpenSignIn();
        check(*signIn.owner.window, signIn.application.Text());
        EXPECT_EQ(astray, std::vector<std::string>{});
    }
}

// Profile links: the interface's colour, also while highlighted, and drawn so.
TEST(ScreensAsSeen, ProfileLinksKeepTheirColourHighlighted) {
    QZTest::KappaUiServices s;
    s.core.mpTexts = s.social.sharedStringManager();
    const UI::Color custom = s.social.GetCustomTextColor();
    auto own = KAPPA_TableViewCell::createCell<KAPPA_ProfileInfoCell>(s.social);
    auto terms = KAPPA_TableViewCell::createCell<KAPPA_ProfileTermsAndPolicyCell>(s.social);
    auto expanded = KAPPA_TableViewCell::createCell<KAPPA_ProfileFriendInfoExpandedCell>(s.social);
    ASSERT_TRUE(own && terms && expanded);
    for (const auto& link : {own->mLogoutBtn, terms->mTermsBtn, terms->mPrivacyBtn, terms->mAboutBtn, expanded->mRemoveBtn,
                             expanded->mBlockBtn, expanded->mReportBtn}) {
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->TextColor(), custom) << link->Text();
        EXPECT_EQ(link->HighlightedTextColor(), custom) << link->Text();
    }
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 80));
    window->SetBackgroundColor(UI::Color::White());
    window->AddSubview(terms);
    terms->mTermsBtn->SetHighlighted(true);
    UI::Renderer drawn(s.application.Text());
    ASSERT_TRUE(drawn.Render(*window));
    // The link's underline, one row under its text, in the interface's colour.
    const UI::Rect link = terms->mTermsBtn->Frame();
    bool inked = false;
    for (int y = int(link.origin.y); y < int(link.MaxY()) && !inked; ++y)
        for (int x = int(link.origin.x); x < int(link.MaxX()) && !inked; ++x) {
            const auto p = drawn.PixelAt(x, y);
            inked = std::abs(p[0] - custom.r * 255) < 40 && std::abs(p[1] - custom.g * 255) < 40 && std::abs(p[2] - custom.b * 255) < 40;
        }
    EXPECT_TRUE(inked);
}

// The add-friends list in both modes, scrolled to its end: its last row (the invitation by SMS or
// e-mail) lies where the screen is seen, and its Go takes a finger.
TEST(ScreensAsSeen, TheAddFriendsListsLastRowCanBeScrolledIntoSight) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen s(mode);
        s.root->goToAddFriends();
        const auto& list = s.root->mFriendsViewController->mNetworkView;
        ASSERT_TRUE(list && list->mTableView);
        UI::TableView& table = *list->mTableView;
        const UI::Rect frame = QZTest::ViewCheckDetail::InTop(table);
        const int last = table.NumberOfRows(0) - 1;
        ASSERT_GT(last, 0);
        table.SetContentOffset({0, table.ContentSize().height});
        auto* invite = dynamic_cast<KAPPA_FriendsNetworkNimbusInviteCell*>(table.CellForRow({0, last}));
        ASSERT_NE(invite, nullptr);
        const UI::Rect row = QZTest::ViewCheckDetail::InTop(*invite);
        EXPECT_GE(row.origin.y, frame.origin.y - 0.5);
        EXPECT_LE(row.MaxY(), std::min(s.SeenBottom(), s.root->mMainWindow->Bounds().MaxY()) + 0.5);
        ASSERT_NE(invite->mInviteBtnView, nullptr);
        const UI::Rect go = QZTest::ViewCheckDetail::InTop(*invite->mInviteBtnView);
        EXPECT_EQ(s.root->mMainWindow->HitTest({go.MidX(), go.MidY()}), invite->mInviteBtnView.get());
        EXPECT_EQ(QZTest::UnreachableContent(*s.root->mMainWindow, {s.root->mCatBar->GetView().get()}), std::vector<std::string>{});
    }
}


// Reporting a friend in either phone mode: with the keyboard up the popup rises, yet its title and
// close button stay in the window above the keyboard; in landscape the close button takes a
// finger and ends the popup.
TEST(ScreensAsSeen, TheReportPopupKeepsAWayOutWhileTyping) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Seen s(mode);
        if (mode == Root::kPhoneLandscape) QZ::Platform::SetStatusBarOrientation(3);
        s.core.mCurrentUser = Person("1001", "5001", "fan");
        s.root->goToFriendProfile(Person("2021", "21", "Dee"));
        s.Profile("2021", "21");
        UI::TableView& table = *s.root->mProfileFriendViewController->mMainTableView;
        // The friend's info opened, with its Report.
        auto* compact = dynamic_cast<KAPPA_ProfileFriendInfoCell*>(table.CellForRow({0, 0}));
        ASSERT_NE(compact, nullptr);
        compact->switchLayoutPressed();
        auto* cell = dynamic_cast<KappaProfileActionsCell*>(table.CellForRow({0, 0}));
        ASSERT_NE(cell, nullptr);
        cell->reportPressed();
        ASSERT_NE(cell->popupReportUserViewController, nullptr);
        auto& popup = *cell->popupReportUserViewController;
        const double before = QZTest::ViewCheckDetail::InTop(*popup.GetView()).origin.y;
        ASSERT_TRUE(UI::Tap(*popup.mReportText));
        ASSERT_TRUE(s.application.GetKeyboard().IsVisible());

        const double keyboardTop = s.root->mMainWindow->Bounds().MaxY() -
                                   UI::Keyboard::BoundsFor(mode == Root::kPhoneLandscape ? 3 : 1).size.height;
        for (const std::shared_ptr<UI::View>& view : {std::shared_ptr<UI::View>(popup.mTitleLblView),
                                                     std::shared_ptr<UI::View>(popup.mCloseView)}) {
            const UI::Rect at = QZTest::ViewCheckDetail::InTop(*view);
            EXPECT_GE(at.origin.y, 0);
            EXPECT_LE(at.MaxY(), keyboardTop);
        }
        EXPECT_LT(QZTest::ViewCheckDetail::InTop(*popup.GetView()).origin.y, before);
        // In landscape nothing lies over the popup's top; in portrait the navigation bar does.
        if (mode != Root::kPhoneLandscape) continue;
        ASSERT_TRUE(UI::Tap(*popup.mCloseView));
        EXPECT_EQ(cell->popupReportUserViewController->GetView()->Superview(), nullptr);
        EXPECT_FALSE(s.application.GetKeyboard().IsVisible());
    }
}

}  // namespace
