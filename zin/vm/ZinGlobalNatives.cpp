/*
 * Serves script calls for interval timers, number parsing, truth tests and text escaping. One
 * table pairs script names with native slots: a creation pass walks it to make each native, and
 * lookup by name then answers from the cached ones. The natives ignore their receiver, read
 * arguments by index and hand back a script value, mostly undefined when the arguments give them
 * nothing to work on. The two timer calls act on slots held by the current animation target, so
 * without a target they do nothing.
 */
#include "zin/vm/ZinGlobalNatives.h"

#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

// A null name keeps a slot in the creation pass but out of reach of the lookup by name.
struct NamedSlot {
    const char* name;
    ZinNativeSlot slot;
};
// Set-up order; the undefined-returning native has no name.
constexpr NamedSlot kGlobals[] = {
    {"setInterval", ZinNativeSlot::GlobalSetInterval}, {"clearInterval", ZinNativeSlot::GlobalClearInterval},
    {"isNaN", ZinNativeSlot::GlobalIsNaN},             {"unescape", ZinNativeSlot::GlobalUnescape},
    {"escape", ZinNativeSlot::GlobalEscape},           {"Boolean", ZinNativeSlot::GlobalBoolean},
    {nullptr, ZinNativeSlot::GlobalUndefined},         {"parseInt", ZinNativeSlot::GlobalParseInt},
    {"parseFloat", ZinNativeSlot::GlobalParseFloat},
};

ZinValue* Text(const ZinString& s) { return ZinStringAnswer(s); }

}  // namespace

bool ZinCreateGlobalNatives() {
    for (const NamedSlot& g : kGlobals) {
        // The first failure ends the pass; natives made before it are not undone here.
        if (!ZinMemberNative(g.slot)) return false;
    }
    return true;
}

ZinValue* ZinGlobalNative(const char* name) {
    for (const NamedSlot& g : kGlobals) {
        // The null test has to come first because strcmp needs a real string. The match is exact,
        // so "isnan" finds nothing.
        if (g.name && std::strcmp(g.name, name) == 0) return ZinCachedMemberNative(g.slot);
    }
    return nullptr;
}

ZinValue* ZinNativeSetInterval(ZinValue*, int32_t argumentCount) {
    ZinValue* first = ZinGetArgument(0);
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (argumentCount < 1 || !first->IsLive() || !target) return gZinUndefined;
    const int32_t id = ZinNextTimerId();
    ZinValue* function = first;
    ZinValue* context = gZinUndefined;
    int32_t at = 1;
    // Two call forms meet here. With a function first, the interval is argument 1 and the
    // parameters start at 2. With an object first, argument 1 names a method, so the interval is
    // argument 2 and the parameters start at 3. The method is resolved now, and a name that
    // resolves to nothing passes undefined on to StartTimer.
    if (!ZinIsScriptFunction(first) && !first->IsLiveType(kZinTypeNativeFunction)) {
        ZinString name;
        ZinConvertText::ToString(ZinGetArgument(1, argumentCount), name);
        ZinValue* method = ZinResolveName(first, name, nullptr, false);
        function = method ? method : gZinUndefined;
        context = first;
        at = 2;
    }
    const float interval = ZinToNumber(ZinGetArgument(at, argumentCount));
    // Holds one entry more than kMaxParams because the loop lets count reach kMaxParams + 1 before
    // it stops; further arguments are not read.
    ZinValue* params[ZinIntervalTimer::kMaxParams + 1];
    int32_t count = 0;
    for (int32_t i = at + 1; i < argumentCount && count <= ZinIntervalTimer::kMaxParams; ++i) {
        params[count++] = ZinGetArgument(i);
    }
    if (!target->StartTimer(function, context, interval, id, params, count)) return gZinUndefined;
    return ZinIntegerAnswer(id);
}

ZinValue* ZinClearInterval(ZinValue*, int32_t argumentCount) {
    ZinValue* argument = ZinGetArgument(0);
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (argumentCount < 1 || !argument->IsLive() || !target) return gZinUndefined;
    const int32_t id = ZinToInteger(argument);
    // Visits every slot instead of stopping at the first match. The in-use test keeps an idle slot
    // with the same id from being stopped again.
    for (int32_t i = 0; i < target->mTimerCapacity; ++i) {
        ZinIntervalTimer& timer = target->mTimers[i];
        if (!timer.mInUse || timer.mId != id) continue;
        timer.Stop();
        timer.mId = 0;
    }
    return gZinUndefined;
}

