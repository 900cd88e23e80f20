#pragma once
// The interpreter's opcode table: 188 entries (0x00-0xBB); an empty entry, or an opcode above 0xBB,
// throws.

#include "zin/vm/ZinOpcodes.h"

inline constexpr int kZinOpcodeCount = 0xBC;
extern const ZinOpcodeHandler (&kZinOpcodeTable)[kZinOpcodeCount];
// Whether the interpreter runs the opcode (in its loop or through the table).
bool ZinOpcodeRuns(uint32_t opcode);

// The text of the value a script throws for an opcode without a handler.
inline constexpr const char* kZinInvalidOpcodeText = "invalid opcode";

namespace ZinOp {
void Add(ZinExecContext*, ZinActionFrame*);
void Subtract(ZinExecContext*, ZinActionFrame*);
void Multiply(ZinExecContext*, ZinActionFrame*);
void Divide(ZinExecContext*, ZinActionFrame*);
void Modulo(ZinExecContext*, ZinActionFrame*);
void Increment(ZinExecContext*, ZinActionFrame*);
void Decrement(ZinExecContext*, ZinActionFrame*);
void Add2(ZinExecContext*, ZinActionFrame*);
void Less2(ZinExecContext*, ZinActionFrame*);
void Equals2(ZinExecContext*, ZinActionFrame*);
void StringEquals(ZinExecContext*, ZinActionFrame*);
void StringLength(ZinExecContext*, ZinActionFrame*);
void StringAdd(ZinExecContext*, ZinActionFrame*);
void StringExtract(ZinExecContext*, ZinActionFrame*);
void ToIntegerOp(ZinExecContext*, ZinActionFrame*);
void ToNumberOp(ZinExecContext*, ZinActionFrame*);
void ToStringOp(ZinExecContext*, ZinActionFrame*);
void BitAnd(ZinExecContext*, ZinActionFrame*);
void BitOr(ZinExecContext*, ZinActionFrame*);
void BitXor(ZinExecContext*, ZinActionFrame*);
void BitLShift(ZinExecContext*, ZinActionFrame*);
void BitRShift(ZinExecContext*, ZinActionFrame*);
void RandomNumber(ZinExecContext*, ZinActionFrame*);
void Pop(ZinExecContext*, ZinActionFrame*);
void Jump(ZinExecContext*, ZinActionFrame*);
void Trace(ZinExecContext*, ZinActionFrame*);
void PushZero(ZinExecContext*, ZinActionFrame*);
void PushOne(ZinExecContext*, ZinActionFrame*);
void PushFloat(ZinExecContext*, ZinActionFrame*);
void PushInt8(ZinExecContext*, ZinActionFrame*);
void PushInt16(ZinExecContext*, ZinActionFrame*);
void PushInt32(ZinExecContext*, ZinActionFrame*);
// → Integer, the runtime clock in milliseconds.
void GetTime(ZinExecContext*, ZinActionFrame*);
}  // namespace ZinOp
