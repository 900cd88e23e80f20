#include "zin/vm/ZinCalls.h"

#include <cstring>

#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace ZinOpcodeSupport;

ZinValue* Named(ZinValue* scope, const char* name) {
    ZinValue* v = ZinResolveName(scope, ZinString(name), nullptr, false);
    return v ? v : gZinUndefined;
}

// A defining clip that is gone: dead, waiting for a movie load, or an empty clip not being loaded.
[[gnu::always_inline]] inline bool Unusable(ZinValue* clipValue) {
    if (!clipValue) return false;
    if (!clipValue->IsLive()) return true;
    ZinInstance* clip = ZinAsClip(clipValue);
    if (!clip || clip == gZinEmptyCIH) return false;
    const ZinClipState state = clip->State();
    if (state == ZinClipState::LoadPending) return true;
    return clip->Kind() == kZinInstEmpty && (state == ZinClipState::Normal || state == ZinClipState::Parked);
}

void Preload(ZinFunction* f, ZinValue* self, ZinValue* constructor, ZinValue* super) {
    const uint32_t flags = f->PreloadFlags();
    ZinValue* clip = f->mDefiningClip;
    int32_t reg = 1;
    if (flags & 0x01) ZinRegisters::Set(reg++, constructor ? constructor : Named(clip, "this"));
    if (flags & 0x04) ZinRegisters::Set(reg++, gZinUndefined);
    if (flags & 0x10) {
        ZinValue* s = super;
        if (!s) {
            s = Named(self, "super");
            if (!s->IsLive()) s = Named(clip, "super");
        } else if (!s->IsLive()) {
            s = Named(clip, "super");
        }
        ZinRegisters::Set(reg++, s);
    }
    if (flags & 0x40) ZinRegisters::Set(reg++, Named(clip, "_root"));
    if (flags & 0x80) ZinRegisters::Set(reg++, Named(clip, "_parent"));
    if (flags & 0x100) ZinRegisters::Set(reg++, gZinGlobalObject ? static_cast<ZinValue*>(gZinGlobalObject) : gZinUndefined);
}

void StoreArgument(ZinFunction* f, uint32_t j, ZinValue* value) {
    const uint32_t reg = f->ParameterRegister(j);
    if (reg != 0) {
        ZinRegisters::Set(int32_t(reg > 0x7FFFFFFF ? 0x7FFFFFFF : reg), value);
        return;
    }
    if (!gZinCurrentActivation) ZinCreateFrameStackObject(f);
    if (gZinCurrentActivation) gZinCurrentActivation->GetPropertyTable()->Set(ZinString(f->ParameterName(j)), value);
}

}  // namespace

namespace {
// k references taken or given back at once, leaving the header exactly as k single ones would:
// the count saturates into a static value, and a count that would reach zero goes one by one.
[[gnu::always_inline]] inline void RetainBy(ZinValue* v, uintptr_t k) {
    const uintptr_t h = v->mHeader;
    const uintptr_t add = k << ZinHeader::kRefShift;
    // One test for "not static and k more stay within the maximum".
    if ((h & (ZinHeader::kStatic | ZinHeader::kRefMask)) <= ZinHeader::kRefMask - add) [[likely]] {
        v->mHeader = h + add;
    } else if (!(h & ZinHeader::kStatic)) {
        v->mHeader = h | ZinHeader::kRefMask | ZinHeader::kStatic;
    }
}

[[gnu::always_inline]] inline void DropBy(ZinValue* v, uintptr_t k) {
    const uintptr_t h = v->mHeader;
    const uintptr_t sub = k << ZinHeader::kRefShift;
    // One test for "not static and more than k": below k + 1 the difference wraps above the range.
    constexpr uintptr_t kOne = uintptr_t(1) << ZinHeader::kRefShift;
    if ((h & (ZinHeader::kStatic | ZinHeader::kRefMask)) - (sub + kOne) <= ZinHeader::kRefMask - (sub + kOne)) [[likely]] {
        v->mHeader = h - sub;
        return;
    }
    if (h & ZinHeader::kStatic) return;
    for (uintptr_t i = 0; i < k; ++i) ZinDrop(v);
}
}  // namespace

