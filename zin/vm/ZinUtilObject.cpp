/*
 * Implements a script object whose members are native functions, looked up by name in parallel
 * tables, along with the natives that format numbers, replace text and report the version.
 * GetMember finds the index of a name and passes the matching cache slot and callback to
 * ZinCachedNative. Creation, forgetting the object and releasing the cached natives are separate
 * steps on global state. The natives read their arguments through ZinGetArgument, and formatting
 * and replacing answer undefined when the arguments do not fit.
 */
#include "zin/vm/ZinUtilObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinStringNatives.h"

ZinUtilObject* gZinUtilObject = nullptr;

namespace {

// The index ties kNames, kCallbacks and gNatives together, so a new native needs an entry at the
// same position in both tables and a higher count here.
constexpr int kNativeCount = 9;
constexpr const char* kNames[kNativeCount] = {"formatNumberString", "replaceString",   "trimString",
                                              "trimLeftString",     "trimRightString", "searchArray",
                                              "reverseSearchArray", "countArray",      "getZinVersion"};
constexpr ZinNativeCallback kCallbacks[kNativeCount] = {
    &ZinNativeFormatNumberString, &ZinNativeReplaceString,       &ZinNativeTrimString,
    &ZinNativeTrimLeftString,     &ZinNativeTrimRightString,     &ZinNativeSearchArray,
    &ZinNativeReverseSearchArray, &ZinNativeCountArray,          &ZinNativeGetZinVersion};
// Keeps the output within the buffers: a sign, ten digits, a dot and 32 decimals make 44
// characters, and grouping adds at most three commas.
constexpr int32_t kMaxPrecision = 32;

ZinNativeFunction* gNatives[kNativeCount] = {};

bool IsNumber(ZinValue* v) { return v && (v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat)); }

// Call it after IsNumber has accepted the value; whatever is not an integer is read as a float.
float NumberOf(ZinValue* v) {
    return v->IsLiveType(kZinTypeInteger) ? float(static_cast<ZinIntegerValue*>(v)->mValue)
                                          : static_cast<ZinFloatValue*>(v)->mValue;
}

// Commas before every group of three integer digits counted from the end of the integer part.
void GroupThousands(const char* text, char* out, size_t capacity) {
    // Splits the text into a prefix, integer digits and the rest. "-1234567.50" has seven digits,
    // so commas go before the second and the fifth, where six and three remain: "-1,234,567.50".
    const char* digits = text;
    while (*digits && (*digits < '0' || *digits > '9')) ++digits;
    const char* end = digits;
    while (*end >= '0' && *end <= '9') ++end;
    size_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte for the terminator and drops what does not fit, so `capacity` must be at
        // least 1.
        if (n + 1 < capacity) out[n++] = c;
    };
    for (const char* p = text; p < digits; ++p) put(*p);
    const size_t count = size_t(end - digits);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) put(',');
        put(digits[i]);
    }
    for (const char* p = end; *p; ++p) put(*p);
    out[n] = '\0';
}

ZinValue* NewObjectWith(std::initializer_list<std::pair<const char*, ZinValue*>> members) {
    ZinScriptObject* object = ZinCreateObject(8);
    if (!object) return gZinUndefined;
    for (const auto& [name, value] : members) object->mTable.Set(ZinString(name), value);
    return object;
}

}  // namespace

// The match is exact, case included, and the receiver plays no part.
ZinValue* ZinUtilObject::GetMember(ZinValue*, const ZinString& name) {
    for (int i = 0; i < kNativeCount; ++i) {
        if (std::strcmp(name.CStr(), kNames[i]) == 0) return ZinCachedNative(&gNatives[i], kCallbacks[i]);
    }
    return nullptr;
}

// Calling it again is harmless to an existing object. After a failure the pointer is still null,
// so a later call can try again.
bool ZinCreateUtilObject() {
    if (gZinUtilObject) return true;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinUtilObject)) : nullptr;
    if (!memory) return false;
    gZinUtilObject = ZinConstructAt<ZinUtilObject>(memory);
    gZinUtilObject->SetRootCount(1);
    gZinUtilObject->AddRef();
    return true;
}

