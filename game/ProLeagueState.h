#pragma once
// The pro league: the user's team plays the teams of a league one after another. Each result is
// counted into a progression (points, goals, goal difference), the points pick the point-range
// reward the season ends with, and a victory bar shows the rewards along the way. One state per
// league, built from the league-teams answer; the server decides results, the client counts them.

#include <cstdint>
#include <memory>
#include <vector>

#include "game/TeamRecord.h"

class LeagueRecord;

// Signed 16-bit counters, held to their range.
class ProLeagueProgression {
public:
    int16_t mPlayed = 0;
    int16_t mWins = 0;
    int16_t mDraws = 0;
    int16_t mLosses = 0;
    int16_t mPoints = 0;
    int16_t mGoalDifference = 0;
    int16_t mSgt = 0;  // goals scored against opponents without the "pw" flag
    int16_t mSgr = 0;  // goals scored against opponents with it
    int16_t mRgt = 0;  // goals received from opponents without it
    int16_t mRgr = 0;  // goals received from opponents with it

    // played = wins + draws + losses; points = 3 x wins + draws; difference = sgt + sgr - rgt - rgr.
    void UpdatePlayed();
    void UpdatePoints();
    void UpdateGoalDifference();
    void Clear() { *this = ProLeagueProgression(); }
};

struct OpponentRequirement {
    char mText[64] = {};
    bool mbMet = false;
};

class ProLeagueOpponent {
public:
    enum Result : int32_t { kOpen = 0, kLost = 1, kWon = 2, kDrawn = 3, kCurrent = 4 };

    ProLeagueOpponent() = default;
    virtual ~ProLeagueOpponent() = default;
    ProLeagueOpponent(const ProLeagueOpponent&) = delete;
    ProLeagueOpponent& operator=(const ProLeagueOpponent&) = delete;

    int32_t GetNeededRating() const { return mNeededRating; }
    void SetNeededRating(int32_t rating) { mNeededRating = rating; }
    int32_t GetTeamRating() const { return mTeamRating; }
    void SetTeamRating(int32_t rating) { mTeamRating = rating; }
    int32_t GetTraining() const { return mTraining; }
    void SetTraining(int32_t training) { mTraining = training; }
    int32_t GetIndex() const { return mIndex; }
    void SetIndex(int32_t index) { mIndex = index; }
    int16_t GetShownFlag() const { return mShown; }
    int16_t GetHomeGoals() const { return mHomeGoals; }
    int16_t GetAwayGoals() const { return mAwayGoals; }
    int32_t GetResult() const { return mResult; }
    void SetResult(int32_t result) { mResult = result; }
    int32_t GetWinGrade() const { return mWinGrade; }
    // -1..5; other values are ignored.
    void SetWinGrade(int32_t grade);
    bool GetPwFlag() const { return mbPw; }
    void SetPwFlag(bool pw) { mbPw = pw; }
    const char* GetResultText() const { return mResultText; }
    // The league's team; null once that team is gone.
    TeamRecord* GetTeam() const { return mTeam.Get(); }
    void SetTeam(const TeamRecord* team) { mTeam = TeamRef(team); }
    const std::vector<OpponentRequirement>& GetRequirements() const { return mRequirements; }

    // The user's goals against the opponent's: won, lost or drawn.
    void SetScore(int16_t userGoals, int16_t opponentGoals);
    // The localised text of the win grade, or of a loss or draw; otherwise the text stays. A string
    // id without a localised text leaves it empty.
    void UpdateResultText();
    // Line 1: the rating needed, met at the user's rating; line 2 (every opponent but the first):
    // the previous opponent's team must be beaten, met when it comes before the match index.
    void BuildRequirements(int32_t userRating, const TeamRecord* previousTeam, int32_t matchIndex);
    void RefreshRatingRequirement(int32_t userRating);
    void MarkPreviousMatchMet();
    // Not played: goals -1, result open, the rating line re-tested.
    void Reset(int32_t userRating);

private:
    int32_t mNeededRating = -1;  // "nr"
    int32_t mTeamRating = 0;     // "trt"
    int32_t mTraining = 0;       // "tr"
    int32_t mIndex = 0;
    int16_t mShown = 1;
    int16_t mHomeGoals = -1;  // "gs" of the history
    int16_t mAwayGoals = -1;  // "gr"
    int32_t mResult = kOpen;
    int32_t mWinGrade = 0;  // "epicWinType"
    bool mbPw = false;      // "pw"
    char mResultText[35] = {};
    TeamRef mTeam;  // "tid"
    std::vector<OpponentRequirement> mRequirements;
};

struct ProLeagueReward {
    char mMessage[32] = {};    // "message"
    char mRangeText[32] = {};  // built from the range
    char mPicture[32] = {};    // "picture" as "%d.png"
    int32_t mVersion = 0;      // "version"
    int32_t mMinPoints = 0;    // "minpoints"
    int32_t mMaxPoints = 0;    // "maxpoints"
    bool mbCurrent = false;
};

