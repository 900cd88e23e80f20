/*
 * Keeps a player's attributes and equipment boosts apart and derives the shown rating from both.
 * Equipment changes go through SetEquipment, which books each boost into the boost array and, when
 * an old item comes off, runs the position rule. That rule compares the pitch slot with the
 * formation's line counts, rewrites the rating attribute from the base rating and stores the sum
 * with its boost. Slot, kind and base rating therefore have to be set before the rule runs.
 */
#include "game/PlayerRecord.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "game/EquipmentRecord.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/MyTeamRecord.h"

namespace {

// The order must match AttributeIndex, because AttributeOf returns the position in this table as
// the index.
constexpr std::string_view kAttributeNames[kAttributeCount] = {"rating",  "shooting", "defending", "goalkeeping",
                                                                "passing", "stamina",  "pace"};

}  // namespace

int8_t EquipmentBoost::AttributeOf(const char* name) {
    if (!name) return -1;
    const std::string_view text(name);
    for (int8_t i = 0; i < kAttributeCount; ++i) {
        if (text == kAttributeNames[i]) return i;
    }
    return -1;
}

// An unknown name is kept as text but gets attribute -1, which AddEquipmentBoost skips.
void EquipmentBoost::SetName(const char* name) {
    GameText::Copy(mName, name);
    mAttribute = AttributeOf(name);
}

void EquipmentBoost::SetAttribute(AttributeIndex attribute) {
    // Out of range, the null name clears the text and sets the attribute to -1.
    if (attribute < 0 || attribute >= kAttributeCount) return SetName(nullptr);
    GameText::Copy(mName, sizeof mName, kAttributeNames[attribute]);
    mAttribute = int8_t(attribute);
}

void PlayerRecord::SetId(const char* text) { GameText::Copy(mId, text); }
void PlayerRecord::SetFirstName(const char* text) { GameText::Copy(mFirstName, text); }
void PlayerRecord::SetSurname(const char* text) { GameText::Copy(mSurname, text); }
void PlayerRecord::SetCommonName(const char* text) { GameText::Copy(mCommonName, text); }
void PlayerRecord::SetNationName(const char* text) { GameText::Copy(mNationName, text); }
void PlayerRecord::SetClubName(const char* text) { GameText::Copy(mClubName, text); }
void PlayerRecord::SetLeagueName(const char* text) { GameText::Copy(mLeagueName, text); }
void PlayerRecord::SetLeagueId(const char* text) { GameText::Copy(mLeagueId, text); }
void PlayerRecord::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
void PlayerRecord::SetLeagueLogo(const char* text) { GameText::Copy(mLeagueLogo, text); }

void PlayerRecord::SetFlagPicture(const char* name) {
    // A null name leaves the bare prefix; a std::string must not be built from null.
    const std::string text = std::string("cf") + (name ? name : "");
    GameText::Copy(mFlagPicture, text.c_str());
}

void PlayerRecord::SetPosition(const char* code) {
    GameText::Copy(mPositionCode, code);
    // Reads the stored copy, not the parameter, which may be null. With an unknown letter the
    // earlier kind stays, on a new record kStriker.
    switch (mPositionCode[0]) {
        case 'G': mKind = kGoalkeeper; break;
        case 'D': mKind = kDefender; break;
        case 'M': mKind = kMidfielder; break;
        case 'S': mKind = kStriker; break;
        default: break;
    }
}

// Maps the three key attributes to the one that fits the kind: a defender asked for shooting (1)
// answers defending (2). Only the getters use it; SetAttribute and SetBoost write the index as
// given.
int32_t PlayerRecord::KeyIndex(int32_t index) const {
    if (index < kAttrShooting || index > kAttrGoalkeeping) return index;
    switch (mKind) {
        case kGoalkeeper: return kAttrGoalkeeping;
        case kDefender: return kAttrDefending;
        case kMidfielder:
        case kStriker: return kAttrShooting;
        default: return index;
    }
}

int32_t PlayerRecord::GetAttribute(int32_t index) const {
    index = KeyIndex(index);
    return index >= 0 && index < kAttributeCount ? mAttributes[index] : 0;
}

