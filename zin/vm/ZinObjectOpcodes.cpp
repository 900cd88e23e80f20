/*
 * Carries out the script operations that read, write, delete and enumerate members, construct
 * objects, redirect the current target for a block and run try, catch and finally bodies. Operands
 * sit on the context's stack with index 0 on top, and Result or Consume drops them, so a value
 * needed after that is retained first. Member reads and writes that miss the quick own-member path
 * meet in ReadMember and WriteMember, which settle generic objects and numeric array indexes
 * themselves and pass other cases on. Inline operands come from the frame's cursor. A thrown value
 * waits in the context's mThrown between bodies.
 */
#include "zin/vm/ZinObjectOpcodes.h"

#include <cstring>

#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"

using namespace ZinOpcodeSupport;

namespace {

// Prototype chains come from script data and may loop.
constexpr int kMaxChain = 256;

ZinString TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s;
}

bool IsNumber(ZinValue* v) { return v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat); }

// A value that holds members: a live object or a clip.
bool HoldsMembers(ZinValue* v) { return (v->IsLive() && v->IsObject()) || ZinAsClip(v); }

bool IsProtoName(const ZinString& text) { return text.CStr()[0] == '_' && std::strcmp(text.CStr(), "__proto__") == 0; }

// A generic object's member write: the direct variable write stores into its table, keeping its
// handler flags.
void WriteGenericMember(ZinScriptObject* object, const ZinString& text, ZinValue* value) {
    object->mTable.Set(text, value);
    // The last argument is true when the stored value is not live.
    ZinUpdateHandlerFlagsForMember(&object->mTable, object, text, !value->IsLive());
    if (IsProtoName(text)) object->SetFlag(1);
}

// The member read of GetMember: the object's own members (clip properties, built-ins), its table
// and __proto__ chain; no globals.
ZinValue* ReadMember(ZinExecContext* c, ZinValue* object, ZinValue* name) {
    if (object->IsLiveType(kZinTypeObject)) {
        // A generic object: what the direct variable read does for it, without its general steps.
        if (!name->IsLive()) return gZinUndefined;
        ZinString scratch;
        return ZinReadGenericMember(static_cast<ZinScriptObject*>(object), ZinConvertText::GetStringRef(name, scratch));
    }
    if (!object->IsLive() && !ZinAsClip(object)) return gZinUndefined;
    if (!name->IsLive()) return gZinUndefined;
    // These values have no table lookup here: the host is asked by name, and a missing callback or
    // a null answer reads as undefined.
    if (object->TypeCode() == kZinTypeExtern) {
        if (!gZinHostCallbacks.GetHostVariable) return gZinUndefined;
        ZinValue* v = gZinHostCallbacks.GetHostVariable(TextOf(name).CStr());
        return v ? v : gZinUndefined;
    }
    // Only a numeric name is an index; a string such as "0" goes on to the named lookup below.
    // With length 3, indexes 0 to 2 read elements, while 3 and -1 read undefined.
    if (object->IsLiveType(kZinTypeArray) && IsNumber(name)) {
        auto* array = static_cast<ZinArray*>(object);
        const int32_t i = ZinToInteger(name);
        return i >= 0 && i < array->Length() ? array->GetElement(i) : gZinUndefined;
    }
    ZinString scratch;
    const ZinString& text = ZinConvertText::GetStringRef(name, scratch);
    ZinValue* v = ZinVariables::Get(c, object, nullptr, text, true, false, true);
    return v ? v : gZinUndefined;
}

void WriteMember(ZinExecContext* c, ZinActionFrame* f, ZinValue* object, ZinValue* name, ZinValue* value) {
    if (object->IsLiveType(kZinTypeObject)) {
        ZinString scratch;
        WriteGenericMember(static_cast<ZinScriptObject*>(object), ZinConvertText::GetStringRef(name, scratch), value);
        return;
    }
    if (object->IsLiveType(kZinTypeArray) && IsNumber(name)) {
        // A negative index stores nothing.
        const int32_t i = ZinToInteger(name);
        if (i >= 0) static_cast<ZinArray*>(object)->SetAt(i, value);
        return;
    }
    if (object->IsLiveType(kZinTypeExtern)) {
        object->SetMember(object, TextOf(name), value);
        return;
    }
    ZinString scratch;
    const ZinString& text = ZinConvertText::GetStringRef(name, scratch);
    // A write to something that holds no members is dropped without an error; the caller still
    // consumes its operands.
    if (!HoldsMembers(object)) return;
    ZinVariables::Set(c, object, f->mCurrentTarget, text, value, true, false, true);
    // Gives a clip the same mark that WriteGenericMember sets on a generic object when its
    // __proto__ is assigned.
    if (IsProtoName(text) && ZinAsClip(object)) object->SetFlag(1);
}