namespace {
// The source a call-name entry shows for a script function: the movie's name when the function's
// defining clip is a movie root, else none.
[[gnu::always_inline]] inline const char* MovieNameOf(ZinFunction* function) {
    ZinInstance* clip = ZinAsClip(function->mDefiningClip);
    auto* movie = clip && clip->Kind() == kZinInstMovie ? static_cast<ZinMovieCIHData*>(clip->mData) : nullptr;
    return movie && movie->mHandle ? movie->mHandle->mName.CStr() : nullptr;
}

// The top call-name entry learns its this-object and, for a script function, its source. The
// first this-object with a type name names the entry's type when it is read.
void CompleteCallName(ZinValue* self, ZinValue* function) {
    const int32_t depth = gZinCallNameDepth - 1;
    if (!gZinDebugCallFrames || depth < 0 || depth >= gZinDebugCallFrameCount) return;
    ZinDebugCallFrame& frame = gZinDebugCallFrames[depth];
    frame.mThis = self;
    if (self && (!frame.mTypeOf || !frame.mTypeOf->GetTypeName())) frame.mTypeOf = self;
    if (ZinIsScriptFunction(function)) frame.mName = MovieNameOf(static_cast<ZinFunction*>(function));
}

// A method call's entry, pushed already completed: the same entry as ZinPushCallName followed by
// CompleteCallName, but the name is not copied, as the caller holds its text until the pop.
[[gnu::always_inline]] inline void PushMethodCallName(const char* name, ZinValue* self, ZinFunction* script) {
    const int32_t depth = gZinCallNameDepth++;
    // A negative depth compares above every count.
    ZinDebugCallFrame* const frames = gZinDebugCallFrames;
    if (!frames || uint32_t(depth) >= uint32_t(gZinDebugCallFrameCount)) return;
    ZinDebugCallFrame& frame = frames[depth];
    frame.mName = script ? MovieNameOf(script) : "<native>";
    frame.mTypeOf = self;
    frame.mFunctionName = name;
    frame.mThis = self;
    frame.mFunctionText[0] = '\0';
}
}  // namespace

const char* ZinDebugCallFrame::TypeName() const { return mTypeOf ? mTypeOf->GetTypeName() : nullptr; }

namespace {
// The body of a script function: an empty one leaves what Execute leaves for an empty block (the
// undefined result unless a value is being thrown, then the drain of an otherwise empty stack)
// without running one.
// With kResultPopped the caller pops the result next, and an empty body leaves none to pop (false):
// the drain the undefined result would have seen is made all the same.
template <bool kResultPopped = false>
[[gnu::always_inline]] inline bool RunBody(ZinExecContext* c, ZinFunction* f, const ZinFunction::CallShape& shape) {
    const int32_t size = int32_t(shape.bodySize);
    if (size != 0) [[likely]] {
        c->Execute(shape.body, f->mDefiningClip, size, nullptr, f->mImage, f->mMovieValues, f->mMovieValueCount);
        return true;
    }
    if (kResultPopped && !c->mThrown) {
        DrainIfStackEmpty(c);
        return false;
    }
    if (!c->mThrown) c->Push(gZinUndefined);
    DrainIfStackSettled(c);
    return true;
}

// A call's result popped, as Pop pops it right after the call (a thrown call leaves none): never
// below the block's base, and the drain of a stack it empties.
[[gnu::always_inline]] inline void PopResult(ZinExecContext* c, bool pushed) {
    if (c->mThrown) return;
    if (pushed) Consume(c, 1);
    DrainIfStackEmpty(c);
}

// CallFunction without its call-name completion, for a function already classified: `script` is
// the function when it is a script function, else null. Inline into the method call, the
// commonest caller.
// With kHeld the caller already holds the reference a running script function keeps.
template <bool kHeld = false>
[[gnu::always_inline]] inline void Call(ZinExecContext* c, ZinValue* self, ZinValue* function, ZinFunction* script,
                                        int32_t n, ZinValue* constructor, ZinValue* super) {
    const int32_t available = c->mStack.mCount - c->mBlockBase;
    if (n < 0) n = 0;
    if (n > available) n = available > 0 ? available : 0;
    const int32_t unwind = c->mStack.mCount - n;
    if (!self) self = gZinUndefined;
    const int32_t poolCount = c->mConstantCount;
    ZinValue** pool = c->mConstants;
    if (ZinFunction* f = script) {
        ZinValue* savedFunction = c->mCurrentFunction;
        c->mCurrentFunction = f;
        c->mConstantCount = f->mPoolCount;
        c->mConstants = f->mPool;
        if (Unusable(f->mDefiningClip)) [[unlikely]] {
            c->PopN(n);
            c->Push(gZinUndefined);
            // The function stays callable, bound to the placeholder clip.
            ZinValue* old = f->mDefiningClip;
            f->mDefiningClip = gZinEmptyCIH;
            if (old) ZinDrop(old);
        } else if (c->mThisStack.mCount >= c->mThisStack.mCapacity) [[unlikely]] {
            ZinReportLimit(kZinLimitCallStack, c->mThisStack.mItems, function);
            c->ThrowLimit("iCallStackDepth");
        } else {
            ZinRetain(self);
            c->mThisStack.mItems[c->mThisStack.mCount++] = self;
            if (!kHeld) ZinRetain(f);
            const ZinFunction::CallShape& shape = f->Shape();
            void* saved[2];
            f->TakeActivation(saved, shape.windowed);
            if (shape.preloadFlags != 0) Preload(f, self, constructor, super);
            const uint32_t parameters = shape.parameterCount;
            if (parameters != 0) {
                const uint32_t m = uint32_t(n) < parameters ? uint32_t(n) : parameters;
                for (uint32_t j = 0; j < parameters; ++j) {
                    StoreArgument(f, j, j < m ? c->Peek(int32_t(j)) : gZinUndefined);
                }
            }
            c->PopN(n);
            RunBody(c, f, shape);
            f->RestoreActivation(saved, shape.windowed);
            if (!kHeld) ZinDrop(f);
            ZinValue* held = c->mThisStack.mItems[--c->mThisStack.mCount];
            ZinDrop(held);
        }
        c->mCurrentFunction = savedFunction;
    } else if (function && function->IsLiveType(kZinTypeNativeFunction)) {
        ZinValue* result = static_cast<ZinNativeFunction*>(function)->mCallback(self, n);
        if (!result) result = gZinUndefined;
        ZinRetain(result);
        c->PopN(n);
        c->Push(result);
        ZinDrop(result);
    } else {
        c->PopN(n);
        c->Push(gZinUndefined);
    }
    c->mConstantCount = poolCount;
    c->mConstants = pool;
    if (c->mThrown && c->mStack.mCount > unwind) [[unlikely]] c->PopN(c->mStack.mCount - unwind);
}
}  // namespace

