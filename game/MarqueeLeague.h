#pragma once
// The Marquee league: seasons of fixtures against fixed opponents. A win counts 3 points and a draw
// 1; cups along a season are awarded as the user's points reach their thresholds; reaching the
// season's needed points wins it and unlocks the next season, up to the league's season count. A
// league lives from one full league answer to the next; the season answer updates the one held.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "game/FriendsLeague.h"
#include "game/TeamRecord.h"

class LeagueRecord;

class MarqueeCup {
public:
    enum Medal : int32_t { kBronze = 1, kSilver = 2, kGold = 3 };

    MarqueeCup() = default;
    virtual ~MarqueeCup() = default;

    // Every field back to zero and empty.
    void Clear();
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetMedalName() const { return mMedalName; }
    // 1 "BRONZE", 2 "SILVER", 3 "GOLD"; another type is kept with an empty name.
    void SetMedalType(int32_t type);

    int32_t mPoints = 0;        // "up": the user points that award the cup
    int32_t mCoins = 0;         // "coins"
    int32_t mMedalType = 0;     // "type"
    int32_t mPremiumCoins = 0;  // "pc"
    int32_t mMatchCredits = 0;  // "mc"
    int32_t mReserved = 0;
    bool mbUnlockMark = false;  // the cup whose threshold unlocks the next season
    bool mbWon = false;         // "won"
    bool mbNewlyWon = false;    // awarded by a result since the last answer
    bool mbShown = false;       // the screens showed it as received

private:
    char mMedalName[32] = {};
    char mName[41] = {};  // "cn"
};

// A fixture's score is the user's (home) goals against the opponent's (away); -1 each until played.
class MarqueeFixture final : public MatchScore {
public:
    MarqueeFixture() = default;
    ~MarqueeFixture() override = default;
    MarqueeFixture(const MarqueeFixture&) = delete;
    MarqueeFixture& operator=(const MarqueeFixture&) = delete;

    int16_t GetPoints() const { return mPoints; }
    void SetPoints(int16_t points) { mPoints = points; }
    int16_t GetHomeGoals() const { return GetGoalsScored(); }
    int16_t GetAwayGoals() const { return GetGoalsReceived(); }
    TeamRecord* GetOpponentTeam() const { return mpOpponent.get(); }
    void SetOpponentTeam(std::unique_ptr<TeamRecord> team) { mpOpponent = std::move(team); }
    // A win sets 3 points and a draw 1; a loss keeps the points a replay cannot lower. The goals
    // are stored and the result text updated.
    void RecordScore(int16_t userGoals, int16_t opponentGoals);

private:
    int16_t mPoints = 0;  // "pts"
    std::unique_ptr<TeamRecord> mpOpponent;
};

class MarqueeSeason {
public:
    MarqueeSeason() = default;
    virtual ~MarqueeSeason() = default;
    MarqueeSeason(const MarqueeSeason&) = delete;
    MarqueeSeason& operator=(const MarqueeSeason&) = delete;

    int32_t GetUserPoints() const { return mUserPoints; }
    void SetUserPoints(int32_t points) { mUserPoints = points; }
    int32_t GetNeededPoints() const { return mNeededPoints; }
    void SetNeededPoints(int32_t points) { mNeededPoints = points; }
    int32_t GetNumber() const { return mNumber; }
    void SetNumber(int32_t number) { mNumber = number; }
    int32_t GetMaxPoints() const { return mMaxPoints; }
    // Three points a fixture, held to the 32-bit range.
    void SetMatchCount(int32_t count);
    const char* GetMedalName() const { return mMedalName; }
    int32_t GetBestMedal() const { return mBestMedal; }
    void SetMedal(const char* text, int32_t type);
    bool IsWon() const { return mbWon; }
    void SetWon(bool won) { mbWon = won; }
    bool HasTeams() const { return mbHasTeams; }
    void SetHasTeams(bool hasTeams) { mbHasTeams = hasTeams; }

    const std::vector<std::unique_ptr<MarqueeFixture>>& GetFixtures() const { return mFixtures; }
    void AddFixture(std::unique_ptr<MarqueeFixture> fixture);
    // Deletes the fixtures (the current one with them).
    void ClearFixtures();
    const std::vector<std::unique_ptr<MarqueeCup>>& GetCups() const { return mCups; }
    void AddCup(std::unique_ptr<MarqueeCup> cup);
    // Deletes the cups (the received one with them).
    void ClearCups();
    bool HasUnlockCup() const;

