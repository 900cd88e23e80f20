/*
 * Lets the user try equipment on players and sends nothing until the changes are committed. A
 * snapshot of what each player wears is the reference: committing sends the players who differ
 * from it, cancelling puts it back. It must therefore be taken before the first assignment, or
 * every worn item would count as a change. Selecting a player gathers the items he may be given,
 * and the page is the filtered, ordered view of them. Assigning changes the player record at once,
 * while the inventory is settled later, when another player is selected or the commit is answered.
 */
#include "game/EquipmentEditor.h"

#include <algorithm>
#include <cstring>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/MyTeamRecord.h"
#include "game/SellData.h"

namespace {

MyTeamRecord* MyTeam() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetMyTeam() : nullptr;
}

// The range test comes first because shifting a 32-bit value by a negative count or by 32 and more
// is undefined. Mask 5 selects bits 0 and 2; a bit out of range is refused even by the mask -1.
bool Selects(int32_t mask, int32_t bit) { return bit >= 0 && bit < 32 && ((uint32_t(mask) >> bit) & 1u); }

}  // namespace

// Only stores the masks; the page keeps its old content until RebuildPage runs.
void EquipmentEditor::SetFilter(int32_t levelMask, int32_t typeMask, int32_t attributeMask) {
    mLevelMask = levelMask;
    mTypeMask = typeMask;
    mAttributeMask = attributeMask;
}

// Players without an item get no entry, so SnapshotOf gives null for them, which equals the null
// they wear and counts as unchanged.
void EquipmentEditor::TakeSnapshot() {
    mSnapshot.clear();
    const MyTeamRecord* team = MyTeam();
    if (!team) return;
    for (const PlayerRecord* player : team->GetPlayers()) {
        if (player->GetEquipmentPtr()) mSnapshot[player->GetId()] = player->GetEquipmentPtr();
    }
}

EquipmentPtr EquipmentEditor::SnapshotOf(const PlayerRecord& player) const {
    const auto found = mSnapshot.find(player.GetId());
    return found == mSnapshot.end() ? nullptr : found->second;
}

// Compares the item objects, not their contents. If the player came with A and now wears B, B
// leaves the inventory and A enters it; the id lookup keeps A from being listed twice.
void EquipmentEditor::SettleInventory() {
    MyTeamRecord* team = MyTeam();
    if (!mpPlayer || !team) return;
    const EquipmentPtr current = mpPlayer->GetEquipmentPtr();
    if (current == mpInitial) return;
    if (current) team->RemoveInventoryEquipment(current.get());
    if (mpInitial && !team->FindInventoryEquipment(mpInitial->GetInventoryId())) team->AddInventoryEquipment(mpInitial);
}

void EquipmentEditor::SelectPlayer(int32_t numericId) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = MyTeam();
    if (!data || !team) return;
    // With the flag set, the current player and his initial item are kept and `numericId` is
    // ignored; only the list of items is built again. The flag works once, as it is cleared at the
    // end.
    if (!data->keepEquipmentEdit) {
        // Must run before the next two lines, since it works on the player and the initial item
        // they replace.
        SettleInventory();
        mpPlayer = team->FindPlayer(numericId);
        mpInitial = mpPlayer ? mpPlayer->GetEquipmentPtr() : nullptr;
    }
    mAvailable.clear();
    // The worn item may be missing from the inventory, so it is put in separately. The map is
    // keyed by inventory id, so an item found in both places appears once.
    if (mpPlayer && mpPlayer->GetEquipmentPtr()) mAvailable[mpPlayer->GetEquipment()->GetInventoryId()] = mpPlayer->GetEquipmentPtr();
    for (const EquipmentPtr& item : team->GetEquipmentInventory()) mAvailable[item->GetInventoryId()] = item;
    data->keepEquipmentEdit = false;
}

// Works as a toggle: the id of the item he already wears leaves `item` null and takes it off. An
// id not among the available items leaves it null too.
void EquipmentEditor::AssignToPlayer(const char* inventoryId) {
    if (!mpPlayer || !inventoryId) return;
    EquipmentPtr item;
    const EquipmentRecord* worn = mpPlayer->GetEquipment();
    if (!worn || strcmp(worn->GetInventoryId(), inventoryId) != 0) {
        const auto found = mAvailable.find(inventoryId);
        if (found != mAvailable.end()) item = found->second;
    }
    mpPlayer->SetEquipment(item, 0, false);
    RebuildPage();
}

void EquipmentEditor::RebuildPage() {
    mPage.clear();
    const EquipmentRecord* worn = mpPlayer ? mpPlayer->GetEquipment() : nullptr;
    for (const auto& entry : mAvailable) {
        const EquipmentPtr& item = entry.second;  // a named reference: lambdas may capture it
        if (item.get() == worn) continue;
        // Level ids count from 1 and type ids from 3 in the masks: level 1 is bit 0, type 5 is bit
        // 2. HasBoostIn must agree as well, so an item without boosts is not offered.
        if (!Selects(mLevelMask, item->mLevelId - 1) || !Selects(mTypeMask, item->mTypeId - 3) ||
            !item->HasBoostIn(mAttributeMask))
            continue;
        // Type up, level down, uses up; a new item before the first of equal or more uses.
        const auto at = std::find_if(mPage.begin(), mPage.end(), [&](const EquipmentPtr& p) {
            // True for the first entry that belongs after the item. Within one type and level,
            // with uses 1, 4 and 6 on the page, a new item of 4 goes in before the old 4; if no
            // entry fits, it goes to the end.
            if (p->mTypeId != item->mTypeId) return p->mTypeId > item->mTypeId;
            if (p->mLevelId != item->mLevelId) return p->mLevelId < item->mLevelId;
            return p->mUses >= item->mUses;
        });
        mPage.insert(at, item);
    }
}

