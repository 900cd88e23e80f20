// The server popup list and the game's rules for screens 0, 2 and 3.
#include <gtest/gtest.h>

#include <string>

#include "game/PopupList.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::GameFixture;

// Goals are given from the user's side, scored first, so (0, 1) is a lost leg.
std::unique_ptr<MatchScore> PopupListLeg(int16_t scored, int16_t received) {
    auto score = std::make_unique<MatchScore>();
    score->SetGoals(scored, received);
    return score;
}

class PopupListTest : public GameFixture {
protected:
    // The number 7 marks entries made by the test, so they can be told from those the list makes
    // itself, which carry -1. The list owns the entry, and the returned pointer is valid only
    // until the list is replaced.
    PopupRecord* Entry(int32_t screen, int32_t popup, int32_t ptype) {
        auto entry = std::make_unique<PopupRecord>();
        entry->SetScreenId(screen);
        entry->SetPopupId(popup);
        entry->SetPopupNumber(7);
        entry->SetPType(ptype);
        Data().EnsurePopupList().Add(std::move(entry));
        return Data().GetPopupList()->GetEntries().back().get();
    }
    // Writes screen/popup, number and type for each entry in list order, so "0/3 7 1;" is popup 3
    // of screen 0 with number 7 and type 1. A changed order fails too.
    std::string Entries() const {
        std::string text;
        for (const auto& e : mpData->GetPopupList()->GetEntries())
            text += std::to_string(e->GetScreenId()) + "/" + std::to_string(e->GetPopupId()) + " " +
                    std::to_string(e->GetPopupNumber()) + " " + std::to_string(e->GetPType()) + ";";
        return text;
    }
};

TEST_F(PopupListTest, FindAddAndTheMadeList) {
    EXPECT_EQ(Data().GetPopupList(), nullptr);
    PopupList& list = Data().EnsurePopupList();
    EXPECT_EQ(&Data().EnsurePopupList(), &list);  // made once
    list.Add(nullptr);
    EXPECT_TRUE(list.GetEntries().empty());
    PopupRecord* first = Entry(1, 2, 1);
    Entry(1, 2, 3);
    // Of two entries with the same screen and popup, the first added is found.
    EXPECT_EQ(list.Find(1, 2), first);
    EXPECT_EQ(list.Find(2, 1), nullptr);
}

TEST_F(PopupListTest, ScreenZeroHidesTheThirdBehindTheFirstAndTheFriendsPopup) {
    struct Case {
        int32_t firstType;
        int32_t thirdType;
        int32_t friendsNeeded;  // -1: no roulette
        std::string after;
    };
    // A first popup of type 1 or 2 sets the third to 0, and with type 0 the third keeps its type.
    // A roulette with 0 friends needed hides popup 0/0; one still short of 2 friends, or no
    // roulette, leaves it at 1.
    const Case cases[] = {
        {2, 1, -1, "0/0 7 1;0/1 7 2;0/3 7 0;"},
        {0, 1, -1, "0/0 7 1;0/1 7 0;0/3 7 1;"},
        {1, 0, -1, "0/0 7 1;0/1 7 1;0/3 7 0;"},
        {0, 1, 0, "0/0 7 0;0/1 7 0;0/3 7 1;"},
        {0, 1, 2, "0/0 7 1;0/1 7 0;0/3 7 1;"},
    };
    for (const Case& c : cases) {
        // List and roulette are dropped for each case, so nothing carries over from the one
        // before.
        Data().SetPopupList(nullptr);
        Entry(0, 0, 1);
        Entry(0, 1, c.firstType);
        Entry(0, 3, c.thirdType);
        Data().SetRoulette(nullptr);
        if (c.friendsNeeded >= 0) {
            Data().SetRoulette(std::make_unique<RouletteData>());
            if (c.friendsNeeded > 0) {
                auto row = std::make_unique<FriendSpinThreshold>();
                row->SetFriendCount(c.friendsNeeded);
                row->SetFriendLevel(1);
                row->SetOwnLevel(0);
                Constants().ClearFriendSpinThresholds();
                Constants().AddFriendSpinThreshold(std::move(row));
                Data().GetRoulette()->UpdateFriendThresholdProgress();
            }
        }
        Data().GetPopupList()->UpdateForScreen(0);
        EXPECT_EQ(Entries(), c.after) << c.firstType << " " << c.thirdType << " " << c.friendsNeeded;
    }
}

TEST_F(PopupListTest, ScreenTwoHidesItsPopupAtLevelOneOnly) {
    for (int32_t level : {1, 2}) {
        Data().SetPopupList(nullptr);
        Entry(2, 2, 1);
        Data().level = level;
        Data().GetPopupList()->UpdateForScreen(2);
        EXPECT_EQ(Entries(), level == 1 ? "2/2 7 0;" : "2/2 7 1;");
    }
    Data().GetPopupList()->UpdateForScreen(5);  // another screen: nothing
    EXPECT_EQ(Entries(), "2/2 7 1;");
}

TEST_F(PopupListTest, ScreenThreeShowsTheLosingStreakAndFriendsPopups) {
    // With a size of 1, a single lost tie already completes a streak.
    Constants().SetLosingStreakSize(1);
    Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendRecord* lost = Data().GetFriendsLeague()->AddOrMarkFriend("f1");
    lost->SetHomeResult(PopupListLeg(0, 1));
    lost->SetAwayResult(PopupListLeg(0, 1));
    lost->UpdateStatus();
    ASSERT_EQ(lost->GetStatus(), FriendRecord::kLost);

    Data().EnsurePopupList().UpdateForScreen(3);  // on an empty list both are made
    // Made entries have number -1, and the popup 5 entry is added before popup 4.
    EXPECT_EQ(Entries(), "3/5 -1 1;3/4 -1 1;");

    Data().SetPopupList(nullptr);
    Entry(3, 4, 0);
    Entry(3, 5, 0);
    Data().GetPopupList()->UpdateForScreen(3);  // existing entries are shown, not added
    EXPECT_EQ(Entries(), "3/4 7 1;3/5 7 1;");

    // A tie waiting for the user and no streak: nothing shown.
    Data().SetPopupList(nullptr);
    Entry(3, 4, 0);
    // The one completed streak now counts as already rewarded, so none is due. The new friend "f2"
    // provides the open tie, and the missing 3/5 entry is not made either.
    Data().collectedLosingStreakRewards = 1;
    Data().GetFriendsLeague()->AddOrMarkFriend("f2");
    Data().GetPopupList()->UpdateForScreen(3);
    EXPECT_EQ(Entries(), "3/4 7 0;");
}

}  // namespace
