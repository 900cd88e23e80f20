#pragma once
// One equipment item: a typed, levelled item with a limited number of uses that adds attribute
// boosts to the player who wears it. Items are shared between the player who wears one, the
// user's inventory and the equipment editor's working maps, so none of them outlives another's use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "game/PlayerRecord.h"

class EquipmentRecord {
public:
    static constexpr size_t kNameCapacity = 64;  // the longest text field, terminator included

    EquipmentRecord() = default;
    virtual ~EquipmentRecord() = default;
    EquipmentRecord(const EquipmentRecord&) = default;
    EquipmentRecord& operator=(const EquipmentRecord&) = default;

    const char* GetInventoryId() const { return mInventoryId; }
    void SetInventoryId(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);
    const char* GetIcon() const { return mIcon; }
    void SetIcon(const char* text);
    const char* GetTypeName() const { return mTypeName; }
    void SetTypeName(const char* text);
    const char* GetLevelName() const { return mLevelName; }
    void SetLevelName(const char* text);

    void AddBoost(const EquipmentBoost& boost) { mBoosts.push_back(boost); }
    void AddBoosts(std::span<const EquipmentBoost> boosts) { mBoosts.insert(mBoosts.end(), boosts.begin(), boosts.end()); }
    const std::vector<EquipmentBoost>& GetBoosts() const { return mBoosts; }
    // The first boost of that attribute name, or null.
    const EquipmentBoost* FindBoost(const char* name) const;
    // True when a boost with a non-zero amount has its attribute selected by the mask.
    bool HasBoostIn(int32_t mask) const;

    int16_t mId = 0;             // "id"
    int16_t mUses = -1;          // "us": matches left
    int16_t mSalePrice = -1;     // "rsw"
    int32_t mPictureVersion = 0; // "pv"
    int32_t mIconVersion = 0;    // "iver"
    int16_t mTypeId = -1;        // "tyid"
    int16_t mLevelId = 0;        // "lty" / "lvid"

private:
    char mInventoryId[46] = {};
    char mName[kNameCapacity] = {};
    char mPicture[32] = {};
    char mIcon[32] = {};
    char mTypeName[32] = {};
    char mLevelName[32] = {};
    std::vector<EquipmentBoost> mBoosts;
};

using EquipmentPtr = std::shared_ptr<EquipmentRecord>;
