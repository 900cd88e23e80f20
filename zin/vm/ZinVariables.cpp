/*
 * Turns script names and paths into values and stores values back under them. A path is split into
 * the object it reaches and a final name. An ordinary read then asks the activations, the object's
 * members, the reserved names, the __proto__ chain and the global objects, in that order. The
 * opcode handlers take operands from the context's stack and run these reads and writes with two
 * targets from the frame: the base target and the current target, which is tried first when set.
 * The running function, the current activation and the this and method-object stacks are shared
 * state, used as they stand at the call.
 */
#include "zin/vm/ZinVariables.h"

#include <cstdlib>
#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinUtilObject.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinToString.h"

namespace {

using namespace ZinOpcodeSupport;

// __proto__ chains and paths are script data: every walk is bounded.
constexpr int kMaxChain = 256;

ZinValue* Top(const ZinValueStack& stack) { return stack.mCount > 0 ? stack.mItems[stack.mCount - 1] : nullptr; }

// Null also when something other than a script function is current; such a callee has no
// activation or level root to search.
ZinFunction* RunningFunction() {
    ZinValue* f = gZinExecContext.mCurrentFunction;
    return ZinIsScriptFunction(f) ? static_cast<ZinFunction*>(f) : nullptr;
}

ZinValue* ProtoOf(ZinValue* v) {
    ZinPropertyTable* table = v ? v->GetPropertyTable() : nullptr;
    return table ? table->Proto() : nullptr;
}

// Whether `wanted` is v or on v's __proto__ chain.
bool OnChain(ZinValue* v, ZinValue* wanted) {
    for (int i = 0; v && i < kMaxChain; ++i, v = ProtoOf(v)) {
        if (v == wanted) return true;
    }
    return false;
}

// The top of mThisStack may be a prototype and not the object itself. If it lies on the chain of
// the top of mMethodObjects, that object is `this`; failing that, the scope is, when the top is on
// the scope's chain. With o whose __proto__ is P, a top of P and o as method object give o.
// Without a match the top is returned as it is, null for an empty stack.
ZinValue* ResolveThis(ZinValue* scope) {
    ZinValue* top = Top(gZinExecContext.mThisStack);
    if (scope == top) return scope;
    ZinValue* method = Top(gZinExecContext.mMethodObjects);
    if (method && method->IsLive() && top && OnChain(method, top)) return method;
    if (top && OnChain(ProtoOf(scope), top)) return scope;
    return top;
}

// Takes one step up the chain from the top of mThisStack and decides whether to take a second. For
// o -> P -> Q, the first step is P. Q is used when P is not a prototype object or has no
// constructor, or when o is also the method object and is a clip without kConstructing or an
// object with kClassFlag. Where that second step is needed but missing, the answer is undefined.
ZinValue* ResolveSuper(ZinValue* scope) {
    ZinValue* top = Top(gZinExecContext.mThisStack);
    if (!top || !top->IsObject()) return gZinUndefined;
    ZinValue* x = ProtoOf(top);
    if (!x) return gZinUndefined;
    // An object of the movie clip class that is not itself a clip is settled ahead of the tests
    // below. It takes the second step only while kSuperCallMark is set, and keeps the first when
    // there is no second.
    if (scope != top && !ZinAsClip(top) && ZinIsMovieClipClass(top)) {
        const bool constructing = top->IsLiveType(kZinTypeObject) &&
                                  (static_cast<ZinScriptObject*>(top)->mFlags & ZinObjectFlags::kSuperCallMark);
        return constructing && ProtoOf(x) ? ProtoOf(x) : x;
    }
    if (top->IsLiveType(kZinTypePrototype)) return x;
    if (!x->IsLiveType(kZinTypePrototype) || !static_cast<ZinPrototype*>(x)->mConstructor) {
        ZinValue* p = ProtoOf(x);
        return p ? p : gZinUndefined;
    }
    if (top == Top(gZinExecContext.mMethodObjects)) {
        bool deeper = false;
        if (ZinInstance* clip = ZinAsClip(top)) {
            deeper = !(clip->mFlags & ZinClipFlags::kConstructing);
        } else if (top->IsLiveType(kZinTypeObject)) {
            deeper = (static_cast<ZinScriptObject*>(top)->mFlags & ZinObjectFlags::kClassFlag) != 0;
        }
        if (deeper) {
            ZinValue* p = ProtoOf(x);
            return p ? p : gZinUndefined;
        }
    }
    return x;
}

// A clip climbs from itself; any other value climbs from the level root of the running script
// function, so the root can be named while working on a plain object. With neither, the answer is
// undefined.
ZinValue* ResolveRoot(ZinValue* r) {
    ZinInstance* start = ZinAsClip(r);
    if (!start) {
        ZinFunction* f = RunningFunction();
        start = f ? ZinAsClip(f->mLevelRoot) : nullptr;
    }
    if (!start) return gZinUndefined;
    for (int i = 0; start->mParent && i < kMaxChain; ++i) start = start->mParent;
    return start;
}

// The reserved name's value; null for "not resolved here".
ZinValue* ResolveReserved(int32_t id, const ZinString& name, ZinValue* scope, ZinValue* r) {
    using namespace ZinReservedId;
    // The digits start after six characters, so _level12 parses 12. ZinGetLevel makes a missing
    // level, so merely reading such a name can add a root clip.
    if ((id >= kLevel0 && id <= kLevel9) || (id >= kLevel10 && id <= kLevel24)) {
        return ZinGetLevel(int32_t(std::strtol(name.CStr() + 6, nullptr, 10)));
    }
    switch (id) {
    case kThis: return ResolveThis(scope);
    case kRoot: return ResolveRoot(r);
    case kMath: return gZinMathObject;
    case kKey: return gZinKeyObject;
    case kMouse: return gZinMouseObject;
    case kStage: return gZinStageObject;
    case kZinUtil: return gZinUtilObject;
    // Null both for a value that is no clip and for a clip without a parent.
    case kParent: {
        ZinInstance* clip = ZinAsClip(r);
        return clip ? clip->mParent : nullptr;
    }
    case kExtern: return &gZinExternObject;
    case kSuper: return ResolveSuper(scope);
    case kGlobal: return gZinGlobalObject;
    case kString: return gZinGlobalObject ? gZinGlobalObject->mTable.Get(ZinWellKnownName(ZinWellKnownSlot("string"))) : nullptr;
    case kSetInterval: return ZinCachedMemberNative(ZinNativeSlot::GlobalSetInterval);
    case kClearInterval: return ZinCachedMemberNative(ZinNativeSlot::GlobalClearInterval);
    default: return nullptr;  // _target, AlternateInput, and objects whose classes come later
    }
}

// Each object's own table is tried before its __proto__, so the nearest definition hides those
// further up. An object without a table ends the walk.
ZinValue* LookupChain(ZinValue* r, const ZinString& name) {
    for (int i = 0; r && i < kMaxChain; ++i) {
        ZinPropertyTable* table = r->GetPropertyTable();
        if (!table) return nullptr;
        if (ZinValue* v = table->Get(name)) return v;
        r = table->Proto();
    }
    return nullptr;
}

// Searches local scopes from the innermost outwards, starting at the function's mScope while there
// is no current activation. Only frame stack objects lead further out; another kind of object is
// tried and then ends the walk. The __proto__ links are not followed here.
ZinValue* ActivationLookup(const ZinString& name) {
    ZinFunction* f = RunningFunction();
    if (!f) return nullptr;
    ZinValue* scope = gZinCurrentActivation ? gZinCurrentActivation : f->mScope;
    for (int i = 0; scope && i < kMaxChain; ++i) {
        ZinPropertyTable* table = scope->GetPropertyTable();
        if (ZinValue* v = table ? table->Get(name) : nullptr) return v;
        scope = scope->IsLiveType(kZinTypeFrameStack) ? static_cast<ZinFrameStackObject*>(scope)->mOuter : nullptr;
    }
    return nullptr;
}

ZinValue* NewText(const ZinString& s) { return ZinStringAnswer(s); }

ZinValue* LevelZeroRoot() { return ZinGetLevel(0); }

}  // namespace