// Runs one body of a Try statement as a bounded block, leaving the stack as it found it.
void RunBody(ZinExecContext* c, ZinActionFrame* f, const uint8_t* body, uint32_t size) {
    const int32_t depth = c->mStack.mCount;
    // The mask clears the top bit, so the length stays non-negative as a signed number.
    c->Execute(body, f->mBaseTarget, int32_t(size & 0x7FFFFFFF), f->mRootRecord, f->mImage, f->mMovieValues,
               f->mMovieValueCount);
    if (c->mStack.mCount > depth) c->PopN(c->mStack.mCount - depth);
}

void StoreCaught(ZinExecContext* c, ZinActionFrame* f, uint8_t flags, uint8_t reg, const char* name, ZinValue* value) {
    // Flag 4 puts the caught value in a register. Without it the value becomes a named variable:
    // in the activation of a running script function, otherwise on the base target.
    if (flags & 4) {
        ZinRegisters::Set(reg, value);
        return;
    }
    ZinValue* running = c->mCurrentFunction;
    if (ZinIsScriptFunction(running)) {
        // The activation is made only when something needs it. If that fails, the value is not
        // stored and the catch body still runs.
        if (!gZinCurrentActivation) ZinCreateFrameStackObject(static_cast<ZinFunction*>(running));
        if (gZinCurrentActivation) gZinCurrentActivation->GetPropertyTable()->Set(ZinString(name), value);
        return;
    }
    ZinVariables::Set(c, f->mBaseTarget, nullptr, ZinString(name), value, true, true, false, f->mBaseTarget);
}

// Pushes the object made by construction (dropping the reference construction holds), or undefined.
void PushConstructed(ZinExecContext* c, ZinValue* object) {
    if (!object) {
        c->Push(gZinUndefined);
        return;
    }
    // Pushed before the release, so the object is on the stack when construction's reference goes.
    c->Push(object);
    object->Release();
}

// n from the stack, bounded by what lies above the block's base.
int32_t CountWithin(ZinExecContext* c, ZinValue* count, int32_t perItem) {
    const int32_t n = ZinToInteger(count);
    // With 7 values available and 2 per item, at most 3 items fit: a count of 10 becomes 3, and -1
    // becomes 0.
    const int32_t most = Available(c) / perItem;
    return n < 0 ? 0 : n > most ? most : n;
}

}  // namespace

