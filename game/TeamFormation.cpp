/*
 * Turns a formation text into line counts and judges whether the user may choose it. The stored
 * flag and IsUnlocked are separate answers from separate sources.
 */
#include "game/TeamFormation.h"

#include "game/GameData.h"
#include "game/GameText.h"
#include "game/LockLevels.h"

bool TeamFormation::Parse(const char* text) {
    if (!text || !*text) return false;
    int16_t values[3] = {};
    int digits = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') continue;
        // "4-4-2" fills 4, 4 and 2; "4-4-2-1" fails at its fourth digit, before any member is
        // written.
        if (++digits > 3) return false;
        // The count is the number that starts at this digit; with three digits at most it fits.
        int value = 0;
        for (const char* d = c; *d >= '0' && *d <= '9' && value < 1000; ++d) value = value * 10 + (*d - '0');
        values[digits - 1] = int16_t(value);
    }
    if (digits != 3) return false;
    mLines.mDefenders = values[0];
    mLines.mMidfielders = values[1];
    mLines.mForwards = values[2];
    mText = text;
    return true;
}

void TeamFormation::SetId(const char* text) {
    GameText::Copy(mIdText, text);
    mId = GameText::ToInt32(mIdText);
}

void TeamFormation::SetUnlockLevel(int32_t level) {
    mUnlockLevel = level;
    // A snapshot: it does not follow a later rise in the user's level, while IsUnlocked looks up
    // the locks on each call.
    mbUnlocked = GameData::GetUserLevel() >= level;
}

bool TeamFormation::IsUnlocked() const { return LockLevels::GetInstance()->FindFormationLock(mId) == nullptr; }
