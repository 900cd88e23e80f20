#pragma once
// The server's table from user levels to the items they unlock. A finder answers, for one item, the
// entry that still locks it above the user's level; with the "unlockall" option nothing is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct LockItem {
    int32_t mId = 0;       // "id"
    int32_t mLevelId = 0;  // "levelid": the item's second id (a level or category id)
    int32_t mKind = 0;     // "type", one of LockLevels::Kind
};

class LockLevelEntry {
public:
    LockLevelEntry() = default;
    explicit LockLevelEntry(int32_t level) : mLevel(level) {}

    void AddItem(const LockItem& item) { mItems.push_back(item); }
    void FreeItems() { mItems.clear(); }

    int32_t mLevel = 0;  // "level"
    std::vector<LockItem> mItems;
};

class LockLevels {
public:
    enum Kind : int32_t {
        kFormation = 1,
        kEquipment = 2,
        kTactic = 3,
        kStaff = 4,
        kTransfer = 5,
        kLeague = 6,
        kItem = 7,
    };

    // The table, created empty on first use.
    static LockLevels* GetInstance();
    static void Destroy();

    void Init() { Clear(); }
    // Frees every entry.
    void Clear() { mEntries.clear(); }
    // Enters the entry under its level; an entry held for that level before is freed.
    void SetEntry(std::unique_ptr<LockLevelEntry> entry);
    LockLevelEntry* FindEntryByLevel(int32_t level) const;
    size_t GetEntryCount() const { return mEntries.size(); }
    // Entries in ascending level, so a finder answers the lowest locking level.
    const std::map<int32_t, std::unique_ptr<LockLevelEntry>>& GetEntries() const { return mEntries; }

    // True when an item of the entry has the kind and either its id equals `id` (above 0) or its
    // level id equals `levelId` (above 0); -1 skips a test.
    static bool Matches(const LockLevelEntry& entry, int32_t kind, int32_t id, int32_t levelId);

    // The first entry above the user's level that locks the item, or null.
    LockLevelEntry* FindFormationLock(int32_t formationId) const { return Find(kFormation, formationId, -1); }
    LockLevelEntry* FindEquipmentLock(int32_t equipmentId, int32_t levelId) const {
        return Find(kEquipment, equipmentId, levelId);
    }
    LockLevelEntry* FindTacticLock(int32_t cardId) const { return Find(kTactic, cardId, -1); }
    LockLevelEntry* FindStaffLock(int32_t memberId) const { return Find(kStaff, memberId, -1); }
    LockLevelEntry* FindTransferLock(int32_t itemId, int32_t levelType) const {
        return Find(kTransfer, itemId, levelType);
    }
    LockLevelEntry* FindLeagueLock(int32_t leagueId) const { return Find(kLeague, leagueId, -1); }
    LockLevelEntry* FindItemLock(int32_t itemId) const { return Find(kItem, itemId, -1); }

private:
    LockLevelEntry* Find(int32_t kind, int32_t id, int32_t levelId) const;

    std::map<int32_t, std::unique_ptr<LockLevelEntry>> mEntries;
};
