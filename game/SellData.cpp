/*
 * Keeps what is offered and selected for sale and carries out the sales. Bench players are listed
 * and selected by plain pointers to records the team owns, so ForgetPlayer must be told when one
 * goes away. A tactic is remembered by its id and looked up on use, while selected equipment is
 * held as a shared pointer that keeps it alive. Each sale credits the item's sale price, takes the
 * item from its owner and removes it from the selection.
 */
#include "game/SellData.h"

#include <algorithm>
#include <cstring>

#include "game/EquipmentEditor.h"
#include "game/GameData.h"
#include "game/MyTeamRecord.h"

namespace {

// Looked up anew on each call; null while there is no game data or no team, which the callers
// check.
MyTeamRecord* MyTeam() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetMyTeam() : nullptr;
}

}  // namespace

// Lists the whole bench in sorted order without applying the stored masks. Without a team the list
// becomes empty. The selected player is not changed.
void SellData::Refresh() {
    const MyTeamRecord* team = MyTeam();
    mPlayers = team ? team->GetBench() : std::vector<PlayerRecord*>{};
    if (!mPlayers.empty()) TeamRecord::SortPlayers(mPlayers);
}

void SellData::FilterSellPlayers(int32_t nationMask, int32_t leagueMask, int32_t positionMask) {
    mNationMask = nationMask;
    mLeagueMask = leagueMask;
    mPositionMask = positionMask;
    mPlayers.clear();
    const MyTeamRecord* team = MyTeam();
    if (!team) return;
    for (PlayerRecord* player : team->GetBench()) {
        // A player must pass all three masks to be listed. Each id is first turned into its group,
        // since the masks select groups and not single ids.
        if (MyTeamRecord::MaskSelects(nationMask, MyTeamRecord::NationGroup(player->GetNationId())) &&
            MyTeamRecord::MaskSelects(leagueMask, MyTeamRecord::LeagueGroup(player->GetLeagueId())) &&
            MyTeamRecord::MaskSelects(positionMask, MyTeamRecord::PositionGroup(player->GetPositionCode())))
            mPlayers.push_back(player);
    }
}

// Searching by id on each call means that a card removed in the meantime gives null instead of a
// dangling pointer.
TacticCard* SellData::GetSelectedTactic() const {
    const GameData* data = GameData::GetInstance();
    return data && !mTacticId.empty() ? data->FindTacticCard(mTacticId.c_str()) : nullptr;
}

void SellData::SelectPlayer(const char* id) {
    // Only the current list is searched, so a player who was filtered out cannot be selected. An
    // unknown id keeps the former selection.
    if (PlayerRecord* player = TeamRecord::FindPlayerInList(mPlayers, id)) mpPlayer = player;
}

void SellData::SelectTactic(const char* inventoryId) {
    const GameData* data = GameData::GetInstance();
    if (data && inventoryId && data->FindTacticCard(inventoryId)) mTacticId = inventoryId;
}

// Looks in the inventory first, then tries the editor's initial item, which may be in neither the
// inventory nor the search above. If nothing matches, the former selection stays.
void SellData::SelectEquipment(const char* inventoryId) {
    const MyTeamRecord* team = MyTeam();
    if (!team || !inventoryId) return;
    if (EquipmentPtr item = team->FindInventoryEquipment(inventoryId)) {
        mpEquipment = item;
        return;
    }
    const GameData* data = GameData::GetInstance();
    const EquipmentEditor* editor = data ? data->GetEquipmentEditor() : nullptr;
    const EquipmentRecord* initial = editor ? editor->GetInitialEquipment() : nullptr;
    if (!initial || strcmp(initial->GetInventoryId(), inventoryId) != 0) return;
    // The initial item is worn, or was taken off during editing: find its shared use.
    for (const PlayerRecord* player : team->GetPlayers()) {
        if (player->GetEquipment() == initial) mpEquipment = player->GetEquipmentPtr();
    }
    // Reached with another item or none selected when no player wears the initial one; the
    // editor's map of available items is then the second place to find a shared pointer to it.
    if (!mpEquipment || mpEquipment.get() != initial) {
        for (const auto& [key, item] : editor->GetAvailableMap()) {
            if (item.get() == initial) mpEquipment = item;
        }
    }
}