int32_t PlayerRecord::GetBoost(int32_t index) const {
    index = KeyIndex(index);
    return index >= 0 && index < kAttributeCount ? mBoosts[index] : 0;
}

int32_t PlayerRecord::GetAttributeWithBoost(int32_t index) const {
    return GameText::AddSaturated(GetAttribute(index), GetBoost(index));
}

void PlayerRecord::SetAttribute(int32_t value, int32_t index) {
    if (index >= 0 && index < kAttributeCount) mAttributes[index] = value;
}

void PlayerRecord::SetBoost(int32_t value, int32_t index) {
    if (index >= 0 && index < kAttributeCount) mBoosts[index] = value;
}

void PlayerRecord::AddEquipmentBoost(const EquipmentBoost& boost, int32_t sign) {
    const int32_t index = boost.GetAttribute();
    if (index < 0 || index >= kAttributeCount) return;
    // Widened to 64 bits because negating INT32_MIN does not fit in 32; the product is clamped
    // before the saturating add.
    const int64_t amount = int64_t(boost.mAmount) * sign;
    mBoosts[index] = GameText::AddSaturated(mBoosts[index], amount > INT32_MAX ? INT32_MAX : amount < INT32_MIN ? INT32_MIN : int32_t(amount));
}

// Slot 1 is the goalkeeper's, then come defenders, midfielders and strikers. With 4 defenders and
// 4 midfielders the lines are slots 2-5, 6-9 and 10-11. Players off the pitch are never out of
// line.
bool PlayerRecord::IsOutOfLine(const LineCounts& lines) const {
    const int32_t s = mSlot;
    if (s < 1 || s > 11) return false;
    const int32_t d = lines.mDefenders, m = lines.mMidfielders;
    switch (mKind) {
        case kGoalkeeper: return s != 1;
        case kDefender: return !(s >= 2 && s <= d + 1);
        case kMidfielder: return !(s >= d + 2 && s <= d + m + 1);
        case kStriker: return !(s >= d + m + 2);
        default: return false;
    }
}

int32_t PlayerRecord::ApplyPositionRating(const LineCounts& lines) {
    mbOutOfPosition = false;
    if (IsOutOfLine(lines)) {
        // Half the rating is lost when a goalkeeper plays outfield or another player stands in
        // goal; any other wrong line costs a tenth.
        const double factor = (mSlot == 1 || mKind == kGoalkeeper) ? 0.5 : 0.9;
        // Starts from the base rating, so running the rule again does not lower it further. The
        // 0.5 rounds to nearest: base 83 gives 75 at 0.9 and 42 at 0.5.
        mAttributes[kAttrRating] = int32_t(double(mBaseRating) * factor + 0.5);
        mbOutOfPosition = true;
    } else if (mAttributes[kAttrRating] < mBaseRating) {
        // Back in line, a lowered rating returns to the base; one already above it is kept.
        mAttributes[kAttrRating] = mBaseRating;
    }
    mRating = GetAttributeWithBoost(kAttrRating);
    return mRating;
}

void PlayerRecord::UpdateOutOfPositionFlag(const LineCounts& lines) { mbOutOfPosition = IsOutOfLine(lines); }

bool PlayerRecord::SetEquipment(std::shared_ptr<EquipmentRecord> equipment, int32_t slot, bool) {
    if (slot != 0) return false;
    if (mpEquipment) {
        // The boosts come off before the rule runs, since the rule adds the remaining boost into
        // mRating.
        for (const EquipmentBoost& boost : mpEquipment->GetBoosts()) AddEquipmentBoost(boost, -1);
        // The rule needs the user's formation; without one the rating stays.
        const GameData* data = GameData::GetInstance();
        const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
        if (team && team->GetFormation()) ApplyPositionRating(team->GetFormation()->GetLineCounts());
    }
    if (equipment) {
        for (const EquipmentBoost& boost : equipment->GetBoosts()) AddEquipmentBoost(boost, 1);
    }
    // Replaced last, because the loop above still reads the old item; a null `equipment` leaves
    // the slot empty.
    mpEquipment = std::move(equipment);
    return true;
}
