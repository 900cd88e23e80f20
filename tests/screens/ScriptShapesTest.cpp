// The record shapes over game state filled through the dispatcher from tests/data/game: every
// shape's elements against a golden dump, the counts and undefined places the movies rely on, and
// the reward bundle's random order, its one application and its rating-prompt rule.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "game/FriendsLeague.h"
#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/MyTeamRecord.h"
#include "game/RewardBundle.h"
#include "game/StaffData.h"
#include "game/StoreData.h"
#include "game/screens/ScriptShapes.h"
#include "tests/screens/support/ScreensFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinValue.h"

namespace {

using QZTest::DumpLines;
using QZTest::DumpValue;

// Works on the game state that six dispatched answers leave behind: the team, its tactics and
// equipment, the store, the staff and the trainings. The tests read records out of that state,
// turn them into shapes through Shape() or Length(), and compare text or counts. Bundle() makes
// rewards by hand where a test needs known players.
class ScriptShapesTest : public QZTest::ScreensTest {
protected:
    void SetUp() override {
        QZTest::ScreensTest::SetUp();
        QZTest::DispatchFixture(13, "newuser.json", "/tq/games/zorbmarquee/action/myteam/teams/");
        QZTest::DispatchFixture(54, "my_tactics.json", "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100");
        QZTest::DispatchFixture(36, "my_equipment.json", "/tq/games/zorbmarquee/action/get/equipment/");
        QZTest::DispatchFixture(41, "store.json", "/tq/games/zorbmarquee/storeload");
        QZTest::DispatchFixture(75, "staff.json", "/tq/games/zorbmarquee/action/load/staff");
        QZTest::DispatchFixture(21, "training_list.json", "/tq/games/zorbmarquee/training/");
    }

    // A shape made under the runtime lock: its dump, one line per element (or the one line).
    template <typename Make>
    std::string Shape(Make make, bool lines = true) {
        // The lock is held from making the value to draining the pending releases, which the
        // guard's scope still covers. Callers get a std::string, so nothing of the value is needed
        // after the lock is gone.
        ZinLockGuard lock;
        ZinValue* value = make();
        std::string dump = lines ? DumpLines(value) : DumpValue(value) + "\n";
        ZinDrainPendingReleases();
        return dump;
    }
    template <typename Make>
    int32_t Length(Make make) {
        ZinLockGuard lock;
        ZinValue* value = make();
        // A result that is not a live array gives -1, which no expected count equals, so an
        // undefined shape fails the comparison instead of being cast to an array.
        const int32_t length = value->IsLiveType(kZinTypeArray) ? static_cast<ZinArray*>(value)->Length() : -1;
        ZinDrainPendingReleases();
        return length;
    }

    // Dereferences without a check, so it relies on the team answer dispatched in SetUp having
    // made a team.
    MyTeamRecord& Team() { return *Data().GetMyTeam(); }

    // Counts on from bundle to bundle: the first takes 800 to 803, the next 804 to 807. The text
    // ids r0 to r3 repeat in each bundle, so this number is what keeps the players of several
    // bundles apart.
    int32_t mNextPlayer = 800;