ZinValue* ZinResolveThis(ZinValue* scope) { return ResolveThis(scope); }
ZinValue* ZinResolveSuper(ZinValue* scope) { return ResolveSuper(scope); }

// When lookup is given, the members are searched there, and scope serves only for `this`, `super`
// and the comparison that decides about _global.
ZinValue* ZinResolveName(ZinValue* scope, const ZinString& name, ZinValue* lookup, bool membersOnly) {
    ZinValue* r = lookup ? lookup : scope;
    if (!membersOnly) {
        // A reserved name ends the search even when its answer is null, so a member or global of
        // the same name is not reached from here.
        if (const ZinKeyword* k = ZinLookupReservedName(name.CStr(), name.Length())) return ResolveReserved(k->mId, name, scope, r);
    }
    if (!r || r == gZinUndefined) return nullptr;
    if (ZinValue* v = LookupChain(r, name)) return v;
    if (membersOnly) return nullptr;
    ZinValue* installed = gZinGlobalExtension ? gZinGlobalExtension->mTable.Get(name) : nullptr;
    // Passing the same object as scope and lookup keeps _global out: the extension object's
    // answer, or null, is final.
    if (installed || (lookup && lookup == scope)) return installed;
    return gZinGlobalObject ? gZinGlobalObject->mTable.Get(name) : nullptr;
}

