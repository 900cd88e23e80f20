// The news feed screen over the real data broker and the scriptable core: tabs, rows by kind,
// expansion, the challenge filter, the banner and every row action, with a root that records
// what the screen asks of it.
#include "social/ui/KAPPA_NewsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/uikit/Renderer.h"
#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/KappaScreenHost.h"
#include "tests/social/support/KappaUiServices.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

constexpr double kNow = 1767000000;

struct Root final : QZTest::KappaScreenHost {
    Root() : KappaScreenHost(1) {}
    double resizeBGImage(double y) override {
        calls.push_back("resize " + std::to_string(int(y)));
        return y;
    }
    void updateNewsBadgeCounter() override { calls.push_back("badge"); }
    void goToFriendProfile(std::shared_ptr<SocialUser> user) override {
        calls.push_back("profile " + (user ? user->qzmobileUserId.value_or("?") : std::string("(null)")));
    }
    // Popups centred on the screen.
    UI::Rect getLoadingPopupRect(const UI::Rect& frame) override {
        return UI::Rect::Make((320 - frame.size.width) / 2, (480 - frame.size.height) / 2, frame.size.width,
                              frame.size.height);
    }
};

std::shared_ptr<SocialUser> User(const std::string& lattice, const std::string& keystone, int32_t isFriend = 2) {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = lattice;
    user->keystoneId = keystone;
    user->displayname = "user-" + lattice;
    user->is_app_user = 2;
    user->is_friend = isFriend;
    return user;
}

std::shared_ptr<NewsFeed_Content> Story(const std::string& id, const char* label, const std::string& owner,
                                        int32_t sell = 0, int32_t product = 0) {
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = id;
    story->m_categoryLabel = label;
    story->m_owner = owner;
    story->m_actor = owner;
    story->m_title = "Title " + id;
    story->m_message = "Message " + id;
    story->m_createdDate = Fdn::Date{kNow};
    story->m_sellId = sell;
    story->m_productId = product;
    return story;
}

Fdn::Value Data(const std::string& key, Fdn::Value value) {
    Fdn::Dictionary data;
    data.Set(key, std::move(value));
    return Fdn::Value(std::move(data));
}

struct Fixture : QZTest::KappaUiServices {
    Fixture() {
        loop.UseVirtualClock(kNow);
        core.mpTexts = social.sharedStringManager();
        core.mCurrentUser = User("500", "k500");
        root.window->SetBackgroundColor(UI::Color::White());
        application.MakeKeyAndVisible(root.window);
    }
    // Made after the test has set the root's mode.
    KAPPA_NewsViewController& Open() {
        news = std::make_unique<KAPPA_NewsViewController>(social, application, core, broker, &popups, &root);
        EXPECT_NE(news->GetView(), nullptr) << news->LoadError();
        news->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        root.window->AddSubview(news->GetView());
        news->ViewWillAppear(false);
        news->openingView();
        return *news;
    }
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    // The updates batch: these stories, no owned games; then the banner answer.
    void Updates(const std::vector<std::shared_ptr<NewsFeed_Content>>& stories,
                 std::shared_ptr<Banner> banner = nullptr) {
        Fdn::Array items(stories.begin(), stories.end());
        Answer(42, "GetUserFeeds", Data("newsFeedData", Fdn::Value(std::move(items))));
        Answer(175, "GetGamesOwned", Data("userInfo", Fdn::Value(Fdn::Array{})));
        if (banner) Answer(21, "GetBanners", Fdn::Value(banner));
        else Answer(22, "GetBanners");
    }
    // The invites batch: these inviters and challenges, and the friend list (empty) or its failure.
    void Invites(const std::vector<std::shared_ptr<SocialUser>>& inviters,
                 const std::vector<std::shared_ptr<NewsFeed_Content>>& challenges, bool friendsRead = true) {
        Fdn::Array invites;
        for (const auto& user : inviters) {
            auto invite = std::make_shared<IdentityInvite>();
            invite->user = user;
            invites.emplace_back(invite);
        }
        Answer(171, "GetReceivedInvites", Data("invitations", Fdn::Value(std::move(invites))));
        if (friendsRead) Answer(103, "GetFriendList", Data("friendsList", Fdn::Value(Fdn::Array{})));
        else Answer(102, "GetFriendList");
        Fdn::Array items(challenges.begin(), challenges.end());
        Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Fdn::Value(std::move(items))));
    }
    UI::TableViewCell* Cell(int row) { return news->mMainTableView->CellForRow({0, row}); }
    std::string ClassOf(int row) {
        UI::TableViewCell* cell = Cell(row);
        return cell ? cell->ClassName() : "none";
    }
    std::vector<std::string> TakeEvents() { return core.TakeEvents(); }

    Root root;
    KAPPA_PopupMessageManager popups{social, application, root};
    std::unique_ptr<KAPPA_NewsViewController> news;
};

