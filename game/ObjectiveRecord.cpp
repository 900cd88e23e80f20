/*
 * Fills an objective's fixed-size texts; each setter hands the member array itself to
 * GameText::Copy, so the copy is bounded by that field's own size.
 */
#include "game/ObjectiveRecord.h"

#include "game/GameText.h"

void ObjectiveRecord::SetId(const char* text) { GameText::Copy(mId, text); }
void ObjectiveRecord::SetText(const char* text) { GameText::Copy(mText, text); }
void ObjectiveRecord::SetHint(const char* text) { GameText::Copy(mHint, text); }
void ObjectiveRecord::SetTitle(const char* text) { GameText::Copy(mTitle, text); }
void ObjectiveRecord::SetType(const char* text) { GameText::Copy(mType, text); }
void ObjectiveRecord::SetPicture(const char* text) { GameText::Copy(mPicture, text); }