// Levels form a list keyed by depth: level 3 is the clip whose record has depth 3. The lock is
// taken here although callers such as ZinSetInputMask already hold it, so it has to allow nesting.
ZinInstance* ZinGetLevel(int32_t level) {
    ZinLockGuard lock;
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return nullptr;
    for (ZinInstance* c = target->mLevels; c; c = c->mNext) {
        if (c->Record() && c->Record()->mDepth == level) return c;
    }
    ZinInstance* clip = ZinInstance::Create(ZinCharacter{}, nullptr);
    if (!clip) return nullptr;
    clip->SetRootCount(1);
    ZinDisplayList::InsertAtDepth(&target->mLevels, level, clip);
    return clip;
}

// Resolves the parts from left to right, each in the object reached so far, and leaves the last
// one unresolved so that the caller can read or write it. For "a.b.c", a is looked up first, b in
// a, and c becomes the final name. When *outTarget comes back null, finalName may still hold what
// the caller passed in.
int ZinSplitPath(ZinValue* target, ZinValue* scope, const ZinString& name, ZinValue** outTarget, ZinString* finalName) {
    const char* text = name.CStr();
    bool simple = !scope;
    // Without a scope, a name that has no colon and no character below '0' cannot hold a
    // separator, as '.' and '/' both sort below '0'; "score" passes through whole. The cast keeps
    // bytes from 0x80 up, which are negative where char is signed, from counting as low.
    for (const char* p = text; simple && *p; ++p) simple = *p != ':' && uint8_t(*p) >= '0';
    if (simple) {
        *outTarget = target;
        finalName->Assign(name);
        return 0;
    }
    // A leading slash starts at level zero whatever the target is: "/:score" gives that root, the
    // final name "score" and the result 1.
    const bool slash = text[0] == '/';
    const char* p = slash ? text + 1 : text;
    ZinValue* object = slash ? LevelZeroRoot() : target;
    *outTarget = nullptr;
    bool separated = false, first = true;
    const char* segment = p;
    for (;; ++p) {
        const char c = *p;
        if (c == '.' && p[1] == '.') {
            ++p;  // two dots stay in the segment
            continue;
        }
        if (c == '.' || c == ':') {
            separated = true;
            // Empty parts are skipped, so ":x" stays on the starting object. Only the first part
            // is looked up through the scope; later parts belong to the object before them.
            if (p > segment) {
                ZinString part;
                part.AssignBytes(segment, size_t(p - segment));
                object = ZinResolveName(object, part, first ? scope : nullptr, false);
                first = false;
                if (!object) return slash ? 1 : 0;
            }
            // A colon ends the walk and the whole rest is the final name, dots included: "a:b.c"
            // leaves "b.c".
            if (c == ':') {
                finalName->AssignCString(p + 1);
                *outTarget = object;
                return slash ? 1 : 0;
            }
            if (p[1] == '\0') return slash ? 1 : 0;  // a dot at the very end reaches nothing
            segment = p + 1;
            continue;
        }
        if (c == '\0') break;
    }
    finalName->AssignBytes(segment, size_t(p - segment));
    *outTarget = !separated && scope ? scope : object;
    return slash ? 1 : 0;
}

// An empty final name, as in "a:", means the path named the object already reached. Otherwise the
// last value counts only if it is a clip or an object.
ZinValue* ZinResolvePath(ZinValue* target, ZinValue* scope, const ZinString& path) {
    if (path.IsEmpty()) return target;
    ZinValue* reached = nullptr;
    ZinString finalName;
    ZinSplitPath(target, scope, path, &reached, &finalName);
    if (!reached) return nullptr;
    if (finalName.IsEmpty()) return reached;
    ZinValue* v = ZinResolveName(reached, finalName, scope, false);
    return v && (ZinAsClip(v) || v->IsObject()) ? v : nullptr;
}

