// The daily reward and the roulette: the wheel's stop, consuming tickets, friend thresholds, the
// reward handed to the game data, and the roulette answer as a golden dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "game/ResponseParser.h"
#include "game/RouletteData.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using QZTest::GameFixture;

// Feeds one fixture file to ParseRoulette and returns its verdict. The tree is released before
// returning and the tests read the game data afterwards, so nothing kept there may point into the
// tree.
bool ParseFixture(const char* name) {
    const auto bytes = QZTest::ReadFileBytes(QZTest::Joined({QZ_TEST_DATA_DIR, "/game/", name}));
    const std::string text(bytes.begin(), bytes.end());
    JsonTree::Node* root = nullptr;
    JsonTree::Parse(&root, text.c_str(), uint32_t(text.size()));
    const bool read = ResponseParser::ParseRoulette(root);
    JsonTree::Node::Release(&root);
    return read;
}

// Builds a ticket that belongs to nobody yet; the caller moves it into a roulette or into a daily
// reward.
std::unique_ptr<RouletteTicket> Ticket(const char* id, int32_t type, bool free) {
    auto ticket = std::make_unique<RouletteTicket>();
    ticket->SetId(id);
    ticket->SetType(type);
    ticket->SetFree(free);
    return ticket;
}

class RouletteTest : public GameFixture {
protected:
    // Creates the roulette on first use, so a test that needs the game data without one has to ask
    // Data() directly.
    RouletteData& Roulette() {
        if (!Data().GetRoulette()) Data().SetRoulette(std::make_unique<RouletteData>());
        return *Data().GetRoulette();
    }
    // The roulette owns the ticket. The returned pointer is for selecting it and should be used
    // only while the ticket is in the list, not after it was consumed.
    RouletteTicket* AddTicket(const char* id, int32_t type, bool free) {
        Roulette().AddTicket(Ticket(id, type, free));
        return Roulette().GetTickets().back().get();
    }
    // Rows keep the order of the calls, and the tests address them by index, so the hardest row
    // has to be added first.
    void AddRow(int32_t friendCount, int32_t friendLevel, int32_t ownLevel) {
        auto row = std::make_unique<FriendSpinThreshold>();
        row->SetFriendCount(friendCount);
        row->SetFriendLevel(friendLevel);
        row->SetOwnLevel(ownLevel);
        Constants().AddFriendSpinThreshold(std::move(row));
    }
};

// With a ticket whose type is a flagged slot, the wheel stops there: flags 1 and 4 with type 4
// give 4. With type 2, which is not flagged, it stops on one of the clear slots 0, 2, 3 and 5.
// Without a selected ticket the result is -1, whatever the flags.
TEST_F(RouletteTest, WheelStopsOnAFlaggedSlotOrAClearOne) {
    struct Case {
        std::vector<int32_t> flags;
        int32_t type;  // -1: no ticket selected
        std::set<int32_t> stops;
    };
    const Case cases[] = {
        {{1, 4}, 4, {4}},
        {{1, 4}, 2, {0, 2, 3, 5}},
        {{0, 1, 2, 3, 4, 5}, 3, {3}},
        {{0, 1, 2, 3, 4, 5}, -1, {-1}},
        {{}, -1, {-1}},
    };
    // A fixed seed keeps draws made with rand() the same from run to run.
    srand(7);
    for (const Case& c : cases) {
        // Each case starts from a new roulette, as flags, tickets and the selection would
        // otherwise carry over.
        Data().SetRoulette(std::make_unique<RouletteData>());
        for (int32_t slot : c.flags) Roulette().SetSlotFlag(slot, true);
        if (c.type >= 0) Roulette().SetSelectedTicket(AddTicket("t", c.type, false));
        std::set<int32_t> seen;
        // 64 draws make it very unlikely that one of at most four possible stops is missed.
        // Comparing whole sets then catches both a stop that is not allowed and one that is never
        // reached.
        for (int i = 0; i < 64; ++i) seen.insert(Roulette().PickSpinSlot());
        EXPECT_EQ(seen, c.stops) << "ticket type " << c.type;
    }
    // A ticket of another roulette is never selected.
    RouletteTicket foreign;
    // The last case left nothing selected, so null below shows that the foreign ticket was
    // refused, not that an earlier selection was cleared.
    Roulette().SetSelectedTicket(&foreign);
    EXPECT_EQ(Roulette().GetSelectedTicket(), nullptr);
}

