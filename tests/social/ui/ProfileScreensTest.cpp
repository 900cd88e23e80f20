// The own and friend profile screens over the real data broker and the scriptable core, with a
// root that records what the screens ask of it: rows and heights, the profile batch and the order
// of the games, banners, documents, the loading popup's cancel, sign-out, and the friend rows'
// report, block and removal through their popups.
#include "social/ui/KAPPA_ProfileViewController.h"

#include <gtest/gtest.h>

#include "platform/uikit/Renderer.h"
#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/KappaScreenHost.h"
#include "tests/social/support/KappaUiServices.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

constexpr double kProfileScreensNow = 1767000000;

// The root as the profile screens see it: records the routes they ask for.
struct ProfileScreensRoot final : QZTest::KappaScreenHost {
    ProfileScreensRoot() : KappaScreenHost(3) {}
    void goToProfileSettings(std::shared_ptr<KAPPA_MyProfile> profile) override {
        calls.push_back("settings " + (profile ? profile->qzmobileUserId.value_or("?") : std::string("(null)")));
    }
    void goBackToPreviousScreen() override { calls.push_back("back"); }
    void goToFriends() override { calls.push_back("friends"); }
    void goToFriendsWithForceToMyFriends(bool force) override { calls.push_back(force ? "friends forced" : "friends"); }
    void exitAndGoToGamePlay() override { calls.push_back("game"); }
    std::shared_ptr<UI::View> getNavBarDisabledOverlay() override { return overlay; }

    std::shared_ptr<UI::View> overlay = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 320, 44));
};

std::shared_ptr<SocialUser> User(const std::string& lattice, int32_t isFriend, const std::string& email = "",
                                 const std::string& mobile = "") {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = lattice;
    user->keystoneId = "k" + lattice;
    user->displayname = "user" + lattice;
    user->is_friend = isFriend;
    user->lastLogin = Fdn::Date{kProfileScreensNow - 3 * 86400};
    if (!email.empty()) user->email = email;
    if (!mobile.empty()) user->mobileNumber = mobile;
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->imageUrlMedium = "http://127.0.0.1:9/avatar" + lattice + ".jpg";
    user->avatar = avatar;
    return user;
}

std::shared_ptr<GameInfo> ProfileScreensGame(int32_t sell, int32_t product, bool challengeable = false) {
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = sell;
    game->m_productId = product;
    game->m_title = "game " + std::to_string(sell);
    game->m_isChallengeable = challengeable;
    return game;
}

Fdn::Value ProfileScreensData(const std::string& key, Fdn::Value value) {
    Fdn::Dictionary data;
    data.Set(key, std::move(value));
    return Fdn::Value(std::move(data));
}

