// The league, match, Marquee and friends-league natives over a full team and constants with a
// league of every kind (tests/data/screens), answers through the dispatcher: league selection and
// its requests at the fake game server, the simulation results and their counters, the match
// result's wear, the pro league's end, the comparison's ready calls, cups and the friends league.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/MarqueeLeague.h"
#include "game/MyTeamRecord.h"
#include "game/ProLeagueState.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

void FillLeagues() {
    QZTest::DispatchFixture(35, "../screens/league_constants.json", "/constants");
    QZTest::DispatchFixture(13, "../screens/full_team.json", "/tq/games/zorbmarquee/action/myteam/teams/");
}

// A friends league of two friends, fb1 with a team.
FriendsLeague& MakeFriends(GameData& data) {
    data.SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendsLeague& friends = *data.GetFriendsLeague();
    FriendRecord* first = friends.AddOrMarkFriend("fb1");
    first->SetName("Pal One");
    first->SetAvatar("/a/1.png", 3);
    auto team = std::make_unique<TeamRecord>();
    team->SetTeamId("ft1");
    team->SetName("Pal United");
    team->SetRating(66);
    first->SetTeam(std::move(team));
    friends.AddOrMarkFriend("fb2")->SetName("Pal Two");
    friends.RebuildRanking();
    return friends;
}

// A match answer whose events score 1-0, 1-1, 2-1 and take the last goal back.
std::string MatchAnswer() {
    return QZTest::GameAnswer::EditedFixture(
        "marquee_match.json", R"("eventList": [{"s": 0, "t": 5, "e": 1, "p1": "1234"}])",
        R"("eventList": [{"s": 0, "t": 5, "e": 1, "p1": 1}, {"s": 1, "t": 20, "e": 1, "p1": 2},
           {"s": 0, "t": 60, "e": 1, "p1": 3}, {"s": 0, "t": 61, "e": 17}, {"s": 0, "t": 70, "e": 16},
           {"s": 0, "t": 80, "e": 5, "p1": 2}], "homeGoals": 1)");
}