// Consuming lowers the counter that matches the ticket's free mark, clears the slot flag of its
// type, removes it from the list and drops the selection. The two tickets differ in both mark and
// type, so a mix-up would show in the other one's values.
TEST_F(RouletteTest, ConsumingUsesUpTheSelectedTicket) {
    Roulette().SetFreeSpinCount(2);
    Roulette().SetPaidSpinCount(1);
    Roulette().SetSlotFlag(4, true);
    Roulette().SetSlotFlag(1, true);
    RouletteTicket* free = AddTicket("free", 4, true);
    RouletteTicket* paid = AddTicket("paid", 1, false);
    Roulette().ConsumeSelectedTicket();  // nothing selected: nothing changes
    EXPECT_EQ(Roulette().GetTickets().size(), 2u);

    Roulette().SetSelectedTicket(free);
    Roulette().ConsumeSelectedTicket();
    EXPECT_EQ(Roulette().GetFreeSpinCount(), 1);
    EXPECT_EQ(Roulette().GetPaidSpinCount(), 1);
    EXPECT_FALSE(Roulette().GetSlotFlag(4));
    EXPECT_TRUE(Roulette().GetSlotFlag(1));
    EXPECT_EQ(Roulette().GetSelectedTicket(), nullptr);
    // Fatal on failure, because the paid ticket left in the list is selected next.
    ASSERT_EQ(Roulette().GetTickets().size(), 1u);

    Roulette().SetSelectedTicket(paid);
    Roulette().ConsumeSelectedTicket();
    EXPECT_EQ(Roulette().GetPaidSpinCount(), 0);
    EXPECT_FALSE(Roulette().GetSlotFlag(1));
    EXPECT_TRUE(Roulette().GetTickets().empty());
}

// A row is reached when the own level is high enough and enough friends have at least its friend
// level. The row before the first one reached becomes the next goal, and what is needed is its
// friend count less the friends who already qualify.
TEST_F(RouletteTest, FriendThresholdsFromHardestToEasiest) {
    // Rows: 5 friends of level 3, 3 friends of level 2, 1 friend of level 1 (own level 1 each).
    AddRow(5, 3, 1);
    AddRow(3, 2, 1);
    AddRow(1, 1, 1);
    Data().level = 4;
    Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendsLeague& league = *Data().GetFriendsLeague();
    league.AddOrMarkFriend("a")->SetFriendLevel(2);
    league.AddOrMarkFriend("b")->SetFriendLevel(1);
    league.AddOrMarkFriend("c")->SetFriendLevel(5);

    // With friends of levels 2, 1 and 5, one qualifies for the first row (5 needed), two for the
    // second (3 needed) and three for the third (1 needed). The second row is therefore next and 3
    // - 2 = 1 friend is missing.
    Roulette().UpdateFriendThresholdProgress();  // only the third row is reached
    EXPECT_EQ(Roulette().GetNextThreshold(), Constants().GetFriendSpinThresholds()[1].get());
    EXPECT_EQ(Roulette().GetFriendsNeeded(), 1);

    // Own level 0 is below the 1 that each row asks for. Three friends qualify for the last row,
    // which needs one, and the result is 0, not -2.
    Data().level = 0;  // no row reached: the last is next
    Roulette().UpdateFriendThresholdProgress();
    EXPECT_EQ(Roulette().GetNextThreshold(), Constants().GetFriendSpinThresholds()[2].get());
    EXPECT_EQ(Roulette().GetFriendsNeeded(), 0);

    Data().level = 4;
    // Four more friends of level 3 join the one of level 5, which makes the five that the first
    // row needs.
    for (const char* id : {"d", "e", "f", "g"}) league.AddOrMarkFriend(id)->SetFriendLevel(3);
    Roulette().UpdateFriendThresholdProgress();  // the first row: nothing needed, next kept
    EXPECT_EQ(Roulette().GetFriendsNeeded(), 0);
    EXPECT_EQ(Roulette().GetNextThreshold(), Constants().GetFriendSpinThresholds()[2].get());

    // Rows freed by a constants answer are never pointed at.
    Constants().Clear();
    // The roulette still had the third row as its next goal from the calls above, so null shows
    // that the remembered row was dropped.
    EXPECT_EQ(Roulette().GetNextThreshold(), nullptr);
}

