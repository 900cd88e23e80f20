/*
 * Copies a card's texts into its own buffers and tells whether the user's team has the card
 * assigned.
 */
#include "game/TacticCard.h"

#include <cstring>

#include "game/GameData.h"
#include "game/GameText.h"

void TacticCard::SetId(const char* text) {
    GameText::Copy(mIdText, text);
    // Parsed from the stored copy, so the number matches the text kept.
    mId = GameText::ToInt32(mIdText);
}

void TacticCard::SetInventoryId(const char* text) { GameText::Copy(mInventoryId, text); }
void TacticCard::SetText(const char* text) { GameText::Copy(mText, text); }
void TacticCard::SetName(const char* text) { GameText::Copy(mName, text); }
void TacticCard::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
void TacticCard::SetSchemePicture(const char* text) { GameText::Copy(mSchemePicture, text); }

bool TacticCard::IsAssigned() const {
    const GameData* data = GameData::GetInstance();
    const TeamRecord* team = data ? data->GetMyTeam() : nullptr;
    const TacticCard* assigned = team ? team->GetTactic() : nullptr;
    // Comparing inventory ids instead of addresses lets another copy of the assigned card match
    // too.
    return assigned && strcmp(assigned->GetInventoryId(), mInventoryId) == 0;
}
