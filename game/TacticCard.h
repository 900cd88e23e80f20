#pragma once
// A tactic card the user owns and may assign to his team, or one the store sells.

#include <cstdint>
#include <memory>

class TacticCard {
public:
    TacticCard() = default;
    virtual ~TacticCard() = default;
    TacticCard(const TacticCard&) = default;
    TacticCard& operator=(const TacticCard&) = default;

    int32_t GetId() const { return mId; }
    const char* GetTextId() const { return mIdText; }
    // Keeps the "tcid" text and its decimal value.
    void SetId(const char* text);
    const char* GetInventoryId() const { return mInventoryId; }
    void SetInventoryId(const char* text);
    const char* GetText() const { return mText; }
    void SetText(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);
    const char* GetSchemePicture() const { return mSchemePicture; }
    void SetSchemePicture(const char* text);
    // True when the user's team has this card (by inventory id) as its tactic.
    bool IsAssigned() const;

    int32_t mId = 0;                // "tcid"
    int32_t mType = 0;              // "type"
    int32_t mQuantity = 0;          // "q"
    int32_t mLevel = 0;             // "lv"
    int32_t mPictureVersion = 0;    // "pv"
    int32_t mSchemeVersion = 0;     // "schv"
    int32_t mCh = 0;                // "ch"
    int32_t mAby = 0;               // "aby"
    int32_t mOtx = -1;              // "otx"
    bool mbAbys = false;            // "abys"
    bool mbOff = false;             // "off"
    int32_t mSalePrice = 0;         // "rsw": coins paid when sold

private:
    char mIdText[45] = {};
    char mInventoryId[45] = {};     // "invid": key of assignment and sale
    char mText[512] = {};           // "tx"
    char mName[64] = {};            // "nm"
    char mPicture[32] = {};         // "pic"
    char mSchemePicture[34] = {};   // "sch"
};

// A tactic card on sale in the store; it owns its card.
class StoreTacticItem {
public:
    virtual ~StoreTacticItem() = default;

    TacticCard* GetTactic() const { return mpCard.get(); }
    // Takes the card, freeing the one held before.
    void SetTactic(std::unique_ptr<TacticCard> card) { mpCard = std::move(card); }

    int32_t mCoinPrice = 0;     // "cns"
    int32_t mPremiumPrice = 0;  // "prc"
    bool mbPromo = false;       // "prm"

private:
    std::unique_ptr<TacticCard> mpCard;
};
