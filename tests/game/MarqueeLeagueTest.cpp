// The Marquee league: fixture points, cup awards, unlocking and season choice on built records, and
// the league, tooltip and update answers as golden dumps.
#include <gtest/gtest.h>

#include <array>

#include "game/MarqueeLeague.h"
#include "game/ResponseParser.h"
#include "tests/game/support/AnswerTree.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::AnswerTree;
using QZTest::GameFixture;

std::unique_ptr<MarqueeFixture> Fixture(const char* teamId, int16_t points = 0, int16_t home = -1, int16_t away = -1) {
    auto fixture = std::make_unique<MarqueeFixture>();
    auto team = std::make_unique<TeamRecord>();
    team->SetTeamId(teamId);
    fixture->SetOpponentTeam(std::move(team));
    fixture->SetPoints(points);
    fixture->SetGoals(home, away);
    return fixture;
}

std::unique_ptr<MarqueeCup> Cup(int32_t points, int32_t type, int32_t coins, bool won = false) {
    auto cup = std::make_unique<MarqueeCup>();
    cup->mPoints = points;
    cup->SetMedalType(type);
    cup->mCoins = coins;
    cup->mPremiumCoins = type;
    cup->mMatchCredits = 1;
    cup->mbWon = won;
    return cup;
}

std::unique_ptr<MarqueeSeason> Season(int32_t number, int32_t needed, const char* medal = "NONE") {
    auto season = std::make_unique<MarqueeSeason>();
    season->SetNumber(number);
    season->SetNeededPoints(needed);
    season->SetMedal(medal, 0);
    return season;
}

// Plays the fixture against the team on the season.
void Play(MarqueeSeason& season, const char* teamId, int16_t user, int16_t opponent) {
    season.SelectFixtureByTeamId(teamId);
    season.RecordResult(user, opponent);
}

class MarqueeLeagueTest : public GameFixture {};

TEST_F(MarqueeLeagueTest, FixturePointsGrowOnlyWithBetterResults) {
    MarqueeSeason season;
    season.SetNeededPoints(100);
    for (const char* id : {"a", "b", "c", "d", "e"}) season.AddFixture(Fixture(id));
    Play(season, "a", 2, 0);
    Play(season, "b", 1, 1);
    Play(season, "c", 0, 3);
    std::vector<int16_t> points;
    for (const auto& f : season.GetFixtures()) points.push_back(f->GetPoints());
    EXPECT_EQ(points, (std::vector<int16_t>{3, 1, 0, 0, 0}));
    EXPECT_EQ(season.GetUserPoints(), 4);
    EXPECT_EQ(season.GetFixtures()[2]->GetHomeGoals(), 0);
    EXPECT_EQ(season.GetFixtures()[2]->GetAwayGoals(), 3);

    Play(season, "d", 0, 0);  // drawn, then won: 2 more
    Play(season, "d", 1, 0);
    EXPECT_EQ(season.GetUserPoints(), 7);
    Play(season, "e", 4, 0);  // won, then lost: the 3 stay and nothing is added
    Play(season, "e", 0, 1);
    EXPECT_EQ(season.GetUserPoints(), 10);
    EXPECT_EQ(season.GetFixtures()[4]->GetPoints(), 3);
    EXPECT_FALSE(season.IsWon());

    // An unknown team keeps the current fixture; no localised texts are loaded, so texts stay empty.
    season.SelectFixtureByTeamId("zz");
    EXPECT_EQ(season.GetCurrentFixture(), season.GetFixtures()[4].get());
    EXPECT_STREQ(season.GetCurrentFixture()->GetResultText(), "");
    MarqueeFixture& fixture = *season.GetFixtures()[0];
    fixture.SetWinGrade(4);
    fixture.SetWinGrade(6);
    EXPECT_EQ(fixture.GetWinGrade(), 4);
    fixture.SetWinGrade(-1);
    EXPECT_EQ(fixture.GetWinGrade(), -1);

    // No fixture current: a result changes nothing.
    MarqueeSeason idle;
    idle.AddFixture(Fixture("a"));
    idle.RecordResult(3, 0);
    EXPECT_EQ(idle.GetUserPoints(), 0);
    EXPECT_EQ(idle.GetFixtures()[0]->GetHomeGoals(), -1);
}

