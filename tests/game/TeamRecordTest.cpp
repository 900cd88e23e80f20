/*
 * Checks player and team records on the rules the rest of the game relies on: the position penalty
 * on a rating, attributes that depend on the position kind, the pitch list beside the map of all
 * players, line ratings, league locks and admission, and a league selection that outlives its
 * league object. Records are built in code by one helper and read back through their getters; one
 * test compares a dump of the game state with a golden file. The picture tests at the end start a
 * local file server and poll the HTTP manager until the downloads arrive, so they depend on set-up
 * and tear-down order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/io/Volume.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/net/game/StaticFileServer.h"

namespace {

using QZTest::GameFixture;

// Builds a player whose text id is "tpi" plus the numeric id, so 90 gives "tpi90". The base rating
// also goes into the rating attribute. A negative rating, the default, means that the current
// rating equals the base as well.
std::unique_ptr<PlayerRecord> TeamRecordPlayer(int32_t numericId, const char* position, int32_t slot, int32_t base,
                                     int32_t rating = -1) {
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(numericId);
    player->SetId(("tpi" + std::to_string(numericId)).c_str());
    player->SetPosition(position);
    player->SetSlot(slot);
    player->SetBaseRating(base);
    // The setter takes the value first and the attribute index second; swapping the two integers
    // would still compile.
    player->SetAttribute(base, kAttrRating);
    player->SetRating(rating < 0 ? base : rating);
    return player;
}

// Joins the numeric ids of the pitch list with spaces, in list order, so that one string
// comparison checks both who is in the list and how it is sorted.
std::string PitchIds(const TeamRecord& team) {
    std::string ids;
    for (const PlayerRecord* p : team.GetPlayers()) ids += (ids.empty() ? "" : " ") + std::to_string(p->GetNumericId());
    return ids;
}

TEST(PlayerRecordTest, PositionRuleWorkedValues) {
    // With 4-4-2, slot 1 is the goal, 2 to 5 are defence, 6 to 9 midfield and 10 to 11 attack.
    // Slots 0 and 14 are off the pitch and carry no penalty.
    const LineCounts f442{4, 4, 2};
    struct Case {
        const char* name;
        const char* position;
        int32_t slot;
        int32_t base;
        int32_t boost;
        int32_t rating;
        bool out;
    };
    // Halves round up: 85 x 0.9 = 76.5 gives 77, and 81 x 0.5 = 40.5 gives 41. The boost is added
    // after the penalty: 70 x 0.5 + 3 = 38, whereas halving 73 would give 37. A goalkeeper outside
    // the goal is halved too, 60 to 30.
    const Case cases[] = {
        {"out of line x0.9", "MF", 2, 80, 0, 72, true},
        {"85 out of line", "ST", 3, 85, 0, 77, true},
        {"outfield in goal x0.5", "ST", 1, 81, 0, 41, true},
        {"defender in goal", "DF", 1, 70, 3, 38, true},
        {"defender in slot 3", "DF", 3, 70, 0, 70, false},
        {"striker in slot 11", "ST", 11, 90, 0, 90, false},
        {"striker in slot 10", "ST", 10, 90, 0, 90, false},
        {"striker in slot 9", "ST", 9, 90, 0, 81, true},
        {"goalkeeper out of goal", "GK", 4, 60, 0, 30, true},
        {"goalkeeper in goal", "GK", 1, 60, 2, 62, false},
        {"bench", "ST", 0, 75, 0, 75, false},
        {"reserve", "DF", 14, 75, 0, 75, false},
        {"midfielder in line", "MF", 6, 66, 0, 66, false},
    };
    for (const Case& c : cases) {
        auto player = TeamRecordPlayer(1, c.position, c.slot, c.base);
        player->SetBoost(c.boost, kAttrRating);
        EXPECT_EQ(player->ApplyPositionRating(f442), c.rating) << c.name;
        EXPECT_EQ(player->GetRating(), c.rating) << c.name;
        EXPECT_EQ(player->IsOutOfPosition(), c.out) << c.name;
        // The flag is set to the wrong value first, so the check passes only if
        // UpdateOutOfPositionFlag really writes it in both directions.
        player->SetOutOfPosition(!c.out);
        player->UpdateOutOfPositionFlag(f442);
        EXPECT_EQ(player->IsOutOfPosition(), c.out) << c.name;
    }

    // Back in line: attribute 0 returns to the base rating; a higher value stays.
    auto striker = TeamRecordPlayer(2, "ST", 9, 90);
    // Slot 9 is midfield in 4-4-2, so the penalised 81 is written into the rating attribute
    // itself. The way back to 90 must therefore come from the base rating, not from the attribute.
    striker->ApplyPositionRating(f442);
    EXPECT_EQ(striker->GetAttribute(kAttrRating), 81);
    striker->SetSlot(10);
    EXPECT_EQ(striker->ApplyPositionRating(f442), 90);
    striker->SetAttribute(95, kAttrRating);
    EXPECT_EQ(striker->ApplyPositionRating(f442), 95);

    // The flag-only test changes nothing but the flag.
    auto keeper = TeamRecordPlayer(3, "GK", 5, 60, 60);
    // The full rule would halve this goalkeeper from 60 to 30 in slot 5; here both the rating and
    // the attribute have to stay at 60.
    keeper->UpdateOutOfPositionFlag(f442);
    EXPECT_TRUE(keeper->IsOutOfPosition());
    EXPECT_EQ(keeper->GetRating(), 60);
    EXPECT_EQ(keeper->GetAttribute(kAttrRating), 60);
}

TEST(PlayerRecordTest, AttributesFollowThePositionKind) {
    const struct {
        const char* position;
        int32_t kind;
        // The values stored below are index times ten, so this number names the index that is
        // read: 30 is attribute 3 for a goalkeeper, 20 is attribute 2 for a defender, and 10 is
        // attribute 1 for midfielders and strikers.
        int32_t keyAttribute;
    } kinds[] = {{"GK", kGoalkeeper, 30}, {"DF", kDefender, 20}, {"MF", kMidfielder, 10}, {"ST", kStriker, 10}};
    for (const auto& k : kinds) {
        PlayerRecord player;
        player.SetPosition(k.position);
        EXPECT_EQ(player.GetKind(), k.kind);
        for (int i = 0; i < kAttributeCount; ++i) {
            player.SetAttribute(i * 10, i);
            player.SetBoost(i, i);
        }
        // Attributes 1 to 3 act as one: whichever of them is asked for, the answer is the one
        // belonging to the player's kind. A defender reads 20 for all three.
        for (int i : {1, 2, 3}) EXPECT_EQ(player.GetAttribute(i), k.keyAttribute) << k.position << " " << i;
        EXPECT_EQ(player.GetAttribute(kAttrPassing), 40) << k.position;
        EXPECT_EQ(player.GetAttributeWithBoost(kAttrPassing), 44) << k.position;
        // The boost is redirected in the same way as the attribute. Asking a goalkeeper for index
        // 2 gives 30 + 3 = 33, not 20 + 2.
        EXPECT_EQ(player.GetAttributeWithBoost(2), k.keyAttribute + k.keyAttribute / 10) << k.position;
        // Indexes outside the attributes read 0 instead of touching neighbouring memory.
        EXPECT_EQ(player.GetAttribute(7), 0);
        EXPECT_EQ(player.GetAttribute(-1), 0);
    }
    PlayerRecord player;
    EXPECT_EQ(player.GetKind(), kStriker);  // the default
    player.SetPosition("XX");
    EXPECT_EQ(player.GetKind(), kStriker);
    // A defender is set first because an empty position must keep the kind the player has; on a
    // fresh player that could not be told from falling back to the default striker.
    player.SetPosition("DF");
    player.SetPosition("");
    EXPECT_EQ(player.GetKind(), kDefender);
    player.SetFlagPicture("es");
    EXPECT_STREQ(player.GetFlagPicture(), "cfes");
    // The stored name holds 31 characters including the "cf" prefix, so 29 of the 60 remain and
    // the rest is cut.
    player.SetFlagPicture(std::string(60, 'n').c_str());
    EXPECT_EQ(std::string(player.GetFlagPicture()), "cf" + std::string(29, 'n'));
}

// A boost holds a name and an amount, and the attribute index is derived from the name. Index 0 is
// a real attribute, the rating, so an unknown or null name has to answer -1 rather than 0.
TEST(PlayerRecordTest, EquipmentBoostsTakeTheirAttributeFromTheName) {
    PlayerRecord player;
    EquipmentBoost pace;
    pace.SetName("pace");
    pace.mAmount = 5;
    EquipmentBoost unknown;
    unknown.SetName("charisma");
    unknown.mAmount = 9;
    EXPECT_EQ(pace.GetAttribute(), kAttrPace);
    EXPECT_EQ(unknown.GetAttribute(), -1);
    EXPECT_EQ(EquipmentBoost::AttributeOf("rating"), 0);
    EXPECT_EQ(EquipmentBoost::AttributeOf(nullptr), -1);
    player.AddEquipmentBoost(pace, 1);
    player.AddEquipmentBoost(unknown, 1);
    EXPECT_EQ(player.GetBoost(kAttrPace), 5);
    // The unknown boost of 9 must not land in any attribute; the loop covers the ones before pace,
    // including index 0.
    for (int i = 0; i < kAttrPace; ++i) EXPECT_EQ(player.GetBoost(i), 0) << i;
    // The second argument is a factor: 1 puts the item on and -1 takes the same amount off again,
    // 5 - 5 = 0.
    player.AddEquipmentBoost(pace, -1);
    EXPECT_EQ(player.GetBoost(kAttrPace), 0);
}

class TeamRecordTest : public GameFixture {};

// The pitch list holds the players in slots 1 to 11 sorted by slot, while the map holds everyone
// by numeric id. Both lead to the same player objects, so replacing or deleting a player has to
// update the two together.
TEST_F(TeamRecordTest, PitchListBySlotAndMapOfAll) {
    TeamRecord team;
    team.AddPlayer(TeamRecordPlayer(50, "MF", 5, 70), false);
    team.AddPlayer(TeamRecordPlayer(20, "DF", 2, 71), false);
    team.AddPlayer(TeamRecordPlayer(90, "ST", 9, 72), false);
    team.AddPlayer(TeamRecordPlayer(1, "ST", 0, 73), false);
    team.AddPlayer(TeamRecordPlayer(12, "ST", 12, 74), false);
    // A null player is ignored: the map below still counts five.
    team.AddPlayer(nullptr, false);
    EXPECT_EQ(PitchIds(team), "20 50 90");
    EXPECT_EQ(team.GetPlayerMap().size(), 5u);
    EXPECT_NE(team.FindPlayer(12), nullptr);
    EXPECT_EQ(team.FindPlayerById("tpi1"), team.FindPlayer(1));
    EXPECT_EQ(team.FindPlayerById("nobody"), nullptr);
    EXPECT_EQ(TeamRecord::FindPlayerInList(team.GetPlayers(), "tpi90"), team.FindPlayer(90));
    EXPECT_EQ(TeamRecord::FindPlayerInList(team.GetPlayers(), "tpi1"), nullptr);

    // A second player under one numeric id replaces the first everywhere.
    team.AddPlayer(TeamRecordPlayer(50, "MF", 3, 60), false);
    EXPECT_EQ(PitchIds(team), "20 50 90");
    // The id string alone looks the same before and after the replacement, since slot 3 also falls
    // between 2 and 9. The slot shows that the list points at the new player.
    EXPECT_EQ(team.GetPlayers()[1]->GetSlot(), 3);
    EXPECT_EQ(team.FindPlayer(50)->GetBaseRating(), 60);
    team.AddPlayer(TeamRecordPlayer(90, "ST", 0, 60), false);  // off the pitch now
    EXPECT_EQ(PitchIds(team), "20 50");
    EXPECT_EQ(team.GetPlayerMap().size(), 5u);

    // Deleting the pitch players takes them out of the map as well. Players 20 and 50 go, and 1,
    // 12 and the benched 90 remain, which makes three.
    team.DeletePitchPlayers();
    EXPECT_TRUE(team.GetPlayers().empty());
    EXPECT_EQ(team.GetPlayerMap().size(), 3u);
    team.ClearPlayers();
    EXPECT_TRUE(team.GetPlayerMap().empty());
}

TEST_F(TeamRecordTest, LineRatingsMeanAndSort) {
    TeamRecord team;
    // The nines are markers: they show whether GetFormationLines wrote to the struct or left it
    // alone.
    LineCounts lines{9, 9, 9};
    team.GetFormationLines(&lines);  // no formation: untouched
    EXPECT_EQ(lines.mDefenders, 9);
    // With no players there is nothing to divide by, and the mean has to come out as 0.
    team.UpdateLineRatings();
    EXPECT_EQ(team.GetMeanRating(), 0);
    EXPECT_TRUE(team.SetFormation("4-4-2"));
    const int32_t ratings[11] = {99, 60, 61, 62, 63, 70, 71, 72, 75, 80, 85};
    const char* positions[11] = {"GK", "DF", "DF", "DF", "DF", "MF", "MF", "MF", "MF", "ST", "ST"};
    for (int i = 0; i < 11; ++i) team.AddPlayer(TeamRecordPlayer(100 + i, positions[i], i + 1, ratings[i]), false);
    team.UpdateLineRatings();
    // Integer division drops the fraction: 246 / 4 is 61, the attack's 165 / 2 is 82 and the mean
    // of all eleven, 798 / 11, is 72. In the midfield sum the two 63s cancel out, leaving 288 / 4
    // = 72.
    EXPECT_EQ(team.mDefenceRating, (60 + 61 + 62 + 63) / 4);
    EXPECT_EQ(team.mMidfieldRating, (63 + 70 + 71 + 72 - 63 + 75) / 4);
    EXPECT_EQ(team.mAttackRating, (80 + 85) / 2);
    EXPECT_EQ(team.GetMeanRating(), (99 + 60 + 61 + 62 + 63 + 70 + 71 + 72 + 75 + 80 + 85) / 11);
    team.GetFormationLines(&lines);
    EXPECT_EQ(lines.mDefenders, 4);

    // A line of no players, or a formation that did not parse, rates 0.
    EXPECT_FALSE(team.SetFormation("4-2-3-1"));
    team.UpdateLineRatings();
    EXPECT_EQ(team.mDefenceRating + team.mMidfieldRating + team.mAttackRating, 0);
    EXPECT_TRUE(team.SetFormation("5-5-0"));
    team.UpdateLineRatings();
    EXPECT_EQ(team.mAttackRating, 0);

    // The list is copied because SortPlayers reorders the vector it is given, and the team's own
    // list has to stay in slot order.
    std::vector<PlayerRecord*> list = team.GetPlayers();
    TeamRecord::SortPlayers(list);
    std::string order;
    // Kind and base rating are folded into one number, so a defender rated 60 prints as 160 and a
    // goalkeeper, kind 0, as plain 99. The expected order is by kind first, then by rising base
    // rating.
    for (const PlayerRecord* p : list) order += std::to_string(p->GetKind() * 100 + p->GetBaseRating()) + " ";
    EXPECT_EQ(order, "99 160 161 162 163 270 271 272 275 380 385 ");
}

TEST_F(TeamRecordTest, CrestAndTactics) {
    TeamRecord team;
    EXPECT_EQ(team.GetPictureVersion(0), -1);
    EXPECT_EQ(team.GetColour(4), -1);
    team.SetPicture(4, "cen.png");
    // Crest parts run from 0 to 4. Writing part 5 is dropped, and reading it gives an empty
    // string.
    team.SetPicture(5, "ignored");
    team.SetColour(1, 0xFF0000);
    EXPECT_STREQ(team.GetPicture(4), "cen.png");
    EXPECT_STREQ(team.GetPicture(5), "");
    EXPECT_EQ(team.GetColour(1), 0xFF0000);
    auto card = std::make_unique<TacticCard>();
    card->SetId("7");
    team.SetOwnTactic(std::move(card));
    // The team owns its card, and a second one replaces the first: the id read back is that of the
    // blank card.
    team.SetOwnTactic(std::make_unique<TacticCard>());
    EXPECT_EQ(team.GetOwnTactic()->mId, 0);
    Data().GetOpponentTeam()->SetName("Rivals");
    Data().GetOpponentTeam()->AddPlayer(TeamRecordPlayer(7, "GK", 1, 55), false);
    QZTest::ExpectGolden("opponent_team.txt", QZTest::DumpGameState());
}

TEST_F(TeamRecordTest, LeaguesKindsLocksAndEligibility) {
    struct KindCase {
        const char* type;
        int32_t kind;
    };
    // The type letters are case-sensitive: "P" is kind 1, while "p" falls back to 0 like an
    // unknown or empty type.
    for (const KindCase& c : {KindCase{"", 0}, KindCase{"P", 1}, KindCase{"Friends", 2}, KindCase{"B", 3},
                              KindCase{"E", 4}, KindCase{"R", 5}, KindCase{"p", 0}, KindCase{"X", 0}}) {
        LeagueRecord league;
        league.SetLeagueType(c.type);
        EXPECT_EQ(league.GetKind(), c.kind) << c.type;
    }

    LeagueRecord league;
    league.SetId(12);
    league.SetStatus(1);
    EXPECT_EQ(league.GetLockState(), 1);
    // Listing league 12 in a lock level entry turns its state from 1 to 2, although its own status
    // is still 1.
    auto entry = std::make_unique<LockLevelEntry>(10);
    entry->AddItem({12, 0, LockLevels::kLeague});
    LockLevels::GetInstance()->SetEntry(std::move(entry));
    EXPECT_EQ(league.GetLockState(), 2);
    // Unlocking everything lifts only the lock that comes from the level entry. A league whose own
    // status is 2 stays at 2.
    GameOptions::Get().mbUnlockAll = true;
    EXPECT_EQ(league.GetLockState(), 1);
    league.SetStatus(2);
    EXPECT_EQ(league.GetLockState(), 2);
    // The option is global, and the admission checks below need it off, since it would let every
    // team in.
    GameOptions::Get().mbUnlockAll = false;

    league.SetCountryId(34);
    league.SetLeagueCode("101");
    // Builds a team from pairs of nation and league id. The running slot doubles as numeric id,
    // because two players with the same id would replace each other.
    auto teamOf = [](std::initializer_list<std::pair<int32_t, const char*>> players) {
        auto team = std::make_unique<TeamRecord>();
        int32_t slot = 1;
        for (const auto& [nation, leagueId] : players) {
            auto player = TeamRecordPlayer(slot, "ST", slot, 70);
            player->SetNationId(nation);
            player->SetLeagueId(leagueId);
            team->AddPlayer(std::move(player), false);
            ++slot;
        }
        return team;
    };
    // Each player has to match the league's country or its code; one who matches neither is enough
    // to refuse the team. An empty team has nobody to refuse.
    EXPECT_TRUE(league.AcceptsTeam(*teamOf({{34, "5"}, {34, "101"}})));
    EXPECT_TRUE(league.AcceptsTeam(*teamOf({{34, "5"}, {44, "101"}})));   // another country, this league
    EXPECT_FALSE(league.AcceptsTeam(*teamOf({{34, "5"}, {44, "102"}})));  // another country and league
    EXPECT_TRUE(league.AcceptsTeam(*teamOf({})));
    GameOptions::Get().mbUnlockAll = true;
    EXPECT_TRUE(league.AcceptsTeam(*teamOf({{44, "102"}})));
    GameOptions::Get().mbUnlockAll = false;

    auto first = std::make_unique<TeamRecord>();
    first->SetTeamId("t1");
    first->SetName("first");
    auto second = std::make_unique<TeamRecord>();
    second->SetTeamId("t1");
    second->SetName("second");
    league.AddTeam(std::move(first));
    league.AddTeam(std::move(second));
    // With two teams under the same id, the lookup answers with the one added first.
    EXPECT_STREQ(league.FindTeam("t1")->GetName(), "first");
    EXPECT_EQ(league.FindTeam("t9"), nullptr);
    league.ClearTeams();
    EXPECT_TRUE(league.GetTeams().empty());
}

// The selection is remembered by league id, not by pointer. After a clear it answers null instead
// of a deleted league, and it finds the new object once id 5 is back.
TEST_F(TeamRecordTest, SelectedLeagueSurvivesARefillOfTheLeagues) {
    auto add = [&](int32_t id, const char* name) {
        auto league = std::make_unique<LeagueRecord>();
        league->SetId(id);
        league->SetName(name);
        Constants().AddLeague(std::move(league));
    };
    add(5, "old five");
    add(6, "six");
    Data().SetSelectedLeague(Constants().FindLeague(5));
    EXPECT_STREQ(Data().GetSelectedLeague()->GetName(), "old five");
    Constants().ClearLeagues();
    EXPECT_EQ(Data().GetSelectedLeague(), nullptr);
    add(5, "new five");
    EXPECT_STREQ(Data().GetSelectedLeague()->GetName(), "new five");
    Constants().Clear();
    add(7, "seven");
    EXPECT_EQ(Data().GetSelectedLeague(), nullptr);
    // Selecting null forgets the id, so adding league 5 again no longer brings the selection back.
    Data().SetSelectedLeague(nullptr);
    add(5, "again");
    EXPECT_EQ(Data().GetSelectedLeague(), nullptr);
    EXPECT_EQ(Constants().FindLeague(99), nullptr);
}

// TeamRecordPlayer pictures against python3's file server: through the tracker's batch, or straight into
// the asset cache's player folder; unsafe names request nothing.
class PlayerPicturesTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "Caches").c_str()));
        // A fixed answer keeps the real disk of the machine out of the test.
        GameServices::SetFreeSpaceQuery([] { return uint64_t(0); });
        const std::string www = mDir / "www";
        QZTest::RunShell("mkdir -p '" + www + "/players'");
        // Each file contains its own name, so both are 6 bytes long; the download test recognises
        // a complete file by that size.
        for (const char* name : {"p1.png", "p2.png"}) QZTest::WriteFileText(www + "/players/" + name, name);
        mServer = std::make_unique<QZTest::StaticFileServer>(www, mDir);
        ASSERT_NE(mServer->Port(), 0);
        ASSERT_NE(HttpMgr::Create(), nullptr);
        AssetCache::Instance()->SetServer(mServer->Base().c_str());
        AssetCache::Instance()->SetIndexFile("cache.json");
        ServerRequestManager::Instance()->SetServer(mServer->Base().c_str());
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, hence the null check.
    // The HTTP manager drops its requests first, then the objects that use it go, then the manager
    // itself, and the server last.
    void TearDown() override {
        if (HttpMgr::Instance()) HttpMgr::Instance()->Reset();
        DownloadTracker::Destroy();
        AssetCache::Destroy();
        ServerRequestManager::Destroy();
        HttpMgr::Destroy();
        mServer.reset();
        GameServices::SetFreeSpaceQuery(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
        GameFixture::TearDown();
    }
    template <typename Pred>
    static bool PollUntil(Pred done) {
        // Downloads advance only when HttpMgr::Poll is called, so the wait has to pump it. After
        // 20 seconds it gives up and returns false, so a lost answer fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HttpMgr::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void AddPictures(TeamRecord& team, std::initializer_list<const char*> names) {
        int32_t id = 1;
        for (const char* name : names) {
            // Slot 0 keeps the players out of the pitch list, so the requests must come from the
            // map of all players.
            auto player = TeamRecordPlayer(id++, "ST", 0, 70);
            player->SetPicture(name);
            player->mPictureVersion = 3;
            team.AddPlayer(std::move(player), false);
        }
    }

    // Declared before the server so that the directory it serves from is destroyed after it.
    QZTest::TempDir mDir;
    std::unique_ptr<QZTest::StaticFileServer> mServer;
};

TEST_F(PlayerPicturesTest, TrackedPicturesCompleteTheBatch) {
    TeamRecord team;
    AddPictures(team, {"p1.png", "p2.png"});
    team.RequestPlayerPictures(true);
    DownloadTracker* tracker = DownloadTracker::Instance();
    EXPECT_EQ(tracker->GetTotal(), 2);
    ASSERT_TRUE(PollUntil([&] { return tracker->GetPendingCount() == 0; }));
    EXPECT_EQ(tracker->GetProgressPercent(), 100);
    EXPECT_EQ(tracker->GetState(), DownloadTracker::kStateNormal);
}

TEST_F(PlayerPicturesTest, UntrackedPicturesLandInThePlayerFolder) {
    TeamRecord team;
    AddPictures(team, {"p1.png", "p2.png", "../p3.png", "pp/x.png"});
    team.RequestPlayerPictures(false);
    const std::string folder = mDir / "Caches/cache/" + AssetCache::GetFolder(4);
    ASSERT_TRUE(PollUntil([&] {
        return QZTest::ReadFileBytes(folder + "p1.png").size() == 6 && QZTest::ReadFileBytes(folder + "p2.png").size() == 6;
    }));
    // Both good files are already there; the extra polls give a request for one of the unsafe
    // names the chance to go out before the paths are counted.
    for (int i = 0; i < 50; ++i) HttpMgr::Poll();
    const auto paths = mServer->Paths();
    EXPECT_EQ(paths.size(), 2u);
    for (const std::string& path : paths) EXPECT_EQ(path.find(".."), std::string::npos) << path;
}

}  // namespace
