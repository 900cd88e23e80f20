/*
 * Builds objects around an inline member table and answers type names and member reads from that
 * table and the prototypes linked to it. Construction rounds the requested capacity before the
 * table sees it. A read that finds nothing in the object goes on link by link, and only a complete
 * miss reaches the host.
 */
#include "zin/vm/ZinObject.h"

#include <cstring>

#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace {
// __proto__ chains are script data: a cycle must not recurse without end.
constexpr int kMaxProtoDepth = 64;
// Shared by GetTypeName and SetName, which recurse through the prototype. At 64 nested calls the
// name lookup falls back to the type code, and SetName does nothing.
int gProtoDepth = 0;

struct DepthGuard {
    DepthGuard() { ++gProtoDepth; }
    ~DepthGuard() { --gProtoDepth; }
};
}  // namespace

uint32_t ZinObject::RoundCapacity(uint32_t capacity) {
    // Zero and powers of two pass unchanged; 5 goes through 1, 2 and 4 to 8.
    if (capacity == 0 || (capacity & (capacity - 1)) == 0) return capacity;
    uint32_t rounded = 1;
    while (rounded < capacity && rounded < 0x40000000u) rounded <<= 1;
    return rounded;
}

ZinObject::ZinObject(uint32_t typeCode, uint32_t capacity) : ZinValue(typeCode) {
    mTable.Init(int32_t(RoundCapacity(capacity)));
}

ZinObject::~ZinObject() {
    if (mTable.mSlots) mTable.Clear();
}

const char* ZinObject::GetTypeName() {
    if (mTable.mProto && gProtoDepth < kMaxProtoDepth) {
        DepthGuard guard;
        // The prototype's answer wins; the object's own type code counts only when that answer is
        // null.
        if (const char* name = mTable.mProto->GetTypeName()) return name;
    }
    return ZinTypeCodeName(TypeCode());
}

void ZinObject::SetName(const ZinString& name) {
    if (mTable.mProto && gProtoDepth < kMaxProtoDepth) {
        DepthGuard guard;
        mTable.mProto->SetName(name);
    }
}

ZinScriptObject* ZinCreateObject(uint32_t capacity) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinScriptObject)) : nullptr;
    return memory ? ZinConstructAt<ZinScriptObject>(memory, kZinTypeObject, capacity) : nullptr;
}


ZinValue* ZinGenericObjectMemberSlow(ZinScriptObject* object, const ZinString& name) {
    // Tested before the table, so a stored member of this name cannot hide the native.
    if (name.CStr()[0] == 'r' && std::strcmp(name.CStr(), "registerClass") == 0) return gZinRegisterClassNative;
    if (ZinValue* v = object->mTable.Get(name)) return v;
    // Prototype chains come from script data and may loop: the object and 255 links at most.
    ZinValue* link = object->mTable.Proto();
    for (int steps = 1; link && steps < 256; ++steps) {
        ZinPropertyTable* table = link->GetPropertyTable();
        if (!table) break;
        if (ZinValue* v = table->Get(name)) return v;
        link = table->Proto();
    }
    return nullptr;
}

ZinValue* ZinReadGenericMemberSlow(ZinScriptObject* object, const ZinString& name) {
    if (ZinValue* v = ZinGenericObjectMemberSlow(object, name)) return v;
    if (gZinHostCallbacks.UnresolvedVariable) gZinHostCallbacks.UnresolvedVariable(name.CStr());
    return gZinUndefined;
}