TEST(NewsFeedScreen, EveryCellNibLoadsItsOutlets) {
    Fixture f;
    auto achievement = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedAchievementCell>(f.social);
    ASSERT_TRUE(achievement);
    EXPECT_TRUE(achievement->mLaunchChallengeBtnView && achievement->mProfileBtnView && achievement->mSeparator &&
                achievement->mNameLblView && achievement->mDescriptionLblView && achievement->mImageView);
    for (auto cell : {std::static_pointer_cast<KappaNewsFeedActionCell>(
                          KAPPA_TableViewCell::createCell<KAPPA_NewsFeedScoreCell>(f.social)),
                      std::static_pointer_cast<KappaNewsFeedActionCell>(
                          KAPPA_TableViewCell::createCell<KAPPA_NewsFeedGameplayCell>(f.social))}) {
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->mProfileBtnView && cell->mSeparator && cell->mCloseBtnView);
    }
    auto super = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedSuperCell>(f.social);
    ASSERT_TRUE(super && super->mAlternateBtnView && super->mDateView);
    EXPECT_TRUE(super->mAlternateBtnView->IsHidden());
    auto info = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedInfoCell>(f.social);
    auto news = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedNewsCell>(f.social);
    auto promotion = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedPromotionCell>(f.social);
    auto compact = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedCell>(f.social);
    ASSERT_TRUE(info && news && promotion && compact);
    EXPECT_TRUE(news->mGoToBtnView && promotion->mGetItLaunchBtnView && compact->mGetItBtnView);
    EXPECT_EQ(news->mGoToBtnView->TitleForState(UI::ControlState::kNormal), f.Text(112));
    auto blank = KAPPA_TableViewCell::createCell<KAPPA_FriendsBlankCell>(f.social);
    auto request = KAPPA_TableViewCell::createCell<KAPPA_FriendRequestCell>(f.social);
    auto accept = KAPPA_TableViewCell::createCell<KAPPA_FriendReqAcceptCell>(f.social);
    auto challenge = KAPPA_TableViewCell::createCell<KAPPA_FriendChallengeAcceptCell>(f.social);
    ASSERT_TRUE(blank && request && accept && challenge);
    EXPECT_TRUE(blank->mGoBtnView && blank->mNameLongLblView && blank->mImageView && accept->mProfileButton);
    EXPECT_EQ(accept->mFirstBtnView->TitleForState(UI::ControlState::kNormal), f.Text(10));
    EXPECT_EQ(accept->mMessageLblView->Text(), f.Text(99));
    EXPECT_EQ(challenge->mSecondBtnView->TitleForState(UI::ControlState::kNormal), f.Text(121));
    challenge->showGetIt(true);
    EXPECT_EQ(challenge->mFirstBtnView->TitleForState(UI::ControlState::kNormal), f.Text(110));
    auto bannerCell = KAPPA_TableViewCell::createCell<KAPPA_FeedBannerCell>(f.social);
    ASSERT_TRUE(bannerCell && bannerCell->mBannerImgView);
    EXPECT_EQ(bannerCell->ReuseIdentifier(), "CellBannerFeed");
    KAPPA_FeedBannerViewController banner(f.social, f.application);
    ASSERT_NE(banner.GetView(), nullptr) << banner.LoadError();
    EXPECT_TRUE(banner.mBannerImgView);
}

// An opened invitation or challenge shows its buttons in one font: a row that mixes them reads
// as two rows' worth of controls.
TEST(NewsFeedScreen, AnOpenedInvitationsButtonsShareOneFont) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    f.core.mCachedUsers = {User("601", "k601")};
    news.rightTabPressed();
    f.Invites({User("700", "k700", 1)}, {Story("c1", "nimbus_challenge", "601", 20, 200)});
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 2);
    for (const int row : {0, 1}) {
        news.mMainTableView->TapRow({0, row});
        auto* cell = dynamic_cast<KAPPA_TwoBtnUserDescriptionCell*>(f.Cell(row));
        ASSERT_NE(cell, nullptr) << f.ClassOf(row);
        SCOPED_TRACE(f.ClassOf(row));
        std::vector<UI::Button*> buttons{cell->mFirstBtnView.get(), cell->mSecondBtnView.get()};
        if (auto* invitation = dynamic_cast<KAPPA_FriendReqAcceptCell*>(cell)) buttons.push_back(invitation->mProfileButton.get());
        for (UI::Button* button : buttons) {
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->IsHidden());
            EXPECT_EQ(button->TitleLabel().GetFont(), buttons[0]->TitleLabel().GetFont())
                << button->TitleForState(UI::ControlState::kNormal) << " " << button->TitleLabel().GetFont().mFamily << " "
                << button->TitleLabel().GetFont().mSize;
        }
    }
}

TEST(NewsFeedScreen, InvitesTabBlankRowChallengeFilterAndExpansion) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    EXPECT_EQ(news.getNavTitle(), f.Text(154));
    EXPECT_EQ(news.mLeftTabBtnView->TitleForState(UI::ControlState::kNormal), f.Text(302));
    EXPECT_EQ(news.mRightTabBtnView->TitleForState(UI::ControlState::kNormal), f.Text(128));

    // No invitation, no challenge: one blank row with the no-invites texts; selecting it does nothing.
    news.rightTabPressed();
    EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"clearReceivedInvites"});
    EXPECT_NE(f.popups.mPopupMessageViewController(), nullptr);
    f.Invites({}, {});
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 1);
    ASSERT_EQ(f.ClassOf(0), "KAPPA_FriendsBlankCell");
    auto* blank = static_cast<KAPPA_FriendsBlankCell*>(f.Cell(0));
    EXPECT_EQ(blank->mNameLongLblView->Text(), f.Text(384));
    EXPECT_EQ(blank->mDescriptionLblView->Text(), f.Text(385));
    EXPECT_TRUE(blank->mNameLblView->IsHidden() && blank->mGoBtnView->IsHidden());
    EXPECT_EQ(blank->mDescriptionLblView->Frame().MaxX(), 310);
    news.mMainTableView->TapRow({0, 0});
    EXPECT_FALSE(news.mCurrSelRow);

    // Challenges: from a friend (kept), a former friend and an unknown sender (both dropped and
    // deleted); the challenges badge drops by two, never below 0.
    f.core.mCachedUsers = {User("601", "k601"), User("602", "k602", 1)};
    f.core.mChallengesBadge = 1;
    f.core.mFriendsBadge = 3;
    f.root.calls.clear();
    news.rightTabPressed();
    auto fromFriend = Story("c1", "nimbus_challenge", "601", 20, 200);
    f.Invites({User("700", "k700", 1)}, {fromFriend, Story("c2", "nimbus_challenge", "602"),
                                         Story("c3", "nimbus_challenge", "999")});
    EXPECT_EQ(f.core.mChallengesBadge, 0);
    EXPECT_EQ(f.core.mRequests.end()[-2], "DeleteStory c2");
    EXPECT_EQ(f.core.mRequests.back(), "DeleteStory c3");
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"badge"});
    EXPECT_EQ(news.mRightCounter->mCounterLbl->Text(), "3");
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 2);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");
    EXPECT_EQ(f.ClassOf(1), "KAPPA_NewsFeedCell");

    // Selecting a row expands it; another row expands in one reload of the two rows.
    news.mMainTableView->TapRow({0, 1});
    EXPECT_EQ(f.ClassOf(1), "KAPPA_FriendChallengeAcceptCell");
    UI::TableViewCell* expanded = f.Cell(1);
    news.mMainTableView->TapRow({0, 1});  // already expanded: nothing
    EXPECT_EQ(f.Cell(1), expanded);
    news.mMainTableView->TapRow({0, 0});
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendReqAcceptCell");
    EXPECT_EQ(f.ClassOf(1), "KAPPA_NewsFeedCell");
    EXPECT_EQ(news.mCurrSelRow->row, 0);
    EXPECT_EQ(news.mPrevSelRow->row, 1);
    // Its close button collapses it.
    auto* accept = static_cast<KAPPA_FriendReqAcceptCell*>(f.Cell(0));
    ASSERT_TRUE(UI::Tap(*accept->mCloseBtnView));
    EXPECT_FALSE(news.mCurrSelRow);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");

    // An inviter without a known avatar gets the default icon and one redraw 3 seconds later,
    // which leaves the row the user opened meanwhile open; the rows it makes ask for no other.
    auto* request = static_cast<KAPPA_FriendRequestCell*>(f.Cell(0));
    EXPECT_EQ(request->mIconImgView->ImageName(), "default_avatar_40x40.png");
    const auto timer = news.mReloadAvatarsTimer;
    EXPECT_EQ(f.loop.TimeUntilFire(timer), 3);
    news.mMainTableView->TapRow({0, 0});
    f.loop.Advance(3);
    EXPECT_FALSE(f.loop.IsTimerValid(timer));
    EXPECT_EQ(news.mReloadAvatarsTimer, 0u);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendReqAcceptCell");
    news.mMainTableView->TapRow({0, 1});
    f.loop.Advance(30);
    EXPECT_EQ(f.ClassOf(1), "KAPPA_FriendChallengeAcceptCell");
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");

    // Leaving the invites tab resets its badge.
    f.root.calls.clear();
    news.leftTabPressed();
    EXPECT_EQ(f.core.mFriendsBadge, 0);
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"badge"});
    EXPECT_FALSE(news.mMustResetInvitesBadgeCount);
}

