#include "zin/vm/ZinInterpreter.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinObjectOpcodes.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinValue.h"
#include "zin/vm/ZinCalls.h"
#include "zin/vm/ZinClipOpcodes.h"
#include "zin/vm/ZinVariables.h"

using namespace ZinOpcodeSupport;

namespace {

ZinValue* Truth(bool b) { return b ? static_cast<ZinValue*>(gZinTrue) : gZinFalse; }
bool IsInt(ZinValue* v) { return v->IsLiveType(kZinTypeInteger); }
bool IsFloat(ZinValue* v) { return v->IsLiveType(kZinTypeFloat); }
int32_t IntOf(ZinValue* v) { return static_cast<ZinIntegerValue*>(v)->mValue; }
ZinValue* Int(int32_t n) { return ZinIntegerValue::Create(n); }
// A result its holder takes at once (see CreateHeld), with that holder's reference.
ZinValue* HeldInt(int32_t n) {
    ZinValue* v = ZinIntegerValue::CreateHeld(n);
    return v ? v : gZinUndefined;
}
ZinValue* Flt(float f) { return ZinFloatValue::Create(f); }

ZinValue* Str(const ZinString& text) {
    ZinStringValue* v = ZinStringValue::Create("");
    if (v) v->mString.Assign(text);
    return v;
}

// From version 7 an undefined operand makes the result undefined.
bool Version7Undefined(ZinValue* a, ZinValue* b) {
    return gZinScriptVersion >= 7 && (!a->IsLive() || (b && !b->IsLive()));
}

template <class IntOp, class FloatOp>
void Arithmetic(ZinExecContext* c, IntOp intOp, FloatOp floatOp) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    if (IsInt(a) && IsInt(b)) return Result(c, 2, Int(intOp(uint32_t(IntOf(a)), uint32_t(IntOf(b)))));
    Result(c, 2, floatOp(ZinToNumber(a), ZinToNumber(b)));
}

template <class Op>
void Bitwise(ZinExecContext* c, Op op) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    Result(c, 2, Int(op(ZinToInteger(a), ZinToInteger(b))));
}

bool HasDot(ZinValue* v) {
    ZinString scratch;
    return std::strchr(ZinConvertText::GetStringRef(v, scratch).CStr(), '.') != nullptr;
}

// A thrown String for an opcode without a handler.
void Invalid(ZinExecContext* c) { c->ThrowLimit(kZinInvalidOpcodeText); }

// The opcodes the loop runs itself, numbered densely so that dispatching is one indexed jump.
enum LoopOp : uint8_t {
    kByTable,
    kLess,
    kIncrement,
    kAdd,
    kSubtract,
    kMultiply,
    kDecrement,
    kPop,
    kJump,
    kPushInt8,
    kStoreRegister,
    kPush,
    kPushRegisterByte,
    kGetMember,
    kSetMember,
    kCallMethod,
};

constexpr std::array<uint8_t, 256> kLoopOps = [] {
    std::array<uint8_t, 256> ops{};
    ops[0x0F] = kLess;
    ops[0x50] = kIncrement;
    ops[0x0A] = kAdd;
    ops[0x0B] = kSubtract;
    ops[0x0C] = kMultiply;
    ops[0x51] = kDecrement;
    ops[0x17] = kPop;
    ops[0x99] = kJump;
    ops[0xB5] = kPushInt8;
    ops[0x87] = kStoreRegister;
    ops[0x96] = kPush;
    ops[0xB9] = kPushRegisterByte;
    ops[0x4E] = kGetMember;
    ops[0x4F] = kSetMember;
    ops[0x52] = kCallMethod;
    return ops;
}();

// The top two operands when both are live Integers (a below b).
inline bool TopIntegers(const ZinExecContext* c, int32_t* a, int32_t* b) {
    if (Available(c) < 2) return false;
    ZinValue* vb = c->mStack.mItems[c->mStack.mCount - 1];
    ZinValue* va = c->mStack.mItems[c->mStack.mCount - 2];
    if (!va || !vb || !IsInt(va) || !IsInt(vb)) return false;
    *a = IntOf(va);
    *b = IntOf(vb);
    return true;
}

// An Integer whose one reference is the one being used (a stack slot or a register): nothing else
// can see it, so it may take a new number in place of a new value being made for the number and it
// being released (its place on the pending-release list, if any, stays as it was).
inline bool HeldOnce(const ZinValue* integer) {
    return (integer->mHeader & (ZinHeader::kStatic | ZinHeader::kRefMask)) == uintptr_t(1) << ZinHeader::kRefShift;
}
// A value whose count a reference taken and given back leaves as it was: static, or held and below
// the maximum (where a further reference would make it static).
inline bool HeldBelowMaximum(const ZinValue* v) {
    const uintptr_t count = v->mHeader & ZinHeader::kRefMask;
    return (v->mHeader & ZinHeader::kStatic) || (count != 0 && count != ZinHeader::kRefMask);
}
inline void Renumber(ZinValue* integer, int32_t number) { static_cast<ZinIntegerValue*>(integer)->mValue = number; }

// The register's slot, when the window has one for it inside the file.
inline ZinValue** RegisterSlotInFile(uint8_t index) {
    ZinValue** base = gZinRegisters.mBase;
    return base && reinterpret_cast<uintptr_t>(base + index) < reinterpret_cast<uintptr_t>(gZinRegisterFileEnd)
               ? base + index
               : nullptr;
}

// A Push whose words are at `words` carrying one value: that value's index among the movie's.
inline bool OnePushedValue(const uint8_t* words, const uint8_t* image, uint32_t* index) {
    uint32_t count, slots;
    std::memcpy(&count, words, 4);
    if (count != 1) return false;
    std::memcpy(&slots, words + 4, 4);
    std::memcpy(index, image + slots, 4);
    return true;
}

