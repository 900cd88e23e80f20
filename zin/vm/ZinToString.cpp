/*
 * Turns script values into text and builds on that text to append, copy into C buffers, test for
 * numbers and compare. ToString is the centre: it switches on the type code, and arrays go to
 * JoinArray, which comes back to ToString for elements that are not strings. GetStringRef saves a
 * copy by handing out the string a value already holds. The global script version decides how
 * undefined values read, and a shared depth counter ends the recursion of arrays that contain
 * themselves.
 */
#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinToString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinValue.h"

namespace ZinConvertText {

namespace {

bool Set(ZinString& out, const char* text) { return out.AssignCString(text); }

// Before script version 7 an undefined value is empty text, from 7 on the word itself.
bool UndefinedText(ZinString& out) {
    if (gZinScriptVersion < 7) {
        out.ResetToEmpty();
        return true;
    }
    return Set(out, "undefined");
}

// Arrays nest: the depth bounds a join of an array that holds itself.
int gJoinDepth = 0;
constexpr int kMaxJoinDepth = 32;

}  // namespace

// The value must be an array, since the cast is not checked. Nested arrays are converted through
// ToString and so use a comma whatever the separator: [1, [2, 3]] joined with "-" gives "1-2,3".
// At the depth limit the inner array adds empty text.
bool JoinArray(ZinValue* value, const char* separator, ZinString& out) {
    ZinString result;
    auto* array = static_cast<ZinArray*>(value);
    if (gJoinDepth < kMaxJoinDepth) {
        ++gJoinDepth;
        for (int32_t i = 0; i < array->Length(); ++i) {
            ZinValue* element = array->mElements[i];
            // An empty slot adds no text but keeps its separator. If an append fails, the loop
            // breaks instead of returning, so that the depth is still counted down and the text so
            // far is kept.
            if (element) {
                ZinString scratch;
                if (!result.Append(GetStringRef(element, scratch))) break;
            }
            if (i < array->Length() - 1 && !result.AppendCString(separator)) break;
        }
        --gJoinDepth;
    }
    out.Assign(result);
    return true;
}

bool ToString(ZinValue* v, ZinString& out) {
    if (!v || !v->IsLive()) return UndefinedText(out);
    char text[96];
    switch (v->TypeCode()) {
    case kZinTypeString:
    case kZinTypeStringObject: {
        const ZinString* s = ZinStringOf(v);
        if (s) out.Assign(*s);
        else out.ResetToEmpty();
        return true;
    }
    case kZinTypeRegister: return Set(out, "[Register]");
    case kZinTypeBoolean:
        // Uses the well-known name for the word and falls back to the literal when that name is
        // empty.
        out.Assign(ZinWellKnownName(ZinWellKnownSlot(static_cast<ZinBooleanValue*>(v)->mValue ? "true" : "false")));
        if (out.IsEmpty()) return Set(out, static_cast<ZinBooleanValue*>(v)->mValue ? "true" : "false");
        return true;
    case kZinTypeFloat: {
        const double x = static_cast<ZinFloatValue*>(v)->mValue;
        // Numbers with a fraction, infinities and NaN are printed with six decimals, so 0.5 gives
        // "0.500000". Whole numbers are printed as integers.
        if (std::fmod(x, 1.0) != 0.0 || std::isnan(x) || std::isinf(x)) {
            std::snprintf(text, sizeof(text), "%f", x);
        } else {
            // Clamped before the cast, because converting a number outside the int range is
            // undefined in C++: 3000000000 prints as 2147483647.
            std::snprintf(text, sizeof(text), "%d", int(x > 2147483647.0 ? 2147483647.0 : x < -2147483648.0 ? -2147483648.0 : x));
        }
        return Set(out, text);
    }
    case kZinTypeInteger:
        std::snprintf(text, sizeof(text), "%d", static_cast<ZinIntegerValue*>(v)->mValue);
        return Set(out, text);
    case kZinTypeLookup: return Set(out, "[Lookup]");
    case kZinTypeNativeFunction:
        std::snprintf(text, sizeof(text), "[native function 0x%p]",
                      reinterpret_cast<void*>(static_cast<ZinNativeFunction*>(v)->mCallback));
        return Set(out, text);
    case kZinTypeFrameStack: return Set(out, "[FrameStack]");
    case kZinTypeExtern: return Set(out, "[Extern]");
    case kZinTypeSound: return Set(out, "[sound]");
    case kZinTypeArray: return JoinArray(v, ",", out);
    case kZinTypePrototype: return Set(out, "[object (prototype)]");
    case kZinTypeMovieClip: return Set(out, "[MovieClip]");
    case kZinTypeCharacterInstHandle: return ZinClipToString(v, out);
    case kZinTypeDate: ZinDate::ToString(static_cast<ZinDateObject*>(v), out); return true;
    case kZinTypeError: out.Assign(static_cast<ZinError*>(v)->mMessage); return true;
    case kZinTypeXmlNode:
    case kZinTypeXml:
    case kZinTypeXmlAttributes: return Set(out, "[object]");
    case kZinTypeExtension: return Set(out, "[Extension]");
    case kZinTypeGlobalExtension: return Set(out, "[GlobalExtension]");
    case kZinTypeFunction:
    case kZinTypeFunction2:
    case kZinTypeFunction3: return Set(out, "[function]");
    case kZinTypeMovieClipLoader: return Set(out, "[MovieClipLoader]");
    case kZinTypeMath:
    case kZinTypeKey:
    case kZinTypeGlobal:
    case kZinTypeScriptColor:
    case kZinTypeObject:
    case kZinTypeMouse:
    case kZinTypeLoadVars:
    case kZinTypeTextFormat:
    case kZinTypeStage: return Set(out, "[object Object]");
    default:
        // Clips, dates and errors answer once their classes exist.
        std::snprintf(text, sizeof(text), "[Type=0x%X]", v->TypeCode());
        return Set(out, text);
    }
}

size_t ToCString(ZinValue* v, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    ZinString text;
    ToString(v, text);
    size_t n = text.Length();
    // If the first byte left out is a continuation byte, the cut is inside a character and moves
    // back to its start. "aé" with capacity 3 starts at n = 2, sees A9, steps back to 1 and writes
    // "a".
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (uint8_t(text.CStr()[n]) & 0xC0) == 0x80) --n;  // a whole last character
    }
    std::memcpy(buffer, text.CStr(), n);
    buffer[n] = 0;
    return n;
}