TEST_F(MarqueeLeagueTest, CupsReachedAreAwardedOnceInListOrder) {
    auto build = [](bool nineWon) {
        auto season = Season(1, 7);
        season->SetUserPoints(4);
        season->AddFixture(Fixture("a"));
        season->AddFixture(Fixture("b"));
        season->AddCup(Cup(3, MarqueeCup::kBronze, 100));
        season->AddCup(Cup(6, MarqueeCup::kSilver, 200));
        season->AddCup(Cup(9, MarqueeCup::kGold, 300, nineWon));
        return season;
    };
    auto season = build(false);
    Play(*season, "a", 2, 1);
    EXPECT_EQ(season->GetUserPoints(), 7);
    EXPECT_TRUE(season->IsWon());
    const auto& cups = season->GetCups();
    EXPECT_TRUE(cups[0]->mbNewlyWon);
    EXPECT_TRUE(cups[1]->mbNewlyWon);
    EXPECT_FALSE(cups[2]->mbNewlyWon);
    EXPECT_EQ(season->GetReceivedCup(), cups[1].get());
    EXPECT_STREQ(season->GetMedalName(), "SILVER");
    EXPECT_EQ(season->GetBestMedal(), MarqueeCup::kSilver);
    EXPECT_EQ(Data().coins, 300);
    EXPECT_EQ(Data().premiumCoins, 3);
    EXPECT_EQ(Data().matchCredits, 2);
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{
                                "AppTrackEvent(40011,14,100,15,MarqueeMatch)", "AppTrackEvent(40012,14,1,15,MarqueeMatch)",
                                "AppTrackEvent(40011,14,200,15,MarqueeMatch)", "AppTrackEvent(40012,14,2,15,MarqueeMatch)"}));

    // A draw adds a point before the next answer: the cups awarded are not awarded again.
    Play(*season, "b", 0, 0);
    EXPECT_EQ(season->GetUserPoints(), 8);
    EXPECT_EQ(Data().coins, 300);
    EXPECT_EQ(mGlue.mCalls.size(), 4u);

    // With the cup at 9 already won, the ones before it are never awarded.
    auto later = build(true);
    mGlue.mCalls.clear();
    Play(*later, "a", 1, 0);
    EXPECT_EQ(later->GetUserPoints(), 7);
    EXPECT_EQ(later->GetReceivedCup(), nullptr);
    EXPECT_FALSE(later->GetCups()[0]->mbNewlyWon || later->GetCups()[1]->mbNewlyWon);
    EXPECT_TRUE(mGlue.mCalls.empty());
    EXPECT_STREQ(later->GetMedalName(), "NONE");

    // Clearing the cups forgets the received one.
    season->ClearCups();
    EXPECT_EQ(season->GetReceivedCup(), nullptr);
    MarqueeCup cup;
    cup.SetMedalType(5);
    EXPECT_STREQ(cup.GetMedalName(), "");
    EXPECT_EQ(cup.mMedalType, 5);
    cup.SetName("Cup");
    cup.Clear();
    EXPECT_STREQ(cup.GetName(), "");
    EXPECT_EQ(cup.mMedalType, 0);
}