void ZinExecContext::CallFunction(ZinValue* self, ZinValue* function, int32_t n, ZinValue* constructor, ZinValue* super,
                                  bool debug) {
    if (debug) CompleteCallName(self, function);
    Call(this, self, function, ZinIsScriptFunction(function) ? static_cast<ZinFunction*>(function) : nullptr, n,
         constructor, super);
}

namespace ZinOp {

namespace {
void Define(ZinExecContext* c, ZinActionFrame* f, uint32_t type) {
    const uint8_t* record = AlignUp(f->mCursor);
    const uint32_t size = type == kZinTypeFunction2 ? 28 : 24;
    uint32_t bodySize = 0;
    std::memcpy(&bodySize, record + size - 12, 4);
    f->mCursor = record + size + bodySize;
    ZinFunction* running = ZinIsScriptFunction(c->mCurrentFunction) ? static_cast<ZinFunction*>(c->mCurrentFunction) : nullptr;
    ZinValue* captured = nullptr;
    if (running) captured = gZinCurrentActivation ? gZinCurrentActivation : ZinCreateFrameStackObject(running);
    ZinInstance* clip = ZinAsClip(f->mBaseTarget);
    ZinInstance* root = clip && clip->IsLive() ? clip->GetTimelineRoot() : ZinGetLevel(0);
    ZinFunction* function = ZinCreateFunction(type, clip, root, captured, record);
    if (!function) {
        c->Push(gZinUndefined);
        return;
    }
    function->mImage = f->mImage;
    function->mMovieValues = f->mMovieValues;
    function->mMovieValueCount = f->mMovieValueCount;
    function->mPoolCount = c->mConstantCount;
    function->mPool = c->mConstants;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinPrototype)) : nullptr;
    if (memory) {
        ZinPrototype* prototype = ZinConstructAt<ZinPrototype>(memory);
        prototype->mTable.SetProto(gZinObjectPrototype);
        function->mTable.SetPrototype(prototype);
    }
    const char* name = function->Name();
    if (*name) {
        ZinVariables::Set(c, f->mBaseTarget, f->mCurrentTarget, ZinString(name), function, true, true, false,
                          f->mBaseTarget);
    } else {
        c->Push(function);
    }
}
}  // namespace

void DefineFunction(ZinExecContext* c, ZinActionFrame* f) { Define(c, f, kZinTypeFunction); }
void DefineFunction2(ZinExecContext* c, ZinActionFrame* f) { Define(c, f, kZinTypeFunction2); }

void CallFunctionOp(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* operand = Operand(c, 0);
    const int32_t n = ZinToInteger(Operand(c, 1));
    ZinValue* function = operand;
    ZinValue* self = f->mBaseTarget;
    if (operand->IsLiveType(kZinTypeArray)) {
        function = static_cast<ZinArray*>(operand)->GetElement(0);
    } else if (const ZinString* name = ZinStringOf(operand)) {
        ZinValue* reached = nullptr;
        ZinString finalName;
        ZinSplitPath(f->mBaseTarget, f->mCurrentTarget, *name, &reached, &finalName);
        function = ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, *name, true, true, false);
        if (reached && reached != f->mCurrentTarget) self = reached;
    }
    ZinRetain(function);
    if (self) ZinRetain(self);
    ZinPushCallName("<native>", ZinStringOf(operand) ? ZinStringOf(operand)->CStr() : nullptr);
    Consume(c, 2);
    CompleteCallName(self, function);
    Call(c, self, function, ZinIsScriptFunction(function) ? static_cast<ZinFunction*>(function) : nullptr, n, nullptr,
         nullptr);
    ZinPopCallName();
    if (self) ZinDrop(self);
    ZinDrop(function);
}

