/*
 * Fills the text fields of the store entries through GameText::Copy and implements the screens and
 * expiry of promotions. SetExpires fixes an end time on the game clock, which GetRemainingTime
 * later measures against.
 */
#include "game/StoreItem.h"

#include <cstring>

#include "core/runtime/NameHash.h"
#include "game/GameClock.h"
#include "game/GameText.h"

void StoreItem::SetId(const char* text) {
    GameText::Copy(mIdText, text);
    // Parses the stored copy, so the number always belongs to the text GetIdText returns.
    mId = GameText::ToInt32(mIdText);
}

void StoreItem::SetShortText(const char* text) { GameText::Copy(mShortText, text); }
void StoreItem::SetDescription(const char* text) { GameText::Copy(mDescription, text); }
void StoreItem::SetName(const char* text) { GameText::Copy(mName, text); }
void StoreItem::SetSmallImage(const char* text) { GameText::Copy(mSmallImage, text); }
void StoreItem::SetPicture(const char* text) { GameText::Copy(mPicture, text); }

void StorePromo::SetType(const char* text) { GameText::Copy(mType, text); }

void StorePromo::AddScreen(const char* name) {
    if (!name || HasScreen(name)) return;
    mScreens.emplace_back(QZ::NameHash(name), name);
}

bool StorePromo::HasScreen(const char* name) const {
    if (!name) return false;
    const uint32_t hash = QZ::NameHash(name);
    for (const auto& [screenHash, screen] : mScreens) {
        if (screenHash == hash && screen == name) return true;
    }
    return false;
}

void StorePromo::SetExpires(int32_t seconds) {
    mExpires = seconds;
    // Clamped to 0 because a negative value cast to unsigned would become a huge lifetime;
    // mExpires keeps the value as given.
    mExpiry.SetTimeLimit(seconds > 0 ? uint32_t(seconds) : 0u, true, GameClock::NowTicks());
}

int64_t StorePromo::GetRemainingTime() const {
    // Signed operands let a passed end come out negative instead of wrapping. The division
    // truncates toward zero, so half a second past the end still reads 0.
    const int64_t left = int64_t(mExpiry.GetEndTime()) - int64_t(GameClock::NowTicks());
    return left / int64_t(QZ::StdC::kTicksPerSecond);
}

void StoreCategory::SetDescription(const char* text) { GameText::Copy(mDescription, text); }
void StoreCategory::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
void StoreCategory::SetName(const char* text) { GameText::Copy(mName, text); }

void FreeItemAward::SetItemId(const char* text) { GameText::Copy(mItemId, text); }
