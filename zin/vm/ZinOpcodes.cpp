/*
 * Runs the opcodes that need no member access: stack and register moves, the constant pool,
 * comparisons, logic, branches, type tests, class linking and array literals. A handler takes its
 * inline operands from the frame's cursor, peeks at its stack operands with Operand, and then pops
 * them with Consume or replaces them with Result. That order matters, because popping may release
 * a value still in use. The functions outside the ZinOp namespace walk prototype chains and
 * interface lists, which InstanceOf and CastOp rely on. A table built at compile time ties opcode
 * numbers to handlers.
 */
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinOpcodes.h"

#include <cmath>
#include <cstring>

#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinValue.h"

namespace {

using namespace ZinOpcodeSupport;

// ---- operands ----


bool BothLiveIntegers(ZinValue* a, ZinValue* b) {
    return a->IsLiveType(kZinTypeInteger) && b->IsLiveType(kZinTypeInteger);
}
// Unchecked cast: the caller must already know that the type code is integer.
int32_t IntOf(ZinValue* v) { return static_cast<ZinIntegerValue*>(v)->mValue; }

// The version rule: from version 7 a comparison with an undefined operand answers undefined.
bool VersionRule(ZinExecContext* c, ZinValue* a, ZinValue* b) {
    // On true, both operands have already given way to the result, so the caller must return at
    // once; a second Result would eat two more entries. Under version 7 nothing is touched, and
    // the caller goes on to convert the undefined operand.
    if (gZinScriptVersion >= 7 && (!a->IsLive() || !b->IsLive())) {
        Result(c, 2, gZinUndefined);
        return true;
    }
    return false;
}

ZinValue* Truth(bool b) { return b ? static_cast<ZinValue*>(gZinTrue) : gZinFalse; }

// Native functions are left out; TypeOf and ImplementsOp test for them separately.
bool IsScriptFunction(ZinValue* v) {
    const uint32_t t = v->TypeCode();
    return v->IsLive() && (t == kZinTypeFunction || t == kZinTypeFunction2 || t == kZinTypeFunction3);
}

// Null when there is no object pool or it has no memory to give. EnsurePrototype passes that on,
// and its callers check for it before linking.
ZinValue* NewPrototype() {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinPrototype)) : nullptr;
    return memory ? ZinConstructAt<ZinPrototype>(memory) : nullptr;
}

// The prototype link of a function's table, made when missing.
ZinValue* EnsurePrototype(ZinValue* function) {
    ZinPropertyTable* table = function->GetPropertyTable();
    if (!table) return nullptr;
    if (!table->Prototype()) {
        ZinValue* prototype = NewPrototype();
        if (!prototype) return nullptr;
        table->SetPrototype(prototype);
    }
    return table->Prototype();
}

ZinValue* NewString(const char* text) { return ZinStringValue::Create(text); }

}  // namespace

// Goes by the type code alone, so a value that is no longer live passes too. A script object type
// missing from this list gets null, and then has no interface count or list as far as the two
// functions below can tell.
ZinScriptObject* ZinAsScriptObject(ZinValue* v) {
    if (!v) return nullptr;
    switch (v->TypeCode()) {
    case kZinTypeNativeFunction:
    case kZinTypeSound:
    case kZinTypeArray:
    case kZinTypeScriptColor:
    case kZinTypeObject:
    case kZinTypeDate:
    case kZinTypeMovieClip:
    case kZinTypeXml:
    case kZinTypeLoadVars:
    case kZinTypeTextFormat:
    case kZinTypeError:
    case kZinTypeStringObject:
    case kZinTypeFunction:
    case kZinTypeFunction2:
    case kZinTypeFunction3:
    case kZinTypeMovieClipLoader: return static_cast<ZinScriptObject*>(v);
    default: return nullptr;
    }
}

// The count sits in the object's flag bits and the list in an ordinary member. The count is
// written even when null is returned, and a count of zero answers without looking the member up.
ZinValue* ZinGetInterfaces(ZinValue* prototype, int32_t* count) {
    ZinScriptObject* o = ZinAsScriptObject(prototype);
    *count = o ? int32_t(o->mFlags & ZinObjectFlags::kInterfaceCountMask) : 0;
    if (*count == 0) return nullptr;
    return o->mTable.Get(ZinString(kZinInterfacesName));
}

