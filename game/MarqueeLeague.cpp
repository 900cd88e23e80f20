/*
 * Keeps the progress through a league's seasons and applies match results to it. The league owns
 * its seasons, and a season owns its fixtures and cups; the current season, current fixture and
 * received cup are plain pointers into those lists and must be moved or cleared when their target
 * goes. A season and then a fixture must be selected before a result is recorded. The result runs
 * from league to season to fixture, and the points gained come back up to award cups and unlock
 * the next season.
 */
#include "game/MarqueeLeague.h"

#include <cstring>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/LeagueRecord.h"
#include "game/ResponseParser.h"

void MarqueeCup::Clear() { *this = MarqueeCup(); }

void MarqueeCup::SetName(const char* text) { GameText::Copy(mName, text); }

void MarqueeCup::SetMedalType(int32_t type) {
    mMedalType = type;
    const char* name = type == kBronze ? "BRONZE" : type == kSilver ? "SILVER" : type == kGold ? "GOLD" : nullptr;
    GameText::Copy(mMedalName, name);
}

void MarqueeFixture::RecordScore(int16_t userGoals, int16_t opponentGoals) {
    // A defeat has no branch, so points earned in an earlier match against this opponent stay,
    // while the goals are replaced in every case.
    if (userGoals > opponentGoals) mPoints = 3;
    else if (userGoals == opponentGoals) mPoints = 1;
    SetGoals(userGoals, opponentGoals);
    UpdateResultText();
}

// A win is worth 3 points, so 10 matches give a maximum of 30.
void MarqueeSeason::SetMatchCount(int32_t count) { mMaxPoints = ResponseParser::Multiply(count, 3); }

void MarqueeSeason::SetMedal(const char* text, int32_t type) {
    GameText::Copy(mMedalName, text);
    mBestMedal = type;
}

void MarqueeSeason::AddFixture(std::unique_ptr<MarqueeFixture> fixture) {
    if (fixture) mFixtures.push_back(std::move(fixture));
}

void MarqueeSeason::ClearFixtures() {
    // The pointer would dangle once the fixtures are freed, so a fixture has to be selected again
    // afterwards.
    mpCurrentFixture = nullptr;
    mFixtures.clear();
}

void MarqueeSeason::AddCup(std::unique_ptr<MarqueeCup> cup) {
    if (cup) mCups.push_back(std::move(cup));
}

void MarqueeSeason::ClearCups() {
    mpReceivedCup = nullptr;
    mCups.clear();
}

bool MarqueeSeason::HasUnlockCup() const {
    for (const auto& cup : mCups) {
        if (cup->mbUnlockMark) return true;
    }
    return false;
}

void MarqueeSeason::SelectCurrentFixtureIndex() {
    // The first unplayed match wins at once; failing that, the first one not won is offered for
    // replay. After a win, a draw and an unplayed match the index is 2; had the third been lost,
    // it would be 1. When all are won, or the list is empty, it is 0, so 0 does not prove that a
    // fixture exists.
    int32_t firstNotWon = -1;
    for (size_t i = 0; i < mFixtures.size(); ++i) {
        const MarqueeFixture& fixture = *mFixtures[i];
        if (fixture.GetPoints() == 3) continue;
        if (fixture.GetHomeGoals() < 0 && fixture.GetAwayGoals() < 0) {
            mCurrentFixtureIndex = int32_t(i);
            return;
        }
        if (firstNotWon < 0) firstNotWon = int32_t(i);
    }
    mCurrentFixtureIndex = firstNotWon < 0 ? 0 : firstNotWon;
}

void MarqueeSeason::SelectFixtureByTeamId(const char* teamId) {
    // A null or unknown id keeps the fixture selected before.
    if (!teamId) return;
    for (const auto& fixture : mFixtures) {
        const TeamRecord* team = fixture->GetOpponentTeam();
        if (team && strcmp(team->GetTeamId(), teamId) == 0) {
            mpCurrentFixture = fixture.get();
            return;
        }
    }
}

