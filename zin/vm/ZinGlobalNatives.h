#pragma once
// The natives of the global scope made at set-up: setInterval and clearInterval over the animation
// target's timers, isNaN, unescape, escape, Boolean, parseInt and parseFloat.

#include <cstdint>

struct ZinValue;

ZinValue* ZinNativeSetInterval(ZinValue* self, int32_t argumentCount);
ZinValue* ZinClearInterval(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeIsNaN(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeUnescape(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeEscape(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeBoolean(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeParseInt(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeParseFloat(ZinValue* self, int32_t argumentCount);

// Set-up step 16: every global native made (root count 1, one reference); false without memory.
bool ZinCreateGlobalNatives();
// The global native of a name (setInterval ... parseFloat), or null.
ZinValue* ZinGlobalNative(const char* name);