// A value whose count `n` references taken before any is given back leave as it was: static, or
// held with room for them below the maximum.
inline bool HeldWithRoomFor(const ZinValue* v, uint32_t n) {
    const uint32_t count = v->RefCount();
    return v->IsStatic() || (count != 0 && count + n <= ZinHeader::kMaxRefCount);
}

// `r.name++;` and `r.name--;`: the register and one value of the movie pushed (the pair the caller
// read), the same two pushed again at `second`, GetMember, Increment or Decrement, SetMember, where
// the register holds a generic object whose own member by that name holds an Integer. The member
// takes the new number with what the seven opcodes leave otherwise (the drain of an emptied stack),
// given room on the stack for the four pushes and every byte inside the block. The pushes and pops
// between change no count for good: the register, the movie and the member hold their values
// throughout, none so near the maximum that a reference taken would make it static. An Integer only
// the member holds takes the number in place. The statement's end; null, having done nothing, for
// every other case.
[[gnu::noinline]] const uint8_t* StepOwnMemberNumber(ZinExecContext* c, const ZinActionFrame* frame, uint8_t index,
                                                     uint32_t valueIndex, ZinValue* object, ZinValue* name,
                                                     const uint8_t* second, uintptr_t limit) {
    // Every byte read is inside the block: the statement's last one is.
    const uint8_t* words = AlignUp(second + 3);
    const uint8_t* ops = words + 8;
    if (reinterpret_cast<uintptr_t>(ops + 2) >= limit || second[1] != index || second[2] != 0x96 || ops[0] != 0x4E ||
        (ops[1] & 0xFE) != 0x50 || ops[2] != 0x4F) {
        return nullptr;
    }
    uint32_t again;
    if (!OnePushedValue(words, frame->mImage, &again) || (again != valueIndex && MovieValue(frame, again) != name) ||
        c->mStack.mCount > c->mStack.mCapacity - 4) {
        return nullptr;
    }
    if (!object || !ZinOp::IsLiveOfType(object, kZinTypeObject) || !ZinOp::IsLiveOfType(name, kZinTypeString) ||
        !HeldWithRoomFor(object, 2) || !HeldWithRoomFor(name, 2)) {
        return nullptr;
    }
    ZinPropertyTable& table = static_cast<ZinScriptObject*>(object)->mTable;
    const ZinString& text = static_cast<ZinStringValue*>(name)->mString;
    // GetMember's quick read, by its rule for the name.
    if (text.CStr()[0] == 'r') return nullptr;
    const int32_t at = table.FindIndexQuick(text);
    if (at < 0) return nullptr;
    ZinValue*& slot = table.mSlots[at].mValue;
    ZinValue* old = slot;
    if (!old || !IsInt(old) || !HeldBelowMaximum(old)) return nullptr;
    const int32_t number = int32_t(ops[1] == 0x50 ? uint32_t(IntOf(old)) + 1u : uint32_t(IntOf(old)) - 1u);
    if (HeldOnce(old)) {
        Renumber(old, number);
    } else {
        ZinValue* fresh = ZinIntegerValue::CreateHeld(number);
        if (!fresh) return nullptr;
        slot = fresh;
        // The stack the statement empties drains right after.
        if (c->mStack.mCount == 0) {
            ZinDropBeforeDrain(old);
        } else {
            ZinDrop(old);
        }
    }
    ZinUpdateHandlerFlagsForMember(&table, object, text, 0);
    DrainIfStackEmpty(c);
    return ops + 3;
}

// Integer arithmetic on the top two operands when both are Integers: the result takes the lower
// one's slot, the operands released in the order popping them would (as Result does). An operand
// only the stack holds carries the result itself.
template <class Op>
[[gnu::always_inline]] inline bool IntegerArithmetic(ZinExecContext* c, Op op) {
    int32_t a, b;
    if (!TopIntegers(c, &a, &b)) return false;
    const int32_t number = op(uint32_t(a), uint32_t(b));
    ZinValue* top = c->mStack.mItems[c->mStack.mCount - 1];
    ZinValue*& slot = c->mStack.mItems[c->mStack.mCount - 2];
    ZinValue* below = slot;
    if (HeldOnce(top)) {
        Renumber(top, number);
        --c->mStack.mCount;
        slot = top;
        ZinDrop(below);
        return true;
    }
    if (HeldOnce(below)) {
        Renumber(below, number);
        --c->mStack.mCount;
        ZinDrop(top);
        return true;
    }
    ZinValue* result = HeldInt(number);
    --c->mStack.mCount;
    slot = result;
    ZinDrop(top);
    ZinDrop(below);
    return true;
}

}  // namespace

