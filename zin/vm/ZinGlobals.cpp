/*
 * Builds and tears down the values that scripts can reach before a movie supplies its own. Set-up
 * runs in a fixed order: shared constants and placeholders, then the global object, then
 * constructors stored in its table, then prototypes hung on those constructors. Teardown has two
 * parts: one gives back cached natives through their reference counts, the other drops the
 * remaining pointers after the object pool has been swept. The globals defined here are the state
 * that links the two, so a value added to set-up needs its matching step in teardown.
 */
#include "zin/vm/ZinGlobals.h"

#include <cstring>
#include <new>

#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinGlobalNatives.h"
#include "zin/vm/ZinUtilObject.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinPropertyTable.h"

// Both arrays come from the main pool, not the object pool, so the object sweep does not cover
// them and FreePlaceholders must.
ZinPlaceholderArray* gZinRegisterArray = nullptr;
ZinPlaceholderArray* gZinLookupArray = nullptr;
void* gZinDefaultTextFormats[2] = {nullptr, nullptr};
ZinGlobalObject* gZinGlobalObject = nullptr;
ZinScriptObject* gZinGlobalExtension = nullptr;
ZinStringValue* gZinEmptyStringValue = nullptr;
ZinPrototype* gZinObjectPrototype = nullptr;
// Points at the same prototype that hangs on the "movieclip" constructor, kept for direct access.
ZinPrototype* gZinMovieClipPrototype = nullptr;
ZinNativeFunction* gZinRegisterClassNative = nullptr;
ZinColorTransform gZinIdentityColorTransform{};
float gZinIdentityMatrix[6] = {};

const char* const kZinConstructorNames[12] = {"object", "array", "sound",   "color", "date",  "textformat",
                                              "movieclip", "MovieClipLoader", "XML", "loadvars", "error", "string"};

namespace {

// Prototype set-up order after "object" (the Object prototype comes first).
const char* const kPrototypeOrder[11] = {"array", "sound", "color",    "date",  "MovieClipLoader", "textformat",
                                         "movieclip", "XML", "loadvars", "error", "string"};

// Answers null both when the pool does not exist and when it is full, so callers need one test.
template <class T, class... Args>
T* NewObject(Args&&... args) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(T)) : nullptr;
    return memory ? ZinConstructAt<T>(memory, std::forward<Args>(args)...) : nullptr;
}

// A permanent value: root count 1 and one reference that is never given back before shutdown.
template <class T>
T* Permanent(T* value) {
    // Passing null through lets callers wrap NewObject directly and test the result once.
    if (value) {
        value->SetRootCount(1);
        value->AddRef();
    }
    return value;
}

const ZinString& Name(const char* text) { return ZinWellKnownName(ZinWellKnownSlot(text)); }

// Makes one block holding the header and all entries, each entry knowing its own index. A count of
// zero still yields a valid header, while a negative count is refused before it can turn into a
// huge size_t.
ZinPlaceholderArray* NewPlaceholders(uint32_t type, int32_t count) {
    if (count < 0 || !gZinMainPool) return nullptr;
    const size_t bytes = sizeof(ZinPlaceholderArray) + size_t(count) * sizeof(ZinIndexPlaceholder);
    auto* array = static_cast<ZinPlaceholderArray*>(gZinMainPool->Alloc(bytes));
    if (!array) return nullptr;
    array->mBytes = int32_t(size_t(count) * sizeof(ZinIndexPlaceholder) + 4);
    array->mCount = count;
    // Pool memory is raw, so each entry is constructed in place to get its virtual table.
    for (int32_t i = 0; i < count; ++i) new (&array->Entries()[i]) ZinIndexPlaceholder(type, i);
    return array;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and the init
// functions can build the array afresh.
void FreePlaceholders(ZinPlaceholderArray*& array) {
    if (!array) return;
    for (int32_t i = array->mCount - 1; i >= 0; --i) array->Entries()[i].~ZinIndexPlaceholder();
    // The size is worked out again from mCount and must equal the one allocated, so mCount may not
    // change during the array's life.
    const size_t bytes = sizeof(ZinPlaceholderArray) + size_t(array->mCount) * sizeof(ZinIndexPlaceholder);
    if (gZinMainPool) gZinMainPool->Free(array, bytes);
    array = nullptr;
}

}  // namespace