// The friend list failed: no sender is known not to be a friend, so every challenge is listed and
// none deleted (the cache alone may not hold the friends yet). Read again with the list, a former
// friend's and a stranger's go.
TEST(NewsFeedScreen, ChallengesAreKeptWhileTheFriendListIsNotKnown) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    f.core.mCachedUsers = {User("601", "k601"), User("602", "k602", 1)};
    const std::vector<std::shared_ptr<NewsFeed_Content>> challenges = {
        Story("c1", "nimbus_challenge", "601", 20, 200), Story("c2", "nimbus_challenge", "602"),
        Story("c3", "nimbus_challenge", "999")};
    const auto deletes = [&] {
        return std::count_if(f.core.mRequests.begin(), f.core.mRequests.end(),
                             [](const std::string& line) { return line.rfind("DeleteStory ", 0) == 0; });
    };
    f.core.mChallengesBadge = 3;
    news.rightTabPressed();
    f.Invites({}, challenges, false);
    EXPECT_EQ(deletes(), 0);
    EXPECT_EQ(f.core.mChallengesBadge, 3);
    EXPECT_EQ(news.mMainTableView->NumberOfRows(0), 3);

    news.rightTabPressed();
    f.Invites({}, challenges);
    EXPECT_EQ(deletes(), 2);
    EXPECT_EQ(f.core.mChallengesBadge, 1);
    EXPECT_EQ(news.mMainTableView->NumberOfRows(0), 1);
}

// An opened row stays open while its record is listed: the invitations read again (a pull, a
// late answer) with another invitation ahead of it, a late updates answer and the pictures'
// redraw keep it open where it stands now; a list without it closes it, and a tab left and
// chosen again opens none.
TEST(NewsFeedScreen, AListReadAgainKeepsTheOpenedRowWhileItIsListed) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    f.core.mCachedUsers = {User("601", "k601")};
    const auto challenge = Story("c1", "nimbus_challenge", "601", 20, 200);
    news.leftTabPressed();
    news.rightTabPressed();
    f.Invites({User("700", "k700", 1)}, {challenge});
    news.mMainTableView->TapRow({0, 0});
    ASSERT_EQ(f.ClassOf(0), "KAPPA_FriendReqAcceptCell");

    news.reloadTableViewDataSource(false);
    f.Invites({User("701", "k701", 1), User("700", "k700", 1)}, {challenge});
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 3);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");
    EXPECT_EQ(f.ClassOf(1), "KAPPA_FriendReqAcceptCell");
    EXPECT_EQ(f.ClassOf(2), "KAPPA_NewsFeedCell");
    f.Updates({Story("s1", "nimbus_score", "601", 20, 200)});
    news.updateView();
    EXPECT_EQ(f.ClassOf(1), "KAPPA_FriendReqAcceptCell");
    // The opened challenge's record comes anew with each answer: it is known by its story.
    news.mMainTableView->TapRow({0, 2});
    news.reloadTableViewDataSource(false);
    f.Invites({User("700", "k700", 1)}, {Story("c1", "nimbus_challenge", "601", 20, 200)});
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");
    EXPECT_EQ(f.ClassOf(1), "KAPPA_FriendChallengeAcceptCell");

    news.reloadTableViewDataSource(false);
    f.Invites({User("700", "k700", 1)}, {});
    EXPECT_FALSE(news.mCurrSelRow);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");

    news.mMainTableView->TapRow({0, 0});
    news.leftTabPressed();
    news.rightTabPressed();
    f.Invites({User("700", "k700", 1)}, {});
    EXPECT_FALSE(news.mCurrSelRow);
    EXPECT_EQ(f.ClassOf(0), "KAPPA_FriendRequestCell");
}

// The invites count as seen once the invites tab showed them: a tab opened and left before its
// rows came (as the interface opened from the game on another page passes through it) keeps the
// badge; a tab whose rows came resets it when left.
TEST(NewsFeedScreen, InvitesTabLeftBeforeItsRowsKeepsTheBadge) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    f.core.mCachedUsers = {User("601", "k601")};
    f.core.mFriendsBadge = 2;
    news.rightTabPressed();
    news.closingView();
    EXPECT_EQ(f.core.mFriendsBadge, 2);
    news.openingView();
    news.rightTabPressed();
    news.leftTabPressed();
    EXPECT_EQ(f.core.mFriendsBadge, 2);

    news.rightTabPressed();
    f.Invites({User("700", "k700", 1)}, {Story("c1", "nimbus_challenge", "601", 20, 200)});
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 2);
    news.closingView();
    EXPECT_EQ(f.core.mFriendsBadge, 0);
}

