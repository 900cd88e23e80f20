// The pro league's state on built records, the league and league-teams answers and the match
// answers with their report, as golden dumps.
#include <gtest/gtest.h>

#include "game/GameSession.h"
#include "game/ProLeagueState.h"
#include "game/ResponseParser.h"
#include "tests/game/support/AnswerTree.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::AnswerTree;
using QZTest::GameFixture;

// The team is a bare pointer that stays owned by its league. It defaults to null, so tests about
// results and points need no league at all.
std::unique_ptr<ProLeagueOpponent> Opponent(int32_t index, bool pw, const TeamRecord* team = nullptr) {
    auto opponent = std::make_unique<ProLeagueOpponent>();
    opponent->SetIndex(index);
    opponent->SetPwFlag(pw);
    opponent->SetTeam(team);
    return opponent;
}

// Builds one point range. The tests below give INT32_MAX as the upper bound for a range open at
// the top and -1 as the lower bound for one open at the bottom.
std::unique_ptr<ProLeagueReward> Reward(int32_t min, int32_t max) {
    auto reward = std::make_unique<ProLeagueReward>();
    reward->mMinPoints = min;
    reward->mMaxPoints = max;
    return reward;
}

// The texts derive from the number: id 1234 gives the text id "p1234" and the name "Name1234".
// RemovePlayer and the expected commentary messages rely on that pattern.
std::unique_ptr<PlayerRecord> Player(int32_t id, int32_t slot) {
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(id);
    player->SetId(("p" + std::to_string(id)).c_str());
    player->SetCommonName(("Name" + std::to_string(id)).c_str());
    player->SetPosition("MF");
    player->SetSlot(slot);
    return player;
}

// A game session whose commentary groups name themselves ("g<group> #player1#"); the fixture's
// game data and constants stay theirs.
class CommentarySession {
public:
    // Each of the twenty groups holds a single message, so the message shown in a report tells
    // exactly which group was chosen. Group 3 with player 1234 reads "g3 Name1234".
    CommentarySession() {
        std::vector<std::vector<std::string>>& groups = GameSession::GetInstance()->GetSimulationMessageGroups();
        for (int group = 0; group < 20; ++group) groups.push_back({"g" + std::to_string(group) + " #player1#"});
    }
    // The order matters here. The two instances are set to null before the session is destroyed,
    // so Destroy finds neither of them, and are put back afterwards for the fixture, which still
    // uses them.
    ~CommentarySession() {
        GameData* data = GameData::GetInstance();
        GameConstants* constants = GameConstants::GetInstance();
        GameData::SetInstance(nullptr);
        GameConstants::SetInstance(nullptr);
        GameSession::Destroy();
        GameData::SetInstance(data);
        GameConstants::SetInstance(constants);
    }
};

// Adds to the game fixture a pro league that tests can build without parsing an answer. The tests
// that parse the leagues list do not call League(), since their league 5 comes from the answer.
class ProLeagueTest : public GameFixture {
protected:
    // League 5 of the constants ("P", three teams, three rewards), selected.
    LeagueRecord& League() {
        // A second call returns the record made by the first, so a test may call this repeatedly
        // without adding a duplicate or changing the selection.
        if (LeagueRecord* held = Constants().FindLeague(5)) return *held;
        auto league = std::make_unique<LeagueRecord>();
        league->SetId(5);
        league->SetLeagueType("P");
        league->SetTeamCount(3);
        league->SetRewardCount(3);
        Constants().AddLeague(std::move(league));
        // The local pointer is empty after the move, so the record is looked up by its id again.
        Data().SetSelectedLeague(Constants().FindLeague(5));
        return *Constants().FindLeague(5);
    }
};

