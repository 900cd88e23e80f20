/*
 * Turns match scores into standings, opponent states and reward flags. RecordResult drives the
 * flow: it counts the score, stamps the current opponent, then advances the match index, which
 * makes the next opponent current. The state owns its opponents, rewards and victory-bar entries,
 * while the current opponent and the win-5 reward are plain pointers to such objects. Reward flags
 * are not part of that flow, so UpdateRewardFlags has to run after the points change. Requirement
 * lines must be built before they can be refreshed or marked, because those steps skip lines that
 * do not exist.
 */
#include "game/ProLeagueState.h"

#include <climits>
#include <cstdio>
#include <string>

#include "framework/locale/Localization.h"
#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/LeagueRecord.h"

namespace {

// Callers add up in 64 bits and narrow here, so a sum of 40000 becomes 32767 instead of wrapping
// to a negative count.
int16_t Clamp16(int64_t value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return int16_t(value);
}

// Without game data or a team the rating counts as 0, which fails any positive rating requirement.
int32_t UserRating() {
    const GameData* data = GameData::GetInstance();
    return data && data->GetMyTeam() ? data->GetMyTeam()->GetRating() : 0;
}

}  // namespace

namespace ProLeagueText {

// The format is walked by hand rather than given to printf, so a faulty translation cannot ask for
// arguments that were not passed. With kind 'd' and 70, "Rating %d" gives "Rating 70"; "%d/%d" has
// two conversions and "%2d" an unsupported one, so both leave the field empty.
void FillFormat(char* field, size_t capacity, const char* format, char kind, int32_t number, const char* text) {
    if (capacity == 0) return;
    field[0] = '\0';
    if (!format) return;
    std::string out;
    int conversions = 0;
    for (const char* c = format; *c; ++c) {
        if (*c != '%') {
            out += *c;
            continue;
        }
        const char spec = c[1];
        if (spec == '%') {
            out += '%';
        } else if (kind == 'd' && (spec == 'd' || spec == 'i')) {
            out += std::to_string(number);
            ++conversions;
        } else if (kind == 's' && spec == 's') {
            out += text ? text : "";
            ++conversions;
        } else {
            return;  // any other conversion, or a lone "%" at the end
        }
        // Skips the character after the "%", so "%%d" comes out as a literal "%d" and is not
        // counted as a conversion.
        ++c;
    }
    if (conversions != 1) return;
    GameText::Copy(field, capacity, out.c_str());
}

}  // namespace ProLeagueText

void ProLeagueProgression::UpdatePlayed() { mPlayed = Clamp16(int64_t(mWins) + mDraws + mLosses); }
void ProLeagueProgression::UpdatePoints() { mPoints = Clamp16(3 * int64_t(mWins) + mDraws); }
// With sgt 5, sgr 2, rgt 3 and rgr 1 the difference is 3.
void ProLeagueProgression::UpdateGoalDifference() {
    mGoalDifference = Clamp16(int64_t(mSgt) + mSgr - mRgt - mRgr);
}

void ProLeagueOpponent::SetWinGrade(int32_t grade) {
    if (grade >= -1 && grade <= 5) mWinGrade = grade;
}

void ProLeagueOpponent::SetScore(int16_t userGoals, int16_t opponentGoals) {
    mHomeGoals = userGoals;
    mAwayGoals = opponentGoals;
    mResult = opponentGoals < userGoals ? kWon : userGoals < opponentGoals ? kLost : kDrawn;
}

void ProLeagueOpponent::UpdateResultText() {
    // The win grade is asked first; a loss or draw picks the text only when the grade has no
    // string id.
    const char* id = MatchScore::WinGradeTextId(mWinGrade);
    if (!id && mResult == kLost) id = "izmv_win_lose";
    if (!id && mResult == kDrawn) id = "izmv_win_draw";
    if (!id) return;
    GameText::Copy(mResultText, Localization::Instance()->GetString(id));
}

// The order of the lines is fixed: the refresh and mark methods below rely on the rating at place
// 0 and the previous match at place 1.
void ProLeagueOpponent::BuildRequirements(int32_t userRating, const TeamRecord* previousTeam, int32_t matchIndex) {
    mRequirements.clear();
    OpponentRequirement rating;
    ProLeagueText::FillFormat(rating.mText, sizeof rating.mText, Localization::Instance()->GetString("izmv_pro_rating_req"),
                              'd', mNeededRating, nullptr);
    rating.mbMet = userRating >= mNeededRating;
    mRequirements.push_back(rating);
    if (mIndex == 0) return;
    OpponentRequirement match;
    ProLeagueText::FillFormat(match.mText, sizeof match.mText, Localization::Instance()->GetString("izmv_pro_match_req"),
                              's', 0, previousTeam ? previousTeam->GetName() : "");
    // At match index 2 the opponent with index 2 is met (1 < 2) and the one with index 3 is not (2
    // < 2).
    match.mbMet = int64_t(mIndex) - 1 < matchIndex;
    mRequirements.push_back(match);
}

