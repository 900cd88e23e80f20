// The profile rows over the bundle's nibs: detail lines (limit, blanks, a wrapping e-mail), the
// avatar through the picture cache against a loopback file server, the games row's tiles and
// their actions by friendship, and the own profile drawn: a tree dump and a rendered PNG.
#include "social/ui/KAPPA_ProfileCells.h"

#include <gtest/gtest.h>

#include "social/core/GameInfo.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "tests/net/game/StaticFileServer.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/KappaUiServices.h"
#include "tests/social/support/PictureFixture.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

// A game view delegate that writes each call down as text, so that a test can compare what a
// button press led to. Both texts put the product id before the sell id. It keeps references to
// the core and the broker and owns neither, so it must not outlive them.
struct Games final : KAPPA_GameViewDelegate {
    Games(ISocialCore& core, KAPPA_DataManager& broker) : core(core), broker(broker) {}
    void showLaunchErrorPopup(int32_t product, int32_t sell) override {
        calls.push_back("launchError " + std::to_string(product) + " " + std::to_string(sell));
    }
    void buyAction(int32_t product, int32_t sell) override {
        calls.push_back("buy " + std::to_string(product) + " " + std::to_string(sell));
    }
    ISocialCore& ProfileCore() override { return core; }
    KAPPA_DataManager& ProfileBroker() override { return broker; }
    ISocialCore& core;
    KAPPA_DataManager& broker;
    std::vector<std::string> calls;
};

// Takes the sell id first, the reverse of the delegate's calls: Game(31, 310) comes back from a
// press as "buy 310 31". Fields other than the two ids keep their defaults.
std::shared_ptr<GameInfo> Game(int32_t sell, int32_t product) {
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = sell;
    game->m_productId = product;
    return game;
}

// The services with user 500 signed in. The games member binds to core and broker while the
// fixture is being built, which works because the base class that holds them is complete by then.
struct ProfileCellsFixture : QZTest::KappaUiServices {
    ProfileCellsFixture() {
        core.mpTexts = social.sharedStringManager();
        auto me = std::make_shared<SocialUser>();
        me->qzmobileUserId = "500";
        me->keystoneId = "k500";
        core.mCurrentUser = me;
    }
    // Expected wordings are looked up by number in the same string manager the core was given, so
    // the tests don't depend on the text itself.
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    Games games{core, broker};
};