ZinValue* ZinNativeIsNaN(ZinValue*, int32_t argumentCount) {
    // A call without an argument answers true.
    if (argumentCount < 1) return ZinGetBoolean(1);
    return ZinGetBoolean(ZinConvertText::IsNaN(ZinGetArgument(0)) ? 1 : 0);
}

namespace {
// The string argument's text through the routine; the empty string for anything else.
ZinValue* Recoded(int32_t argumentCount, bool (*recode)(ZinString&)) {
    ZinValue* argument = ZinGetArgument(0);
    ZinString text;
    if (argumentCount >= 1 && argument->IsString()) {
        ZinConvertText::ToString(argument, text);
        recode(text);
    }
    return Text(text);
}
}  // namespace

ZinValue* ZinNativeUnescape(ZinValue*, int32_t argumentCount) { return Recoded(argumentCount, &ZinUnescape); }
ZinValue* ZinNativeEscape(ZinValue*, int32_t argumentCount) { return Recoded(argumentCount, &ZinEscape); }

// Settles the value by kind before trying its number. Clips and objects are true and undefined is
// false without conversion. A non-number that IsNaN flags goes by its own kind: a boolean keeps
// its value, and a string is true only if it is non-empty and the script version is at least 7.
// The rest is true when its number is not 0, so a string that converts to 0 is false in version 7
// too.
ZinValue* ZinNativeBoolean(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    ZinValue* v = ZinGetArgument(0);
    if (ZinAsClip(v) || v->IsLiveType(kZinTypeObject)) return ZinGetBoolean(1);
    if (v == gZinUndefined) return ZinGetBoolean(0);
    const bool number = v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat);
    if (!number && ZinConvertText::IsNaN(v)) {
        if (v->IsLiveType(kZinTypeBoolean)) return ZinGetBoolean(static_cast<ZinBooleanValue*>(v)->mValue);
        if (const ZinString* s = ZinStringOf(v)) return ZinGetBoolean(gZinScriptVersion >= 7 && !s->IsEmpty() ? 1 : 0);
        return ZinGetBoolean(0);
    }
    return ZinGetBoolean(ZinToNumber(v) != 0 ? 1 : 0);
}

// Skips spaces, takes an optional minus, picks a base from the prefix and reads digits until one
// does not fit. "0x1F" gives 1 * 16 + 15 = 31, and "-12px" gives -12.
ZinValue* ZinNativeParseInt(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    ZinString text;
    ZinConvertText::ToString(ZinGetArgument(0), text);
    const char* p = text.CStr();
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    uint32_t base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // A signed hexadecimal text such as "-0x10" is refused.
        if (negative) return gZinUndefined;
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The leading 0 is not skipped, so it counts as a digit and "0" alone gives 0. "017" gives
        // 15, while "08" stops at the 8 and gives 0.
        base = 8;
    }
    ZinValue* radix = ZinGetArgument(1);
    // An integer radix replaces the base, but the prefix is already consumed: "0x10" with radix 10
    // gives 10.
    if (argumentCount >= 2 && radix->IsLiveType(kZinTypeInteger)) base = uint32_t(static_cast<ZinIntegerValue*>(radix)->mValue);
    uint32_t result = 0;  // wraps as 32-bit arithmetic does
    bool digits = false;
    for (;; ++p) {
        const char c = *p;
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'Z') d = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z') d = uint32_t(c - 'a' + 10);
        else break;
        if (d >= base) break;
        result = result * base + d;
        digits = true;
    }
    if (!digits) return gZinUndefined;
    // Negation is done unsigned to stay clear of signed overflow.
    return ZinIntegerAnswer(int32_t(negative ? 0u - result : result));
}

// Reads digits with at most one point, so a second point ends the number. "12.5e2" builds 12, adds
// 5 * 0.1, then multiplies by 10 twice to give 1250.
ZinValue* ZinNativeParseFloat(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    ZinString text;
    ZinConvertText::ToString(ZinGetArgument(0), text);
    const char* p = text.CStr();
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    float value = 0, scale = 0.1f;
    bool fraction = false, digits = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
            if (fraction) {
                value += float(*p - '0') * scale;
                scale *= 0.1f;
            } else {
                value = value * 10.0f + float(*p - '0');
            }
        } else if (*p == '.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    if (!digits) return gZinUndefined;
    if (*p == 'e' || *p == 'E') {
        int32_t power = 0;
        // Reading stops once power reaches 64, which keeps it at 639 or less and bounds the
        // multiplying loop below.
        for (++p; *p >= '0' && *p <= '9' && power < 64; ++p) power = power * 10 + (*p - '0');
        while (power-- > 0) value *= 10.0f;
    }
    return ZinFloatAnswer(negative ? -value : value);
}