struct ProfileScreensFixture : QZTest::KappaUiServices {
    ProfileScreensFixture() {
        loop.UseVirtualClock(kProfileScreensNow);
        core.mpTexts = social.sharedStringManager();
        core.mCurrentUser = User("500", 0, "me@example.com");
        root.window->SetBackgroundColor(UI::Color::White());
        application.MakeKeyAndVisible(root.window);
    }
    // As the root shows a screen: its view in the window, then appearing and opening.
    template <class Screen>
    Screen& Show(std::unique_ptr<Screen>& screen, std::shared_ptr<SocialUser> user = nullptr) {
        screen = std::make_unique<Screen>(social, application, core, broker, &popups, &root);
        EXPECT_NE(screen->GetView(), nullptr) << screen->LoadError();
        // 22 points under the navigation bar, ending at the category bar, as in the portrait layout.
        screen->GetView()->SetFrame(UI::Rect::Make(0, 22, 320, 409));
        root.window->AddSubview(screen->GetView());
        if (user) screen->setMCurrentUser(user);
        screen->ViewWillAppear(false);
        screen->openingView();
        return *screen;
    }
    KAPPA_ProfileViewController& Own() { return Show(own); }
    KAPPA_ProfileFriendViewController& Other(std::shared_ptr<SocialUser> user) { return Show(other, std::move(user)); }
    // Friend 601's profile on the tablet (its bar's overlay hidden), loaded, its info row opened
    // to its links, the requests so far taken.
    struct FriendsInfo {
        KAPPA_ProfileFriendViewController& screen;
        KAPPA_ProfileFriendInfoExpandedCell& cell;
    };
    FriendsInfo FriendsInfoRow() {
        root.mode = 2;
        root.overlay->SetHidden(true);
        auto user = User("601", 2);
        KAPPA_ProfileFriendViewController& screen = Other(user);
        Profile(*user, {});
        Answer(22, "GetBanners");
        screen.switchLayout();
        auto& cell = RowCell<KAPPA_ProfileFriendInfoExpandedCell>(screen, 0);
        Requests();
        return {screen, cell};
    }

    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    // The profile batch: the user's profile (names, gender, mobile) and his games; the own
    // profile's settings requests fail.
    void Profile(const SocialUser& user, const std::vector<std::shared_ptr<GameInfo>>& games, int32_t gender = 2,
                 OptText first = std::nullopt, OptText last = std::nullopt) {
        // While a change of his is pending his profile is read with the friend list (asked just
        // before it): a friend is still in it.
        const int32_t profileId = core.IdOf("GetUserProfile"), friendsId = core.IdOf("GetFriendList 1");
        if (friendsId >= 0 && profileId - friendsId == 1) {
            auto listed = std::make_shared<SocialUser>(user);
            listed->is_app_user = 2;
            Fdn::Array friends;
            if (user.is_friend == 2) friends.emplace_back(listed);
            Answer(103, "GetFriendList 1", ProfileScreensData("friendsList", Fdn::Value(std::move(friends))));
        }
        auto answer = std::make_shared<SocialUser>();
        answer->qzmobileUserId = user.qzmobileUserId;
        auto profile = std::make_shared<IdentityUserProfile>();
        profile->keystoneId = user.keystoneId;
        profile->gender = gender;
        profile->first_name = first;
        profile->last_name = last;
        profile->mobileNumber = user.mobileNumber;
        answer->setProfile(profile);
        Answer(241, "GetUserProfile", ProfileScreensData("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(answer)})));
        auto owner = std::make_shared<SocialUser>();
        owner->qzmobileUserId = user.qzmobileUserId;
        owner->gamesOwned = GameList(games.begin(), games.end());
        Answer(175, "GetGamesOwned", ProfileScreensData("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(owner)})));
        for (const auto& [event, request] : std::vector<std::pair<int32_t, std::string>>{
                 {220, "GetDefaultAvatarGallery"}, {180, "GetProfilePrivacy"}, {174, "GetEmailOptinStatus"},
                 {216, "GetFacebookOptinStatus"}, {286, "GetPostStoryPrivacySettings"}})
            if (core.IdOf(request) >= 0) Answer(event, request);
    }
    std::shared_ptr<Banner> MakeBanner(int32_t id, const std::string& url) {
        auto banner = std::make_shared<Banner>();
        banner->m_iBannerId = id;
        banner->m_URL = url;
        const auto png = QZTest::ReadFileBytes(std::string(QZ_SOCIAL_BUNDLE_DIR) + "/more_games.png");
        banner->m_ImgData = Fdn::Bytes(png.begin(), png.end());
        return banner;
    }
    UI::TableView& Table(KAPPA_ProfileViewController& screen) { return *screen.mMainTableView; }
    std::vector<std::string> Rows(KAPPA_ProfileViewController& screen) {
        std::vector<std::string> rows;
        UI::TableView& table = Table(screen);
        // Asked of the screen, as the rows below the table's bottom have no cell in the table.
        for (int row = 0; row < table.NumberOfRows(0); ++row) {
            const auto cell = screen.CellForRow(table, {0, row});
            rows.push_back(std::string(cell ? cell->ClassName() : "none") + " " +
                           std::to_string(int(table.RectForRow({0, row}).size.height)));
        }
        return rows;
    }
    template <class Cell>
    Cell& RowCell(KAPPA_ProfileViewController& screen, int row) {
        UI::TableViewCell* cell = Table(screen).CellForRow({0, row});
        EXPECT_NE(cell, nullptr);
        EXPECT_EQ(std::string(cell->ClassName()), Cell::kClassName);
        return *static_cast<Cell*>(cell);
    }
    // The texts of the shown detail lines, top to bottom.
    std::vector<std::string> Lines(const KAPPA_ProfileBaseInfoCell& cell) {
        std::vector<std::string> lines;
        for (int i = 0; i < cell.mNumEntries; ++i)
            lines.push_back(cell.mEntries[size_t(i)]->mCategoryLbl->Text() + " " + cell.mEntries[size_t(i)]->mDataLbl->Text());
        return lines;
    }
    std::string ErrorTitle() { return popups.current() ? popups.current()->getPopupTitle() : "(none)"; }
    std::vector<std::string> Requests() { return core.TakeRequests(); }

    ProfileScreensRoot root;
    KAPPA_PopupMessageManager popups{social, application, root};
    std::unique_ptr<KAPPA_ProfileViewController> own;
    std::unique_ptr<KAPPA_ProfileFriendViewController> other;
};

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProfileScreen, OwnProfileRowsGamesAndBanner) {
    ProfileScreensFixture f;
    f.core.mInstalled = {20};
    KAPPA_ProfileViewController& screen = f.Own();
    EXPECT_EQ(screen.getNavTitle(), f.Text(206));
    EXPECT_EQ(screen.mPageTitle->Text(), f.Text(386));
    EXPECT_TRUE(screen.mBackView->IsHidden());
    // Loading: the popup up, the table hidden, the signed-in user's batch asked.
    ASSERT_NE(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.popups.mPopupMessageViewController()->mTitleLblView->Text(), f.Text(136));
    EXPECT_TRUE(f.Table(screen).IsHidden());
    EXPECT_TRUE(Has(f.Requests(), "GetUserProfile k500"));

    // Installed games first, each group in the order received, then the more-games tile.
    f.Profile(*f.core.mCurrentUser, {ProfileScreensGame(10, 100), ProfileScreensGame(20, 200), ProfileScreensGame(30, 300)}, 1, "Ann", "Lee");
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_FALSE(f.Table(screen).IsHidden());
    ASSERT_TRUE(screen.mGames);
    std::vector<int32_t> order;
    for (const auto& game : *screen.mGames) order.push_back(game->m_sellId);
    EXPECT_EQ(order, (std::vector<int32_t>{20, 10, 30, 1}));
    EXPECT_EQ(screen.mGames->back()->m_productId, 1);
    EXPECT_EQ(f.Rows(screen), (std::vector<std::string>{"KAPPA_ProfileInfoExpandedCell 165", "KAPPA_ProfileGamesCell 139",
                                                         "KAPPA_ProfileTermsAndPolicyCell 80"}));
    EXPECT_TRUE(Has(f.Requests(), "GetBanners 11"));
    auto& info = f.RowCell<KAPPA_ProfileInfoExpandedCell>(screen, 0);
    EXPECT_EQ(info.mUserNameLbl->Text(), "user500");
    EXPECT_EQ(f.Lines(info), (std::vector<std::string>{f.Text(131) + " " + f.broker.getLastLoginString(Fdn::Date{kProfileScreensNow - 3 * 86400}),
                                                        f.Text(214) + " Ann Lee", f.Text(108) + " " + f.Text(88),
                                                        f.Text(68) + " me@example.com"}));
    auto& games = f.RowCell<KAPPA_ProfileGamesCell>(screen, 1);
    EXPECT_EQ(games.mNumGames, 3);
    EXPECT_EQ(games.mNumGameEntries, 4);
    EXPECT_EQ(games.mTitleLbl->Text(), f.Text(150));

    // A banner makes four rows, the banner third.
    f.Answer(21, "GetBanners", Fdn::Value(f.MakeBanner(5, "http://example.com/p?productid=77")));
    EXPECT_EQ(f.Rows(screen), (std::vector<std::string>{"KAPPA_ProfileInfoExpandedCell 165", "KAPPA_ProfileGamesCell 139",
                                                         "KAPPA_FeedBannerCell 60", "KAPPA_ProfileTermsAndPolicyCell 80"}));
    // The layout switch shows the compact row; again, the expanded one.
    info.switchLayoutPressed();
    EXPECT_EQ(f.Rows(screen).front(), "KAPPA_ProfileInfoCell 150");
    f.RowCell<KAPPA_ProfileInfoCell>(screen, 0).switchLayoutPressed();
    EXPECT_EQ(f.Rows(screen).front(), "KAPPA_ProfileInfoExpandedCell 165");
}

// The profile's batch completing once the user signed out shows it as another user's: no
// more-games tile.
TEST(ProfileScreen, AnAnswerAfterSigningOut) {
    ProfileScreensFixture f;
    KAPPA_ProfileViewController& screen = f.Own();
    const auto me = f.core.mCurrentUser;
    // The profile and its games answer while signed in; the batch's last answers come after.
    auto answer = std::make_shared<SocialUser>();
    answer->qzmobileUserId = me->qzmobileUserId;
    f.Answer(241, "GetUserProfile", ProfileScreensData("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(answer)})));
    auto owner = std::make_shared<SocialUser>();
    owner->qzmobileUserId = me->qzmobileUserId;
    owner->gamesOwned = GameList{ProfileScreensGame(20, 200)};
    f.Answer(175, "GetGamesOwned", ProfileScreensData("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(owner)})));
    f.core.mbSignedOut = true;
    for (const auto& [event, request] : std::vector<std::pair<int32_t, std::string>>{
             {220, "GetDefaultAvatarGallery"}, {180, "GetProfilePrivacy"}, {174, "GetEmailOptinStatus"},
             {216, "GetFacebookOptinStatus"}, {286, "GetPostStoryPrivacySettings"}})
        if (f.core.IdOf(request) >= 0) f.Answer(event, request);
    ASSERT_TRUE(screen.mGames);
    EXPECT_EQ(screen.mGames->size(), 1u);
}

TEST(ProfileScreen, DocumentsAndTheLoadingPopupsCancel) {
    ProfileScreensFixture f;
    KAPPA_ProfileViewController& screen = f.Own();
    // Cancelling while the profile loads leaves the screen.
    f.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"back"});
    EXPECT_TRUE(Has(f.core.mRequests, "cancel " + std::to_string(f.core.IdOf("GetUserProfile"))));

    f.root.calls.clear();
    screen.openingView();
    f.Profile(*f.core.mCurrentUser, {});
    f.Answer(22, "GetBanners");
    auto& terms = f.RowCell<KAPPA_ProfileTermsAndPolicyCell>(screen, 2);
    EXPECT_EQ(terms.mTermsBtn->Text(), f.Text(285));
    EXPECT_EQ(terms.mAboutBtn->Text(), f.Text(382));

    // Cancelling while a document loads keeps the screen, and the next cancel is the profile's again.
    terms.termsOfUseAction();
    EXPECT_TRUE(Has(f.Requests(), "GetDocument tos"));
    f.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_TRUE(f.root.calls.empty());
    EXPECT_TRUE(screen.canCancelReload);

    // A document is shown over the screen; a second one replaces it.
    terms.aboutAction();
    EXPECT_TRUE(Has(f.Requests(), "GetDocument license"));
    Fdn::Dictionary document;
    document.Set("content", "<p>licence</p>");
    document.Set("version", "license/us/en");
    f.Answer(198, "GetDocument", Fdn::Value(document));
    ASSERT_NE(screen.webViewController, nullptr);
    const std::shared_ptr<UI::View> first = screen.webViewController->GetView();
    EXPECT_EQ(first->Superview(), f.root.window.get());
    terms.privacyPolicyAction();
    f.Answer(198, "GetDocument", Fdn::Value(document));
    EXPECT_EQ(first->Superview(), nullptr);
    EXPECT_EQ(screen.webViewController->GetView()->Superview(), f.root.window.get());

    // An empty document: the generic error when the network is there, else the no-network popup.
    struct Case {
        bool network;
        int32_t title;
    };
    for (const Case c : {Case{true, 301}, Case{false, 78}}) {
        f.core.mbNetworkAvailable = c.network;
        terms.privacyPolicyAction();
        f.Answer(197, "GetDocument");
        EXPECT_EQ(f.ErrorTitle(), f.Text(c.title));
        if (!c.network) {
            EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(286));
        }
        f.popups.closePopupErrorMessage();
    }
    // Leaving takes the document away.
    screen.closingView();
    EXPECT_EQ(screen.webViewController, nullptr);
}

TEST(ProfileScreen, SignOutEditBannerAndGameActions) {
    ProfileScreensFixture f;
    f.core.mInstalled = {20};
    KAPPA_ProfileViewController& screen = f.Own();
    f.Profile(*f.core.mCurrentUser, {ProfileScreensGame(20, 200), ProfileScreensGame(30, 300)});
    f.Answer(21, "GetBanners", Fdn::Value(f.MakeBanner(5, "http://example.com/p?productid=77")));
    f.Requests();

    auto& info = f.RowCell<KAPPA_ProfileInfoExpandedCell>(screen, 0);
    EXPECT_EQ(info.mLogoutBtn->Text(), f.Text(139));
    info.editPressed();
    info.logoutPressed();
    EXPECT_EQ(f.root.calls, (std::vector<std::string>{"settings 500", "game"}));
    const auto requests = f.Requests();
    EXPECT_TRUE(Has(requests, "AnonymousLogin") && Has(requests, "FacebookLogout"));

    // The banner: telemetry of the own profile, its link, a refused link's error popup.
    f.RowCell<KAPPA_FeedBannerCell>(screen, 2).bannerClicked();
    EXPECT_EQ(f.core.mTracking.back(), "track 80059 17=5 12=77");
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"link http://example.com/p?productid=77"});
    f.core.mOpenLinkResult = 0;
    screen.bannerSelected();
    EXPECT_NE(f.popups.current(), nullptr);
    f.popups.closePopupErrorMessage();
    f.core.mOpenLinkResult = 1;

    // The tiles: the installed game launches; one that does not offers to get it; the last opens more games.
    auto tiles = f.RowCell<KAPPA_ProfileGamesCell>(screen, 1).Tiles();
    ASSERT_EQ(tiles.size(), 3u);
    f.core.TakeEvents();
    f.core.mLaunchResult = 0;
    tiles[0]->mGameBtn->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(f.core.mTracking.back(), "track 80060 15=Launch 12=200");
    ASSERT_NE(f.popups.current(), nullptr);
    EXPECT_EQ(f.ErrorTitle(), f.Text(78));
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.core.TakeEvents(), (std::vector<std::string>{"launch 20 200 Profile_Page",
                                                              "link " + f.broker.getProductLink(200)}));
    EXPECT_EQ(f.popups.current(), nullptr);
    tiles[2]->gameBtnAction();
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"link " + f.broker.getMoreGamesLink()});
}