TEST_F(MarqueeLeagueTest, UnlockingAndSeasonChoice) {
    MarqueeLeague league;
    league.SetSeasonCount(3);
    league.SetLastUnlockedSeason(1);
    auto first = Season(1, 3);
    first->AddFixture(Fixture("a"));
    league.AddSeason(std::move(first));
    league.SelectSeason(1);
    EXPECT_EQ(league.GetHeldSeasonCount(), 1u);

    // Winning the last unlocked season unlocks the next, entered empty.
    league.GetCurrentSeason()->SelectFixtureByTeamId("a");
    league.RecordResult(1, 0);
    EXPECT_EQ(league.GetLastUnlockedSeason(), 2);
    ASSERT_NE(league.FindSeason(2), nullptr);
    EXPECT_EQ(league.FindSeason(2)->GetNeededPoints(), -1);

    // Winning the last season unlocks nothing.
    auto last = Season(3, 3);
    last->AddFixture(Fixture("c"));
    league.AddSeason(std::move(last));
    league.SetLastUnlockedSeason(3);
    league.SelectSeason(3);
    league.GetCurrentSeason()->SelectFixtureByTeamId("c");
    league.RecordResult(2, 0);
    EXPECT_TRUE(league.GetCurrentSeason()->IsWon());
    EXPECT_EQ(league.GetLastUnlockedSeason(), 3);
    EXPECT_EQ(league.GetHeldSeasonCount(), 3u);

    // An absent number keeps the current season and leaves an empty slot in the count.
    league.SelectSeason(7);
    EXPECT_EQ(league.GetCurrentSeasonNumber(), 3);
    EXPECT_EQ(league.GetCurrentSeason()->GetNumber(), 3);
    EXPECT_EQ(league.FindSeason(7), nullptr);
    EXPECT_EQ(league.GetHeldSeasonCount(), 4u);

    // The next season without gold.
    league.FindSeason(2)->SetMedal("GOLD", 3);
    league.FindSeason(3)->SetMedal("SILVER", 2);
    EXPECT_EQ(league.SelectNextSeason(1), 3);
    EXPECT_EQ(league.GetCurrentSeasonNumber(), 3);
    league.SelectSeason(1);
    EXPECT_EQ(league.SelectNextSeason(3), 4);  // none left: one past the count, nothing changes
    EXPECT_EQ(league.GetCurrentSeasonNumber(), 1);
    league.SetSeasonCount(INT32_MAX);
    EXPECT_EQ(league.SelectNextSeason(INT32_MAX), INT32_MAX);

    // Replacing the current season under its number keeps the current pointer valid.
    league.AddSeason(Season(1, 5));
    EXPECT_EQ(league.GetCurrentSeason(), league.FindSeason(1));
    EXPECT_EQ(league.GetCurrentSeason()->GetNeededPoints(), 5);

    // No season current: nothing recorded.
    MarqueeLeague empty;
    empty.RecordResult(1, 0);
    EXPECT_EQ(empty.GetLastUnlockedSeason(), -1);
}

TEST_F(MarqueeLeagueTest, CurrentFixtureIndex) {
    struct Case {
        const char* name;
        std::vector<std::array<int16_t, 3>> fixtures;  // points, home goals, away goals
        int32_t index;
    };
    const Case cases[] = {
        {"first unplayed and not won", {{3, 2, 0}, {1, 1, 1}, {0, -1, -1}}, 2},
        {"else the first not won", {{3, 2, 0}, {1, 1, 1}, {0, 0, 2}}, 1},
        {"all won", {{3, 2, 0}, {3, 1, 0}}, 0},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        MarqueeSeason season;
        for (const auto& f : c.fixtures) season.AddFixture(Fixture("t", f[0], f[1], f[2]));
        season.SelectCurrentFixtureIndex();
        EXPECT_EQ(season.GetCurrentFixtureIndex(), c.index) << c.name;
    }
}

TEST_F(MarqueeLeagueTest, AnswersFillTheLeague) {
    auto league = std::make_unique<LeagueRecord>();
    league->SetId(70);
    league->SetLeagueType("B");
    Data().SetSelectedLeague(league.get());
    Constants().AddLeague(std::move(league));

    ASSERT_TRUE(ResponseParser::ParseMarqueeLeague(AnswerTree::FromFixture("marquee_league.json").Root()));
    MarqueeLeague* marquee = Data().GetMarqueeLeague();
    ASSERT_NE(marquee, nullptr);
    ASSERT_NE(marquee->GetLeague(), nullptr);
    EXPECT_EQ(marquee->GetLeague()->GetId(), 70);
    MarqueeSeason* first = marquee->FindSeason(1);
    EXPECT_EQ(marquee->GetCurrentSeason(), first);
    EXPECT_EQ(first->GetMaxPoints(), 30);
    EXPECT_EQ(first->GetBestMedal(), 2);
    std::vector<bool> marks;
    for (const auto& cup : first->GetCups()) marks.push_back(cup->mbUnlockMark);
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(marquee->FindSeason(3)->HasUnlockCup());  // the last season's
    EXPECT_EQ(first->GetFixtures().size(), 2u);
    EXPECT_EQ(marquee->GetHeldSeasonCount(), 2u);  // season 2 comes with the tooltips
    QZTest::ExpectGolden("marquee_league.txt", QZTest::DumpGameState());

    // Tooltips: season 1 is held and stays; season 2 enters with its needed points.
    ASSERT_TRUE(ResponseParser::ParseTooltips(AnswerTree::FromFixture("marquee_tooltips.json").Root()));
    EXPECT_EQ(marquee->FindSeason(1)->GetNeededPoints(), 15);
    EXPECT_EQ(marquee->FindSeason(2)->GetNeededPoints(), 20);
    EXPECT_EQ(marquee->GetHeldSeasonCount(), 3u);

    // The update keeps the current season's fixtures: its "teams" are not read again.
    ASSERT_TRUE(ResponseParser::ParseMarqueeLeagueUpdate(AnswerTree::FromFixture("marquee_update.json").Root()));
    EXPECT_EQ(Data().GetMarqueeLeague(), marquee);
    EXPECT_EQ(first->GetUserPoints(), 16);
    EXPECT_EQ(first->GetCups().size(), 2u);
    EXPECT_STREQ(first->GetFixtures()[0]->GetOpponentTeam()->GetTeamId(), "t100");
    QZTest::ExpectGolden("marquee_updated.txt", QZTest::DumpGameState());
}

