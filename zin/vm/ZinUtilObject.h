#pragma once
// The runtime's own static ZinUtil object (type 39): number formatting with thousands separators,
// string replacement and trimming, array searches and counts, and the runtime's version.

#include <cstdint>

#include "zin/vm/ZinObject.h"

struct ZinUtilObject final : ZinScriptObject {
    ZinUtilObject() : ZinScriptObject(kZinTypeZinUtil, 8) {}
    // The nine natives by their exact names; nothing otherwise.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};
extern ZinUtilObject* gZinUtilObject;

// Set-up step 7's ZinUtil object (root count 1, one reference); false without memory.
bool ZinCreateUtilObject();
void ZinForgetUtilObject();
// Releases its shared natives (part of ZinReleaseGlobalCaches).
void ZinReleaseUtilNatives();

ZinValue* ZinNativeFormatNumberString(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeReplaceString(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGetZinVersion(ZinValue* self, int32_t argumentCount);
