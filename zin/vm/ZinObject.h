#pragma once
// The record of every script value that holds named members in place: a value followed by an
// inline member table. Script objects (the generic object and the classes built on it) add a flags
// word after the table.

#include <cstdint>

#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinValue.h"

struct ZinObject : ZinValue {
    // The object initialisation: header for the type (pending-release list included) and an empty
    // table whose capacity is the request rounded up to a power of two (0 stays 0).
    ZinObject(uint32_t typeCode, uint32_t capacity);
    ~ZinObject() override;

    const char* GetTypeName() override;
    void SetName(const ZinString& name) override;
    ZinPropertyTable* GetPropertyTable() override { return &mTable; }
    int IsObject() override { return 1; }
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    void ClearMembers() override { mTable.Clear(); }
    int IsCollectable() override { return 1; }
    void EnumerateReferences() override { mTable.EnumerateReferences(this); }

    static uint32_t RoundCapacity(uint32_t capacity);

    ZinPropertyTable mTable;
};

namespace ZinObjectFlags {
inline constexpr uint32_t kInterfaceCountMask = 0xFF;
inline constexpr uint32_t kClassFlag = 1u << 8;
inline constexpr uint32_t kSuperCallMark = 1u << 9;
}  // namespace ZinObjectFlags

struct ZinScriptObject : ZinObject {
    ZinScriptObject(uint32_t typeCode, uint32_t capacity) : ZinObject(typeCode, capacity), mFlags(0) {}
    int GetFlag() override { return (mFlags & ZinObjectFlags::kClassFlag) ? 1 : 0; }
    void SetFlag(int on) override {
        mFlags = on ? (mFlags | ZinObjectFlags::kClassFlag) : (mFlags & ~ZinObjectFlags::kClassFlag);
    }
    // "registerClass" (exact) on generic objects, XmlAttributes, functions, MovieClip objects,
    // natives and the GlobalExtension object; nothing otherwise.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }

    uint32_t mFlags;
};

// A generic object (type 19) from the object pool, flags clear; null without memory.
ZinScriptObject* ZinCreateObject(uint32_t capacity);

// A member read of a generic object (every live value of type 19 is one): "registerClass" first,
// then its table (the two links included) and up its __proto__ chain; null when none has it.
ZinValue* ZinGenericObjectMemberSlow(ZinScriptObject* object, const ZinString& name);
// The commonest answer of that read without a call: a member in the object's own slots under the
// buffer it was stored with, for a name that cannot be "registerClass"; null when the read needs
// the steps above.
[[gnu::always_inline]] inline ZinValue* ZinQuickOwnMember(ZinScriptObject* object, const ZinString& name) {
    if (name.CStr()[0] == 'r') return nullptr;
    const int32_t index = object->mTable.FindIndexQuick(name);
    return index >= 0 ? object->mTable.mSlots[index].mValue : nullptr;
}
// The read as a script sees it: a name nothing has is reported to the host as unresolved and reads
// undefined.
ZinValue* ZinReadGenericMemberSlow(ZinScriptObject* object, const ZinString& name);
inline ZinValue* ZinReadGenericMember(ZinScriptObject* object, const ZinString& name) {
    if (ZinValue* v = ZinQuickOwnMember(object, name)) return v;
    return ZinReadGenericMemberSlow(object, name);
}

// A String object (type 33): an object whose first field refers to a string value; every string
// test accepts it and uses the referenced text.
struct ZinStringObject final : ZinScriptObject {
    explicit ZinStringObject(ZinStringValue* text) : ZinScriptObject(kZinTypeStringObject, 8), mText(text) {
        if (mText) mText->AddRef();
    }
    ~ZinStringObject() override { ClearReferences(); }
    void ClearReferences() override {
        ZinStringValue* text = mText;
        mText = nullptr;
        if (text) text->Release();
    }
    void EnumerateReferences() override {
        mTable.EnumerateReferences(this);
        ZinVisitReference(this, reinterpret_cast<ZinValue**>(&mText), "ZinStringObject::mText", 0);
    }
    // The wrapped string's members first, then "registerClass".
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinStringValue* mText;
};

// The text of a string (a live value of type 1, or 33 through its string value); null otherwise.
// Inline: member and call names and conditions test this on every script step.
inline const ZinString* ZinStringOf(ZinValue* value) {
    if (!value || !value->IsString()) return nullptr;
    if (value->TypeCode() == kZinTypeString) return &static_cast<ZinStringValue*>(value)->mString;
    ZinStringValue* text = static_cast<ZinStringObject*>(value)->mText;
    return text ? &text->mString : nullptr;
}