namespace {
// The rarer steps of a method call, out of line so that the common one keeps its values in
// registers.

bool IsApplyOrCall(const ZinString& name) {
    const char first = char(name.CStr()[0] | 0x20);
    return (first == 'a' && ZinStrCaseCompare(name.CStr(), "apply") == 0) ||
           (first == 'c' && ZinStrCaseCompare(name.CStr(), "call") == 0);
}

struct Applied {
    ZinValue* function;
    ZinFunction* script;
    ZinValue* self;
    bool selfHeld;
    int32_t n;
};

// `apply` or `call` on a function object: the object becomes the function (held as the method
// call holds one), the first argument the this-object (held), and apply's Array its arguments.
[[gnu::noinline]] Applied ApplyOrCall(ZinExecContext* c, const ZinString& name, ZinValue* function, ZinValue* object,
                                      int32_t n) {
    ZinDrop(function);
    Applied a{object, ZinIsScriptFunction(object) ? static_cast<ZinFunction*>(object) : nullptr, gZinUndefined, false, n};
    RetainBy(object, a.script ? 2 : 1);
    if (a.n > 0) {
        ZinValue* first = Operand(c, 0);
        a.self = first->IsLive() ? first : gZinUndefined;
        ZinRetain(a.self);
        a.selfHeld = true;
        Consume(c, 1);
        --a.n;
    }
    if (ZinStrCaseCompare(name.CStr(), "apply") == 0 && a.n > 0 && Operand(c, 0)->IsLiveType(kZinTypeArray)) {
        auto* array = static_cast<ZinArray*>(Operand(c, 0));
        ZinRetain(array);
        Consume(c, 1);
        const int32_t length = array->Length();
        if (c->mStack.mCount + length <= c->mStack.mCapacity) {
            for (int32_t i = length - 1; i >= 0; --i) c->Push(array->GetElement(i));
            a.n += length - 1;
        } else {
            --a.n;
        }
        ZinDrop(array);
    }
    return a;
}

// Whether the object is on the __proto__ chain of the method object on top. Chains come from
// script data and may loop: 256 links at most.
[[gnu::noinline]] bool OnProtoChain(ZinValue* top, ZinValue* object) {
    ZinPropertyTable* table = top->GetPropertyTable();
    ZinValue* link = table ? table->Proto() : nullptr;
    for (int i = 0; link && i < 256; ++i) {
        if (link == object) return true;
        table = link->GetPropertyTable();
        link = table ? table->Proto() : nullptr;
    }
    return false;
}

// The super object of a method: when the this-object does not hold it itself, the __proto__ of the
// prototype on its chain that does; else none.
[[gnu::noinline]] ZinValue* SuperOf(ZinValue* self, const ZinString& name) {
    ZinPropertyTable* ownTable =
        self->TypeCode() == kZinTypeObject ? &static_cast<ZinObject*>(self)->mTable : self->GetPropertyTable();
    if (!ownTable || ownTable->FindIndex(name) >= 0) return nullptr;
    ZinValue* holder = ownTable->Proto();
    for (int i = 0; holder && i < 256; ++i) {
        ZinPropertyTable* table = holder->GetPropertyTable();
        if (!table) break;
        if (table->FindIndex(name) >= 0) return table->Proto();
        holder = table->Proto();
    }
    return nullptr;
}
}  // namespace

