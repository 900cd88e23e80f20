#pragma once
// The core opcode handlers: block control, pushes, registers and constants, stack shuffling, throw
// and extends, the logic and comparison opcodes, type tests and the conversions they use. The
// interpreter loop dispatches through ZinOpcodeTable. Handlers never read below the running
// block's base (a missing operand is undefined) and never push past the value stack's capacity
// (descriptor 8).

#include <cstdint>

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinString.h"

struct ZinValue;

// One running block.
struct ZinActionFrame {
    const uint8_t* mCursor;  // the byte after the opcode; handlers move it past their operands
    ZinValue* mBaseTarget;
    ZinValue* mCurrentTarget;
    const uint8_t* mWithEnd;
    ZinValue* mSuper;
    uint8_t mStop;
    void* mRootRecord;
    // The movie whose bytecode runs: operand offsets count from its record image, and Push and
    // ConstantPool slots index its constant values.
    const uint8_t* mImage;
    ZinValue* const* mMovieValues;
    uint32_t mMovieValueCount;
};

using ZinOpcodeHandler = void (*)(ZinExecContext* context, ZinActionFrame* frame);

// Opcodes 0x00-0xBB; null where this table has no handler.
extern const ZinOpcodeHandler kZinCoreHandlers[0xBC];

// Class relations.
bool ZinImplementsInterface(ZinValue* prototype, ZinValue* interface);
ZinValue* ZinGetInterfaces(ZinValue* prototype, int32_t* count);
void ZinSetInterfaces(ZinValue* prototype, ZinValue* list, int32_t count);
bool ZinInstanceOf(ZinValue* value, ZinValue* constructor);
// The script object part of a value, for the type codes built on it (null for others). Script
// functions (34-36) are script objects too.
struct ZinScriptObject;
ZinScriptObject* ZinAsScriptObject(ZinValue* value);
// The undefined value for an empty clip (a removed clip, a level not loaded), else the value:
// both equality opcodes compare such a clip as undefined.
ZinValue* ZinEmptyClipAsUndefined(ZinValue* value);

// The member under which implemented interfaces are kept.
inline constexpr const char* kZinInterfacesName = "__INTERFACES__";

// Handlers by name (also reachable through the table).
namespace ZinOp {
void End(ZinExecContext*, ZinActionFrame*);
void Return(ZinExecContext*, ZinActionFrame*);
void Play(ZinExecContext*, ZinActionFrame*);
void Stop(ZinExecContext*, ZinActionFrame*);
void Nothing(ZinExecContext*, ZinActionFrame*);
void ConstantPool(ZinExecContext*, ZinActionFrame*);
void StoreRegister(ZinExecContext*, ZinActionFrame*);
void Push(ZinExecContext*, ZinActionFrame*);
void PushConstantByte(ZinExecContext*, ZinActionFrame*);
void PushConstantWord(ZinExecContext*, ZinActionFrame*);
void PushRegisterByte(ZinExecContext*, ZinActionFrame*);
void PushGlobal(ZinExecContext*, ZinActionFrame*);
void PushTrue(ZinExecContext*, ZinActionFrame*);
void PushFalse(ZinExecContext*, ZinActionFrame*);
void PushNull(ZinExecContext*, ZinActionFrame*);
void PushUndefined(ZinExecContext*, ZinActionFrame*);
void PushDuplicate(ZinExecContext*, ZinActionFrame*);
void StackSwap(ZinExecContext*, ZinActionFrame*);
void Throw(ZinExecContext*, ZinActionFrame*);
void Extends(ZinExecContext*, ZinActionFrame*);
void DropArgumentsAndBranch(ZinExecContext*, ZinActionFrame*);
void CastOp(ZinExecContext*, ZinActionFrame*);
void InstanceOf(ZinExecContext*, ZinActionFrame*);
void TypeOf(ZinExecContext*, ZinActionFrame*);
void AsciiToChar(ZinExecContext*, ZinActionFrame*);
void PushInlineString(ZinExecContext*, ZinActionFrame*);
void PushGlobalName(ZinExecContext*, ZinActionFrame*);
void PushThisName(ZinExecContext*, ZinActionFrame*);
void Equals(ZinExecContext*, ZinActionFrame*);
void Less(ZinExecContext*, ZinActionFrame*);
void And(ZinExecContext*, ZinActionFrame*);
void Or(ZinExecContext*, ZinActionFrame*);
void Not(ZinExecContext*, ZinActionFrame*);
void Greater(ZinExecContext*, ZinActionFrame*);
void StrictEquals(ZinExecContext*, ZinActionFrame*);
void If(ZinExecContext*, ZinActionFrame*);
void BranchIfFalse(ZinExecContext*, ZinActionFrame*);
void InitArray(ZinExecContext*, ZinActionFrame*);
void ImplementsOp(ZinExecContext*, ZinActionFrame*);
}  // namespace ZinOp