TEST_F(MarqueeLeagueTest, AnswersStoppingAtAMissingKey) {
    EXPECT_FALSE(ResponseParser::ParseMarqueeLeagueUpdate(AnswerTree("{\"ServerResponse\":{}}").Root()));
    EXPECT_FALSE(ResponseParser::ParseTooltips(AnswerTree("{\"ServerResponse\":{}}").Root()));
    ASSERT_TRUE(ResponseParser::ParseMarqueeLeague(AnswerTree::FromFixture("marquee_league.json").Root()));
    MarqueeLeague* held = Data().GetMarqueeLeague();

    // A full answer that stops part-way keeps the league held.
    const char* cases[] = {
        R"({"ServerResponse":{"ms":3,"cs":1}})",
        R"({"ServerResponse":{"ms":3,"cs":1,"ls":1,"season":[{"lid":1,"tt":4,"won":false,"mps":3,"type":"NONE"}]}})",
        R"({"ServerResponse":{"ms":3,"cs":1,"ls":1,"season":[{"lid":1,"tt":4,"won":false,"mps":3,"ups":0,"type":"NONE",
            "cups":[{"cn":"c","type":1,"coins":1,"mc":1,"won":false}]}]}})",
        R"({"ServerResponse":{"ms":3,"cs":1,"ls":1,"season":[{"lid":1,"tt":4,"won":false,"mps":3,"ups":0,"type":"NONE"}],
            "teams":[{"tid":"t1","name":"n","rating":1,"talent":1,"pts":0,"gs":-1}]}})",
        R"({"status":0})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(ResponseParser::ParseMarqueeLeague(AnswerTree(text).Root())) << text;
        EXPECT_EQ(Data().GetMarqueeLeague(), held) << text;
    }

    // An update that stops part-way answers false and keeps what it read: season 1 before season 3.
    EXPECT_FALSE(ResponseParser::ParseMarqueeLeagueUpdate(AnswerTree(R"({"ServerResponse":{"ms":3,"cs":1,"ls":1,
        "season":[{"lid":1,"tt":4,"won":true,"mps":3,"ups":9,"type":"GOLD"},{"lid":3,"tt":4}]}})").Root()));
    EXPECT_EQ(held->FindSeason(1)->GetUserPoints(), 9);
    EXPECT_STREQ(held->FindSeason(1)->GetMedalName(), "GOLD");
    EXPECT_EQ(held->FindSeason(1)->GetMaxPoints(), 12);
    EXPECT_EQ(held->FindSeason(3)->GetMaxPoints(), 12);

    // A "cs" naming no season keeps the current one.
    EXPECT_TRUE(ResponseParser::ParseMarqueeLeagueUpdate(AnswerTree(R"({"ServerResponse":{"ms":3,"cs":9,"ls":1}})").Root()));
    EXPECT_EQ(held->GetCurrentSeasonNumber(), 1);
    EXPECT_EQ(held->GetCurrentSeason(), held->FindSeason(1));

    // A tooltip without its points stops the read; the ones before it are kept.
    EXPECT_FALSE(ResponseParser::ParseTooltips(
        AnswerTree(R"({"ServerResponse":{"tooltips":[{"sid":4,"up":8},{"sid":5}]}})").Root()));
    EXPECT_EQ(held->FindSeason(4)->GetNeededPoints(), 8);
    EXPECT_EQ(held->FindSeason(5), nullptr);
}

}  // namespace