TEST(FriendProfileScreen, RowsOfAFriendAndOfAStranger) {
    struct Case {
        int32_t isFriend;
        std::vector<std::string> compactCategories;
        std::string expanded;
    };
    ProfileScreensFixture f;
    for (const Case& c : {Case{2, {"131", "108"}, "KAPPA_ProfileFriendInfoExpandedCell 184"},
                          Case{1, {"108"}, "KAPPA_ProfileNotFriendInfoExpandedCell 150"}}) {
        SCOPED_TRACE(c.isFriend);
        // Blank e-mail and mobile number, no real name: no lines for them and no gaps.
        auto user = User("601", c.isFriend, "  ", "");
        KAPPA_ProfileFriendViewController& screen = f.Other(user);
        EXPECT_EQ(screen.getNavTitle(), f.Text(100));
        EXPECT_EQ(screen.mPageTitle->Text(), f.Text(207));
        EXPECT_FALSE(screen.mBackView->IsHidden());
        EXPECT_TRUE(Has(f.Requests(), "GetUserProfile k601"));
        f.Profile(*user, {ProfileScreensGame(40, 400)}, 0);
        EXPECT_TRUE(Has(f.Requests(), "GetBanners 12"));
        // No more-games tile on another user's profile.
        EXPECT_EQ(screen.mGames->size(), 1u);
        EXPECT_EQ(f.Rows(screen), (std::vector<std::string>{"KAPPA_ProfileFriendInfoCell 133", "KAPPA_ProfileGamesCell 139"}));
        auto& compact = f.RowCell<KAPPA_ProfileFriendInfoCell>(screen, 0);
        std::vector<std::string> categories;
        for (int i = 0; i < compact.mNumEntries; ++i) {
            const std::string category = compact.mEntries[size_t(i)]->mCategoryLbl->Text();
            for (int32_t n : {131, 108})
                if (category == f.Text(n)) categories.push_back(std::to_string(n));
        }
        EXPECT_EQ(categories, c.compactCategories);
        EXPECT_EQ(compact.mNumEntries, int(c.compactCategories.size()));
        EXPECT_EQ(f.RowCell<KAPPA_ProfileGamesCell>(screen, 1).mTitleLbl->Text(),
                  f.social.sharedStringManager()->getStringWithKeyAndData(3, "%USERNAME%", "user601"));
        compact.switchLayoutPressed();
        EXPECT_EQ(f.Rows(screen).front(), c.expanded);
        auto* expanded = static_cast<KappaProfileActionsCell*>(f.Table(screen).CellForRow({0, 0}));
        EXPECT_EQ(expanded->mBlockBtn->Text(), f.Text(32));
        EXPECT_EQ(expanded->mReportBtn->Text(), f.Text(225));
        f.Answer(21, "GetBanners", Fdn::Value(f.MakeBanner(6, "http://example.com/")));
        EXPECT_EQ(f.Rows(screen).back(), "KAPPA_FeedBannerCell 60");
        screen.closingView();
    }
}

