// Construction for `new` and object literals: extension objects through their "__New__" member,
// the built-in classes by name, script classes as plain objects under the class's prototype.

#include <cmath>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinOpcodes.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"
#include "zin/vm/ZinXml.h"

namespace {

// Answers null when there is no pool or it has no room. The new object has no owner yet: whoever
// keeps it must add a reference.
template <class T, class... Args>
T* NewInPool(Args&&... args) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(T)) : nullptr;
    return memory ? ZinConstructAt<T>(memory, std::forward<Args>(args)...) : nullptr;
}

// Tells which values can serve as a class. Undefined, numbers and booleans are refused, and so is
// an extension object, which gets this far only when it has no live "__New__".
bool Usable(uint32_t type) {
    switch (type) {
    case kZinTypeString:
    case kZinTypeNativeFunction:
    case kZinTypeSound:
    case kZinTypeArray:
    case kZinTypeScriptColor:
    case kZinTypeObject:
    case kZinTypeDate:
    case kZinTypeMovieClip:
    case kZinTypeXml:
    case kZinTypeLoadVars:
    case kZinTypeTextFormat:
    case kZinTypeError:
    case kZinTypeStringObject:
    case kZinTypeFunction:
    case kZinTypeFunction2:
    case kZinTypeMovieClipLoader: return true;
    default: return false;
    }
}

// Class names match without regard to case, so "array" builds an Array too.
bool Named(const ZinString& name, const char* what) { return ZinStrCaseCompare(name.CStr(), what) == 0; }

// new Array(...): one whole non-negative number is a length, anything else the elements.
ZinValue* MakeArray(ZinExecContext* c, int32_t n) {
    if (n == 1) {
        ZinValue* only = c->Peek(0);
        const bool isInt = only->IsLiveType(kZinTypeInteger);
        const bool isFloat = only->IsLiveType(kZinTypeFloat);
        const float f = isFloat ? static_cast<ZinFloatValue*>(only)->mValue : 0.0f;
        // new Array(5) and new Array(5.0) ask for a length of 5. 2.5 is not whole, and an Integer
        // -2 is negative, so each becomes the single element of the array built below.
        if ((isInt && static_cast<ZinIntegerValue*>(only)->mValue >= 0) || (isFloat && f == std::floor(f))) {
            ZinArray* array = ZinNewArray(0, nullptr);
            if (!array) return nullptr;
            const int32_t length = isInt ? static_cast<ZinIntegerValue*>(only)->mValue : f < 0 ? 0 : ZinToInteger(only);
            // Writing the last slot is what gives the array its length: for 5, slot 4 is set. A
            // length of 0 needs no write.
            if (length > 0) array->SetAt(length - 1, gZinUndefined);
            return array;
        }
    }
    ZinArray* array = ZinNewArray(0, nullptr);
    // Peek(0) is the first argument, so stack positions and element indexes agree. The arguments
    // stay on the stack; Construct takes them off.
    for (int32_t i = 0; array && i < n; ++i) array->SetAt(i, c->Peek(i));
    return array;
}

ZinValue* MakeTextFormat(ZinExecContext* c, int32_t n) {
    auto* format = NewInPool<ZinTextFormatObject>();
    if (!format) return nullptr;
    // An argument the call did not give is replaced by the absent value instead of being peeked,
    // which would read stack values that belong to someone else.
    auto integer = [c, n](int32_t i, int32_t absent) { return i < n ? ZinToInteger(c->Peek(i)) : absent; };
    // Arguments 6 and 7 are not read. Argument 8 needs n of at least 9, and those from 9 on need
    // at least 10: with n = 10, argument 9 is converted and 10 to 13 take their absent values.
    const bool wide = n >= 10;
    ZinTextFormat::Init(&format->mRecord, n > 0 ? c->Peek(0) : gZinUndefined, n >= 2 ? ZinToNumber(c->Peek(1)) : -1.0f,
                        integer(2, -1), integer(3, -1), integer(4, -1), integer(5, -1),
                        n > 8 ? c->Peek(8) : gZinUndefined, wide ? integer(9, -1) : -1, wide ? integer(10, -1) : -1,
                        wide ? integer(11, -1) : -1, wide ? integer(12, 0x7FFFFF) : 0x7FFFFF,
                        wide ? integer(13, 0x7FFFFF) : 0x7FFFFF);
    return format;
}

