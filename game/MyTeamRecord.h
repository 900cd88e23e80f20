#pragma once
// The user's own team: a team record that also sorts the players off the pitch into a bench, seven
// reserve slots, a not-reserved list and one list per position kind, holds the user's loose
// equipment, the mentality and the formation choice, and makes substitutions and reserve changes
// on the client before they are sent.
//
// Invariants: every player is in the player map; a player in slots 1-11 is in the pitch list only;
// every other player is in the bench and the position list of its kind, and in reserve slot s-12
// (slots 12-18) or the not-reserved list (slot 0 or less). Only pitch players carry equipment.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/EquipmentRecord.h"
#include "game/LeagueRecord.h"
#include "game/SubstitutionQueue.h"
#include "game/TeamRecord.h"

// Told when players leave the team, so that no reference outlives its player: a player, or null
// for all of them.
class IMyTeamObserver {
public:
    virtual void OnPlayerGone(const PlayerRecord* player) = 0;

protected:
    ~IMyTeamObserver() = default;
};

class MyTeamRecord final : public TeamRecord {
public:
    static constexpr int kReserveSlots = 7;
    static constexpr int32_t kFirstReserveSlot = 12;

    MyTeamRecord() = default;
    ~MyTeamRecord() override;

    void SetObserver(IMyTeamObserver* observer) { mpObserver = observer; }

    // Also destroys the substitution queue.
    void ClearPlayers() override;
    void AddPlayer(std::unique_ptr<PlayerRecord> player, bool sortBench) override;
    void AddPlayers(std::vector<std::unique_ptr<PlayerRecord>> players, bool sortBench) override;
    // Takes the player out of every list and hands it to the caller; null for an unknown id.
    std::unique_ptr<PlayerRecord> RemovePlayer(const char* id);
    // A substitution (reserveIndex -1) or exchange; the pitch player first. False, with nothing
    // changed, for an exchange whose first player is off the pitch while the second is on it.
    bool ExchangePlayers(PlayerRecord* first, PlayerRecord* second, int32_t reserveIndex);
    // `first` leaves reserve slot reserveIndex, `second` enters it. False, with nothing changed,
    // for an index outside 0..6, a `first` that is not in that slot (or none while the slot is
    // taken), or a `second` that is not unreserved.
    bool ChangeReserve(PlayerRecord* first, PlayerRecord* second, int32_t reserveIndex);
    // Chooses the constants' formation of that index; a locked one is recorded but not taken.
    void SelectFormation(int16_t index);
    void UpdateTalent();
    void ApplyPositionRatingAll();
    void ApplyPositionRatingPair(PlayerRecord* a, PlayerRecord* b);
    void UpdateOutOfPositionFlags();
    // Orders the bench by position kind and base rating (SortPlayers).
    void SortBench() { SortPlayers(mBench); }

    const std::vector<PlayerRecord*>& GetBench() const { return mBench; }
    PlayerRecord* GetReserve(int index) const { return index >= 0 && index < kReserveSlots ? mReserves[index] : nullptr; }
    const std::vector<PlayerRecord*>& GetNotReserved() const { return mNotReserved; }
    // Kind 0-3; null for any other.
    const std::vector<PlayerRecord*>* GetPositionList(int32_t kind) const;
    const std::vector<PlayerRecord*>& GetSubstitutionCandidates() const { return mCandidates; }
    const std::vector<EquipmentPtr>& GetEquipmentInventory() const { return mInventory; }

    // 1 defence, 2 midfield, 3 attack by pitch position; 0 for the goalkeeper or past the
    // formation; -1 when the id is not on the pitch.
    int32_t GetPlayerLine(const char* id) const;
    bool HasBetterBenchPlayer(const char* id) const;
    bool IsBestAtPosition(const PlayerRecord& player) const;
    void FilterSubstitutionCandidates(int32_t nationMask, int32_t leagueMask, int32_t positionMask);

    void MarkAllEligible();
    void MarkEligibleForLeague(const LeagueRecord& league);

    EquipmentPtr FindInventoryEquipment(const char* inventoryId) const;
    void AddInventoryEquipment(EquipmentPtr equipment);
    // Takes the item out of the inventory (not destroyed while someone else holds it).
    void RemoveInventoryEquipment(const EquipmentRecord* equipment);
    void UnequipPitchPlayers();
    void DestroyLooseEquipment();
    // After a match: every worn item loses a use; at 0 or below it is logged, at exactly 0 dropped.
    void CountEquipmentMatch();

    // Candidate groups of the filters.
    static int32_t NationGroup(int32_t nationId);
    static int32_t LeagueGroup(const char* leagueId);
    static int32_t PositionGroup(const char* positionCode);
    static int32_t LineOfPositionCode(const char* positionCode);
    static bool MaskSelects(int32_t mask, int32_t group) { return (uint32_t(mask) >> group) & 1u; }

    // The changes not yet sent (null until the first); the screens make it on first use.
    SubstitutionQueue* GetSubstitutionQueue() const { return mpSubstitutions.get(); }
    SubstitutionQueue& EnsureSubstitutionQueue();

    int16_t mMentalityId = 0;       // "tm" / "id"
    int16_t mMentalityPercent = 0;  // "tm" / "per"
    int16_t mFormationIndex = 0;
    int32_t mStaffRating = 0;       // "srt", "staffRating"

private:
    // `ordered`: the list is known to be in order, so the place is found by a binary search.
    static void InsertByRating(std::vector<PlayerRecord*>& list, PlayerRecord* player, bool ordered = false);
    void InsertNotReserved(PlayerRecord* player, bool ordered = false);
    void AddOne(std::unique_ptr<PlayerRecord> player, bool sortBench, bool ordered);
    // Takes a bench player out of the bench lists (not the map).
    void UnlinkBenchPlayer(PlayerRecord* player);
    void Gone(const PlayerRecord* player);

    std::vector<PlayerRecord*> mBench;
    std::array<PlayerRecord*, kReserveSlots> mReserves{};
    std::vector<PlayerRecord*> mNotReserved;
    std::array<std::vector<PlayerRecord*>, 4> mPositionLists;  // by position kind
    std::vector<PlayerRecord*> mCandidates;
    std::vector<EquipmentPtr> mInventory;
    IMyTeamObserver* mpObserver = nullptr;
    std::unique_ptr<SubstitutionQueue> mpSubstitutions;
};