TEST(FriendProfileScreen, BlockReportAndRemove) {
    ProfileScreensFixture f;
    const auto info = f.FriendsInfoRow();
    KAPPA_ProfileFriendViewController& screen = info.screen;
    KAPPA_ProfileFriendInfoExpandedCell& cell = info.cell;
    EXPECT_EQ(cell.mRemoveBtn->Text(), f.Text(224));

    // Reporting: the popup over the screen (the tablet's bar covered), an empty comment sent as
    // "" behind "Sending report..." with its Cancel; the answer closes that and says what was
    // done (no error mark), and its acknowledgement only closes.
    const auto named = [&](int32_t text) {
        return f.social.sharedStringManager()->getStringWithKeyAndData(text, "%USERNAME%", "user601");
    };
    cell.reportPressed();
    ASSERT_NE(cell.popupReportUserViewController, nullptr);
    EXPECT_EQ(cell.popupReportUserViewController->GetView()->Superview(), screen.GetView().get());
    EXPECT_FALSE(f.root.overlay->IsHidden());
    cell.popupReportUserViewController->reportPressed();
    EXPECT_TRUE(f.root.overlay->IsHidden());
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"ReportUser k601 1 "});
    ASSERT_NE(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.popups.mPopupMessageViewController()->mTitleLblView->Text(), f.Text(404));
    f.Answer(239, "ReportUser");
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.ErrorTitle(), named(226));
    EXPECT_TRUE(f.popups.current()->mErrorImgView->IsHidden());
    f.popups.current()->button1Pressed();
    EXPECT_TRUE(f.root.calls.empty());
    EXPECT_EQ(f.popups.current(), nullptr);

    // A report that the server refused keeps its text for the next box; a second press while one
    // is out sends nothing. One sent and never answered (its time-out) may have been filed: the
    // popup says so (no error mark), Report is not offered until his profile was read again (the
    // popup's close reads it), and the next box is empty, so it is not filed twice; one whose wait
    // was cancelled likewise. Once taken, the next box is empty.
    const auto readAgain = [&] {
        f.popups.current()->button1Pressed();
        cell.reportPressed();
        EXPECT_EQ(cell.popupReportUserViewController, nullptr) << "Report offered before the read";
        f.Profile(*User("601", 2), {});
    };
    const auto box = [&] { return cell.popupReportUserViewController->mReportText->Text(); };
    cell.reportPressed();
    cell.popupReportUserViewController->setComment("He cheated");
    cell.popupReportUserViewController->reportPressed();
    screen.reportFriendWithMessage("again");
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"ReportUser k601 1 He cheated"});
    f.Answer(240, "ReportUser");
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.ErrorTitle(), f.Text(301));
    f.popups.closePopupErrorMessage();
    cell.reportPressed();
    EXPECT_EQ(box(), "He cheated");
    cell.popupReportUserViewController->reportPressed();
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"ReportUser k601 1 He cheated"});
    f.core.Answer(SocialEvent(36), f.core.IdOf("ReportUser"));
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.ErrorTitle(), f.Text(420));
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(422));
    EXPECT_TRUE(f.popups.current()->mErrorImgView->IsHidden());
    EXPECT_EQ(f.popups.ErrorCount(), 1u);
    readAgain();
    cell.reportPressed();
    ASSERT_NE(cell.popupReportUserViewController, nullptr) << "Report not offered after the read";
    EXPECT_EQ(box(), "");
    cell.popupReportUserViewController->setComment("Once more");
    cell.popupReportUserViewController->reportPressed();
    f.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(424));
    readAgain();
    cell.reportPressed();
    ASSERT_NE(cell.popupReportUserViewController, nullptr) << "Report not offered after the read";
    EXPECT_EQ(box(), "");
    cell.popupReportUserViewController->setComment("Third");
    cell.popupReportUserViewController->reportPressed();
    f.Requests();
    f.Answer(239, "ReportUser");
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), "Third");
    f.popups.closePopupErrorMessage();
    cell.reportPressed();
    EXPECT_EQ(box(), "");
    cell.closePopups();

    // A refused block gives the generic error; an acknowledged one says what was done and goes
    // to the friends, forced.
    cell.blockPressed();
    cell.popupBlockUserViewController->blockPressed();
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"BlockUser k601"});
    EXPECT_EQ(f.popups.mPopupMessageViewController()->mTitleLblView->Text(), f.Text(403));
    f.Answer(208, "BlockUser");
    EXPECT_EQ(f.ErrorTitle(), f.Text(301));
    f.popups.closePopupErrorMessage();
    cell.blockPressed();
    cell.popupBlockUserViewController->blockPressed();
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"BlockUser k601"});
    f.Answer(207, "BlockUser");
    EXPECT_EQ(f.ErrorTitle(), named(33));
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(222));
    EXPECT_TRUE(f.popups.current()->mErrorImgView->IsHidden());
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"friends forced"});
    f.root.calls.clear();

    // Removing asks first: cancel closes, remove deletes behind the loading popup, then the friends.
    cell.removePressed();
    EXPECT_EQ(f.ErrorTitle(), f.Text(398));
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(),
              f.social.sharedStringManager()->getStringWithKeyAndData(399, "%USERNAME%", "user601"));
    f.popups.current()->button1Pressed();
    EXPECT_TRUE(f.Requests().empty());
    cell.removePressed();
    f.popups.current()->button2Pressed();
    EXPECT_EQ(f.popups.mPopupMessageViewController()->mTitleLblView->Text(), f.Text(59));
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"DeleteFriend k601"});
    f.Answer(203, "DeleteFriend");
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"friends"});
    // A removal whose answer never came, or whose wait was cancelled, may have been made: the
    // popup says which and stays on the profile until the person closes it; Remove is not offered
    // until his profile was read again.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "unanswered");
        f.root.calls.clear();
        f.Requests();
        cell.removePressed();
        f.popups.current()->button2Pressed();
        EXPECT_EQ(f.Requests(), std::vector<std::string>{"DeleteFriend k601"});
        if (cancelled) f.popups.mPopupMessageViewController()->cancelPressed();
        else f.core.Answer(SocialEvent(36), f.core.IdOf("DeleteFriend"));
        EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
        EXPECT_EQ(f.ErrorTitle(), f.Text(420));
        EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(cancelled ? 424 : 421));
        EXPECT_TRUE(f.root.calls.empty());
        f.popups.current()->button1Pressed();
        cell.removePressed();
        EXPECT_EQ(f.popups.current(), nullptr) << "Remove offered before the read";
        f.Profile(*User("601", 2), {});
        f.Requests();
    }

    // Leaving with the report popup up and the keyboard showing ends its keyboard observation.
    cell.reportPressed();
    UI::Keyboard keyboard{f.foundation.Notifications()};
    ASSERT_TRUE(cell.popupReportUserViewController->mReportText->BecomeFirstResponder(keyboard));
    screen.closingView();
    EXPECT_EQ(cell.popupReportUserViewController, nullptr);
    f.foundation.Notifications().Post(UI::Keyboard::kWillShow);
    f.foundation.Notifications().Post(UI::Keyboard::kWillHide);
}