    // A bundle of four players of distinct ids, and the bundle's name.
    std::unique_ptr<RewardBundle> Bundle(const char* name, int32_t quality) {
        auto bundle = std::make_unique<RewardBundle>();
        bundle->SetName(name);
        for (int i = 0; i < 4; ++i) {
            auto player = std::make_unique<PlayerRecord>();
            const std::string id = "r" + std::to_string(i);
            player->SetId(id.c_str());
            player->SetNumericId(mNextPlayer++);
            player->SetFirstName("Re");
            player->SetSurname(("Sur" + id).c_str());
            player->SetPosition("MF");
            // Ratings run from 60 to 63, well under the 80 that the news test gives its star, so
            // these four make no best-player news of their own.
            player->SetBaseRating(60 + i);
            player->SetRr(quality);
            bundle->AddPlayer(std::move(player));
        }
        return bundle;
    }
};

TEST_F(ScriptShapesTest, ShapesOfTheGameStateMatchGolden) {
    const PlayerRecord* keeper = Team().FindPlayerById("p1");
    const PlayerRecord* back = Team().FindPlayerById("p2");
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(back, nullptr);
    // The two players are picked for this difference: one dump shows a player without equipment,
    // the other one with it. A changed team answer stops here instead of in a long golden
    // difference.
    ASSERT_EQ(keeper->GetEquipment(), nullptr);
    ASSERT_NE(back->GetEquipment(), nullptr);
    const StoreData& store = *Data().GetStore();
    // The shapes below take front() of these lists, which is undefined on an empty vector, so the
    // test stops first if an answer no longer fills them.
    ASSERT_FALSE(store.GetTransferList(0).empty());
    ASSERT_FALSE(store.GetEquipmentList(0).empty());
    ASSERT_FALSE(Data().GetTacticCards().empty());
    const StaffData& staff = *Data().GetStaff();
    // The coach section shows index 1, so two coaches are needed.
    ASSERT_EQ(staff.GetCoaches().size(), 2u);

    std::string text;
    // Each dump becomes a section under its title. The order of the add() calls is the order of
    // the golden text, so a section moved here has to move there too.
    auto add = [&](const char* title, const std::string& dump) { text += std::string("== ") + title + "\n" + dump; };
    add("player without equipment", Shape([&] { return ScriptShapes::Player(*keeper, true, true); }));
    add("player with equipment, no attributes", Shape([&] { return ScriptShapes::Player(*back, false, false); }));
    add("player short", Shape([&] { return ScriptShapes::PlayerShort(*back); }));
    add("team crest", Shape([&] { return ScriptShapes::TeamCrest(Team()); }, false));
    const TacticCard& card = *Data().GetTacticCards().front();
    add("tactic priced 0", Shape([&] { return ScriptShapes::Tactic(card, 0, 0); }));
    add("tactic priced", Shape([&] { return ScriptShapes::Tactic(card, 120, 3); }, false));
    const EquipmentRecord& gloves = *Team().GetEquipmentInventory().front();
    // Prices of -1 stand for an item that is not on sale; the counts test below expects undefined
    // places for them, where the priced item that follows has real numbers.
    add("equipment without prices", Shape([&] { return ScriptShapes::Equipment(gloves, -1, -1); }));
    const StoreEquipmentItem& onSale = *store.GetEquipmentList(0).front();
    add("equipment priced", Shape([&] { return ScriptShapes::Equipment(*onSale.GetEquipment(), onSale.mCoins, onSale.mPremium); }, false));
    add("transfer item", Shape([&] { return ScriptShapes::TransferItem(*store.GetTransferList(0).front()); }, false));
    if (!store.GetMatchCreditList().empty())
        add("catalog item", Shape([&] { return ScriptShapes::CatalogItem(*store.GetMatchCreditList().front()); }, false));
    StorePack pack;
    pack.SetId("77");
    pack.SetName("Starter");
    pack.mCoinPrice = 900;
    pack.SetContentValueA(2, 0);
    pack.SetContentValueB(1, 0);
    pack.SetContentValueC(5, 0);
    pack.mLockLevel = 4;
    add("pack", Shape([&] { return ScriptShapes::Pack(pack); }, false));
    add("training", Shape([&] { return ScriptShapes::Training(*Data().GetTraining()->GetTrainings().front()); }, false));
    add("coach", Shape([&] { return ScriptShapes::Staff(*staff.GetCoaches()[1]); }, false));
    add("trainer", Shape([&] { return ScriptShapes::Staff(*staff.GetTrainers()[0]); }, false));
    add("investor", Shape([&] { return ScriptShapes::Staff(*staff.GetInvestors()[0]); }, false));
    FriendRecord pal;
    pal.SetSocialId("fb-9");
    pal.SetName("Pal");
    pal.SetAvatar("/avatars/9.png", 4);
    auto home = std::make_unique<MatchScore>();
    home->SetGoals(2, 1);
    pal.SetHomeResult(std::move(home));
    pal.UpdateStatus();
    add("friend", Shape([&] { return ScriptShapes::Friend(pal); }, false));
    add("friend crest", Shape([&] { return ScriptShapes::FriendCrest(pal); }, false));
    // The bundles of an award answer, parts in their order (one player: no random order to show).
    QZTest::DispatchFixture(90, "bundles.json");
    // PopRewardBundle hands over ownership, so each pass shows a different bundle. An answer with
    // fewer than two of them ends at the null check, before the shape would dereference it.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<RewardBundle> bundle = Data().PopRewardBundle(1);
        ASSERT_NE(bundle, nullptr);
        add("reward", Shape([&] { return ScriptShapes::Reward(*bundle); }));
    }
    QZTest::ExpectScreensGolden("shapes.txt", text);
}

TEST_F(ScriptShapesTest, CountsAndUndefinedPlaces) {
    const PlayerRecord& keeper = *Team().FindPlayerById("p1");
    const std::string player = Shape([&] { return ScriptShapes::Player(keeper, true, true); });
    EXPECT_EQ(Length([&] { return ScriptShapes::Player(keeper, true, true); }), 35);
    // Eight undefined places in a row, with a value again at 29. An element added before them and
    // another dropped after them would keep the total of 35 but shift this run, and fail here.
    for (int i = 21; i <= 28; ++i) EXPECT_NE(player.find(std::to_string(i) + ": undefined\n"), std::string::npos) << i;
    EXPECT_EQ(player.find("29: undefined"), std::string::npos);

    const TacticCard& card = *Data().GetTacticCards().front();
    const std::string tactic = Shape([&] { return ScriptShapes::Tactic(card, 0, 0); });
    EXPECT_EQ(Length([&] { return ScriptShapes::Tactic(card, 0, 0); }), 21);
    // Searched as one piece of text, so the three places must follow each other: two undefined
    // ones and then the 8 at 17.
    EXPECT_NE(tactic.find("15: undefined\n16: undefined\n17: 8\n"), std::string::npos);

    const EquipmentRecord& gloves = *Team().GetEquipmentInventory().front();
    const std::string item = Shape([&] { return ScriptShapes::Equipment(gloves, -1, -1); });
    EXPECT_NE(item.find("8: undefined\n9: undefined\n10: undefined\n11: ["), std::string::npos);
    // Fifteen fixed places and one more for each boost: an item with two boosts would give 17.
    EXPECT_EQ(Length([&] { return ScriptShapes::Equipment(gloves, -1, -1); }), 15 + int32_t(gloves.GetBoosts().size()));

    const StaffData& staff = *Data().GetStaff();
    EXPECT_EQ(Length([&] { return ScriptShapes::Staff(*staff.GetCoaches()[0]); }), 15);
    EXPECT_EQ(Length([&] { return ScriptShapes::Staff(*staff.GetTrainers()[0]); }), 16);
    EXPECT_EQ(Length([&] { return ScriptShapes::Staff(*staff.GetInvestors()[0]); }), 15);
}

