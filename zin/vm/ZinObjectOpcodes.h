#pragma once
// The opcodes that work on objects: member reads and writes (with the Array and Extern cases),
// deletion, object literals, construction with new, for-in enumeration, With and Try.

#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinOpcodeSupport.h"

struct ZinExecContext;
struct ZinActionFrame;

namespace ZinOp {
void GetMember(ZinExecContext*, ZinActionFrame*);
void GetMemberInline(ZinExecContext*, ZinActionFrame*);
void GetMemberConstant8(ZinExecContext*, ZinActionFrame*);
void SetMember(ZinExecContext*, ZinActionFrame*);
void SetMemberString(ZinExecContext*, ZinActionFrame*);
void Delete(ZinExecContext*, ZinActionFrame*);
void Delete2(ZinExecContext*, ZinActionFrame*);
void InitObject(ZinExecContext*, ZinActionFrame*);
void NewObjectOp(ZinExecContext*, ZinActionFrame*);
void NewMethod(ZinExecContext*, ZinActionFrame*);
void Enumerate(ZinExecContext*, ZinActionFrame*);
void With(ZinExecContext*, ZinActionFrame*);
void Try(ZinExecContext*, ZinActionFrame*);

// GetMember and SetMember past their commonest case below.
void GetMemberGeneral(ZinExecContext*, ZinActionFrame*);
void SetMemberGeneral(ZinExecContext*, ZinActionFrame*);

// A live value of the type, from one test of its header (live bit and type code together).
[[gnu::always_inline]] inline bool IsLiveOfType(const ZinValue* v, uint32_t type) {
    constexpr uint32_t kMask = uint32_t(ZinHeader::kTypeMask | ZinHeader::kLive);
    return (uint32_t(v->mHeader) & kMask) == ((type << ZinHeader::kTypeShift) | uint32_t(ZinHeader::kLive));
}

// GetMember's commonest case, a generic object's own member by a string name (no other step can
// answer first); false, having done nothing, for every other. Inline, as SetOwnMember, so that the
// interpreter loop runs it without a call.
inline bool GetOwnMember(ZinExecContext* c) {
    using ZinOpcodeSupport::Available;
    if (Available(c) < 2) return false;
    ZinValue** top = c->mStack.mItems + c->mStack.mCount - 1;
    ZinValue* object = top[-1];
    ZinValue* name = top[0];
    if (!object || !name || !IsLiveOfType(object, kZinTypeObject) || !IsLiveOfType(name, kZinTypeString)) return false;
    ZinValue* v = ZinQuickOwnMember(static_cast<ZinScriptObject*>(object), static_cast<ZinStringValue*>(name)->mString);
    if (!v) return false;
    // The value takes the object's place; the operands are released top first.
    ZinRetain(v);
    c->mStack.mCount -= 1;
    top[-1] = v;
    ZinDrop(name);
    ZinDrop(object);
    return true;
}

// SetMember's commonest case, a new value for a generic object's own member by a string name.
[[gnu::always_inline]] inline bool SetOwnMember(ZinExecContext* c) {
    using ZinOpcodeSupport::Available;
    if (Available(c) < 3) return false;
    ZinValue** top = c->mStack.mItems + c->mStack.mCount - 1;
    ZinValue* object = top[-2];
    ZinValue* name = top[-1];
    ZinValue* value = top[0];
    if (!object || !name || !value || !IsLiveOfType(object, kZinTypeObject) || !IsLiveOfType(name, kZinTypeString)) {
        return false;
    }
    ZinPropertyTable& table = static_cast<ZinScriptObject*>(object)->mTable;
    const ZinString& text = static_cast<ZinStringValue*>(name)->mString;
    const int32_t index = table.FindIndexQuick(text);
    if (index < 0) return false;
    ZinValue*& slot = table.mSlots[index].mValue;
    ZinValue* old = slot;
    // A slot without value is a tombstone (found by the empty name): not a member.
    if (!old || value->RefCount() >= ZinHeader::kMaxRefCount) return false;
    // What the table's Set does for a member it holds (the name is neither link), the stack's
    // reference to the value passing to the slot: the pair of count changes popping would make
    // cancel out while the count cannot saturate.
    c->mStack.mCount -= 1;
    slot = value;
    // With the stack emptied by the two pops below, the list drains right after.
    if (c->mStack.mCount == 2) {
        ZinDropBeforeDrain(old);
    } else {
        ZinDrop(old);
    }
    ZinUpdateHandlerFlagsForMember(&table, object, text, !value->IsLive());
    // The other operands go top first, as popping them does.
    c->mStack.mCount -= 1;
    ZinDrop(name);
    c->mStack.mCount -= 1;
    ZinDrop(object);
    ZinOpcodeSupport::DrainIfStackEmpty(c);
    return true;
}
}  // namespace ZinOp