void ZinSetInterfaces(ZinValue* prototype, ZinValue* list, int32_t count) {
    ZinScriptObject* o = ZinAsScriptObject(prototype);
    if (!o) return;
    o->mTable.Set(ZinString(kZinInterfacesName), list);
    // The other flag bits survive. Only the low byte of the count is kept, so counts up to 255 are
    // stored as given.
    o->mFlags = (o->mFlags & ~ZinObjectFlags::kInterfaceCountMask) | (uint32_t(count) & 0xFF);
}

bool ZinImplementsInterface(ZinValue* p, ZinValue* interface) {
    // The __proto__ chain, bounded: script data may loop.
    ZinValue* link = p;
    // The link moves on before it is compared, so p itself never matches, only what lies above it
    // on the chain.
    for (int steps = 0; link && link->IsObject() && steps < 256; ++steps) {
        ZinPropertyTable* table = link->GetPropertyTable();
        link = table ? table->Proto() : nullptr;
        if (link && link == interface) return true;
    }
    int32_t count = 0;
    ZinValue* list = ZinGetInterfaces(p, &count);
    if (list && list->IsLiveType(kZinTypeArray)) {
        auto* array = static_cast<ZinArray*>(list);
        // Count and list are stored apart, so the loop stops at the smaller: a count of 3 with 2
        // elements looks at 2. Only p's own list is searched, not those further up its chain.
        for (int32_t i = 0; i < count && i < array->Length(); ++i) {
            if (array->GetElement(i) == interface) return true;
        }
    }
    return false;
}

bool ZinInstanceOf(ZinValue* v, ZinValue* c) {
    if (!v || !c) return false;
    // Without two objects there is no chain to walk, so equal type codes decide: two strings
    // match. A script function or generic object on the left never matches here.
    if (!v->IsObject() || !c->IsObject()) {
        if (IsScriptFunction(v) || v->IsLiveType(kZinTypeObject)) return false;
        return v->TypeCode() == c->TypeCode();
    }
    ZinPropertyTable* ctable = c->GetPropertyTable();
    ZinValue* p = ctable ? ctable->Prototype() : nullptr;
    // Only generic objects also have their interface list searched; clips and other objects are
    // judged by their chain alone.
    if (v->IsLiveType(kZinTypeObject)) return ZinImplementsInterface(v, p);
    if (ZinAsClip(v)) {
        // Anywhere on the chain of the clip's member table.
        ZinValue* link = v->GetPropertyTable() ? v->GetPropertyTable()->Proto() : nullptr;
        for (int steps = 0; link && steps < 256; ++steps) {
            if (link == p) return true;
            ZinPropertyTable* table = link->GetPropertyTable();
            link = table ? table->Proto() : nullptr;
        }
        return false;
    }
    // The same walk as in ZinImplementsInterface: v itself is not compared, and a constructor
    // without a prototype matches nothing, since a null link ends the loop.
    ZinValue* link = v;
    for (int steps = 0; link && link->IsObject() && steps < 256; ++steps) {
        ZinPropertyTable* table = link->GetPropertyTable();
        link = table ? table->Proto() : nullptr;
        if (link && link == p) return true;
    }
    return false;
}

// Lets StrictEquals treat an empty clip exactly like undefined; every other value passes through
// unchanged.
ZinValue* ZinEmptyClipAsUndefined(ZinValue* value) {
    ZinInstance* clip = ZinAsClip(value);
    return clip && clip->Kind() == kZinInstEmpty ? static_cast<ZinValue*>(gZinUndefined) : value;
}

