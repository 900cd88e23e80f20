#pragma once
// The entries of the game's own store screens: the common store item and its variants (packs,
// promotions, catalogue items sold by catalogue id, transfer items), the equipment store entry, the
// store category, and the free-item award the answer headers grant without payment.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/Stopwatch.h"
#include "game/EquipmentRecord.h"
#include "game/StaffData.h"

class StoreItem {
public:
    StoreItem() = default;
    virtual ~StoreItem() = default;
    StoreItem(const StoreItem&) = delete;
    StoreItem& operator=(const StoreItem&) = delete;

    virtual const char* GetIdText() const { return mIdText; }
    int32_t GetId() const { return mId; }
    // Keeps the id text and its decimal value.
    void SetId(const char* text);
    const char* GetShortText() const { return mShortText; }
    void SetShortText(const char* text);
    const char* GetDescription() const { return mDescription; }
    void SetDescription(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetSmallImage() const { return mSmallImage; }
    void SetSmallImage(const char* text);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);

    int32_t mSmallImageVersion = 0;  // "smallImageVersion"
    int32_t mPictureVersion = 0;     // "largeImageVersion" / "pictureversion"
    int32_t mPremiumPrice = 0;       // "premiumCoins"
    int32_t mCoinPrice = 0;          // "coins"

private:
    char mIdText[45] = {};        // "id"
    char mShortText[512] = {};    // "shortText"
    char mDescription[512] = {};  // "longText" / "description"
    char mName[64] = {};          // "name"
    char mSmallImage[32] = {};    // "smallImage"
    char mPicture[35] = {};       // "largeImage" / "picture"
    int32_t mId = 0;
};

// A bundle whose content is up to ten triplets of numbers, shown as they stand.
class StorePack final : public StoreItem {
public:
    static constexpr int32_t kSlots = 10;

    // -1 for a slot outside 0-9.
    int32_t GetContentValueA(int32_t slot) const { return Get(mContentA, slot); }
    int32_t GetContentValueB(int32_t slot) const { return Get(mContentB, slot); }
    int32_t GetContentValueC(int32_t slot) const { return Get(mContentC, slot); }
    // A slot outside 0-9 is ignored.
    void SetContentValueA(int32_t value, int32_t slot) { Set(mContentA, value, slot); }
    void SetContentValueB(int32_t value, int32_t slot) { Set(mContentB, value, slot); }
    void SetContentValueC(int32_t value, int32_t slot) { Set(mContentC, value, slot); }

    int32_t mLockLevel = 0;  // the level of the lock entry naming the pack, set by the store screens

private:
    static int32_t Get(const int32_t (&values)[kSlots], int32_t slot) {
        return slot >= 0 && slot < kSlots ? values[slot] : -1;
    }
    static void Set(int32_t (&values)[kSlots], int32_t value, int32_t slot) {
        if (slot >= 0 && slot < kSlots) values[slot] = value;
    }

    int32_t mContentA[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mContentB[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mContentC[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// A store item shown on given screens until it expires. The expiry follows the game's monotonic
// clock (GameClock), so it runs on while the application is in the background.
class StorePromo final : public StoreItem {
public:
    StorePromo() = default;

    const char* GetType() const { return mType; }
    void SetType(const char* text);
    // Screens are held by name hash, the name compared after a hash hit; a name is held once.
    void AddScreen(const char* name);
    bool HasScreen(const char* name) const;
    size_t GetScreenCount() const { return mScreens.size(); }
    // The lifetime in seconds from now (a negative one ends now).
    void SetExpires(int32_t seconds);
    int32_t GetExpires() const { return mExpires; }
    // True once the end time is earlier than `nowTicks`.
    bool IsExpired(uint64_t nowTicks) const { return mExpiry.GetEndTime() < nowTicks; }
    // Whole seconds left (negative after the end) and their split.
    int64_t GetRemainingTime() const;
    int32_t GetRemainingDays() const { return int32_t(GetRemainingTime() / 86400); }
    int32_t GetRemainingHours() const { return int32_t(GetRemainingTime() % 86400 / 3600); }
    int32_t GetRemainingMinutes() const { return int32_t(GetRemainingTime() % 3600 / 60); }
    int32_t GetRemainingSeconds() const { return int32_t(GetRemainingTime() % 60); }

private:
    std::vector<std::pair<uint32_t, std::string>> mScreens;
    char mType[32] = {};  // "type"
    int32_t mExpires = 0;  // "expires"
    QZ::StdC::LimitStopwatch mExpiry{QZ::StdC::Stopwatch::kUnitsSeconds};
};

// Roulette tickets and match-credit packs, sold by catalogue id.
class StoreCatalogItem final : public StoreItem {
public:
    int32_t mCatalogueId = -1;  // "id" as a number
    int32_t mQuantity = 0;      // "quantity"
    bool mbPromo = false;       // "promo"
    bool mbLocked = false;      // "locked"
};

// A player for sale, grouped by level type.
class StoreTransferItem final : public StoreItem {
public:
    int32_t mPurchaseMark = 0;  // 1 once a purchase of the item started
    int32_t mLevelType = -1;  // "levelType"
    int32_t mReserved2 = 0;
};

// One entry of an equipment store list; it owns its equipment until a purchase hands it on.
class StoreEquipmentItem {
public:
    StoreEquipmentItem() = default;

    EquipmentRecord* GetEquipment() const { return mpEquipment.get(); }
    const EquipmentPtr& GetEquipmentPtr() const { return mpEquipment; }
    // Takes the record, freeing the one held before.
    void SetEquipment(EquipmentPtr equipment) { mpEquipment = std::move(equipment); }
    void Destroy() { mpEquipment.reset(); }

    int32_t mCoins = 0;    // "cns"
    int32_t mPremium = 0;  // "prc"
    int32_t mLevel = 0;    // "alv"
    bool mbPromo = false;  // "prm"
    bool mbLocked = false; // "lkd"

private:
    EquipmentPtr mpEquipment;
};

// One entry of "maincat".
class StoreCategory {
public:
    const char* GetDescription() const { return mDescription; }
    void SetDescription(const char* text);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);

    bool mbPromo = false;         // "promo"
    uint8_t mSpare = 0;
    bool mbLocked = false;        // "locked"
    int32_t mId = -1;             // "id"
    int32_t mPictureVersion = -1; // "pictureversion"

private:
    char mDescription[512] = {};
    char mPicture[32] = {};
    char mName[64] = {};
};

// An item the server grants without payment ("Free_items" answer header), claimed by the session.
class FreeItemAward {
public:
    FreeItemAward() = default;
    virtual ~FreeItemAward() = default;
    FreeItemAward(const FreeItemAward&) = delete;
    FreeItemAward& operator=(const FreeItemAward&) = delete;

    const char* GetItemId() const { return mItemId; }
    void SetItemId(const char* text);
    int32_t GetCount() const { return mCount; }
    void SetCount(int32_t count) { mCount = count; }
    // 1: the award comes with a coming-back hook to show.
    int32_t GetKind() const { return mKind; }
    void SetKind(int32_t kind) { mKind = kind; }
    ComingBackHook* GetHook() const { return mpHook.get(); }
    // Takes the hook, freeing the one held before.
    void SetHook(std::unique_ptr<ComingBackHook> hook) { mpHook = std::move(hook); }

private:
    char mItemId[48] = {};
    int32_t mCount = 1;
    int32_t mKind = 0;
    std::unique_ptr<ComingBackHook> mpHook;
};