// The result refers either to the value's own string or to `scratch`, so both must outlive its
// use. `scratch` is not filled in the first case.
const ZinString& GetStringRefSlow(ZinValue* v, ZinString& scratch) {
    if (v && v->IsString()) {
        if (const ZinString* s = ZinStringOf(v)) return *s;
    }
    ToString(v, scratch);
    return scratch;
}

bool AppendString(ZinValue* v, ZinString& target) {
    // An empty target can take the text directly, without a scratch string and an append.
    if (target.IsSharedEmpty()) return ToString(v, target);
    ZinString scratch;
    return target.Append(GetStringRef(v, scratch));
}

// Integers and floats are answered by type; undefined values count as not a number from script
// version 7 on. Strings are checked by their characters, without computing the number.
int IsNaN(ZinValue* v) {
    if (v && (v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat))) return 0;
    if (!v || !v->IsLive() || v->TypeCode() == kZinTypeNone) return gZinScriptVersion >= 7 ? 1 : 0;
    const ZinString* s = ZinStringOf(v);
    if (!s) return 1;
    const char* t = s->CStr();
    if (*t == 0) return 1;
    // Hexadecimal text counts when strtol reads it to the end: "0x1F" passes, "0x1G" does not. A
    // bare "0x" is too short and fails in the scan below at the x.
    if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && std::strlen(t) >= 3) {
        char* end = nullptr;
        std::strtol(t, &end, 16);
        return *end != 0 ? 1 : 0;
    }
    if (!(*t == '+' || *t == '-' || *t == '.' || (*t >= '0' && *t <= '9'))) return 1;
    bool digit = *t >= '0' && *t <= '9';
    bool dot = *t == '.';
    bool exponent = false;
    // Allows one dot, before the exponent, and one exponent, after a digit. "1.5e-3" passes and
    // "1e5.2" fails at its second part.
    for (const char* p = t + 1; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !dot && !exponent) {
            dot = true;
        } else if ((c == 'e' || c == 'E') && !exponent && digit) {
            exponent = true;
            if (p[1] != 0) {
                if (!(p[1] == '+' || p[1] == '-' || (p[1] >= '0' && p[1] <= '9'))) return 1;
                if (p[1] >= '0' && p[1] <= '9') digit = true;
                // The character after the e has been checked here and is skipped, since the loop
                // would reject a sign.
                ++p;
            }
        } else {
            return 1;
        }
    }
    // Rejects text with no digit at all, such as "." or "-".
    return digit ? 0 : 1;
}

}  // namespace ZinConvertText

// Needs two scratch strings because both texts are in use at once. The order is by bytes, so "10"
// comes before "9".
int ZinCompareValuesAsStrings(ZinValue* const* a, ZinValue* const* b) {
    ZinString sa, sb;
    const ZinString& ta = ZinConvertText::GetStringRef(*a, sa);
    const ZinString& tb = ZinConvertText::GetStringRef(*b, sb);
    return std::strcmp(ta.CStr(), tb.CStr());
}
