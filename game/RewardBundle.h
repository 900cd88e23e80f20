#pragma once
// A pack or server gift as the user receives it: a name, currency totals and the items it holds,
// queued by the game data until a screen shows it and collects it.

#include <cstdint>
#include <memory>
#include <vector>

#include "game/EquipmentRecord.h"
#include "game/PlayerRecord.h"
#include "game/RouletteData.h"
#include "game/TacticCard.h"
#include "game/TrainingData.h"

class RewardBundle {
public:
    // Kinds of the last item added.
    enum Kind : int32_t {
        kNone = 0,
        kTraining = 1,
        kPlayer = 2,
        kEquipment = 3,
        kMatchCredits = 4,
        kGoldCoins = 5,
        kPremiumCoins = 6,
        kTactic = 8,
        kTickets = 9,
    };

    RewardBundle() = default;
    virtual ~RewardBundle() = default;
    RewardBundle(const RewardBundle&) = delete;
    RewardBundle& operator=(const RewardBundle&) = delete;

    // Frees every item; totals, count, last kind and name back to zero or empty.
    void Clear();

    const char* GetName() const { return mName; }
    void SetName(const char* text);
    int32_t GetItemCount() const { return mItemCount; }
    // Tickets are counted once per list, by whoever adds the list.
    void CountItem() { ++mItemCount; }
    int32_t GetLastKind() const { return mLastKind; }
    int32_t GetPremiumCoins() const { return mPremiumCoins; }
    int32_t GetGoldCoins() const { return mGoldCoins; }
    int32_t GetMatchCredits() const { return mMatchCredits; }

    // Each takes the item (null is ignored), counts it and notes its kind.
    void AddTraining(std::unique_ptr<TrainingRecord> offer);
    void AddPlayer(std::unique_ptr<PlayerRecord> player);
    void AddEquipment(EquipmentPtr equipment);
    void AddTactic(std::unique_ptr<TacticCard> card);
    // Totals held to the 32-bit range; each addition counts once.
    void AddMatchCredits(int32_t amount);
    void AddGoldCoins(int32_t amount);
    void AddPremiumCoins(int32_t amount);
    // Notes the kind without counting.
    void AddTicket(std::unique_ptr<RouletteTicket> ticket);

    const std::vector<std::unique_ptr<TrainingRecord>>& GetTrainings() const { return mTrainings; }
    const std::vector<std::unique_ptr<PlayerRecord>>& GetPlayers() const { return mPlayers; }
    const std::vector<std::unique_ptr<TacticCard>>& GetTactics() const { return mTactics; }
    const std::vector<EquipmentPtr>& GetEquipment() const { return mEquipment; }
    const std::vector<std::unique_ptr<RouletteTicket>>& GetTickets() const { return mTickets; }

    // Hands the items to the installed game data: training boosters to the training pool, players
    // to the user's team, cards to the owned tactics, equipment to the inventory, tickets to the
    // roulette (freed without one). The totals are not credited: the collecting screen does that.
    // Afterwards the bundle is empty.
    void Collect();

private:
    void Added(int32_t kind) {
        ++mItemCount;
        mLastKind = kind;
    }

    char mName[512] = {};
    int32_t mItemCount = 0;
    int32_t mLastKind = kNone;
    int32_t mPremiumCoins = 0;
    int32_t mGoldCoins = 0;
    int32_t mMatchCredits = 0;
    std::vector<std::unique_ptr<TrainingRecord>> mTrainings;
    std::vector<std::unique_ptr<PlayerRecord>> mPlayers;
    std::vector<std::unique_ptr<TacticCard>> mTactics;
    std::vector<EquipmentPtr> mEquipment;
    std::vector<std::unique_ptr<RouletteTicket>> mTickets;
};