    int32_t GetCurrentFixtureIndex() const { return mCurrentFixtureIndex; }
    // The first fixture neither won nor played; else the first not won; else 0.
    void SelectCurrentFixtureIndex();
    MarqueeFixture* GetCurrentFixture() const { return mpCurrentFixture; }
    // The first fixture against the team becomes current; without one the current stays.
    void SelectFixtureByTeamId(const char* teamId);
    MarqueeCup* GetReceivedCup() const { return mpReceivedCup; }

    // The current fixture's score: the points it gained, the season won at the needed points, and
    // the cups reached, each awarded once (see the source). Nothing without a current fixture.
    void RecordResult(int16_t userGoals, int16_t opponentGoals);

private:
    int32_t mUserPoints = 0;     // "ups"
    int32_t mNeededPoints = -1;  // "mps"
    int32_t mNumber = -1;        // "lid"
    int32_t mMaxPoints = 0;      // 3 x "tt"
    char mMedalName[40] = "NONE";  // "type"
    int32_t mBestMedal = 0;
    bool mbWon = false;  // "won"
    int32_t mCurrentFixtureIndex = 0;
    bool mbHasTeams = false;
    std::vector<std::unique_ptr<MarqueeFixture>> mFixtures;
    std::vector<std::unique_ptr<MarqueeCup>> mCups;
    MarqueeFixture* mpCurrentFixture = nullptr;
    MarqueeCup* mpReceivedCup = nullptr;
};

class MarqueeLeague {
public:
    MarqueeLeague() = default;
    virtual ~MarqueeLeague() = default;
    MarqueeLeague(const MarqueeLeague&) = delete;
    MarqueeLeague& operator=(const MarqueeLeague&) = delete;

    int32_t GetSeasonCount() const { return mSeasonCount; }
    void SetSeasonCount(int32_t count) { mSeasonCount = count; }
    int32_t GetLastUnlockedSeason() const { return mLastUnlockedSeason; }
    void SetLastUnlockedSeason(int32_t number) { mLastUnlockedSeason = number; }
    int32_t GetCurrentSeasonNumber() const { return mCurrentSeasonNumber; }
    int32_t GetFinishCoins() const { return mFinishCoins; }
    void SetFinishCoins(int32_t coins) { mFinishCoins = coins; }
    int32_t GetFinishMatchCredits() const { return mFinishMatchCredits; }
    void SetFinishMatchCredits(int32_t credits) { mFinishMatchCredits = credits; }
    int32_t GetSelectedSeasonNumber() const { return mSelectedSeasonNumber; }
    void SetSelectedSeasonNumber(int32_t number) { mSelectedSeasonNumber = number; }
    MarqueeSeason* GetCurrentSeason() const { return mpCurrentSeason; }
    // The Marquee league of the constants, kept by id (the constants' leagues may be refilled).
    LeagueRecord* GetLeague() const;
    void SetLeague(const LeagueRecord* league);

    // The map keeps every number it was asked for: an absent one leaves an empty slot, which this
    // count includes and FindSeason answers null for.
    size_t GetHeldSeasonCount() const { return mSeasons.size(); }
    MarqueeSeason* FindSeason(int32_t number);
    // Enters the season under its number, deleting one held there before. Null is ignored.
    void AddSeason(std::unique_ptr<MarqueeSeason> season);
    const std::unordered_map<int32_t, std::unique_ptr<MarqueeSeason>>& GetSeasons() const { return mSeasons; }

    // Season n and its number become current; without a season n both stay as they were.
    void SelectSeason(int32_t number);
    // The first season held after n (up to the season count) without a gold medal becomes current
    // and its number is answered; without one, nothing changes and the answer is the first number
    // past both n and the season count.
    int32_t SelectNextSeason(int32_t number);
    // The current season records the score; winning the last unlocked season that is not the
    // league's last unlocks the next one.
    void RecordResult(int16_t userGoals, int16_t opponentGoals);

private:
    int32_t mSeasonCount = -1;         // "ms"
    int32_t mLastUnlockedSeason = -1;  // "ls"
    int32_t mCurrentSeasonNumber = 1;  // "cs"
    int32_t mFinishCoins = 0;          // "scoins" of the match answer's "finishMarquee"
    int32_t mFinishMatchCredits = 0;   // "smc"
    int32_t mSelectedSeasonNumber = -1;
    int32_t mLeagueId = 0;
    bool mbHasLeague = false;
    MarqueeSeason* mpCurrentSeason = nullptr;
    std::unordered_map<int32_t, std::unique_ptr<MarqueeSeason>> mSeasons;
};