// Answers that arrive once the user signed out find no current user: the invites list, the
// expanded challenge and its launch, and a story's challenge go on without one.
TEST(NewsFeedScreen, AnswersAfterSigningOut) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    f.core.mCachedUsers = {User("601", "k601")};
    news.leftTabPressed();
    f.Updates({Story("s1", "nimbus_score", "601", 20, 200)});
    f.core.mbSignedOut = true;
    f.TakeEvents();
    news.newsFeedScoreChallenge({0, 0});
    for (const std::string& event : f.TakeEvents()) EXPECT_EQ(event.find("challenge"), std::string::npos) << event;

    f.core.mbSignedOut = false;
    news.rightTabPressed();
    f.core.mbSignedOut = true;
    f.Invites({}, {Story("c1", "nimbus_challenge", "601", 20, 200)});
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 1);
    news.mMainTableView->TapRow({0, 0});
    ASSERT_EQ(f.ClassOf(0), "KAPPA_FriendChallengeAcceptCell");
    news.launchFriendChallenge({0, 0});
    EXPECT_FALSE(news.isGameOwned(std::string("20")));
}

TEST(NewsFeedScreen, UpdatesRowsByKindAndTheBanner) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    news.leftTabPressed();
    EXPECT_EQ(f.core.mRequests.back(), "GetGamesOwned [500]");
    f.core.mCachedUsers = {User("601", "k601")};
    const std::vector<std::pair<const char*, const char*>> kinds = {
        {"nimbus_promotion", "KAPPA_NewsFeedPromotionCell"}, {"nimbus_score", "KAPPA_NewsFeedCell"},
        {"nimbus_achievement", "KAPPA_NewsFeedCell"},        {"nimbus_news", "KAPPA_NewsFeedNewsCell"},
        {"nimbus_info", "KAPPA_NewsFeedInfoCell"},           {"nimbus_gameplay", "KAPPA_NewsFeedCell"},
        {"", "KAPPA_NewsFeedInfoCell"}};
    std::vector<std::shared_ptr<NewsFeed_Content>> stories;
    for (size_t i = 0; i < kinds.size(); ++i) stories.push_back(Story("s" + std::to_string(i), kinds[i].first, "601"));
    auto banner = std::make_shared<Banner>();
    banner->m_iBannerId = 42;
    banner->m_URL = "https://more.example/page?productid=77&x=1";
    const auto png = QZTest::ReadFileBytes(std::string(QZ_SOCIAL_BUNDLE_DIR) + "/news_btn_bg.png");
    banner->m_ImgData = Fdn::Bytes(png.begin(), png.end());
    f.Updates(stories, banner);
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), int(kinds.size()));
    // The banner lies over the root below the table, which gives it room.
    ASSERT_NE(news.mFeedBanner, nullptr);
    const std::shared_ptr<UI::View> bannerView = news.mFeedBanner->GetView();
    EXPECT_EQ(bannerView->Superview(), f.root.window.get());
    EXPECT_EQ(bannerView->Frame(), UI::Rect::Make(10, 480 - 49 - 52, 300, 50));
    EXPECT_EQ(news.mMainTableView->Frame().size.height, news.mainTableViewHeight - 54);
    ASSERT_TRUE(UI::Tap(*bannerView));
    EXPECT_EQ(f.core.mTracking.back(), "track 80048 17=42 12=77");
    EXPECT_EQ(f.TakeEvents().back(), "link https://more.example/page?productid=77&x=1");

    const UI::Rect shown = news.mMainTableView->Frame();
    news.mMainTableView->SetFrame(UI::Rect::Make(0, 40, 320, 66 * 8));  // every row shown
    news.mMainTableView->ReloadData();
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(f.ClassOf(int(i)), kinds[i].second) << kinds[i].first;
    // The expanded cells of score, achievement and gameplay rows, tapped in the table as shown
    // (the banner lies where the taller table reached).
    news.mMainTableView->SetFrame(shown);
    for (const auto& [row, expanded] : std::vector<std::pair<int, const char*>>{
             {1, "KAPPA_NewsFeedScoreCell"}, {2, "KAPPA_NewsFeedAchievementCell"}, {5, "KAPPA_NewsFeedGameplayCell"}}) {
        news.mMainTableView->TapRow({0, row});
        EXPECT_EQ(f.ClassOf(row), expanded);
    }
    // A promotion always shows its launch button.
    news.mMainTableView->SetContentOffset({0, 0});
    auto* promotion = static_cast<KAPPA_NewsFeedPromotionCell*>(f.Cell(0));
    ASSERT_NE(promotion, nullptr);
    EXPECT_EQ(promotion->state, 1);
    EXPECT_EQ(promotion->mGetItLaunchBtnView->TitleForState(UI::ControlState::kNormal), f.Text(134));

    // The invites tab removes the banner and gives the table its height back; the updates tab
    // brings it back once the updates arrived.
    news.rightTabPressed();
    EXPECT_EQ(news.mFeedBanner, nullptr);
    EXPECT_EQ(bannerView->Superview(), nullptr);
    news.leftTabPressed();
    EXPECT_EQ(news.mFeedBanner, nullptr);
    f.Updates(stories, banner);
    ASSERT_NE(news.mFeedBanner, nullptr);
    EXPECT_EQ(news.mMainTableView->Frame().size.height, news.mainTableViewHeight - 54);
    news.rightTabPressed();
    EXPECT_EQ(news.mMainTableView->Frame().size.height, news.mainTableViewHeight);
    // A banner without a picture it can draw is not shown: no empty strip lies where the table
    // ends, taking its clicks, and the table gets its whole height back.
    for (const std::optional<Fdn::Bytes>& picture : {std::optional<Fdn::Bytes>(), std::optional(Fdn::Bytes{'n', 'o'})}) {
        SCOPED_TRACE(picture ? "bytes that are no image" : "no picture");
        auto blank = std::make_shared<Banner>(*banner);
        blank->m_ImgData = picture;
        news.leftTabPressed();
        f.Updates(stories, banner);
        ASSERT_NE(news.mFeedBanner, nullptr);
        news.leftTabPressed();
        f.Updates(stories, blank);
        EXPECT_EQ(news.mFeedBanner, nullptr);
        EXPECT_EQ(news.mMainTableView->Frame().size.height, news.mainTableViewHeight);
        const UI::View* touched = UI::TouchAt(*f.root.window, {160, 480 - 49 - 27});
        EXPECT_TRUE(touched && touched->IsDescendantOf(news.GetView().get()));
    }
    news.leftTabPressed();
    f.Updates(stories, banner);
    news.closingView();
    EXPECT_EQ(news.mFeedBanner->GetView()->Superview(), nullptr);
    EXPECT_EQ(f.root.calls.back(), "resize 0");
}

