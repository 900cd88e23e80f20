#pragma once
// The opcodes that work on objects: member reads and writes (with the Array and Extern cases),
// deletion, object literals, construction with new, for-in enumeration, With and Try.

struct ZinExecContext;
struct ZinActionFrame;

namespace ZinOp {
void GetMember(ZinExecContext*, ZinActionFrame*);
void GetMemberInline(ZinExecContext*, ZinActionFrame*);
void GetMemberConstant8(ZinExecContext*, ZinActionFrame*);
void SetMember(ZinExecContext*, ZinActionFrame*);
void SetMemberString(ZinExecContext*, ZinActionFrame*);
void Delete(ZinExecContext*, ZinActionFrame*);
void Delete2(ZinExecContext*, ZinActionFrame*);
void InitObject(ZinExecContext*, ZinActionFrame*);
void NewObjectOp(ZinExecContext*, ZinActionFrame*);
void NewMethod(ZinExecContext*, ZinActionFrame*);
void Enumerate(ZinExecContext*, ZinActionFrame*);
void With(ZinExecContext*, ZinActionFrame*);
void Try(ZinExecContext*, ZinActionFrame*);
}  // namespace ZinOp