void ProLeagueOpponent::MarkPreviousMatchMet() {
    if (mRequirements.size() >= 2) mRequirements[1].mbMet = true;
}

void ProLeagueOpponent::RefreshRatingRequirement(int32_t userRating) {
    if (!mRequirements.empty()) mRequirements[0].mbMet = userRating >= mNeededRating;
}

void ProLeagueOpponent::Reset(int32_t userRating) {
    mHomeGoals = -1;
    mAwayGoals = -1;
    mResult = kOpen;
    RefreshRatingRequirement(userRating);
}

ProLeagueState::ProLeagueState() : mpProgression(std::make_unique<ProLeagueProgression>()) {}

// The flag separates "no league" from a league whose id is 0. The lookup is repeated on each call,
// so the result can be null even after a league was set.
LeagueRecord* ProLeagueState::GetLeague() const {
    const GameConstants* constants = GameConstants::GetInstance();
    return constants && mbHasLeague ? constants->FindLeague(mLeagueId) : nullptr;
}

void ProLeagueState::SetLeague(const LeagueRecord* league) {
    mbHasLeague = league != nullptr;
    mLeagueId = league ? league->GetId() : 0;
}

// A null argument becomes a fresh progression, because the other methods use the pointer without
// testing it.
void ProLeagueState::SetProgression(std::unique_ptr<ProLeagueProgression> progression) {
    mpProgression = progression ? std::move(progression) : std::make_unique<ProLeagueProgression>();
}

void ProLeagueState::AddOpponent(std::unique_ptr<ProLeagueOpponent> opponent) {
    if (opponent) mOpponents.push_back(std::move(opponent));
}

void ProLeagueState::AddReward(std::unique_ptr<ProLeagueReward> reward) {
    if (reward) mRewards.push_back(std::move(reward));
}

void ProLeagueState::AddVictoryBarReward(std::unique_ptr<VictoryBarReward> entry) {
    if (entry) mVictoryBar.push_back(std::move(entry));
}

TeamRecord* ProLeagueState::GetCurrentOpponentTeam() const {
    return mpCurrentOpponent ? mpCurrentOpponent->GetTeam() : nullptr;
}

TeamRecord* ProLeagueState::GetPreviousOpponentTeam() const {
    if (mOpponents.empty()) return nullptr;
    // With five opponents, index 3 gives place 2. Index 0 gives place 4, since the index returns
    // to 0 after the last match.
    const size_t index = mMatchIndex > 0 && size_t(mMatchIndex) <= mOpponents.size() ? size_t(mMatchIndex) - 1
                                                                                      : mOpponents.size() - 1;
    return mOpponents[index]->GetTeam();
}

// Overwrites the opponent's earlier result with kCurrent, so a finished match must be recorded
// before its successor is selected.
void ProLeagueState::SetCurrentOpponent(ProLeagueOpponent* opponent) {
    mpCurrentOpponent = opponent;
    if (!opponent) return;
    opponent->SetResult(ProLeagueOpponent::kCurrent);
    // The previous match is played once this opponent is up.
    opponent->MarkPreviousMatchMet();
}

void ProLeagueState::SetMatchIndex(int32_t index) {
    // With five opponents 4 is kept and 5 becomes 0; an empty list gives index 0 and no current
    // opponent.
    mMatchIndex = index < 0 || size_t(index) >= mOpponents.size() ? 0 : index;
    SetCurrentOpponent(mOpponents.empty() ? nullptr : mOpponents[size_t(mMatchIndex)].get());
}