namespace {
// A class instance (an Object or a clip whose class flag is set) becomes the method object while its
// method runs: on an empty stack the block's super value stands for `this` of the block's clip; the
// top itself or, for a clip, its parent is pushed again; an object on the top's __proto__ chain (a
// call on a prototype of the method object, as in a super call) pushes nothing. The pushed value is
// held (an Object carries its constructing flag there); null when nothing was pushed.
inline ZinValue* PushMethodObject(ZinExecContext* c, ZinActionFrame* f, ZinValue* self) {
    ZinInstance* clip = nullptr;
    if (self->IsLiveType(kZinTypeObject)) {
        if (!(static_cast<ZinScriptObject*>(self)->mFlags & ZinObjectFlags::kClassFlag)) return nullptr;
    } else if ((clip = ZinAsClip(self)) == nullptr || !(clip->mFlags & ZinClipFlags::kClassFlag)) {
        return nullptr;
    }
    if (c->mMethodObjects.mCount >= c->mMethodObjects.mCapacity) return nullptr;
    ZinValue* top = c->mMethodObjects.mCount ? c->mMethodObjects.mItems[c->mMethodObjects.mCount - 1] : nullptr;
    ZinValue* pushed = self;
    if (!top) {
        if (f->mSuper && self == f->mSuper) pushed = ZinResolveThis(f->mBaseTarget);
        if (!pushed) return nullptr;
    } else if (top != self && !(clip && top == clip->mParent) && OnProtoChain(top, self)) {
        return nullptr;
    }
    ZinRetain(pushed);
    c->mMethodObjects.mItems[c->mMethodObjects.mCount++] = pushed;
    if (pushed->IsLiveType(kZinTypeObject)) static_cast<ZinScriptObject*>(pushed)->mFlags |= ZinObjectFlags::kSuperCallMark;
    return pushed;
}

// The top method object leaves with the call that pushed it.
inline void PopMethodObject(ZinExecContext* c) {
    ZinValue* popped = c->mMethodObjects.mItems[--c->mMethodObjects.mCount];
    if (popped->IsLiveType(kZinTypeObject)) static_cast<ZinScriptObject*>(popped)->mFlags &= ~ZinObjectFlags::kSuperCallMark;
    ZinDrop(popped);
}

// Live and of the type, in one masked test of the header.
[[gnu::always_inline]] inline bool HasLiveType(const ZinValue* v, uint32_t type) {
    return (v->mHeader & (ZinHeader::kTypeMask | ZinHeader::kLive)) ==
           ((uintptr_t(type) << ZinHeader::kTypeShift) | ZinHeader::kLive);
}

// PushMethodObject for a live generic object, except that when the object itself is pushed its
// reference is left to the caller, which takes it together with the object's other ones.
[[gnu::always_inline]] inline ZinValue* PushOwnMethodObject(ZinExecContext* c, ZinActionFrame* f,
                                                            ZinScriptObject* self) {
    if (!(self->mFlags & ZinObjectFlags::kClassFlag)) return nullptr;
    ZinValueStack& methods = c->mMethodObjects;
    if (methods.mCount >= methods.mCapacity) return nullptr;
    if (methods.mCount == 0) {
        if (f->mSuper && self == f->mSuper) [[unlikely]] {
            ZinValue* pushed = ZinResolveThis(f->mBaseTarget);
            if (!pushed) return nullptr;
            ZinRetain(pushed);
            methods.mItems[methods.mCount++] = pushed;
            if (pushed->IsLiveType(kZinTypeObject)) static_cast<ZinScriptObject*>(pushed)->mFlags |= ZinObjectFlags::kSuperCallMark;
            return pushed;
        }
    } else if (ZinValue* top = methods.mItems[methods.mCount - 1]; top != self && OnProtoChain(top, self)) {
        return nullptr;
    }
    methods.mItems[methods.mCount++] = self;
    self->mFlags |= ZinObjectFlags::kSuperCallMark;
    return self;
}

// ZinIsMovieClipClass for a live generic object, whose type it need not read again.
[[gnu::always_inline]] inline bool IsMovieClipClassObject(ZinScriptObject* object) {
    ZinValue* const movieClips = gZinMovieClipPrototype;
    ZinValue* const link = object->mTable.Proto();
    if (link && link == gZinObjectPrototype && movieClips && object != movieClips && link != movieClips) return false;
    return ZinIsMovieClipClassSlow(object);
}

// The commonest method call, with the general steps below that it takes and no others: a generic
// object outside the MovieClip classes calls a script function among its own members, by a string
// name, outside script functions (where the read is the object's own), with a count of arguments
// the stack holds and room on the this stack for the call. Everything is checked before anything
// changes: false, having done nothing, for every other call.
// With kResultPopped, the call's result is popped as Pop would pop it next. With kGiven (2 or 3)
// the top operands are not on the stack: the object and the name (2), and the count too (3), are
// passed by the caller, held by a register and the movie. The call takes the references the
// object's and the name's pushes would have taken; the count's push and drop would leave its count
// as it was, which the caller has made sure of.
template <bool kResultPopped, int kGiven = 0>
[[gnu::always_inline]] inline bool CallOwnScriptMethod(ZinExecContext* c, ZinActionFrame* f,
                                                       ZinValue* givenObject = nullptr, ZinValue* givenName = nullptr,
                                                       ZinValue* givenCount = nullptr) {
    static_assert(kGiven == 0 || kGiven == 2 || kGiven == 3);
    constexpr bool kPairGiven = kGiven != 0;
    constexpr int32_t kOnStack = 3 - kGiven;
    const int32_t available = Available(c);
    if (available < kOnStack || gZinExecContext.mCurrentFunction) return false;
    ZinValue** operands = c->mStack.mItems + c->mStack.mCount;
    ZinValue* nameValue = kPairGiven ? givenName : operands[-1];
    ZinValue* object = kPairGiven ? givenObject : operands[-2];
    ZinValue* count = kGiven == 3 ? givenCount : operands[-kOnStack];
    if (!nameValue || !object || !count || !HasLiveType(nameValue, kZinTypeString) ||
        !HasLiveType(object, kZinTypeObject) || !HasLiveType(count, kZinTypeInteger)) {
        return false;
    }
    const int32_t n = static_cast<ZinIntegerValue*>(count)->mValue;
    if (uint32_t(n) > uint32_t(available - kOnStack)) return false;
    const ZinString& name = static_cast<ZinStringValue*>(nameValue)->mString;
    if (name.IsEmpty() || name.CStr()[0] == '$') return false;
    auto* self = static_cast<ZinScriptObject*>(object);
    ZinValue* function = ZinQuickOwnMember(self, name);
    if (!function || !ZinIsScriptFunction(function) || c->mThisStack.mCount > c->mThisStack.mCapacity - 2 ||
        IsMovieClipClassObject(self)) {
        return false;
    }
    auto* script = static_cast<ZinFunction*>(function);
    // A function bound to a clip that is gone takes the general call, which rebinds it.
    if (Unusable(script->mDefiningClip)) return false;
    ZinValue* base = f->mBaseTarget ? f->mBaseTarget : gZinUndefined;
    // The method call's this (the block's base) goes on the this stack first, where the method
    // object's step finds it; the function's (the object) after. Each is held until the call ends.
    // The object is held once more (by the object operand leaving the stack), so none of its
    // releases before that one's can reach zero: they all go at the end at once, and its references
    // (this stack, the call's own and, when it is the method object, that one) are taken at once.
    ZinRetain(base);
    c->mThisStack.mItems[c->mThisStack.mCount++] = base;
    RetainBy(function, 2);
    // The name and the object leave the stack with its references, held until the call ends.
    c->mStack.mCount -= kOnStack;
    if (kGiven != 3) ZinDrop(count);
    ZinValue* const pushedMethod = PushOwnMethodObject(c, f, self);
    const uintptr_t selfHolds = (pushedMethod == self ? 3 : 2) + (kPairGiven ? 1 : 0);
    RetainBy(self, selfHolds);
    if (kPairGiven) ZinRetain(nameValue);
    c->mThisStack.mItems[c->mThisStack.mCount++] = self;
    const ZinFunction::CallShape& shape = script->Shape();
    ZinValue* super = (shape.preloadFlags & 0x10) != 0 ? SuperOf(self, name) : nullptr;
    PushMethodCallName(name.CStr(), self, script);
    // Call's script-function steps, with what the checks above settled left out.
    const int32_t unwind = c->mStack.mCount - n;
    const int32_t poolCount = c->mConstantCount;
    ZinValue** pool = c->mConstants;
    ZinValue* savedFunction = c->mCurrentFunction;
    c->mCurrentFunction = script;
    c->mConstantCount = script->mPoolCount;
    c->mConstants = script->mPool;
    void* saved[2];
    script->TakeActivation(saved, shape.windowed);
    if (shape.preloadFlags != 0) Preload(script, self, nullptr, super);
    const uint32_t parameters = shape.parameterCount;
    if (parameters != 0) {
        const uint32_t m = uint32_t(n) < parameters ? uint32_t(n) : parameters;
        for (uint32_t j = 0; j < parameters; ++j) {
            StoreArgument(script, j, j < m ? c->Peek(int32_t(j)) : gZinUndefined);
        }
    }
    if (n != 0) c->PopN(n);
    const bool resultPushed = RunBody<kResultPopped>(c, script, shape);
    script->RestoreActivation(saved, shape.windowed);
    c->mCurrentFunction = savedFunction;
    c->mConstantCount = poolCount;
    c->mConstants = pool;
    if (c->mThrown && c->mStack.mCount > unwind) [[unlikely]] c->PopN(c->mStack.mCount - unwind);
    ZinPopCallName();
    bool methodWasSelf = false;
    if (pushedMethod) {
        ZinValue* popped = c->mMethodObjects.mItems[--c->mMethodObjects.mCount];
        if (popped->IsLiveType(kZinTypeObject)) static_cast<ZinScriptObject*>(popped)->mFlags &= ~ZinObjectFlags::kSuperCallMark;
        // The object cannot reach zero here: its release joins the others.
        methodWasSelf = popped == self;
        if (!methodWasSelf) ZinDrop(popped);
    }
    c->mThisStack.mCount -= 2;
    ZinDrop(c->mThisStack.mItems[c->mThisStack.mCount]);
    DropBy(function, 2);
    if (methodWasSelf) {
        DropBy(self, 4);
    } else {
        DropBy(self, 3);
    }
    ZinDrop(nameValue);
    if (kResultPopped) PopResult(c, resultPushed);
    return true;
}
}  // namespace