namespace ZinVariables {

// Strings are kept out of the object test so that their text is read as a path.
ZinValue* ResolveTarget(ZinValue* target, ZinValue* scope, ZinValue* value) {
    if (!value) return nullptr;
    if (ZinAsClip(value) || (value->IsLive() && value->IsObject() && !value->IsString())) return value;
    if (const ZinString* text = ZinStringOf(value)) return ZinResolvePath(target, scope, *text);
    return nullptr;
}

namespace {

// Locals of the running function and its outer scopes hide a member of the same name.
[[gnu::noinline]] ZinValue* GetGenericMemberInFunction(ZinScriptObject* target, const ZinString& name) {
    if (ZinValue* v = ActivationLookup(name)) return v;
    return ZinReadGenericMember(target, name);
}

// A generic object's member by its own name (a method call's): the general steps reduced to those
// that can answer for it.
ZinValue* GetGenericMember(ZinScriptObject* target, const ZinString& name, bool searchActivations) {
    // The inline Get has already handled the case of no current function. What remains for the
    // direct read is a current function that is not a script one, which has no activations to
    // search.
    if (searchActivations && RunningFunction()) return GetGenericMemberInFunction(target, name);
    return ZinReadGenericMember(target, name);
}

// Asks one source after another and returns the first answer, so the order decides which
// definition wins when several share a name. With direct set the name is a plain member name, and
// dots or colons in it do not split it.
[[gnu::noinline]] ZinValue* GetBySteps(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name,
                                       bool membersFirst, bool searchActivations, bool direct) {
    if (target && target == gZinEmptyCIH) return gZinUndefined;
    // Such a name is never looked up: "$title" answers the text "$title".
    if (name.CStr()[0] == '$') return NewText(name);
    ZinValue* reached = target;
    // A direct name is its own final name: no copy on the member-call path.
    ZinString splitName;
    int slash = 0;
    if (!direct) slash = ZinSplitPath(target, scope, name, &reached, &splitName);
    const ZinString& finalName = direct ? name : splitName;
    if (finalName.IsEmpty()) {
        if (!direct && std::strcmp(name.CStr(), "/") == 0) return scope ? scope : LevelZeroRoot();
        return reached ? reached : gZinUndefined;
    }
    // A path from the root is resolved ahead of the activations, so a local named score does not
    // answer for "/:score" when this step finds a value.
    if (slash && reached) {
        if (ZinValue* v = ZinResolveName(reached, finalName, scope, false)) return v;
    }
    if (searchActivations) {
        if (ZinValue* v = ActivationLookup(finalName)) return v;
    }
    if (reached && reached->IsLive()) {
        if (ZinValue* v = reached->GetMember(reached, finalName)) return v;
        // A direct members-first read stays with the object: membersOnly leaves out reserved names
        // and both global objects.
        const bool own = membersFirst && direct;
        if (ZinValue* v = ZinResolveName(reached, finalName, own ? reached : scope, own)) return v;
        // Nothing answered from the scope, so the read starts over from target. The scope is null
        // this time, which stops the recursion after one round.
        if (scope) return Get(context, target, nullptr, name, membersFirst, true, false);
        ZinFunction* f = RunningFunction();
        if (!ZinAsClip(reached) && !direct && f && f->mLevelRoot) {
            if (ZinValue* v = LookupChain(f->mLevelRoot, finalName)) return v;
        }
        // The host is given the name as the script wrote it, path included, not the split final
        // name.
        if (gZinHostCallbacks.UnresolvedVariable) gZinHostCallbacks.UnresolvedVariable(name.CStr());
        return gZinUndefined;
    }
    if (scope) return Get(context, target, nullptr, name, membersFirst, true, false);
    return gZinUndefined;
}

}  // namespace

ZinValue* GetGeneral(ZinExecContext* context, ZinValue* target, ZinValue* scope, const ZinString& name,
                     bool membersFirst, bool searchActivations, bool direct) {
    // The check has established a live kZinTypeObject, which is what makes the cast below valid;
    // clips and other types go through all the steps.
    if (IsGenericMemberRead(target, scope, name, membersFirst, direct)) {
        return GetGenericMember(static_cast<ZinScriptObject*>(target), name, searchActivations);
    }
    return GetBySteps(context, target, scope, name, membersFirst, searchActivations, direct);
}

// Offers the value to the object's SetMember first and turns to the variable tables only when that
// declines. With search, an existing local is updated before the target's table is used; without
// it, the value becomes a local of the running script function, or lands in the target's table
// when none runs. False means no target or a shape. True does not prove a store, since a target
// without a table can let the value drop.
bool Set(ZinExecContext*, ZinValue* target, ZinValue* scope, const ZinString& name, ZinValue* value, bool search,
         bool searchActivations, bool direct, ZinValue* baseTarget) {
    ZinValue* reached = target;
    ZinString finalName(name);
    if (!direct) ZinSplitPath(target, scope, name, &reached, &finalName);
    if (!reached) return false;
    ZinInstance* clip = ZinAsClip(reached);
    if (clip && clip->Kind() == kZinInstShape) return false;
    if (reached->IsLive() && reached->SetMember(reached, finalName, value)) return true;
    ZinFunction* f = RunningFunction();
    // Handler flags follow the table for owners that are not clips; the last argument tells a
    // removal, by a null or non-live value, from an assignment.
    auto store = [&](ZinPropertyTable* table, ZinValue* owner) {
        table->Set(finalName, value);
        if (!ZinAsClip(owner)) ZinUpdateHandlerFlagsForMember(table, owner, finalName, !value || !value->IsLive());
    };
    if (search) {
        if (searchActivations && f) {
            ZinValue* chain = gZinCurrentActivation ? gZinCurrentActivation : f->mScope;
            // Only a name that a scope already holds is updated here, so assigning to an
            // undeclared name goes on to the target and makes no local.
            if (chain && ZinScope::SetIfDefined(chain, finalName, value)) return true;
        }
        ZinPropertyTable* table = reached->GetPropertyTable();
        ZinValue* owner = reached;
        // A null value is a deletion. If the scope object does not hold the name, the deletion
        // moves to the base target's table.
        if (!value && reached == scope && table && table->FindIndex(finalName) < 0 && baseTarget) {
            table = baseTarget->GetPropertyTable();
            owner = baseTarget;
        }
        if (table) {
            store(table, owner);
            // A function stored on the Object prototype has the __proto__ link of its own
            // prototype cleared, so a lookup through that prototype ends there.
            if (reached == gZinObjectPrototype && ZinIsScriptFunction(value)) {
                ZinPropertyTable* functionTable = value->GetPropertyTable();
                ZinValue* prototype = functionTable ? functionTable->Prototype() : nullptr;
                if (prototype && prototype->GetPropertyTable()) prototype->GetPropertyTable()->SetProto(nullptr);
            }
        } else if (clip && clip->Kind() == kZinInstButton) {
            // A button without a table keeps its variables in its parent clip.
            if (ZinPropertyTable* parentTable = clip->mParent ? clip->mParent->GetPropertyTable() : nullptr) {
                parentTable->Set(finalName, value);
            }
        } else if (!clip && !direct && f && f->mLevelRoot && f->mLevelRoot->GetPropertyTable()) {
            f->mLevelRoot->GetPropertyTable()->Set(finalName, value);
        }
        return true;
    }
    if (f) {
        // An activation is made only when first needed, so a function's first local may have to
        // create it.
        if (!gZinCurrentActivation) ZinCreateFrameStackObject(f);
        if (gZinCurrentActivation) gZinCurrentActivation->GetPropertyTable()->Set(finalName, value);
    } else if (ZinPropertyTable* table = reached->GetPropertyTable()) {
        store(table, reached);
    }
    return true;
}

}  // namespace ZinVariables