// Walks one state through a full round of matches, then through rewards, the win-5 choice and a
// reset. The steps build on each other, so moving one changes the values expected after it.
TEST_F(ProLeagueTest, ResultsWrapAndRewards) {
    ProLeagueState state;
    state.AddOpponent(Opponent(0, false));
    state.AddOpponent(Opponent(1, true));
    state.AddOpponent(Opponent(2, false));
    state.SetMatchIndex(0);
    // The points are running totals after each match: 3 for the win, 3 + 1 = 4 after the draw, and
    // still 4 after the loss.
    const struct {
        int16_t user, opponent;
        int32_t result;
        int16_t points;
    } results[] = {{2, 1, ProLeagueOpponent::kWon, 3}, {1, 1, ProLeagueOpponent::kDrawn, 4}, {0, 2, ProLeagueOpponent::kLost, 4}};
    for (size_t i = 0; i < std::size(results); ++i) {
        // RecordResult moves on to the next opponent by itself, so before pass i the current
        // opponent has to be number i.
        ASSERT_EQ(state.GetCurrentOpponent(), state.GetOpponents()[i].get());
        state.RecordResult(results[i].user, results[i].opponent);
        EXPECT_EQ(state.GetOpponents()[i]->GetResult(), results[i].result) << i;
        EXPECT_EQ(state.GetProgression()->mPoints, results[i].points) << i;
    }
    // After the last opponent the first is current again.
    const ProLeagueProgression& p = *state.GetProgression();
    EXPECT_EQ(p.mPlayed, 3);
    // One win, one draw and one loss read as the digits 1, 1 and 1.
    EXPECT_EQ(p.mWins * 100 + p.mDraws * 10 + p.mLosses, 111);
    EXPECT_EQ(p.mSgt, 2);  // 2 + 0 against the opponents without "pw"
    // Goals conceded against the same two opponents: 1 from the 2-1 and 2 from the 0-2.
    EXPECT_EQ(p.mRgt, 3);
    EXPECT_EQ(p.mSgr, 1);  // the 1-1 against the "pw" one
    EXPECT_EQ(p.mRgr, 1);
    // The difference covers the three matches together: 2 + 1 + 0 scored less 1 + 1 + 2 conceded
    // is 3 - 4 = -1.
    EXPECT_EQ(p.mGoalDifference, -1);
    EXPECT_EQ(state.GetMatchIndex(), 0);
    // Becoming current again replaces the first opponent's earlier kWon.
    EXPECT_EQ(state.GetOpponents()[0]->GetResult(), ProLeagueOpponent::kCurrent);
    EXPECT_FALSE(state.IsFinished());
    EXPECT_EQ(state.GetOpponents()[1]->GetHomeGoals(), 1);
    // The third match was recorded as 0-2, so the opponent's goals are the ones kept as away
    // goals.
    EXPECT_EQ(state.GetOpponents()[2]->GetAwayGoals(), 2);
    EXPECT_EQ(state.GetPreviousOpponentTeam(), nullptr);  // the last opponent's, which has none

    // Grades: 7 is ignored; no localised texts are loaded, so texts stay empty.
    ProLeagueOpponent& first = *state.GetOpponents()[0];
    first.SetWinGrade(3);
    first.SetWinGrade(7);
    EXPECT_EQ(first.GetWinGrade(), 3);
    EXPECT_STREQ(state.GetOpponents()[1]->GetResultText(), "");

    // Point ranges.
    state.AddReward(Reward(0, 9));
    state.AddReward(Reward(10, 19));
    state.AddReward(Reward(20, INT32_MAX));
    // 15 falls between 10 and 19, so the second reward, index 1, becomes the current one and the
    // only one flagged.
    state.GetProgression()->mPoints = 15;
    state.UpdateRewardFlags();
    EXPECT_EQ(state.GetCurrentRewardIndex(), 1);
    std::vector<bool> flags;
    for (const auto& r : state.GetRewards()) flags.push_back(r->mbCurrent);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
    state.GetProgression()->mPoints = -1;
    state.UpdateRewardFlags();
    // No range holds -1 points, so the index found before is kept rather than cleared.
    EXPECT_EQ(state.GetCurrentRewardIndex(), 1);
    state.AddReward(Reward(-1, 9));
    state.BuildRewardRangeTexts();
    std::vector<std::string> texts;
    for (const auto& r : state.GetRewards()) texts.push_back(r->mRangeText);
    // A range with both bounds shows them joined. One open at the top shows only its lower bound,
    // "20", and the one starting at -1 shows only its upper bound, "9".
    EXPECT_EQ(texts, (std::vector<std::string>{"0-9", "10-19", "20", "9"}));

    // The victory bar's win-5 reward: the last entry of the id; 0 clears; an unknown id keeps it.
    for (int32_t id : {100, 200, 100}) {
        auto entry = std::make_unique<VictoryBarReward>();
        entry->mRewardId = id;
        state.AddVictoryBarReward(std::move(entry));
    }
    state.SelectWin5Reward(100);
    EXPECT_EQ(state.GetWin5Reward(), state.GetVictoryBarRewards()[2].get());
    state.SelectWin5Reward(300);
    EXPECT_EQ(state.GetWin5Reward(), state.GetVictoryBarRewards()[2].get());
    state.SelectWin5Reward(0);
    EXPECT_EQ(state.GetWin5Reward(), nullptr);

    // A new season.
    state.SetMatchIndex(2);
    state.Reset();
    EXPECT_EQ(state.GetMatchIndex(), 0);
    EXPECT_EQ(state.GetProgression()->mPlayed, 0);
    EXPECT_EQ(state.GetCurrentRewardIndex(), -1);
    // A reset keeps the opponents themselves but reopens their results and sets their goals to -1,
    // which tells an unplayed match from a goalless one.
    EXPECT_EQ(state.GetOpponents()[1]->GetResult(), ProLeagueOpponent::kOpen);
    EXPECT_EQ(state.GetOpponents()[1]->GetHomeGoals(), -1);
    EXPECT_EQ(state.GetCurrentOpponent(), state.GetOpponents()[0].get());

    // Without opponents: nothing current and results only counted.
    ProLeagueState empty;
    // The index may point past an empty list. Asking for the current opponent then gives null, and
    // the win still adds its 3 points to the progression.
    empty.SetMatchIndex(4);
    empty.RecordResult(1, 0);
    EXPECT_EQ(empty.GetCurrentOpponent(), nullptr);
    EXPECT_EQ(empty.GetProgression()->mPoints, 3);
    EXPECT_TRUE(empty.IsFinished());
}

