#pragma once
// The daily reward and the roulette. The daily reward holds the server's list of daily rewards and
// the contents of the last claimed one until a screen hands them to the game data. The roulette is
// a six-slot prize wheel spun with tickets, some of them free; the server flags slots, and the
// number of friends earns free spins by the constants' threshold rows.

#include <cstdint>
#include <memory>
#include <vector>

#include "game/EquipmentRecord.h"
#include "game/PlayerRecord.h"
#include "game/TacticCard.h"

class FriendSpinThreshold;

struct DailyRewardEntry {
    int32_t mId = 0;           // "id"
    int32_t mDay = 0;          // "day"
    int32_t mCatalogId = 0;    // "catalogid"
    int32_t mAmount = 0;       // "amount"
    bool mbRewardDouble = false;  // "rewarddouble"
    char mText[512] = {};        // "text"
    char mDoubleText[512] = {};  // "doubletext"
};

class RouletteTicket {
public:
    virtual ~RouletteTicket() = default;
    int32_t GetType() const { return mType; }
    // A wheel slot 0..5; other values are ignored.
    void SetType(int32_t type);
    const char* GetId() const { return mId; }
    void SetId(const char* text);
    bool IsFree() const { return mbFree; }
    void SetFree(bool value) { mbFree = value; }

private:
    int32_t mType = 5;  // "type"
    char mId[64] = {};  // "id"
    bool mbFree = false;  // "fs"
};

class DailyRewardData {
public:
    DailyRewardData() = default;
    virtual ~DailyRewardData() = default;
    DailyRewardData(const DailyRewardData&) = delete;
    DailyRewardData& operator=(const DailyRewardData&) = delete;

    const std::vector<std::unique_ptr<DailyRewardEntry>>& GetEntries() const { return mEntries; }
    void AddEntry(std::unique_ptr<DailyRewardEntry> entry);
    void ClearEntries() { mEntries.clear(); }
    int32_t eligibleDay = -1;  // "eligibleDailyReward"
    int32_t claimStatus = -1;  // the claim's "status"

    int32_t GetPremiumCoins() const { return mPremiumCoins; }
    int32_t GetCoins() const { return mCoins; }
    int32_t GetMatchCredits() const { return mMatchCredits; }
    // Each adds to its sum, held to the 32-bit range.
    void AddPremiumCoins(int32_t amount);
    void AddCoins(int32_t amount);
    void AddMatchCredits(int32_t amount);
    const std::vector<std::unique_ptr<PlayerRecord>>& GetRewardPlayers() const { return mPlayers; }
    const std::vector<std::unique_ptr<TacticCard>>& GetRewardTactics() const { return mTactics; }
    const std::vector<EquipmentPtr>& GetRewardEquipment() const { return mEquipment; }
    const std::vector<std::unique_ptr<RouletteTicket>>& GetRewardTickets() const { return mTickets; }
    void AddPlayer(std::unique_ptr<PlayerRecord> player);
    void AddTactic(std::unique_ptr<TacticCard> card);
    void AddEquipment(EquipmentPtr equipment);
    void AddTicket(std::unique_ptr<RouletteTicket> ticket);
    // Hands the held reward to the installed game data (players to the user's team, cards to the
    // owned tactics, equipment to the inventory, tickets to the roulette or freed without one, the
    // sums to the user's values), then empties the lists and zeroes the sums.
    void ApplyReward();

private:
    std::vector<std::unique_ptr<DailyRewardEntry>> mEntries;  // "dailyRewardList"
    int32_t mPremiumCoins = 0;  // "premiumcoinsReward"
    int32_t mCoins = 0;         // "coinsReward"
    int32_t mMatchCredits = 0;  // "matchCreditsReward"
    std::vector<std::unique_ptr<PlayerRecord>> mPlayers;    // "playerReward"
    std::vector<std::unique_ptr<TacticCard>> mTactics;      // "tacticsReward"
    std::vector<EquipmentPtr> mEquipment;                   // "equipmentReward"
    std::vector<std::unique_ptr<RouletteTicket>> mTickets;  // "rTicketReward"
};

class RouletteData {
public:
    static constexpr int kSlotCount = 6;

    RouletteData() = default;
    virtual ~RouletteData() = default;
    RouletteData(const RouletteData&) = delete;
    RouletteData& operator=(const RouletteData&) = delete;

    int32_t GetFreeSpinCount() const { return mFreeSpins; }
    void SetFreeSpinCount(int32_t value) { mFreeSpins = value; }
    int32_t GetPaidSpinCount() const { return mPaidSpins; }
    void SetPaidSpinCount(int32_t value) { mPaidSpins = value; }
    int32_t GetSecondsToReset() const { return mResetMs / 1000; }
    // The countdown in milliseconds, held to the 32-bit range.
    void SetSecondsToReset(int32_t seconds);
    void Tick(int32_t ms);
    int32_t GetFriendsNeeded() const { return mFriendsNeeded; }
    int32_t GetReserved() const { return 0; }
    // The constants' row to reach next; dropped when the constants' rows are cleared.
    const FriendSpinThreshold* GetNextThreshold() const { return mpNextThreshold; }
    void DropNextThreshold() { mpNextThreshold = nullptr; }
    const std::vector<std::unique_ptr<RouletteTicket>>& GetTickets() const { return mTickets; }
    void AddTicket(std::unique_ptr<RouletteTicket> ticket);
    // Slots outside 0..5 read as clear and are never set.
    bool GetSlotFlag(int32_t slot) const;
    void SetSlotFlag(int32_t slot, bool value);
    RouletteTicket* GetSelectedTicket() const { return mpSelected; }
    // Only a ticket of this roulette (or null) is taken.
    void SetSelectedTicket(RouletteTicket* ticket);

    // The slot where the wheel stops for the selected ticket; -1 without one or without a slot.
    int32_t PickSpinSlot() const;
    // The spin was answered: the selected ticket is used up.
    void ConsumeSelectedTicket();
    // The next friend-count threshold from the constants' rows and the friends league.
    void UpdateFriendThresholdProgress();

private:
    int32_t mFreeSpins = 0;      // "nfs"
    int32_t mPaidSpins = 0;
    int32_t mResetMs = 0;        // "rs"
    int32_t mFriendsNeeded = 0;
    const FriendSpinThreshold* mpNextThreshold = nullptr;
    RouletteTicket* mpSelected = nullptr;
    std::vector<std::unique_ptr<RouletteTicket>> mTickets;  // "ts"
    bool mSlotFlags[kSlotCount] = {};                       // "ar"
};
