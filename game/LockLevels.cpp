/*
 * Holds one entry per level, sorted by level, and finds the lowest one above the user's level that
 * names a given item. Each search reads the user's level and the unlock option afresh, so a level
 * gained opens items without a change to the table.
 */
#include "game/LockLevels.h"

#include "game/GameData.h"
#include "game/GameOptions.h"

namespace {

std::unique_ptr<LockLevels> gLockLevels;

}  // namespace

LockLevels* LockLevels::GetInstance() {
    if (!gLockLevels) gLockLevels = std::make_unique<LockLevels>();
    return gLockLevels.get();
}

void LockLevels::Destroy() { gLockLevels.reset(); }

void LockLevels::SetEntry(std::unique_ptr<LockLevelEntry> entry) {
    if (!entry) return;
    const int32_t level = entry->mLevel;
    mEntries[level] = std::move(entry);
}

LockLevelEntry* LockLevels::FindEntryByLevel(int32_t level) const {
    const auto found = mEntries.find(level);
    return found == mEntries.end() ? nullptr : found->second.get();
}

bool LockLevels::Matches(const LockLevelEntry& entry, int32_t kind, int32_t id, int32_t levelId) {
    for (const LockItem& item : entry.mItems) {
        if (item.mKind != kind) continue;
        if (id > 0 && item.mId == id) return true;
        if (levelId > 0 && item.mLevelId == levelId) return true;
    }
    return false;
}

LockLevelEntry* LockLevels::Find(int32_t kind, int32_t id, int32_t levelId) const {
    if (GameOptions::Get().mbUnlockAll) return nullptr;
    const int32_t userLevel = GameData::GetUserLevel();
    for (const auto& [level, entry] : mEntries) {
        // An entry at the user's own level no longer locks: at level 5, with entries 5 and 8 both
        // naming the item, the one for 8 is returned.
        if (level > userLevel && Matches(*entry, kind, id, levelId)) return entry.get();
    }
    return nullptr;
}
