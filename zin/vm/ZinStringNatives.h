#pragma once
// The String natives and the ZinUtil trims: (this, argument count) -> value. Character positions
// count decoded code points; `this` is first converted to text.

#include <cstdint>

struct ZinValue;

ZinValue* ZinNativeStringConcat(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringIndexOf(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringLastIndexOf(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringSlice(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringSplit(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringSubstr(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringSubstring(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringToLowerCase(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringToUpperCase(ZinValue* self, int32_t argumentCount);

ZinValue* ZinNativeTrimString(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeTrimLeftString(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeTrimRightString(ZinValue* self, int32_t argumentCount);