namespace ZinOp {

// Both only raise the flag. The stack is left alone, so a value being returned stays on top of it.
void End(ZinExecContext*, ZinActionFrame* f) { f->mStop = 1; }
void Return(ZinExecContext*, ZinActionFrame* f) { f->mStop = 1; }

// Play plays the SetTarget target when it is a clip, else the running clip; Stop stops the running
// clip only. Neither acts for a running clip that is removed or empty.
void Play(ZinExecContext*, ZinActionFrame* f) {
    // Any live base target will do (an object's method may play the clip SetTarget chose); only an
    // empty clip blocks it.
    ZinValue* base = f->mBaseTarget;
    ZinInstance* running = ZinAsClip(base);
    if (!base || !base->IsLive() || (running && running->Kind() == kZinInstEmpty)) return;
    // The chosen target wins over the running clip. With a live base that is not a clip and no
    // clip as target, nothing happens.
    if (ZinInstance* target = ZinAsClip(f->mCurrentTarget)) {
        target->SetPlaying(true);
        return;
    }
    if (running) running->SetPlaying(true);
}

void Stop(ZinExecContext*, ZinActionFrame* f) {
    ZinInstance* running = ZinAsClip(f->mBaseTarget);
    if (running && running->IsLive() && running->Kind() != kZinInstEmpty) running->SetPlaying(false);
}

// Moves neither the cursor nor the stack.
void Nothing(ZinExecContext*, ZinActionFrame*) {}

void ConstantPool(ZinExecContext* c, ZinActionFrame* f) {
    // Both words are read before any early return, so the cursor ends up past the instruction even
    // when the pool is rejected.
    const uint32_t count = ReadWord(f);
    const uint32_t slots = ReadWord(f);
    // The old pool goes first. If a check below fails, the pool stays empty and PoolEntry answers
    // undefined for every index, rather than reading entries of the previous pool.
    c->mConstants = nullptr;
    c->mConstantCount = 0;
    if (count == 0 || !f->mImage) return;
    // The slots of one instruction are numbered consecutively: the pool is a run of movie values.
    uint32_t first;
    std::memcpy(&first, f->mImage + slots, 4);
    // Summed in 64 bits so that it cannot wrap: first 0xFFFFFFFF with count 2 would come to 1 in
    // 32 bits and pass.
    if (uint64_t(first) + count > f->mMovieValueCount) return;
    // The pool points straight into the movie's values without copying or retaining them, so it is
    // usable only while that array exists.
    c->mConstants = const_cast<ZinValue**>(f->mMovieValues + first);
    c->mConstantCount = int32_t(count);
}

void StoreRegister(ZinExecContext* c, ZinActionFrame* f) {
    // The value is only peeked at and stays on the stack; with no operand, undefined is stored.
    ZinRegisters::Set(StoreRegisterIndexAt(f->mCursor), Operand(c, 0));
}

void Push(ZinExecContext* c, ZinActionFrame* f) { PushAt(c, f->mCursor, f); }

void PushConstantByte(ZinExecContext* c, ZinActionFrame* f) { c->Push(PoolEntry(c, *f->mCursor++)); }

void PushConstantWord(ZinExecContext* c, ZinActionFrame* f) {
    // Low byte first and without alignment: bytes 0x34 0x12 give index 0x1234.
    const uint32_t index = uint32_t(f->mCursor[0]) | (uint32_t(f->mCursor[1]) << 8);
    f->mCursor += 2;
    c->Push(PoolEntry(c, index));
}

void PushRegisterByte(ZinExecContext* c, ZinActionFrame* f) { PushRegisterByteAt(c, f->mCursor); }

void PushGlobal(ZinExecContext* c, ZinActionFrame*) { c->Push(gZinGlobalObject ? static_cast<ZinValue*>(gZinGlobalObject) : gZinUndefined); }
void PushTrue(ZinExecContext* c, ZinActionFrame*) { c->Push(gZinTrue); }
void PushFalse(ZinExecContext* c, ZinActionFrame*) { c->Push(gZinFalse); }
// Null is pushed as the undefined value itself, so later opcodes cannot tell the two apart.
void PushNull(ZinExecContext* c, ZinActionFrame*) { c->Push(gZinUndefined); }
void PushUndefined(ZinExecContext* c, ZinActionFrame*) { c->Push(gZinUndefined); }

void PushDuplicate(ZinExecContext* c, ZinActionFrame*) { c->Push(Operand(c, 0)); }

void StackSwap(ZinExecContext* c, ZinActionFrame*) {
    // With fewer than two operands a swap would reach below the block's base and disturb entries
    // that are not this block's. The swap itself only exchanges pointers, so no reference counts
    // change.
    if (Available(c) < 2) return;
    ZinValue** items = c->mStack.mItems;
    const int32_t top = c->mStack.mCount - 1;
    ZinValue* t = items[top];
    items[top] = items[top - 1];
    items[top - 1] = t;
}

void Throw(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* thrown = Operand(c, 0);
    // The new reference is taken before the old one is released, because both may be the same
    // value, and before the pop, which may drop the stack's reference to it.
    thrown->AddRef();
    if (c->mThrown) c->mThrown->Release();
    c->mThrown = thrown;
    Consume(c, 1);
}

void Extends(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* superclass = Operand(c, 0);
    ZinValue* subclass = Operand(c, 1);
    // The superclass, on top, may be any object, but the subclass must be a script function.
    // Otherwise the two operands are just popped.
    if (superclass->IsObject() && IsScriptFunction(subclass)) {
        ZinValue* superPrototype = EnsurePrototype(superclass);
        ZinValue* subPrototype = EnsurePrototype(subclass);
        if (superPrototype && subPrototype) {
            if (const char* name = superclass->GetTypeName()) superPrototype->SetName(ZinString(name));
            if (const char* name = subclass->GetTypeName()) subPrototype->SetName(ZinString(name));
            subPrototype->SetMember(subPrototype, ZinString("__constructor__"), superclass);
            superclass->SetFlag(1);
            subclass->SetFlag(1);
            // This link is what the chain walks follow: an object whose link is the subclass's
            // prototype reaches that in one step and the superclass's in two, so it counts as an
            // instance of both.
            subPrototype->GetPropertyTable()->SetProto(superPrototype);
        }
    }
    Consume(c, 2);
}

void DropArgumentsAndBranch(ZinExecContext* c, ZinActionFrame* f) {
    int32_t offset;
    // Read in place, without aligning or moving the cursor; the cursor moves once, at the end.
    std::memcpy(&offset, f->mCursor, 4);
    ZinValue* popped = Operand(c, 0);
    // Everything needed from the popped value is worked out before Consume, which may release it.
    bool wasGlobal = popped == static_cast<ZinValue*>(gZinGlobalObject);
    int32_t more = popped->IsLiveType(kZinTypeInteger) ? IntOf(popped) : -1;
    Consume(c, 1);
    // A global object on top means that the count lies one below. With a, b, 2, global on the
    // stack, global and 2 are popped, then b and a. A count that is not a live integer becomes -1
    // and drops nothing more.
    if (wasGlobal) {
        popped = Operand(c, 0);
        more = popped->IsLiveType(kZinTypeInteger) ? IntOf(popped) : -1;
        Consume(c, 1);
    }
    if (more > 0) Consume(c, more);
    if (!c->mSkipFlag) {
        f->mCursor += 4;
    } else if (offset >= 0 || ZinTakeScriptStep(c)) {
        // Counted from the start of the offset word, unlike Branch, which counts from just past
        // it: offset 10 lands 6 bytes after the word. A backward move costs a step, and with the
        // budget spent the cursor stays.
        f->mCursor += offset;
    }
}

void CastOp(ZinExecContext* c, ZinActionFrame*) {
    // A short stack gets back as many undefined values as it had operands: one for one, none for
    // none. InstanceOf does the same.
    if (Available(c) < 2) {
        const int32_t n = Available(c);
        for (int32_t i = 0; i < n; ++i) {
            Consume(c, 1);
        }
        for (int32_t i = 0; i < n; ++i) c->Push(gZinUndefined);
        return;
    }
    // The value is on top and the constructor below it, the reverse of InstanceOf.
    ZinValue* o = Operand(c, 0);
    ZinValue* constructor = Operand(c, 1);
    // The value may be its own result. That works because Result retains it before releasing the
    // operands.
    Result(c, 2, ZinInstanceOf(o, constructor) ? o : gZinUndefined);
}

void InstanceOf(ZinExecContext* c, ZinActionFrame*) {
    if (Available(c) < 2) {
        const int32_t n = Available(c);
        Consume(c, n);
        for (int32_t i = 0; i < n; ++i) c->Push(gZinUndefined);
        return;
    }
    ZinValue* constructor = Operand(c, 0);
    ZinValue* v = Operand(c, 1);
    Result(c, 2, Truth(ZinInstanceOf(v, constructor)));
}

void TypeOf(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* v = Operand(c, 0);
    const char* name = "";
    const uint32_t t = v->TypeCode();
    // Liveness comes first, because most of the tests below look at the type code only.
    if (!v->IsLive()) {
        name = "undefined";
    } else if (t == kZinTypeBoolean) {
        name = "boolean";
    } else if (t == kZinTypeFloat || t == kZinTypeInteger) {
        name = "number";
    } else if (v->IsString()) {
        name = "string";
    } else if (t == kZinTypeArray || t == kZinTypeObject) {
        name = "object";
    } else if (t == kZinTypeNone) {
        name = "null";
    } else if (IsScriptFunction(v) || t == kZinTypeNativeFunction) {
        name = "function";
    } else if (ZinInstance* clip = ZinAsClip(v)) {
        const uint32_t kind = clip->Kind();
        // An empty clip answers as undefined here too, in line with StrictEquals.
        name = kind == kZinInstSprite || kind == kZinInstMovie || kind == kZinInstCustomControl ? "movieclip"
               : kind == kZinInstEmpty                                                        ? "undefined"
                                                                                              : "object";
    }
    Result(c, 1, NewString(name));
}

void AsciiToChar(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* v = Operand(c, 0);
    if (!v->IsLive()) {
        Result(c, 1, gZinUndefined);
        return;
    }
    // Only the low byte counts: 321 becomes 65, the letter A.
    const char byte = char(ZinToInteger(v) & 0xFF);
    ZinStringValue* s = ZinStringValue::Create("");
    if (s && byte != 0) {
        s->mString.AssignBytes(&byte, 1);
    } else if (s) {
        // A one-byte text holding a NUL.
        if (s->mString.Reserve(1, 0, 0, true, 1)) s->mString.MutableText()[0] = 0;
    }
    // If the string could not be created, s is null and Result puts undefined in its place.
    Result(c, 1, s);
}

void PushInlineString(ZinExecContext* c, ZinActionFrame* f) {
    const uint32_t offset = ReadWord(f);
    c->Push(f->mImage ? static_cast<ZinValue*>(NewString(reinterpret_cast<const char*>(f->mImage + offset))) : gZinUndefined);
}

namespace {
// Pushes the name as text, to be looked up later, whereas PushGlobal pushes the object itself.
void PushWellKnown(ZinExecContext* c, const char* name) {
    ZinStringValue* s = ZinStringValue::Create("");
    if (s) s->mString.Assign(ZinWellKnownName(ZinWellKnownSlot(name)));
    c->Push(s ? static_cast<ZinValue*>(s) : gZinUndefined);
}
}  // namespace

void PushGlobalName(ZinExecContext* c, ZinActionFrame*) { PushWellKnown(c, "_global"); }
void PushThisName(ZinExecContext* c, ZinActionFrame*) { PushWellKnown(c, "this"); }

void Equals(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (VersionRule(c, a, b)) return;
    // Two integers compare exactly. Anything else is converted to numbers and matches within
    // 0.001, so 2 equals 2.0005; a NaN equals nothing, as its difference is never below the limit.
    const bool r = BothLiveIntegers(a, b) ? IntOf(a) == IntOf(b) : std::fabs(ZinToNumber(b) - ZinToNumber(a)) < 0.001f;
    Result(c, 2, Truth(r));
}

void Less(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (VersionRule(c, a, b)) return;
    // No tolerance here, and text is converted to numbers. Greater orders two texts as text, so
    // the two are not mirror images and cannot stand in for each other.
    const bool r = BothLiveIntegers(a, b) ? IntOf(a) < IntOf(b) : ZinToNumber(a) < ZinToNumber(b);
    Result(c, 2, Truth(r));
}

void And(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (VersionRule(c, a, b)) return;
    // Neither operand is skipped, as both are on the stack already. A NaN is not equal to zero, so
    // it counts as true here and in Or.
    const bool r = BothLiveIntegers(a, b) ? (IntOf(a) != 0 && IntOf(b) != 0)
                                          : !(ZinToNumber(a) == 0.0f || ZinToNumber(b) == 0.0f);
    Result(c, 2, Truth(r));
}

void Or(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (VersionRule(c, a, b)) return;
    const bool r = BothLiveIntegers(a, b) ? (IntOf(a) | IntOf(b)) != 0 : (ZinToNumber(a) != 0.0f || ZinToNumber(b) != 0.0f);
    Result(c, 2, Truth(r));
}

// The version rule does not apply: undefined is converted to a boolean like any other value, and
// the result is always true or false.
void Not(ZinExecContext* c, ZinActionFrame*) { Result(c, 1, Truth(!ZinToBoolean(Operand(c, 0)))); }

void Greater(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (VersionRule(c, a, b)) return;
    bool r;
    const ZinString* ta = ZinStringOf(a);
    const ZinString* tb = ZinStringOf(b);
    // Two texts compare byte by byte, so "10" is not greater than "9", since the character 1 sorts
    // before 9. A float on either side calls for a number comparison; all other pairs are compared
    // as integers.
    if (ta && tb) {
        r = std::strcmp(ta->CStr(), tb->CStr()) > 0;
    } else if (a->IsLiveType(kZinTypeFloat) || b->IsLiveType(kZinTypeFloat)) {
        r = ZinToNumber(a) > ZinToNumber(b);
    } else {
        r = ZinToInteger(a) > ZinToInteger(b);
    }
    Result(c, 2, Truth(r));
}

void StrictEquals(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = ZinEmptyClipAsUndefined(Operand(c, 0));
    ZinValue* a = ZinEmptyClipAsUndefined(Operand(c, 1));
    bool r;
    // Unlike Equals, this always answers true or false: from version 7 two undefined values are
    // equal, and undefined never equals a live value.
    if (gZinScriptVersion >= 7 && (!a->IsLive() || !b->IsLive())) {
        r = !a->IsLive() && !b->IsLive();
    } else {
        auto isNumber = [](ZinValue* v) { return v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat); };
        // Integers and floats may mix; all other pairs need the same type code. So 2 can equal
        // 2.0, but the text "2" cannot equal the number 2.
        if (!(isNumber(a) && isNumber(b)) && a->TypeCode() != b->TypeCode()) {
            r = false;
        } else {
            const float an = a->TypeCode() == kZinTypeInteger ? float(IntOf(a)) : ZinToNumber(a);
            switch (b->TypeCode()) {
            case kZinTypeString:
            case kZinTypeStringObject: {
                const ZinString* ta = ZinStringOf(a);
                const ZinString* tb = ZinStringOf(b);
                // Compared without regard to case, as the runtime always has.
                r = ta && tb && ta->Length() == tb->Length() && ZinStrCaseCompare(ta->CStr(), tb->CStr()) == 0;
                break;
            }
            case kZinTypeBoolean:
            case kZinTypeInteger: {
                const int32_t bi = ZinToInteger(b);
                r = a->TypeCode() == kZinTypeInteger ? bi == IntOf(a) : std::fabs(float(bi) - an) < 0.001f;
                break;
            }
            case kZinTypeFloat: r = std::fabs(static_cast<ZinFloatValue*>(b)->mValue - an) < 0.001f; break;
            // Other types compare by identity: two separate arrays with the same contents are not
            // equal.
            default: r = a == b; break;
            }
        }
    }
    Result(c, 2, Truth(r));
}

