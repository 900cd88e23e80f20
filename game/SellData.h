#pragma once
// The state of the selling screens: the players the user may sell, the player, item or tactic card
// chosen for sale, and the filter of the player list. It owns nothing: players belong to the
// user's team (it forgets them when they leave), items are shared uses, and the card is found again
// by its inventory id.

#include <cstdint>
#include <string>
#include <vector>

#include "game/EquipmentRecord.h"

class TacticCard;

class SellData {
public:
    // The whole bench of the user's team, sorted.
    void Refresh();
    // The bench players whose nation, league and position groups all are selected.
    void FilterSellPlayers(int32_t nationMask, int32_t leagueMask, int32_t positionMask);
    const std::vector<PlayerRecord*>& GetSellPlayers() const { return mPlayers; }
    PlayerRecord* GetSelectedPlayer() const { return mpPlayer; }
    EquipmentRecord* GetSelectedEquipment() const { return mpEquipment.get(); }
    TacticCard* GetSelectedTactic() const;

    void SelectPlayer(const char* id);
    void SelectTactic(const char* inventoryId);
    void SelectEquipment(const char* inventoryId);

    // Completing the sales the server confirmed, each of the record its request named (the
    // selection may have moved on since): the record leaves the game and its price is credited.
    // A record no longer there is sold already: nothing.
    void SellPlayer(const char* id);
    void SellEquipment(const char* inventoryId);
    void SellTactic(const char* inventoryId);

    void ForgetPlayer(const PlayerRecord* player);

    int32_t mNationMask = -1;
    int32_t mLeagueMask = -1;
    int32_t mPositionMask = -1;

private:
    PlayerRecord* mpPlayer = nullptr;
    std::string mTacticId;  // inventory id of the card; empty: none
    EquipmentPtr mpEquipment;
    std::vector<PlayerRecord*> mPlayers;
};
