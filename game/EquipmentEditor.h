#pragma once
// The working state of the equipment screen: the user tries items on pitch players, the items
// offered are filtered and ordered, and the changes are sent, or cancelled. The editor owns no
// item; it holds shared uses of them, and forgets its player when he leaves the team.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/EquipmentRecord.h"
#include "game/RequestBody.h"

class EquipmentEditor {
public:
    static constexpr int32_t kUpdatedEvent = 0;

    void SetFilter(int32_t levelMask, int32_t typeMask, int32_t attributeMask);
    int32_t GetLevelMask() const { return mLevelMask; }
    int32_t GetTypeMask() const { return mTypeMask; }
    int32_t GetAttributeMask() const { return mAttributeMask; }

    // What every pitch player of the user's team wears now.
    void TakeSnapshot();
    void SelectPlayer(int32_t numericId);
    // Settles the inventory for the selected player: his current item leaves it, the initial one
    // returns to it.
    void SettleInventory();
    void AssignToPlayer(const char* inventoryId);
    void RebuildPage();
    // Sends the changes (37), or the pending sale (73), or raises "UpdatePlayerEquipmentReady".
    void CommitChanges();
    // After the answer of 37: raises the event, settles, takes a new snapshot, then sends the
    // pending sale or resets.
    void OnCommitDone();
    void CancelChanges();
    void Reset();

    PlayerRecord* GetPlayer() const { return mpPlayer; }
    EquipmentRecord* GetInitialEquipment() const { return mpInitial.get(); }
    const std::vector<EquipmentPtr>& GetPage() const { return mPage; }
    std::vector<EquipmentPtr> CopyPage() const { return mPage; }
    const std::unordered_map<std::string, EquipmentPtr, RequestBody::NameHasher>& GetAvailableMap() const {
        return mAvailable;
    }
    const RequestBody::EquipmentSnapshot& GetSnapshot() const { return mSnapshot; }

    // The player left the team (null: every player): references to him are dropped.
    void ForgetPlayer(const PlayerRecord* player);
    // The item is gone (sold): it leaves every map.
    void ForgetEquipment(const EquipmentRecord* item);

private:
    // Pitch players whose item differs from their snapshot entry, in pitch order.
    std::vector<PlayerRecord*> ChangedPlayers() const;
    EquipmentPtr SnapshotOf(const PlayerRecord& player) const;
    void SendPendingSale();

    int32_t mLevelMask = -1;
    int32_t mTypeMask = -1;
    int32_t mAttributeMask = -1;
    PlayerRecord* mpPlayer = nullptr;
    EquipmentPtr mpInitial;
    std::unordered_map<std::string, EquipmentPtr, RequestBody::NameHasher> mAvailable;
    RequestBody::EquipmentSnapshot mSnapshot;
    std::vector<EquipmentPtr> mPage;
};