TEST_F(RouletteTest, ApplyRewardHandsEverythingOver) {
    // The first pass has no roulette to take the tickets, the second has one. The game data stays
    // the same in between, so each pass uses its own ids; with equal ids, a lookup in the second
    // pass could find what the first one left.
    for (bool withRoulette : {false, true}) {
        Data().SetRoulette(withRoulette ? std::make_unique<RouletteData>() : nullptr);
        // The balances are set back for each pass; otherwise the second would start from the sums
        // of the first.
        Data().coins = 10;
        Data().premiumCoins = 1;
        Data().matchCredits = 2;
        DailyRewardData& reward = *Data().GetDailyReward();
        // Amounts add up rather than replace each other: 10 + 100 + 5 gives the 115 expected
        // below.
        reward.AddCoins(100);
        reward.AddCoins(5);
        reward.AddPremiumCoins(3);
        reward.AddMatchCredits(4);
        reward.AddTicket(Ticket("r1", 2, false));
        reward.AddTicket(Ticket("r2", 3, true));
        auto player = std::make_unique<PlayerRecord>();
        player->SetId(withRoulette ? "p2" : "p1");
        player->SetNumericId(withRoulette ? 2 : 1);
        reward.AddPlayer(std::move(player));
        auto card = std::make_unique<TacticCard>();
        card->SetInventoryId(withRoulette ? "c2" : "c1");
        reward.AddTactic(std::move(card));
        auto item = std::make_shared<EquipmentRecord>();
        item->SetInventoryId(withRoulette ? "e2" : "e1");
        reward.AddEquipment(item);

        reward.ApplyReward();
        EXPECT_EQ(Data().coins, 115);
        EXPECT_EQ(Data().premiumCoins, 4);
        EXPECT_EQ(Data().matchCredits, 6);
        // The reward has to be empty after the handover, or applying it again would pay the same
        // amounts twice. The ticket list is emptied even when there is no roulette to receive it.
        EXPECT_EQ(reward.GetCoins(), 0);
        EXPECT_EQ(reward.GetPremiumCoins(), 0);
        EXPECT_EQ(reward.GetMatchCredits(), 0);
        EXPECT_TRUE(reward.GetRewardTickets().empty());
        EXPECT_TRUE(reward.GetRewardPlayers().empty());
        EXPECT_TRUE(reward.GetRewardTactics().empty());
        EXPECT_TRUE(reward.GetRewardEquipment().empty());
        EXPECT_NE(Data().FindTacticCard(withRoulette ? "c2" : "c1"), nullptr);
        EXPECT_NE(Data().GetMyTeam()->FindInventoryEquipment(withRoulette ? "e2" : "e1"), nullptr);
        if (withRoulette) {
            EXPECT_EQ(Data().GetRoulette()->GetTickets().size(), 2u);
        }
    }
    // One player from each pass: the second handover adds to the team and does not replace what
    // was there.
    EXPECT_EQ(Data().GetMyTeam()->GetPlayerMap().size(), 2u);
}

TEST_F(RouletteTest, RouletteAnswerMatchesGolden) {
    // The 9 marks this roulette, so its survival below shows that the failing answer neither
    // replaced nor changed it in that value.
    Roulette().SetFreeSpinCount(9);
    EXPECT_FALSE(ParseFixture("roulette_bad_slot.json"));  // the old roulette stays
    EXPECT_EQ(Data().GetRoulette()->GetFreeSpinCount(), 9);
    ASSERT_TRUE(ParseFixture("roulette.json"));
    // Three tickets read (one lacks its id), one free: two paid; "type" 7 keeps the default 5.
    QZTest::ExpectGolden("roulette_answer.txt", QZTest::DumpGameState());
    EXPECT_FALSE(ResponseParser::ParseRoulette(nullptr));
}

}  // namespace