TEST(NewsFeedScreen, StoryCells) {
    Fixture f;
    auto score = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedScoreCell>(f.social);
    ASSERT_TRUE(score);
    // The title font follows the text's width in the button: a wide text gets the small size.
    score->setButtonState(1);
    score->viewWillAppear(false);
    EXPECT_EQ(score->mChallengeLaunchBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 12));
    EXPECT_EQ(score->mProfileBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 12));
    const UI::Rect action = score->mChallengeLaunchBtnView->Frame();
    score->mChallengeLaunchBtnView->SetFrame(UI::Rect::Make(action.origin.x, action.origin.y, 30, action.size.height));
    score->mProfileBtnView->SetFrame(UI::Rect::Make(64, 34, 20, 26));
    score->viewWillAppear(false);
    EXPECT_EQ(score->mChallengeLaunchBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 11));
    EXPECT_EQ(score->mProfileBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 10));
    EXPECT_FALSE(score->mIsSelectable);

    // State 0 leaves one button: the profile button in the action button's place; a later state
    // puts it back.
    auto achievement = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedAchievementCell>(f.social);
    ASSERT_TRUE(achievement);
    const UI::Rect profile = achievement->mProfileBtnView->Frame();
    achievement->setButtonState(0);
    EXPECT_TRUE(achievement->mLaunchChallengeBtnView->IsHidden());
    EXPECT_EQ(achievement->mProfileBtnView->Frame(), achievement->mLaunchChallengeBtnView->Frame());
    achievement->setButtonState(4);
    EXPECT_FALSE(achievement->mLaunchChallengeBtnView->IsHidden());
    EXPECT_EQ(achievement->mProfileBtnView->Frame(), profile);
    EXPECT_EQ(achievement->mLaunchChallengeBtnView->TitleForState(UI::ControlState::kNormal), f.Text(34));
    EXPECT_TRUE(achievement->mIsSelectable);
    // The title line: the name fits its text, the separator and date follow, the date's right edge stays.
    const double dateRight = achievement->mDescriptionLblView->Frame().MaxX();
    achievement->setTitle("Al");
    const UI::Rect name = achievement->mNameLblView->Frame();
    EXPECT_LT(name.size.width, 30);
    EXPECT_EQ(achievement->mSeparator->Frame().origin.x, name.MaxX() + 3);
    EXPECT_EQ(achievement->mDescriptionLblView->Frame().origin.x, achievement->mSeparator->Frame().MaxX());
    EXPECT_EQ(achievement->mDescriptionLblView->Frame().MaxX(), dateRight);

    // An information cell grows its description up to the nib's height.
    auto info = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedInfoCell>(f.social);
    ASSERT_TRUE(info);
    info->setDescText("One line");
    const double one = info->mDescriptionLblView->Frame().size.height;
    EXPECT_LT(one, info->mOriginalLabelRect.size.height);
    info->setDescText(std::string(400, 'w') + " end");
    EXPECT_GT(info->mDescriptionLblView->Frame().size.height, one);
    EXPECT_LE(info->mDescriptionLblView->Frame().size.height, info->mOriginalLabelRect.size.height);
    EXPECT_EQ(info->mDescriptionLblView->Frame().size.width, info->mOriginalLabelRect.size.width);

    // A missing picture shows the default avatar.
    info->iconUrlDoneLoading(Fdn::Dictionary());
    EXPECT_EQ(info->mImageView->ImageName(), "default_avatar_40x40.png");
    EXPECT_NE(info->mImageView->GetImage(), nullptr);

    // The compact row: more indicator and selectable, or the get-it button.
    auto compact = KAPPA_TableViewCell::createCell<KAPPA_NewsFeedCell>(f.social);
    compact->showGetIt();
    EXPECT_TRUE(compact->mMoreImgView->IsHidden());
    EXPECT_FALSE(compact->mGetItBtnView->IsHidden());
    EXPECT_FALSE(compact->mIsSelectable);
    compact->setMoreButton(true);
    EXPECT_FALSE(compact->mMoreImgView->IsHidden());
    EXPECT_TRUE(compact->mGetItBtnView->IsHidden());
    EXPECT_TRUE(compact->mIsSelectable);
}

// The updates tab with stories from game 20 (product 200) by user 601.
struct Stories : Fixture {
    Stories() {
        core.mCachedUsers = {User("601", "k601")};
        Open();
        news->leftTabPressed();
    }
    void Load(std::vector<std::shared_ptr<NewsFeed_Content>> stories) {
        Updates(stories);
        TakeEvents();
        core.mTracking.clear();
    }
};