ZinValue* MakeDate(ZinExecContext* c, int32_t n) {
    int32_t components[7];
    // Missing components are passed as -1: two arguments 2020 and 5 give 2020, 5 and five times
    // -1.
    for (int32_t i = 0; i < 7; ++i) components[i] = i < n ? ZinToInteger(c->Peek(i)) : -1;
    return ZinDate::Construct(components);
}

ZinValue* MakeColor(ZinExecContext* c, ZinValue* clip, int32_t n) {
    auto* color = NewInPool<ZinScriptColor>();
    if (!color) return nullptr;
    // Without an argument there is no target.
    ZinValue* target = n > 0 ? c->Peek(0) : gZinUndefined;
    // A text target is resolved from the running clip; other values go to the colour as they are.
    if (target->IsString()) target = ZinVariables::ResolveTarget(clip, nullptr, target);
    ZinInitScriptColor(color, target);
    return color;
}

ZinValue* MakeSound(ZinValue* clip) {
    ZinInstance* owner = ZinAsClip(clip);
    ZinCharacterInst* record = owner ? owner->Record() : nullptr;
    // The sound is tied to the movie that the running clip's character comes from, or to null when
    // there is no clip or record.
    return NewInPool<ZinSound>(record ? record->mCharacter.mMovie : nullptr);
}

ZinValue* MakeLoader() {
    auto* loader = NewInPool<ZinMovieClipLoader>();
    if (loader && !loader->Init()) {
        // The failed loader has no references, so one is added and released to send it through the
        // normal destruction path.
        loader->AddRef();
        loader->Release();
        return nullptr;
    }
    return loader;
}

// Step 4: the object for the class name.
ZinValue* MakeByName(ZinExecContext* c, ZinValue* clip, const ZinString& name, int32_t n) {
    // The name alone picks the kind of object, not the class value, so a script class that shares
    // a built-in name gets the built-in object. Names without a match fall through to a plain
    // object.
    if (Named(name, "Sound")) return MakeSound(clip);
    if (Named(name, "Array")) return MakeArray(c, n);
    if (Named(name, "String")) {
        ZinString text;
        // Just a single argument is converted; with none, or with two or more, the text is left
        // unset.
        if (n == 1) ZinConvertText::ToString(c->Peek(0), text);
        ZinStringValue* value = ZinStringValue::Create("");
        if (!value) return nullptr;
        value->mString.Assign(text);
        return NewInPool<ZinStringObject>(value);
    }
    if (Named(name, "Date")) return MakeDate(c, n);
    if (Named(name, "TextFormat")) return MakeTextFormat(c, n);
    if (Named(name, "Color")) return MakeColor(c, clip, n);
    if (Named(name, "MovieClip")) return NewInPool<ZinScriptObject>(kZinTypeMovieClip, 8u);
    if (Named(name, "MovieClipLoader")) return MakeLoader();
    if (Named(name, "XML")) return ZinCreateXml(n == 1 ? c->Peek(0) : nullptr);
    if (Named(name, "LoadVars")) return ZinCreateLoadVars();
    if (Named(name, "Error")) {
        ZinError* error = ZinCreateError(nullptr);
        if (error && n == 1) ZinConvertText::ToString(c->Peek(0), error->mMessage);
        return error;
    }
    return ZinCreateObject(8);
}

// Step 5: the class's prototype, made when it has none.
ZinValue* PrototypeOf(ZinValue* classValue) {
    ZinPropertyTable* table = classValue->GetPropertyTable();
    if (!table) return nullptr;
    if (ZinValue* prototype = table->Prototype()) return prototype;
    // The prototype is stored in the class's table, so later instances of the class find it there
    // and share it. It is linked to its constructor before it is stored.
    ZinPrototype* prototype = NewInPool<ZinPrototype>();
    if (!prototype) return nullptr;
    prototype->SetSuperConstructor(classValue);
    table->SetPrototype(prototype);
    return prototype;
}

}  // namespace

ZinValue* ZinExecContext::NewObject(ZinValue* clip, ZinValue* scope, const ZinString& className, int32_t n,
                                    bool callConstructor) {
    // The class is looked up by name from the clip and scope; the name goes along as well, because
    // Construct chooses the built-in object by it.
    ZinValue* classValue = ZinVariables::Get(this, clip, scope, className, true, true, false);
    return Construct(classValue, clip, className, n, callConstructor);
}