// Covers what the state derives from its league and from the user's team: the reward interval, the
// requirements of each opponent, and references to teams that the league can drop.
TEST_F(ProLeagueTest, RequirementsIntervalAndTeamReferences) {
    LeagueRecord& league = League();
    for (const char* id : {"a", "b"}) {
        auto team = std::make_unique<TeamRecord>();
        team->SetTeamId(id);
        team->SetName(id);
        league.AddTeam(std::move(team));
    }
    // 70 lies between the ratings of 60 and 80 needed below, so one rating requirement starts out
    // met and the other does not.
    Data().GetMyTeam()->SetRating(70);
    ProLeagueState state;
    state.SetLeague(&league);
    state.ComputeRewardInterval();
    // The interval is the team count divided by the reward count, here 3 / 3 = 1.
    EXPECT_EQ(state.GetRewardInterval(), 1);
    state.AddOpponent(Opponent(0, false, league.FindTeam("a")));
    state.AddOpponent(Opponent(1, false, league.FindTeam("b")));
    state.GetOpponents()[0]->SetNeededRating(60);
    state.GetOpponents()[1]->SetNeededRating(80);
    state.SetMatchIndex(0);
    state.BuildRequirements();
    // The first opponent asks only for a rating. The second also asks that the match before it has
    // been played, which is its requirement at index 1.
    ASSERT_EQ(state.GetOpponents()[0]->GetRequirements().size(), 1u);
    ASSERT_EQ(state.GetOpponents()[1]->GetRequirements().size(), 2u);
    EXPECT_TRUE(state.GetOpponents()[0]->GetRequirements()[0].mbMet);
    EXPECT_FALSE(state.GetOpponents()[1]->GetRequirements()[0].mbMet);
    EXPECT_FALSE(state.GetOpponents()[1]->GetRequirements()[1].mbMet);
    Data().GetMyTeam()->SetRating(85);
    // Requirements keep the answer they were built with, so a changed rating shows only after this
    // refresh. With 85 against the needed 80 the second opponent's rating is now met.
    state.RefreshRatingRequirements();
    EXPECT_TRUE(state.GetOpponents()[1]->GetRequirements()[0].mbMet);
    state.RecordResult(1, 0);  // the second becomes current: its previous match is played
    EXPECT_TRUE(state.GetOpponents()[1]->GetRequirements()[1].mbMet);
    EXPECT_EQ(state.GetPreviousOpponentTeam(), league.FindTeam("a"));
    EXPECT_EQ(state.GetCurrentOpponentTeam(), league.FindTeam("b"));

    // A refill of the league's teams takes them out of the opponents' reach.
    league.ClearTeams();
    // The opponents were given bare pointers to records that ClearTeams removes, so the state has
    // to answer null here and not hand out an address of a team that is gone.
    EXPECT_EQ(state.GetCurrentOpponentTeam(), nullptr);
    EXPECT_EQ(state.GetOpponents()[0]->GetTeam(), nullptr);

    // Counts that would divide by zero or overflow leave the interval alone.
    for (const auto& [teams, rewards] : {std::pair{3, 0}, std::pair{INT32_MIN, -1}, std::pair{0, 0}}) {
        league.SetTeamCount(teams);
        league.SetRewardCount(rewards);
        // A new state for each pair, so that no interval carries over from the pair before.
        ProLeagueState other;
        other.SetLeague(&league);
        other.ComputeRewardInterval();
        EXPECT_EQ(other.GetRewardInterval(), teams == INT32_MIN ? INT32_MAX : 0) << teams << "/" << rewards;
    }
}

