#pragma once
// The global object, the built-in constructors with their prototypes, native functions, the
// register and constant placeholders and the other values scripts reach without a movie.

#include <cstdint>

#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinUtilities.h"

// A native: an object (member capacity 8) with a host callback; never deferred.
struct ZinNativeFunction final : ZinScriptObject {
    explicit ZinNativeFunction(ZinNativeCallback callback);
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinNativeCallback mCallback;
};

// A class prototype: the word after its table is its constructor link (the function Extends names),
// answered and replaced as "__constructor__" (exact); it reports no type name and ignores class names.
struct ZinPrototype final : ZinObject {
    ZinPrototype();
    const char* GetTypeName() override { return nullptr; }
    void SetName(const ZinString&) override {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    // The link Extends sets: a reference to the new constructor, the old one released.
    void SetSuperConstructor(ZinValue* constructor) { SetMember(this, ZinString("__constructor__"), constructor); }
    void ClearReferences() override;
    void ClearMembers() override;
    void EnumerateReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinValue* mConstructor;  // counted
};

// The one `_global` object: the interval natives by their reserved names, then what the
// GlobalExtension object installed, then its own members. Writes never reach an installed name.
struct ZinGlobalObject final : ZinScriptObject {
    ZinGlobalObject() : ZinScriptObject(kZinTypeGlobal, 11) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
};

// Register N and constant-pool entry N placeholders, replaced by the interpreter's Push.
struct ZinIndexPlaceholder final : ZinValue {
    ZinIndexPlaceholder(uint32_t typeCode, int32_t index);
    void AddRef() override {}
    void Release() override {}
    void Free() override {}
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    int32_t mIndex;
};
// A two-word header followed by the placeholders.
struct ZinPlaceholderArray {
    int32_t mBytes;  // byte size of the entries + 4
    int32_t mCount;
    ZinIndexPlaceholder* Entries() { return reinterpret_cast<ZinIndexPlaceholder*>(this + 1); }
};
extern ZinPlaceholderArray* gZinRegisterArray;
extern ZinPlaceholderArray* gZinLookupArray;

extern void* gZinDefaultTextFormats[2];
extern ZinGlobalObject* gZinGlobalObject;
extern ZinScriptObject* gZinGlobalExtension;
extern ZinStringValue* gZinEmptyStringValue;
extern ZinPrototype* gZinObjectPrototype;
extern ZinPrototype* gZinMovieClipPrototype;
extern ZinNativeFunction* gZinRegisterClassNative;
extern ZinColorTransform gZinIdentityColorTransform;
extern float gZinIdentityMatrix[6];

// The twelve built-in constructors' well-known names, in set-up order.
extern const char* const kZinConstructorNames[12];

int ZinSetupGlobals();
bool ZinInitRegisterArray();
bool ZinInitLookupArray();
void ZinReleaseGlobalCaches();
void ZinDestroyGlobalValues();
