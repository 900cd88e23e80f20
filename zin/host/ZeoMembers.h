#pragma once
// How the Zeo natives read and write the members of the objects scripts pass them: through the
// runtime's variable entries; an absent or undefined member reads as 0 or as the empty text
// (at most 255 bytes).

#include <cstddef>
#include <cstdint>

#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinValue.h"
#include "zin/vm/ZinVariables.h"

namespace ZeoMembers {

inline constexpr size_t kTextBytes = 256;

inline ZinValue* Live(ZinValue* object, const char* name) {
    ZinValue* v = object ? ZinGetVariable(object, name) : nullptr;
    return v && v->IsLive() ? v : nullptr;
}
inline int32_t Int(ZinValue* object, const char* name) {
    ZinValue* v = Live(object, name);
    return v ? ZinToInteger(v) : 0;
}
inline float Number(ZinValue* object, const char* name) {
    ZinValue* v = Live(object, name);
    return v ? ZinToNumber(v) : 0.0f;
}
// The member's text into a zeroed buffer of kTextBytes.
inline void Text(ZinValue* object, const char* name, char* buffer) {
    for (size_t i = 0; i < kTextBytes; ++i) buffer[i] = 0;
    if (ZinValue* v = Live(object, name)) ZinConvertText::ToCString(v, buffer, kTextBytes);
}
inline bool Empty(ZinValue* object, const char* name) {
    char text[kTextBytes];
    Text(object, name, text);
    return text[0] == 0;
}
inline void SetInt(ZinValue* object, const char* name, int32_t value) {
    if (ZinValue* v = ZinCreateInteger(value)) ZinSetVariable(object, name, v);
}
inline void SetFloat(ZinValue* object, const char* name, float value) {
    if (ZinValue* v = ZinCreateFloat(value)) ZinSetVariable(object, name, v);
}

}  // namespace ZeoMembers
