// The Math object: single-precision functions of the value stack's arguments.
#include <cmath>
#include <cstring>

#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"

ZinMathObject* gZinMathObject = nullptr;

namespace {

float Argument(int32_t i) { return ZinToNumber(ZinGetArgument(i)); }

// Too few arguments answer undefined without calling f; extra ones are ignored.
ZinValue* Unary(int32_t argumentCount, float (*f)(float)) {
    return argumentCount < 1 ? gZinUndefined : ZinFloatAnswer(f(Argument(0)));
}

ZinValue* Binary(int32_t argumentCount, float (*f)(float, float)) {
    return argumentCount < 2 ? gZinUndefined : ZinFloatAnswer(f(Argument(0), Argument(1)));
}

// Converting a float outside the int32_t range is undefined in C++, so both ends are clamped
// first. INT32_MAX has no exact float, hence the test against 2^31; the largest float below that,
// 2147483520, still converts exactly. NaN fails both comparisons and needs its own test.
int32_t Saturate(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

}  // namespace

ZinValue* ZinMathObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    // Keyword ids start at 1 and must run in slot order from MathSin: id 1 is MathSin itself, id 3
    // the slot two after it. An unknown name has id 0 and gives null.
    const int32_t id = ZinKeywordId(ZinLookupMathMember(name.CStr(), name.Length()));
    return id ? ZinMemberNative(ZinNativeSlot(int32_t(ZinNativeSlot::MathSin) + id - 1)) : nullptr;
}

// Scales 32 random bits to the range 0 to 1; 0x80000000 gives 0.5.
float ZinRandomUnit(uint32_t output) {
    // The conversion rounds to nearest: outputs from 2^32 - 128 up become 2^32, giving 1.0.
    return float(output) * 0x1p-32f;
}

ZinValue* ZinNativeMathSin(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::sin(x); }); }
ZinValue* ZinNativeMathCos(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::cos(x); }); }
ZinValue* ZinNativeMathTan(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::tan(x); }); }
ZinValue* ZinNativeMathAsin(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::asin(x); }); }
ZinValue* ZinNativeMathAcos(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::acos(x); }); }
ZinValue* ZinNativeMathAtan(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::atan(x); }); }
ZinValue* ZinNativeMathExp(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::exp(x); }); }
ZinValue* ZinNativeMathLog(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::log(x); }); }
ZinValue* ZinNativeMathSqrt(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::sqrt(x); }); }
ZinValue* ZinNativeMathCeil(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::ceil(x); }); }
ZinValue* ZinNativeMathFloor(ZinValue*, int32_t n) { return Unary(n, [](float x) { return std::floor(x); }); }
ZinValue* ZinNativeMathAtan2(ZinValue*, int32_t n) {
    return Binary(n, [](float y, float x) { return std::atan2(y, x); });
}
ZinValue* ZinNativeMathPow(ZinValue*, int32_t n) { return Binary(n, [](float x, float y) { return std::pow(x, y); }); }
// A comparison with NaN is false, so the second argument is the answer when either one is NaN; the
// same holds for max.
ZinValue* ZinNativeMathMin(ZinValue*, int32_t n) { return Binary(n, [](float a, float b) { return a < b ? a : b; }); }
ZinValue* ZinNativeMathMax(ZinValue*, int32_t n) { return Binary(n, [](float a, float b) { return a > b ? a : b; }); }

ZinValue* ZinNativeMathRound(ZinValue*, int32_t n) {
    if (n < 1) return gZinUndefined;
    const float x = Argument(0);
    // The half is added away from zero and the cast in Saturate drops the fraction, so 2.5 gives 3
    // and -2.5 gives -3. Zero takes the subtracting branch, and -0.5 truncates to 0.
    return ZinIntegerAnswer(Saturate(x > 0 ? x + 0.5f : x - 0.5f));
}

ZinValue* ZinNativeMathAbs(ZinValue*, int32_t n) {
    if (n < 1) return gZinUndefined;
    ZinValue* argument = ZinGetArgument(0);
    // An integer argument stays an integer, which avoids the float rounding of values above 2^24.
    if (argument->IsLiveType(kZinTypeInteger)) {
        const int32_t v = static_cast<ZinIntegerValue*>(argument)->mValue;
        // Negating INT32_MIN would overflow, so that value is returned unchanged.
        return ZinIntegerAnswer(v < 0 && v != INT32_MIN ? -v : v);
    }
    return ZinFloatAnswer(std::fabs(ZinToNumber(argument)));
}

ZinValue* ZinNativeMathRandom(ZinValue*, int32_t) { return ZinFloatAnswer(ZinRandomUnit(ZinRandom::Next())); }