// FillFormat accepts a format only if it holds exactly one conversion of the asked kind. "%i"
// counts as 'd' and "%%" is a plain percent sign; otherwise the field ends up empty.
TEST(ProLeagueText, FormatsFillTheirOneConversion) {
    const struct {
        const char* format;
        char kind;
        const char* expected;
    } cases[] = {
        {"Rating %d needed", 'd', "Rating 75 needed"},
        {"%i%%", 'd', "75%"},
        {"Beat %s first", 's', "Beat Team \"%n\" first"},
        {"Rating %s", 'd', ""},        // the wrong conversion
        {"%d and %d", 'd', ""},        // two
        {"no conversion", 's', ""},
        {"%d%n", 'd', ""},             // anything else
        {"ends with %", 'd', ""},
    };
    for (const auto& c : cases) {
        // The field starts with a text, so an empty result proves that a refused format cleared it
        // and did not just leave it untouched.
        char field[64] = "old";
        // Both values are passed each time and the kind decides which one is used. The team name
        // contains "%n" to show that inserted text is copied and never read as a format.
        ProLeagueText::FillFormat(field, sizeof field, c.format, c.kind, 75, "Team \"%n\"");
        EXPECT_STREQ(field, c.expected) << c.format;
    }
    char small[8];
    ProLeagueText::FillFormat(small, sizeof small, "%s", 's', 0, "a long team name");
    // Eight bytes leave room for seven characters and the terminator, so the name is cut after "a
    // long ".
    EXPECT_STREQ(small, "a long ");
    ProLeagueText::FillFormat(small, sizeof small, nullptr, 's', 0, "x");
    EXPECT_STREQ(small, "");
}