// ---- opcodes ----

namespace {

// Returns a copy, so the text stays usable after the operand it came from is consumed.
ZinString TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s;
}

// The current target goes in as the scope, so a plain name is tried there before the base target.
ZinValue* Read(ZinExecContext* c, ZinActionFrame* f, const ZinString& name) {
    return ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, name, true, true, false);
}

void Write(ZinExecContext* c, ZinActionFrame* f, const ZinString& name, ZinValue* value) {
    ZinVariables::Set(c, f->mBaseTarget, f->mCurrentTarget, name, value, true, true, false, f->mBaseTarget);
    // Deferred releases run only once the operand stack is empty; a write in the middle of an
    // expression leaves them for later.
    if (c->mStack.mCount == 0) ZinDrainPendingReleases();
}

// The new target is referenced before the old one is released, so setting the same target again
// cannot drop its last reference in between.
void Retarget(ZinActionFrame* f, ZinValue* target) {
    if (target) target->AddRef();
    if (f->mCurrentTarget) f->mCurrentTarget->Release();
    f->mCurrentTarget = target;
}

// The position is the property number that GetProperty and SetProperty take from the stack: 0 is
// _x, 21 is _ymouse. The order must stay, and both handlers repeat the count of 22 in their range
// checks.
const char* const kPropertyNames[22] = {
    "_x",       "_y",      "_xscale",      "_yscale",     "_currentframe", "_totalframes", "_alpha",
    "_visible", "_width",  "_height",      "_rotation",   "_target",       "_framesloaded", "_name",
    "_droptarget", "_url", "_highquality", "_focusrect",  "_soundbuftime", "_quality",     "_xmouse",
    "_ymouse",
};

}  // namespace

