#pragma once
// The UI manager's script-extension object "ZinManagerExtObject": movies tell the game that a
// button was pressed or that they are done, and ask whether they should loop.

#include "zin/vm/ZinExtensionObject.h"

class ZinManagerExtObject final : public ZinExtensionObject {
public:
    ZinManagerExtObject() : ZinExtensionObject(4) {}
    const char* ClassName() override { return "ZinManagerExtObject"; }
    // OnEnterFunction, OnDoneFunction, OnButtonPressed and ShouldLoop.
    void RegisterNatives() override;
};

// Step 6 of the manager's Init: ZinManagerExtObject, ZeoBoundingBox, ZeoAnimation and ZeoUtil, each
// from the runtime's object pool, registered in that order.
void ZinRegisterHostExtensionObjects();
