#pragma once
// One player card of a team: identity texts, position, line-up slot, seven attributes with their
// boosts, and the club, league and nation data shown on the cards. It owns the rule that lowers a
// player's rating when he plays outside his line.

#include <cstdint>
#include <memory>

#include "game/TeamFormation.h"

class EquipmentRecord;

// Position kinds, from the first letter of the position code.
enum PositionKind : int32_t { kGoalkeeper = 0, kDefender = 1, kMidfielder = 2, kStriker = 3 };

// Attribute indexes of attributes, boosts and equipment boosts.
enum AttributeIndex : int32_t {
    kAttrRating = 0,
    kAttrShooting = 1,
    kAttrDefending = 2,
    kAttrGoalkeeping = 3,
    kAttrPassing = 4,
    kAttrStamina = 5,
    kAttrPace = 6,
    kAttributeCount = 7,
};

// One boost of an equipment item; its attribute comes from its name.
class EquipmentBoost {
public:
    // The attribute index of a name ("rating" ... "pace"), -1 for any other.
    static int8_t AttributeOf(const char* name);

    // Keeps the name and derives the attribute index from it.
    void SetName(const char* name);
    // The boost of attribute 0..6, named after it.
    void SetAttribute(AttributeIndex attribute);
    const char* GetName() const { return mName; }
    int8_t GetAttribute() const { return mAttribute; }

    int16_t mIndex = 0;   // given by the equipment parser
    int32_t mAmount = 0;

private:
    int8_t mAttribute = -1;
    char mName[32] = {};
};

class PlayerRecord {
public:
    PlayerRecord() = default;
    virtual ~PlayerRecord() = default;
    PlayerRecord(const PlayerRecord&) = delete;
    PlayerRecord& operator=(const PlayerRecord&) = delete;

    const char* GetId() const { return mId; }
    void SetId(const char* text);
    const char* GetFirstName() const { return mFirstName; }
    void SetFirstName(const char* text);
    const char* GetSurname() const { return mSurname; }
    void SetSurname(const char* text);
    const char* GetCommonName() const { return mCommonName; }
    void SetCommonName(const char* text);
    const char* GetNationName() const { return mNationName; }
    void SetNationName(const char* text);
    const char* GetClubName() const { return mClubName; }
    void SetClubName(const char* text);
    const char* GetLeagueName() const { return mLeagueName; }
    void SetLeagueName(const char* text);
    const char* GetLeagueId() const { return mLeagueId; }
    void SetLeagueId(const char* text);
    const char* GetPositionCode() const { return mPositionCode; }
    // Keeps the code and takes the kind from its first letter ("G", "D", "M", "S"); another letter
    // leaves the kind.
    void SetPosition(const char* code);
    const char* GetPicture() const { return mPicture; }
    void SetPicture(const char* text);
    const char* GetFlagPicture() const { return mFlagPicture; }
    // Stores "cf" followed by the nation picture's name.
    void SetFlagPicture(const char* name);
    const char* GetLeagueLogo() const { return mLeagueLogo; }
    void SetLeagueLogo(const char* text);

    int32_t GetNationId() const { return mNationId; }
    void SetNationId(int32_t id) { mNationId = id; }
    int32_t GetSlot() const { return mSlot; }
    void SetSlot(int32_t slot) { mSlot = slot; }
    int32_t GetSalePrice() const { return mSalePrice; }
    void SetSalePrice(int32_t price) { mSalePrice = price; }
    int32_t GetRating() const { return mRating; }
    void SetRating(int32_t rating) { mRating = rating; }
    void SetRr(int32_t rr) { mRr = rr; }
    int32_t GetRr() const { return mRr; }
    bool IsOutOfPosition() const { return mbOutOfPosition; }
    void SetOutOfPosition(bool value) { mbOutOfPosition = value; }
    bool IsEligible() const { return mbEligible; }
    void SetEligible(bool value) { mbEligible = value; }
    bool IsBoosted() const { return mbBoosted; }
    void SetBoosted(bool value) { mbBoosted = value; }
    int32_t GetKind() const { return mKind; }
    int32_t GetBaseRating() const { return mBaseRating; }
    void SetBaseRating(int32_t rating) { mBaseRating = rating; }
    int32_t GetNumericId() const { return mNumericId; }
    void SetNumericId(int32_t id) { mNumericId = id; }

    // Indexes 1-3 read the key attribute of the position kind: the goalkeeper's goalkeeping, the
    // defender's defending, the midfielder's or striker's shooting.
    int32_t GetAttribute(int32_t index) const;
    int32_t GetBoost(int32_t index) const;
    int32_t GetAttributeWithBoost(int32_t index) const;
    // Write index 0..6 as given; other indexes change nothing.
    void SetAttribute(int32_t value, int32_t index);
    void SetBoost(int32_t value, int32_t index);
    // Adds (sign 1) or takes back (sign -1) an equipment boost; one whose attribute is outside 0..6
    // changes nothing.
    void AddEquipmentBoost(const EquipmentBoost& boost, int32_t sign);

    // The item of slot 0, the only slot; none for any other slot.
    EquipmentRecord* GetEquipment(int32_t slot = 0) const { return slot == 0 ? mpEquipment.get() : nullptr; }
    const std::shared_ptr<EquipmentRecord>& GetEquipmentPtr() const { return mpEquipment; }
    // Puts `equipment` (or none) into slot 0: the old item's boosts are taken back and the position
    // rule runs with the user's formation, then the new item's boosts are added. The player lets go
    // of the old item (`destroyOld` says the caller keeps no other use of it). False, with nothing
    // changed, for a slot other than 0.
    bool SetEquipment(std::shared_ptr<EquipmentRecord> equipment, int32_t slot, bool destroyOld);
    void DeleteEquipment(int32_t slot) { SetEquipment(nullptr, slot, true); }

    // The position rule for a formation's line counts; answers the new rating.
    int32_t ApplyPositionRating(const LineCounts& lines);
    // Sets only the out-of-position flag, as the rule would.
    void UpdateOutOfPositionFlag(const LineCounts& lines);

    int32_t mPictureVersion = 0;        // "pv"
    int32_t mNationPictureVersion = 0;  // "nt" / "pv"
    int32_t mLeagueLogoVersion = 0;     // "tml" / "lgv"
    int32_t mLch = 1;                   // "lch"
    bool mbHch = false;                 // "hch"
    bool mbBch = false;                 // "bch"

private:
    int32_t KeyIndex(int32_t index) const;
    // True when the rule would lower the rating: on the pitch, outside the player's line.
    bool IsOutOfLine(const LineCounts& lines) const;

    int32_t mKind = kStriker;
    int32_t mRr = 3;
    int32_t mRating = 0;
    int32_t mSlot = -1;
    int32_t mSalePrice = 0;
    bool mbEligible = true;
    bool mbOutOfPosition = false;
    bool mbBoosted = false;
    int32_t mAttributes[kAttributeCount] = {};
    int32_t mBoosts[kAttributeCount] = {};
    char mId[45] = {};
    char mFirstName[24] = {};
    char mSurname[24] = {};
    char mCommonName[24] = {};
    char mNationName[40] = {};
    char mClubName[40] = {};
    char mLeagueName[40] = {};
    char mLeagueId[45] = {};
    char mPositionCode[4] = {};
    char mPicture[32] = {};
    char mFlagPicture[32] = {};
    char mLeagueLogo[34] = {};
    int32_t mBaseRating = 0;
    int32_t mNumericId = 0;
    int32_t mNationId = 0;
    std::shared_ptr<EquipmentRecord> mpEquipment;
};