// Clears the pointer without releasing a reference; a later ZinCreateUtilObject then builds a new
// object.
void ZinForgetUtilObject() { gZinUtilObject = nullptr; }

void ZinReleaseUtilNatives() { ZinReleaseCachedNatives(gNatives, kNativeCount); }

ZinValue* ZinNativeFormatNumberString(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 2 || argumentCount > 3) return gZinUndefined;
    ZinValue* number = ZinGetArgument(0);
    ZinValue* precisionValue = ZinGetArgument(1);
    // Numeric strings are not accepted here, just integer and float values.
    if (!IsNumber(number) || !IsNumber(precisionValue)) return gZinUndefined;
    // The precision is the argument's integer part (-0.5 is 0); only that is tested.
    const float p = std::trunc(NumberOf(precisionValue));
    if (p < 0 || std::isnan(p)) return gZinUndefined;
    // Clamped as a float first, so that a huge precision is not converted to an int it does not
    // fit.
    const int32_t precision = p > float(kMaxPrecision) ? kMaxPrecision : int32_t(p);
    const float x = NumberOf(number);
    // Written as a negated range so that NaN, which fails both comparisons, is turned away too.
    if (!(x >= -2147483648.0f && x <= 2147483648.0f)) return gZinUndefined;
    bool useCommas = false;
    if (argumentCount == 3) {
        ZinValue* commas = ZinGetArgument(2);
        // An undefined third argument means no commas, while a live value that is not a boolean
        // makes the whole call undefined.
        if (commas->IsLiveType(kZinTypeBoolean)) {
            useCommas = static_cast<ZinBooleanValue*>(commas)->mValue != 0;
        } else if (commas->IsLive()) {
            return gZinUndefined;
        }
    }
    char text[96];
    // With decimals the number is rounded, without them it is cut: 2.96 gives "3.0" at precision 1
    // and "2" at precision 0.
    if (precision > 0) {
        std::snprintf(text, sizeof(text), "%.*f", int(precision), double(x));
    } else {
        // 2^31 itself is allowed: printed whole rather than wrapped into 32 bits.
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(x));
    }
    if (!useCommas) return ZinStringAnswer(ZinString(text));
    char grouped[160];
    GroupThousands(text, grouped, sizeof(grouped));
    return ZinStringAnswer(ZinString(grouped));
}

ZinValue* ZinNativeReplaceString(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 3 || argumentCount > 4) return gZinUndefined;
    const ZinString* source = ZinStringOf(ZinGetArgument(0));
    const ZinString* search = ZinStringOf(ZinGetArgument(1));
    const ZinString* replacement = ZinStringOf(ZinGetArgument(2));
    if (!source || !search || !replacement) return gZinUndefined;
    bool ignoreCase = false;
    if (argumentCount == 4) {
        ZinValue* flag = ZinGetArgument(3);
        if (!flag->IsLiveType(kZinTypeBoolean)) return gZinUndefined;
        ignoreCase = static_cast<ZinBooleanValue*>(flag)->mValue != 0;
    }
    ZinString out;
    // ReplaceAll changes the string it is called on, so it works on a separate handle. If it
    // replaces nothing, the answer is the source text.
    out.Assign(*source);
    out.ReplaceAll(search->CStr(), replacement->CStr(), ignoreCase);
    return ZinStringAnswer(out);
}

ZinValue* ZinNativeGetZinVersion(ZinValue*, int32_t) {
    char version[32];
    // Minor and last part are padded to two digits, which gives "2.10.00".
    std::snprintf(version, sizeof(version), "%d.%02d.%02d", 2, 10, 0);
    ZinValue* text = ZinStringValue::Create(version);
    return NewObjectWith({{"Major", ZinIntegerAnswer(2)},
                          {"Minor", ZinIntegerAnswer(10)},
                          {"SubMinor", ZinIntegerAnswer(0)},
                          {"Patch", ZinIntegerAnswer(0)},
                          {"Version", text ? text : gZinUndefined}});
}
