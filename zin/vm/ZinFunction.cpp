/*
 * Creates script functions and their activations, reads names and parameters from definition
 * records in the movie image, and implements the Error object. A function counts its clip, level
 * root and scope until ClearMembers, and its scope becomes the outer link of each activation made
 * for it. A call first moves the caller's activation aside with TakeActivation, then may create
 * its own, and RestoreActivation puts the old one back. ResetUsed empties a register window as it
 * closes.
 */
#include "zin/vm/ZinFunction.h"

#include <cstring>

#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

ZinValue* gZinCurrentActivation = nullptr;

ZinFunction::ZinFunction(uint32_t typeCode, ZinValue* definingClip, ZinInstance* levelRoot, ZinValue* scope,
                         const uint8_t* definition)
    : ZinScriptObject(typeCode, 8), mDefiningClip(definingClip), mLevelRoot(levelRoot), mScope(scope),
      mDefinition(definition), mShape(ReadShape(typeCode, definition)) {
    // Each reference taken here is given back in ClearMembers. The level root gets two, an
    // ordinary one and a function reference, and both must be returned.
    if (mDefiningClip) mDefiningClip->AddRef();
    if (mLevelRoot) {
        mLevelRoot->AddRef();
        mLevelRoot->AddFunctionRef();
    }
    if (mScope) mScope->AddRef();
}

void ZinFunction::ClearMembers() {
    // Each field is nulled before its release, so code run by the release never meets a stale
    // pointer, and the destructor's further call finds nothing to release twice.
    if (ZinValue* scope = mScope) {
        mScope = nullptr;
        scope->Release();
    }
    if (ZinValue* clip = mDefiningClip) {
        mDefiningClip = nullptr;
        clip->Release();
    }
    if (ZinInstance* root = mLevelRoot) {
        mLevelRoot = nullptr;
        // The function reference goes first, because Release may free the root.
        root->ReleaseFunctionRef();
        root->Release();
    }
    mTable.Clear();
}

void ZinFunction::EnumerateReferences() {
    mTable.EnumerateReferences(this);
    if (mScope) ZinVisitReference(this, &mScope, "ParentScope", 0);
    if (mDefiningClip) ZinVisitReference(this, &mDefiningClip, "CIH", 0);
    // The cast is valid only while a ZinInstance pointer and its ZinValue pointer are the same
    // address.
    if (mLevelRoot) ZinVisitReference(this, reinterpret_cast<ZinValue**>(&mLevelRoot), "ParentAnim", 0);
}

ZinFunction* ZinCreateFunction(uint32_t typeCode, ZinValue* definingClip, ZinInstance* levelRoot, ZinValue* scope,
                               const uint8_t* definition) {
    if (typeCode < kZinTypeFunction || typeCode > kZinTypeFunction3) return nullptr;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinFunction)) : nullptr;
    return memory ? ZinConstructAt<ZinFunction>(memory, typeCode, definingClip, levelRoot, scope, definition) : nullptr;
}

ZinValue* ZinCreateFrameStackObject(ZinFunction* function) {
    // RestoreActivation stores the table's final capacity as the hint, so a later call starts with
    // room for the locals an earlier one needed.
    const uint32_t capacity = function && function->mActivationHint ? function->mActivationHint : 4;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinFrameStackObject)) : nullptr;
    if (!memory) return nullptr;
    auto* activation = ZinConstructAt<ZinFrameStackObject>(memory, capacity);
    if (function) activation->SetOuter(function->mScope);
    // This reference belongs to gZinCurrentActivation, so a caller that keeps the result must take
    // its own. The release below would hit the caller's activation if TakeActivation had not
    // emptied the global first.
    activation->AddRef();
    if (ZinValue* old = gZinCurrentActivation) old->Release();
    gZinCurrentActivation = activation;
    return activation;
}

bool ZinIsMovieClipClassSlow(ZinValue* object) {
    if (!object || !gZinMovieClipPrototype) return false;
    if (object == gZinMovieClipPrototype) return true;
    ZinValue* link = object;
    // The step limit ends the walk when a __proto__ chain forms a cycle, and the answer is then
    // false.
    for (int steps = 0; link && steps < 256; ++steps) {
        ZinPropertyTable* table = link->GetPropertyTable();
        link = table ? table->Proto() : nullptr;
        if (link == gZinMovieClipPrototype) return true;
        if (link == gZinObjectPrototype) return false;
    }
    return false;
}

