#pragma once
// Script functions (DefineFunction 34, DefineFunction2 35, clip-event handlers 36): what a function
// object holds besides its members (defining clip, level root, scope record, definition), the
// activation objects calls create and the register windows DefineFunction2 calls open.

#include <cstdint>
#include <cstring>

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinObject.h"

struct ZinInstance;

struct ZinFunction : ZinScriptObject {
    ZinFunction(uint32_t typeCode, ZinValue* definingClip, ZinInstance* levelRoot, ZinValue* scope,
                const uint8_t* definition);
    ~ZinFunction() override { ClearMembers(); }

    // Prototypes and functions report no type name and ignore class names.
    const char* GetTypeName() override { return nullptr; }
    void SetName(const ZinString&) override {}
    void ClearReferences() override {}
    // Releases the scope record, the defining clip, the level root's function reference and the
    // level root, then the members.
    void ClearMembers() override;
    void EnumerateReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }

    // A function of the same kind and definition for another clip (or a listener object, which
    // then is its body's base target), sharing this one's captured activation, prototype and
    // __proto__; its level root is the base's timeline root unless one is given. Null without memory.
    ZinFunction* Bind(ZinValue* base, ZinInstance* levelRoot = nullptr);
    // The caller's activation moves out (saved[0]); DefineFunction2 also saves the register window
    // base (saved[1]) and opens a fresh window above the caller's. Inline: every call does both.
    void TakeActivation(void* saved[2]) { TakeActivation(saved, IsWindowed()); }
    // The current activation's capacity becomes the size hint, the activation is released and the
    // saved one comes back; DefineFunction2 also closes its register window.
    void RestoreActivation(void* const saved[2]) { RestoreActivation(saved, IsWindowed()); }
    // The same for a call that has read IsWindowed already (the kind never changes).
    [[gnu::always_inline]] inline void TakeActivation(void* saved[2], bool windowed);
    [[gnu::always_inline]] inline void RestoreActivation(void* const saved[2], bool windowed);
    // DefineFunction2: calls open a register window and preload registers.
    bool IsWindowed() const { return TypeCode() == kZinTypeFunction2; }

    // The definition record's fields (DefineFunction: 24 bytes, DefineFunction2: 28, the body after).
    // The ones every call reads are inline.
    const char* Name() const;
    uint32_t ParameterCount() const { return IsClipEvent() ? 0 : RecordWord(mDefinition, 4); }
    // A clip-event handler (36) holds an unbounded action block in place of a definition record.
    bool IsClipEvent() const { return TypeCode() == kZinTypeFunction3; }
    // DefineFunction2 only
    uint32_t PreloadFlags() const { return TypeCode() == kZinTypeFunction2 ? RecordWord(mDefinition, 8) >> 16 : 0; }
    // Register (DefineFunction2; 0 for a named local) and name of parameter j.
    uint32_t ParameterRegister(uint32_t j) const;
    const char* ParameterName(uint32_t j) const;
    // What every call reads (the kind, the fields above and the body with its size), read at once:
    // neither the kind nor the record changes while the function runs.
    struct CallShape {
        bool windowed;
        uint32_t preloadFlags;
        uint32_t parameterCount;
        const uint8_t* body;
        uint32_t bodySize;
    };
    // A body size that runs the block to its End (an unbounded block that keeps no target of its own).
    static constexpr uint32_t kUnboundedBody = uint32_t(-2);
    // Read once, when the function is made: the kind and the record never change.
    const CallShape& Shape() const { return mShape; }
    static CallShape ReadShape(uint32_t typeCode, const uint8_t* record) {
        const bool windowed = typeCode == kZinTypeFunction2;
        if (!record) return {windowed, 0, 0, nullptr, 0};
        if (typeCode == kZinTypeFunction3) return {false, 0, 0, record, kUnboundedBody};
        const uint32_t preloads = windowed ? RecordWord(record, 8) >> 16 : 0;
        const uint32_t parameters = RecordWord(record, 4);
        const uint32_t size = RecordWord(record, windowed ? 16 : 12);
        return {windowed, preloads, parameters, record + (windowed ? 28 : 24), size};
    }
    // The 32-bit word at `at` of a record in the movie image; 0 without a record.
    static uint32_t RecordWord(const uint8_t* record, uint32_t at) {
        uint32_t v = 0;
        if (record) std::memcpy(&v, record + at, 4);
        return v;
    }

    ZinValue* mDefiningClip;     // counted ("CIH"): a clip, or the object a listener handler was bound to
    ZinInstance* mLevelRoot;     // counted, and one function reference on it ("ParentAnim")
    ZinValue* mScope;            // counted ("ParentScope")
    const uint8_t* mDefinition;  // in the movie image, not counted
    const CallShape mShape;      // of mDefinition
    uint16_t mActivationHint = 0;
    // The movie whose bytecode the body is, and the constant pool of the block that defined it.
    const uint8_t* mImage = nullptr;
    ZinValue* const* mMovieValues = nullptr;
    uint32_t mMovieValueCount = 0;
    int32_t mPoolCount = 0;
    ZinValue** mPool = nullptr;
    const char* mEventName = nullptr;  // a clip-event handler's name
};

