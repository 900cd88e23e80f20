/*
 * Holds a claimed daily reward until it is applied, and runs the prize wheel. Reward contents
 * gather in lists and sums, which ApplyReward moves into the game data and then empties. A spin
 * goes through SetSelectedTicket, PickSpinSlot and ConsumeSelectedTicket in that order, as the
 * last two work on the selected ticket. The roulette owns its tickets, and the selection is a
 * plain pointer to one of them, so it must be reset when that ticket goes.
 */
#include "game/RouletteData.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/ResponseParser.h"

void RouletteTicket::SetType(int32_t type) {
    if (type >= 0 && type < RouletteData::kSlotCount) mType = type;
}

void RouletteTicket::SetId(const char* text) { GameText::Copy(mId, text); }

void DailyRewardData::AddEntry(std::unique_ptr<DailyRewardEntry> entry) {
    if (entry) mEntries.push_back(std::move(entry));
}

void DailyRewardData::AddPremiumCoins(int32_t amount) { mPremiumCoins = GameText::AddSaturated(mPremiumCoins, amount); }
void DailyRewardData::AddCoins(int32_t amount) { mCoins = GameText::AddSaturated(mCoins, amount); }
void DailyRewardData::AddMatchCredits(int32_t amount) { mMatchCredits = GameText::AddSaturated(mMatchCredits, amount); }

void DailyRewardData::AddPlayer(std::unique_ptr<PlayerRecord> player) {
    if (player) mPlayers.push_back(std::move(player));
}

void DailyRewardData::AddTactic(std::unique_ptr<TacticCard> card) {
    if (card) mTactics.push_back(std::move(card));
}

void DailyRewardData::AddEquipment(EquipmentPtr equipment) {
    if (equipment) mEquipment.push_back(std::move(equipment));
}

void DailyRewardData::AddTicket(std::unique_ptr<RouletteTicket> ticket) {
    if (ticket) mTickets.push_back(std::move(ticket));
}

// Because the lists and sums are emptied at the end, a second call without a new claim adds
// nothing. The list of daily entries, the eligible day and the claim status are left alone.
void DailyRewardData::ApplyReward() {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    RouletteData* roulette = data ? data->GetRoulette() : nullptr;
    if (team) {
        for (auto& player : mPlayers) team->AddPlayer(std::move(player), true);
    }
    if (data) {
        for (auto& card : mTactics) data->AddTacticCard(std::move(card));
    }
    if (team) {
        for (auto& item : mEquipment) team->AddInventoryEquipment(std::move(item));
    }
    if (roulette) {
        for (auto& ticket : mTickets) roulette->AddTicket(std::move(ticket));
    }
    if (data) {
        data->matchCredits = GameText::AddSaturated(data->matchCredits, mMatchCredits);
        data->premiumCoins = GameText::AddSaturated(data->premiumCoins, mPremiumCoins);
        data->coins = GameText::AddSaturated(data->coins, mCoins);
    }
    // What found no owner is freed here.
    mPlayers.clear();
    mTactics.clear();
    mEquipment.clear();
    mTickets.clear();
    mPremiumCoins = 0;
    mCoins = 0;
    mMatchCredits = 0;
}

void RouletteData::SetSecondsToReset(int32_t seconds) { mResetMs = ResponseParser::SecondsToMs(seconds); }

// The lowest 32-bit value has no positive counterpart, so it is replaced before the negation could
// overflow. The countdown is not stopped at zero: 500 ms left and a tick of 800 give -300, which
// GetSecondsToReset reports as 0.
void RouletteData::Tick(int32_t ms) { mResetMs = GameText::AddSaturated(mResetMs, ms == INT32_MIN ? INT32_MAX : -ms); }

void RouletteData::AddTicket(std::unique_ptr<RouletteTicket> ticket) {
    if (ticket) mTickets.push_back(std::move(ticket));
}

bool RouletteData::GetSlotFlag(int32_t slot) const { return slot >= 0 && slot < kSlotCount && mSlotFlags[slot]; }

