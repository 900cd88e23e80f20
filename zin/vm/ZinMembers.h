#pragma once
// Built-in members: the cached member natives every instance of a class shares, the handler-flag
// bookkeeping of member-table writes, and the natives of the Array and Math members.

#include <cstdint>

#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntime.h"

class ZinPropertyTable;

// One slot per built-in method, each filled with its native.
enum class ZinNativeSlot : uint16_t {
    ArrayConcat, ArrayJoin, ArrayPop, ArrayPush, ArrayShift, ArrayUnshift, ArrayReverse, ArraySort,
    ArraySplice, ArraySlice, ArraySortOn,
    StringCharAt, StringCharCodeAt, StringConcat, StringFromCharCode, StringIndexOf, StringLastIndexOf,
    StringSlice, StringSplit, StringSubstr, StringSubstring, StringToLowerCase, StringToUpperCase,
    MathSin, MathCos, MathAtan2, MathRound, MathMin, MathMax, MathAbs, MathAcos, MathAsin, MathAtan,
    MathCeil, MathExp, MathFloor, MathLog, MathPow, MathRandom, MathSqrt, MathTan,
    GlobalSetInterval, GlobalClearInterval, GlobalIsNaN, GlobalUnescape, GlobalEscape, GlobalBoolean,
    GlobalUndefined, GlobalParseInt, GlobalParseFloat,
    ColorSetRGB, ColorGetRGB, ColorSetTransform, ColorGetTransform,
    SoundAttachSound, SoundStart, SoundStop,
    KeyIsDown, KeyIsToggled, KeyGetCode, KeyGetController, KeyAddListener, KeyRemoveListener,
    KeyGetAnalogStickInfo, KeyGetAscii, KeyGetAnalogTriggerInfo, MouseAddListener, MouseRemoveListener,
    LoadVarsLoad, LoadVarsSend, LoadVarsSendAndLoad, LoadVarsGetBytesTotal, LoadVarsGetBytesLoaded, EncodeMembers,
    XmlNodeNothing, XmlNodeHasChildNodes, XmlNodeToString, XmlGetBytesTotal, XmlGetBytesLoaded, XmlLoad, XmlParseXml,
    LoaderAddListener, LoaderRemoveListener, LoaderLoadClip, LoaderGetProgress, LoaderUnloadClip,
    Count
};

// The slot's native, made on the first read (never collected, one reference held by the slot) and
// the same value on every later read; null when the slot has no native yet or without memory.
ZinValue* ZinMemberNative(ZinNativeSlot slot);
// The native already made for the slot, or null.
ZinValue* ZinCachedMemberNative(ZinNativeSlot slot);
// Releases and empties every slot (part of ZinReleaseGlobalCaches).
void ZinReleaseMemberNatives();

// A cache slot of a shared native: the native in *slot, made on first use for the callback.
struct ZinNativeFunction;
ZinValue* ZinCachedNative(ZinNativeFunction** slot, ZinNativeCallback callback);
void ZinReleaseCachedNatives(ZinNativeFunction** slots, size_t count);

// The keyword search behind the handler-flag update, for names beginning "on" in either case.
void ZinUpdateHandlerFlagsForOnName(ZinPropertyTable* table, ZinValue* object, const ZinString& name, int removing);
// After a value was stored under `name` in an object's member table: keeps the table's event-handler
// bits in step (set for a handler, cleared when removing). Clips keep their own flags.
// Inline: every clip event is named "on...", so other names need nothing.
inline void ZinUpdateHandlerFlagsForMember(ZinPropertyTable* table, ZinValue* object, const ZinString& name,
                                           int removing) {
    const char* text = name.CStr();
    if ((text[0] | 0x20) != 'o' || (text[1] | 0x20) != 'n') return;
    ZinUpdateHandlerFlagsForOnName(table, object, name, removing);
}

// The leading base-10 integer of a member name as an element index (leading blanks and a sign
// allowed, saturating at the 32-bit range); *end is the first byte after it.
int32_t ZinParseIndexName(const char* text, const char** end);

// Array natives: (this, argument count).
ZinValue* ZinNativeArraySlice(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArraySplice(ZinValue* self, int32_t argumentCount);

// The static Math object (type 15) made at set-up.
struct ZinMathObject final : ZinScriptObject {
    ZinMathObject() : ZinScriptObject(kZinTypeMath, 8) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};
extern ZinMathObject* gZinMathObject;

// The Math natives; a generator output as Math.random gives it.
float ZinRandomUnit(uint32_t output);
ZinValue* ZinNativeMathSin(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathCos(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathAtan2(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathRound(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathMin(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathMax(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathAbs(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathAcos(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathAsin(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathAtan(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathCeil(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathExp(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathFloor(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathLog(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathPow(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathRandom(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathSqrt(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMathTan(ZinValue* self, int32_t argumentCount);
