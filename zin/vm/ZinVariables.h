#pragma once
// Names, paths and variables: how a script name becomes a value (reserved names, members up the
// __proto__ chain, the extension-global object, _global), how dotted and slash-colon paths split
// into a target and a final name, the interpreter's variable read and write with their lookup order
// through activations, targets and timeline roots, the opcodes built on them and the public entries.

#include <cstdint>

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinString.h"

struct ZinValue;
struct ZinExecContext;
struct ZinActionFrame;
struct ZinInstance;

// The value a name stands for seen from scope (or from the lookup object when given); null when
// nothing has it. Members only: no reserved names and no globals.
ZinValue* ZinResolveName(ZinValue* scope, const ZinString& name, ZinValue* lookup, bool membersOnly);
// What `this` and `super` stand for seen from the scope (the this and method-object stacks as
// they are now).
ZinValue* ZinResolveThis(ZinValue* scope);
ZinValue* ZinResolveSuper(ZinValue* scope);
// 1 when the path began with '/'. *target is null when the walk found no target.
int ZinSplitPath(ZinValue* target, ZinValue* scope, const ZinString& name, ZinValue** outTarget, ZinString* finalName);
// The object or clip the whole path names, or null.
ZinValue* ZinResolvePath(ZinValue* target, ZinValue* scope, const ZinString& path);
// The root clip of level N, made (empty) on first use; null without an animation target.
ZinInstance* ZinGetLevel(int32_t level);

namespace ZinVariables {
// The variable read with all its steps: paths, activations, members, the level root, the host's
// unresolved report.
ZinValue* GetGeneral(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name,
                     bool membersFirst, bool searchActivations, bool direct);
// Whether the read is a generic object's member by its own name (a method call's), for which only
// the object itself and its __proto__ chain can answer once no script function runs.
inline bool IsGenericMemberRead(ZinValue* target, ZinValue* scope, const ZinString& name, bool membersFirst,
                                bool direct) {
    return direct && membersFirst && !scope && target && target->IsLiveType(kZinTypeObject) && !name.IsEmpty() &&
           name.CStr()[0] != '$';
}
// Inline for that read outside script functions.
inline ZinValue* Get(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name,
                     bool membersFirst, bool searchActivations, bool direct) {
    if ((!searchActivations || !gZinExecContext.mCurrentFunction) &&
        IsGenericMemberRead(target, scope, name, membersFirst, direct)) {
        return ZinReadGenericMember(static_cast<ZinScriptObject*>(target), name);
    }
    return GetGeneral(context, target, scope, name, membersFirst, searchActivations, direct);
}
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
// name → ; the variable becomes Integer 0.
void SetVariableZero(ZinExecContext*, ZinActionFrame*);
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
