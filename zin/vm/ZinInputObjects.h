#pragma once
// The static Key (type 16), Mouse (type 23) and Stage (type 31) objects made at set-up, and the
// MovieClip method startDrag, which fills the animation target's drag state.

#include <cstdint>

#include "zin/vm/ZinObject.h"

// Key codes by their names, and the Key natives; other receivers answer nothing.
struct ZinKeyObject final : ZinScriptObject {
    ZinKeyObject() : ZinScriptObject(kZinTypeKey, 8) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};

// Exactly "addListener" and "removeListener".
struct ZinMouseObject final : ZinScriptObject {
    ZinMouseObject() : ZinScriptObject(kZinTypeMouse, 8) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};

// height and width as the host reports the viewport; align and scaleMode undefined.
struct ZinStageObject final : ZinScriptObject {
    ZinStageObject() : ZinScriptObject(kZinTypeStage, 8) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};

extern ZinKeyObject* gZinKeyObject;
extern ZinMouseObject* gZinMouseObject;
extern ZinStageObject* gZinStageObject;

// Set-up step 7's Key, Mouse, ZinUtil and Stage objects (root count 1, one reference); false without
// memory.
bool ZinCreateInputObjects();
// Forgets them (their blocks go with the object pool's sweep).
void ZinForgetInputObjects();

// Key.getAnalogTriggerInfo and Key.getAnalogStickInfo: the analog payload of the input word being
// handled as {controller, fLeftTrigger, fRightTrigger} or {controller, fXAxisValue, fYAxisValue};
// an index outside its table gives only the controller.
ZinValue* ZinNativeKeyGetAnalogTriggerInfo(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeKeyGetAnalogStickInfo(ZinValue* self, int32_t argumentCount);

// startDrag(lockCenter, left, top, right, bottom) on a clip.
ZinValue* ZinStartDrag(ZinValue* self, int32_t argumentCount);