ZinValue* ZinExecContext::Construct(ZinValue* classValue, ZinValue* clip, const ZinString& className, int32_t n,
                                    bool callConstructor) {
    // The count comes from the script, so it is limited to the values above this block's base.
    // With 7 values on the stack, a base of 4 and n = 5, n becomes 3, and values of outer blocks
    // are not popped.
    const int32_t available = mStack.mCount - mBlockBase;
    if (n < 0) n = 0;
    if (n > available) n = available > 0 ? available : 0;
    if (!classValue) classValue = gZinUndefined;
    // Held until the end, since the constructor can run script that drops the class.
    classValue->AddRef();
    // 2. Extension objects make their own instances.
    if (classValue->IsLiveType(kZinTypeExtension)) {
        ZinValue* make = ZinVariables::Get(this, classValue, nullptr, ZinString("__New__"), true, false, true);
        if (make && make->IsLive()) {
            make->AddRef();
            ZinPushCallName("<constructor>", className.CStr());
            CallFunction(classValue, make, n, nullptr, nullptr, true);
            ZinValue* result = Peek(0);
            // The result sits on the stack, so it gets a reference before Pop can free it. That
            // reference goes to the caller.
            result->AddRef();
            Pop();
            result->SetName(className);
            ZinPopCallName();
            make->Release();
            classValue->Release();
            // A result that is not live counts as a failed construction and is answered as null.
            if (!result->IsLive()) {
                result->Release();
                return nullptr;
            }
            return result;
        }
    }
    // 3.
    if (!classValue->IsLive() || !Usable(classValue->TypeCode())) {
        // The failure paths remove the arguments too, so the stack height after the call does not
        // depend on the outcome.
        PopN(n);
        classValue->Release();
        return nullptr;
    }
    // 4-5.
    ZinValue* object = MakeByName(this, clip, className, n);
    if (!object) {
        PopN(n);
        classValue->Release();
        return nullptr;
    }
    // This is the reference the caller receives with the returned object and has to release.
    object->AddRef();
    ZinValue* prototypeClass = classValue;
    // String objects take their prototype from the global object's own string entry when there is
    // one, otherwise from the class value like the rest.
    if (Named(className, "String") && gZinGlobalObject) {
        if (ZinValue* strings = gZinGlobalObject->mTable.Get(ZinWellKnownName(ZinWellKnownSlot("string")))) {
            prototypeClass = strings;
        }
    }
    ZinValue* prototype = PrototypeOf(prototypeClass);
    // 6.
    classValue->SetName(className);
    ZinScriptObject* instance = ZinAsScriptObject(object);
    // kSuperCallMark stays set while the constructor runs and is cleared at the end; kClassFlag
    // remains on the instance.
    if (instance) instance->mFlags |= ZinObjectFlags::kClassFlag | ZinObjectFlags::kSuperCallMark;
    // The prototype is attached before the constructor runs, so the constructor can already reach
    // the class's methods through the object.
    if (ZinPropertyTable* table = object->GetPropertyTable()) table->SetProto(prototype);
    object->SetName(className);
    // 7.
    const uint32_t classType = classValue->TypeCode();
    if (instance && (classType == kZinTypeObject || ZinIsScriptFunction(classValue))) {
        int32_t count = 0;
        ZinValue* list = ZinGetInterfaces(classValue, &count);
        if (count > 0 && list) ZinSetInterfaces(object, list, count);
    }
    // 8.
    if (callConstructor) {
        // Both stacks are checked before either is pushed, so they grow and shrink together.
        if (mThisStack.mCount < mThisStack.mCapacity && mConstructors.mCount < mConstructors.mCapacity) {
            // Each stack entry owns a reference of its own, matched by the two releases after the
            // call.
            object->AddRef();
            mThisStack.mItems[mThisStack.mCount++] = object;
            object->AddRef();
            mConstructors.mItems[mConstructors.mCount++] = object;
            ZinPushCallName("<constructor>", className.CStr());
            // The height the stack must have once the arguments are gone: with 7 values and n = 2
            // it is 5. Whatever the call leaves above it, the constructor's return value included,
            // is dropped below, because the result is the object itself.
            const int32_t base = mStack.mCount - n;
            CallFunction(object, classValue, n, object, nullptr, true);
            if (mStack.mCount > base) PopN(mStack.mCount - base);
            ZinPopCallName();
            // Entries are taken off in the reverse order of pushing.
            mConstructors.mItems[--mConstructors.mCount]->Release();
            mThisStack.mItems[--mThisStack.mCount]->Release();
        } else {
            PopN(n);
            ThrowLimit("iCallStackDepth");
        }
    } else {
        // No constructor reads the arguments here, but they still have to leave the stack.
        PopN(n);
    }
    // 9.
    if (instance) instance->mFlags &= ~ZinObjectFlags::kSuperCallMark;
    classValue->Release();
    return object;
}