void ProLeagueState::RecordResult(int16_t userGoals, int16_t opponentGoals) {
    ProLeagueProgression& p = *mpProgression;
    p.mPlayed = Clamp16(int64_t(p.mPlayed) + 1);
    int32_t result;
    if (userGoals > opponentGoals) {
        p.mWins = Clamp16(int64_t(p.mWins) + 1);
        p.mPoints = Clamp16(int64_t(p.mPoints) + 3);
        result = ProLeagueOpponent::kWon;
    } else if (userGoals < opponentGoals) {
        p.mLosses = Clamp16(int64_t(p.mLosses) + 1);
        result = ProLeagueOpponent::kLost;
    } else {
        p.mDraws = Clamp16(int64_t(p.mDraws) + 1);
        p.mPoints = Clamp16(int64_t(p.mPoints) + 1);
        result = ProLeagueOpponent::kDrawn;
    }
    // The flag picks which pair of goal counters grows; without a current opponent the goals go to
    // mSgt and mRgt.
    const bool pw = mpCurrentOpponent && mpCurrentOpponent->GetPwFlag();
    int16_t& scored = pw ? p.mSgr : p.mSgt;
    int16_t& received = pw ? p.mRgr : p.mRgt;
    scored = Clamp16(int64_t(scored) + userGoals);
    received = Clamp16(int64_t(received) + opponentGoals);
    p.UpdateGoalDifference();
    if (mpCurrentOpponent) {
        mpCurrentOpponent->SetResult(result);
        mpCurrentOpponent->SetScore(userGoals, opponentGoals);
        // Reads the result set just above, so it has to come after the score.
        mpCurrentOpponent->UpdateResultText();
    }
    // Comes last because it replaces the current opponent that the steps above write to. The test
    // keeps the increment from overflowing.
    SetMatchIndex(mMatchIndex == INT32_MAX ? 0 : mMatchIndex + 1);
}

void ProLeagueState::UpdateRewardFlags() {
    const int32_t points = mpProgression->mPoints;
    for (size_t i = 0; i < mRewards.size(); ++i) {
        ProLeagueReward& reward = *mRewards[i];
        // Both ends count: at 10 points the ranges 0 to 10 and 10 to 20 are both current, and the
        // index names the later one.
        reward.mbCurrent = reward.mMinPoints <= points && points <= reward.mMaxPoints;
        if (reward.mbCurrent) mCurrentRewardIndex = int32_t(i);
    }
}

// A minimum of -1 or a maximum of INT32_MAX marks an open end and is left out: 10 and 20 give
// "10-20", -1 and 9 give "9", 30 and INT32_MAX give "30".
void ProLeagueState::BuildRewardRangeTexts() {
    for (const auto& reward : mRewards) {
        if (reward->mMinPoints == -1)
            snprintf(reward->mRangeText, sizeof reward->mRangeText, "%d", int(reward->mMaxPoints));
        else if (reward->mMaxPoints == INT32_MAX)
            snprintf(reward->mRangeText, sizeof reward->mRangeText, "%d", int(reward->mMinPoints));
        else
            snprintf(reward->mRangeText, sizeof reward->mRangeText, "%d%s%d", int(reward->mMinPoints), "-",
                     int(reward->mMaxPoints));
    }
}

void ProLeagueState::ComputeRewardInterval() {
    const LeagueRecord* league = GetLeague();
    if (!league || league->GetTeamCount() == 0 || league->GetRewardCount() == 0) return;
    // Whole division: 20 teams and 6 rewards give an interval of 3.
    const int64_t interval = int64_t(league->GetTeamCount()) / league->GetRewardCount();
    mRewardInterval = interval > INT32_MAX ? INT32_MAX : int32_t(interval);
}

// Each opponent's line names the team of the one before it in the list, so opponents must be added
// in playing order and the match index set beforehand.
void ProLeagueState::BuildRequirements() {
    const int32_t rating = UserRating();
    const TeamRecord* previous = nullptr;
    for (const auto& opponent : mOpponents) {
        opponent->BuildRequirements(rating, previous, mMatchIndex);
        previous = opponent->GetTeam();
    }
}

void ProLeagueState::RefreshRatingRequirements() {
    const int32_t rating = UserRating();
    // Starts at the match index, so opponents already passed keep the rating verdict they had.
    for (size_t i = size_t(mMatchIndex); i < mOpponents.size(); ++i) mOpponents[i]->RefreshRatingRequirement(rating);
}

void ProLeagueState::SelectWin5Reward(int32_t rewardId) {
    if (rewardId == 0) {
        mpWin5Reward = nullptr;
        return;
    }
    for (const auto& entry : mVictoryBar) {
        // An id that no entry holds leaves the earlier selection in place.
        if (entry->mRewardId == rewardId) mpWin5Reward = entry.get();
    }
}

void ProLeagueState::Reset() {
    mMatchIndex = 0;
    mCurrentRewardIndex = -1;
    mViewedOpponentIndex = -1;
    mpProgression->Clear();
    const int32_t rating = UserRating();
    for (const auto& opponent : mOpponents) opponent->Reset(rating);
    for (const auto& reward : mRewards) reward->mbCurrent = false;
    // Has to follow the loop over the opponents, whose Reset sets the result to kOpen and would
    // wipe out kCurrent.
    SetCurrentOpponent(mOpponents.empty() ? nullptr : mOpponents.front().get());
}