namespace ZinOp {

void GetVariable(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* top = Operand(c, 0);
    // An operand that is not live is left on the stack as it is.
    if (!top->IsLive()) return;
    Result(c, 1, Read(c, f, TextOf(top)));
}

void GetVariableInline(ZinExecContext* c, ZinActionFrame* f) { c->Push(Read(c, f, ZinString(ReadText(f)))); }

void GetVariableConstant8(ZinExecContext* c, ZinActionFrame* f) {
    c->Push(Read(c, f, TextOf(PoolEntry(c, *f->mCursor++))));
}

// Goes through the ordinary read, so the activations are asked before the reserved name reaches
// ResolveThis.
void PushThis(ZinExecContext* c, ZinActionFrame* f) { c->Push(Read(c, f, ZinString("this"))); }

// The value lies on top with the name below it. The extra reference keeps the value alive once
// Consume has taken it off the stack and while Write may run deferred releases.
void SetVariable(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* value = Operand(c, 0);
    const ZinString name = TextOf(Operand(c, 1));
    value->AddRef();
    Consume(c, 2);
    Write(c, f, name, value);
    value->Release();
}

void SetVariableString(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* text = ZinStringAnswer(ZinString(ReadText(f)));
    text->AddRef();
    const ZinString name = TextOf(Operand(c, 0));
    Consume(c, 1);
    Write(c, f, name, text);
    text->Release();
}

// The pushed zero lies above the name, which is the operand order SetVariable expects.
void SetVariableZero(ZinExecContext* c, ZinActionFrame* f) {
    c->Push(ZinIntegerValue::Create(0));
    SetVariable(c, f);
}

void DefineLocal(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* value = Operand(c, 0);
    const ZinString name = TextOf(Operand(c, 1));
    value->AddRef();
    Consume(c, 2);
    if (ZinFunction* function = RunningFunction()) {
        // A local, whatever the name: `var _x` in a function never reaches the clip's properties.
        if (!gZinCurrentActivation) ZinCreateFrameStackObject(function);
        if (gZinCurrentActivation) gZinCurrentActivation->GetPropertyTable()->Set(name, value);
    } else {
        ZinVariables::Set(c, f->mBaseTarget, f->mCurrentTarget, name, value, false, false, false, f->mBaseTarget);
    }
    value->Release();
}

// Declares without assigning, so a value already there is kept: after x = 5, declaring x again
// leaves 5. Inside a function only the innermost scope's table is checked, so a name from further
// out still gets a new local.
void DefineLocal2(ZinExecContext* c, ZinActionFrame* f) {
    const ZinString name = TextOf(Operand(c, 0));
    Consume(c, 1);
    if (ZinFunction* function = RunningFunction()) {
        ZinValue* scope = gZinCurrentActivation ? gZinCurrentActivation : function->mScope;
        ZinPropertyTable* table = scope ? scope->GetPropertyTable() : nullptr;
        if (table && table->Get(name)) return;
        if (!gZinCurrentActivation) ZinCreateFrameStackObject(function);
        if (gZinCurrentActivation) gZinCurrentActivation->GetPropertyTable()->Set(name, gZinUndefined);
        return;
    }
    ZinValue* current = ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, name, false, true, false);
    if (!current->IsLive()) {
        ZinVariables::Set(c, f->mBaseTarget, f->mCurrentTarget, name, gZinUndefined, false, false, false, f->mBaseTarget);
    }
}

