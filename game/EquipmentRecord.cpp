/*
 * Stores an item's texts in its own fixed-size fields and answers questions about its boosts, by
 * name or by attribute mask.
 */
#include "game/EquipmentRecord.h"

#include <cstring>

#include "game/GameText.h"

void EquipmentRecord::SetInventoryId(const char* text) { GameText::Copy(mInventoryId, text); }
void EquipmentRecord::SetName(const char* text) { GameText::Copy(mName, text); }
void EquipmentRecord::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
void EquipmentRecord::SetIcon(const char* text) { GameText::Copy(mIcon, text); }
void EquipmentRecord::SetTypeName(const char* text) { GameText::Copy(mTypeName, text); }
void EquipmentRecord::SetLevelName(const char* text) { GameText::Copy(mLevelName, text); }

// The name must match exactly, case included. The result points into mBoosts, so it must not be
// kept once the boosts change.
const EquipmentBoost* EquipmentRecord::FindBoost(const char* name) const {
    if (!name) return nullptr;
    for (const EquipmentBoost& boost : mBoosts) {
        if (strcmp(boost.GetName(), name) == 0) return &boost;
    }
    return nullptr;
}

// A boost of amount 0 doesn't count. Mask 6 asks for attribute 1 or 2; an item without boosts
// fails even with mask -1.
bool EquipmentRecord::HasBoostIn(int32_t mask) const {
    for (const EquipmentBoost& boost : mBoosts) {
        const int32_t attribute = boost.GetAttribute();
        if (boost.mAmount != 0 && attribute >= 0 && attribute < 32 && (uint32_t(mask) >> attribute) & 1u) return true;
    }
    return false;
}