class LeagueNativesTest : public QZTest::ScreensTest {
protected:
    void SetUp() override {
        QZTest::ScreensTest::SetUp();
        FillLeagues();
        mScreens.Traces();
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    MyTeamRecord& Team() { return *Data().GetMyTeam(); }
    void Select(const char* id) { Call("OnSelectALeague", {R::S(id)}); }
    // The Marquee league of the answer to 66, selected.
    MarqueeLeague& Marquee(const std::string& answer = QZTest::GameAnswer::Fixture("marquee_league.json").Text()) {
        QZTest::DispatchAnswer(66, answer, "/tq/games/zorbmarquee/action/get/marquee/");
        Select("10");
        Call("OnSelectMatchInMarqueeLeague", {R::S("t200")});
        return *Data().GetMarqueeLeague();
    }
    // The pro league 5 of the league-teams answer, selected.
    ProLeagueState& Pro() {
        Select("5");
        QZTest::DispatchFixture(20, "league_teams.json", "/leagueteams");
        return *Data().GetProLeague();
    }
};

TEST_F(LeagueNativesTest, RefusalsOfAnEligibilityLeague) {
    // Every pitch card is of Albion: the Albion cup takes the team, Rivalia's refuses it.
    EXPECT_EQ(Call("OnSelectALeague", {R::S("6")}), "undefined");
    EXPECT_EQ(Call("OnSelectALeague", {R::S("7")}), "\"Win %s%n of Rivalia\"");
    GameConstants::GetInstance()->SetLeagueCondition("Only #country#");
    EXPECT_EQ(Call("OnSelectALeague", {R::S("7")}), "\"\"");
    GameOptions::Get().mbUnlockAll = true;
    EXPECT_EQ(Call("OnSelectALeague", {R::S("7")}), "undefined");
    GameOptions::Get().mbUnlockAll = false;
    EXPECT_EQ(Call("OnSelectALeague", {R::S("99")}), "undefined");  // no such league

    std::string text = "OnEnterSelectLeague\n" + mScreens.CallLines("OnEnterSelectLeague");
    QZTest::ExpectScreensGolden("select_league.txt", text);
}

TEST_F(LeagueNativesTest, SimulationResultsCountGoals) {
    MarqueeLeague& league = Marquee();
    ASSERT_NE(league.GetCurrentSeason(), nullptr);
    ASSERT_NE(league.GetCurrentSeason()->GetCurrentFixture(), nullptr);
    Call("InitSimulateLeagueMatch");
    EXPECT_EQ(Call("GetSimulationResults"), "undefined");  // the answer is not there yet
    QZTest::DispatchAnswer(68, MatchAnswer());
    const std::string results = mScreens.CallLines("GetSimulationResults");
    // Goals count 1-0, 1-1, 2-1; the goal taken back leaves 1-1.
    EXPECT_NE(results.find(", 1, 1, 0, true]\n9: [1, 20, "), std::string::npos) << results;
    EXPECT_NE(results.find(", 1, 1, 1, false]\n10: [1, 60, "), std::string::npos) << results;
    EXPECT_NE(results.find(", 1, 2, 1, true]\n11: [17, 1, 1, true]\n"), std::string::npos) << results;
    std::string text = "GetSimulationResults\n" + results;
    text += "OnGetMatchStatistics\n" + Call("OnGetMatchStatistics") + "\n";

    // A friend's match shows the friend's name and avatar crest.
    FriendsLeague& friends = MakeFriends(Data());
    Select("11");
    Call("StartPYFMatch", {R::S("fb1")});
    Call("InitSimulateLeagueMatch");
    EXPECT_EQ(Call("GetSimulationResults"), "undefined");
    QZTest::DispatchAnswer(84, MatchAnswer());
    const std::string friendly = mScreens.CallLines("GetSimulationResults");
    EXPECT_NE(friendly.find("5: \"Pal One\""), std::string::npos) << friendly;
    EXPECT_NE(friendly.find("7: [\"fb1\", 3, undefined"), std::string::npos) << friendly;
    text += "GetSimulationResults (friend)\n" + friendly;
    // Without a selected friend nothing is sent and there is no result.
    friends.SetSelectedFriend(nullptr);
    EXPECT_EQ(Call("GetSimulationResults"), "undefined");
    // Nor with a friend whose team is unknown: the last match is not shown as this one.
    friends.SetSelectedFriend(friends.FindFriend("fb2"));
    Call("InitSimulateLeagueMatch");
    EXPECT_EQ(Call("GetSimulationResults"), "undefined");
    friends.SetSelectedFriend(friends.FindFriend("fb1"));
    QZTest::ExpectScreensGolden("simulation_results.txt", text);
}

TEST_F(LeagueNativesTest, ProLeagueMatchResultsAndTheEnd) {
    ProLeagueState& state = Pro();
    ASSERT_EQ(state.GetOpponents().size(), 3u);
    EXPECT_EQ(Call("OnIsWinMatch"), "false");  // before the first match
    EXPECT_EQ(Call("OnSelectMatch", {R::S("3")}), "undefined");
    EXPECT_EQ(Call("OnStartGetComparisonOpponentTeam", {R::I(5)}), "undefined");
    // The tactic's last use and an item's last use go with the match.
    QZTest::DispatchFixture(54, "my_tactics.json", "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100");
    ASSERT_NE(Team().GetTactic(), nullptr);
    Team().GetTactic()->mQuantity = 1;
    Team().FindPlayerById("d1")->GetEquipment()->mUses = 1;
    // Matches up to the last opponent: the next-match index is 0 again.
    for (int i = 0; i < 3 && state.GetMatchIndex() != 0; ++i) QZTest::DispatchFixture(31, "pro_match.json", "/match");
    ASSERT_EQ(state.GetMatchIndex(), 0);
    EXPECT_EQ(Call("OnIsWin5Reward"), "false");
    const std::string result = Call("OnMatchResult");
    const ProLeagueOpponent& last = *state.GetOpponents().back();
    EXPECT_EQ(result.find(", " + std::to_string(last.GetHomeGoals()) + ", " + std::to_string(last.GetAwayGoals()) + ", 100, "), 2u)
        << result;
    EXPECT_EQ(Team().GetTactic(), nullptr);
    EXPECT_EQ(Team().FindPlayerById("d1")->GetEquipment(), nullptr);
    EXPECT_TRUE(Data().matchResultPending);
    EXPECT_EQ(Call("OnIsWinMatch"), "true");  // index 0: the last match, won 2-1
    std::string text = "OnMatchResult\n" + result + "\n";
    text += "OnStartPremierLeagueProMode\n" + mScreens.CallLines("OnStartPremierLeagueProMode");
    EXPECT_EQ(Call("OnEnterRewardsPage"), "undefined");  // the opponent's team is still loading
    Data().proLeagueLoading = false;
    text += "OnEnterRewardsPage\n" + mScreens.CallLines("OnEnterRewardsPage");
    text += "OnWin5Reward\n" + Call("OnWin5Reward") + "\n";
    text += "OnSelectMatch 1\n" + mScreens.CallLines("OnSelectMatch", {R::S("1")});
    QZTest::ExpectScreensGolden("pro_league.txt", text);

    // The claim at the end: event 1450, the completion news, the prompt above 100 points, and the
    // award by kind.
    struct Case {
        int32_t kind;
        const char* award;
    };
    const Case cases[] = {{1, "\"Gold\", 1, true"}, {0, "\"250\", 0, false"}, {-1, "\"izmv_pro_no_award\", -1, false"}};
    mScreens.mGlue.mbShouldAskForRating = true;
    for (const Case& c : cases) {
        state.GetProgression()->mPoints = 101;
        state.SetFinishAwardType(c.kind);
        state.SetFinishAwardAmount(250);
        mpSession->mRatePromptReason = 0;
        mScreens.mGlue.mCalls.clear();
        EXPECT_EQ(Call("GetClaimAndResetData"), std::string("[101, ") + c.award + "]") << c.kind;
        EXPECT_EQ(mScreens.mGlue.mCalls,
                  (Lines{"AppTrackEvent(1450,14,Premier Five,21," + std::to_string(Data().level) + ")",
                         "AppPostNewsLeagueCompletion(Premier Five)"}));
        EXPECT_EQ(mpSession->mRatePromptReason, 5);
        EXPECT_EQ(state.GetMatchIndex(), 0);
    }
    state.GetProgression()->mPoints = 100;
    mpSession->mRatePromptReason = 0;
    Call("GetClaimAndResetData");
    EXPECT_EQ(mpSession->mRatePromptReason, 0);
    Data().claimResetPending = true;
    EXPECT_EQ(Call("GetClaimAndResetData"), "undefined");
}

TEST_F(LeagueNativesTest, ComparisonAndTheTestMatch) {
    // A complete Marquee opponent is ready at once.
    Marquee();
    TeamRecord& opponent = *Data().GetMarqueeLeague()->GetCurrentSeason()->GetCurrentFixture()->GetOpponentTeam();
    Call("OnStartGetComparisonOpponentTeam");
    EXPECT_TRUE(Data().opponentTeamPending);
    EXPECT_EQ(mScreens.Traces(), Lines{});
    for (int slot = 1; slot <= 11; ++slot) {
        auto player = std::make_unique<PlayerRecord>();
        player->SetId(("o" + std::to_string(slot)).c_str());
        player->SetNumericId(500 + slot);
        player->SetSlot(slot);
        player->SetPosition(slot == 1 ? "GK" : "MF");
        opponent.AddPlayer(std::move(player), false);
    }
    Call("OnStartGetComparisonOpponentTeam");
    EXPECT_FALSE(Data().opponentTeamPending);
    EXPECT_EQ(mScreens.Traces(), Lines{"OnOpponentTeamReady"});
    std::string text = "OnGetComparisonOpponentTeam\n" + mScreens.CallLines("OnGetComparisonOpponentTeam");
    text += "OnGetComparisonMyTeam\n" + Call("OnGetComparisonMyTeam") + "\n";
    QZTest::ExpectScreensGolden("comparison.txt", text);

    // The built-in test account's match exists only in development builds.
    Call("InitSimulateMatch");
#ifdef QZ_DEVELOPER_REQUESTS
    EXPECT_FALSE(Data().IsRequestDone(19));
#else
    EXPECT_TRUE(Data().IsRequestDone(19));
#endif
}

TEST_F(LeagueNativesTest, LeagueFinishedByKind) {
    MarqueeLeague& marquee = Marquee();
    MakeFriends(Data());
    ProLeagueState& state = Pro();
    struct Case {
        const char* league;
        int32_t matchIndex;
        bool seasonWon;
        const char* finished;
    };
    const Case cases[] = {{"5", 0, false, "true"},  {"5", 1, false, "false"}, {"6", 0, false, "true"},
                          {"6", 2, false, "false"}, {"10", 0, true, "true"},  {"10", 0, false, "false"},
                          {"11", 0, true, "false"}, {"12", 0, true, "false"}};
    for (const Case& c : cases) {
        Select(c.league);
        Data().SetProLeague(&state);
        state.SetMatchIndex(c.matchIndex);
        marquee.GetCurrentSeason()->SetWon(c.seasonWon);
        EXPECT_EQ(Call("OnIsLeagueFinished"), c.finished) << c.league << " " << c.matchIndex << " " << c.seasonWon;
    }
}

TEST_F(LeagueNativesTest, MarqueeSeasonsAndCups) {
    // Season 1 of the answer with its bronze and silver cups not yet won and 8 points.
    std::string answer = QZTest::GameAnswer::Fixture("marquee_league.json").Text();
    for (const char* cup : {R"("won": true, "up": 10})", R"("won": true, "up": 20})"}) {
        const size_t at = answer.find(cup);
        ASSERT_NE(at, std::string::npos);
        answer.replace(at, std::string(R"("won": true)").size(), R"("won": false)");
    }
    answer.replace(answer.find(R"("ups": 4)"), 8, R"("ups": 8)");
    MarqueeLeague& league = Marquee(answer);
    MarqueeSeason& season = *league.GetCurrentSeason();
    season.SetHasTeams(true);
    std::string text = "OnStartMarqueeLeague\n" + mScreens.CallLines("OnStartMarqueeLeague");
    text += "OnStartSeasonCups\n" + mScreens.CallLines("OnStartSeasonCups");
    // A season of two cups shows no cup points.
    league.FindSeason(3)->SetHasTeams(true);
    const std::string three = mScreens.CallLines("OnGetMarqueeSeason", {R::I(3)});
    EXPECT_NE(three.find("6: undefined\n"), std::string::npos) << three;
    EXPECT_EQ(league.GetCurrentSeasonNumber(), 3);
    EXPECT_EQ(Call("OnGetPointsToUnlockSeason", {R::I(1)}), "undefined");  // no season 0
    EXPECT_EQ(Call("OnGetMarqueeSeason", {R::I(1)}).rfind("[3, 1, 1, ", 0), 0u);
    // A season not held is asked for; the current one is remembered for the answer.
    EXPECT_EQ(Call("OnGetSeasonCups", {R::I(2)}), "undefined");
    EXPECT_TRUE(Data().seasonCupsPending);
    EXPECT_EQ(league.GetSelectedSeasonNumber(), 1);
    EXPECT_NE(Call("OnGetSeasonCups", {R::I(3)}), "undefined");
    QZTest::ExpectScreensGolden("marquee.txt", text);

    // A won match reaches the bronze cup: reported once, logged with 1452 only.
    EXPECT_EQ(Call("OnCheckCupReceived"), "false");
    season.RecordResult(2, 0);
    EXPECT_EQ(Call("OnCheckCupReceived"), "true");
    EXPECT_EQ(Call("OnCheckCupReceived"), "false");
    Data().matchResultPending = true;
    EXPECT_EQ(Call("OnGetCupReceived"), "[\"Bronze Cup\", 10, 100, 0, 1, 0, true, \"BRONZE\", 1, 1]");
    EXPECT_EQ(mScreens.mGlue.mCalls, Lines{"AppTrackEvent(1452,14,Season 1,15,BRONZE)"});
    EXPECT_FALSE(Data().matchResultPending);
    // Gold: 1452 and 1451, the news, the next season current, the rating prompt.
    mScreens.mGlue.mCalls.clear();
    mScreens.mGlue.mbShouldAskForRating = true;
    Data().level = 7;
    season.SetUserPoints(40);
    season.RecordResult(3, 1);
    ASSERT_EQ(season.GetReceivedCup()->mMedalType, MarqueeCup::kGold);
    EXPECT_EQ(Call("OnGetCupReceived").rfind("[\"Gold Cup\", 30, ", 0), 0u);
    EXPECT_EQ(mScreens.mGlue.mCalls, (Lines{"AppTrackEvent(1452,14,Season 1,15,GOLD)", "AppTrackEvent(1451,14,Season 1,21,7)",
                                            "AppPostNewsSeasonCup(1 of Marquee League)"}));
    EXPECT_EQ(league.GetCurrentSeasonNumber(), 3);
    EXPECT_EQ(mpSession->mRatePromptReason, 4);
}

TEST_F(LeagueNativesTest, FriendsLeagueScreen) {
    FriendsLeague& friends = MakeFriends(Data());
    friends.SetNeedsRefresh(false);
    friends.SetSecondsToReset(100);
    Select("11");
    // With its request in flight, entering only ends the wait.
    Data().waitingForScreen = true;
    Call("OnEnterPYFLeague");
    EXPECT_FALSE(Data().waitingForScreen);
    EXPECT_EQ(mScreens.Traces(), Lines{});
    Call("OnEnterPYFLeague");
    EXPECT_EQ(mScreens.Traces(), Lines{"PYFReady"});
    std::string text = "GetPYFLeague\n" + mScreens.CallLines("GetPYFLeague");
    text += "OnRefreshPYFLeague\n" + Call("OnRefreshPYFLeague") + "\n";
    QZTest::ExpectScreensGolden("friends_league.txt", text);
    Call("StartPYFMatch", {R::S("nobody")});
    EXPECT_EQ(friends.GetSelectedFriend(), nullptr);
    Call("StartPYFMatch", {R::S("fb2")});
    EXPECT_STREQ(friends.GetSelectedFriend()->GetSocialId(), "fb2");
}

// Against the fake game server.
class LeagueRequestsTest : public QZTest::ScreensServerTest {
protected:
    void SetUp() override {
        QZTest::ScreensServerTest::SetUp();
        SettleNewTeam(&FillLeagues);
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
};

TEST_F(LeagueRequestsTest, SelectingLeaguesSends) {
    GameData& data = *GameData::GetInstance();
    GameConstants& constants = *GameConstants::GetInstance();
    // 'P' over the player limit still asks for the league's teams.
    constants.SetMaxPlayers(1);
    Call("OnSelectALeague", {R::S("5")});
    EXPECT_TRUE(data.leagueTeamsPending && data.proLeagueLoading);
    // Within the limits, a held state is taken and nothing is sent.
    constants.SetMaxPlayers(40);
    data.leagueTeamsPending = data.proLeagueLoading = false;
    auto held = std::make_unique<ProLeagueState>();
    ProLeagueState* state = held.get();
    data.SetProLeagueState(5, std::move(held));
    Call("OnSelectALeague", {R::S("5")});
    EXPECT_EQ(data.GetProLeague(), state);
    EXPECT_FALSE(data.leagueTeamsPending);
    // A refused 'E' league sends nothing.
    EXPECT_NE(Call("OnSelectALeague", {R::S("7")}), "undefined");
    // 'B' without a Marquee record asks for it.
    Call("OnSelectALeague", {R::S("10")});
    EXPECT_TRUE(data.marqueePending);
    // A friends league that needs a refresh posts the friends' ids.
    MakeFriends(data);
    Call("OnSelectALeague", {R::S("11")});
    EXPECT_TRUE(data.waitingForScreen);
    // The comparison: a complete Marquee opponent is ready at once; a friend's team is always
    // asked for; an 'R' league raises nothing.
    data.waitingForScreen = false;
    Call("StartPYFMatch", {R::S("fb1")});
    Call("OnStartGetComparisonOpponentTeam", {R::S("fb1")});
    EXPECT_TRUE(data.opponentTeamPending);
    data.opponentTeamPending = false;
    data.GetFriendsLeague()->SetNeedsRefresh(false);
    Call("OnSelectALeague", {R::S("12")});
    data.waitingForScreen = false;
    Call("OnEnterComparisonOpponentTeam");
    EXPECT_EQ(mScreens.Traces(), Lines{});
    // Back to the held pro league (nothing sent), whose kind the friends answer sees.
    Call("OnSelectALeague", {R::S("5")});
    ASSERT_TRUE(RequestsReach(mBaseline + 4));
    QZTest::ExpectScreensGolden("league_requests.txt", NewRequests());
    const auto requests = mServer->Requests();
    const auto friendsPost = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.mPath.rfind("/tq/games/zorbmarquee/action/get/friends", 0) == 0;
    });
    ASSERT_NE(friendsPost, requests.end());
    const QZTest::CommandResult read = QZTest::RunCommand(
        {QZTest::Python(), "-c", "import json, sys; d = json.loads(sys.argv[1]); print(sorted(d), sorted(d['latticeids']))",
         friendsPost->mBody});
    EXPECT_EQ(read.mOutput, "['latticeids'] ['fb1', 'fb2']\n");
}

}  // namespace
