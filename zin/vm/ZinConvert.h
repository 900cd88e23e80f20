#pragma once
// Conversions every part of the runtime uses, the script version they depend on, URL escaping and
// the generator behind Math.random.

#include <cstdint>

#include "zin/vm/ZinString.h"
#include "zin/vm/ZinValue.h"

// 0 until the first movie is bound, then that movie's version (6 when it states none).
extern int32_t gZinScriptVersion;

int32_t ZinToIntegerOther(ZinValue* value);
float ZinToNumber(ZinValue* value);
bool ZinToBooleanOther(ZinValue* value);
// Inline for the kinds every loop counter and condition holds; the rest convert out of line.
inline int32_t ZinToInteger(ZinValue* value) {
    if (value && value->IsLiveType(kZinTypeInteger)) return static_cast<ZinIntegerValue*>(value)->mValue;
    return ZinToIntegerOther(value);
}
inline bool ZinToBoolean(ZinValue* value) {
    if (value && value->IsLiveType(kZinTypeBoolean)) return static_cast<ZinBooleanValue*>(value)->mValue != 0;
    return ZinToBooleanOther(value);
}
int32_t ZinIntegerIfNumber(ZinValue* value);
float ZinFloatIfNumber(ZinValue* value);

// Letters and digits copied, every other byte "%" and its upper-case hexadecimal value without a
// leading zero (a line feed becomes %A). False without memory.
bool ZinEscape(ZinString& text);
// "+" a space, "%" hex escapes (a decoded NUL dropped), "%" and another character that character.
bool ZinUnescape(ZinString& text);
// From `position`: the pair of the segment up to the next "&" (name before its last "=", value
// after, each unescaped). Returns the next position; *found is false for a segment without "=".
int32_t ZinSplitUrlPair(const ZinString& text, int32_t position, ZinString* name, ZinString* value, bool* found);

// The input recorder's frame marker: "%06d" of the counter to the host, then {counter, 3}.
void ZinRecordFrameMarker();

// MT19937, runtime-wide; seeded from the clock on first use.
namespace ZinRandom {
uint32_t Next();
// Loads 624 state words; the next output regenerates from them (as std::mt19937 does after >>).
void SetState(const uint32_t state[624]);
}  // namespace ZinRandom