TEST(ProfileCells, DetailLinesSkipBlanksStopAtFiveAndMakeRoomForAWrappedEmail) {
    ProfileCellsFixture f;
    auto cell = KAPPA_TableViewCell::createCell<KAPPA_ProfileInfoCell>(f.social);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->mEntries.size(), 5u);
    EXPECT_EQ(cell->mLogoutBtn->Text(), f.Text(139));
    EXPECT_EQ(cell->mEditButton->TitleForState(UI::ControlState::kNormal), f.Text(252));
    // Read before any line is filled, because the wrapped e-mail makes its own line taller later.
    const double lineHeight = cell->mEntries[0]->Frame().size.height;

    // One call to activateEntry, with the result it should return in added.
    struct Line {
        int32_t category;
        std::string value;
        bool added;
    };
    const std::string email = "a.very.long.address.for.two.lines@players.example.com";
    // Categories 11, 6, 7, 2 and 3 fill entries 0 to 4 in that order. Categories 10 and 4 are
    // blank, one of whitespace and one empty, and use up no entry. Category 5 has a value but
    // comes when all five entries are taken, so it is refused too.
    const std::vector<Line> lines = {{11, "3 days ago", true}, {10, " \t\n", false}, {6, email, true}, {4, "", false},
                                     {7, "555 0100", true},    {2, "ann", true},     {3, "Oslo", true}, {5, "30", false}};
    for (const Line& line : lines) EXPECT_EQ(cell->activateEntry(line.category, line.value), line.added) << line.value;
    EXPECT_EQ(cell->mNumEntries, 5);

    // No gap for the blanks; the e-mail takes two lines and the lines below move down by the growth.
    const auto& e = cell->mEntries;
    EXPECT_EQ(e[0]->mCategoryLbl->Text(), f.Text(131));
    // Entry 1 holds the e-mail, which shows that the blank category 10 before it left no hole.
    EXPECT_EQ(e[1]->mCategoryLbl->Text(), f.Text(68));
    EXPECT_EQ(e[1]->mDataLbl->Text(), email);
    EXPECT_EQ(e[1]->mDataLbl->NumberOfLines(), 2);
    EXPECT_EQ(e[0]->mDataLbl->NumberOfLines(), 1);
    EXPECT_GT(e[1]->Frame().size.height, lineHeight);
    EXPECT_EQ(e[1]->Frame().origin.y, e[0]->Frame().origin.y + e[0]->Frame().size.height);
    EXPECT_EQ(e[2]->Frame().origin.y, e[1]->Frame().origin.y + e[1]->Frame().size.height);
    // Of the four lines above entry 4, three have the plain height and one is the e-mail's. With a
    // plain height of 20 and an e-mail line of 34, the offset would be 80 + 14 = 94.
    EXPECT_EQ(e[4]->Frame().origin.y, e[0]->Frame().origin.y + lineHeight * 4 + (e[1]->Frame().size.height - lineHeight));
    // The value starts 2 points after its fitted category and reaches the line's right edge.
    const UI::Rect category = e[2]->mCategoryLbl->Frame(), value = e[2]->mDataLbl->Frame();
    EXPECT_EQ(value.origin.x, category.origin.x + category.size.width + 2);
    EXPECT_EQ(value.origin.x + value.size.width, e[2]->Frame().size.width);

    // Cleared for reuse: hidden, empty and counted from the first line again, at the first line's place.
    const double top = e[0]->Frame().origin.y;
    cell->clearEntry();
    EXPECT_EQ(cell->mNumEntries, 0);
    EXPECT_TRUE(e[1]->IsHidden());
    EXPECT_EQ(e[1]->mDataLbl->Text(), "");
    // The new value must land in entry 0 again, at the y noted before the clearing.
    EXPECT_TRUE(cell->activateEntry(7, "555"));
    EXPECT_EQ(e[0]->Frame().origin.y, top);
}

// The same address is set three times: twice before the loop has run, and once after the picture
// has arrived. The server must still see a single request.
TEST(ProfileCells, AnAvatarAddressIsFetchedOnceAndAMissingPictureShowsTheDefault) {
    ProfileCellsFixture f;
    QZTest::TempDir work, served;
    QZTest::Pictures::MakeJpeg(work, served / "me.jpg");
    QZTest::StaticFileServer server(served.Path(), work);
    ASSERT_NE(server.Port(), 0);
    auto cell = KAPPA_TableViewCell::createCell<KAPPA_ProfileFriendInfoCell>(f.social);
    ASSERT_TRUE(cell);
    const std::string url = server.Base() + "/me.jpg";
    cell->setAvatarImg(url);
    EXPECT_EQ(cell->mAvatarImg->ImageName(), "default_avatar.png");
    cell->setAvatarImg(url);
    // The default picture has a name and the downloaded one has none, so an empty name is the sign
    // that the download is on show.
    ASSERT_TRUE(f.loop.RunUntil([&] { return cell->mAvatarImg->ImageName().empty(); }, 10));
    cell->setAvatarImg(url);
    // The condition is never true, so the loop runs for its whole time limit and a needless second
    // request would have time to reach the server before the paths are compared.
    f.loop.RunUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/me.jpg"});
    EXPECT_NE(cell->mAvatarImg->GetImage(), nullptr);

    cell->setAvatarImg(server.Base() + "/missing.jpg");
    // The default's name alone would not prove that a fetch was tried, so the test first waits
    // until the server has seen the second path.
    ASSERT_TRUE(f.loop.RunUntil([&] { return server.Paths().size() == 2; }, 10));
    f.loop.RunUntil([] { return false; }, 0.2);
    EXPECT_EQ(cell->mAvatarImg->ImageName(), "default_avatar.png");
    EXPECT_NE(cell->mAvatarImg->GetImage(), nullptr);
}

