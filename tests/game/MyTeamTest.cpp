/*
 * Drives the user's team through its own calls and checks the lists, slots, ratings and worn items
 * that result. Most tests start from one fixed squad of sixteen and change it by exchanges,
 * reserve changes, sales, equipment edits and match bookkeeping; one compares two teams filled in
 * different ways, and the last uses only the game constants. A shared checker works out from a
 * player's slot and kind which lists must hold him, so random and hand-written steps are judged by
 * one rule. Later parts of a test build on the state left by earlier parts, and recorded calls are
 * cleared just before the action they are compared with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::GameFixture;

// Base rating, rating attribute and current rating start equal, so a later difference comes from a
// boost or from playing out of position. The text id is the number behind a "p": 13 becomes "p13",
// the form RemovePlayer and SellPlayer are given.
std::unique_ptr<PlayerRecord> Player(int32_t id, const char* position, int32_t slot, int32_t base) {
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(id);
    player->SetId(("p" + std::to_string(id)).c_str());
    player->SetPosition(position);
    player->SetSlot(slot);
    player->SetBaseRating(base);
    player->SetAttribute(base, kAttrRating);
    player->SetRating(base);
    return player;
}

// The inventory id doubles as the name, so one word identifies the item in expected pages and in
// logged calls. Boosts are given by attribute name, and leaving them out makes an item without
// effect on attributes.
EquipmentPtr Item(const char* inventoryId, int16_t type, int16_t level, int16_t uses,
                  std::initializer_list<std::pair<const char*, int32_t>> boosts = {}) {
    auto item = std::make_shared<EquipmentRecord>();
    item->SetInventoryId(inventoryId);
    item->SetName(inventoryId);
    item->mTypeId = type;
    item->mLevelId = level;
    item->mUses = uses;
    for (const auto& [name, amount] : boosts) {
        EquipmentBoost boost;
        boost.SetName(name);
        boost.mAmount = amount;
        item->AddBoost(boost);
    }
    return item;
}

class MyTeamTest : public GameFixture {
protected:
    // A 4-4-2 eleven (ids 1-11 in slots 1-11), reserves 12-14 in slots 12-14 and two unreserved.
    MyTeamRecord& Team442() {
        // This is the fixture's own team, not a copy, so changes through the reference are seen by
        // the editor and the sale data too. Call it once per test, or the same ids are added
        // again.
        MyTeamRecord& team = *Data().GetMyTeam();
        team.SetFormation("4-4-2");
        const char* positions[] = {"GK", "DF", "DF", "DF", "DF", "MF", "MF", "MF", "MF", "ST", "ST"};
        // Ids and slots are one above the index and ratings start at 60, so player 3 has 62,
        // player 7 has 66 and player 11 has 70. The expected ratings in the tests are worked out
        // from these numbers.
        for (int i = 0; i < 11; ++i) team.AddPlayer(Player(i + 1, positions[i], i + 1, 60 + i), false);
        team.AddPlayer(Player(12, "DF", 12, 55), false);
        team.AddPlayer(Player(13, "MF", 13, 75), false);
        team.AddPlayer(Player(14, "ST", 14, 58), false);
        // Slots 0 and -1 both mean a bench player without a reserve place; the squad has one of
        // each so that both values are exercised.
        team.AddPlayer(Player(15, "GK", 0, 50), false);
        team.AddPlayer(Player(16, "ST", -1, 77), false);
        return team;
    }
};

// Every list invariant of the user's team.
void ExpectInvariants(const MyTeamRecord& team, const std::string& step) {
    SCOPED_TRACE(step);
    std::set<const PlayerRecord*> seen;
    for (const auto& [id, player] : team.GetPlayerMap()) {
        const PlayerRecord* p = player.get();
        EXPECT_EQ(id, p->GetNumericId());
        const int32_t slot = p->GetSlot();
        const bool onPitch = slot >= 1 && slot <= 11;
        const auto& pitch = team.GetPlayers();
        const auto& bench = team.GetBench();
        const auto& notReserved = team.GetNotReserved();
        // Counting instead of searching makes a double entry fail as well as a missing one.
        EXPECT_EQ(std::count(pitch.begin(), pitch.end(), p), onPitch ? 1 : 0) << p->GetId();
        EXPECT_EQ(std::count(bench.begin(), bench.end(), p), onPitch ? 0 : 1) << p->GetId();
        for (int kind = 0; kind < 4; ++kind) {
            const auto& list = *team.GetPositionList(kind);
            // The four lists by kind cover the bench only: a player on the pitch must be in none
            // of them, a bench player in the one of his kind.
            EXPECT_EQ(std::count(list.begin(), list.end(), p), !onPitch && p->GetKind() == kind ? 1 : 0) << p->GetId();
        }
        EXPECT_EQ(std::count(notReserved.begin(), notReserved.end(), p), !onPitch && slot <= 0 ? 1 : 0) << p->GetId();
        // Reserve index r stands for slot r + 12, so index 1 is slot 13. Comparing the two
        // conditions for equality catches both a reserve missing from his place and a place still
        // pointing at somebody whose slot has changed.
        for (int r = 0; r < MyTeamRecord::kReserveSlots; ++r)
            EXPECT_EQ(team.GetReserve(r) == p, slot == r + 12) << p->GetId() << " reserve " << r;
        // Only players on the pitch may wear an item, so leaving it has to strip or hand over the
        // equipment.
        if (!onPitch) {
            EXPECT_EQ(p->GetEquipment(), nullptr) << p->GetId();
        }
        seen.insert(p);
    }
    // The loop has shown that each mapped player is in exactly one of the two lists, so a larger
    // sum means an entry left behind by a removed or replaced player.
    EXPECT_EQ(team.GetPlayers().size() + team.GetBench().size(), team.GetPlayerMap().size());
    // Only addresses are compared, so a leftover entry is reported without reading the player
    // behind it.
    for (const PlayerRecord* p : team.GetPlayers()) EXPECT_TRUE(seen.count(p));
}

TEST_F(MyTeamTest, RandomChangesKeepEveryListInvariant) {
    MyTeamRecord& team = Team442();
    // One worn item at the start makes the exchanges and removals deal with equipment as well as
    // with lists.
    team.GetPlayers()[3]->SetEquipment(Item("e1", 3, 1, 5, {{"pace", 2}}), 0, true);
    ExpectInvariants(team, "start");
    // The fixed seed lets a build repeat the same sequence, so a step named in a failure can be
    // reached again.
    std::mt19937 random(20261212);
    // New ids start well above the squad's 1 to 16, so the "add" action never meets an existing
    // id; duplicates have their own action.
    int32_t nextId = 100;
    for (int step = 0; step < 300; ++step) {
        std::vector<PlayerRecord*> all;
        for (const auto& [id, player] : team.GetPlayerMap()) all.push_back(player.get());
        // Sorted by id, so that a random index picks the same player whatever order the map is
        // walked in.
        std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->GetNumericId() < b->GetNumericId(); });
        // Removals can empty the team, and the modulo below would then divide by zero.
        if (all.empty()) break;
        PlayerRecord* a = all[random() % all.size()];
        PlayerRecord* b = all[random() % all.size()];
        const int action = int(random() % 5);
        std::string name;
        if (action == 0 && a != b) {
            name = "exchange";
            // The index runs from -1 to 7, one past each end of the valid 0 to 6. The result is
            // ignored on purpose of the check: a refused exchange must keep the invariants just as
            // a successful one does.
            team.ExchangePlayers(a, b, int32_t(random() % 9) - 1);
        } else if (action == 1) {
            name = "reserve change";
            // A reserve player leaves, an unreserved one enters, or either alone.
            const int32_t index = int32_t(random() % 9) - 1;
            // An index outside 0 to 6 is not looked up here but is still passed to ChangeReserve
            // below, which has to cope with it.
            PlayerRecord* leaving = index >= 0 && index < 7 ? team.GetReserve(index) : nullptr;
            PlayerRecord* entering = team.GetNotReserved().empty() || random() % 3 == 0
                                         ? nullptr
                                         : team.GetNotReserved()[random() % team.GetNotReserved().size()];
            // Both being null is let through as well, so a change that involves nobody must also
            // leave the lists intact.
            if (!leaving || !entering || leaving != entering) team.ChangeReserve(leaving, entering, index);
        } else if (action == 2) {
            name = "removal";
            team.RemovePlayer(a->GetId());
        } else if (action == 3) {
            name = "add";
            const char* positions[] = {"GK", "DF", "MF", "ST"};
            // Gives -1 to 18, which covers unreserved players, the pitch slots 1 to 11 and the
            // reserve slots 12 to 18.
            int32_t slot = int32_t(random() % 20) - 1;
            // A free slot only, as the server gives.
            bool taken = false;
            // Only slots above 0 belong to a single player; any number may share 0 or -1.
            for (PlayerRecord* p : all) taken = taken || (slot > 0 && p->GetSlot() == slot);
            if (taken) slot = 0;
            team.AddPlayer(Player(nextId++, positions[random() % 4], slot, 40 + int32_t(random() % 50)), random() % 2);
        } else {
            name = "duplicate id";
            // A second record comes in under an id the team already has. Whichever record is kept,
            // the lists must not end up holding both.
            team.AddPlayer(Player(a->GetNumericId(), "MF", 0, 44), false);
        }
        ExpectInvariants(team, "step " + std::to_string(step) + " " + name);
        // One broken step would make the later ones fail too, so the run stops at the first and
        // its name stays easy to find.
        if (HasFailure()) break;
    }
}

// A batch of players lands where one AddPlayer after another puts them: into lists in order (found
// by a binary search), and into lists a rating change put out of order (walked as before).
TEST_F(MyTeamTest, PlayersAddedTogetherLandAsOneByOne) {
    std::mt19937 random(7);
    const char* positions[] = {"GK", "DF", "MF", "ST"};
    auto batch = [&](int32_t firstId, int count) {
        std::vector<std::unique_ptr<PlayerRecord>> players;
        for (int i = 0; i < count; ++i) {
            // Few ratings and slots, so that ties and duplicate ids are common.
            const int32_t id = firstId + int32_t(random() % uint32_t(count));
            // About a quarter get a reserve slot from 12 to 18, the rest -1, 0 or 1. Slot 1 is on
            // the pitch, so many players compete for the same place.
            const int32_t slot = int32_t(random() % 4) == 0 ? 12 + int32_t(random() % 7) : int32_t(random() % 3) - 1;
            players.push_back(Player(id, positions[random() % 4], slot, 50 + int32_t(random() % 4)));
            if (random() % 3 == 0) players.back()->SetBoost(int32_t(random() % 3), kAttrRating);
        }
        return players;
    };
    // The two teams own separate records, so their lists can be compared by id but not by pointer.
    // The order of the ids counts.
    auto ids = [](const std::vector<PlayerRecord*>& list) {
        std::vector<int32_t> out;
        for (const PlayerRecord* p : list) out.push_back(p->GetNumericId());
        return out;
    };
    for (bool disorder : {false, true}) {
        MyTeamRecord single, together;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::unique_ptr<PlayerRecord>> players = batch(round * 100, 60), copies;
            for (const auto& p : players) {
                // The copies must be made before the originals are moved into the first team,
                // because a moved-from unique_ptr is null.
                copies.push_back(Player(p->GetNumericId(), p->GetPositionCode(), p->GetSlot(), p->GetBaseRating()));
                copies.back()->SetBoost(p->GetBoost(kAttrRating), kAttrRating);
            }
            for (auto& p : players) single.AddPlayer(std::move(p), false);
            together.AddPlayers(std::move(copies), false);
            if (disorder) {
                // A listed player's rating changes after he was placed.
                for (MyTeamRecord* team : {&single, &together}) {
                    for (PlayerRecord* p : team->GetNotReserved()) {
                        // Player 10 gets 90 - 10 % 7 = 87, far above the base ratings of 50 to 53
                        // in a batch, so the next round's players meet a list that is no longer
                        // sorted. Both teams get the same change.
                        if (p->GetNumericId() % 5 == 0) p->SetAttribute(90 - p->GetNumericId() % 7, kAttrRating);
                    }
                }
            }
            const std::string where = "round " + std::to_string(round) + (disorder ? " out of order" : "");
            EXPECT_EQ(ids(single.GetNotReserved()), ids(together.GetNotReserved())) << where;
            EXPECT_EQ(ids(single.GetBench()), ids(together.GetBench())) << where;
            for (int32_t kind = 0; kind < 4; ++kind) {
                EXPECT_EQ(ids(*single.GetPositionList(kind)), ids(*together.GetPositionList(kind))) << where;
            }
            EXPECT_EQ(ids(single.GetPlayers()), ids(together.GetPlayers())) << where;
        }
    }
}

TEST_F(MyTeamTest, ExchangesAndSubstitutions) {
    MyTeamRecord& team = Team442();
    PlayerRecord* defender = team.FindPlayer(3);  // DF, slot 3
    PlayerRecord* midfielder = team.FindPlayer(7);  // MF, slot 7
    ASSERT_TRUE(team.ExchangePlayers(defender, midfielder, -1));
    // The pitch list is indexed by slot - 1, so slot 3 is entry 2 and slot 7 is entry 6.
    EXPECT_EQ(team.GetPlayers()[2], midfielder);
    EXPECT_EQ(team.GetPlayers()[6], defender);
    EXPECT_EQ(defender->GetSlot(), 7);
    EXPECT_EQ(midfielder->GetSlot(), 3);
    // Out of position costs a tenth, rounded to nearest: 66 * 0.9 + 0.5 = 59.9 gives 59, and 62 *
    // 0.9 + 0.5 = 56.3 gives 56.
    EXPECT_EQ(midfielder->GetRating(), int32_t(66 * 0.9 + 0.5));  // a midfielder in defence
    EXPECT_EQ(defender->GetRating(), int32_t(62 * 0.9 + 0.5));
    EXPECT_TRUE(midfielder->IsOutOfPosition());
    EXPECT_FALSE(defender->IsOutOfPosition());  // the first player's flag is cleared

    // A substitution: the item and its boosts go to the incoming player.
    PlayerRecord* striker = team.FindPlayer(10);
    striker->SetEquipment(Item("boots", 3, 2, 4, {{"rating", 3}, {"pace", 5}}), 0, true);
    EXPECT_EQ(striker->GetBoost(kAttrPace), 5);
    PlayerRecord* reserve = team.FindPlayer(14);  // ST, slot 14
    ASSERT_TRUE(team.ExchangePlayers(striker, reserve, -1));
    EXPECT_EQ(reserve->GetSlot(), 10);
    EXPECT_EQ(striker->GetSlot(), 14);
    EXPECT_EQ(team.GetReserve(2), striker);
    EXPECT_EQ(striker->GetEquipment(), nullptr);
    EXPECT_EQ(striker->GetBoost(kAttrPace), 0);
    ASSERT_NE(reserve->GetEquipment(), nullptr);
    EXPECT_EQ(reserve->GetBoost(kAttrPace), 5);
    // 58 plus the item's boost of 3 makes 61, with no cut, as a striker takes over a striker's
    // slot.
    EXPECT_EQ(reserve->GetRating(), 58 + 3);
    ExpectInvariants(team, "after substitution");

    // Refused: the bench player first, or a reserve index outside 0..6.
    PlayerRecord* unreserved = team.FindPlayer(16);
    EXPECT_FALSE(team.ExchangePlayers(unreserved, reserve, -1));
    EXPECT_FALSE(team.ChangeReserve(nullptr, unreserved, 7));
    EXPECT_FALSE(team.ChangeReserve(nullptr, unreserved, -1));
    // A refused call must not touch the slot, not even to turn -1 into 0.
    EXPECT_EQ(unreserved->GetSlot(), -1);

    // Reserve changes: only the incoming player, then only the outgoing one.
    team.RemovePlayer("p13");  // frees reserve slot 1
    EXPECT_TRUE(team.ChangeReserve(nullptr, unreserved, 1));
    EXPECT_EQ(unreserved->GetSlot(), 13);
    EXPECT_EQ(team.GetReserve(1), unreserved);
    EXPECT_TRUE(team.ChangeReserve(unreserved, nullptr, 1));
    // A player who leaves the reserves gets slot 0, not the -1 he had before; both count as
    // unreserved.
    EXPECT_EQ(unreserved->GetSlot(), 0);
    ExpectInvariants(team, "after reserve changes");
}

TEST_F(MyTeamTest, FormationsFiltersAndEquipmentAfterAMatch) {
    MyTeamRecord& team = Team442();
    auto formation = [](const char* id, const char* text) {
        auto f = std::make_unique<TeamFormation>();
        f->SetId(id);
        f->Parse(text);
        return f;
    };
    Constants().AddFormation(formation("1", "4-4-2"));
    Constants().AddFormation(formation("2", "3-5-2"));
    auto lock = std::make_unique<LockLevelEntry>(10);
    // Ties formation 2 to the level 10 entry, so index 1 stays locked until the level is raised
    // below.
    lock->AddItem({2, 0, LockLevels::kFormation});
    LockLevels::GetInstance()->SetEntry(std::move(lock));
    team.SelectFormation(1);  // locked: index kept, formation too
    EXPECT_EQ(team.mFormationIndex, 1);
    EXPECT_STREQ(team.GetFormation()->GetName(), "4-4-2");
    Data().level = 10;
    team.SelectFormation(1);  // the same index again: nothing
    EXPECT_STREQ(team.GetFormation()->GetName(), "4-4-2");
    // Going to another index and back is needed: the locked attempt already stored index 1, so
    // choosing it again is no change even once the level is reached.
    team.SelectFormation(0);
    team.SelectFormation(1);
    EXPECT_STREQ(team.GetFormation()->GetName(), "3-5-2");
    // 64 * 0.9 + 0.5 = 58.1 gives 58. With three defenders in slots 2 to 4, slot 5 is the first
    // midfield slot.
    EXPECT_EQ(team.FindPlayer(5)->GetRating(), int32_t(64 * 0.9 + 0.5));  // a defender now in midfield

    // Nation filter 45: a better bench player of league 53 counts, of league 13 not.
    EXPECT_EQ(team.GetPlayerLine("p1"), 0);
    EXPECT_EQ(team.GetPlayerLine("p2"), 1);
    EXPECT_EQ(team.GetPlayerLine("p12"), -1);
    Data().bestTeamNation = 45;
    auto better = Player(20, "ST", 0, 95);
    better->SetNationId(7);
    better->SetLeagueId("13");
    team.AddPlayer(std::move(better), false);
    // This also covers player 16, a striker rated 77 against 70 for player 11, for whom no nation
    // or league was set.
    EXPECT_FALSE(team.HasBetterBenchPlayer("p11"));
    team.FindPlayer(20)->SetLeagueId("53");
    EXPECT_TRUE(team.HasBetterBenchPlayer("p11"));
    EXPECT_FALSE(team.IsBestAtPosition(*team.FindPlayer(11)));
    EXPECT_TRUE(team.IsBestAtPosition(*team.FindPlayer(20)));
    EXPECT_EQ(MyTeamRecord::NationGroup(45), 1);
    EXPECT_EQ(MyTeamRecord::LeagueGroup("53"), 1);
    EXPECT_EQ(MyTeamRecord::LeagueGroup("x"), 5);
    EXPECT_EQ(MyTeamRecord::PositionGroup("GK"), 3);
    // The masks have one bit per group number. The middle mask of 0 shuts nobody out: player 20 of
    // league 53 and players 14 and 16 with no league set all come through.
    team.FilterSubstitutionCandidates(1 << 5, 0, 1 << 0);  // other nations, strikers
    std::vector<int32_t> ids;
    for (const PlayerRecord* p : team.GetSubstitutionCandidates()) ids.push_back(p->GetNumericId());
    EXPECT_EQ(ids, (std::vector<int32_t>{14, 16, 20}));

    // After a match: one use left is dropped, a count of -1 stays, both logged.
    team.FindPlayer(10)->SetEquipment(Item("last", 3, 1, 1), 0, true);
    team.FindPlayer(11)->SetEquipment(Item("forever", 3, 1, -1), 0, true);
    team.FindPlayer(9)->SetEquipment(Item("fresh", 3, 1, 5), 0, true);
    mGlue.mCalls.clear();
    team.CountEquipmentMatch();
    EXPECT_EQ(team.FindPlayer(10)->GetEquipment(), nullptr);
    ASSERT_NE(team.FindPlayer(11)->GetEquipment(), nullptr);
    // The count still goes down, from -1 to -2. An item goes when its count lands on zero, not
    // whenever it is zero or less, which is what keeps a negative count going for good.
    EXPECT_EQ(team.FindPlayer(11)->GetEquipment()->mUses, -2);
    EXPECT_EQ(team.FindPlayer(9)->GetEquipment()->mUses, 4);
    // The item with uses left is not logged. The last argument is the user's level, set to 10
    // above.
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{"AppTrackEvent(1454,15,last,21,10)",
                                                      "AppTrackEvent(1454,15,forever,21,10)"}));
    EXPECT_EQ(Data().CountEquippedPlayers(), 2);
    team.UnequipPitchPlayers();
    EXPECT_EQ(Data().CountEquippedPlayers(), 0);
    // Taking items off does not use them up: "forever" and "fresh" are still owned, and only
    // "last" is gone.
    EXPECT_EQ(Data().CountEquipment(), 2);

    // The lambda runs at once and returns a reference, so the league is static to outlive the
    // call. Its country 7 and code "53" match player 20, while player 1 has neither.
    team.MarkEligibleForLeague([] {
        static LeagueRecord league;
        league.SetCountryId(7);
        league.SetLeagueCode("53");
        return std::cref(league);
    }());
    EXPECT_TRUE(team.FindPlayer(20)->IsEligible());
    EXPECT_FALSE(team.FindPlayer(1)->IsEligible());
    team.MarkAllEligible();
    EXPECT_TRUE(team.FindPlayer(1)->IsEligible());
}

TEST_F(MyTeamTest, EditorPageOrderAndCancel) {
    MyTeamRecord& team = Team442();
    PlayerRecord* player = team.FindPlayer(10);
    player->SetEquipment(Item("initial", 3, 1, 3, {{"rating", 2}}), 0, true);
    for (auto item : {Item("t3l2", 3, 2, 5, {{"pace", 1}}), Item("t3l5", 3, 5, 5, {{"pace", 1}}),
                      Item("t3l5few", 3, 5, 2, {{"pace", 1}}), Item("t4l1", 4, 1, 1, {{"rating", 1}}),
                      Item("t3l1", 3, 1, 9, {{"stamina", 1}})})
        team.AddInventoryEquipment(item);
    EquipmentEditor& editor = *Data().GetEquipmentEditor();
    editor.TakeSnapshot();
    editor.SelectPlayer(10);
    EXPECT_EQ(editor.GetInitialEquipment(), player->GetEquipment());
    // Five inventory items plus the one he wears; the page below leaves the worn one out and shows
    // five.
    EXPECT_EQ(editor.GetAvailableMap().size(), 6u);
    editor.RebuildPage();
    std::vector<std::string> page;
    for (const EquipmentPtr& item : editor.GetPage()) page.push_back(item->GetInventoryId());
    // Lower types come first, then higher levels, then fewer uses left: "t3l5few" with 2 uses
    // stands before "t3l5" with 5.
    EXPECT_EQ(page, (std::vector<std::string>{"t3l5few", "t3l5", "t3l2", "t3l1", "t4l1"}));
    // A mask of -1 has every bit set and lets everything through. "t4l1" drops out by type, and
    // the worn item stays off the page although it is of type 3 and level 1.
    editor.SetFilter(1 << 0, 1 << 0, -1);  // level 1, type 3
    editor.RebuildPage();
    ASSERT_EQ(editor.GetPage().size(), 1u);
    EXPECT_STREQ(editor.GetPage()[0]->GetInventoryId(), "t3l1");
    editor.SetFilter(-1, -1, 1 << kAttrPace);
    editor.RebuildPage();
    EXPECT_EQ(editor.GetPage().size(), 3u);
    editor.SetFilter(-1, -1, -1);

    // Three items tried on one player, then cancelled.
    for (const char* id : {"t3l2", "t4l1", "t3l5"}) editor.AssignToPlayer(id);
    EXPECT_STREQ(player->GetEquipment()->GetInventoryId(), "t3l5");
    editor.AssignToPlayer("t3l5");  // the item he wears: off
    EXPECT_EQ(player->GetEquipment(), nullptr);
    editor.AssignToPlayer("t3l1");
    // An id that matches no item takes off what he wears instead of being ignored.
    editor.AssignToPlayer("nothing");
    EXPECT_EQ(player->GetEquipment(), nullptr);
    editor.AssignToPlayer("t3l5");
    editor.CancelChanges();
    EXPECT_STREQ(player->GetEquipment()->GetInventoryId(), "initial");
    EXPECT_EQ(player->GetBoost(kAttrRating), 2);
    EXPECT_EQ(player->GetBoost(kAttrPace), 0);
    EXPECT_EQ(editor.GetPlayer(), nullptr);
    // Compares a dump of the game state with a stored text, to catch traces of the trial items
    // that the checks above do not look at.
    QZTest::ExpectGolden("equipment_cancelled.txt", QZTest::DumpGameState());

    // A commit with no change raises the event and sends nothing.
    mUi.mCalls.clear();
    editor.CommitChanges();
    EXPECT_EQ(mUi.mCalls, std::vector<std::string>{"UpdatePlayerEquipmentReady()"});

    // The editor forgets a player who leaves the team.
    editor.SelectPlayer(10);
    EXPECT_EQ(editor.GetPlayer(), player);
    Data().ResetMyTeam(true);
    EXPECT_EQ(editor.GetPlayer(), nullptr);
    EXPECT_TRUE(editor.GetSnapshot().empty());
}

TEST_F(MyTeamTest, SalesCreditAndFreeTheirPlaces) {
    MyTeamRecord& team = Team442();
    team.FindPlayer(13)->SetSalePrice(400);
    SellData& sell = *Data().GetSellData();
    sell.Refresh();
    std::vector<int32_t> ids;
    for (const PlayerRecord* p : sell.GetSellPlayers()) ids.push_back(p->GetNumericId());
    // Only bench players are on offer, ordered keeper, defender, midfielder, striker and, between
    // the two strikers, by rising rating: 58 before 77.
    EXPECT_EQ(ids, (std::vector<int32_t>{15, 12, 13, 14, 16}));
    sell.FilterSellPlayers(-1, -1, -1);
    EXPECT_EQ(sell.GetSellPlayers().size(), 5u);
    sell.FilterSellPlayers(1 << 0, 0, -1);
    EXPECT_TRUE(sell.GetSellPlayers().empty());
    sell.Refresh();
    sell.SelectPlayer("p13");
    // An unknown id leaves the earlier selection in place.
    sell.SelectPlayer("p99");
    ASSERT_EQ(sell.GetSelectedPlayer(), team.FindPlayer(13));
    mGlue.mCalls.clear();
    sell.SellPlayer("p13");
    EXPECT_EQ(Data().coins, 400);
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppTrackEvent(40011,14,400,15,Player Selled)"});
    EXPECT_EQ(team.GetReserve(1), nullptr);
    EXPECT_EQ(team.FindPlayer(13), nullptr);
    EXPECT_NE(sell.GetSelectedPlayer(), nullptr);
    ExpectInvariants(team, "after the sale");

    // An item a player wears comes off him before it goes.
    auto worn = Item("worn", 3, 1, 3, {{"rating", 4}});
    worn->mSalePrice = 25;
    team.FindPlayer(9)->SetEquipment(worn, 0, true);
    Data().GetEquipmentEditor()->TakeSnapshot();
    Data().GetEquipmentEditor()->SelectPlayer(9);
    sell.SelectEquipment("worn");
    ASSERT_EQ(sell.GetSelectedEquipment(), worn.get());
    // Drops the test's own share of the item, so that only the game's references keep it alive
    // during the sale.
    worn.reset();
    sell.SellEquipment("worn");
    EXPECT_EQ(Data().coins, 425);
    EXPECT_EQ(team.FindPlayer(9)->GetEquipment(), nullptr);
    EXPECT_EQ(team.FindPlayer(9)->GetBoost(kAttrRating), 0);
    // Cancelling puts snapshot items back on players, so a sold item must not survive in the
    // snapshot.
    EXPECT_TRUE(Data().GetEquipmentEditor()->GetSnapshot().empty());

    // Tactic cards: a sale, and a card of quantity 1 used up after a match.
    auto card = std::make_unique<TacticCard>();
    card->SetInventoryId("tc1");
    card->SetName("Pressing");
    card->mQuantity = 1;
    card->mSalePrice = 10;
    // Ownership moves to the game data below; this pointer is good only until the card is used up
    // after the match.
    TacticCard* assigned = card.get();
    Data().AddTacticCard(std::move(card));
    team.SetTactic(assigned);
    EXPECT_TRUE(assigned->IsAssigned());
    EXPECT_FALSE(Data().SetPendingTacticId("tc1"));
    // The pending id needs no matching card, as "tc2" was never added; the card already assigned
    // is refused.
    EXPECT_TRUE(Data().SetPendingTacticId("tc2"));
    EXPECT_STREQ(Data().GetPendingTacticId(), "tc2");
    mGlue.mCalls.clear();
    Data().level = 6;
    Data().UseAssignedTactic();
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppTrackEvent(1453,15,Pressing,21,6)"});
    EXPECT_EQ(team.GetTactic(), nullptr);
    EXPECT_EQ(Data().FindTacticCard("tc1"), nullptr);

    auto other = std::make_unique<TacticCard>();
    other->SetInventoryId("tc3");
    other->mSalePrice = 10;
    Data().AddTacticCard(std::move(other));
    sell.SelectTactic("tc3");
    sell.SellTactic("tc3");
    EXPECT_EQ(Data().coins, 435);
    EXPECT_EQ(Data().FindTacticCard("tc3"), nullptr);
    EXPECT_EQ(sell.GetSelectedTactic(), nullptr);
}

TEST_F(MyTeamTest, ConstantsEquipment) {
    srand(7);
    EXPECT_EQ(Constants().PickRandomEquipment(3), nullptr);
    for (int16_t id : {1, 2, 3}) {
        auto item = std::make_unique<EquipmentRecord>();
        item->mId = id;
        // Ids 1 and 2 share level 3 and id 3 is alone at level 9, so a draw at level 9 has one
        // possible answer and one at level 5 has none.
        item->mLevelId = id == 3 ? 9 : 3;
        Constants().AddEquipment(std::move(item));
    }
    Constants().AddEquipment(nullptr);
    EXPECT_EQ(Constants().FindEquipment(3)->mLevelId, 9);
    EXPECT_EQ(Constants().FindEquipment(4), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Constants().PickRandomEquipment(3)->mLevelId, 3);
    EXPECT_EQ(Constants().PickRandomEquipment(9)->mId, 3);
    EXPECT_EQ(Constants().PickRandomEquipment(5), nullptr);
}

}  // namespace
