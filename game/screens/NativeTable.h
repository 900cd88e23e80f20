#pragma once
// The natives of the game's script extension object, by script name, in registration order.

#include <cstdint>
#include <span>

#include "zin/vm/ZinRuntime.h"

namespace ScreenNatives {

struct NativeRow {
    const char* mpName;
    ZinNativeCallback mNative;
};

std::span<const NativeRow> NativeTable();
// The native registered under the name, or null.
ZinNativeCallback FindNative(const char* name);

}  // namespace ScreenNatives
