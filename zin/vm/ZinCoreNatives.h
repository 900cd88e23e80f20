#pragma once
// Built-in methods of the runtime core: String charAt, charCodeAt and fromCharCode; the URL
// variables object (LoadVars, type 27) with load, send, sendAndLoad, the byte counts and the member
// encoding; Error.toString; Sound.start; the natives that answer false or nothing. Also the member
// encoding itself, the loading of name=value pairs and the argument-to-target accessor.

#include <cstdint>

#include "zin/vm/ZinObject.h"

// The URL variables object: its members are the variables; the flag says data has arrived.
struct ZinLoadVars final : ZinScriptObject {
    ZinLoadVars() : ZinScriptObject(kZinTypeLoadVars, 8) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    int32_t mLoaded = 0;
};
// A new LoadVars; null without memory.
ZinLoadVars* ZinCreateLoadVars();

// out = the object's members in slot order (not "__proto__" or "prototype") as name=value joined
// by "&", unescaped; empty for an object without members or one that is not live.
void ZinEncodeMembers(ZinString& out, ZinValue* object);
// The host's text (slot 16 for a url, slot 17 for the object without one) split into name=value
// pairs at "&", each stored as a String member of the object (empty names skipped). A url the host
// must not see is refused. False when nothing was loaded.
bool ZinLoadVariables(ZinValue* object, const char* url);
// Argument n of the running native; an Integer k is the root clip of level k.
ZinValue* ZinGetArgumentAsTarget(int32_t n);
// A name the host may be asked to load: relative, '/'-separated components of [A-Za-z0-9._-], none
// starting with '.', at most 200 bytes.
bool ZinIsHostSafeName(const char* name);

ZinValue* ZinNativeStringCharAt(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringCharCodeAt(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeStringFromCharCode(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVarsLoad(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVarsSend(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVarsSendAndLoad(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVarsGetBytesTotal(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVarsGetBytesLoaded(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeEncodeMembers(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeSoundStart(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeReturnFalse(ZinValue* self, int32_t argumentCount);
