/*
 * Fills a reward bundle and later hands its contents over to the game data. The add methods take
 * ownership of their item and, except for tickets, pass through Added, which raises the count and
 * sets the last kind. Collect moves the items to their new owners and then clears the bundle,
 * keeping only the last kind. That clearing also zeroes the currency totals, so a caller that
 * credits them must read them before it calls Collect.
 */
#include "game/RewardBundle.h"

#include "game/GameData.h"
#include "game/GameText.h"

void RewardBundle::Clear() {
    mName[0] = '\0';
    mItemCount = 0;
    mLastKind = kNone;
    mPremiumCoins = 0;
    mGoldCoins = 0;
    mMatchCredits = 0;
    mTrainings.clear();
    mPlayers.clear();
    mTactics.clear();
    // Drops only this bundle's share; an item that is also held elsewhere lives on.
    mEquipment.clear();
    mTickets.clear();
}

void RewardBundle::SetName(const char* text) { GameText::Copy(mName, text); }

void RewardBundle::AddTraining(std::unique_ptr<TrainingRecord> offer) {
    if (!offer) return;
    mTrainings.push_back(std::move(offer));
    Added(kTraining);
}

void RewardBundle::AddPlayer(std::unique_ptr<PlayerRecord> player) {
    if (!player) return;
    mPlayers.push_back(std::move(player));
    Added(kPlayer);
}

void RewardBundle::AddEquipment(EquipmentPtr equipment) {
    if (!equipment) return;
    mEquipment.push_back(std::move(equipment));
    Added(kEquipment);
}

void RewardBundle::AddTactic(std::unique_ptr<TacticCard> card) {
    if (!card) return;
    mTactics.push_back(std::move(card));
    Added(kTactic);
}

void RewardBundle::AddMatchCredits(int32_t amount) {
    mMatchCredits = GameText::AddSaturated(mMatchCredits, amount);
    Added(kMatchCredits);
}

void RewardBundle::AddGoldCoins(int32_t amount) {
    mGoldCoins = GameText::AddSaturated(mGoldCoins, amount);
    Added(kGoldCoins);
}

void RewardBundle::AddPremiumCoins(int32_t amount) {
    mPremiumCoins = GameText::AddSaturated(mPremiumCoins, amount);
    Added(kPremiumCoins);
}

void RewardBundle::AddTicket(std::unique_ptr<RouletteTicket> ticket) {
    if (!ticket) return;
    mTickets.push_back(std::move(ticket));
    mLastKind = kTickets;
}

void RewardBundle::Collect() {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (TrainingData* training = data ? data->GetTraining() : nullptr) {
        int32_t pool = training->GetTrainingPool();
        for (const auto& offer : mTrainings) pool = GameText::AddSaturated(pool, offer->GetBooster());
        // The sum is built in 32 bits and clamped before the cast, because narrowing alone would
        // wrap. A pool of 32000 with boosters of 500 and 900 comes to 33400 and is stored as
        // 32767.
        training->SetTrainingPool(int16_t(pool < INT16_MIN ? INT16_MIN : pool > INT16_MAX ? INT16_MAX : pool));
    }
    for (auto& player : mPlayers) {
        // The pointer is moved only when there is a team to take it. Otherwise the player stays in
        // the list until Clear frees it, and the cards, equipment and tickets below follow the
        // same pattern.
        if (team) team->AddPlayer(std::move(player), true);
    }
    for (auto& card : mTactics) {
        if (data) data->AddTacticCard(std::move(card));
    }
    for (auto& equipment : mEquipment) {
        if (team) team->AddInventoryEquipment(std::move(equipment));
    }
    RouletteData* roulette = data ? data->GetRoulette() : nullptr;
    for (auto& ticket : mTickets) {
        if (roulette) roulette->AddTicket(std::move(ticket));
    }
    // What had no owner to go to is freed here; the last kind stays for the screen that shows
    // what was collected.
    const int32_t lastKind = mLastKind;
    Clear();
    mLastKind = lastKind;
}
