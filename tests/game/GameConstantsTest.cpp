/*
 * Checks the rule tables the game reads from its constants: formations and their order, the lock
 * levels that hold content back, the league condition text and the country lists. The user's
 * level, the unlock-all option and the lock entries are shared state rather than arguments, so a
 * test sets them before it adds formations or asks for a lock. The lock finders return the entry
 * that still blocks an item, or null when nothing does. Small builders make entries and
 * formations, whose ownership passes to the tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::GameFixture;

// An item is listed as id, level id and kind, and a finder can match it by either of the first
// two.
std::unique_ptr<LockLevelEntry> Entry(int32_t level, std::initializer_list<LockItem> items) {
    auto entry = std::make_unique<LockLevelEntry>(level);
    for (const LockItem& item : items) entry->AddItem(item);
    return entry;
}

// A helper that returns a value cannot use ASSERT, so a bad text is reported as a failure while
// the formation is still returned.
std::unique_ptr<TeamFormation> Formation(const char* id, const char* text) {
    auto formation = std::make_unique<TeamFormation>();
    formation->SetId(id);
    EXPECT_TRUE(formation->Parse(text)) << text;
    return formation;
}

std::string FormationOrder(const GameConstants& constants) {
    std::string order;
    for (const auto& formation : constants.GetFormations())
        order += (order.empty() ? "" : " ") + std::string(formation->GetIdText());
    return order;
}

class GameConstantsTest : public GameFixture {};

TEST_F(GameConstantsTest, FormationTextsParseToThreeLineCounts) {
    TeamFormation formation;
    // One formation is used for all rows, so the row order matters: a rejected text has to leave
    // the counts and the name of the last accepted one.
    ASSERT_TRUE(formation.Parse("4-4-2"));
    struct Case {
        const char* text;
        bool parsed;
        int16_t defenders, midfielders, forwards;
        const char* name;  // the stored text afterwards
    };
    // The parser needs exactly three digits, which is why "10-0-0" fails with four. A count is
    // read from each digit onwards: in "43 2" reading from the 4 gives 43, from the 3 gives 3 and
    // from the 2 gives 2.
    const Case cases[] = {
        {"3-5-2", true, 3, 5, 2, "3-5-2"},
        {"4-2-3-1", false, 3, 5, 2, "3-5-2"},     // four digits: nothing changes
        {"10-0-0", false, 3, 5, 2, "3-5-2"},
        {"", false, 3, 5, 2, "3-5-2"},
        {nullptr, false, 3, 5, 2, "3-5-2"},
        {"12345678901234567890", false, 3, 5, 2, "3-5-2"},
        {"4-4-2", true, 4, 4, 2, "4-4-2"},
        {"43 2", true, 43, 3, 2, "43 2"},         // each digit starts a count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formation.Parse(c.text), c.parsed) << (c.text ? c.text : "null");
        LineCounts lines;
        formation.GetLines(&lines);
        EXPECT_EQ(lines.mDefenders, c.defenders) << c.text;
        EXPECT_EQ(lines.mMidfielders, c.midfielders) << c.text;
        EXPECT_EQ(lines.mForwards, c.forwards) << c.text;
        EXPECT_STREQ(formation.GetName(), c.name);
    }
}

TEST_F(GameConstantsTest, FormationsOrderUnlockedFirstThenByLockLevel) {
    LockLevels* locks = LockLevels::GetInstance();
    locks->SetEntry(Entry(10, {{1, 0, LockLevels::kFormation}}));
    locks->SetEntry(Entry(5, {{3, 0, LockLevels::kFormation}}));
    // Level 2 is below both locks, so formations 1 and 3 are locked while 2 and 4 are open.
    Data().level = 2;

    Constants().AddFormation(Formation("1", "4-4-2"));  // locked until 10
    Constants().AddFormation(Formation("2", "4-3-3"));  // never locked
    Constants().AddFormation(Formation("3", "3-5-2"));  // locked until 5
    Constants().AddFormation(Formation("4", "5-3-2"));  // never locked
    Constants().AddFormation(nullptr);
    // The open ones come first in arrival order, then the locked ones by level: 3 at 5 before 1 at
    // 10. The null formation leaves no trace.
    EXPECT_EQ(FormationOrder(Constants()), "2 4 3 1");
    // Ids are stored from text but looked up as numbers.
    EXPECT_EQ(Constants().FindFormation(3)->GetName(), std::string("3-5-2"));
    EXPECT_EQ(Constants().FindFormation(9), nullptr);

    // Unlock-all: arrival order.
    Constants().Clear();
    // Set before the formations are added, so that the option already applies to their order.
    GameOptions::Get().mbUnlockAll = true;
    Constants().AddFormation(Formation("1", "4-4-2"));
    Constants().AddFormation(Formation("2", "4-3-3"));
    Constants().AddFormation(Formation("3", "3-5-2"));
    EXPECT_EQ(FormationOrder(Constants()), "1 2 3");
    QZTest::ExpectGolden("constants_formations_unlock_all.txt", QZTest::DumpGameState());
}

TEST_F(GameConstantsTest, UnlockedFlagIsJudgedByLevelButUnlockByLocks) {
    Data().level = 3;
    TeamFormation formation;
    formation.SetId("7");
    formation.SetUnlockLevel(9);
    EXPECT_FALSE(formation.GetUnlockedFlag());
    EXPECT_TRUE(formation.IsUnlocked());  // no lock entry names it
    // IsUnlocked consults the lock entries at the time of the call: the same formation becomes
    // locked here without being changed itself.
    LockLevels::GetInstance()->SetEntry(Entry(9, {{7, 0, LockLevels::kFormation}}));
    EXPECT_FALSE(formation.IsUnlocked());
    Data().level = 9;
    EXPECT_TRUE(formation.IsUnlocked());
    // The unlock level is set again after the user's level rose, and the flag is read after that.
    // Level 9 against an unlock level of 9 counts as reached.
    formation.SetUnlockLevel(9);
    EXPECT_TRUE(formation.GetUnlockedFlag());
}

TEST_F(GameConstantsTest, LockFindersMatchAboveTheUserLevel) {
    LockLevels* locks = LockLevels::GetInstance();
    // Equipment 33 is locked at both 10 and 20, so the result shows which of several matching
    // entries is chosen.
    locks->SetEntry(Entry(10, {{33, 0, LockLevels::kEquipment}, {0, 7, LockLevels::kEquipment}, {5, 0, LockLevels::kTactic}}));
    locks->SetEntry(Entry(20, {{33, 0, LockLevels::kEquipment}, {12, 0, LockLevels::kLeague}, {4, 0, LockLevels::kStaff},
                               {6, 0, LockLevels::kItem}, {0, 2, LockLevels::kTransfer}}));
    Data().level = 5;
    ASSERT_NE(locks->FindEquipmentLock(33, -1), nullptr);
    EXPECT_EQ(locks->FindEquipmentLock(33, -1)->mLevel, 10);  // the lowest locking level
    EXPECT_EQ(locks->FindEquipmentLock(0, 7)->mLevel, 10);     // by level id
    EXPECT_EQ(locks->FindEquipmentLock(0, -1), nullptr);       // id 0 never matches by id
    // The level id 0 does not match either, although equipment 33 carries a 0 there. Zero means
    // unset in both fields.
    EXPECT_EQ(locks->FindEquipmentLock(34, 0), nullptr);
    EXPECT_EQ(locks->FindTacticLock(5)->mLevel, 10);
    EXPECT_EQ(locks->FindFormationLock(5), nullptr);           // another kind
    EXPECT_EQ(locks->FindLeagueLock(12)->mLevel, 20);
    EXPECT_EQ(locks->FindStaffLock(4)->mLevel, 20);
    EXPECT_EQ(locks->FindItemLock(6)->mLevel, 20);
    // No item has id 99, so the match comes from the level id 2.
    EXPECT_EQ(locks->FindTransferLock(99, 2)->mLevel, 20);

    Data().level = 10;  // a level the user has reached unlocks
    // The entry at 10 no longer blocks, so the search moves on to the next one that lists the
    // item.
    EXPECT_EQ(locks->FindEquipmentLock(33, -1)->mLevel, 20);
    EXPECT_EQ(locks->FindTacticLock(5), nullptr);
    Data().level = 20;
    EXPECT_EQ(locks->FindEquipmentLock(33, -1), nullptr);

    // At level 0 both entries would block, so the null results below come from the option alone.
    Data().level = 0;
    GameOptions::Get().mbUnlockAll = true;
    EXPECT_EQ(locks->FindEquipmentLock(33, -1), nullptr);
    EXPECT_EQ(locks->FindLeagueLock(12), nullptr);
    EXPECT_EQ(locks->FindItemLock(6), nullptr);
}

TEST_F(GameConstantsTest, AnEntryOfTheSameLevelReplacesTheFirst) {
    LockLevels* locks = LockLevels::GetInstance();
    locks->SetEntry(Entry(10, {{1, 0, LockLevels::kFormation}}));
    // The level is the key of an entry. The new one replaces the old one whole instead of merging,
    // so the lock on formation 1 disappears.
    locks->SetEntry(Entry(10, {{2, 0, LockLevels::kFormation}}));
    // A null entry is ignored and the count stays at one.
    locks->SetEntry(nullptr);
    EXPECT_EQ(locks->GetEntryCount(), 1u);
    EXPECT_EQ(locks->FindFormationLock(1), nullptr);
    EXPECT_EQ(locks->FindFormationLock(2), locks->FindEntryByLevel(10));
    EXPECT_EQ(locks->FindEntryByLevel(11), nullptr);
    locks->Clear();
    EXPECT_EQ(locks->GetEntryCount(), 0u);
}

TEST_F(GameConstantsTest, LeagueConditionFillsItsPlaceholders) {
    char out[64];
    Constants().SetLeagueCondition("Only #country# players for #league#.");
    Constants().MakeLeagueCondition(out, sizeof out, "Spain", "La Liga");
    EXPECT_STREQ(out, "Only Spain players for La Liga.");
    // A country text holding a placeholder is not filled again.
    Constants().MakeLeagueCondition(out, sizeof out, "#league#", "L");
    EXPECT_STREQ(out, "Only #league# players for L.");
    // The placeholders may come in either order.
    Constants().SetLeagueCondition("#league# needs #country#");
    Constants().MakeLeagueCondition(out, sizeof out, "Italy", "Serie A");
    EXPECT_STREQ(out, "Serie A needs Italy");
    // Eight bytes hold seven characters and the terminator, so "Serie A needs Italy" is cut to
    // "Serie A".
    Constants().MakeLeagueCondition(out, 8, "Italy", "Serie A");
    EXPECT_STREQ(out, "Serie A");
    // Both placeholders have to be present, otherwise the result is empty. The buffer is filled
    // with an old text first to show that it is cleared and not merely left alone.
    for (const char* pattern : {"no placeholders", "#country# only", "#league# only", ""}) {
        Constants().SetLeagueCondition(pattern);
        strcpy(out, "stale");
        Constants().MakeLeagueCondition(out, sizeof out, "A", "B");
        EXPECT_STREQ(out, "") << pattern;
    }
    // A null pattern is stored as an empty text, so the getter does not return null.
    Constants().SetLeagueCondition(nullptr);
    EXPECT_STREQ(Constants().GetLeagueCondition(), "");
}

TEST_F(GameConstantsTest, CountriesAndLimitsStartEmpty) {
    // -1 marks a limit that has not been set.
    EXPECT_EQ(Constants().mMatchCreditLimit, -1);
    Constants().AddCountry("34", "Spain");
    // Null texts are stored as empty strings rather than skipped, which keeps ids and names
    // aligned by index.
    Constants().AddCountry(nullptr, nullptr);
    ASSERT_EQ(Constants().GetCountryIds().size(), 2u);
    EXPECT_EQ(Constants().GetCountryNames()[0], "Spain");
    EXPECT_EQ(Constants().GetCountryIds()[1], "");
    Constants().Clear();
    EXPECT_TRUE(Constants().GetCountryNames().empty());
}

}  // namespace