namespace ZinOp {

void GetMemberGeneral(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* name = Operand(c, 0);
    Result(c, 2, ReadMember(c, Operand(c, 1), name));
}

void SetMemberGeneral(ZinExecContext* c, ZinActionFrame* f) {
    // From the top the stack holds the value, the name and the object.
    WriteMember(c, f, Operand(c, 2), Operand(c, 1), Operand(c, 0));
    Consume(c, 3);
    DrainIfStackEmpty(c);
}

void GetMember(ZinExecContext* c, ZinActionFrame* f) {
    // The general path reads the same operands again, so the quick one must leave them in place
    // when it declines.
    if (!GetOwnMember(c)) GetMemberGeneral(c, f);
}

void GetMemberInline(ZinExecContext* c, ZinActionFrame* f) {
    // The name comes from the instruction stream and has no stack slot holding it, so it is
    // retained across the read.
    ZinValue* name = ZinStringAnswer(ZinString(ReadText(f)));
    ZinRetain(name);
    Result(c, 1, ReadMember(c, Operand(c, 0), name));
    ZinDrop(name);
}

void GetMemberConstant8(ZinExecContext* c, ZinActionFrame* f) {
    // The pool index is a single byte, and the cursor must step past it before the next
    // instruction is read.
    ZinValue* name = PoolEntry(c, *f->mCursor++);
    Result(c, 1, ReadMember(c, Operand(c, 0), name));
}

void SetMember(ZinExecContext* c, ZinActionFrame* f) {
    if (!SetOwnMember(c)) SetMemberGeneral(c, f);
}

void SetMemberString(ZinExecContext* c, ZinActionFrame* f) {
    // Here the inline text is the value being stored; the name and the object come from the stack.
    ZinValue* text = ZinStringAnswer(ZinString(ReadText(f)));
    ZinRetain(text);
    WriteMember(c, f, Operand(c, 1), Operand(c, 0), text);
    ZinDrop(text);
    Consume(c, 2);
    DrainIfStackEmpty(c);
}

void Delete(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* object = Operand(c, 1);
    if (HoldsMembers(object)) {
        // Takes the route of a variable write with null in place of the value. The answer pushed
        // below is 1 whether or not the operand held members.
        ZinVariables::Set(c, object, f->mCurrentTarget, TextOf(Operand(c, 0)), nullptr, true, true, true,
                          f->mBaseTarget);
    }
    Result(c, 2, ZinIntegerAnswer(1));
}

void Delete2(ZinExecContext* c, ZinActionFrame* f) {
    ZinVariables::Set(c, f->mBaseTarget, f->mCurrentTarget, TextOf(Operand(c, 0)), nullptr, true, true, false,
                      f->mBaseTarget);
    Result(c, 1, ZinIntegerAnswer(1));
}

void InitObject(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* count = Operand(c, 0);
    // Consume drops the stack's hold on the count, which is still read afterwards. It has to leave
    // the stack first, so that CountWithin measures only the pairs.
    count->AddRef();
    Consume(c, 1);
    const int32_t pairs = CountWithin(c, count, 2);
    count->Release();
    ZinValue* object = c->NewObject(f->mBaseTarget, nullptr, ZinString("object"), 0, true);
    if (object && object->TypeCode() != kZinTypeExtension) {
        if (ZinPropertyTable* table = object->GetPropertyTable()) {
            for (int32_t i = 0; i < pairs; ++i) {
                ZinString scratch;
                // Each pair has its value above its name: for i = 1 the value is operand 2 and the
                // name operand 3. The topmost pair is stored first.
                table->Set(ZinConvertText::GetStringRef(Operand(c, 2 * i + 1), scratch), Operand(c, 2 * i));
            }
        }
    }
    // The pairs leave the stack even when no object could be made; undefined is pushed then.
    Consume(c, 2 * pairs);
    PushConstructed(c, object);
}

void NewObjectOp(ZinExecContext* c, ZinActionFrame* f) {
    // The name is copied as text, so it outlives its operand. The arguments stay on the stack for
    // NewObject to find.
    const ZinString name = TextOf(Operand(c, 0));
    ZinValue* count = Operand(c, 1);
    count->AddRef();
    Consume(c, 2);
    const int32_t n = CountWithin(c, count, 1);
    count->Release();
    PushConstructed(c, c->NewObject(f->mBaseTarget, f->mCurrentTarget, name, n, true));
}

void NewMethod(ZinExecContext* c, ZinActionFrame*) {
    const ZinString name = TextOf(Operand(c, 0));
    Consume(c, 1);
    ZinValue* object = Operand(c, 0);
    ZinValue* count = Operand(c, 1);
    // Both values are used after their operands are consumed; the object is held until
    // construction is over because it is also passed to Construct.
    object->AddRef();
    count->AddRef();
    Consume(c, 2);
    const int32_t n = CountWithin(c, count, 1);
    count->Release();
    // The class is the object's member of that name; an empty name is the object itself.
    ZinValue* classValue = ZinVariables::Get(c, object, nullptr, name, true, false, false);
    PushConstructed(c, c->Construct(classValue, object, name, n, true));
    object->Release();
}

void Enumerate(ZinExecContext* c, ZinActionFrame* f) {
    // An empty stack gets an undefined operand, so the steps below have something to replace.
    if (Available(c) < 1) c->Push(gZinUndefined);
    ZinValue* top = Operand(c, 0);
    ZinValue* object = top;
    // A string operand names a variable to look up; other values are enumerated themselves.
    if (const ZinString* name = ZinStringOf(top)) {
        object = ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, *name, true, true, false);
    }
    if (!object) object = gZinUndefined;
    // Replacing the operand below may drop the last other reference to the object, so it is held
    // for the whole walk.
    object->AddRef();
    // The end marker the loop reads last takes the operand's place.
    Result(c, 1, gZinUndefined);
    ZinValue* link = object;
    for (int steps = 0; link && steps < kMaxChain; ++steps) {
        ZinPropertyTable* table = link->IsLive() || ZinAsClip(link) ? link->GetPropertyTable() : nullptr;
        if (!table) break;
        for (ZinPropertySlot* slot = table->First(); slot; slot = table->Next(slot)) {
            const char* text = slot->mName->mText;
            // Both names are skipped in any letter case. Nothing checks for duplicates: a name
            // present in the object and in its prototype is pushed twice.
            if (ZinStrCaseCompare(text, "__proto__") == 0 || ZinStrCaseCompare(text, "prototype") == 0) continue;
            ZinValue* name = ZinStringAnswer(slot->Name());
            // When a push fails the walk ends early, leaving the names pushed so far above the end
            // marker.
            if (!c->Push(name)) {
                object->Release();
                return;
            }
        }
        link = table->Proto();
    }
    object->Release();
}