namespace ZinOp {

void Add(ZinExecContext* c, ZinActionFrame*) {
    Arithmetic(c, [](uint32_t a, uint32_t b) { return int32_t(a + b); }, [](float a, float b) { return Flt(a + b); });
}
void Subtract(ZinExecContext* c, ZinActionFrame*) {
    Arithmetic(c, [](uint32_t a, uint32_t b) { return int32_t(a - b); }, [](float a, float b) { return Flt(a - b); });
}
void Multiply(ZinExecContext* c, ZinActionFrame*) {
    Arithmetic(c, [](uint32_t a, uint32_t b) { return int32_t(a * b); }, [](float a, float b) { return Flt(a * b); });
}

void Divide(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    const float d = ZinToNumber(b);
    Result(c, 2, d == 0.0f ? gZinUndefined : Flt(ZinToNumber(a) / d));
}

void Modulo(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    const float d = ZinToNumber(b);
    Result(c, 2, d == 0.0f ? gZinUndefined : Flt(std::fmod(ZinToNumber(a), d)));
}

void Increment(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (Version7Undefined(a, nullptr)) return Result(c, 1, gZinUndefined);
    Result(c, 1, IsInt(a) ? Int(int32_t(uint32_t(IntOf(a)) + 1u)) : Flt(ZinToNumber(a) + 1.0f));
}

void Decrement(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (Version7Undefined(a, nullptr)) return Result(c, 1, gZinUndefined);
    Result(c, 1, IsInt(a) ? Int(int32_t(uint32_t(IntOf(a)) - 1u)) : Flt(ZinToNumber(a) - 1.0f));
}

void Add2(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (a->IsString() || b->IsString()) {
        ZinString text;
        ZinConvertText::ToString(a, text);
        ZinConvertText::AppendString(b, text);
        return Result(c, 2, Str(text));
    }
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    if (!IsFloat(a) && !IsFloat(b) && (IsInt(a) || IsInt(b))) {
        return Result(c, 2, Int(int32_t(uint32_t(ZinToInteger(a)) + uint32_t(ZinToInteger(b)))));
    }
    Result(c, 2, Flt(ZinToNumber(a) + ZinToNumber(b)));
}

void Less2(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (Version7Undefined(a, b)) return Result(c, 2, gZinUndefined);
    const ZinString* ta = ZinStringOf(a);
    const ZinString* tb = ZinStringOf(b);
    if (ta && tb) return Result(c, 2, Truth(std::strcmp(ta->CStr(), tb->CStr()) < 0));
    if (ZinConvertText::IsNaN(a) || ZinConvertText::IsNaN(b)) return Result(c, 2, gZinUndefined);
    if (IsFloat(a) || IsFloat(b)) return Result(c, 2, Truth(ZinToNumber(a) < ZinToNumber(b)));
    Result(c, 2, Truth(ZinToInteger(a) < ZinToInteger(b)));
}

void Equals2(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = ZinEmptyClipAsUndefined(Operand(c, 0));
    ZinValue* a = ZinEmptyClipAsUndefined(Operand(c, 1));
    if (gZinScriptVersion >= 7 && (!a->IsLive() || !b->IsLive())) {
        return Result(c, 2, Truth(!a->IsLive() && !b->IsLive()));
    }
    auto simple = [](ZinValue* v) {
        return v->IsLive() && (v->TypeCode() == kZinTypeBoolean || IsFloat(v) || IsInt(v) || v->IsString());
    };
    if (!(simple(a) && simple(b)) && a->TypeCode() != b->TypeCode()) return Result(c, 2, Truth(!a->IsLive() && !b->IsLive()));
    bool r;
    if (!b->IsLive()) {
        r = true;
    } else if (IsFloat(a) && IsFloat(b)) {
        r = static_cast<ZinFloatValue*>(a)->mValue == static_cast<ZinFloatValue*>(b)->mValue;
    } else if (IsInt(a) && IsInt(b)) {
        r = IntOf(a) == IntOf(b);
    } else if (a->IsString() && b->IsString()) {
        r = ZinString::Equals(*ZinStringOf(a), *ZinStringOf(b));
    } else {
        const bool bNumber = IsInt(b) || IsFloat(b);
        const bool aNumber = IsInt(a) || IsFloat(a);
        const bool numeric = (bNumber && !ZinConvertText::IsNaN(a)) || (aNumber && !ZinConvertText::IsNaN(b));
        if (numeric) {
            const bool aFraction = IsFloat(a) || (a->IsString() && HasDot(a));
            const bool bFraction = IsFloat(b) || (b->IsString() && HasDot(b));
            if (IsInt(b)) {
                r = aFraction ? std::fabs(float(ZinToInteger(b)) - ZinToNumber(a)) < 0.001f : ZinToInteger(b) == ZinToInteger(a);
            } else if (IsInt(a)) {
                r = bFraction ? std::fabs(ZinToNumber(b) - float(ZinToInteger(a))) < 0.001f : ZinToInteger(b) == ZinToInteger(a);
            } else {
                r = std::fabs(ZinToNumber(b) - ZinToNumber(a)) < 0.001f;
            }
        } else if (!b->IsString() || a->TypeCode() == kZinTypeBoolean) {
            const bool aBool = a->TypeCode() == kZinTypeBoolean, bBool = b->TypeCode() == kZinTypeBoolean;
            if ((bBool && !a->IsString()) || (aBool && !b->IsString())) {
                r = ZinToInteger(b) == ZinToInteger(a);
            } else {
                r = a == b;
            }
        } else {
            ZinString sa, sb;
            ZinConvertText::ToString(a, sa);
            ZinConvertText::ToString(b, sb);
            r = ZinString::Equals(sa, sb);
        }
    }
    Result(c, 2, Truth(r));
}

void StringEquals(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* b = Operand(c, 0);
    ZinValue* a = Operand(c, 1);
    if (gZinScriptVersion >= 7 && (!a->IsLive() || !b->IsLive())) {
        return Result(c, 2, !a->IsLive() && !b->IsLive() ? static_cast<ZinValue*>(gZinTrue) : gZinUndefined);
    }
    ZinString sa, sb;
    ZinConvertText::ToString(a, sa);
    ZinConvertText::ToString(b, sb);
    Result(c, 2, Truth(ZinString::Equals(sa, sb)));
}

void StringLength(ZinExecContext* c, ZinActionFrame*) {
    ZinString s;
    ZinConvertText::ToString(Operand(c, 0), s);
    Result(c, 1, Int(int32_t(s.Length())));
}

void StringAdd(ZinExecContext* c, ZinActionFrame*) {
    ZinString text;
    ZinConvertText::ToString(Operand(c, 1), text);
    ZinConvertText::AppendString(Operand(c, 0), text);
    Result(c, 2, Str(text));
}

void StringExtract(ZinExecContext* c, ZinActionFrame*) {
    const int32_t count = ZinToInteger(Operand(c, 0));
    const int32_t index = ZinToInteger(Operand(c, 1));
    ZinString s, out;
    ZinConvertText::ToString(Operand(c, 2), s);
    const int32_t start = index - 1 > 0 ? index - 1 : 0;
    if (count < 0) {
        ZinString::SubstringFromChar(out, s, start);
    } else if (count > 0) {
        ZinString::SubstringChars(out, s, start, count);
    }
    Result(c, 3, Str(out));
}

void ToIntegerOp(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (Version7Undefined(a, nullptr)) return Result(c, 1, gZinUndefined);
    Result(c, 1, Int(ZinToInteger(a)));
}

void ToNumberOp(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (IsInt(a) || IsFloat(a)) return;
    if (ZinConvertText::IsNaN(a) || (gZinScriptVersion >= 7 && !a->IsLive())) return Result(c, 1, gZinUndefined);
    Result(c, 1, HasDot(a) ? Flt(ZinToNumber(a)) : Int(ZinToInteger(a)));
}

void ToStringOp(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (a->IsString()) return;
    ZinString s;
    ZinConvertText::ToString(a, s);
    Result(c, 1, Str(s));
}

void BitAnd(ZinExecContext* c, ZinActionFrame*) { Bitwise(c, [](int32_t a, int32_t b) { return a & b; }); }
void BitOr(ZinExecContext* c, ZinActionFrame*) { Bitwise(c, [](int32_t a, int32_t b) { return a | b; }); }
void BitXor(ZinExecContext* c, ZinActionFrame*) { Bitwise(c, [](int32_t a, int32_t b) { return a ^ b; }); }
void BitLShift(ZinExecContext* c, ZinActionFrame*) {
    Bitwise(c, [](int32_t a, int32_t b) {
        const int n = b & 255;
        return n < 32 ? int32_t(uint32_t(a) << n) : 0;
    });
}
void BitRShift(ZinExecContext* c, ZinActionFrame*) {
    Bitwise(c, [](int32_t a, int32_t b) {
        const int n = b & 255;
        return a >> (n < 32 ? n : 31);
    });
}

void RandomNumber(ZinExecContext* c, ZinActionFrame*) {
    ZinValue* a = Operand(c, 0);
    if (!a->IsLive()) return Result(c, 1, Int(0));
    const int32_t max32 = ZinToInteger(a);
    const uint32_t max = uint32_t(max32);
    // Below 1 gives 0 (a negative maximum would give huge unsigned results).
    Result(c, 1, Int(max32 < 1 ? 0 : int32_t(ZinRandom::Next() % max)));
}

void Pop(ZinExecContext* c, ZinActionFrame*) {
    if (Available(c) < 1) return;  // never below the block's base
    const bool last = c->mStack.mCount == 1;
    c->Pop();
    if (last && gZinPendingReleaseList && gZinPendingReleaseList->Count() != 0) gZinPendingReleaseList->Drain();
}

void Jump(ZinExecContext* c, ZinActionFrame* f) { JumpAt(c, f->mCursor); }

void Trace(ZinExecContext* c, ZinActionFrame*) {
    ZinString text;
    ZinConvertText::ToString(Operand(c, 0), text);
    if (gZinHostCallbacks.Print) gZinHostCallbacks.Print("ZinTrace: %s\n", text.CStr());
    Consume(c, 1);
}

void PushZero(ZinExecContext* c, ZinActionFrame*) { c->Push(Int(0)); }
void PushOne(ZinExecContext* c, ZinActionFrame*) { c->Push(Int(1)); }

void PushFloat(ZinExecContext* c, ZinActionFrame* f) {
    float v;
    std::memcpy(&v, f->mCursor, 4);
    f->mCursor += 4;
    c->Push(Flt(v));
}

void PushInt8(ZinExecContext* c, ZinActionFrame* f) { c->Push(Int(int8_t(*f->mCursor++))); }

void PushInt16(ZinExecContext* c, ZinActionFrame* f) {
    int16_t v;
    std::memcpy(&v, f->mCursor, 2);
    f->mCursor += 2;
    c->Push(Int(v));
}

void PushInt32(ZinExecContext* c, ZinActionFrame* f) {
    int32_t v;
    std::memcpy(&v, f->mCursor, 4);
    f->mCursor += 4;
    c->Push(Int(v));
}

void GetTime(ZinExecContext* c, ZinActionFrame*) { c->Push(Int(gZinRuntimeClock)); }

}  // namespace ZinOp

