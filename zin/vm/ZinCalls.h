#pragma once
// Function definitions and calls: the DefineFunction opcodes, the CallFunction and CallMethod
// opcodes (apply and call, method objects, super objects), and what a call does around the body
// (this stack, activation, register window and preloads, arguments, dead defining clips).

struct ZinExecContext;
struct ZinActionFrame;
struct ZinValue;

namespace ZinOp {
void DefineFunction(ZinExecContext*, ZinActionFrame*);
void DefineFunction2(ZinExecContext*, ZinActionFrame*);
void CallFunctionOp(ZinExecContext*, ZinActionFrame*);
void CallMethod(ZinExecContext*, ZinActionFrame*);
// The fused forms: the call, then Pop or SetVariable (with the result as the value); the
// Constant8 forms first push the function or method name from the constant pool.
void CallFunctionPop(ZinExecContext*, ZinActionFrame*);
void CallFunctionSetVariable(ZinExecContext*, ZinActionFrame*);
void CallMethodPop(ZinExecContext*, ZinActionFrame*);
void CallMethodSetVariable(ZinExecContext*, ZinActionFrame*);
void CallFunctionConstant8Pop(ZinExecContext*, ZinActionFrame*);
void CallFunctionConstant8SetVariable(ZinExecContext*, ZinActionFrame*);
void CallMethodConstant8Pop(ZinExecContext*, ZinActionFrame*);
void CallMethodConstant8SetVariable(ZinExecContext*, ZinActionFrame*);
// CallMethod, and CallMethodPop, for an object and a name that were not pushed (a register and the
// movie hold them) above the count and the arguments: made when it is the commonest call, a script
// function among a generic object's own members; false, having done nothing, for every other, which
// the caller makes with the two pushed.
bool CallOwnMethodOfPair(ZinExecContext*, ZinActionFrame*, ZinValue* object, ZinValue* name);
bool CallOwnMethodOfPairPop(ZinExecContext*, ZinActionFrame*, ZinValue* object, ZinValue* name);
// The same with the count not pushed either (the movie holds it, and a reference taken and given
// back would leave its count as it was): only the arguments are on the stack.
bool CallOwnMethodCounted(ZinExecContext*, ZinActionFrame*, ZinValue* count, ZinValue* object, ZinValue* name);
bool CallOwnMethodCountedPop(ZinExecContext*, ZinActionFrame*, ZinValue* count, ZinValue* object, ZinValue* name);
}  // namespace ZinOp
