#pragma once
// Function definitions and calls: the DefineFunction opcodes, the CallFunction and CallMethod
// opcodes (apply and call, method objects, super objects), and what a call does around the body
// (this stack, activation, register window and preloads, arguments, dead defining clips).

struct ZinExecContext;
struct ZinActionFrame;

namespace ZinOp {
void DefineFunction(ZinExecContext*, ZinActionFrame*);
void DefineFunction2(ZinExecContext*, ZinActionFrame*);
void CallFunctionOp(ZinExecContext*, ZinActionFrame*);
void CallMethod(ZinExecContext*, ZinActionFrame*);
}  // namespace ZinOp