std::vector<PlayerRecord*> EquipmentEditor::ChangedPlayers() const {
    std::vector<PlayerRecord*> changed;
    const MyTeamRecord* team = MyTeam();
    if (!team) return changed;
    for (PlayerRecord* player : team->GetPlayers()) {
        if (player->GetEquipmentPtr() != SnapshotOf(*player)) changed.push_back(player);
    }
    return changed;
}

void EquipmentEditor::SendPendingSale() {
    const GameData* data = GameData::GetInstance();
    const SellData* sell = data ? data->GetSellData() : nullptr;
    const EquipmentRecord* item = sell ? sell->GetSelectedEquipment() : nullptr;
    if (item) GameRequests::SendSellEquipment(item->GetInventoryId());
}

// Changes go first: while there are any, a pending sale is held back, and OnCommitDone sends it
// after the answer. With nothing changed, the sale goes out at once.
void EquipmentEditor::CommitChanges() {
    const std::vector<PlayerRecord*> changed = ChangedPlayers();
    RebuildPage();
    GameData* data = GameData::GetInstance();
    if (changed.empty()) {
        if (data && data->sellingEquipment) {
            SendPendingSale();
        } else {
            GameUiCall("UpdatePlayerEquipmentReady");
        }
        return;
    }
    const MyTeamRecord* team = MyTeam();
    GameRequests::SendEquipmentChanges(RequestBody::WriteEquipment(team ? team->GetTeamId() : "", changed));
}

void EquipmentEditor::OnCommitDone() {
    GameUiCall("UpdatePlayerEquipmentReady");
    // Settling needs the player and his initial item, so it must come before Reset. The new
    // snapshot makes the committed state the one that later changes are measured against.
    SettleInventory();
    TakeSnapshot();
    GameData* data = GameData::GetInstance();
    if (data && data->sellingEquipment) {
        SendPendingSale();
        // Leaves before Reset, so the selected player, the available items and the page remain
        // while the sale is under way.
        return;
    }
    Reset();
    if (data) data->hudRefreshRequested = true;
}

// Puts every changed player back to his snapshot item and takes that item out of the inventory,
// where settling may have placed it.
void EquipmentEditor::CancelChanges() {
    MyTeamRecord* team = MyTeam();
    if (team) {
        for (PlayerRecord* player : team->GetPlayers()) {
            const EquipmentPtr before = SnapshotOf(*player);
            const EquipmentPtr current = player->GetEquipmentPtr();
            if (current == before) continue;
            player->SetEquipment(before, 0, false);
            if (before) team->RemoveInventoryEquipment(before.get());
            if (current && !team->FindInventoryEquipment(current->GetInventoryId())) {
                // An item tried on one player may belong to another's snapshot. If X moved from A
                // to B, taking it off B must not put it in the inventory, because A gets it back
                // in this same loop.
                bool someonesSnapshot = false;
                for (const auto& [id, item] : mSnapshot) someonesSnapshot = someonesSnapshot || item == current;
                if (!someonesSnapshot) team->AddInventoryEquipment(current);
            }
            if (team->GetFormation()) player->ApplyPositionRating(team->GetFormation()->GetLineCounts());
        }
    }
    Reset();
}

// The snapshot and the filter masks outlive a reset.
void EquipmentEditor::Reset() {
    mpPlayer = nullptr;
    mpInitial.reset();
    mAvailable.clear();
    mPage.clear();
}

// mpPlayer is a plain pointer and would dangle once the player is freed. Call this while he still
// exists, as his id is read to erase his snapshot entry.
void EquipmentEditor::ForgetPlayer(const PlayerRecord* player) {
    if (!player || player == mpPlayer) {
        mpPlayer = nullptr;
        mpInitial.reset();
        mPage.clear();
        mAvailable.clear();
    }
    if (!player) mSnapshot.clear();
    else mSnapshot.erase(player->GetId());
}

// Matches by address and never reads through `item`, so it doesn't matter if dropping one of these
// shared uses frees it. What players wear is not touched.
void EquipmentEditor::ForgetEquipment(const EquipmentRecord* item) {
    if (!item) return;
    std::erase_if(mAvailable, [item](const auto& entry) { return entry.second.get() == item; });
    std::erase_if(mSnapshot, [item](const auto& entry) { return entry.second.get() == item; });
    std::erase_if(mPage, [item](const EquipmentPtr& p) { return p.get() == item; });
    if (mpInitial.get() == item) mpInitial.reset();
}
