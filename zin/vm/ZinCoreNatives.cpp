/*
 * Carries out the script-callable String, LoadVars and Sound methods and moves object members to
 * and from the host as name=value text. Sending walks the receiver's property table into one
 * string for the UrlRequest callback; loading asks a host callback for text and splits it into
 * String members. Clearing, encoding and storing all pass over the two prototype links, so a load
 * leaves an object's inheritance as it was. Entries of gZinHostCallbacks are tested before they
 * are called, because the host may leave one unset.
 */
#include "zin/vm/ZinCoreNatives.h"

#include <cstdio>
#include <cstring>

#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

constexpr size_t kMaxHostName = 200;

// A null value reads as the text of undefined, so callers can pass a missing argument straight in.
ZinString TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v ? v : gZinUndefined, s);
    return s;
}

// Falls back to gZinUndefined when Create gives null, so natives can return the result directly.
ZinValue* NewString(const char* text) {
    ZinValue* v = ZinStringValue::Create(text);
    return v ? v : gZinUndefined;
}

// Member tables match names without regard to case, so the links do too.
bool IsLink(const char* name) { return !ZinStrCaseCompare(name, "__proto__") || !ZinStrCaseCompare(name, "prototype"); }

// Every member except the two links leaves the object's table.
void RemoveVariables(ZinValue* object) {
    ZinPropertyTable* table = object && object->IsLive() ? object->GetPropertyTable() : nullptr;
    if (!table || !table->mSlots) return;
    for (int32_t i = 0; i < table->mCapacity; ++i) {
        const ZinPropertySlot& slot = table->mSlots[i];
        if (!slot.IsUsed() || !slot.mValue || IsLink(slot.mName->mText)) continue;
        // The name is copied first, because Remove works on the very slot it is read from.
        const ZinString name = slot.Name();
        table->Remove(name);
    }
}

// Splits at "&", then at the first "=" of each segment, and stores the bytes without unescaping
// them. "a=1&b&=x&c=d=e" gives a as "1", b as an empty String, nothing for the empty name, and c
// as "d=e".
void StorePairs(ZinValue* object, const char* text) {
    ZinPropertyTable* table = object->GetPropertyTable();
    if (!table) return;
    for (const char* p = text; *p;) {
        const char* end = std::strchr(p, '&');
        if (!end) end = p + std::strlen(p);
        // The search stops at the segment's end; an unbounded one would give "b" in "b&c=1" the
        // "=" of the next pair.
        const char* equals = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
        const char* nameEnd = equals ? equals : end;
        ZinString name, value;
        name.AssignBytes(p, size_t(nameEnd - p));
        // Outside text never replaces the object's prototype links.
        if (!name.IsEmpty() && !IsLink(name.CStr())) {
            if (equals) value.AssignBytes(equals + 1, size_t(end - equals - 1));
            table->Set(name, ZinStringAnswer(value));
        }
        p = *end ? end + 1 : end;
    }
}

ZinLoadVars* LoadVarsOf(ZinValue* self) {
    return self && self->IsLiveType(kZinTypeLoadVars) ? static_cast<ZinLoadVars*>(self) : nullptr;
}

// The character at a script index of the receiver's text: its position and length, or false.
bool CharacterAt(int32_t argumentCount, const ZinString& text, const char** at, size_t* length) {
    const int32_t index = ZinToInteger(ZinGetArgument(0, argumentCount));
    if (index < 0) return false;
    // The index counts characters, not bytes: after a two-byte first character, index 1 is at byte
    // 2.
    const char* p = ZinUtf8::SkipChars(text.CStr(), size_t(index));
    if (!p) return false;
    uint32_t codePoint = 0;
    // At the closing NUL the length is 0 and the call still succeeds, so there charAt answers an
    // empty String and charCodeAt "0", not undefined.
    const char* next = *p ? ZinUtf8::Decode(p, &codePoint) : p;
    *at = p;
    *length = size_t(next - p);
    return true;
}

ZinValue* BytesFromHost(int32_t (*slot)(const char*, int)) {
    return ZinFloatAnswer(slot ? float(slot(nullptr, 3)) : 0.0f);
}

}  // namespace

bool ZinIsHostSafeName(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    if (n == 0 || n > kMaxHostName) return false;
    // True while the next byte would begin a path component. "a/b.txt" passes; "a//b" stops at the
    // second slash, "../a" at its first dot, and "a/" is refused by the final return because start
    // is still true.
    bool start = true;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c == '/') {
            if (start) return false;  // empty component or a leading '/'
            start = true;
            continue;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed || (start && c == '.')) return false;
        start = false;
    }
    return !start;
}