namespace {
struct Table {
    ZinOpcodeHandler h[kZinOpcodeCount];
    Table() : h() {
        using namespace ZinOp;
        for (int op = 0; op < kZinOpcodeCount; ++op) h[op] = kZinCoreHandlers[op];
        h[0x0A] = &Add;
        h[0x0B] = &Subtract;
        h[0x0C] = &Multiply;
        h[0x0D] = &Divide;
        h[0x3F] = &Modulo;
        h[0x50] = &Increment;
        h[0x51] = &Decrement;
        h[0x47] = &Add2;
        h[0x48] = &Less2;
        h[0x49] = &Equals2;
        h[0x13] = &StringEquals;
        h[0x14] = &StringLength;
        h[0x21] = &StringAdd;
        h[0x15] = &StringExtract;
        h[0x18] = &ToIntegerOp;
        h[0x4A] = &ToNumberOp;
        h[0x4B] = &ToStringOp;
        h[0x60] = &BitAnd;
        h[0x61] = &BitOr;
        h[0x62] = &BitXor;
        h[0x63] = &BitLShift;
        h[0x64] = &BitRShift;
        h[0x30] = &RandomNumber;
        h[0x17] = &Pop;
        h[0x99] = &Jump;
        h[0x26] = &Trace;
        h[0x59] = &PushZero;
        h[0x5A] = &PushOne;
        h[0xB4] = &PushFloat;
        h[0xB5] = &PushInt8;
        h[0xB6] = &PushInt16;
        h[0xB7] = &PushInt32;
        h[0x1C] = &GetVariable;
        h[0xA4] = &GetVariableInline;
        h[0xAE] = &GetVariableConstant8;
        h[0x70] = &PushThis;
        h[0x1D] = &SetVariable;
        h[0xA6] = &SetVariableString;
        h[0x3C] = &DefineLocal;
        h[0x41] = &DefineLocal2;
        h[0x8B] = &SetTarget;
        h[0x20] = &SetTarget2;
        h[0x22] = &GetProperty;
        h[0x23] = &SetProperty;
        h[0x45] = &TargetPath;
        h[0x9B] = &DefineFunction;
        h[0x8E] = &DefineFunction2;
        h[0x3D] = &CallFunctionOp;
        h[0x52] = &CallMethod;
        h[0x5B] = &CallFunctionPop;
        h[0x5C] = &CallFunctionSetVariable;
        h[0x5D] = &CallMethodPop;
        h[0x5E] = &CallMethodSetVariable;
        h[0xB0] = &CallFunctionConstant8Pop;
        h[0xB1] = &CallFunctionConstant8SetVariable;
        h[0xB2] = &CallMethodConstant8Pop;
        h[0xB3] = &CallMethodConstant8SetVariable;
        h[0x72] = &SetVariableZero;
        h[0x34] = &GetTime;
        h[0x4E] = &GetMember;
        h[0xA5] = &GetMemberInline;
        h[0xAF] = &GetMemberConstant8;
        h[0x4F] = &SetMember;
        h[0xA7] = &SetMemberString;
        h[0x3A] = &Delete;
        h[0x3B] = &Delete2;
        h[0x43] = &InitObject;
        h[0x40] = &NewObjectOp;
        h[0x53] = &NewMethod;
        h[0x46] = &Enumerate;
        h[0x55] = &Enumerate;
        h[0x94] = &With;
        h[0x8F] = &Try;
        h[0x04] = &NextFrame;
        h[0x05] = &PreviousFrame;
        h[0x24] = &CloneSprite;
        h[0x25] = &RemoveSprite;
        h[0x27] = &StartDrag;
        h[0x28] = &EndDrag;
        h[0x81] = &GotoFrame;
        h[0x83] = &GetURL;
        h[0x8C] = &GoToLabel;
        h[0x9A] = &GetURL2;
        h[0x9E] = &Call;
        h[0x9F] = &GotoFrame2;
    }
};
const Table gTable;
}  // namespace

