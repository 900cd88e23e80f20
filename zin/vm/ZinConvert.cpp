/*
 * Turns script values into integers, floats and booleans, escapes and splits url text, writes
 * frame markers for input recording, and produces random numbers. The conversions share one order:
 * null or dead values give zero or false, then come the plain number types, then text through two
 * hand-written prefix parsers, and other live values count as 1 or true. Truth of text also
 * depends on the global script version. The random generator keeps its state in file-level
 * variables with no locking, so its callers must not overlap.
 */
#include "zin/vm/ZinConvert.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime/Stopwatch.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinValue.h"

// From 7 on, non-empty text is true; below 7 it is true when it reads as a non-zero number. "abc"
// and "0" are therefore true at 7 and false at 6.
int32_t gZinScriptVersion = 0;

namespace {

int32_t Clamp(long long v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// At least one character must follow "0x", and the x must be lower case.
bool IsHexText(const char* t) { return std::strlen(t) > 2 && t[0] == '0' && t[1] == 'x'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal integer the text starts with: a sign and digits, no leading blanks; 0 when none.
int32_t TextToInteger(const char* t) {
    // "0xFF" gives 255. strtoll stops at its own limits on overflow, and Clamp then brings the
    // value into int32_t range.
    if (IsHexText(t)) return Clamp(std::strtoll(t, nullptr, 16));
    const char* p = t;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long v = 0;
    for (; IsDigit(*p); ++p) {
        // Once v passes 2^40 further digits are skipped; the largest value reached is about
        // 1.1e13, so v cannot overflow and still clamps to the limit. "12ab" gives 12.
        if (v <= INT64_C(1) << 40) v = v * 10 + (*p - '0');  // far past the clamp: stop growing
    }
    return Clamp(negative ? -v : v);
}

// The decimal floating-point number the text starts with: sign, digits, one '.', an exponent after
// a digit; no blanks, hexadecimal, "inf" or "nan". 0 when the text does not start with a number.
double TextToNumber(const char* t) {
    const char* p = t;
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    while (IsDigit(*p)) ++p;
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigit(*p)) ++p;
        // Digits on either side of the point are enough: "5." and ".5" are numbers, "." alone is
        // 0.
        any = any || p != fraction;
    }
    if (!any) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '-' || *q == '+') ++q;
        // The exponent is taken only when a digit follows: "2e3" gives 2000, while "2e" gives 2.
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            p = q;
        }
    }
    // strtod reads exactly this prefix: it holds nothing strtod could take further.
    char buffer[64];
    // The prefix is copied so that strtod cannot read on: "0x10" is cut to "0" and gives 0 here,
    // though TextToInteger gives 16. Prefixes of 64 characters or more do not fit the buffer and
    // go through a string.
    const size_t n = size_t(p - t);
    if (n < sizeof buffer) {
        std::memcpy(buffer, t, n);
        buffer[n] = 0;
        return std::strtod(buffer, nullptr);
    }
    ZinString copy;
    copy.AssignBytes(t, n);
    return std::strtod(copy.CStr(), nullptr);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t ZinToIntegerOther(ZinValue* v) {
    if (!v || !v->IsLive()) return 0;
    switch (v->TypeCode()) {
    case kZinTypeBoolean: return static_cast<ZinBooleanValue*>(v)->mValue ? 1 : 0;
    case kZinTypeFloat: {
        const float f = static_cast<ZinFloatValue*>(v)->mValue;
        if (std::isnan(f)) return 0;
        // Large values are settled before the cast, which is undefined for a float outside the
        // long long range. Exactly 2147483648 passes this test and is clamped below. The cast
        // drops the fraction: -2.7 gives -2.
        if (f > 2147483648.0f) return INT32_MAX;
        if (f < -2147483648.0f) return INT32_MIN;
        return Clamp(static_cast<long long>(f));
    }
    case kZinTypeInteger: return static_cast<ZinIntegerValue*>(v)->mValue;
    default: break;
    }
    if (const ZinString* text = ZinStringOf(v)) return TextToInteger(text->CStr());
    return 1;
}