namespace {
// Every other method call.
[[gnu::noinline, gnu::flatten]] void CallAnyMethod(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* nameValue = gZinUndefined;
    ZinValue* object = gZinUndefined;
    ZinValue* count = gZinUndefined;
    if (Available(c) >= 3) [[likely]] {
        ZinValue* const* top = c->mStack.mItems + c->mStack.mCount;
        if (top[-1]) nameValue = top[-1];
        if (top[-2]) object = top[-2];
        if (top[-3]) count = top[-3];
    } else {
        nameValue = Operand(c, 0);
        object = Operand(c, 1);
    }
    int32_t n = ZinToInteger(count);
    ZinValue* function = nullptr;
    ZinValue* constructor = nullptr;
    bool superCall = false;
    if (!nameValue->IsLive()) {
        superCall = true;
        if (object->IsLiveType(kZinTypePrototype)) {
            function = static_cast<ZinPrototype*>(object)->mConstructor;
            ZinValue* top = c->mConstructors.mCount ? c->mConstructors.mItems[c->mConstructors.mCount - 1] : nullptr;
            if (top && top->IsLiveType(kZinTypeObject)) constructor = top;
        } else {
            function = object;
        }
    }
    if (!object->IsLive() && !ZinAsClip(object)) {
        Consume(c, 3 + (n > 0 ? n : 0));
        c->Push(gZinUndefined);
        return;
    }
    ZinValue* base = f->mBaseTarget ? f->mBaseTarget : gZinUndefined;
    if (c->mThisStack.mCount >= c->mThisStack.mCapacity) {
        ZinReportLimit(kZinLimitCallStack, c->mThisStack.mItems, base);
        c->ThrowLimit("iCallStackDepth");
        return;
    }
    ZinRetain(base);
    c->mThisStack.mItems[c->mThisStack.mCount++] = base;
    // A string name is read in place (the value is held until the call ends); others are converted.
    ZinString scratch;
    if (superCall) scratch.AssignCString("super");
    const ZinString& name = superCall ? scratch : ZinConvertText::GetStringRef(nameValue, scratch);
    if (!function) {
        if (object->IsLiveType(kZinTypeExtension) && nameValue->IsString()) {
            function = object->GetMember(object, name);
        } else {
            function = ZinVariables::Get(c, object, nullptr, name, true, true, nameValue->IsString());
        }
    }
    if (!function) function = gZinUndefined;
    // A script function is held twice: for the method call and for its run (given back together).
    ZinFunction* script = ZinIsScriptFunction(function) ? static_cast<ZinFunction*>(function) : nullptr;
    RetainBy(function, script ? 2 : 1);
    // The name and the object leave the stack with its references, which are held until the call
    // ends; the count's goes now.
    const int32_t taken = Available(c) < 3 ? Available(c) : 3;
    ZinValue** operands = c->mStack.mItems + c->mStack.mCount;
    ZinValue* heldName = taken >= 1 ? operands[-1] : nullptr;
    ZinValue* heldObject = taken >= 2 ? operands[-2] : nullptr;
    c->mStack.mCount -= taken;
    if (taken == 3 && operands[-3]) ZinDrop(operands[-3]);
    // The this-object's extra reference (held until the call ends) is taken below, with the
    // method object's when there is one.
    ZinValue* self = object;
    bool selfHeld = false;
    if (!function->IsLive() && !superCall && IsApplyOrCall(name)) {
        const Applied applied = ApplyOrCall(c, name, function, object, n);
        function = applied.function;
        script = applied.script;
        self = applied.self;
        selfHeld = applied.selfHeld;
        n = applied.n;
    }
    // Method objects: a class instance is the method object while its methods run.
    const bool pushedMethod = PushMethodObject(c, f, self) != nullptr;
    if (!selfHeld) ZinRetain(self);
    // The super object: the __proto__ of the prototype that holds the method. Only a function that
    // preloads super reads it, so the search is made for those alone.
    ZinValue* super = nullptr;
    const bool wantsSuper = script && (script->PreloadFlags() & 0x10) != 0;
    if (wantsSuper && !superCall) super = SuperOf(self, name);
    // A call on the MovieClip prototype runs with the enclosing block's this; a super method of a
    // MovieClip class runs with the block's clip as its defining clip for this call only.
    ZinValue* callSelf = self;
    if (self == gZinMovieClipPrototype && c->mThisStack.mCount >= 2) {
        callSelf = c->mThisStack.mItems[c->mThisStack.mCount - 2];
    }
    ZinValue* borrowed = nullptr;
    bool swapped = false;
    ZinInstance* baseClip = nullptr;
    if (script && f->mSuper && self == f->mSuper && ZinIsMovieClipClass(self) &&
        (baseClip = ZinAsClip(f->mBaseTarget)) != nullptr) {
        borrowed = script->mDefiningClip;
        ZinRetain(baseClip);
        script->mDefiningClip = baseClip;
        swapped = true;
    }
    PushMethodCallName(name.CStr(), callSelf, script);
    Call<true>(c, callSelf, function, script, n, constructor, super);
    ZinPopCallName();
    if (swapped) {
        // The call may have rebound a dead clip to the placeholder: whatever it holds goes.
        ZinValue* used = script->mDefiningClip;
        script->mDefiningClip = borrowed;
        if (used) ZinDrop(used);
    }
    if (pushedMethod) PopMethodObject(c);
    // pop and shift already handed their element over with the array's reference (released at the
    // next drain unless the stack holds it), so nothing is released again here.
    // The this-object's reference goes, together with the object's when it is the object (which
    // holds it until then).
    const uintptr_t selfReleases = 1;
    const bool withObject = self == heldObject;
    if (!withObject) DropBy(self, selfReleases);
    ZinValue* held = c->mThisStack.mItems[--c->mThisStack.mCount];
    ZinDrop(held);
    DropBy(function, script ? 2 : 1);
    if (withObject) {
        DropBy(self, selfReleases + 1);
    } else if (heldObject) {
        ZinDrop(heldObject);
    }
    if (heldName) ZinDrop(heldName);
}
}  // namespace

