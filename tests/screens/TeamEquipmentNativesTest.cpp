// The team, equipment and tactics natives over a full team (tests/data/screens/full_team.json) and
// the game constants, both through the dispatcher: mentality and formation rules, the
// substitution filter, the equipment editor's round trips, paging, and, against the fake game
// server, the requests they send (bodies read by Python's json).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/MyTeamRecord.h"
#include "game/PlayerRecord.h"
#include "game/StoreData.h"
#include "game/screens/EquipmentTacticsNatives.h"
#include "game/screens/ScriptShapes.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

constexpr char kFullTeam[] = "../screens/full_team.json";

// The game constants with a third formation: 4-3-3 and 3-5-2 unlocked, 4-4-2 locked below level 8.
void FillTeam() {
    std::string constants = QZTest::GameAnswer::Fixture("constants.json").Text();
    const std::string level = R"({"level": 8})";
    if (const size_t at = constants.find(level); at != std::string::npos)
        constants.replace(at, level.size(), R"({"level": 8, "lockItems": [{"type": 1, "id": 7, "levelid": 0}]})");
    const std::string from = R"({"type": "4-3-3", "alv": 6, "tfid": "8"})";
    const size_t at = constants.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        constants.replace(at, from.size(), R"({"type": "4-3-3", "alv": 6, "tfid": "8"}, {"type": "3-5-2", "alv": 1, "tfid": "9"})");
    QZTest::DispatchAnswer(35, constants, "/constants");
    QZTest::DispatchFixture(13, kFullTeam, "/tq/games/zorbmarquee/action/myteam/teams/");
    QZTest::DispatchFixture(36, "my_equipment.json", "/tq/games/zorbmarquee/action/get/equipment/");
}