namespace {
void Branch(ZinExecContext* c, ZinActionFrame* f, bool when) {
    // Reading the word moves the cursor past it, so the offset counts from there and a branch not
    // taken simply goes on.
    const int32_t offset = int32_t(ReadWord(f));
    const bool truth = ZinToBoolean(Operand(c, 0));
    Consume(c, 1);
    // Only a backward branch that is taken costs a step, which is what bounds loops. With the
    // budget spent the cursor stays put.
    if (truth == when && (offset >= 0 || ZinTakeScriptStep(c))) f->mCursor += offset;
    DrainIfStackEmpty(c);
}
}  // namespace

void If(ZinExecContext* c, ZinActionFrame* f) { Branch(c, f, true); }
void BranchIfFalse(ZinExecContext* c, ZinActionFrame* f) { Branch(c, f, false); }

void InitArray(ZinExecContext* c, ZinActionFrame*) {
    int32_t n = ZinToInteger(Operand(c, 0));
    Consume(c, 1);
    const int32_t available = Available(c);
    // A count of 5 with 3 operands left gives 3.
    if (n > available) n = available;  // only what the stack holds
    if (n < 0) n = 0;
    ZinArray* array = ZinNewArray(0, nullptr);
    if (array && n > 0 && array->Reserve(n)) {
        // Element 0 is the topmost operand. The array is filled before the pop, while the stack
        // still holds the values. If Reserve fails the array stays empty, but the operands are
        // popped all the same.
        for (int32_t i = 0; i < n; ++i) array->SetAt(i, Operand(c, i));
    }
    Consume(c, n);
    c->Push(array ? static_cast<ZinValue*>(array) : gZinUndefined);
}

