#include "game/TacticCard.h"

#include "game/GameText.h"

void TacticCard::SetId(const char* text) {
    GameText::Copy(mIdText, text);
    mId = GameText::ToInt32(mIdText);
}

void TacticCard::SetInventoryId(const char* text) { GameText::Copy(mInventoryId, text); }
void TacticCard::SetText(const char* text) { GameText::Copy(mText, text); }
void TacticCard::SetName(const char* text) { GameText::Copy(mName, text); }
void TacticCard::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
void TacticCard::SetSchemePicture(const char* text) { GameText::Copy(mSchemePicture, text); }