TEST(NewsFeedScreen, StoryActionsAsRecordedByTheCore) {
    Stories f;
    auto promotion = Story("p", "nimbus_promotion", "601", 20, 200);
    promotion->m_actionLinks = {std::make_shared<NewsFeed_ActionLink>()};
    promotion->m_actionLinks[0]->m_link = "https://promo.example/x";
    f.Load({promotion, Story("s", "nimbus_score", "601", 20, 200), Story("g", "nimbus_gameplay", "601", 20, 200),
            Story("a", "nimbus_achievement", "601", 20, 200), Story("n", "nimbus_news", "601", 1, 1)});
    KAPPA_NewsViewController& news = *f.news;

    // Launch and get-it of a promotion differ only in their telemetry label.
    news.newsFeedPromotionLaunch({0, 0});
    news.newsFeedPromotionGetIt({0, 0});
    EXPECT_EQ(f.core.mTracking, (std::vector<std::string>{"track 80047 15=Launch 12=200", "track 80047 15=Get Game 12=200"}));
    EXPECT_EQ(f.TakeEvents(), (std::vector<std::string>{"link https://promo.example/x", "link https://promo.example/x"}));
    // A link the system cannot open shows the error popup; a story without links opens nothing.
    f.core.mOpenLinkResult = 0;
    news.newsFeedPromotionLaunch({0, 0});
    EXPECT_EQ(f.popups.ErrorCount(), 1u);
    f.popups.closePopupErrorMessage();
    f.TakeEvents();
    news.newsFeedNewsGoTo({0, 4});
    EXPECT_TRUE(f.TakeEvents().empty());
    EXPECT_EQ(f.popups.ErrorCount(), 0u);
    f.core.mOpenLinkResult = 1;
    // A row of another kind does nothing.
    news.newsFeedNewsGoTo({0, 0});
    news.newsFeedScoreLaunch({0, 3});
    EXPECT_TRUE(f.TakeEvents().empty());

    // Launch, challenge and profile; gameplay reports "Score_NewsFeed".
    f.core.mTracking.clear();
    news.newsFeedScoreLaunch({0, 1});
    news.newsFeedGameplayLaunch({0, 2});
    news.newsFeedAchievementLaunch({0, 3});
    news.newsFeedGameplayChallenge({0, 2});
    news.newsFeedAchievementProfile({0, 3});
    EXPECT_EQ(f.TakeEvents(), (std::vector<std::string>{"launchParams 20 200 Score_NewsFeed (null)",
                                                        "launchParams 20 200 Score_NewsFeed (null)",
                                                        "launchParams 20 200 Achievement_NewsFeed (null)", "exit",
                                                        "challenge 500 601 20 200 Score_NewsFeed"}));
    EXPECT_EQ(f.core.mTracking.end()[-2], "track 80047 15=Challenge 12=200");
    EXPECT_EQ(f.core.mTracking.back(), "track 80047 15=Profile 12=200");
    EXPECT_EQ(f.root.calls.back(), "profile 601");

    // Buying: product 1 with sell 1 opens the more-games link; others their product page.
    f.core.mTracking.clear();
    news.buyAction(4);
    news.buyAction(1);
    news.buyAction(99);  // no such row
    EXPECT_EQ(f.core.mTracking, (std::vector<std::string>{"track 30001 15=KAPPA Profile 0=(null)", "track 80047 15=Get It 12=200"}));
    const std::vector<std::string> links = f.TakeEvents();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], "link " + f.broker.getMoreGamesLink());
    EXPECT_EQ(links[1], "link " + f.broker.getProductLink(200));

    // The launch-error popup names the game; its get-it button goes to the store page.
    auto game = std::make_shared<GameInfo>();
    game->m_title = "Zorb Racer";
    f.core.mGameInfos[20] = game;
    news.showLaunchErrorPopup({0, 1});
    ASSERT_NE(f.popups.current(), nullptr);
    EXPECT_NE(f.popups.current()->mMessageLblView->Text().find("Zorb Racer"), std::string::npos);
    EXPECT_EQ(f.popups.current()->mButton1View->TitleForState(UI::ControlState::kNormal), f.Text(110));
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.popups.ErrorCount(), 0u);
    EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"link " + f.broker.getProductLink(200)});
}

// The invites tab with one invitation (row 0) and one challenge (row 1) from friend 601.
struct InvitesTab : Fixture {
    InvitesTab() {
        core.mCachedUsers = {User("601", "k601")};
        Open();
        news->rightTabPressed();
        challenge->m_metadata = "/challenge/42?score=7";
        challenge->m_challengeable = true;
        Invites({User("700", "k700", 1)}, {challenge});
        TakeEvents();
        core.mRequests.clear();
        core.mTracking.clear();
    }
    std::shared_ptr<NewsFeed_Content> challenge = Story("c1", "nimbus_challenge", "601", 20, 200);
};

TEST(NewsFeedScreen, InvitationRequestsOneAtATime) {
    InvitesTab f;
    KAPPA_NewsViewController& news = *f.news;
    news.acceptFriend({0, 0});
    news.acceptFriend({0, 0});  // ignored while the first runs
    news.rejectFriend({0, 0});
    EXPECT_EQ(f.core.mRequests.size(), 1u);
    EXPECT_EQ(f.core.mRequests[0].rfind("AcceptInvite k700 nimbus_push_friendaccept", 0), 0u);
    EXPECT_EQ(f.core.mTracking, std::vector<std::string>{"track 80045 0=(null) 0=(null)"});
    EXPECT_EQ(f.popups.mPopupMessageViewController()->mTitleLblView->Text(), f.Text(401));
    // A success opens the invites tab again and loads it.
    f.Answer(199, "AcceptInvite");
    EXPECT_FALSE(news.mNetworkOpInProgress);
    EXPECT_EQ(f.TakeEvents().front(), "clearReceivedInvites");
    EXPECT_EQ(f.popups.ErrorCount(), 0u);

    // A failed ignore shows the error popup; a failed block too, without reloading.
    f.Invites({User("700", "k700", 1)}, {f.challenge});
    f.core.mRequests.clear();
    news.ignoreFriendChallenge({0, 1});
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"DeleteStory c1"});
    f.Answer(48, "DeleteStory");
    EXPECT_EQ(f.popups.ErrorCount(), 1u);
    f.popups.closePopupErrorMessage();
    f.Invites({User("700", "k700", 1)}, {f.challenge});
    f.core.mRequests.clear();
    news.blockUserAtIndex({0, 0});
    f.Answer(208, "BlockUser k700");
    EXPECT_EQ(f.popups.ErrorCount(), 1u);
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"BlockUser k700"});
    f.popups.closePopupErrorMessage();

    // An accept on a row that is not an invitation asks nothing and ends its wait.
    news.acceptFriend({0, 1});
    EXPECT_FALSE(news.mNetworkOpInProgress);
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    // Cancelling the loading popup forgets every wait.
    news.reportUserAtIndex({0, 0}, "spam");
    EXPECT_EQ(f.core.mRequests.back(), "ReportUser k700 1 spam");
    const int32_t report = f.core.IdOf("ReportUser");
    f.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_FALSE(news.mNetworkOpInProgress);
    const auto& asked = f.core.mRequests;
    EXPECT_NE(std::find(asked.begin(), asked.end(), "cancel " + std::to_string(report)), asked.end());
    f.core.Answer(SocialEvent(239), report);
    EXPECT_FALSE(news.mNetworkOpInProgress);
}