void RouletteData::SetSlotFlag(int32_t slot, bool value) {
    if (slot >= 0 && slot < kSlotCount) mSlotFlags[slot] = value;
}

void RouletteData::SetSelectedTicket(RouletteTicket* ticket) {
    // The pointer is only compared, not followed. One that is not in the list clears the selection
    // instead of keeping the former ticket.
    const bool own = std::any_of(mTickets.begin(), mTickets.end(), [&](const auto& t) { return t.get() == ticket; });
    mpSelected = own ? ticket : nullptr;
}

// A ticket whose own slot is flagged stops there; otherwise a random unflagged slot is drawn. For
// type 2 with slots 0 and 4 flagged, the candidates are 1, 2, 3 and 5, and a random number of 7
// gives index 3, slot 5. Nothing is stored and a repeated call may give another slot, so the
// caller has to keep the result for the spin.
int32_t RouletteData::PickSpinSlot() const {
    if (!mpSelected) return -1;
    if (GetSlotFlag(mpSelected->GetType())) return mpSelected->GetType();
    int32_t candidates[kSlotCount];
    int32_t count = 0;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!mSlotFlags[slot]) candidates[count++] = slot;
    }
    // The ticket's type is within the wheel and its slot is unflagged at this point, so there is
    // at least one candidate. The check guards the modulo below against a zero divisor.
    if (count == 0) return -1;
    return candidates[rand() % count];
}

void RouletteData::ConsumeSelectedTicket() {
    auto it = std::find_if(mTickets.begin(), mTickets.end(), [&](const auto& t) { return t.get() == mpSelected; });
    // Without a selection no spin is counted and no flag changes.
    if (!mpSelected || it == mTickets.end()) return;
    if (mpSelected->IsFree())
        mFreeSpins = GameText::AddSaturated(mFreeSpins, -1);
    else
        mPaidSpins = GameText::AddSaturated(mPaidSpins, -1);
    // The type must be read before the erase, which destroys the ticket that mpSelected points to.
    // The selection is reset right after it so that it does not dangle.
    SetSlotFlag(mpSelected->GetType(), false);
    mTickets.erase(it);
    mpSelected = nullptr;
}

// Walks the threshold rows until one is met by both the user's level and the number of friends;
// the row before it is the next goal. This relies on rows running from the hardest to the easiest.
// With rows for 10, 5 and 2 friends, a sufficient user level and 6 friends counted for each row,
// the walk stops at the second row, the goal is the first, and 10 - 6 = 4 friends are needed.
void RouletteData::UpdateFriendThresholdProgress() {
    const GameConstants* constants = GameConstants::GetInstance();
    if (!constants) return;
    const auto& rows = constants->GetFriendSpinThresholds();
    const GameData* data = GameData::GetInstance();
    const FriendsLeague* league = data ? data->GetFriendsLeague() : nullptr;
    const int32_t level = GameData::GetUserLevel();
    size_t reached = 0;
    while (reached < rows.size()) {
        const FriendSpinThreshold& row = *rows[reached];
        const int32_t count = league ? league->CountFriendsFromLevel(row.GetFriendLevel()) : 0;
        if (row.GetOwnLevel() <= level && row.GetFriendCount() <= count) break;
        ++reached;
    }
    // Either the first row is already met or there are no rows, so no friends are lacking.
    if (reached == 0) {
        mFriendsNeeded = 0;
        return;
    }
    // If no row is met, reached equals the number of rows and this picks the last one. The pointer
    // refers to a row owned by the constants.
    mpNextThreshold = rows[reached - 1].get();
    // Counted again for this row, since each row may ask for friends of a different level.
    const int32_t count = league ? league->CountFriendsFromLevel(mpNextThreshold->GetFriendLevel()) : 0;
    // A row held back by the user's own level lacks no friends.
    mFriendsNeeded = std::max(0, GameText::AddSaturated(mpNextThreshold->GetFriendCount(), -count));
}
