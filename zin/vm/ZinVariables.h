#pragma once
// Names, paths and variables: how a script name becomes a value (reserved names, members up the
// __proto__ chain, the extension-global object, _global), how dotted and slash-colon paths split
// into a target and a final name, the interpreter's variable read and write with their lookup order
// through activations, targets and timeline roots, the opcodes built on them and the public entries.

#include <cstdint>

#include "zin/vm/ZinString.h"

struct ZinValue;
struct ZinExecContext;
struct ZinActionFrame;
struct ZinInstance;

// The value a name stands for seen from scope (or from the lookup object when given); null when
// nothing has it. Members only: no reserved names and no globals.
ZinValue* ZinResolveName(ZinValue* scope, const ZinString& name, ZinValue* lookup, bool membersOnly);
// 1 when the path began with '/'. *target is null when the walk found no target.
int ZinSplitPath(ZinValue* target, ZinValue* scope, const ZinString& name, ZinValue** outTarget, ZinString* finalName);
// The object or clip the whole path names, or null.
ZinValue* ZinResolvePath(ZinValue* target, ZinValue* scope, const ZinString& path);
// The root clip of level N, made (empty) on first use; null without an animation target.
ZinInstance* ZinGetLevel(int32_t level);

namespace ZinVariables {
ZinValue* Get(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name, bool membersFirst,
              bool searchActivations, bool direct);
// baseTarget: the running block's clip, whose table takes deletions aimed at the scope object.
bool Set(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name, ZinValue* value,
         bool search, bool searchActivations, bool direct, ZinValue* baseTarget = nullptr);
// A clip or object value itself; a string as a path; else null.
ZinValue* ResolveTarget(ZinValue* target, ZinValue* scope, ZinValue* value);
}  // namespace ZinVariables

// Opcode handlers.
namespace ZinOp {
void GetVariable(ZinExecContext*, ZinActionFrame*);
void GetVariableInline(ZinExecContext*, ZinActionFrame*);
void GetVariableConstant8(ZinExecContext*, ZinActionFrame*);
void PushThis(ZinExecContext*, ZinActionFrame*);
void SetVariable(ZinExecContext*, ZinActionFrame*);
void SetVariableString(ZinExecContext*, ZinActionFrame*);
void DefineLocal(ZinExecContext*, ZinActionFrame*);
void DefineLocal2(ZinExecContext*, ZinActionFrame*);
void SetTarget(ZinExecContext*, ZinActionFrame*);
void SetTarget2(ZinExecContext*, ZinActionFrame*);
void GetProperty(ZinExecContext*, ZinActionFrame*);
void SetProperty(ZinExecContext*, ZinActionFrame*);
void TargetPath(ZinExecContext*, ZinActionFrame*);
}  // namespace ZinOp

// Public entries (each under the runtime lock).
ZinValue* ZinGetVariable(ZinValue* clip, const char* name);
int ZinSetVariable(ZinValue* clip, const char* name, ZinValue* value);
int ZinSetInputMask(const char* path);