void CallMethod(ZinExecContext* c, ZinActionFrame* f) {
    if (CallOwnScriptMethod<false>(c, f)) return;
    CallAnyMethod(c, f);
}

void CallMethodPop(ZinExecContext* c, ZinActionFrame* f) {
    if (CallOwnScriptMethod<true>(c, f)) return;
    CallAnyMethod(c, f);
    PopResult(c, true);
}

bool CallOwnMethodOfPair(ZinExecContext* c, ZinActionFrame* f, ZinValue* object, ZinValue* name) {
    return CallOwnScriptMethod<false, 2>(c, f, object, name);
}

bool CallOwnMethodOfPairPop(ZinExecContext* c, ZinActionFrame* f, ZinValue* object, ZinValue* name) {
    return CallOwnScriptMethod<true, 2>(c, f, object, name);
}

bool CallOwnMethodCounted(ZinExecContext* c, ZinActionFrame* f, ZinValue* count, ZinValue* object, ZinValue* name) {
    return CallOwnScriptMethod<false, 3>(c, f, object, name, count);
}

bool CallOwnMethodCountedPop(ZinExecContext* c, ZinActionFrame* f, ZinValue* count, ZinValue* object, ZinValue* name) {
    return CallOwnScriptMethod<true, 3>(c, f, object, name, count);
}

