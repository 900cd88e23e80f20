#pragma once
// The game's one script extension object: its members are the screen natives, registered by name
// from the native table when the runtime registers the object.

#include <cstdint>

#include "zin/vm/ZinExtensionObject.h"

struct ZinLocalManagerObject final : ZinExtensionObject {
    static constexpr uint32_t kClassTag = 4;
    static constexpr const char* kClassName = "ZinLocalManagerObject";

    ZinLocalManagerObject();
    const char* ClassName() override { return kClassName; }
    // One native value per table row, added in the table's order.
    void RegisterNatives() override;

    // A new object in the runtime's object pool (freed back into it), or null without memory.
    static ZinLocalManagerObject* Create();
};