void With(ZinExecContext* c, ZinActionFrame* f) {
    const uint32_t distance = ReadWord(f);
    // The distance counts from the byte after the word, so it is added once ReadWord has moved the
    // cursor.
    const uint8_t* end = f->mCursor + distance;
    ZinValue* value = Operand(c, 0);
    ZinValue* target = value->IsLive() || ZinAsClip(value)
                           ? ZinVariables::ResolveTarget(f->mBaseTarget, nullptr, value)
                           : nullptr;
    // The new target is retained before the old one is released, since both may be the same
    // object. It must also be held before Consume drops the operand.
    if (target) target->AddRef();
    if (f->mCurrentTarget) f->mCurrentTarget->Release();
    f->mCurrentTarget = target;
    if (target) {
        f->mWithEnd = end;
    } else {
        // Without a target the body is skipped by moving the cursor to its end, and no end is left
        // to watch for.
        f->mWithEnd = nullptr;
        f->mCursor = end;
    }
    Consume(c, 1);
}

void Try(ZinExecContext* c, ZinActionFrame* f) {
    // The aligned record has a 20-byte head: three body sizes, the flags at byte 12, the register
    // at 15 and the name's offset into the image at 16. The bodies follow without gaps. Sizes 8,
    // 12 and 4 put the catch body at 28, the finally body at 40 and the next instruction at 44.
    const uint8_t* record = AlignUp(f->mCursor);
    uint32_t sizes[3];
    std::memcpy(sizes, record, sizeof(sizes));
    const uint8_t flags = record[12];
    const uint8_t reg = record[15];
    uint32_t nameOffset = 0;
    std::memcpy(&nameOffset, record + 16, 4);
    const char* name = (flags & 4) || !f->mImage ? "" : reinterpret_cast<const char*>(f->mImage + nameOffset);
    const uint8_t* tryBody = record + 20;
    const uint8_t* catchBody = tryBody + sizes[0];
    const uint8_t* finallyBody = catchBody + sizes[1];
    // 1.
    const int32_t depth = c->mStack.mCount;
    f->mCursor = finallyBody + sizes[2];
    // 2.
    RunBody(c, f, tryBody, sizes[0]);
    // 3.
    if (c->mThrown && (flags & 1)) {
        // The pending slot is emptied before the catch body runs, so that anything found there
        // later was thrown anew. The reference passes to this local and is released once the value
        // is stored.
        ZinValue* thrown = c->mThrown;
        c->mThrown = nullptr;
        StoreCaught(c, f, flags, reg, name, thrown);
        thrown->Release();
        RunBody(c, f, catchBody, sizes[1]);
    }
    // 4.
    if (flags & 2) {
        // A value still pending, uncaught or thrown by the catch body, is set aside so the finally
        // body starts with none.
        ZinValue* held = c->mThrown;
        c->mThrown = nullptr;
        RunBody(c, f, finallyBody, sizes[2]);
        if (held) {
            // A throw from the finally body replaces the held value, which is then released;
            // otherwise the held value is put back for the enclosing code.
            if (c->mThrown) {
                held->Release();
            } else {
                c->mThrown = held;
            }
        }
    }
    // 5.
    if (c->mStack.mCount > depth) c->PopN(c->mStack.mCount - depth);
}

}  // namespace ZinOp