void ZinEncodeMembers(ZinString& out, ZinValue* object) {
    out.AssignCString("");
    ZinPropertyTable* table = object && object->IsLive() ? object->GetPropertyTable() : nullptr;
    if (!table || !table->mSlots) return;
    for (int32_t i = 0; i < table->mCapacity; ++i) {
        const ZinPropertySlot& slot = table->mSlots[i];
        if (!slot.IsUsed() || !slot.mValue || IsLink(slot.mName->mText)) continue;
        // Each pair adds at least its "=", so out is empty only before the first pair.
        if (!out.IsEmpty()) out.AppendCString("&");
        out.AppendCString(slot.mName->mText);
        out.AppendCString("=");
        out.Append(TextOf(slot.mValue));
    }
}

// The answer tells whether the request was accepted, not whether text came: a host that returns
// null, or one without LoadTextWithoutPath, still gives true and the object stays as it was.
bool ZinLoadVariables(ZinValue* object, const char* url) {
    if (!object || !object->GetPropertyTable()) return false;
    ZinValue* text = nullptr;
    if (url) {
        if (!ZinIsHostSafeName(url) || !gZinHostCallbacks.LoadTextFile) return false;
        text = gZinHostCallbacks.LoadTextFile(url);
    } else if (gZinHostCallbacks.LoadTextWithoutPath) {
        text = gZinHostCallbacks.LoadTextWithoutPath(nullptr, object, nullptr, nullptr);
    }
    const ZinString* s = text ? ZinStringOf(text) : nullptr;
    if (s) StorePairs(object, s->CStr());
    return true;
}

ZinValue* ZinGetArgumentAsTarget(int32_t n) {
    ZinValue* v = ZinGetArgument(n);
    if (v && v->IsLiveType(kZinTypeInteger)) {
        ZinValue* level = ZinGetLevel(static_cast<ZinIntegerValue*>(v)->mValue);
        return level ? level : gZinUndefined;
    }
    return v;
}

// ---- String ----

ZinValue* ZinNativeStringCharAt(ZinValue* self, int32_t argumentCount) {
    const ZinString text = TextOf(self);
    const char* at = nullptr;
    size_t length = 0;
    if (!CharacterAt(argumentCount, text, &at, &length)) return gZinUndefined;
    ZinString out;
    out.AssignBytes(at, length);
    return ZinStringAnswer(out);
}

// Answers a String of decimal digits, not an Integer: index 0 of "A" gives "65".
ZinValue* ZinNativeStringCharCodeAt(ZinValue* self, int32_t argumentCount) {
    const ZinString text = TextOf(self);
    const char* at = nullptr;
    size_t length = 0;
    if (!CharacterAt(argumentCount, text, &at, &length)) return gZinUndefined;
    uint32_t codePoint = 0;
    if (*at) ZinUtf8::Decode(at, &codePoint);
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", int(codePoint));
    return NewString(digits);
}

ZinValue* ZinNativeStringFromCharCode(ZinValue*, int32_t argumentCount) {
    ZinString out;
    for (int32_t i = 0; i < argumentCount; ++i) {
        // Four bytes are the longest UTF-8 form; the zeroed fifth ends the text for AppendCString.
        char bytes[5] = {};
        ZinUtf8::Encode(uint32_t(ZinToInteger(ZinGetArgument(i))), bytes);
        out.AppendCString(bytes);  // a code point of 0 adds nothing: texts end at NUL
    }
    return ZinStringAnswer(out);
}

// ---- LoadVars ----

ZinLoadVars* ZinCreateLoadVars() {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinLoadVars)) : nullptr;
    return memory ? ZinConstructAt<ZinLoadVars>(memory) : nullptr;
}

// Case 6 builds its Boolean from mLoaded at each read, so a script sees the state left by the
// latest load or sendAndLoad. A name without a case here answers null.
ZinValue* ZinLoadVars::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    switch (ZinKeywordId(ZinLookupLoadVarsMember(name.CStr(), name.Length()))) {
    case 1: return ZinMemberNative(ZinNativeSlot::LoadVarsLoad);
    case 2: return ZinMemberNative(ZinNativeSlot::LoadVarsSend);
    case 3: return ZinMemberNative(ZinNativeSlot::LoadVarsSendAndLoad);
    case 4: return ZinMemberNative(ZinNativeSlot::LoadVarsGetBytesTotal);
    case 5: return ZinMemberNative(ZinNativeSlot::LoadVarsGetBytesLoaded);
    case 6: return ZinGetBoolean(mLoaded ? 1 : 0);
    case 7: return ZinMemberNative(ZinNativeSlot::EncodeMembers);
    case 8: return NewString("application/x-www-form-urlencoded");
    default: return nullptr;
    }
}

