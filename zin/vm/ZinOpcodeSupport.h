#pragma once
// Stack access of the opcode handlers, bounded by the running block's base: a missing operand reads
// as undefined and pops never reach below the base.

#include <cstring>

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinOpcodes.h"
#include "zin/vm/ZinValue.h"

namespace ZinOpcodeSupport {

inline const uint8_t* AlignUp(const uint8_t* p) {
    return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
}

// An aligned word operand at the cursor, which moves past it.
inline uint32_t ReadWordAt(const uint8_t*& cursor) {
    const uint8_t* p = AlignUp(cursor);
    uint32_t v;
    std::memcpy(&v, p, 4);
    cursor = p + 4;
    return v;
}

// An aligned word operand.
inline uint32_t ReadWord(ZinActionFrame* f) { return ReadWordAt(f->mCursor); }

// A text operand: the NUL-terminated string at that offset of the running movie's image.
inline const char* ReadText(ZinActionFrame* f) {
    const uint32_t offset = ReadWord(f);
    return f->mImage ? reinterpret_cast<const char*>(f->mImage + offset) : "";
}

inline ZinValue* PoolEntry(const ZinExecContext* c, uint32_t index) {
    return index < uint32_t(c->mConstantCount) && c->mConstants && c->mConstants[index] ? c->mConstants[index]
                                                                                       : gZinUndefined;
}

inline int32_t Available(const ZinExecContext* c) {
    const int32_t n = c->mStack.mCount - c->mBlockBase;
    return n > 0 ? n : 0;
}

inline ZinValue* Operand(const ZinExecContext* c, int32_t i) {
    if (i < 0 || i >= Available(c)) return gZinUndefined;
    ZinValue* v = c->mStack.mItems[c->mStack.mCount - 1 - i];
    return v ? v : gZinUndefined;
}

inline void Consume(ZinExecContext* c, int32_t n) {
    const int32_t available = Available(c);
    c->PopN(n < available ? n : available);
}

// The top n operands give way to the value. With all n there, the value takes the last one's
// slot: the operands are released in the same order as popping them all would, without the push.
inline void Result(ZinExecContext* c, int32_t n, ZinValue* value) {
    if (!value) value = gZinUndefined;
    ZinRetain(value);
    if (n >= 1 && Available(c) >= n) {
        c->PopN(n - 1);
        ZinValue*& slot = c->mStack.mItems[c->mStack.mCount - 1];
        ZinValue* old = slot;
        slot = value;
        if (old) ZinDrop(old);
        return;
    }
    Consume(c, n);
    c->Push(value);
    ZinDrop(value);
}

// The pending-release list drains when the value stack is empty. Whether it drained: a drain
// releases values, whose release may throw, so only then need the interpreter loop look at the
// thrown value again.
[[gnu::always_inline]] inline bool DrainedIfStackEmpty(const ZinExecContext* c) {
    if (c->mStack.mCount == 0 && gZinPendingReleaseList && gZinPendingReleaseList->Count() != 0) {
        gZinPendingReleaseList->Drain();
        return true;
    }
    return false;
}
[[gnu::always_inline]] inline void DrainIfStackEmpty(const ZinExecContext* c) { DrainedIfStackEmpty(c); }

// And when a block ends with the stack empty or holding only the undefined result.
[[gnu::always_inline]] inline void DrainIfStackSettled(const ZinExecContext* c) {
    const int32_t count = c->mStack.mCount;
    if ((count == 0 || (count == 1 && c->mStack.mItems[0] == gZinUndefined)) && gZinPendingReleaseList &&
        gZinPendingReleaseList->Count() != 0) {
        gZinPendingReleaseList->Drain();
    }
}

// Jump's move: a word offset from just past it, the cursor moving there. A backward one is a step:
// false, having thrown and not moved, once the step budget is spent.
[[gnu::always_inline]] inline bool JumpMoves(ZinExecContext* c, const uint8_t*& cursor) {
    const int32_t offset = int32_t(ReadWordAt(cursor));
    if (offset < 0 && !ZinTakeScriptStep(c)) return false;
    cursor += offset;
    return true;
}

// Jump: its move, then the drain of an empty stack.
inline void JumpAt(ZinExecContext* c, const uint8_t*& cursor) {
    if (JumpMoves(c, cursor)) DrainIfStackEmpty(c);
}

inline ZinValue* MovieValue(const ZinActionFrame* f, uint32_t index) {
    return index < f->mMovieValueCount && f->mMovieValues[index] ? f->mMovieValues[index] : gZinUndefined;
}

// A value of the movie as Push pushes it: a register or pool entry for its placeholders.
[[gnu::always_inline]] inline ZinValue* ResolvePushed(const ZinExecContext* c, ZinValue* v) {
    // One test for both placeholder kinds (4 and 8) before telling them apart.
    if (v->IsLive() && (v->TypeCode() & ~12u) == 0) {
        if (v->TypeCode() == kZinTypeRegister) return ZinRegisters::Get(static_cast<ZinIndexPlaceholder*>(v)->mIndex);
        if (v->TypeCode() == kZinTypeLookup) return PoolEntry(c, uint32_t(static_cast<ZinIndexPlaceholder*>(v)->mIndex));
    }
    return v;
}

// Push: its values are the movie's, a register or pool entry standing in for some of them. Inline,
// as the register opcodes below, so that the interpreter loop runs the commonest opcode without a
// call; the loop passes its own cursor (the frame's other fields are only read).
inline void PushAt(ZinExecContext* c, const uint8_t*& cursor, const ZinActionFrame* f) {
    // Two aligned words: the second needs no alignment of its own.
    const uint8_t* words = AlignUp(cursor);
    uint32_t count, slots;
    std::memcpy(&count, words, 4);
    std::memcpy(&slots, words + 4, 4);
    cursor = words + 8;
    const uint8_t* image = f->mImage;
    if (!image) return;
    auto push = [&](uint32_t i) {
        uint32_t index;
        std::memcpy(&index, image + slots + 4 * i, 4);
        c->Push(ResolvePushed(c, MovieValue(f, index)));
    };
    // Most pushes carry one value: that one runs without the loop.
    if (count == 1) return push(0);
    for (uint32_t i = 0; i < count; ++i) push(i);
}

// The register opcodes' steps, inline so that the interpreter loop can run them without a call.
inline void PushRegisterByteAt(ZinExecContext* c, const uint8_t*& cursor) { c->Push(ZinRegisters::Get(*cursor++)); }

// StoreRegister's register: a word operand, those past the int32 range taken as its largest.
inline int32_t StoreRegisterIndexAt(const uint8_t*& cursor) {
    const uint32_t raw = ReadWordAt(cursor);
    return int32_t(raw > 0x7FFFFFFF ? 0x7FFFFFFF : raw);
}

}  // namespace ZinOpcodeSupport