float ZinToNumber(ZinValue* v) {
    if (!v || !v->IsLive()) return 0.0f;
    switch (v->TypeCode()) {
    case kZinTypeBoolean: return static_cast<ZinBooleanValue*>(v)->mValue ? 1.0f : 0.0f;
    case kZinTypeFloat: return static_cast<ZinFloatValue*>(v)->mValue;
    case kZinTypeInteger: return float(static_cast<ZinIntegerValue*>(v)->mValue);
    default: break;
    }
    if (const ZinString* text = ZinStringOf(v)) return float(TextToNumber(text->CStr()));
    return 1.0f;
}

bool ZinToBooleanOther(ZinValue* v) {
    // A value whose live bit is clear (a killed value) is undefined: false.
    if (!v || !v->IsLive()) return false;
    // Text is tested first because its truth depends on the script version; the types below do
    // not.
    if (const ZinString* text = ZinStringOf(v)) {
        const char* t = text->CStr();
        if (gZinScriptVersion >= 7) return *t != 0;
        if (IsHexText(t)) return std::strtoll(t, nullptr, 16) != 0;
        return TextToNumber(t) != 0.0;
    }
    switch (v->TypeCode()) {
    case kZinTypeBoolean: return static_cast<ZinBooleanValue*>(v)->mValue != 0;
    case kZinTypeFloat: return static_cast<ZinFloatValue*>(v)->mValue != 0.0f;
    case kZinTypeInteger: return static_cast<ZinIntegerValue*>(v)->mValue != 0;
    default: return true;
    }
}

// Unlike ZinToIntegerOther, text and booleans are not converted and give 0.
int32_t ZinIntegerIfNumber(ZinValue* v) {
    if (v && v->TypeCode() == kZinTypeInteger) return static_cast<ZinIntegerValue*>(v)->mValue;
    if (v && v->TypeCode() == kZinTypeFloat) {
        const float f = static_cast<ZinFloatValue*>(v)->mValue;
        // The bounds of 3e9 lie outside int32_t but inside long long, so the cast is defined and
        // Clamp yields the limit. NaN is tested first because fmin would turn it into 3e9.
        return std::isnan(f) ? 0 : Clamp(static_cast<long long>(std::fmax(std::fmin(f, 3e9f), -3e9f)));
    }
    return 0;
}

float ZinFloatIfNumber(ZinValue* v) {
    if (v && v->TypeCode() == kZinTypeInteger) return float(static_cast<ZinIntegerValue*>(v)->mValue);
    if (v && v->TypeCode() == kZinTypeFloat) return static_cast<ZinFloatValue*>(v)->mValue;
    return 0.0f;
}

bool ZinEscape(ZinString& text) {
    ZinString result;
    const char* t = text.CStr();
    for (size_t i = 0; t[i]; ++i) {
        // Unsigned, so that bytes above 127 are formatted as two hex digits and not as a
        // sign-extended number. A space becomes "%20".
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            const char one[2] = {char(c), 0};
            if (!result.AppendBytes(one, 1)) return false;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "%%%X", c);
            if (!result.AppendCString(escaped)) return false;
        }
        // The text is cut here: what follows in the source is dropped, and the answer is still
        // true.
        if (result.Length() >= kZinMaxTextBytes) break;
    }
    text.Assign(result);
    return true;
}

bool ZinUnescape(ZinString& text) {
    ZinString copy(text);  // the source stays whole while the result is built
    const char* t = copy.CStr();
    const size_t n = copy.Length();
    if (n == 0) return true;
    ZinString result;  // never longer than the source
    if (!result.Reserve(n, 0, 0, true, 0)) return false;
    char* out = result.MutableText();
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const char c = t[i];
        if (c == '+') {
            out[o++] = ' ';
            ++i;
        } else if (c == '%') {
            if (i + 1 >= n) {  // "%" at the very end is kept
                out[o++] = '%';
                break;
            }
            // "ab%4" gives "ab".
            if (i + 2 >= n) break;  // the text ends inside the sequence
            const int high = HexDigit(t[i + 1]);
            if (high >= 0) {
                const int low = HexDigit(t[i + 2]);
                const int byte = low >= 0 ? high * 16 + low : high;
                // "%41" gives 4 * 16 + 1 = 65, 'A'. A zero byte is left out because it would end
                // the text early.
                if (byte != 0) out[o++] = char(byte);
            } else {
                out[o++] = t[i + 2];
            }
            i += 3;
        } else {
            out[o++] = c;
            ++i;
        }
    }
    out[o] = 0;
    if (o == 0) {
        text.ResetToEmpty();
        return true;
    }
    result.Reserve(o, 0, o, true, o);  // in place: sets the length
    text.Assign(result);
    return true;
}

