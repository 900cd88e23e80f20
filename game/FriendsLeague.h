#pragma once
// The friends league: each friend of the social network is played in a two-leg tie, the home leg
// by the user against the friend's team and the away leg by the friend against the user's. The
// aggregate decides, away goals break a level aggregate; a won tie's reward is collected once and
// lost ties add up to a losing-streak reward. Friends are ranked by team rating; the league resets
// on a server countdown.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/RequestBody.h"
#include "game/TeamRecord.h"
#include "net/game/GameServices.h"

class LeagueRecord;

class MatchScore {
public:
    virtual ~MatchScore() = default;

    int16_t GetGoalsScored() const { return mGoalsScored; }
    int16_t GetGoalsReceived() const { return mGoalsReceived; }
    void SetGoals(int16_t scored, int16_t received) {
        mGoalsScored = scored;
        mGoalsReceived = received;
    }
    int32_t GetWinGrade() const { return mWinGrade; }
    // -1..5; other values are ignored.
    void SetWinGrade(int32_t grade);
    const char* GetResultText() const { return mResultText; }
    // The localised text of the win grade, or of a draw or loss; a win without grade keeps the
    // text, and a string id without a localised text leaves it empty.
    void UpdateResultText();
    // The string id of a win grade 0..5; null for other grades.
    static const char* WinGradeTextId(int32_t grade);

private:
    int16_t mGoalsScored = -1;
    int16_t mGoalsReceived = -1;
    int32_t mWinGrade = 0;
    char mResultText[32] = {};
};

class FriendRecord {
public:
    enum Status : int32_t {
        kChallenge = 0,  // neither leg played
        kRespond = 1,    // only the away leg played
        kWaiting = 2,    // only the home leg played
        kWon = 3,
        kCollected = 4,
        kLost = 5,
        kLevel = 6,
    };

    FriendRecord();
    virtual ~FriendRecord() = default;
    FriendRecord(const FriendRecord&) = delete;
    FriendRecord& operator=(const FriendRecord&) = delete;

    bool GetRewardCollected() const { return mbRewardCollected; }
    void SetRewardCollected(bool collected) { mbRewardCollected = collected; }
    const char* GetSocialId() const { return mSocialId; }
    void SetSocialId(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetAvatarUrl() const { return mAvatarUrl; }
    int32_t GetAvatarVersion() const { return mAvatarVersion; }
    // A null URL empties the URL and keeps the version.
    void SetAvatar(const char* url, int32_t version);
    void SetAvatarVersion(int32_t version) { mAvatarVersion = version; }
    bool IsPresent() const { return mbPresent; }
    void SetPresent(bool present) { mbPresent = present; }
    int32_t GetFriendLevel() const { return mFriendLevel; }
    void SetFriendLevel(int32_t level) { mFriendLevel = level; }
    int32_t GetStatus() const { return mStatus; }
    TeamRecord* GetTeam() const { return mpTeam.get(); }
    void SetTeam(std::unique_ptr<TeamRecord> team) { mpTeam = std::move(team); }
    MatchScore* GetHomeResult() const { return mpHome.get(); }
    void SetHomeResult(std::unique_ptr<MatchScore> score);
    MatchScore* GetAwayResult() const { return mpAway.get(); }
    void SetAwayResult(std::unique_ptr<MatchScore> score);
    // The tie's status from its legs.
    void UpdateStatus();

private:
    bool mbRewardCollected = false;
    char mSocialId[32] = {};
    char mName[64] = {};
    char mAvatarUrl[514] = {};
    int32_t mAvatarVersion = 0;
    bool mbPresent = true;
    int32_t mFriendLevel = 0;
    int32_t mStatus = kChallenge;
    std::unique_ptr<TeamRecord> mpTeam;
    std::unique_ptr<MatchScore> mpHome;
    std::unique_ptr<MatchScore> mpAway;
};

class FriendsLeague final : public IFriendsLeague {
public:
    FriendsLeague() = default;
    virtual ~FriendsLeague() = default;
    FriendsLeague(const FriendsLeague&) = delete;
    FriendsLeague& operator=(const FriendsLeague&) = delete;