TEST_F(ScriptShapesTest, RewardOrderApplicationAndRatingSlot) {
    // No parts: kind and title only.
    RewardBundle empty;
    empty.SetName("Nothing");
    EXPECT_EQ(Shape([&] { return ScriptShapes::Reward(empty); }, false), "[0, \"Nothing\"]\n");

    // Two seeds draw two orders of the same players.
    auto order = [&](unsigned seed) {
        // Showing a bundle empties it, so each draw needs a new one. The seed is set right before
        // the shape is made, so the draw starts from the same point for the same seed.
        auto bundle = Bundle("Pack", 3);
        srand(seed);
        const std::string dump = Shape([&] { return ScriptShapes::Reward(*bundle); }, false);
        std::string ids;
        // Finds each text that opens with a small r and keeps the digit after it: "r2" adds 2, so
        // the result reads like 2031. The names do not match, since "Re" and "Surr2" open with
        // capitals.
        for (size_t at = dump.find("\"r"); at != std::string::npos; at = dump.find("\"r", at + 1))
            ids += dump.substr(at + 2, 1);
        return ids;
    };
    const std::string first = order(1), second = order(2);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_NE(first, second);

    // Shown once, applied once: the players joined the team and the bundle is empty.
    auto bundle = Bundle("Pack", 3);
    // Read after the two draws above, which showed bundles of their own, so the difference of 4
    // belongs to this bundle alone.
    const size_t before = Team().GetPlayerMap().size();
    // Starts at 2 and not at 1, so that counting down by one can be told from a reset to 0.
    Data().pendingRewardScreens = 2;
    Shape([&] { return ScriptShapes::Reward(*bundle); });
    EXPECT_EQ(Team().GetPlayerMap().size(), before + 4);
    EXPECT_EQ(Data().pendingRewardScreens, 1);
    EXPECT_TRUE(bundle->GetPlayers().empty());
    // The collected bundle keeps its kind, the players'.
    EXPECT_EQ(Shape([&] { return ScriptShapes::Reward(*bundle); }, false), "[2, \"\"]\n");

    // A gold card of "GOLD TRANSFERS" asks for the rating prompt only when the glue would ask.
    struct Case {
        const char* name;
        int32_t quality;
        bool ask;
        int32_t slotBefore;
        int32_t slotAfter;
    };
    // The first row meets every condition and sets the slot to 3. The next three each break one:
    // the glue's answer, the quality, the name. The last meets them all but finds 5 in the slot,
    // which is not overwritten.
    const Case cases[] = {
        {"GOLD TRANSFERS", 4, true, 0, 3},  {"GOLD TRANSFERS", 4, false, 0, 0}, {"GOLD TRANSFERS", 3, true, 0, 0},
        {"SILVER TRANSFERS", 4, true, 0, 0}, {"GOLD TRANSFERS", 4, true, 5, 5},
    };
    for (const Case& c : cases) {
        // Set again for each row, since the session outlives the row and the first one leaves 3
        // behind.
        mpSession->mRatePromptReason = c.slotBefore;
        mScreens.mGlue.mbShouldAskForRating = c.ask;
        auto gift = Bundle(c.name, c.quality);
        Shape([&] { return ScriptShapes::Reward(*gift); });
        EXPECT_EQ(mpSession->mRatePromptReason, c.slotAfter) << c.name << " " << c.quality << " " << c.ask;
    }
}

TEST_F(ScriptShapesTest, BestPlayerOverSeventyNineMakesNews) {
    auto bundle = Bundle("Pack", 3);
    auto star = std::make_unique<PlayerRecord>();
    star->SetId("star");
    star->SetNumericId(999);
    star->SetFirstName("Top");
    star->SetSurname("Star");
    // 80 is the lowest rating over 79, so the star sits right on the border. The list of glue
    // calls is compared whole: one piece of news for five players, and nothing else told.
    star->SetBaseRating(80);
    bundle->AddPlayer(std::move(star));
    Shape([&] { return ScriptShapes::Reward(*bundle); });
    EXPECT_EQ(mScreens.mGlue.mCalls, std::vector<std::string>{"AppPostNewsBestPlayerGold(Top Star)"});
}

}  // namespace