namespace {
using CallHandler = void (*)(ZinExecContext*, ZinActionFrame*);

// A thrown call leaves no result (its stack is trimmed to where its arguments began), so neither
// the Pop nor the assignment runs then.
void ThenPop(ZinExecContext* c, ZinActionFrame* f, CallHandler call) {
    call(c, f);
    PopResult(c, true);
}

// name args… n function → name result → (SetVariable drains when the stack is empty after it).
void ThenSetVariable(ZinExecContext* c, ZinActionFrame* f, CallHandler call) {
    call(c, f);
    if (c->mThrown) return;
    SetVariable(c, f);
}

void PushPoolName(ZinExecContext* c, ZinActionFrame* f) { c->Push(PoolEntry(c, *f->mCursor++)); }

// The Constant8 forms: the function or method name from the constant pool, then the fused call.
template <CallHandler Fused>
void WithPoolName(ZinExecContext* c, ZinActionFrame* f) {
    PushPoolName(c, f);
    Fused(c, f);
}
}  // namespace

void CallFunctionPop(ZinExecContext* c, ZinActionFrame* f) { ThenPop(c, f, CallFunctionOp); }
void CallFunctionSetVariable(ZinExecContext* c, ZinActionFrame* f) { ThenSetVariable(c, f, CallFunctionOp); }
void CallMethodSetVariable(ZinExecContext* c, ZinActionFrame* f) { ThenSetVariable(c, f, CallMethod); }

void CallFunctionConstant8Pop(ZinExecContext* c, ZinActionFrame* f) { WithPoolName<CallFunctionPop>(c, f); }
void CallFunctionConstant8SetVariable(ZinExecContext* c, ZinActionFrame* f) { WithPoolName<CallFunctionSetVariable>(c, f); }
void CallMethodConstant8Pop(ZinExecContext* c, ZinActionFrame* f) { WithPoolName<CallMethodPop>(c, f); }
void CallMethodConstant8SetVariable(ZinExecContext* c, ZinActionFrame* f) { WithPoolName<CallMethodSetVariable>(c, f); }

}  // namespace ZinOp