class TeamNativesTest : public QZTest::ScreensTest {
protected:
    void SetUp() override {
        QZTest::ScreensTest::SetUp();
        FillTeam();
        mScreens.Traces();
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    MyTeamRecord& Team() { return *Data().GetMyTeam(); }
    // The ids of the cards a list answer names, in order.
    std::string Ids(const std::string& dump) {
        std::string ids;
        for (size_t at = dump.find("\"F"); at != std::string::npos; at = dump.find("\"F", at + 1))
            ids += dump.substr(at + 2, dump.find('"', at + 2) - at - 2) + " ";
        return ids;
    }
};

TEST_F(TeamNativesTest, MentalityAsATable) {
    struct Case {
        const char* text;
        int32_t id;
        int32_t percent;
    };
    const Case cases[] = {{"50", 3, 50}, {"49", 2, 49}, {"100", 5, 100}, {"0", 1, 0},
                          {"-5", 2, -5}, {"abc", 1, 0}, {"75 percent", 4, 75}, {"150", 4, 150}};
    for (const Case& c : cases) {
        Call("OnChangeTeamMentality", {R::S(c.text)});
        EXPECT_EQ(Team().mMentalityId, c.id) << c.text;
        EXPECT_EQ(Team().mMentalityPercent, c.percent) << c.text;
    }
    EXPECT_EQ(Call("OnGetMentality"), "[150]");
    EXPECT_EQ(Call("OnChangeTeamMentality"), "undefined");
    EXPECT_EQ(Team().mMentalityPercent, 150);
}

TEST_F(TeamNativesTest, ScreensMatchGolden) {
    Data().newObjectiveCount = 2;
    Data().matchCreditsAward = 3;
    std::string text = "OnMyTeam\n" + mScreens.CallLines("OnMyTeam");
    EXPECT_EQ(Data().matchCreditsAward, 0);
    text += "OnManageTeam\n" + mScreens.CallLines("OnManageTeam");
    text += "OnGetFirst11RateMean\n" + Call("OnGetFirst11RateMean") + "\n";
    text += "OnSubstitutionBench\n" + mScreens.CallLines("OnSubstitutionBench");
    text += "OnGetNotReservesList\n" + mScreens.CallLines("OnGetNotReservesList");
    text += "OnGetBestTeamFilters\n" + Call("OnGetBestTeamFilters") + "\n";
    text += "OnBestTeamFormation\n" + mScreens.CallLines("OnBestTeamFormation");
    text += "OnGetEquipmentScreen\n" + mScreens.CallLines("OnGetEquipmentScreen");
    QZTest::ExpectScreensGolden("team_screens.txt", text);
}

// The bench screen shows the seven reserve places in order, or nothing while one is empty.
TEST_F(TeamNativesTest, BenchIsTheSevenReservePlaces) {
    EXPECT_EQ(Call("OnSubstitutionBench"), "undefined");  // places 0 and 1 of seven are filled
    for (int32_t slot = 14; slot <= 18; ++slot) {
        auto player = std::make_unique<PlayerRecord>();
        const std::string id = "r" + std::to_string(slot);
        player->SetId(id.c_str());
        player->SetNumericId(100 + slot);
        player->SetFirstName(("F" + id).c_str());
        player->SetPosition("MF");
        player->SetSlot(slot);
        Team().AddPlayer(std::move(player), true);
    }
    EXPECT_EQ(Ids(Call("OnSubstitutionBench")), "b2 b4 r14 r15 r16 r17 r18 ");
    Team().ChangeReserve(Team().GetReserve(3), nullptr, 3);
    EXPECT_EQ(Call("OnSubstitutionBench"), "undefined");
}

TEST_F(TeamNativesTest, FormationsLinesAndSubstitutions) {
    // The constants list 4-3-3, 3-5-2, then the locked 4-4-2; the team plays 4-4-2 at index 0.
    const auto& formations = GameConstants::GetInstance()->GetFormations();
    ASSERT_EQ(formations.size(), 3u);
    auto index = [&](const char* name) {
        for (size_t i = 0; i < formations.size(); ++i) {
            if (std::string(formations[i]->GetName()) == name) return std::to_string(i);
        }
        return std::string("none");
    };
    const std::string locked = index("4-4-2"), other = index("4-3-3"), chosen = index("3-5-2");
    EXPECT_FALSE(formations[size_t(std::stoi(locked))]->IsUnlocked());
    EXPECT_STREQ(Team().GetFormation()->GetName(), "4-4-2");
    Call("OnChangeTeamFormation", {R::S(other.c_str())});
    Call("OnChangeTeamFormation", {R::S(chosen.c_str())});
    EXPECT_STREQ(Team().GetFormation()->GetName(), "3-5-2");
    // The locked one is only remembered as chosen.
    Call("OnChangeTeamFormation", {R::S(locked.c_str())});
    EXPECT_EQ(std::to_string(Team().mFormationIndex), locked);
    EXPECT_STREQ(Team().GetFormation()->GetName(), "3-5-2");
    // So choosing 3-5-2 again is a change: the pitch is rated again (a rating spoilt by hand is
    // back), where choosing the current index changes nothing.
    PlayerRecord& keeper = *Team().FindPlayerById("g1");
    keeper.SetRating(1);
    EXPECT_NE(Call("OnChangeTeamFormation", {R::S(locked.c_str())}).find("[1, false]"), std::string::npos);
    EXPECT_EQ(Call("OnChangeTeamFormation", {R::S(chosen.c_str())}).find("[1, false]"), std::string::npos);
    EXPECT_EQ(std::to_string(Team().mFormationIndex), chosen);
    // Outside the list: nothing changes, the unchanged formation's ratings come back.
    const std::string unchanged = Call("OnChangeTeamFormation", {R::S(chosen.c_str())});
    EXPECT_EQ(Call("OnChangeTeamFormation", {R::S("7")}), unchanged);
    EXPECT_EQ(Call("OnChangeTeamFormation", {R::S("-1")}), unchanged);
    EXPECT_EQ(std::to_string(Team().mFormationIndex), chosen);
    EXPECT_EQ(std::count(unchanged.begin(), unchanged.end(), '['), 12);  // the answer and 11 pairs

    // Lines of the 3-5-2: the fourth defender's place is midfield, a card not in the team has none.
    EXPECT_EQ(Call("GetPlayerLine", {R::S("d1")}), "1");
    EXPECT_EQ(Call("GetPlayerLine", {R::S("d4")}), "2");
    EXPECT_EQ(Call("GetPlayerLine", {R::S("s2")}), "3");
    EXPECT_EQ(Call("GetPlayerLine", {R::S("g1")}), "0");
    EXPECT_EQ(Call("GetPlayerLine", {R::S("nobody")}), "undefined");
    EXPECT_EQ(Call("IsOtherPlayerBetter", {R::S("d4")}), "true");   // out of his line
    EXPECT_EQ(Call("IsOtherPlayerBetter", {R::S("d1")}), "true");   // b1 rates 75
    EXPECT_EQ(Call("IsOtherPlayerBetter", {R::S("s1")}), "false");
    EXPECT_EQ(Call("OnGetSubstitutionList", {R::S("nobody")}), "undefined");
    EXPECT_EQ(Ids(Call("OnGetSubstitutionList", {R::S("d1")})), "b1 ");

    // The filter: b1 is of nation bit 0 and league bit 3, a defender (position bit 2).
    struct Case {
        int32_t nation, position, league;
        bool kept;
    };
    const Case cases[] = {{1, 4, 0, true}, {0, 4, 8, true}, {1, 4, 8, true}, {1, 0, 8, false},
                          {2, 4, 1, false}, {-1, 4, -1, true}, {-1, 3, -1, false}};
    for (const Case& c : cases) {
        Call("OnSetSubsPlayerFilter", {R::I(c.nation), R::I(c.position), R::I(c.league)});
        const std::string ids = Ids(Call("OnGetSubstitutionListByFilter"));
        EXPECT_EQ(ids.find("b1 ") != std::string::npos, c.kept) << c.nation << " " << c.position << " " << c.league;
    }

    // Reserve changes: a slot outside the seven changes nothing.
    Call("OnChangeReserves", {R::S("b2"), R::S("b3"), R::S("9")});
    EXPECT_EQ(Team().GetSubstitutionQueue(), nullptr);
    Call("OnChangeReserves", {R::S("b2"), R::S("b3")});  // slot 0, where b2 is
    EXPECT_EQ(Team().GetReserve(0)->GetId(), std::string("b3"));

    // Ten on the pitch: no best team, no team screen.
    EXPECT_NE(Call("OnBestTeamFormation"), "undefined");
    Team().RemovePlayer("s2");
    EXPECT_EQ(Call("OnBestTeamFormation"), "undefined");
    EXPECT_EQ(Call("OnMyTeam"), "undefined");
    EXPECT_EQ(Call("OnChangeTeamFormation", {R::S("0")}), "undefined");
}

TEST_F(TeamNativesTest, EquipmentEditing) {
    Data().SetCurrentScreen("HomeScreen");
    Call("OnStartEquipmentScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnEquipmentReady"});
    Call("OnMyTeam");  // every pitch player rated with what he wears
    const std::string before = Call("OnGetEquipmentScreen");
    const size_t spares = Team().GetEquipmentInventory().size();
    EXPECT_EQ(Call("OnGetInventoryEquipment", {R::S("11")}), "undefined");  // past the pitch
    EXPECT_EQ(Call("OnGetInventoryEquipment", {R::S("-1")}), "undefined");
    // d1 (pitch index 1) wears the boots; choosing them takes them off.
    const std::string inventory = Call("OnGetInventoryEquipment", {R::S("1")});
    EXPECT_NE(inventory.find("\"inv-7\""), std::string::npos);
    Call("OnChangeEquipmentOnPlayer", {R::S("inv-7")});
    EXPECT_EQ(Team().FindPlayerById("d1")->GetEquipment(), nullptr);
    Call("OnChangeEquipmentOnPlayer", {R::S("e-21")});
    EXPECT_STREQ(Team().FindPlayerById("d1")->GetEquipment()->GetInventoryId(), "e-21");
    // The edit survives a visit to the store.
    Call("OnLeaveEqScreenWithBuy");
    Call("OnGetEquipmentScreen");
    Call("OnGetInventoryEquipment", {R::S("1")});
    EXPECT_FALSE(Data().keepEquipmentEdit);
    EXPECT_STREQ(Team().FindPlayerById("d1")->GetEquipment()->GetInventoryId(), "e-21");
    // Cancel restores the snapshot and the spare list.
    Call("OnCancelEquipmentChanges");
    EXPECT_EQ(Call("OnGetEquipmentScreen"), before);
    EXPECT_EQ(Team().GetEquipmentInventory().size(), spares);
    // Nothing changed and nothing on sale: only the ready call.
    Call("OnConfirmEquipmentChanges");
    EXPECT_EQ(mScreens.Traces(), Lines{"UpdatePlayerEquipmentReady"});
}