// How a report, block or removal failed decides the words: one that never left the program, or
// that the server refused, was not made (the generic error, the report's text kept for the next
// box, and a second press sends it once); one that went out unanswered, or whose chain ended
// without data, may have been made (the not-known words; nothing offered until the profile was
// read again).
TEST(FriendProfileScreen, AChangeNotMadeKeepsItsTextAndOneNotKnownSaysSo) {
    struct Case {
        const char* name;
        const char* request;
        std::optional<RequestEnd> coreSays;
        int32_t event;  // 36, or the change's own failure event
        bool errorData;
        int32_t title;
        int32_t message;  // 0: the generic error's
        bool textKept;
        bool friendsAgain;
    };
    const Case cases[] = {
        {"report never sent", "ReportUser", RequestEnd::kNotSent, 36, false, 78, 432, true, false},
        {"report refused", "ReportUser", RequestEnd::kRefused, 36, false, 301, 0, true, false},
        {"report refused by code", "ReportUser", std::nullopt, 240, true, 301, 0, true, false},
        {"report unanswered", "ReportUser", RequestEnd::kNoAnswer, 36, false, 420, 422, false, false},
        {"block unanswered", "BlockUser", std::nullopt, 36, false, 420, 421, false, false},
        {"block refused", "BlockUser", RequestEnd::kRefused, 36, false, 301, 0, false, false},
        {"removal unanswered, its chain's end", "DeleteFriend", std::nullopt, 204, false, 420, 421, false, false},
        {"removal refused", "DeleteFriend", RequestEnd::kRefused, 204, false, 301, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileScreensFixture f;
        KAPPA_ProfileFriendInfoExpandedCell& cell = f.FriendsInfoRow().cell;
        const std::string request = c.request;
        if (request == "ReportUser") {
            cell.reportPressed();
            cell.popupReportUserViewController->setComment("He cheated");
            cell.popupReportUserViewController->reportPressed();
        } else if (request == "BlockUser") {
            cell.blockPressed();
            cell.popupBlockUserViewController->blockPressed();
        } else {
            cell.removePressed();
            f.popups.current()->button2Pressed();
        }
        const int32_t id = f.core.IdOf(c.request);
        ASSERT_GE(id, 0);
        f.root.calls.clear();
        if (c.coreSays) f.core.mRequestEnds[id] = *c.coreSays;
        f.core.Answer(SocialEvent(c.event), id, c.errorData ? ProfileScreensData("errorCode", Fdn::Value("-5")) : Fdn::Value());
        EXPECT_EQ(f.popups.ErrorCount(), 1u);
        EXPECT_EQ(f.ErrorTitle(), f.Text(c.title));
        if (c.message) {
            EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(c.message));
        }
        EXPECT_EQ(f.popups.current()->mErrorImgView->IsHidden(), c.title == 420);
        EXPECT_EQ(f.root.calls, c.friendsAgain ? std::vector<std::string>{"friends"} : std::vector<std::string>{});
        if (c.title == 420) {
            f.popups.current()->button1Pressed();
            f.Profile(*User("601", 2), {});
        } else {
            f.popups.closePopupErrorMessage();
        }
        if (request != "ReportUser") continue;
        cell.reportPressed();
        EXPECT_EQ(cell.popupReportUserViewController->mReportText->Text(), c.textKept ? "He cheated" : "");
        f.Requests();
        cell.popupReportUserViewController->reportPressed();
        EXPECT_EQ(f.Requests().size(), 1u);
    }
}