void ImplementsOp(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* constructor = Operand(c, 0);
    int32_t n = ZinToInteger(Operand(c, 1));
    // From the top: constructor, count, then the interfaces. With fewer than two operands this is
    // negative, and the clamp below brings n back to zero.
    const int32_t available = Available(c) - 2;
    if (n > available) n = available;
    if (n < 0) n = 0;
    if (IsScriptFunction(constructor) || constructor->IsLiveType(kZinTypeNativeFunction)) {
        ZinArray* list = ZinNewArray(0, nullptr);
        int32_t collected = 0;
        for (int32_t i = 0; list && i < n; ++i) {
            ZinValue* interface = Operand(c, 2 + i);
            // Skipped entries leave no gaps, because collected only advances on a successful
            // store: A, undefined, B gives prototypes at 0 and 1 and a count of 2.
            if (interface == gZinUndefined || !interface->IsObject()) continue;
            // The prototype is listed rather than the interface itself, because ZinInstanceOf
            // hands ZinImplementsInterface a prototype to compare with. One is made if missing.
            ZinValue* prototype = EnsurePrototype(interface);
            if (prototype && list->SetAt(collected, prototype)) ++collected;
        }
        if (list) ZinSetInterfaces(constructor, list, collected);
    }
    Consume(c, n + 2);
}

}  // namespace ZinOp