    int32_t GetLeagueResult() const { return mLeagueResult; }
    void SetLeagueResult(int32_t result) { mLeagueResult = result; }
    int32_t GetSecondsToReset() const { return mResetMs / 1000; }
    // The countdown in milliseconds (held to the 32-bit range) with the split of the seconds.
    void SetSecondsToReset(int32_t seconds);
    int32_t GetResetHours() const { return mResetHours; }
    int32_t GetResetMinutes() const { return mResetMinutes; }
    int32_t GetResetSeconds() const { return mResetSeconds; }
    void Tick(int32_t ms);
    bool NeedsRefresh() const { return mbNeedsRefresh; }
    void SetNeedsRefresh(bool value) { mbNeedsRefresh = value; }
    int32_t GetLosingStreak() const { return mLosingStreak; }
    void SetLosingStreak(int32_t value) { mLosingStreak = value; }
    // The "F" league shown, kept by id (the constants' leagues may be refilled).
    LeagueRecord* GetLeague() const;
    void SetLeague(const LeagueRecord* league);

    size_t GetFriendCount() const { return mFriends.size(); }
    const std::unordered_map<std::string, std::unique_ptr<FriendRecord>, RequestBody::NameHasher>& GetFriends() const {
        return mFriends;
    }
    const std::vector<FriendRecord*>& GetRanking() const { return mRanking; }
    FriendRecord* GetSelectedFriend() const { return mpSelected; }
    void SetSelectedFriend(FriendRecord* selected) { mpSelected = selected; }
    FriendRecord* FindFriend(const char* socialId) const;
    // Friends whose friend level is at least `level`.
    int32_t CountFriendsFromLevel(int32_t level) const;
    // Marks a known friend present, or enters a new one (needing a refresh); answers the record.
    FriendRecord* AddOrMarkFriend(const char* socialId);
    void ClearPresenceMarks();
    // Deletes the friends the last social list did not hold.
    void RemoveAbsentFriends();
    void RebuildRanking();
    void InsertRanked(FriendRecord* friendRecord);
    // True without friends, or while some tie waits for the user (status 0, 1 or 3).
    bool HasPendingActions() const;
    // Losing-streak rewards earned beyond those collected; true (and the count kept) when any.
    bool ComputeLosingStreak();
    void CollectSelectedReward();
    // The user's leg against the selected friend.
    void RecordSelectedResult(int16_t scored, int16_t received);

    // The avatar cache asks a friend's avatar by social id.
    const char* FindFriendAvatarUrl(const char* key) const override;

private:
    int32_t mLeagueResult = 0;
    int32_t mResetMs = 0;
    int32_t mResetHours = 0;
    int32_t mResetMinutes = 0;
    int32_t mResetSeconds = 0;
    bool mbNeedsRefresh = false;
    int32_t mLosingStreak = 0;
    int32_t mLeagueId = 0;
    bool mbHasLeague = false;
    std::unordered_map<std::string, std::unique_ptr<FriendRecord>, RequestBody::NameHasher> mFriends;
    std::vector<FriendRecord*> mRanking;
    FriendRecord* mpSelected = nullptr;
};

// One row of the constants' "frspthr": friends of a level that grant free spins.
class FriendSpinThreshold {
public:
    virtual ~FriendSpinThreshold() = default;
    int32_t GetFriendCount() const { return mFriendCount; }
    void SetFriendCount(int32_t value) { mFriendCount = value; }
    int32_t GetFriendLevel() const { return mFriendLevel; }
    void SetFriendLevel(int32_t value) { mFriendLevel = value; }
    int32_t GetSpins() const { return mSpins; }
    void SetSpins(int32_t value) { mSpins = value; }
    int32_t GetOwnLevel() const { return mOwnLevel; }
    void SetOwnLevel(int32_t value) { mOwnLevel = value; }

private:
    int32_t mFriendCount = -1;  // "nbfr"
    int32_t mFriendLevel = -1;  // "frlv"
    int32_t mSpins = -1;        // "nbsp"
    int32_t mOwnLevel = 0;      // "mylv"
};
