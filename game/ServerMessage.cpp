/*
 * Copies the message's id and text into its own buffers.
 */
#include "game/ServerMessage.h"

#include "game/GameText.h"

void ServerMessage::SetId(const char* text) { GameText::Copy(mId, text); }

void ServerMessage::SetMessage(const char* text) { GameText::Copy(mMessage, text); }