TEST(ProfileCells, GamesRowTilesRowsAndCounter) {
    ProfileCellsFixture f;
    // Each row of up to four tiles adds 94 to a base of 45: four games need one row, 45 + 94 =
    // 139, and six need two, 45 + 188 = 233.
    EXPECT_EQ(KAPPA_ProfileGamesCell::getNewHeight(0), 45);
    EXPECT_EQ(KAPPA_ProfileGamesCell::getNewHeight(4), 139);
    EXPECT_EQ(KAPPA_ProfileGamesCell::getNewHeight(6), 233);

    auto cell = KAPPA_TableViewCell::createCell<KAPPA_ProfileGamesCell>(f.social);
    ASSERT_TRUE(cell);
    cell->removeGames();
    EXPECT_TRUE(cell->mActivityIndicatorView->IsAnimating());
    cell->setDelegate(&f.games);
    auto me = f.core.mCurrentUser;
    for (int32_t i = 1; i <= 5; ++i) cell->addGame(Game(10 + i, 100 + i), me);
    // Sell id 1 with product id 1 makes the "more games" tile. It takes a place among the entries
    // but is not counted as a game, hence 6 entries and a counter of 5.
    cell->addGame(Game(1, 1), me);
    cell->stopAnimation();
    EXPECT_FALSE(cell->mActivityIndicatorView->IsAnimating());
    EXPECT_EQ(cell->mNumGames, 5);
    EXPECT_EQ(cell->mNumGameEntries, 6);
    EXPECT_EQ(cell->mCounter->mCounterLbl->Text(), "5");
    const auto tiles = cell->Tiles();
    ASSERT_EQ(tiles.size(), 6u);
    const UI::Size size = tiles[0]->Frame().size;
    EXPECT_EQ(tiles[0]->Frame().origin, (UI::Point{22, 33}));
    // Tiles stand 4 points apart, four to a row: index 3 ends the first row and index 4 starts the
    // second, back at x 22.
    EXPECT_EQ(tiles[3]->Frame().origin, (UI::Point{22 + 3 * (size.width + 4), 33}));
    EXPECT_EQ(tiles[4]->Frame().origin, (UI::Point{22, 33 + size.height + 4}));
    EXPECT_EQ(tiles[5]->mGameActionType, KAPPA_GameView::kMoreGames);
    EXPECT_EQ(tiles[5]->mGameImg->ImageName(), "more_games.png");
    EXPECT_EQ(tiles[5]->mGameBtn->TitleForState(UI::ControlState::kNormal), f.Text(134));
    // Only the cell was given the delegate, so the recorded call also shows that the tile reaches
    // it.
    tiles[5]->gameBtnAction();
    EXPECT_EQ(f.games.calls, std::vector<std::string>{"buy 1 1"});

    // Emptied for reuse, the counter hides.
    cell->removeGames();
    EXPECT_TRUE(cell->Tiles().empty());
    EXPECT_EQ(cell->mNumGameEntries, 0);
    EXPECT_TRUE(cell->mCounter->mCounterLbl->IsHidden());
}