struct VictoryBarReward {
    char mText[32] = {};   // an entry of "victoryBar"
    int32_t mRewardId = 0; // the entry of "victoryBarRewards" at the same place
    int32_t mNumber = 0;   // the text's decimal value
};

class ProLeagueState {
public:
    ProLeagueState();
    virtual ~ProLeagueState() = default;
    ProLeagueState(const ProLeagueState&) = delete;
    ProLeagueState& operator=(const ProLeagueState&) = delete;

    int32_t GetFinishAwardType() const { return mFinishAwardType; }
    void SetFinishAwardType(int32_t type) { mFinishAwardType = type; }
    int32_t GetFinishAwardAmount() const { return mFinishAwardAmount; }
    void SetFinishAwardAmount(int32_t amount) { mFinishAwardAmount = amount; }
    int32_t GetMatchIndex() const { return mMatchIndex; }
    int32_t GetHc() const { return mHc; }
    void SetHc(int32_t hc) { mHc = hc; }
    int32_t GetCurrentRewardIndex() const { return mCurrentRewardIndex; }
    int32_t GetRewardInterval() const { return mRewardInterval; }
    int32_t GetViewedOpponentIndex() const { return mViewedOpponentIndex; }
    void SetViewedOpponentIndex(int32_t index) { mViewedOpponentIndex = index; }
    // The league of the constants, kept by id (the constants' leagues may be refilled).
    LeagueRecord* GetLeague() const;
    void SetLeague(const LeagueRecord* league);
    int32_t GetLeagueId() const { return mLeagueId; }
    ProLeagueProgression* GetProgression() const { return mpProgression.get(); }
    void SetProgression(std::unique_ptr<ProLeagueProgression> progression);

    const std::vector<std::unique_ptr<ProLeagueOpponent>>& GetOpponents() const { return mOpponents; }
    const std::vector<std::unique_ptr<ProLeagueReward>>& GetRewards() const { return mRewards; }
    const std::vector<std::unique_ptr<VictoryBarReward>>& GetVictoryBarRewards() const { return mVictoryBar; }
    void AddOpponent(std::unique_ptr<ProLeagueOpponent> opponent);
    void AddReward(std::unique_ptr<ProLeagueReward> reward);
    void AddVictoryBarReward(std::unique_ptr<VictoryBarReward> entry);
    ProLeagueOpponent* GetCurrentOpponent() const { return mpCurrentOpponent; }
    VictoryBarReward* GetWin5Reward() const { return mpWin5Reward; }
    TeamRecord* GetCurrentOpponentTeam() const;
    // The team just played: the opponent before the match index, the last one at index 0.
    TeamRecord* GetPreviousOpponentTeam() const;

    // Becomes current (result 4, its previous-match line met); null for none.
    void SetCurrentOpponent(ProLeagueOpponent* opponent);
    // Past the last opponent (or below the first) the first one is current again.
    void SetMatchIndex(int32_t index);
    bool IsFinished() const { return size_t(mMatchIndex) == mOpponents.size(); }
    // Counts the score into the progression and onto the current opponent, then moves on.
    void RecordResult(int16_t userGoals, int16_t opponentGoals);
    // The rewards whose range holds the points are current; the index is the last such one.
    void UpdateRewardFlags();
    void BuildRewardRangeTexts();
    // The league's team count per reward (none without rewards).
    void ComputeRewardInterval();
    void BuildRequirements();
    void RefreshRatingRequirements();
    // The victory-bar entry of the reward id (the last one holding it); 0 clears it.
    void SelectWin5Reward(int32_t rewardId);
    // A new season: nothing played, the first opponent current.
    void Reset();

private:
    int32_t mFinishAwardType = -1;
    int32_t mFinishAwardAmount = 0;
    int32_t mMatchIndex = 0;
    int32_t mHc = 0;
    int32_t mCurrentRewardIndex = -1;
    int32_t mRewardInterval = 0;
    int32_t mViewedOpponentIndex = -1;
    int32_t mLeagueId = 0;
    bool mbHasLeague = false;
    std::unique_ptr<ProLeagueProgression> mpProgression;
    std::vector<std::unique_ptr<ProLeagueOpponent>> mOpponents;
    std::vector<std::unique_ptr<ProLeagueReward>> mRewards;
    std::vector<std::unique_ptr<VictoryBarReward>> mVictoryBar;
    ProLeagueOpponent* mpCurrentOpponent = nullptr;
    VictoryBarReward* mpWin5Reward = nullptr;
};

namespace ProLeagueText {

// The localised format with its one conversion filled: `kind` 'd' takes the number, 's' the text.
// A format holding anything but that one conversion ("%%" aside) gives an empty line.
void FillFormat(char* field, size_t capacity, const char* format, char kind, int32_t number, const char* text);

}  // namespace ProLeagueText