const ZinOpcodeHandler (&kZinOpcodeTable)[kZinOpcodeCount] = gTable.h;

bool ZinOpcodeRuns(uint32_t opcode) {
    if (opcode > 0xFF) return false;
    return kLoopOps[opcode] != kByTable || (opcode < uint32_t(kZinOpcodeCount) && kZinOpcodeTable[opcode]);
}

const uint8_t* ZinExecContext::Execute(const uint8_t* code, ZinValue* target, int32_t length, void* rootRecord,
                                       const uint8_t* image, ZinValue* const* values, uint32_t valueCount) {
    if (!ZinTakeScriptStep(this)) return code;
    // 1. An unbounded block keeps its target on the this stack.
    bool pushedThis = false;
    if (length == -1 && target) {
        if (mThisStack.mCount >= mThisStack.mCapacity) {
            ZinReportLimit(kZinLimitCallStack, mThisStack.mItems, target);
            ThrowLimit("iCallStackDepth");
            return code;
        }
        target->AddRef();
        mThisStack.mItems[mThisStack.mCount++] = target;
        pushedThis = true;
    }
    // 2-3.
    ZinActionFrame frame{};
    frame.mCursor = code;
    frame.mBaseTarget = target;
    frame.mRootRecord = rootRecord;
    frame.mImage = image;
    frame.mMovieValues = values;
    frame.mMovieValueCount = valueCount;
    // The block's super value is the one its start sees; calls compare their object with it.
    if (target && target->IsLive()) {
        frame.mSuper = ZinResolveSuper(target);
        if (frame.mSuper) frame.mSuper->AddRef();
    }
    const int32_t savedBase = mBlockBase;
    mBlockBase = mStack.mCount;
    // A bounded block ends at its last byte; an unbounded one never reaches this limit.
    const uintptr_t limit = length >= 0 ? reinterpret_cast<uintptr_t>(code + length) : UINTPTR_MAX;
    uint8_t last = 0xFF;
    // The loop keeps the cursor and the with end in locals; only handlers change the frame's, and
    // the two are exchanged around every handler that receives the frame.
    const uint8_t* pc = code;
    const uint8_t* withEnd = nullptr;
    // Below the fence neither the with end nor the limit can apply: it is the limit while no
    // with-block is open, 0 (every step checks) while one is.
    uintptr_t fence = limit;
    // 4.
    for (;;) {
        if (mThrown) [[unlikely]] break;
        if (reinterpret_cast<uintptr_t>(pc) >= fence || frame.mStop) [[unlikely]] {
            // The cursor is never null here, so a frame without a with-block never matches.
            if (pc == withEnd) {
                if (frame.mCurrentTarget) frame.mCurrentTarget->Release();
                frame.mCurrentTarget = nullptr;
                frame.mWithEnd = withEnd = nullptr;
                fence = limit;
            }
            if (frame.mStop) {
                if (last == 0x00 && length >= 0) Push(gZinUndefined);
                break;
            }
            if (reinterpret_cast<uintptr_t>(pc) >= limit) {
                Push(gZinUndefined);
                break;
            }
        }
        ++pc;
        // The arithmetic, stack, register, member and method-call handlers run here (the table holds the
        // same ones), reached by one indexed jump through the labels of their kinds (in LoopOp's order).
        static const void* const kKinds[] = {&&byTable,  &&less, &&increment, &&add,      &&subtract,
                                             &&multiply, &&decrement, &&pop, &&jump, &&pushInt8,
                                             &&storeRegister, &&push, &&pushRegisterByte, &&getMember,
                                             &&setMember, &&callMethod};
        // The label of every opcode byte, so that dispatching reads one table rather than two.
#define QZ_KIND(i) kKinds[kLoopOps[i]]
#define QZ_KIND4(i) QZ_KIND(i), QZ_KIND(i + 1), QZ_KIND(i + 2), QZ_KIND(i + 3)
#define QZ_KIND16(i) QZ_KIND4(i), QZ_KIND4(i + 4), QZ_KIND4(i + 8), QZ_KIND4(i + 12)
#define QZ_KIND64(i) QZ_KIND16(i), QZ_KIND16(i + 16), QZ_KIND16(i + 32), QZ_KIND16(i + 48)
        static const void* const kLabels[256] = {QZ_KIND64(0), QZ_KIND64(64), QZ_KIND64(128), QZ_KIND64(192)};
#undef QZ_KIND64
#undef QZ_KIND16
#undef QZ_KIND4
#undef QZ_KIND
        // Each of the loop's own handlers ends in a copy of these steps (NEXT), so that the jump to
        // the next handler is predicted from the handler it leaves, not from one shared jump. None
        // of them stops the frame, so only the table's handlers (End, Return) record the last opcode.
#define NEXT                                                             \
    {                                                                    \
        if (!mThrown && reinterpret_cast<uintptr_t>(pc) < fence) {       \
            goto* kLabels[*pc++];                                        \
        }                                                                \
        continue;                                                        \
    }
        // After a step that cannot throw: the thrown flag is still clear, as the dispatch to it found.
#define NEXT_PLAIN                                                       \
    {                                                                    \
        if (reinterpret_cast<uintptr_t>(pc) < fence) {                   \
            goto* kLabels[*pc++];                                        \
        }                                                                \
        continue;                                                        \
    }
        goto* kLabels[pc[-1]];
    less: {
        int32_t a, b;
        if (!TopIntegers(this, &a, &b)) {
            ZinOp::Less(this, &frame);
            NEXT
        }
        const bool less = a < b;
        // A BranchIfFalse right after (which the per-opcode checks would let run) takes the
        // answer directly: the Boolean is neither pushed nor popped.
        if (reinterpret_cast<uintptr_t>(pc) < limit && *pc == 0xB8 && pc != withEnd) {
            // Both operands are there (TopIntegers saw them): popped top first, as PopN does.
            ZinValue* top = mStack.mItems[mStack.mCount - 1];
            ZinValue* below = mStack.mItems[mStack.mCount - 2];
            mStack.mCount -= 2;
            ZinDrop(top);
            ZinDrop(below);
            ++pc;
            const int32_t offset = int32_t(ReadWordAt(pc));
            if (!less && (offset >= 0 || ZinTakeScriptStep(this))) pc += offset;
            DrainIfStackEmpty(this);
            NEXT
        }
        Result(this, 2, Truth(less));
        NEXT
    }
    increment: {
        ZinValue* a = Operand(this, 0);
        if (IsInt(a)) {
            const int32_t number = int32_t(uint32_t(IntOf(a)) + 1u);
            if (HeldOnce(a)) {
                Renumber(a, number);
                NEXT_PLAIN
            }
            // The result takes the operand's slot (Available is at least 1 for a live value).
            ZinValue* sum = HeldInt(number);
            mStack.mItems[mStack.mCount - 1] = sum;
            ZinDrop(a);
            NEXT_PLAIN
        }
        ZinOp::Increment(this, &frame);
        NEXT
    }
    add:
        if (IntegerArithmetic(this, [](uint32_t a, uint32_t b) { return int32_t(a + b); })) NEXT_PLAIN
        ZinOp::Add(this, &frame);
        NEXT
    subtract:
        if (IntegerArithmetic(this, [](uint32_t a, uint32_t b) { return int32_t(a - b); })) NEXT_PLAIN
        ZinOp::Subtract(this, &frame);
        NEXT
    multiply:
        if (IntegerArithmetic(this, [](uint32_t a, uint32_t b) { return int32_t(a * b); })) NEXT_PLAIN
        ZinOp::Multiply(this, &frame);
        NEXT
    decrement:
        ZinOp::Decrement(this, &frame);
        NEXT
    pop:
        // Pop's steps, without the call: never below the block's base, and the drain of a stack
        // it empties.
        if (mStack.mCount > mBlockBase && mStack.mCount > 0) [[likely]] {
            const bool last = mStack.mCount == 1;
            ZinValue* value = mStack.mItems[--mStack.mCount];
            if (value) ZinDrop(value);
            if (last && gZinPendingReleaseList && gZinPendingReleaseList->Count() != 0) gZinPendingReleaseList->Drain();
        }
        NEXT
    jump:
        // JumpAt's steps.
        if (!JumpMoves(this, pc) || DrainedIfStackEmpty(this)) NEXT
        NEXT_PLAIN
    pushInt8:
        if (mStack.mCount < mStack.mCapacity) [[likely]] {
            mStack.mItems[mStack.mCount++] = HeldInt(int8_t(*pc++));
            NEXT_PLAIN
        }
        Push(Int(int8_t(*pc++)));
        NEXT
    storeRegister: {
        const int32_t index = StoreRegisterIndexAt(pc);
        ZinValue* value = Operand(this, 0);
        ZinValue** slot = ZinRegisters::Slot(index);
        if (!slot) NEXT  // reported
        if (index + 1 > gZinRegisters.mUsed) gZinRegisters.mUsed = index + 1;
        ZinValue* old = *slot;
        // With a Pop right after (which the per-opcode checks would let run), the stack's
        // reference moves into the register instead of a new one being taken and the stack's
        // dropped.
        const bool popNext = reinterpret_cast<uintptr_t>(pc) < limit && *pc == 0x17 && pc != withEnd &&
                             Available(this) >= 1;
        if (!popNext) ZinRetain(value);
        *slot = value;
        if (old) {
            // The Pop that empties the stack drains the list right after.
            if (popNext && mStack.mCount == 1) {
                ZinDropBeforeDrain(old);
            } else {
                ZinDrop(old);
            }
        }
        if (!popNext) NEXT
        if (mThrown) [[unlikely]] {
            // Releasing the old value threw: the Pop does not run, and the stack keeps its reference.
            ZinRetain(value);
            NEXT
        }
        ++pc;
        --mStack.mCount;
        DrainIfStackEmpty(this);
        NEXT
    }
    push: {
        // `r.name(…)` with its count pushed alone right before (one Integer of the movie; then the
        // register and one value of the movie pushed, CallMethod, and a Pop or not): made as the
        // pair's call below with the count not pushed either, when it is the commonest call, given
        // room on the stack for the three pushes and every byte inside the block with no
        // with-block open (the fence is 0 while one is). The count's push and drop would leave its
        // count as it was.
        const uint8_t* words = AlignUp(pc);
        const uint8_t* pair = words + 8;
        if (reinterpret_cast<uintptr_t>(pair + 2) < fence && pair[0] == 0xB9 && pair[2] == 0x96 && frame.mImage) {
            const uint8_t* nameWords = AlignUp(pair + 3);
            const uint8_t* callAt = nameWords + 8;
            uint32_t countIndex, nameIndex;
            ZinValue** slot;
            if (reinterpret_cast<uintptr_t>(callAt) < fence && *callAt == 0x52 && mStack.mCount >= mBlockBase &&
                mStack.mCount <= mStack.mCapacity - 3 && OnePushedValue(words, frame.mImage, &countIndex) &&
                OnePushedValue(nameWords, frame.mImage, &nameIndex) && (slot = RegisterSlotInFile(pair[1])) != nullptr) {
                ZinValue* count = MovieValue(&frame, countIndex);
                if (IsInt(count) && HeldBelowMaximum(count)) {
                    ZinValue* name = MovieValue(&frame, nameIndex);
                    const bool thenPop = reinterpret_cast<uintptr_t>(callAt + 1) < fence && callAt[1] == 0x17;
                    if (thenPop ? ZinOp::CallOwnMethodCountedPop(this, &frame, count, *slot, name)
                                : ZinOp::CallOwnMethodCounted(this, &frame, count, *slot, name)) {
                        pc = callAt + 1;
                        if (thenPop && !mThrown) ++pc;
                        NEXT
                    }
                }
            }
        }
        ZinOpcodeSupport::PushAt(this, pc, &frame);
        NEXT
    }
    pushRegisterByte: {
        // Two sequences that start with a register push run as one step where all of their opcodes
        // would run: no with-block to end, each opcode inside the block, the stack not below the
        // base. The opcode after the register byte tells them apart from every other push at once
        // (the byte is within the block or at its End, which a bounded block's limit check covers).
        // (The fence is the limit while no with-block is open, and 0 while one is.)
        const uint8_t next = reinterpret_cast<uintptr_t>(pc + 1) < fence ? pc[1] : 0;
        const bool aboveBase = mStack.mCount >= mBlockBase;
        if ((next & 0xFE) == 0x50 && aboveBase) {
            // `r++;` and `r--;` (the register pushed, Increment or Decrement, StoreRegister to the
            // same register, Pop) on a register whose Integer nothing else holds: the Integer takes
            // the new number in place, with what the four opcodes leave otherwise (the register's
            // used count, the drain of an empty stack), given room on the stack for the push.
            const uint8_t* storeAt = pc + 2;
            const uint8_t* popAt = AlignUp(storeAt + 1) + 4;
            if (reinterpret_cast<uintptr_t>(storeAt) < limit && reinterpret_cast<uintptr_t>(popAt) < limit &&
                mStack.mCount < mStack.mCapacity) {
                const uint8_t index = *pc;
                // The slot as Slot finds it, without its report for one past the file (the push below makes it).
                ZinValue** slot = RegisterSlotInFile(index);
                ZinValue* value = slot ? *slot : nullptr;
                if (value && IsInt(value) && HeldOnce(value) && *storeAt == 0x87) {
                    const uint8_t* word = storeAt + 1;
                    if (StoreRegisterIndexAt(word) == index && *popAt == 0x17) {
                        Renumber(value, int32_t(next == 0x50 ? uint32_t(IntOf(value)) + 1u : uint32_t(IntOf(value)) - 1u));
                        if (index + 1 > gZinRegisters.mUsed) gZinRegisters.mUsed = index + 1;
                        pc = popAt + 1;
                        if (DrainedIfStackEmpty(this)) NEXT
                        // A loop's jump back, when it comes next (as after a counter's step at the
                        // end of a loop's body), runs here without its own dispatch. Its drain would
                        // find the stack as the statement left it, and nothing pending.
                        if (reinterpret_cast<uintptr_t>(pc) < fence && *pc == 0x99) {
                            ++pc;
                            if (!JumpMoves(this, pc)) NEXT
                        }
                        NEXT_PLAIN
                    }
                }
            }
        } else if (next == 0x96 && aboveBase) {
            const uint8_t* words = AlignUp(pc + 2);
            const uint8_t* after = words + 8;
            if (reinterpret_cast<uintptr_t>(after + 1) < limit && after[0] == 0x0F && after[1] == 0xB8) {
                // `r < k` tested by a branch (a loop's test: the register pushed, one Integer of the
                // movie's pushed, Less, BranchIfFalse), both Integers: the branch takes the answer
                // directly, with what the four opcodes leave otherwise (the step of a backward
                // branch, the drain of an emptied stack), given room on the stack for both pushes.
                // The pushes and the pops between them change no count for good: the register and
                // the movie hold their values throughout.
                ZinValue** slot = frame.mImage ? RegisterSlotInFile(*pc) : nullptr;
                uint32_t index;
                if (slot && *slot && IsInt(*slot) && HeldBelowMaximum(*slot) && mStack.mCount <= mStack.mCapacity - 2 &&
                    OnePushedValue(words, frame.mImage, &index)) {
                    ZinValue* a = *slot;
                    ZinValue* b = MovieValue(&frame, index);
                    if (IsInt(b) && HeldBelowMaximum(b)) {
                        const bool less = IntOf(a) < IntOf(b);
                        pc = after + 2;
                        const int32_t offset = int32_t(ReadWordAt(pc));
                        if (!less && (offset >= 0 || ZinTakeScriptStep(this))) pc += offset;
                        DrainIfStackEmpty(this);
                        NEXT
                    }
                }
            } else if (ZinValue** slot = frame.mImage ? RegisterSlotInFile(*pc) : nullptr;
                       slot && reinterpret_cast<uintptr_t>(after) < limit && mStack.mCount <= mStack.mCapacity - 2) {
                // The register and one value of the movie pushed, as for `r.name` and `r.name = …`.
                uint32_t index;
                if (OnePushedValue(words, frame.mImage, &index)) {
                    ZinValue* a = *slot;
                    ZinValue* b = MovieValue(&frame, index);
                    if (after[0] == 0xB9) {
                        if (const uint8_t* end = StepOwnMemberNumber(this, &frame, *pc, index, a, b, after, limit)) {
                            pc = end;
                            NEXT_PLAIN
                        }
                    } else if (after[0] == 0x52) {
                        // `r.name(…)`, with a Pop next as a statement: made without the pair pushed
                        // when it is the commonest call.
                        const bool thenPop = reinterpret_cast<uintptr_t>(after + 1) < limit && after[1] == 0x17;
                        if (thenPop ? ZinOp::CallOwnMethodOfPairPop(this, &frame, a, b)
                                    : ZinOp::CallOwnMethodOfPair(this, &frame, a, b)) {
                            pc = after + 1;
                            if (thenPop && !mThrown) ++pc;
                            NEXT
                        }
                    }
                    // `r.name`, the register holding a generic object with that own member: the
                    // member is pushed, as GetMember leaves it, the two operands' references taken
                    // and given back without reaching zero.
                    if (after[0] == 0x4E && a && ZinOp::IsLiveOfType(a, kZinTypeObject) && HeldBelowMaximum(a) &&
                        ZinOp::IsLiveOfType(b, kZinTypeString) && HeldBelowMaximum(b)) {
                        if (ZinValue* v = ZinQuickOwnMember(static_cast<ZinScriptObject*>(a),
                                                            static_cast<ZinStringValue*>(b)->mString)) {
                            ZinRetain(v);
                            mStack.mItems[mStack.mCount++] = v;
                            pc = after + 1;
                            NEXT_PLAIN
                        }
                    }
                    // Else both pushed in one step, as the two pushes would.
                    b = ResolvePushed(this, b);
                    a = a ? a : gZinUndefined;
                    ZinRetain(a);
                    ZinRetain(b);
                    mStack.mItems[mStack.mCount] = a;
                    mStack.mItems[mStack.mCount + 1] = b;
                    mStack.mCount += 2;
                    pc = after;
                    NEXT
                }
            }
        }
        // A plain push of the register (Get's steps for a slot inside the file).
        if (ZinValue** slot = RegisterSlotInFile(*pc); slot && mStack.mCount < mStack.mCapacity) [[likely]] {
            ZinValue* value = *slot ? *slot : gZinUndefined;
            ZinRetain(value);
            mStack.mItems[mStack.mCount++] = value;
            ++pc;
            NEXT_PLAIN
        }
        ZinOpcodeSupport::PushRegisterByteAt(this, pc);
        NEXT
    }
    // Member access and method calls take no operand bytes and leave the frame's cursor, with end
    // and stop flag as they were (a call runs its body on a frame of its own): called directly,
    // without the exchange of the cursor around them.
    getMember:
        if (!ZinOp::GetOwnMember(this)) ZinOp::GetMemberGeneral(this, &frame);
        NEXT
    setMember:
        if (!ZinOp::SetOwnMember(this)) ZinOp::SetMemberGeneral(this, &frame);
        NEXT
    callMethod:
        // With a Pop next (which the per-opcode checks would let run), the two run as CallMethodPop.
        if (reinterpret_cast<uintptr_t>(pc) < fence && *pc == 0x17) {
            ZinOp::CallMethodPop(this, &frame);
            if (!mThrown) ++pc;
            NEXT
        }
        ZinOp::CallMethod(this, &frame);
        NEXT
    byTable: {
        // The opcode is the byte the dispatch read (only the table's handlers need it again).
        const uint8_t op = pc[-1];
        const ZinOpcodeHandler handler = op < kZinOpcodeCount ? kZinOpcodeTable[op] : nullptr;
        if (!handler) {
            Invalid(this);
            goto stopped;
        }
        frame.mCursor = pc;
        handler(this, &frame);
        pc = frame.mCursor;
        withEnd = frame.mWithEnd;
        fence = withEnd ? 0 : limit;
        last = op;
    }
        continue;
#undef NEXT
#undef NEXT_PLAIN
    }
stopped:
    frame.mCursor = pc;
    if (frame.mCurrentTarget) frame.mCurrentTarget->Release();
    // 5. Trim to the base (a bounded block keeps its one result).
    const int32_t extra = mStack.mCount - mBlockBase;
    if (extra > 0) PopN(length >= 0 ? extra - 1 : extra);
    // 6-7.
    mBlockBase = savedBase;
    if (pushedThis) {
        ZinValue* held = mThisStack.mItems[--mThisStack.mCount];
        held->Release();
    }
    if (frame.mSuper) frame.mSuper->Release();
    // 8.
    DrainIfStackSettled(this);
    return frame.mCursor;
}