TEST(FriendProfileScreen, TheOwnProfileOpenedHereAndAFailedLaunch) {
    ProfileScreensFixture f;
    f.core.mInstalled = {40};
    KAPPA_ProfileFriendViewController& screen = f.Other(f.core.mCurrentUser);
    f.Profile(*f.core.mCurrentUser, {ProfileScreensGame(40, 400)});
    EXPECT_TRUE(Has(f.Requests(), "GetBanners 11"));
    ASSERT_EQ(screen.mGames->size(), 2u);
    EXPECT_EQ(screen.mGames->back()->m_sellId, 1);

    // The launch error's get-it button gets the game here too.
    f.core.mLaunchResult = 0;
    f.RowCell<KAPPA_ProfileGamesCell>(screen, 1).Tiles().front()->gameBtnAction();
    f.core.TakeEvents();
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"link " + f.broker.getProductLink(400)});
    EXPECT_TRUE(f.root.calls.empty());
}

TEST(FriendProfileScreen, TabletLayoutDocumentPlaceAndBackButton) {
    ProfileScreensFixture f;
    f.root.mode = 2;
    auto user = User("601", 2);
    KAPPA_ProfileFriendViewController& screen = f.Other(user);
    f.Profile(*user, {ProfileScreensGame(40, 400)});
    f.Answer(22, "GetBanners");
    // The tablet's column follows the content: the table as high as its rows, the view down to it.
    screen.reloadData();
    const double content = 133 + 139;
    EXPECT_EQ(screen.mMainTableView->Frame().size.height, content);
    EXPECT_EQ(screen.GetView()->Frame().size.height, screen.mMainTableView->Frame().origin.y + content);

    // A document on the tablet: 10 from the top, over the screen and the navigation bar.
    screen.displayHTMLModalView("<p>terms</p>");
    const UI::Rect document = screen.webViewController->GetView()->Frame();
    EXPECT_EQ(document.origin.y, 10);
    EXPECT_EQ(document.origin.x, screen.mWebViewOriginalRect.origin.x + screen.GetView()->Frame().origin.x);
    EXPECT_EQ(document.size.height, screen.GetView()->Frame().size.height + 44);

    // The back button shows its pressed image while held and leads back.
    screen.backTouchDown();
    EXPECT_FALSE(screen.mBackBtnPressed->IsHidden());
    EXPECT_TRUE(screen.mBackBtnNotPressed->IsHidden());
    screen.backPressed();
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"back"});
    EXPECT_TRUE(screen.mBackBtnPressed->IsHidden());
    // The own profile hides it: pressing does nothing.
    f.Own().backPressed();
    EXPECT_EQ(f.root.calls.size(), 1u);
}

