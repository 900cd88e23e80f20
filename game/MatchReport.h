#pragma once
// The last match as the server simulated it: both sides' statistics, the best and the worst
// performer, the events with their commentary and the rewards. Side 0 is the user's team, side 1
// the opponent. The report refers to the two teams without owning them; the references, and the
// players of the events (kept by id and found when read), go when their team goes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/TeamRecord.h"

class MatchEvent {
public:
    MatchEvent() = default;
    virtual ~MatchEvent() = default;
    MatchEvent(const MatchEvent&) = delete;
    MatchEvent& operator=(const MatchEvent&) = delete;

    int16_t mSide = -1;    // "s": 0 the user's side
    int16_t mMinute = -1;  // "t"
    int16_t mKind = -1;    // "e"
    int32_t mPlayer1Id = -1;  // "p1"
    int32_t mPlayer2Id = -1;  // "p2"
    bool mbPlayer1Home = true;  // "p1home": looked up in the user's team, else the opponent's
    bool mbPlayer2Home = true;  // "p2home"

    const char* GetMessage() const { return mMessage.c_str(); }
    void SetMessage(std::string message) { mMessage = std::move(message); }
    // The player of the id in his team, or null when the team or the player is gone.
    PlayerRecord* GetPlayer1() const;
    PlayerRecord* GetPlayer2() const;
    void SetPlayerTeams(const TeamRecord* team1, const TeamRecord* team2);

private:
    std::string mMessage;
    TeamRef mTeam1;
    TeamRef mTeam2;
};

class PlayerMatchStats {
public:
    virtual ~PlayerMatchStats() = default;

    const char* GetTeamName() const { return mTeamName; }
    void SetTeamName(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);

    int16_t mGoals = -1;         // "goals"
    int16_t mShots = -1;         // "shots"
    int16_t mTackles = -1;       // "tackles"
    int16_t mPasses = -1;        // "passes"
    int16_t mMissedShots = -1;   // "mshots"
    int16_t mLostBalls = -1;     // "lballs"
    int16_t mMissedTackles = -1; // "mtackles"
    int16_t mPictureVersion = -1; // "imgv"

private:
    char mTeamName[40] = {};  // "tname"
    char mName[24] = {};      // "name"
    char mPicture[32] = {};   // "img"
};

class MatchReport {
public:
    MatchReport() { Clear(); }
    virtual ~MatchReport() = default;
    MatchReport(const MatchReport&) = delete;
    MatchReport& operator=(const MatchReport&) = delete;

    // Awards 0, texts empty, no teams, no performers, no events; the statistics stay.
    void Clear();
    void Destroy();
    void ClearEvents() { mEvents.clear(); }
    void AddEvent(std::unique_ptr<MatchEvent> event);
    const std::vector<std::unique_ptr<MatchEvent>>& GetEvents() const { return mEvents; }
    PlayerMatchStats* GetHighPerformer() const { return mpHigh.get(); }
    void SetHighPerformer(std::unique_ptr<PlayerMatchStats> block) { mpHigh = std::move(block); }
    PlayerMatchStats* GetLowPerformer() const { return mpLow.get(); }
    void SetLowPerformer(std::unique_ptr<PlayerMatchStats> block) { mpLow = std::move(block); }
    // Side 0 or 1; other sides are ignored (and read null).
    void SetFormation(const char* text, int side);
    const char* GetFormation(int side) const;
    const char* GetTeamName(int side) const;
    const char* GetPicture(int side) const;
    // Copies each team's name, picture 0 with its version and rating, and keeps both references.
    void SetTeams(const TeamRecord* userTeam, const TeamRecord* opponentTeam);
    TeamRecord* GetHomeTeam() const { return mHomeTeam.Get(); }
    TeamRecord* GetAwayTeam() const { return mAwayTeam.Get(); }

    int16_t mHomeGoals = 0, mAwayGoals = 0;              // "homeGoals", "awayGoals"
    int16_t mHomeRating = 0, mAwayRating = 0;
    int16_t mHomeTraining = 0, mAwayTraining = 0;        // "homeTraining", "awayTraining"
    int16_t mHomeShotsOnTarget = 0, mAwayShotsOnTarget = 0;
    int16_t mHomePossession = 0, mAwayPossession = 0;    // "homePossesion", "awayPossesion"
    int16_t mHomeTackles = 0, mAwayTackles = 0;
    int16_t mHomePasses = 0, mAwayPasses = 0;
    int16_t mHomePictureVersion = 0, mAwayPictureVersion = 0;
    int32_t mCoinsAward = 0;      // "coinsAward"
    int32_t mXpAward = 0;         // "xpAward"
    int32_t mEpicCoinsAward = 0;  // "epicCoinsAward"
    int32_t mEpicXpAward = 0;     // "epicXpAward"

private:
    TeamRef mHomeTeam;
    TeamRef mAwayTeam;
    char mTeamNames[2][40] = {};
    char mPictures[2][32] = {};
    char mFormations[2][32] = {};
    std::unique_ptr<PlayerMatchStats> mpHigh;
    std::unique_ptr<PlayerMatchStats> mpLow;
    std::vector<std::unique_ptr<MatchEvent>> mEvents;
};