TEST(ProfileCells, ATileActsByTheGameAndTheFriendship) {
    ProfileCellsFixture f;
    f.core.mInstalled = {30};
    auto info = Game(30, 300);
    info->m_isChallengeable = true;
    // The challengeable flag is set only on the core's own record of game 30. The Game handed to
    // the tile below lacks it, so the tile has to get it from the core.
    f.core.mGameInfos[30] = info;
    struct Case {
        int32_t isFriend;
        int32_t sell;
        int32_t type;
        int32_t title;
        std::string event;
    };
    // Game 30 is installed: a friendship value of 2 gives Challenge and 1 gives Launch. Game 31 is
    // not installed, so it gives Get It. Product ids are ten times the sell id, 30 to 300 and 31
    // to 310.
    for (const Case& c : {Case{2, 30, KAPPA_GameView::kChallenge, 38, "challenge 500 601 30 300 Profile_Page"},
                          Case{1, 30, KAPPA_GameView::kLaunch, 134, "launch 30 300 Profile_Page"},
                          Case{1, 31, KAPPA_GameView::kGetIt, 34, ""}}) {
        SCOPED_TRACE(c.sell * 10 + c.isFriend);
        auto other = std::make_shared<SocialUser>();
        other->qzmobileUserId = "601";
        other->keystoneId = "k601";
        other->is_friend = c.isFriend;
        auto tile = KAPPA_GameView::gameViewFromNib(f.social);
        ASSERT_TRUE(tile);
        tile->initialize();
        tile->delegate = &f.games;
        tile->setGameInfo(Game(c.sell, c.sell * 10), other);
        EXPECT_EQ(tile->mGameActionType, c.type);
        EXPECT_EQ(tile->mGameBtn->TitleForState(UI::ControlState::kNormal), f.Text(c.title));
        // Drops whatever the setup recorded, so that the events taken after the press belong to
        // the press.
        f.core.TakeEvents();
        f.games.calls.clear();
        // Sent through the button and not by calling the action, so the button's wiring is tested
        // as well.
        tile->mGameBtn->SendActions(UI::ControlEvent::kTouchUpInside);
        const auto events = f.core.TakeEvents();
        // Get It goes to the delegate and is tracked, while Challenge and Launch show up among the
        // core's events.
        if (c.type == KAPPA_GameView::kGetIt) {
            EXPECT_EQ(f.games.calls, std::vector<std::string>{"buy 310 31"});
            EXPECT_EQ(f.core.mTracking.back(), "track 80057 15=Get It 12=310");
        } else {
            EXPECT_EQ(events.back(), c.event);
        }
    }
}

// A profile left open across a sign-out keeps its tiles: each still answers its button without
// the signed-in user it was made for. Challenge, which needs him, does nothing.
TEST(ProfileCells, ATileMadeBeforeASignOutActsWithoutTheSignedInUser) {
    ProfileCellsFixture f;
    f.core.mInstalled = {30};
    auto info = Game(30, 300);
    info->m_isChallengeable = true;
    f.core.mGameInfos[30] = info;
    auto other = std::make_shared<SocialUser>();
    other->qzmobileUserId = "601";
    other->keystoneId = "k601";
    other->is_friend = 2;
    // Both lists are compared whole, so an empty one means that nothing at all may be recorded
    // there.
    struct Case {
        int32_t sell;
        int32_t type;
        std::vector<std::string> events, calls;
    };
    for (const Case& c : {Case{30, KAPPA_GameView::kChallenge, {}, {}},
                          Case{31, KAPPA_GameView::kGetIt, {}, {"buy 310 31"}},
                          Case{1, KAPPA_GameView::kMoreGames, {}, {"buy 1 1"}}}) {
        SCOPED_TRACE(c.sell);
        auto me = std::make_shared<SocialUser>();
        me->qzmobileUserId = "500";
        me->keystoneId = "k500";
        // Signed in anew on each pass, because the pass before ended signed out.
        f.core.mCurrentUser = me;
        f.core.mbSignedOut = false;
        auto tile = KAPPA_GameView::gameViewFromNib(f.social);
        ASSERT_TRUE(tile);
        tile->initialize();
        tile->delegate = &f.games;
        // Sell id 1 keeps product id 1, the pair that makes the "more games" tile; the others use
        // ten times the sell id.
        tile->setGameInfo(Game(c.sell, c.sell == 1 ? 1 : c.sell * 10), other);
        ASSERT_EQ(tile->mGameActionType, c.type);
        // The sign-out has to come after setGameInfo, since the tile's action type is settled
        // while the user is still signed in.
        f.core.mbSignedOut = true;
        f.core.TakeEvents();
        f.core.mRequests.clear();
        f.games.calls.clear();
        tile->mGameBtn->SendActions(UI::ControlEvent::kTouchUpInside);
        EXPECT_EQ(f.core.TakeEvents(), c.events);
        EXPECT_EQ(f.games.calls, c.calls);
    }
}

}  // namespace