TEST(NewsFeedScreen, TakingUpAChallenge) {
    struct Case {
        const char* name;
        bool owned, installed, current, hostChallengeable;
        const char* metadata;
        std::vector<std::string> events;
        bool popup;
    };
    const std::vector<Case> cases = {
        {"not owned: store page", false, false, false, true, "/c", {"link STORE"}, false},
        {"owned, not installed: popup", true, false, false, true, "/c", {}, true},
        {"installed, challengeable", true, true, false, true, "/challenge/42?score=7",
         {"exit", "launchURL /challenge/42?score=7 20 200 Challenge_NewsFeed"}, false},
        {"installed, this game not challengeable", true, true, false, false, "/c",
         {"exit", "launch 20 200 Challenge_NewsFeed"}, false},
        {"the current game, installed", false, true, true, true, "/c", {"exit", "launchURL /c 20 200 Challenge_NewsFeed"}, false},
        {"metadata with a scheme", true, true, false, true, "javascript:alert(1)",
         {"exit", "launch 20 200 Challenge_NewsFeed"}, false},
        {"metadata with a control character", true, true, false, true, "/c\nX",
         {"exit", "launch 20 200 Challenge_NewsFeed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvitesTab f;
        if (c.owned) f.core.mCurrentUser->gamesOwned = GameList{[] {
            auto game = std::make_shared<GameInfo>();
            game->m_sellId = 20;
            return game;
        }()};
        if (c.installed) f.core.mInstalled.insert(20);
        if (c.current) f.core.mAppSellId = 20;
        auto host = std::make_shared<GameInfo>();
        host->m_isChallengeable = c.hostChallengeable;
        host->m_title = "Zorb Racer";
        f.core.mGameInfos[f.core.mAppSellId] = host;
        f.core.mGameInfos[20] = host;
        f.news->mInvitesList->back()->mMetadata = c.metadata;
        f.news->launchFriendChallenge({0, 1});
        std::vector<std::string> expected;
        for (const std::string& e : c.events) expected.push_back(e == "link STORE" ? "link " + f.broker.getProductLink(200) : e);
        EXPECT_EQ(f.TakeEvents(), expected);
        EXPECT_EQ(f.popups.ErrorCount(), c.popup ? 1u : 0u);
        if (c.installed) {
            EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"DeleteStory c1"});
        }
        if (c.popup) {
            EXPECT_NE(f.popups.current()->mMessageLblView->Text().find("Zorb Racer"), std::string::npos);
            f.popups.current()->button1Pressed();
            EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{"link " + f.broker.getProductLink(200)});
        }
    }
}

// The updates tab with an expanded score row and the banner, as the root lays it out on a phone.
TEST(NewsFeedScreen, TreeDumpGoldenAndRenderedProbes) {
    Stories f;
    auto banner = std::make_shared<Banner>();
    banner->m_iBannerId = 7;
    const auto png = QZTest::ReadFileBytes(std::string(QZ_SOCIAL_BUNDLE_DIR) + "/no_invites_icon.png");
    banner->m_ImgData = Fdn::Bytes(png.begin(), png.end());
    f.core.mInstalled.insert(20);
    f.Updates({Story("s1", "nimbus_score", "601", 20, 200), Story("i1", "nimbus_info", "601"),
               Story("p1", "nimbus_promotion", "601", 20, 200)},
              banner);
    KAPPA_NewsViewController& news = *f.news;
    news.mMainTableView->TapRow({0, 0});
    ASSERT_EQ(f.ClassOf(0), "KAPPA_NewsFeedScoreCell");
    news.mUpdateHeaderView->setMLastUpdateDate(std::nullopt);

    const std::string dump = UI::DumpTree(*f.root.window);
    const std::string goldenPath = QZ_TEST_DATA_DIR "/social/ui/news_updates.golden";
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(QZTest::WriteFileText(goldenPath, dump));
    }
    const auto golden = QZTest::ReadFileBytes(goldenPath);
    EXPECT_EQ(dump, std::string(golden.begin(), golden.end())) << dump;

    UI::Renderer renderer(f.application.Text());
    ASSERT_TRUE(renderer.Render(*f.root.window));
    QZTest::TempDir out;
    ASSERT_TRUE(renderer.WritePng(out / "news_updates.png"));
    auto probe = [&](int x, int y, std::vector<int> rgb) {
        const std::vector<uint8_t> p = renderer.PixelAt(x, y);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), rgb) << x << "," << y;
    };
    const UI::Rect bannerFrame = news.mFeedBanner->GetView()->Frame();
    probe(int(bannerFrame.MidX()), int(bannerFrame.MidY()), {0x34, 0x49, 0x5e});  // the banner's picture
    // After the reload the table rests 6 points down (its top content inset).
    EXPECT_EQ(news.mMainTableView->ContentOffset().y, -6);
    // The expanded score row's buttons (row 0 at y 44 + 22 + 40 + 6, under the tabs), and its avatar.
    probe(64 + 4, 44 + 22 + 40 + 6 + 34 + 2, {0x24, 0x71, 0xa3});   // profile
    probe(172 + 4, 44 + 22 + 40 + 6 + 34 + 2, {0x24, 0x71, 0xa3});  // launch (the game is installed)
    probe(12, 44 + 22 + 40 + 6 + 12, {0x9a, 0x9a, 0x9a});           // the default avatar
    probe(160, 44 + 40 + 6 + 66 * 3 + 20, {0xff, 0xff, 0xff}); // below the rows
}

}  // namespace