// A new function of the type; null without memory.
ZinFunction* ZinCreateFunction(uint32_t typeCode, ZinValue* definingClip, ZinInstance* levelRoot, ZinValue* scope,
                               const uint8_t* definition);
// Inline: every call and member read asks.
inline bool ZinIsScriptFunction(ZinValue* v) {
    if (!v || !v->IsLive()) return false;
    const uint32_t t = v->TypeCode();
    return t >= kZinTypeFunction && t <= kZinTypeFunction3;
}

// The running function's activation object (type 10), or null; one reference held here.
extern ZinValue* gZinCurrentActivation;
// A new activation for the function (capacity its size hint, 4 when 0) that becomes current.
ZinValue* ZinCreateFrameStackObject(ZinFunction* function);

namespace ZinRegisters {
// Resets the used registers of the window to undefined, releasing what they held.
void ResetUsed(ZinValue** window);
// Resets the current window's used registers to undefined and goes back to the window at base.
// Inline for a window that used none, where nothing is released.
[[gnu::always_inline]] inline void PopFrame(ZinValue** base) {
    ZinValue** window = gZinRegisters.mBase;
    if (window && gZinRegisters.mUsed > 0) ResetUsed(window);
    gZinRegisters.mUsed = window && base ? int32_t(window - base) : 0;
    gZinRegisters.mBase = base;
}
}  // namespace ZinRegisters

inline void ZinFunction::TakeActivation(void* saved[2], bool windowed) {
    saved[0] = gZinCurrentActivation;
    gZinCurrentActivation = nullptr;
    saved[1] = nullptr;
    if (!windowed) return;
    saved[1] = gZinRegisters.mBase;
    if (gZinRegisters.mBase) gZinRegisters.mBase += gZinRegisters.mUsed;
    gZinRegisters.mUsed = 0;
}

inline void ZinFunction::RestoreActivation(void* const saved[2], bool windowed) {
    if (ZinValue* activation = gZinCurrentActivation) {
        if (ZinPropertyTable* table = activation->GetPropertyTable()) mActivationHint = uint16_t(table->Capacity());
        gZinCurrentActivation = nullptr;
        activation->Release();
    }
    gZinCurrentActivation = static_cast<ZinValue*>(saved[0]);
    if (windowed) ZinRegisters::PopFrame(static_cast<ZinValue**>(saved[1]));
}

// True for the MovieClip prototype and for objects whose __proto__ chain reaches it before the
// Object prototype or its end. Inline: every method call asks, mostly of a generic object whose
// __proto__ is the Object prototype.
bool ZinIsMovieClipClassSlow(ZinValue* object);
inline bool ZinIsMovieClipClass(ZinValue* object) {
    if (object && object->TypeCode() == kZinTypeObject && object != gZinMovieClipPrototype && gZinMovieClipPrototype) {
        ZinValue* link = static_cast<ZinObject*>(object)->mTable.Proto();
        if (link == gZinObjectPrototype && link && link != gZinMovieClipPrototype) return false;
    }
    return ZinIsMovieClipClassSlow(object);
}

// The Error object (type 32): a message and a name, read and written as exact member names.
struct ZinError final : ZinScriptObject {
    ZinError() : ZinScriptObject(kZinTypeError, 8), mMessage("Error"), mName("Error") {}
    // "message" and "name" as new strings; "toString" its native once Error's natives exist.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    // "message" and "name" take the value's text; other names go to the member table.
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinString mMessage;
    ZinString mName;
};
// A new Error with the message (null: "Error") and the name "Error"; null without memory.
ZinError* ZinCreateError(const char* message);