void MarqueeSeason::RecordResult(int16_t userGoals, int16_t opponentGoals) {
    if (!mpCurrentFixture) return;
    const int16_t before = mpCurrentFixture->GetPoints();
    mpCurrentFixture->RecordScore(userGoals, opponentGoals);
    // Only the gain over the fixture's earlier points counts: a draw turned into a win adds 3 - 1
    // = 2, and repeating a win adds nothing.
    const int32_t growth = int32_t(mpCurrentFixture->GetPoints()) - before;
    if (growth > 0) mUserPoints = GameText::AddSaturated(mUserPoints, growth);
    if (mUserPoints >= mNeededPoints) mbWon = true;

    // A cup is awarded once: not when it is won, was awarded since the last answer, or a later cup
    // of the list is won already (the screens mark the cup they show as won).
    GameData* data = GameData::GetInstance();
    for (size_t i = 0; i < mCups.size(); ++i) {
        MarqueeCup& cup = *mCups[i];
        // One result can award several cups. Reaching 12 points with unawarded cups at 10 and 12
        // pays both rewards, and the received cup and the medal end on the one later in the list.
        if (cup.mPoints > mUserPoints || cup.mbWon || cup.mbNewlyWon) continue;
        bool laterWon = false;
        for (size_t j = i + 1; j < mCups.size() && !laterWon; ++j) laterWon = mCups[j]->mbWon;
        if (laterWon) continue;
        cup.mbNewlyWon = true;
        if (data) data->AddMatchRewards(cup.mCoins, cup.mPremiumCoins, cup.mMatchCredits);
        mpReceivedCup = &cup;
        SetMedal(cup.GetMedalName(), cup.mMedalType);
    }
}

LeagueRecord* MarqueeLeague::GetLeague() const {
    const GameConstants* constants = GameConstants::GetInstance();
    // Only the id is kept and the record is looked up on each call, so no pointer to a league
    // record can go stale here.
    return constants && mbHasLeague ? constants->FindLeague(mLeagueId) : nullptr;
}

void MarqueeLeague::SetLeague(const LeagueRecord* league) {
    mbHasLeague = league != nullptr;
    mLeagueId = league ? league->GetId() : 0;
}

// The subscript enters an empty slot for an unknown number, so a walk over the seasons must expect
// null ones, as SelectNextSeason does.
MarqueeSeason* MarqueeLeague::FindSeason(int32_t number) { return mSeasons[number].get(); }

void MarqueeLeague::AddSeason(std::unique_ptr<MarqueeSeason> season) {
    if (!season) return;
    std::unique_ptr<MarqueeSeason>& slot = mSeasons[season->GetNumber()];
    // Moves the selection to the replacement before the old season is freed by the assignment
    // below. The test of the slot matters when nothing is selected: an empty slot would also equal
    // the null pointer, and the new season would become current unasked.
    if (slot.get() == mpCurrentSeason && slot) mpCurrentSeason = season.get();
    slot = std::move(season);
}

void MarqueeLeague::SelectSeason(int32_t number) {
    MarqueeSeason* season = FindSeason(number);
    if (!season) return;
    mpCurrentSeason = season;
    mCurrentSeasonNumber = season->GetNumber();
}

int32_t MarqueeLeague::SelectNextSeason(int32_t number) {
    // The held seasons after n in order; the numbers between them hold none, so they are not
    // probed one by one (a server count can be as large as the 32-bit range).
    MarqueeSeason* next = nullptr;
    int32_t nextNumber = 0;
    for (const auto& [held, season] : mSeasons) {
        if (!season || held <= number || held > mSeasonCount) continue;
        // A season with the gold medal has nothing left to win and is passed over. From number 2,
        // with season 3 at GOLD and season 5 at SILVER, the answer is 5.
        if (strcmp(season->GetMedalName(), "GOLD") == 0) continue;
        if (!next || held < nextNumber) {
            next = season.get();
            nextNumber = held;
        }
    }
    // With no season left the selection stays, and the answer lies past the season count: count 10
    // and number 4 give 11.
    if (!next) return GameText::AddSaturated(number > mSeasonCount ? number : mSeasonCount, 1);
    mpCurrentSeason = next;
    mCurrentSeasonNumber = nextNumber;
    return nextNumber;
}

void MarqueeLeague::RecordResult(int16_t userGoals, int16_t opponentGoals) {
    if (!mpCurrentSeason) return;
    mpCurrentSeason->RecordResult(userGoals, opponentGoals);
    // Only a win in the newest unlocked season opens another. With season 4 both current and last
    // unlocked, a win makes 5 the last unlocked, and further wins in 4 change nothing. This runs
    // after the season has taken the result, so the match just played counts.
    if (mLastUnlockedSeason != mCurrentSeasonNumber || mCurrentSeasonNumber == mSeasonCount) return;
    if (!mpCurrentSeason->IsWon()) return;
    mLastUnlockedSeason = GameText::AddSaturated(mLastUnlockedSeason, 1);
    // A season already held under the new number (a tooltip's) keeps its needed points.
    if (!FindSeason(mLastUnlockedSeason)) {
        // The new season carries only its number; ReadSeason fills it in place when an answer
        // names it.
        auto season = std::make_unique<MarqueeSeason>();
        season->SetNumber(mLastUnlockedSeason);
        AddSeason(std::move(season));
    }
}
