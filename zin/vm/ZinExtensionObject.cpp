/*
 * Gives host-added objects a member table from the main pool, and adds two helpers for other
 * values: assignment through a scope chain and a copy of an object's members. The constructor
 * makes the table, which stays null when the pool gives no memory, so the methods test it before
 * use. They take the runtime lock themselves, while the two helpers take none.
 */
#include "zin/vm/ZinExtensionObject.h"

#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinOpcodes.h"
#include "zin/vm/ZinRuntimeLock.h"

ZinExtensionObject::ZinExtensionObject(uint32_t memberCapacity) : ZinValue(kZinTypeExtension), mTable(nullptr) {
    mHeader &= ~ZinHeader::kDeferrable;
    ZinLockGuard lock;
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinPropertyTable)) : nullptr;
    if (memory) {
        mTable = static_cast<ZinPropertyTable*>(memory);
        mTable->Init(int32_t(ZinObject::RoundCapacity(memberCapacity)));
    }
}

ZinExtensionObject::~ZinExtensionObject() {
    ZinLockGuard lock;
    if (!mTable) return;
    // The table's memory goes back to the pool without its destructor being run, so Clear must let
    // go of the contents first.
    if (mTable->Slots() || mTable->Proto() || mTable->Prototype()) mTable->Clear();
    if (gZinMainPool) gZinMainPool->Free(mTable, sizeof(ZinPropertyTable));
    mTable = nullptr;
}

ZinValue* ZinExtensionObject::GetMember(ZinValue*, const ZinString& name) {
    ZinLockGuard lock;
    return mTable ? mTable->Get(name) : nullptr;
}

int ZinExtensionObject::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    ZinLockGuard lock;
    // An existing member keeps its value although 1 is returned, so the caller sees the assignment
    // as done.
    if (mTable && !mTable->Get(name)) mTable->Set(name, value);
    return 1;
}

bool ZinExtensionObject::AddMember(const char* name, ZinValue* value) {
    ZinLockGuard lock;
    ZinString key;
    return mTable && key.AssignCString(name) && mTable->Set(key, value);
}

void ZinExtensionObject::Free() {
    ZinLockGuard lock;
    // The size is read before the destructor ends the object's life. It is the whole block's size,
    // which sizeof here would understate for a derived host class. The destructor locks again
    // inside this lock, so the lock must be re-entrant.
    const uintptr_t size = mBlockSize;
    this->~ZinExtensionObject();
    if (gZinObjectPool) gZinObjectPool->Free(this, size);
}

void ZinExtensionObject::ClearMembers() {
    ZinLockGuard lock;
    if (mTable) mTable->Clear();
}

void ZinExtensionObject::EnumerateReferences() {
    ZinLockGuard lock;
    if (mTable) mTable->EnumerateReferences(this);
}

int ZinScope::SetIfDefined(ZinValue* scope, const ZinString& name, ZinValue* value) {
    // The search runs from the innermost record outwards and changes the first match only, so an
    // outer variable of the same name is untouched. The step limit ends a chain that loops back on
    // itself.
    for (int steps = 0; scope && steps < 4096; ++steps) {
        if (!scope->IsLiveType(kZinTypeFrameStack)) return 0;
        auto* record = static_cast<ZinFrameStackObject*>(scope);
        if (record->mTable.FindIndex(name) >= 0) {
            record->mTable.Set(name, value);
            return 1;
        }
        scope = record->mOuter;
    }
    return 0;
}

namespace {
ZinValue* CopyNumber(ZinValue* v) {
    if (v->IsLiveType(kZinTypeInteger)) return ZinIntegerValue::Create(static_cast<ZinIntegerValue*>(v)->mValue);
    if (v->IsLiveType(kZinTypeFloat)) return ZinFloatValue::Create(static_cast<ZinFloatValue*>(v)->mValue);
    return nullptr;
}
}  // namespace

ZinValue* ZinCloneMembers(ZinValue* source, bool numbersOnly) {
    ZinPropertyTable* table = source ? source->GetPropertyTable() : nullptr;
    ZinScriptObject* clone = ZinCreateObject(8);
    if (!clone || !table) return clone;
    if (ZinScriptObject* s = ZinAsScriptObject(source)) {
        clone->mFlags = s->mFlags & (ZinObjectFlags::kClassFlag | ZinObjectFlags::kSuperCallMark);
    }
    clone->mTable.SetProto(table->Proto());
    clone->mTable.SetPrototype(table->Prototype());
    // Numbers and strings get new value objects, booleans are shared, and values no longer live
    // become undefined. A value that fits no branch leaves copy null, and its member is left out
    // of the clone.
    for (ZinPropertySlot* slot = table->First(); slot; slot = table->Next(slot)) {
        ZinValue* v = slot->mValue;
        ZinValue* copy = nullptr;
        if (!v) continue;
        if (!v->IsLive()) {
            copy = gZinUndefined;
        } else if (v->TypeCode() == kZinTypeBoolean) {
            copy = v;
        } else if ((copy = CopyNumber(v)) != nullptr) {
        } else if (const ZinString* text = ZinStringOf(v)) {
            ZinStringValue* s = ZinStringValue::Create("");
            if (s) s->mString.Assign(*text);
            copy = s;
        } else if (v->TypeCode() == kZinTypeArray) {
            auto* array = static_cast<ZinArray*>(v);
            ZinArray* out = ZinNewArray(0, nullptr);
            for (int32_t i = 0; out && i < array->Length(); ++i) {
                ZinValue* e = array->GetElement(i);
                // Positions are kept: with numbersOnly, [1, "a", 2] becomes [1, undefined, 2].
                // Without it the new array shares the source's elements, nested objects included.
                if (numbersOnly) {
                    ZinValue* n = CopyNumber(e);
                    out->SetAt(i, n ? n : gZinUndefined);
                } else {
                    out->SetAt(i, e);
                }
            }
            copy = out;
        }
        if (copy) clone->mTable.Set(slot->Name(), copy);
    }
    return clone;
}