TEST(PagingTest, PagesAsATable) {
    struct Case {
        int32_t page, size;
        size_t count;
        bool made;
        int32_t shown, pages;
        size_t first, end;
    };
    const Case cases[] = {
        {0, 3, 7, true, 0, 3, 0, 3},           {2, 3, 7, true, 2, 3, 6, 7},   {5, 3, 7, true, 2, 3, 6, 7},
        {-3, 3, 7, true, 0, 3, 0, 3},          {0, 3, 0, true, 0, 1, 0, 0},   {4, 3, 0, true, 0, 1, 0, 0},
        {2000000000, 3, 7, true, 2, 3, 6, 7},  {1, 3, 6, true, 1, 2, 3, 6},   {0, 0, 7, false, 0, 0, 0, 0},
        {0, -2, 7, false, 0, 0, 0, 0},         {2000000000, 2000000000, 5, true, 0, 1, 0, 5},
    };
    for (const Case& c : cases) {
        ScreenNatives::Page page;
        ASSERT_EQ(ScreenNatives::MakePage(c.page, c.size, c.count, &page), c.made) << c.page << "/" << c.size;
        if (!c.made) continue;
        EXPECT_EQ(page.mPage, c.shown) << c.page << "/" << c.size << "/" << c.count;
        EXPECT_EQ(page.mPageCount, c.pages) << c.page << "/" << c.size << "/" << c.count;
        EXPECT_EQ(page.mFirst, c.first) << c.page << "/" << c.size << "/" << c.count;
        EXPECT_EQ(page.mEnd, c.end) << c.page << "/" << c.size << "/" << c.count;
    }
}