// Reads the leagues list first and the league's teams second, the order the data needs: the teams
// answer fills the league that is selected at that moment.
TEST_F(ProLeagueTest, LeagueAnswers) {
    ASSERT_TRUE(ResponseParser::ParseLeaguesList(AnswerTree::FromFixture("leagues_list.json").Root()));
    ASSERT_EQ(Constants().GetLeagues().size(), 1u);
    LeagueRecord& league = *Constants().FindLeague(5);
    EXPECT_STREQ(league.GetRn(), "the Premier Five");
    Data().SetSelectedLeague(&league);
    Data().GetMyTeam()->SetRating(66);

    ASSERT_TRUE(ResponseParser::ParseLeagueTeams(AnswerTree::FromFixture("league_teams.json").Root()));
    ProLeagueState* state = Data().GetProLeague();
    ASSERT_NE(state, nullptr);
    // The same state is reached through the selected league and through the league's id.
    EXPECT_EQ(Data().FindProLeague(5), state);
    EXPECT_EQ(state->GetProgression()->mPlayed, 6);
    EXPECT_EQ(state->GetProgression()->mPoints, 10);
    EXPECT_EQ(state->GetOpponents()[0]->GetResult(), ProLeagueOpponent::kDrawn);
    EXPECT_EQ(state->GetCurrentOpponent(), state->GetOpponents()[1].get());
    EXPECT_STREQ(state->GetRewards()[0]->mPicture, "7.png");
    ASSERT_EQ(state->GetVictoryBarRewards().size(), 2u);
    EXPECT_EQ(state->GetVictoryBarRewards()[0]->mNumber, 10);
    EXPECT_EQ(state->GetVictoryBarRewards()[0]->mRewardId, 100);
    EXPECT_EQ(state->GetVictoryBarRewards()[1]->mNumber, 20);
    EXPECT_EQ(state->GetVictoryBarRewards()[1]->mRewardId, 0);
    EXPECT_EQ(state->GetOpponents()[2]->GetTeam(), nullptr);  // "zz" plays in no team of the league
    QZTest::ExpectGolden("league_teams.txt", QZTest::DumpGameState());

    // A second answer for the league replaces its state; one that stops part-way is not kept.
    ASSERT_TRUE(ResponseParser::ParseLeagueTeams(AnswerTree::FromFixture("league_teams.json").Root()));
    EXPECT_NE(Data().GetProLeague(), nullptr);
    // Each text fails at another section: the league's teams, the opponents, the progression, its
    // history, and lastly an answer without a ServerResponse.
    const char* failing[] = {
        R"({"ServerResponse":{"leagueTeams":[{"tn":"x","tid":"x","lg":"x"}]}})",
        R"({"ServerResponse":{"proLeagueTeams":[{"tid":"x","pw":true,"nr":1,"trt":1}]}})",
        R"({"ServerResponse":{"userProgression":{"pidx":0,"wins":1}}})",
        R"({"ServerResponse":{"userProgression":{"pidx":0,"wins":1,"losses":0,"draws":0,"sgt":0,"sgr":0,"rgt":0,"rgr":0,
            "hc":0},"userProgressionHistory":[{"pidx":0,"gs":1}]}})",
        R"({"status":0})",
    };
    for (const char* text : failing) {
        // Cleared before each text, so the null found afterwards shows that the failed parse
        // stored nothing, not even a partly filled state.
        Data().SetProLeague(nullptr);
        EXPECT_FALSE(ResponseParser::ParseLeagueTeams(AnswerTree(text).Root())) << text;
        EXPECT_EQ(Data().GetProLeague(), nullptr) << text;
    }
    // An answer without opponents makes a state with none current.
    ASSERT_TRUE(ResponseParser::ParseLeagueTeams(AnswerTree(R"({"ServerResponse":{"userProgression":{"pidx":3,"wins":1,
        "losses":0,"draws":0,"sgt":1,"sgr":0,"rgt":0,"rgr":0,"hc":0},"victoryBar":["5","6"],"victoryBarRewards":["x"]}})")
                                                 .Root()));
    EXPECT_EQ(Data().GetProLeague()->GetCurrentOpponent(), nullptr);
    // The numbers of the bar decide how many entries there are: two numbers and a single reward
    // still make two. The reward here is a text and not an object, so the first entry's id stays
    // 0.
    EXPECT_EQ(Data().GetProLeague()->GetVictoryBarRewards().size(), 2u);
    EXPECT_EQ(Data().GetProLeague()->GetVictoryBarRewards()[0]->mRewardId, 0);

    // Without a selected league the answer has nowhere to go.
    Data().SetSelectedLeague(nullptr);
    EXPECT_FALSE(ResponseParser::ParseLeagueTeams(AnswerTree::FromFixture("league_teams.json").Root()));

    // A league element without a required key ends the list; the leagues before it stay.
    EXPECT_FALSE(ResponseParser::ParseLeaguesList(AnswerTree(R"({"ServerResponse":{"status":0,"LeaguesList":[
        {"leagueid":7,"countryid":1,"status":0,"name":"n","country":"c","leaguetype":"P","level":1,"logo":"l",
         "logoversion":1,"noteams":2,"lorewards":1,"cp":"c","cpv":1,"bgidx":0,"lid":"L","isnew":0},
        {"leagueid":8,"countryid":1}]}})").Root()));
    // The one league is 7, so the list read at the start of the test, with league 5, has been
    // replaced although this answer failed.
    EXPECT_EQ(Constants().GetLeagues().size(), 1u);
    EXPECT_NE(Constants().FindLeague(7), nullptr);
    EXPECT_FALSE(ResponseParser::ParseLeaguesList(AnswerTree(R"({"ServerResponse":{"LeaguesList":[]}})").Root()));
    EXPECT_FALSE(ResponseParser::ReadLeagues(nullptr));
}