int32_t ZinSplitUrlPair(const ZinString& text, int32_t position, ZinString* name, ZinString* value, bool* found) {
    const char* t = text.CStr();
    const int32_t n = int32_t(text.Length());
    *found = false;
    // A position outside the text answers its length, which ends a caller's loop.
    if (position < 0 || position >= n) return n;
    int32_t end = position;
    while (end < n && t[end] != '&') ++end;
    int32_t equals = -1;
    for (int32_t i = position; i < end; ++i) {
        // The last '=' in the pair wins: "a=b=c" splits into "a=b" and "c".
        if (t[i] == '=') equals = i;
    }
    // Unescaping comes after the split, so an escaped '&' or '=' stays part of its name or value.
    if (equals >= 0) {
        *found = name->AssignBytes(t + position, size_t(equals - position)) && ZinUnescape(*name) &&
                 value->AssignBytes(t + equals + 1, size_t(end - equals - 1)) && ZinUnescape(*value);
    }
    // The answer is where the next pair starts. For "a=1&b=2", position 0 gives 4 and position 4
    // gives 7, the end. A pair without '=' leaves found false but still moves on.
    return end < n ? end + 1 : n;
}

void ZinRecordFrameMarker() {
    if (!gZinInputRecorder) return;
    char marker[16];
    std::snprintf(marker, sizeof(marker), "%06d", gZinRecordedFrame);
    if (gZinHostCallbacks.RecordFrameMarker) gZinHostCallbacks.RecordFrameMarker(marker);
    uint8_t record[5];
    // The record is the frame number's four bytes in the machine's own order, followed by the byte
    // 3.
    std::memcpy(record, &gZinRecordedFrame, 4);
    record[4] = 3;
    if (gZinHostCallbacks.RecordWrite) gZinHostCallbacks.RecordWrite(record, 5);
}

namespace ZinRandom {

namespace {
// The state size and offset of the MT19937 Mersenne Twister.
constexpr int kN = 624, kM = 397;
uint32_t gState[kN];
int gLeft = -1;  // outputs left before the next regeneration; -1: never seeded
int gNext = 0;

void Regenerate() {
    for (int i = 0; i < kN; ++i) {
        // The top bit of one word is joined to the low 31 bits of the next. The state is rewritten
        // in place, so later words use new ones through the wrap-around; the loop must run
        // upwards.
        const uint32_t y = (gState[i] & 0x80000000u) | (gState[(i + 1) % kN] & 0x7FFFFFFFu);
        gState[i] = gState[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    gNext = 0;
}
}  // namespace

void SetState(const uint32_t state[624]) {
    std::memcpy(gState, state, sizeof(gState));
    // Zero makes the next call regenerate first, without seeding over the given state.
    gLeft = 0;
}

uint32_t Next() {
    if (--gLeft < 0) {
        if (gLeft < -1) {  // never seeded
            // The low bit is set because an all-zero state would give nothing but zeros.
            // Multiplying by an odd number keeps the words odd, so none of them becomes zero.
            const uint32_t seed = uint32_t(QZ::StdC::GetTimeNanoseconds()) | 1u;
            gState[0] = seed;
            for (int i = 1; i < kN; ++i) gState[i] = gState[i - 1] * 69069u;
        }
        Regenerate();
        // This call takes one of the 624 fresh words itself, leaving 623.
        gLeft = kN - 1;
    }
    uint32_t y = gState[gNext++];
    // The tempering works on a copy; the stored word stays as it is for the next regeneration.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

}  // namespace ZinRandom