namespace {

// A story's "x" collapses its opened row: shown where a row opens into another cell (a score),
// and not on the rows drawn the same opened or closed (promotion, news, information), where it
// would do nothing.
TEST(NewsFeedScreen, TheCloseButtonShowsOnlyWhereItClosesARow) {
    Fixture f;
    KAPPA_NewsViewController& news = f.Open();
    news.leftTabPressed();
    f.core.mCachedUsers = {User("601", "k601")};
    const char* kinds[] = {"nimbus_promotion", "nimbus_news", "nimbus_info", "nimbus_score"};
    std::vector<std::shared_ptr<NewsFeed_Content>> stories;
    for (const char* kind : kinds) stories.push_back(Story(kind, kind, "601"));
    f.Updates(stories);
    ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(kinds[row]);
        news.DidSelectRow(*news.mMainTableView, {0, row});
        auto* cell = dynamic_cast<KAPPA_NewsFeedSuperCell*>(f.Cell(row));
        ASSERT_NE(cell, nullptr) << f.ClassOf(row);
        ASSERT_NE(cell->mCloseBtnView, nullptr);
        const bool closes = row == 3;
        EXPECT_EQ(cell->mCloseBtnView->IsHidden(), !closes);
        if (!closes) continue;
        EXPECT_EQ(f.ClassOf(row), "KAPPA_NewsFeedScoreCell");
        ASSERT_TRUE(UI::Tap(*cell->mCloseBtnView));
        EXPECT_EQ(f.ClassOf(row), "KAPPA_NewsFeedCell");
    }
}

// A change sent and never answered (its request ended by the time-out, event 36) may have been
// made: the screen says its outcome is not known, in a popup without the error mark, instead of
// the generic error; the invites tab is read again (what may have changed shows); a report says
// it is not sent again. Cancel on a change's progress says that only the wait stopped, and the tab
// is read again.
TEST(NewsFeedScreen, AChangeWithoutAnAnswerSaysItsOutcomeIsNotKnown) {
    struct Case {
        const char* name;
        std::function<void(KAPPA_NewsViewController&)> act;
        const char* request;
        int32_t message;
        bool readsAgain;
    };
    const Case cases[] = {
        {"accept", [](auto& n) { n.acceptFriend({0, 0}); }, "AcceptInvite", 421, true},
        {"decline", [](auto& n) { n.rejectFriend({0, 0}); }, "RejectInvitation", 421, true},
        {"ignore", [](auto& n) { n.ignoreFriendChallenge({0, 1}); }, "DeleteStory", 421, true},
        {"block", [](auto& n) { n.blockUserAtIndex({0, 0}); }, "BlockUser", 421, true},
        {"report", [](auto& n) { n.reportUserAtIndex({0, 0}, "spam"); }, "ReportUser", 422, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvitesTab f;
        c.act(*f.news);
        f.core.Answer(SocialEvent(36), f.core.IdOf(c.request));
        KAPPA_PopupErrorMessageViewController* popup = f.popups.current();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(f.popups.ErrorCount(), 1u);
        EXPECT_EQ(popup->mTitleLblView->Text(), f.Text(420));
        EXPECT_EQ(popup->mMessageLblView->Text(), f.Text(c.message));
        EXPECT_TRUE(popup->mErrorImgView->IsHidden());
        EXPECT_FALSE(f.news->mNetworkOpInProgress);
        const std::vector<std::string> events = f.TakeEvents();
        EXPECT_EQ(std::count(events.begin(), events.end(), "clearReceivedInvites"), c.readsAgain ? 1 : 0);
        const auto& asked = f.core.mRequests;
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetReceivedInvites"), c.readsAgain ? 1 : 0);
    }

    InvitesTab f;
    f.news->ignoreFriendChallenge({0, 1});
    f.popups.mPopupMessageViewController()->cancelPressed();
    ASSERT_NE(f.popups.current(), nullptr);
    EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(424));
    EXPECT_EQ(std::count(f.core.mRequests.begin(), f.core.mRequests.end(), "GetReceivedInvites"), 1);
}

// The invites tab read again after a change with no answer, that read failing too: the rows on
// show stay (no "No invites", which only an answer shows) with the badge, and "Cannot connect"
// says why: the root's, for a time-out it heard, else the screen's own. The next answer is shown.
TEST(NewsFeedScreen, AFailedReadKeepsTheInvitesOnShow) {
    for (const bool timedOut : {true, false}) {
        SCOPED_TRACE(timedOut ? "time-out" : "failure event");
        InvitesTab f;
        KAPPA_NewsViewController& news = *f.news;
        f.core.mChallengesBadge = 2;
        ASSERT_EQ(news.mMainTableView->NumberOfRows(0), 2);
        news.rejectFriend({0, 0});
        f.core.Answer(SocialEvent(36), f.core.IdOf("RejectInvitation"));
        ASSERT_NE(f.popups.current(), nullptr);
        EXPECT_EQ(f.popups.current()->mTitleLblView->Text(), f.Text(420));
        f.popups.closePopupErrorMessage();
        if (timedOut) {
            for (const char* request : {"GetReceivedInvites", "GetFriendList", "GetChallengeFeeds"}) f.Answer(36, request);
        } else {
            f.Answer(172, "GetReceivedInvites");
            f.Answer(102, "GetFriendList");
            f.Answer(156, "GetChallengeFeeds");
        }
        EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
        EXPECT_EQ(news.mMainTableView->NumberOfRows(0), 2);
        ASSERT_TRUE(news.mInvitesList);
        EXPECT_EQ(news.mInvitesList->size(), 2u);
        EXPECT_EQ(f.core.mChallengesBadge, 2);
        if (timedOut) {
            EXPECT_EQ(f.popups.ErrorCount(), 0u);
        } else {
            ASSERT_NE(f.popups.current(), nullptr);
            EXPECT_EQ(f.popups.current()->mMessageLblView->Text(), f.Text(286));
            f.popups.closePopupErrorMessage();
        }
        // The server answers again: its list (empty now) is shown.
        news.rightTabPressed();
        f.Invites({}, {});
        EXPECT_EQ(news.mInvitesList->size(), 0u);
        EXPECT_EQ(news.mMainTableView->NumberOfRows(0), 1);
    }
}

}  // namespace