namespace {
struct CoreTable {
    ZinOpcodeHandler h[0xBC];
    // Value-initialising h makes every entry null first, so an opcode not assigned here has a null
    // handler in this table.
    constexpr CoreTable() : h() {
        using namespace ZinOp;
        h[0x00] = &End;
        h[0x3E] = &Return;
        h[0x06] = &Play;
        h[0x07] = &Stop;
        for (int op : {0x08, 0x09, 0x29, 0x31, 0x32, 0x35, 0x36, 0x37, 0x65, 0x8A}) h[op] = &Nothing;
        h[0x88] = &ConstantPool;
        h[0x87] = &StoreRegister;
        h[0x96] = &Push;
        h[0xA2] = &PushConstantByte;
        h[0xA3] = &PushConstantWord;
        h[0xB9] = &PushRegisterByte;
        h[0x71] = &PushGlobal;
        h[0x73] = &PushTrue;
        h[0x74] = &PushFalse;
        h[0x75] = &PushNull;
        h[0x76] = &PushUndefined;
        h[0x4C] = &PushDuplicate;
        h[0x4D] = &StackSwap;
        h[0x2A] = &Throw;
        h[0x69] = &Extends;
        h[0x77] = &DropArgumentsAndBranch;
        h[0x2B] = &CastOp;
        h[0x54] = &InstanceOf;
        h[0x44] = &TypeOf;
        h[0x33] = &AsciiToChar;
        h[0xA1] = &PushInlineString;
        h[0x58] = &PushGlobalName;
        h[0x56] = &PushThisName;
        h[0x0E] = &Equals;
        h[0x0F] = &Less;
        h[0x10] = &And;
        h[0x11] = &Or;
        h[0x12] = &Not;
        h[0x67] = &Greater;
        h[0x66] = &StrictEquals;
        h[0x9D] = &If;
        h[0xB8] = &BranchIfFalse;
        h[0x42] = &InitArray;
        h[0x2C] = &ImplementsOp;
    }
};
constexpr CoreTable kCore;
}  // namespace

// Copied entry by entry from a compile-time constant, so the table is ready before any run-time
// initialisation. Eleven rows of 16 give 176 entries and the 12 single ones make 188, which is
// 0xBC; a change of size must be made here and in CoreTable alike.
const ZinOpcodeHandler kZinCoreHandlers[0xBC] = {
#define H(i) kCore.h[i]
#define ROW(b) H(b + 0), H(b + 1), H(b + 2), H(b + 3), H(b + 4), H(b + 5), H(b + 6), H(b + 7), H(b + 8), H(b + 9), \
               H(b + 10), H(b + 11), H(b + 12), H(b + 13), H(b + 14), H(b + 15)
    ROW(0x00), ROW(0x10), ROW(0x20), ROW(0x30), ROW(0x40), ROW(0x50), ROW(0x60), ROW(0x70), ROW(0x80), ROW(0x90),
    ROW(0xA0), H(0xB0), H(0xB1), H(0xB2), H(0xB3), H(0xB4), H(0xB5), H(0xB6), H(0xB7), H(0xB8), H(0xB9), H(0xBA), H(0xBB),
#undef ROW
#undef H
};