ZinNativeFunction::ZinNativeFunction(ZinNativeCallback callback)
    : ZinScriptObject(kZinTypeNativeFunction, 8), mCallback(callback) {
    mHeader &= ~ZinHeader::kDeferrable;
}

ZinPrototype::ZinPrototype() : ZinObject(kZinTypePrototype, 8), mConstructor(nullptr) {
    mHeader &= ~ZinHeader::kDeferrable;
}

// The link is answered as it stands, without adding a reference for the caller.
ZinValue* ZinPrototype::GetMember(ZinValue*, const ZinString& name) {
    return std::strcmp(name.CStr(), "__constructor__") == 0 ? mConstructor : nullptr;
}

// Answers 1 when the name was handled and 0 for other names, which are not stored here. Null is
// accepted and clears the link.
int ZinPrototype::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    if (std::strcmp(name.CStr(), "__constructor__") != 0) return 0;
    // The new value gains its reference before the old one loses its own; storing the same
    // constructor again could otherwise free it midway.
    if (value) value->AddRef();
    ZinValue* old = mConstructor;
    mConstructor = value;
    if (old) old->Release();
    return 1;
}

void ZinPrototype::ClearReferences() {
    ZinValue* old = mConstructor;
    // The field is emptied before the release, so code run by that release cannot reach a dying
    // constructor through it.
    mConstructor = nullptr;
    if (old) old->Release();
}

void ZinPrototype::ClearMembers() {
    ClearReferences();
    mTable.Clear();
}

// Reports the constructor link besides the table's entries, since the link is a counted reference
// held outside the table.
void ZinPrototype::EnumerateReferences() {
    mTable.EnumerateReferences(this);
    ZinVisitReference(this, &mConstructor, "SuperConstructor", 0);
}

// The count stays at 1 because AddRef and Release do nothing for placeholders; their life is that
// of the array.
ZinIndexPlaceholder::ZinIndexPlaceholder(uint32_t typeCode, int32_t index) : ZinValue(typeCode), mIndex(index) {
    SetRefCount(1);
    mHeader |= ZinHeader::kStatic;
}

bool ZinInitRegisterArray() {
    // An existing array is kept, so a new iRegArraySize takes effect only after the old array has
    // been freed.
    if (!gZinRegisterArray) gZinRegisterArray = NewPlaceholders(kZinTypeRegister, gZinInitParms.iRegArraySize);
    return gZinRegisterArray != nullptr;
}

bool ZinInitLookupArray() {
    if (!gZinLookupArray) gZinLookupArray = NewPlaceholders(kZinTypeLookup, gZinInitParms.iLookupArraySize);
    return gZinLookupArray != nullptr;
}