void SellData::SellPlayer(const char* id) {
    MyTeamRecord* team = MyTeam();
    GameData* data = GameData::GetInstance();
    const PlayerRecord* named = team && id ? team->FindPlayerById(id) : nullptr;
    if (!named || !data) return;
    // Read before the removal, so the price does not depend on the record once the team has given
    // it up.
    const int32_t price = named->GetSalePrice();
    // Removal tells this record through the team's observer, which drops the player from the list
    // and from the selection.
    std::unique_ptr<PlayerRecord> sold = team->RemovePlayer(id);
    data->AddCoins(price, "Player Selled");
    // Covers the list and the selection here as well, whether or not the observer has already done
    // so; a repeated erase finds nothing. It has to precede the reset below, because it needs the
    // address of the record.
    std::erase(mPlayers, sold.get());
    if (mpPlayer == sold.get()) mpPlayer = nullptr;
    sold.reset();
    // The selection moves on to the first player still listed, or to none when the list is empty.
    if (!mpPlayer) mpPlayer = mPlayers.empty() ? nullptr : mPlayers.front();
}

void SellData::SellEquipment(const char* inventoryId) {
    MyTeamRecord* team = MyTeam();
    GameData* data = GameData::GetInstance();
    if (!inventoryId) return;
    if (!mpEquipment || strcmp(mpEquipment->GetInventoryId(), inventoryId) != 0) {
        // SelectEquipment keeps the old selection when it finds nothing. Resetting first makes an
        // unknown id end the sale below instead of selling the item selected before.
        mpEquipment.reset();
        SelectEquipment(inventoryId);
    }
    if (!mpEquipment || !data) return;
    data->AddCoins(mpEquipment->mSalePrice, "Equipment Selled");
    if (team) {
        // An item a player still wears comes off him first.
        for (PlayerRecord* player : team->GetPlayers()) {
            if (player->GetEquipment() == mpEquipment.get()) {
                player->SetEquipment(nullptr, 0, true);
                // The rating is worked out again after the item has come off, and only with a
                // formation, whose line counts it needs.
                if (team->GetFormation()) player->ApplyPositionRating(team->GetFormation()->GetLineCounts());
            }
        }
        team->RemoveInventoryEquipment(mpEquipment.get());
    }
    // The selection's own share keeps the item alive through the removal steps, so its address is
    // still valid here; that share is released last.
    if (EquipmentEditor* editor = data->GetEquipmentEditor()) editor->ForgetEquipment(mpEquipment.get());
    mpEquipment.reset();
}

void SellData::SellTactic(const char* inventoryId) {
    GameData* data = GameData::GetInstance();
    if (!inventoryId || !data) return;
    // Copied because the caller's text may be mTacticId itself, which is cleared next, or may
    // belong to the card that is removed at the end.
    const std::string id = inventoryId;
    if (mTacticId == id) mTacticId.clear();
    const TacticCard* card = data->FindTacticCard(id.c_str());
    if (!card) return;
    // The price is taken while the card is still owned by the game data; after the removal the
    // pointer must not be used.
    data->AddCoins(card->mSalePrice, "Tactic Selled");
    data->RemoveTacticCard(id.c_str());
}

// Null stands for all players and empties both the list and the selection. Otherwise the pointer
// is only compared, so the record it names need not be readable any more.
void SellData::ForgetPlayer(const PlayerRecord* player) {
    if (!player) {
        mPlayers.clear();
        mpPlayer = nullptr;
        return;
    }
    std::erase(mPlayers, player);
    if (mpPlayer == player) mpPlayer = nullptr;
}