TEST_F(TeamNativesTest, StorePagesAndTactics) {
    QZTest::DispatchFixture(41, "store.json", "/tq/games/zorbmarquee/storeload");
    QZTest::DispatchFixture(54, "my_tactics.json", "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100");
    Call("SetTacticFilter", {R::I(-1)});
    const size_t tactics = Data().GetStore()->GetTacticPage().size();
    ASSERT_GT(tactics, 0u);
    const std::string first = Call("GetTacticsPage", {R::I(0), R::I(1)});
    EXPECT_EQ(first.rfind("[0, " + std::to_string(tactics) + ", [", 0), 0u) << first;
    EXPECT_EQ(Call("GetTacticsPage", {R::I(2000000000), R::I(1)}).rfind("[" + std::to_string(tactics - 1) + ", ", 0), 0u);
    EXPECT_EQ(Call("GetTacticsPage", {R::I(0), R::I(0)}), "undefined");
    EXPECT_EQ(Call("GetEquipmentsPage", {R::I(0), R::I(3)}), "[0, 1]");

    // The current tactic comes after the other owned ones and before the store's.
    std::string text = "GetTacticsList\n" + mScreens.CallLines("GetTacticsList");
    text += "GetCurrentTacticID\n" + Call("GetCurrentTacticID") + "\n";
    text += "GetCurrentTacticPicture\n" + Call("GetCurrentTacticPicture") + "\n";
    QZTest::ExpectScreensGolden("tactics_list.txt", text);
}