// ---- the definition record ----

const char* ZinFunction::Name() const {
    // A clip-event handler's mDefinition points at its actions, not at a record, so no name offset
    // can be read from it.
    if (IsClipEvent()) return mEventName ? mEventName : "";
    return mDefinition && mImage ? reinterpret_cast<const char*>(mImage + RecordWord(mDefinition, 0)) : "";
}

uint32_t ZinFunction::ParameterRegister(uint32_t j) const {
    if (TypeCode() != kZinTypeFunction2 || !mImage) return 0;
    // Word 12 of the record is the image offset of the parameter list, with 8 bytes per entry: the
    // register, then the name's offset. For j = 2 the register is at list + 16 and the name at
    // list + 20. Nothing checks j, so it must be below ParameterCount().
    return RecordWord(mImage + RecordWord(mDefinition, 12) + 8 * j, 0);
}

const char* ZinFunction::ParameterName(uint32_t j) const {
    if (!mImage || !mDefinition) return "";
    // DefineFunction keeps its list offset in word 8 and only a name offset per entry, so j = 2 is
    // read at list + 8.
    const uint32_t name = TypeCode() == kZinTypeFunction2 ? RecordWord(mImage + RecordWord(mDefinition, 12) + 8 * j, 4)
                                                          : RecordWord(mImage + RecordWord(mDefinition, 8) + 4 * j, 0);
    return reinterpret_cast<const char*>(mImage + name);
}

ZinFunction* ZinFunction::Bind(ZinValue* base, ZinInstance* levelRoot) {
    ZinInstance* clip = ZinAsClip(base);
    ZinInstance* root = levelRoot ? levelRoot : clip && clip->IsLive() ? clip->GetTimelineRoot() : ZinGetLevel(0);
    ZinFunction* bound = ZinCreateFunction(TypeCode(), base, root, mScope, mDefinition);
    if (!bound) return nullptr;
    // The definition's offsets count from mImage, so the image must travel with it. Of the member
    // table only the two links are carried over, not the members.
    bound->mImage = mImage;
    bound->mMovieValues = mMovieValues;
    bound->mMovieValueCount = mMovieValueCount;
    bound->mPoolCount = mPoolCount;
    bound->mPool = mPool;
    bound->mTable.SetPrototype(mTable.Prototype());
    bound->mTable.SetProto(mTable.Proto());
    return bound;
}

// ---- Error ----

ZinValue* ZinError::GetMember(ZinValue*, const ZinString& name) {
    if (std::strcmp(name.CStr(), "message") == 0) return ZinStringAnswer(mMessage);
    if (std::strcmp(name.CStr(), "name") == 0) return ZinStringAnswer(mName);
    if (std::strcmp(name.CStr(), "toString") == 0) return ZinMemberNative(ZinNativeSlot::EncodeMembers);
    return nullptr;
}

int ZinError::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    ZinString* field = std::strcmp(name.CStr(), "message") == 0 ? &mMessage
                       : std::strcmp(name.CStr(), "name") == 0  ? &mName
                                                                : nullptr;
    if (!field) return 0;
    // A null value is converted as undefined, and the text is written straight into the field.
    ZinConvertText::ToString(value ? value : gZinUndefined, *field);
    return 1;
}

ZinError* ZinCreateError(const char* message) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinError)) : nullptr;
    if (!memory) return nullptr;
    ZinError* error = ZinConstructAt<ZinError>(memory);
    if (message) error->mMessage.AssignCString(message);
    return error;
}

namespace ZinRegisters {
void ResetUsed(ZinValue** window) {
    // A release may run code that uses registers: the count is read again each time.
    for (int32_t i = 0; i < gZinRegisters.mUsed; ++i) {
        // The slot holds undefined before the old value is released, so code run by the release
        // finds a valid register. If that code raises the used count from 3 to 5, the loop goes on
        // to clear slots 3 and 4 too.
        ZinValue* old = window[i];
        window[i] = gZinUndefined;
        if (old) old->Release();
    }
}
}  // namespace ZinRegisters
