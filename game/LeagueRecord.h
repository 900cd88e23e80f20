#pragma once
// One league as the game constants describe it: ids, texts, pictures, a one-letter type that picks
// the game mode, its team and reward counts, the server status, and the teams that play in it.

#include <cstdint>
#include <memory>
#include <vector>

#include "game/TeamRecord.h"

class LeagueRecord {
public:
    enum Kind : int32_t { kNone = 0, kPro = 1, kFriends = 2, kMarquee = 3, kRestricted = 4, kRoulette = 5 };
    static constexpr int32_t kLockedStatus = 2;

    LeagueRecord() = default;
    ~LeagueRecord() = default;
    LeagueRecord(const LeagueRecord&) = delete;
    LeagueRecord& operator=(const LeagueRecord&) = delete;

    int32_t GetId() const { return mId; }
    void SetId(int32_t id) { mId = id; }
    int32_t GetCountryId() const { return mCountryId; }
    void SetCountryId(int32_t id) { mCountryId = id; }
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetDescription() const { return mDescription; }
    void SetDescription(const char* text);
    const char* GetCountry() const { return mCountry; }
    void SetCountry(const char* text);
    const char* GetLeagueType() const { return mLeagueType; }
    void SetLeagueType(const char* text);
    int32_t GetLevel() const { return mLevel; }
    void SetLevel(int32_t level) { mLevel = level; }
    const char* GetLogo() const { return mLogo; }
    void SetLogo(const char* text);
    int32_t GetLogoVersion() const { return mLogoVersion; }
    void SetLogoVersion(int32_t version) { mLogoVersion = version; }
    const char* GetCupPicture() const { return mCupPicture; }
    void SetCupPicture(const char* text);
    int32_t GetCupPictureVersion() const { return mCupPictureVersion; }
    void SetCupPictureVersion(int32_t version) { mCupPictureVersion = version; }
    int32_t GetStatus() const { return mStatus; }
    void SetStatus(int32_t status) { mStatus = status; }
    int32_t GetTeamCount() const { return mTeamCount; }
    void SetTeamCount(int32_t count) { mTeamCount = count; }
    int32_t GetRewardCount() const { return mRewardCount; }
    void SetRewardCount(int32_t count) { mRewardCount = count; }
    int32_t GetBackgroundIndex() const { return mBackgroundIndex; }
    void SetBackgroundIndex(int32_t index) { mBackgroundIndex = index; }
    const char* GetLeagueCode() const { return mLeagueCode; }
    void SetLeagueCode(const char* text);
    const char* GetRn() const { return mRn; }
    void SetRn(const char* text);
    int32_t GetReserved() const { return 0; }
    bool IsNew() const { return mbNew; }
    void SetNew(bool isNew) { mbNew = isNew; }

    // The game mode of the type's first letter: P 1, F 2, B 3, E 4, R 5, anything else 0.
    int32_t GetKind() const;
    // 2 when the server locks the league or a lock level above the user's names it, else the status.
    int32_t GetLockState() const;
    // Whether every player of the team's pitch list is of the league's country or plays in it
    // (always with "unlockall").
    bool AcceptsTeam(const TeamRecord& team) const;
    // The first team with the id text, or null.
    TeamRecord* FindTeam(const char* teamId) const;
    void AddTeam(std::unique_ptr<TeamRecord> team);
    void ClearTeams() { mTeams.clear(); }
    void Destroy() { mTeams.clear(); }
    const std::vector<std::unique_ptr<TeamRecord>>& GetTeams() const { return mTeams; }

private:
    std::vector<std::unique_ptr<TeamRecord>> mTeams;
    int32_t mId = 0;
    int32_t mCountryId = 0;
    char mName[40] = {};
    char mDescription[512] = {};
    char mCountry[40] = {};
    char mLeagueType[12] = {};
    int32_t mLevel = 0;
    char mLogo[32] = {};
    int32_t mLogoVersion = 0;
    char mCupPicture[32] = {};
    int32_t mCupPictureVersion = 0;
    int32_t mStatus = 0;
    int32_t mTeamCount = 0;
    int32_t mRewardCount = 0;
    int32_t mBackgroundIndex = 0;
    char mLeagueCode[40] = {};
    char mRn[40] = {};
    bool mbNew = false;
};