// Follows match answers from the parsed league to the report: who the events refer to, which
// commentary group they draw from, and when the opponent's team is read from the answer.
TEST_F(ProLeagueTest, MatchAnswersFillTheReport) {
    // Has to exist before a match is parsed, since the event messages come from its groups.
    CommentarySession session;
    ASSERT_TRUE(ResponseParser::ParseLeaguesList(AnswerTree::FromFixture("leagues_list.json").Root()));
    Data().SetSelectedLeague(Constants().FindLeague(5));
    ASSERT_TRUE(ResponseParser::ParseLeagueTeams(AnswerTree::FromFixture("league_teams.json").Root()));
    MyTeamRecord& team = *Data().GetMyTeam();
    team.SetName("My Team");
    team.AddPlayer(Player(1234, 2), false);
    team.AddPlayer(Player(555, 3), false);
    // The test keeps the card and gives the team only its address. It is declared at test level so
    // that it outlives the parses below.
    auto tactic = std::make_unique<TacticCard>();
    tactic->mOtx = 7;
    team.SetTactic(tactic.get());

    // The opponent (s2) holds no players: it is read from the answer, tactic card included.
    ASSERT_TRUE(ResponseParser::ParseProLeagueMatch(AnswerTree::FromFixture("pro_match.json").Root()));
    TeamRecord* opponent = Constants().FindLeague(5)->FindTeam("s2");
    ASSERT_NE(opponent->FindPlayer(77), nullptr);
    // Held as a reference across the later parses, so these checks rely on the game data keeping
    // one report object and refilling it.
    const MatchReport& report = *Data().GetMatchReport();
    ASSERT_EQ(report.GetEvents().size(), 4u);
    EXPECT_EQ(report.GetEvents()[0]->GetPlayer1(), team.FindPlayer(1234));
    EXPECT_STREQ(report.GetEvents()[0]->GetMessage(), "g3 Name1234");
    EXPECT_STREQ(report.GetEvents()[1]->GetMessage(), "g2 Oppy");  // the opponent card's "otx"
    // The 7 is the mOtx set on the user's card above; the event before it takes its group from the
    // opponent's card in the same way.
    EXPECT_STREQ(report.GetEvents()[2]->GetMessage(), "g7 Name1234");  // the user's card's
    EXPECT_EQ(report.GetEvents()[3]->GetPlayer1(), nullptr);
    EXPECT_EQ(Data().coins, 150);
    EXPECT_EQ(Data().GetProLeague()->GetFinishAwardType(), -1);
    // The first entry of the victory bar is the one with reward id 100 in the teams answer.
    EXPECT_EQ(Data().GetProLeague()->GetWin5Reward(), Data().GetProLeague()->GetVictoryBarRewards()[0].get());
    EXPECT_EQ(Data().GetProLeague()->GetCurrentOpponent()->GetWinGrade(), 2);
    // The event carries 150, the same amount as the coins checked above, so it is sent with the
    // balance the answer brought.
    EXPECT_EQ(mGlue.mCalls.front(), "AppTrackEvent(40011,14,150,15,ProLeagueMatch)");
    QZTest::ExpectGolden("pro_match.txt", QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));

    // Events find their players when read: a player who left is not found.
    team.RemovePlayer("p1234");
    EXPECT_EQ(report.GetEvents()[0]->GetPlayer1(), nullptr);

    // An opponent holding its eleven is not read again; one with ten is.
    auto fill = [&](int32_t count) {
        opponent->ClearPlayers();
        opponent->SetTalent(1);
        for (int32_t i = 0; i < count; ++i) opponent->AddPlayer(Player(900 + i, i + 1), false);
    };
    fill(11);
    ASSERT_TRUE(ResponseParser::ParseProLeagueMatch(AnswerTree::FromFixture("pro_match.json").Root()));
    EXPECT_EQ(opponent->GetTalent(), 1);
    fill(10);
    ASSERT_TRUE(ResponseParser::ParseProLeagueMatch(AnswerTree::FromFixture("pro_match.json").Root()));
    EXPECT_EQ(opponent->GetTalent(), 74);

    // The finish award, and the claim's answer.
    EXPECT_TRUE(ResponseParser::ParseFinishLeagueAward(
        AnswerTree(R"({"ServerResponse":{"finishLeagueAward":{"type":1,"amount":40}}})").Root()));
    EXPECT_EQ(Data().GetProLeague()->GetFinishAwardType(), 1);
    EXPECT_EQ(Data().GetProLeague()->GetFinishAwardAmount(), 40);
    // An answer without the award fails and also takes back the earlier one, so the type returns
    // to -1.
    EXPECT_FALSE(ResponseParser::ParseFinishLeagueAward(AnswerTree("{}").Root()));
    EXPECT_EQ(Data().GetProLeague()->GetFinishAwardType(), -1);

    // The league's teams refilled: the report and the state let the old opponent go.
    ASSERT_TRUE(ResponseParser::ParseLeagueTeams(AnswerTree::FromFixture("league_teams.json").Root()));
    EXPECT_EQ(report.GetAwayTeam(), nullptr);
    // Event 1 named the opponent's player, who went with the old team.
    EXPECT_EQ(report.GetEvents()[1]->GetPlayer1(), nullptr);
}