ZinValue* ZinNativeLoadVarsLoad(ZinValue* self, int32_t argumentCount) {
    ZinLoadVars* vars = LoadVarsOf(self);
    if (!vars) return gZinFalse;
    // Cleared before the argument check, so a call that fails at any later step reads as not
    // loaded.
    vars->mLoaded = 0;
    if (argumentCount != 1) return gZinFalse;
    // The url text is made while the members still exist. They are removed before the name is
    // checked, so a refused url leaves the object without its variables.
    const ZinString url = TextOf(ZinGetArgument(0));
    RemoveVariables(vars);
    if (!ZinLoadVariables(vars, url.CStr())) return gZinFalse;
    vars->mLoaded = 1;
    return gZinTrue;
}

namespace {
// url, second argument and method as texts, the receiver's encoding as data, to slot 20.
void SendToHost(ZinValue* self, int32_t argumentCount, bool secondIsWindow, int kind) {
    const ZinString url = TextOf(ZinGetArgument(0));
    // For sendAndLoad the second argument is the target object, not a window, so the host gets an
    // empty text in its place.
    const ZinString window = secondIsWindow && argumentCount >= 2 ? TextOf(ZinGetArgument(1)) : ZinString("");
    const ZinString method = argumentCount >= 3 ? TextOf(ZinGetArgument(2)) : ZinString("");
    ZinString data;
    ZinEncodeMembers(data, self);
    if (gZinHostCallbacks.UrlRequest) gZinHostCallbacks.UrlRequest(url.CStr(), window.CStr(), method.CStr(), data.CStr(), kind);
}
}  // namespace

ZinValue* ZinNativeLoadVarsSend(ZinValue* self, int32_t argumentCount) {
    if (!LoadVarsOf(self) || argumentCount < 1 || argumentCount > 3) return gZinFalse;
    // True means the arguments were accepted; it is also the answer when the host has no
    // UrlRequest.
    SendToHost(self, argumentCount, true, 0);
    return gZinTrue;
}

ZinValue* ZinNativeLoadVarsSendAndLoad(ZinValue* self, int32_t argumentCount) {
    ZinLoadVars* vars = LoadVarsOf(self);
    if (!vars) return gZinFalse;
    vars->mLoaded = 0;
    if (argumentCount < 1 || argumentCount > 3) return gZinFalse;
    // Sent before the target is cleared, since a script may pass the receiver itself as the target
    // and its members would then be missing from the data.
    SendToHost(self, argumentCount, false, 1);
    // The answer fills the target object: its variables go, the receiver's (just sent) stay.
    ZinValue* target = argumentCount >= 2 ? ZinGetArgument(1) : nullptr;
    if (target && target->IsLive() && target->GetPropertyTable()) {
        RemoveVariables(target);
        ZinLoadVariables(target, nullptr);
        // Any live object with a property table can be the target, but only a LoadVars has the
        // flag.
        if (ZinLoadVars* answer = LoadVarsOf(target)) answer->mLoaded = 1;
    }
    vars->mLoaded = 1;
    return gZinTrue;
}

ZinValue* ZinNativeLoadVarsGetBytesTotal(ZinValue*, int32_t) { return BytesFromHost(gZinHostCallbacks.BytesTotal); }
ZinValue* ZinNativeLoadVarsGetBytesLoaded(ZinValue*, int32_t) { return BytesFromHost(gZinHostCallbacks.BytesLoaded); }

ZinValue* ZinNativeEncodeMembers(ZinValue* self, int32_t) {
    ZinString out;
    ZinEncodeMembers(out, self);
    return ZinStringAnswer(out);
}

// ---- Sound, and the natives that do nothing ----

ZinValue* ZinNativeSoundStart(ZinValue* self, int32_t) {
    // The answer is undefined in every case, so a script cannot tell a Sound without a handle from
    // one that was started.
    if (self && self->IsLiveType(kZinTypeSound)) {
        auto* sound = static_cast<ZinSound*>(self);
        if (sound->mSoundHandle && gZinHostCallbacks.SoundStart) gZinHostCallbacks.SoundStart(sound->mSoundHandle, nullptr);
    }
    return gZinUndefined;
}

ZinValue* ZinNativeReturnFalse(ZinValue*, int32_t) { return gZinFalse; }