void SetTarget(ZinExecContext*, ZinActionFrame* f) {
    const char* text = ReadText(f);
    f->mWithEnd = nullptr;
    if (!*text) {
        Retarget(f, nullptr);
        return;
    }
    if (text[0] == '.' || text[0] == '/') {
        ZinValue* target = f->mBaseTarget;
        // Each leading pair of dots climbs one parent; a clip without a parent ends the climb and
        // stays the target.
        for (const char* p = text; p[0] == '.' && p[1] == '.'; p += 2) {
            ZinInstance* clip = ZinAsClip(target);
            if (!clip || !clip->mParent) break;
            target = clip->mParent;
        }
        Retarget(f, target);
        return;
    }
    // Trailing slashes are cut, so "menu/" becomes "menu". The first character is not a slash
    // here, so at least one character remains.
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '/') --n;
    ZinString path;
    path.AssignBytes(text, n);
    Retarget(f, ZinResolvePath(f->mBaseTarget, nullptr, path));
}

// Unlike SetTarget, this resolves the path with the current target as scope. A path that reaches
// nothing clears the current target, as an empty one does.
void SetTarget2(ZinExecContext* c, ZinActionFrame* f) {
    const ZinString text = TextOf(Operand(c, 0));
    Consume(c, 1);
    Retarget(f, text.IsEmpty() ? nullptr : ZinResolvePath(f->mBaseTarget, f->mCurrentTarget, text));
}

// The index is on top and the target below it. An unresolved target or an index outside 0 to 21
// gives undefined.
void GetProperty(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* target = ZinVariables::ResolveTarget(f->mBaseTarget, f->mCurrentTarget, Operand(c, 1));
    const int32_t index = ZinToInteger(Operand(c, 0));
    ZinValue* v = gZinUndefined;
    if (target && index >= 0 && index < 22) {
        v = ZinVariables::Get(c, target, nullptr, ZinString(kPropertyNames[index]), true, false, true);
    }
    Result(c, 2, v);
}

// From the top: value, index, target. Value and target are both referenced before Consume, since
// the stack may have held the last reference to either.
void SetProperty(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* value = Operand(c, 0);
    const int32_t index = ZinToInteger(Operand(c, 1));
    ZinValue* target = ZinVariables::ResolveTarget(f->mBaseTarget, f->mCurrentTarget, Operand(c, 2));
    value->AddRef();
    if (target) target->AddRef();
    Consume(c, 3);
    if (target && index >= 0 && index < 22) {
        ZinVariables::Set(c, target, nullptr, ZinString(kPropertyNames[index]), value, true, true, false, f->mBaseTarget);
    }
    if (target) target->Release();
    value->Release();
}

// A clip answers its dotted path, another object an empty string, and an unresolved target
// undefined.
void TargetPath(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* target = ZinVariables::ResolveTarget(f->mBaseTarget, f->mCurrentTarget, Operand(c, 0));
    ZinValue* result = gZinUndefined;
    if (ZinInstance* clip = ZinAsClip(target)) {
        ZinString path;
        clip->GetDotPath(path);
        result = ZinStringAnswer(path);
    } else if (target) {
        result = ZinStringAnswer(ZinString());
    }
    Result(c, 1, result);
}

}  // namespace ZinOp

// ---- public entries ----

ZinValue* ZinGetVariable(ZinValue* clip, const char* name) {
    ZinLockGuard lock;
    // A direct read: the name is one member name and not a path. Values that are not live come
    // back to the host as null.
    ZinValue* v = ZinVariables::Get(&gZinExecContext, clip, nullptr, ZinString(name ? name : ""), true, false, true);
    return v && v->IsLive() ? v : nullptr;
}

int ZinSetVariable(ZinValue* clip, const char* name, ZinValue* value) {
    ZinLockGuard lock;
    return ZinVariables::Set(&gZinExecContext, clip, nullptr, ZinString(name ? name : ""), value, true, false, true) ? 1
                                                                                                                      : 0;
}

// A null path removes the mask. A path that does not lead to a clip returns 0 and leaves the
// present mask in place.
int ZinSetInputMask(const char* path) {
    ZinLockGuard lock;
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return 0;
    if (!path) {
        target->mInputMask = nullptr;
        return 1;
    }
    ZinValue* v = ZinVariables::Get(&gZinExecContext, ZinGetLevel(0), nullptr, ZinString(path), true, false, false);
    ZinInstance* clip = ZinAsClip(v);
    if (!clip) return 0;
    target->mInputMask = clip;
    return 1;
}