// Takes the other two kinds of match through the same report. A marquee match pays coins and
// experience, while a friend match changes only the grade and the teams.
TEST_F(ProLeagueTest, MarqueeAndFriendMatches) {
    ASSERT_TRUE(ResponseParser::ParseMarqueeLeague(AnswerTree::FromFixture("marquee_league.json").Root()));
    MarqueeSeason& season = *Data().GetMarqueeLeague()->GetCurrentSeason();
    season.SelectFixtureByTeamId("t200");
    // Eleven players, ids 700 to 710 in slots 1 to 11.
    for (int32_t i = 0; i < 11; ++i) season.GetCurrentFixture()->GetOpponentTeam()->AddPlayer(Player(700 + i, i + 1), false);
    Data().GetMyTeam()->AddPlayer(Player(1234, 2), false);
    Data().maxExperience = 100;
    ASSERT_TRUE(ResponseParser::ParseMarqueeMatch(AnswerTree::FromFixture("marquee_match.json").Root()));
    EXPECT_EQ(season.GetCurrentFixture()->GetWinGrade(), 1);
    EXPECT_EQ(Data().GetMarqueeLeague()->GetFinishCoins(), 500);
    EXPECT_EQ(Data().GetMarqueeLeague()->GetFinishMatchCredits(), 3);
    EXPECT_EQ(Data().coins, 40);
    EXPECT_EQ(Data().experience, 10);
    EXPECT_STREQ(Data().GetMatchReport()->GetTeamName(1), "Valley Rovers");
    EXPECT_EQ(mGlue.mCalls.front(), "AppTrackEvent(40011,14,40,15,MarqueeMatch)");
    // A new league answer frees the fixture's team: the report lets it go.
    ASSERT_TRUE(ResponseParser::ParseMarqueeLeague(AnswerTree::FromFixture("marquee_league.json").Root()));
    EXPECT_EQ(Data().GetMatchReport()->GetAwayTeam(), nullptr);
    EXPECT_FALSE(ResponseParser::ParseMarqueeMatch(AnswerTree(R"({"ServerResponse":{"coinsAward":1}})").Root()));

    // The friend's team is always read; the grade goes to the home leg, with no rewards.
    Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendRecord* friendRecord = Data().GetFriendsLeague()->AddOrMarkFriend("f1");
    friendRecord->SetTeam(std::make_unique<TeamRecord>());
    Data().GetFriendsLeague()->SetSelectedFriend(friendRecord);
    // Kept for comparison, because this fixture set the coins to 150 when it was parsed as a pro
    // league match.
    const int32_t coins = Data().coins;
    ASSERT_TRUE(ResponseParser::ParseFriendMatch(AnswerTree::FromFixture("pro_match.json").Root()));
    EXPECT_EQ(friendRecord->GetHomeResult()->GetWinGrade(), 2);
    EXPECT_NE(friendRecord->GetTeam()->FindPlayer(77), nullptr);
    EXPECT_EQ(Data().coins, coins);
    // No opponent at all: the statistics still read.
    Data().GetFriendsLeague()->SetSelectedFriend(nullptr);
    EXPECT_TRUE(ResponseParser::ParseFriendMatch(AnswerTree::FromFixture("pro_match.json").Root()));
}

}  // namespace