// Against the fake game server.
class TeamRequestsTest : public QZTest::ScreensServerTest {
protected:
    void SetUp() override {
        QZTest::ScreensServerTest::SetUp();
        SettleNewTeam(&FillTeam);
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    MyTeamRecord& Team() { return *GameData::GetInstance()->GetMyTeam(); }

    // The first request whose path starts with the prefix; an empty method when none.
    QZTest::RecordedRequest Request(const std::string& prefix) const {
        for (const auto& request : mServer->Requests()) {
            if (request.mPath.rfind(prefix, 0) == 0) return request;
        }
        return {};
    }
};

TEST_F(TeamRequestsTest, LeavingTheTeamScreenAndTheBestTeam) {
    // A new percent within the same mentality: on to the next screen, nothing sent.
    Call("OnManageTeam");
    Call("OnChangeTeamMentality", {R::S("40")});  // id 2
    Call("OnChangeTeamMentality", {R::S("50")});  // id 3 again, percent unchanged at 50
    Call("OnLeaveManageTeam");
    EXPECT_EQ(mScreens.Traces(), Lines{"GoNextScreen"});
    // A changed id posts 18; then the best team for nation 45 posts 70.
    Call("OnManageTeam");
    Call("OnChangeTeamMentality", {R::S("80")});
    Call("OnLeaveManageTeam");
    Call("OnGenerateBestTeam", {R::S("45")});
    EXPECT_EQ(GameData::GetInstance()->bestTeamNation, 45);
    ASSERT_TRUE(RequestsReach(mBaseline + 2));
    const QZTest::RecordedRequest finish = Request("/tq/games/zorbmarquee/action/finish/manage?teamid=T100");
    EXPECT_EQ(finish.mMethod, "POST");
    EXPECT_EQ(Request("/tq/games/zorbmarquee/action/get/bestteam?teamid=T100&nationid=45").mMethod, "POST");
    const QZTest::CommandResult read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import json, sys; d = json.loads(sys.argv[1]); print(sorted(d), sorted(d['mentality']), d['formation'], "
         "d['mentality']['id'], d['mentality']['percent'])",
         finish.mBody});
    EXPECT_EQ(read.mOutput, "['formation', 'mentality'] ['id', 'percent'] 4-4-2 4 80\n");
    EXPECT_EQ(mServer->Requests().size(), mBaseline + 2);
}

TEST_F(TeamRequestsTest, EquipmentAndTactics) {
    GameData::GetInstance()->SetCurrentScreen("HomeScreen");
    // Confirming a change posts 37.
    Call("OnGetEquipmentScreen");
    Call("OnGetInventoryEquipment", {R::S("2")});
    Call("OnChangeEquipmentOnPlayer", {R::S("e-21")});
    Call("OnConfirmEquipmentChanges");
    // Assigning a card sends 55; once it is the team's, assigning it again sends 56.
    const char* current = Team().GetTactic()->GetInventoryId();
    Call("AssignTactic", {R::S("T100"), R::S("inv-a")});
    Call("AssignTactic", {R::S("ignored"), R::S(current)});
    ASSERT_TRUE(RequestsReach(mBaseline + 3));
    EXPECT_EQ(Request("/tq/games/zorbmarquee/action/add/equipment/").mMethod, "POST");
    EXPECT_EQ(Request("/tq/games/zorbmarquee/action/assign/tactics?teamid=T100&inventory=inv-a").mMethod, "GET");
    EXPECT_EQ(Request("/tq/games/zorbmarquee/action/clear/tactics?teamid=T100").mMethod, "GET");
    // The tactics list is loaded: its screen is ready at once and asks nothing.
    mScreens.Traces();
    Call("OnStartTacticsScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"TacticsListReady"});
    EXPECT_EQ(mServer->Requests().size(), mBaseline + 3);
}

}  // namespace
