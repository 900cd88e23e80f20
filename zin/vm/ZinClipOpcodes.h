#pragma once
// The opcodes that act on clips and movies: frame steps and jumps by number or label, running
// another frame's actions, movie and variable loads and host commands through URLs, duplicating and
// removing clips, starting and ending a drag.

#include "zin/vm/ZinOpcodes.h"

struct ZinInstance;

namespace ZinOp {
void NextFrame(ZinExecContext*, ZinActionFrame*);      // 0x04
void PreviousFrame(ZinExecContext*, ZinActionFrame*);  // 0x05
void CloneSprite(ZinExecContext*, ZinActionFrame*);    // 0x24
void RemoveSprite(ZinExecContext*, ZinActionFrame*);   // 0x25
void StartDrag(ZinExecContext*, ZinActionFrame*);      // 0x27
void EndDrag(ZinExecContext*, ZinActionFrame*);        // 0x28
void GotoFrame(ZinExecContext*, ZinActionFrame*);      // 0x81
void GetURL(ZinExecContext*, ZinActionFrame*);         // 0x83
void GoToLabel(ZinExecContext*, ZinActionFrame*);      // 0x8C
void GetURL2(ZinExecContext*, ZinActionFrame*);        // 0x9A
void Call(ZinExecContext*, ZinActionFrame*);           // 0x9E
void GotoFrame2(ZinExecContext*, ZinActionFrame*);     // 0x9F
}  // namespace ZinOp

// The text a drag's drop left on a sprite, movie or custom control (the slash path of the clip it
// was dropped on), or null for other clips.
const char* ZinDropTarget(ZinInstance* clip);