// The own profile with two games and a banner as a phone shows it: its tree, then its pixels on
// the more-games tile and the banner.
TEST(ProfileScreen, TreeDumpGoldenAndRenderedProbes) {
    ProfileScreensFixture f;
    KAPPA_ProfileViewController& screen = f.Own();
    f.Profile(*f.core.mCurrentUser, {ProfileScreensGame(10, 100), ProfileScreensGame(20, 200)}, 0, "Ann", "Lee");
    auto banner = f.MakeBanner(5, "http://example.com/");
    const auto png = QZTest::ReadFileBytes(std::string(QZ_SOCIAL_BUNDLE_DIR) + "/no_invites_icon.png");
    banner->m_ImgData = Fdn::Bytes(png.begin(), png.end());
    f.Answer(21, "GetBanners", Fdn::Value(banner));
    ASSERT_EQ(screen.mMainTableView->NumberOfRows(0), 4);
    QZTest::ExpectGoldenTree(*f.root.window, "profile_own");

    QZTest::RenderedWindow rendered(f.application.Text(), *f.root.window, "profile_own");
    // The table starts at y 84; the games row follows the 165-point info row, the banner the
    // 139-point games row.
    rendered.Probe(200, 84 + 165 + 33 + 30, {0xe6, 0x7e, 0x22});  // the third tile: more games
    rendered.Probe(160, 84 + 165 + 139 + 20, {0x34, 0x49, 0x5e});  // the banner
}

}  // namespace