// Answers 1 on success and 0 at the first step that fails; steps already done are left in place.
// The order matters because later steps read what earlier ones stored.
int ZinSetupGlobals() {
    // 1-2
    if (!ZinCreateUndefinedValue() || !ZinInitBooleanValues() || !ZinInitLookupArray() || !ZinInitRegisterArray()) {
        return 0;
    }
    // 3
    gZinDefaultTextFormats[0] = gZinDefaultTextFormats[1] = nullptr;
    // 4
    if (!ZinCreateEmptyCIH()) return 0;
    // 6: the extern object is static; it is made live again for this run.
    gZinExternObject.mHeader = 0;
    gZinExternObject.InitHeader(kZinTypeExtern);
    gZinExternObject.SetRefCount(1);
    gZinExternObject.mHeader |= ZinHeader::kStatic;
    // 7: Math, Key, Mouse, ZinUtil, Stage.
    gZinMathObject = Permanent(NewObject<ZinMathObject>());
    if (!gZinMathObject || !ZinCreateInputObjects()) return 0;
    // 8
    gZinGlobalObject = Permanent(NewObject<ZinGlobalObject>());
    gZinGlobalExtension = Permanent(NewObject<ZinScriptObject>(kZinTypeGlobalExtension, 8u));
    gZinEmptyStringValue = Permanent(ZinStringValue::Create(""));
    if (!gZinGlobalObject || !gZinGlobalExtension || !gZinEmptyStringValue) return 0;
    // 9
    ZinReleaseClassRegistry();
    ZinDrainPendingReleases();
    // 10: the constructors answer undefined until their classes construct instances.
    for (const char* name : kZinConstructorNames) {
        ZinNativeFunction* constructor = NewObject<ZinNativeFunction>(&ZinNativeReturnUndefined);
        // The table entry is how step 12 finds the constructor again, so a failed store ends
        // set-up.
        if (!constructor || !gZinGlobalObject->mTable.Set(Name(name), constructor)) return 0;
    }
    // 11
    auto constructorOf = [](const char* name) { return gZinGlobalObject->mTable.Get(Name(name)); };
    // The Object prototype has to exist before the loop below, which links the other eleven
    // constructors' tables to it.
    gZinObjectPrototype = NewObject<ZinPrototype>();
    ZinValue* objectConstructor = constructorOf("object");
    if (!gZinObjectPrototype || !objectConstructor) return 0;
    objectConstructor->GetPropertyTable()->SetPrototype(gZinObjectPrototype);
    objectConstructor->SetRootCount(1);
    gZinObjectPrototype->SetRootCount(1);
    // 12
    for (const char* name : kPrototypeOrder) {
        ZinPrototype* prototype = NewObject<ZinPrototype>();
        ZinValue* constructor = constructorOf(name);
        // A name in kPrototypeOrder that is absent from kZinConstructorNames would give a null
        // constructor and fail set-up here.
        if (!prototype || !constructor) return 0;
        ZinPropertyTable* table = constructor->GetPropertyTable();
        table->SetPrototype(prototype);
        table->SetProto(gZinObjectPrototype);
        constructor->SetRootCount(1);
        prototype->SetRootCount(1);
        if (std::strcmp(name, "movieclip") == 0) gZinMovieClipPrototype = prototype;
    }
    // 13
    gZinRegisterClassNative = Permanent(NewObject<ZinNativeFunction>(&ZinRegisterClass));
    if (!gZinRegisterClassNative) return 0;
    // 14
    ZinDrainPendingReleases();
    // 15
    gZinIdentityColorTransform = {};
    gZinIdentityColorTransform.mMultiply = 0xFFFFFFFFu;
    gZinIdentityColorTransform.mAdd = 0;
    // The first four numbers form the unit 2x2 part and the last two a zero offset.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(gZinIdentityMatrix, identity, sizeof(identity));
    // 16
    if (!ZinCreateGlobalNatives()) return 0;
    // 17
    gZinExecContext.mCurrentFunction = nullptr;
    gZinExecContext.mConstantCount = 0;
    gZinExecContext.mConstants = nullptr;
    // A key event of 0 is the value the analog input natives test for as "no event".
    gZinExecContext.mKeyEvent = 0;
    ZinDrainPendingReleases();
    return 1;
}

// Gives back the cached natives by reference count, so it belongs before the pool sweep, while
// those objects still exist.
void ZinReleaseGlobalCaches() {
    ZinReleaseMemberNatives();
    ZinReleaseClipNatives();
    ZinReleaseDateNatives();
    ZinReleaseUtilNatives();
    if (gZinRegisterClassNative) {
        ZinValue* native = gZinRegisterClassNative;
        // The global is cleared first, then the root count and the single reference that Permanent
        // added are taken back.
        gZinRegisterClassNative = nullptr;
        native->SetRootCount(0);
        native->Release();
    }
}

// Must follow the object pool's sweep: pointers to pooled objects are only nulled, since releasing
// them would touch memory already given up.
void ZinDestroyGlobalValues() {
    ZinDestroyUndefinedValue();
    ZinDestroyBooleanValues();
    FreePlaceholders(gZinLookupArray);
    FreePlaceholders(gZinRegisterArray);
    gZinDefaultTextFormats[0] = gZinDefaultTextFormats[1] = nullptr;
    gZinExternObject.Destroy();
    // The objects themselves went with the sweep of the object pool.
    gZinGlobalObject = nullptr;
    gZinGlobalExtension = nullptr;
    gZinMathObject = nullptr;
    ZinForgetInputObjects();
    ZinDestroyEmptyCIH();
    gZinObjectPrototype = nullptr;
    gZinMovieClipPrototype = nullptr;
    if (ZinStringValue* empty = gZinEmptyStringValue) {
        gZinEmptyStringValue = nullptr;
        // Undoes Permanent by hand, because the sweep does not take this string value.
        empty->SetRootCount(0);
        empty->Release();  // a string value: back to its free list at the next drain
    }
}
