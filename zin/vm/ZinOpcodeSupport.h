#pragma once
// Stack access of the opcode handlers, bounded by the running block's base: a missing operand reads
// as undefined and pops never reach below the base.

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinValue.h"

namespace ZinOpcodeSupport {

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

// The top n operands give way to the value.
inline void Result(ZinExecContext* c, int32_t n, ZinValue* value) {
    if (!value) value = gZinUndefined;
    ZinRetain(value);
    Consume(c, n);
    c->Push(value);
    ZinDrop(value);
}

}  // namespace ZinOpcodeSupport
