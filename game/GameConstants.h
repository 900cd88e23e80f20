#pragma once
// The tables and limits the server sends once per installation version with the constants answer.
// One instance exists while the game runs, reached through a process-wide pointer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/EquipmentRecord.h"
#include "game/FriendsLeague.h"
#include "game/LeagueRecord.h"
#include "game/TeamFormation.h"

class GameConstants {
public:
    GameConstants() = default;
    virtual ~GameConstants();
    GameConstants(const GameConstants&) = delete;
    GameConstants& operator=(const GameConstants&) = delete;

    // The constants of the running game, or null.
    static GameConstants* GetInstance();
    // Installs the constants (not owned); null clears the pointer.
    static void SetInstance(GameConstants* constants);

    // Inserts the formation: unlocked formations first in arrival order, then locked ones by
    // ascending lock level (equal levels in arrival order), locks judged now. Null is ignored.
    void AddFormation(std::unique_ptr<TeamFormation> formation);
    TeamFormation* FindFormation(int32_t id) const;
    const std::vector<std::unique_ptr<TeamFormation>>& GetFormations() const { return mFormations; }

    // Appends the league; null is ignored.
    void AddLeague(std::unique_ptr<LeagueRecord> league);
    LeagueRecord* FindLeague(int32_t leagueId) const;
    const std::vector<std::unique_ptr<LeagueRecord>>& GetLeagues() const { return mLeagues; }

    // Equipment definitions; null is ignored.
    void AddEquipment(std::unique_ptr<EquipmentRecord> equipment);
    EquipmentRecord* FindEquipment(int16_t id) const;
    // A random definition of that level (rand() modulo their count), or null.
    EquipmentRecord* PickRandomEquipment(int16_t levelId) const;
    const std::vector<std::unique_ptr<EquipmentRecord>>& GetEquipment() const { return mEquipment; }
    void ClearEquipment() { mEquipment.clear(); }

    // "frspthr" rows; null is ignored.
    void AddFriendSpinThreshold(std::unique_ptr<FriendSpinThreshold> row);
    const std::vector<std::unique_ptr<FriendSpinThreshold>>& GetFriendSpinThresholds() const { return mThresholds; }
    // Also drops the installed roulette's pointer to a row.
    void ClearFriendSpinThresholds();

    void AddCountry(const char* id, const char* name);
    const std::vector<std::string>& GetCountryNames() const { return mCountryNames; }
    const std::vector<std::string>& GetCountryIds() const { return mCountryIds; }

    const char* GetLeagueCondition() const { return mLeagueCondition; }
    // Keeps the template (empty for null), cut to its 512-byte field.
    void SetLeagueCondition(const char* text);
    // The league-condition template with its first "#country#" and "#league#" replaced; empty
    // when either placeholder is missing. The output is cut to `capacity` bytes, terminated.
    void MakeLeagueCondition(char* output, size_t capacity, const char* country, const char* league) const;

    int32_t GetMaxPlayers() const { return mMaxPlayers; }
    void SetMaxPlayers(int32_t value) { mMaxPlayers = value; }
    int32_t GetMaxEquipment() const { return mMaxEquipment; }
    void SetMaxEquipment(int32_t value) { mMaxEquipment = value; }
    int32_t GetMaxTactics() const { return mMaxTactics; }
    void SetMaxTactics(int32_t value) { mMaxTactics = value; }
    int32_t GetLosingStreakSize() const { return mLosingStreakSize; }
    void SetLosingStreakSize(int32_t value) { mLosingStreakSize = value; }
    int32_t GetLosingStreakMatchCredits() const { return mLosingStreakMatchCredits; }
    void SetLosingStreakMatchCredits(int32_t value) { mLosingStreakMatchCredits = value; }
    int32_t GetBoostPlayer() const { return mBoostPlayer; }
    void SetBoostPlayer(int32_t value) { mBoostPlayer = value; }

    void ClearFormations() { mFormations.clear(); }
    // Destroys every league; the game data finds its selected league again by id.
    void ClearLeagues() { mLeagues.clear(); }
    void ClearCountries();
    // Empties every table (the constants answer's first step).
    void Clear();

    // "mc_limit": the client counts down to the next match credit only while the user has fewer
    // credits; -1 until the constants arrive.
    int32_t mMatchCreditLimit = -1;

private:
    std::vector<std::unique_ptr<TeamFormation>> mFormations;  // "tflist"
    std::vector<std::unique_ptr<LeagueRecord>> mLeagues;      // "lglst"
    std::vector<std::string> mCountryNames;                   // "als"
    std::vector<std::string> mCountryIds;                     // "id"
    std::vector<std::unique_ptr<EquipmentRecord>> mEquipment;  // "eqlst"
    std::vector<std::unique_ptr<FriendSpinThreshold>> mThresholds;  // "frspthr"
    char mLeagueCondition[512] = {};                          // "leagueCondition"
    int32_t mBoostPlayer = 0;                                 // "boostPlayer"
    int32_t mMaxPlayers = 0;                                  // "maxp"
    int32_t mMaxEquipment = 0;                                // "maxe"
    int32_t mMaxTactics = 0;                                  // "maxt"
    int32_t mLosingStreakSize = 0;                            // "lss"
    int32_t mLosingStreakMatchCredits = 0;                    // "lsmc"
};
