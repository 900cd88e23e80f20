#pragma once
// Clips as script values: `ZinInstance` (type 12; the placeholder "EmptyCIH" is type 37) owns its
// instance data (`ZinCIHData`, by kind), which owns the clip's display record. Clips answer their
// built-in members (properties, TextField members, methods) before their member table, hold their
// children in depth order through sibling links, and carry the properties, target paths and bounds
// scripts read.

#include <cstdint>

#include "zin/display/ZinCharacterInst.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinPropertyTable.h"

struct ZinInstance;
struct ZinMovieHandle;
class ZinMovie;

// Flag bits of a clip.
namespace ZinClipFlags {
inline constexpr uint32_t kScriptOwned = 1u << 0;  // colour or matrix changed by a script
inline constexpr uint32_t kStateShift = 1;
inline constexpr uint32_t kStateMask = 3u << kStateShift;
inline constexpr uint32_t kClassFlag = 1u << 3;
inline constexpr uint32_t kConstructing = 1u << 4;
inline constexpr uint32_t kOnDelayedList = 1u << 5;
inline constexpr uint32_t kActive = 1u << 6;
inline constexpr uint32_t kBlendMode = 1u << 7;
inline constexpr uint32_t kFilters = 1u << 8;
inline constexpr uint32_t kFunctionRefShift = 11;
inline constexpr uint32_t kFunctionRefMask = 0xFFFFu << kFunctionRefShift;
inline constexpr uint32_t kFrameLowShift = 27;
inline constexpr uint32_t kFrameLowMask = 0x1Fu << kFrameLowShift;
}  // namespace ZinClipFlags

// The clip state of flag bits 1-2.
enum class ZinClipState : uint32_t { Normal = 0, Parked = 1, RemovedReferenced = 2, LoadPending = 3 };

// Flags of sprite and movie instance data.
namespace ZinSpriteFlags {
inline constexpr uint32_t kNew = 1u << 24;
inline constexpr uint32_t kPlaying = 1u << 25;
}  // namespace ZinSpriteFlags

// Instance data by kind. The member table, when the kind has one, is owned here.
struct ZinCIHData {
    static ZinCIHData* Create(const ZinCharacter& character);
    virtual ~ZinCIHData();
    virtual uint32_t BlendMode() const { return mRecord ? mRecord->BlendMode() : 0; }
    virtual void SetBlendMode(uint32_t mode) {
        if (mRecord) mRecord->SetBlendMode(mode);
    }
    // The head of the child list for kinds with children, else null.
    virtual ZinInstance** ChildList() { return nullptr; }
    virtual size_t ByteSize() const = 0;
    // Destroys the data and gives its block back.
    void Destroy();

    uint32_t Kind() const { return mKind & 0x3F; }
    // Swaps the display record, releasing the old one.
    void SetInstanceRecord(ZinCharacterInst* record);
    // The member table, made (capacity 8) when missing; null without memory.
    ZinPropertyTable* EnsureTable();
    void FreeTable();

    ZinCharacterInst* mRecord = nullptr;  // counted
    uint32_t mKind = 0;
    ZinPropertyTable* mTable = nullptr;
};

struct ZinPlainCIHData final : ZinCIHData {
    size_t ByteSize() const override { return sizeof(*this); }
};

struct ZinEditTextCIHData final : ZinCIHData {
    size_t ByteSize() const override { return sizeof(*this); }
    uint32_t mMaxScroll = 1;
    float mTextWidth = 0;
    float mTextHeight = 0;
    uint32_t mLayoutWord = 0;
};

struct ZinButtonCIHData final : ZinCIHData {
    ZinInstance** ChildList() override { return &mChildren; }
    void SetState(uint32_t state) { mState = state; }
    size_t ByteSize() const override { return sizeof(*this); }
    uint32_t mState = 0;
    ZinInstance* mChildren = nullptr;
};

struct ZinSpriteCIHData : ZinCIHData {
    ZinInstance** ChildList() override { return &mChildren; }
    size_t ByteSize() const override { return sizeof(*this); }
    int32_t mCurrentFrame = -1;
    bool mEnteringFrame = false;  // while the clip queues the actions of the frame it enters
    uint32_t mFlags = ZinSpriteFlags::kNew | ZinSpriteFlags::kPlaying;
    void* mClipActions = nullptr;   // the placement's clip-action list inside mActionMovie's image
    ZinMovie* mActionMovie = nullptr;
    ZinInstance* mChildren = nullptr;
    uint32_t mWord = 0;
    ZinString mString;
};

// A movie bound into a clip: the frame-time remainder and the movie's handle (counted).
struct ZinMovieCIHData final : ZinSpriteCIHData {
    // Data for the handle's attached movie (character 0), holding the handle; null without memory.
    static ZinMovieCIHData* Create(ZinMovieHandle* handle);
    ~ZinMovieCIHData() override;
    size_t ByteSize() const override { return sizeof(*this); }
    int32_t mFrameRemainder = 0;
    ZinMovieHandle* mHandle = nullptr;
};

struct ZinInstance final : ZinValue {
    ZinInstance();
    ~ZinInstance() override;
    // A clip of the character under parent (counted), active when its kind has a timeline or
    // children; null without memory.
    static ZinInstance* Create(const ZinCharacter& character, ZinInstance* parent);

    const char* GetTypeName() override;
    ZinPropertyTable* GetPropertyTable() override { return mData ? mData->mTable : nullptr; }
    int IsObject() override { return mData && mData->mTable ? 1 : 0; }
    int GetFlag() override { return (mFlags & ZinClipFlags::kClassFlag) ? 1 : 0; }
    void SetFlag(int on) override {
        mFlags = on ? (mFlags | ZinClipFlags::kClassFlag) : (mFlags & ~ZinClipFlags::kClassFlag);
    }
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override;
    void ClearMembers() override;
    int IsCollectable() override { return 1; }
    void EnumerateReferences() override;

    ZinClipState State() const { return ZinClipState((mFlags & ZinClipFlags::kStateMask) >> ZinClipFlags::kStateShift); }
    void SetState(ZinClipState state) {
        mFlags = (mFlags & ~ZinClipFlags::kStateMask) | (uint32_t(state) << ZinClipFlags::kStateShift);
    }
    // Instance kind: 15 for an empty clip, 0 without instance data.
    uint32_t Kind() const { return mData ? mData->Kind() : 0; }
    ZinCharacterInst* Record() const { return mData ? mData->mRecord : nullptr; }
    bool IsLevelClip() const { return TypeCode() == kZinTypeLevelRoot; }
    // A function object defined in the clip is going away: the last one purges parked clips.
    void ReleaseFunctionRef();
    // A function object counts the clip as its level root (the 16-bit count saturates).
    void AddFunctionRef();

    void SetActive(bool on, bool upward);
    void SetPlaying(bool on);
    bool IsPlaying() const;

    float GetProperty(int32_t index);
    void SetProperty(int32_t index, float value, bool scriptOwned);
    ZinInstance* GetTimelineRoot();
    void GetDotPath(ZinString& out);
    void GetSlashPath(ZinString& out);
    // Bounds in the parent's space (all zeros when empty) and in the world.
    void GetLocalBounds(ZinRect* out);
    void GetWorldBounds(ZinRect* out);

    ZinString mName;
    uint32_t mFlags;
    uint32_t mPlacement = 0x3FFF;
    ZinInstance* mPrevious = nullptr;
    ZinInstance* mNext = nullptr;
    ZinInstance* mParent = nullptr;  // counted
    ZinCIHData* mData = nullptr;
    float mRotation = 0;
    bool mHasRotation = false;

private:
    void AppendPath(ZinString& out, bool dots);
};

// The placeholder clip references to removed clips are redirected to (type 37, permanent).
extern ZinInstance* gZinEmptyCIH;
bool ZinCreateEmptyCIH();
void ZinDestroyEmptyCIH();

// A live clip handle or a level clip; null otherwise. Inline: the interpreter asks on every call.
inline ZinInstance* ZinAsClip(ZinValue* value) {
    if (!value) return nullptr;
    const uint32_t type = value->TypeCode();
    if (type == kZinTypeLevelRoot || (type == kZinTypeCharacterInstHandle && value->IsLive())) {
        return static_cast<ZinInstance*>(value);
    }
    return nullptr;
}
// out = out then each matrix from the clip up its parents.
void ZinConcatAncestorMatrices(ZinInstance* clip, ZinMatrix2x3* out);

// Display-list primitives: children in ascending depth through their sibling links; the list holds
// one reference to each child.
void ZinLinkChild(ZinInstance** head, ZinInstance* after, ZinInstance* clip);
// Links without taking a reference (the list's reference moves with the clip); clears the record's
// detached flag.
void ZinRelinkChild(ZinInstance** head, ZinInstance* after, ZinInstance* clip);
void ZinUnlinkChild(ZinInstance** head, ZinInstance* clip);
// Whether the clip is still in the list: a walk that runs scripts holds the next child and asks
// this before going on with it, since a script may have taken it off (unlinking clears its links).
inline bool ZinIsLinkedIn(ZinInstance* const* head, const ZinInstance* clip) {
    return clip->mPrevious ? clip->mPrevious->mNext == clip : *head == clip;
}
void ZinRemoveFromParentList(ZinInstance* clip);
void ZinSwapChildren(ZinInstance** head, ZinInstance* a, ZinInstance* b);

// Copies the other clip's display state and depth into the data's record and takes over its
// member table.
void ZinTakeStateFrom(ZinCIHData* data, ZinCIHData* other);
void ZinFreeMemberTable(ZinInstance* clip);

// The pointer in movie units, written by the input side.
struct ZinPointerPosition {
    int32_t x = 0;
    int32_t y = 0;
};
extern ZinPointerPosition gZinPointer;

// The text-field natives getTextFormat and getNewTextFormat.
ZinValue* ZinNativeGetTextFormat(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGetNewTextFormat(ZinValue* self, int32_t argumentCount);

// Play and stop of sprites and movies.
ZinValue* ZinNativeMovieClipPlay(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMovieClipStop(ZinValue* self, int32_t argumentCount);
// The shared native of a MovieClip method id (100-134); null while it is not built.
ZinValue* ZinClipMethodNative(int32_t id);
void ZinReleaseClipNatives();

// A Color object's record: the target clip (counted) whose colour transform its natives edit.
struct ZinScriptColor final : ZinScriptObject {
    ZinScriptColor() : ZinScriptObject(kZinTypeScriptColor, 8) {}
    ~ZinScriptColor() override { ClearReferences(); }
    // setRGB, getRGB, setTransform and getTransform, in any case.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void ClearReferences() override;
    void ClearMembers() override;
    void EnumerateReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    void SetTarget(ZinInstance* clip);
    ZinInstance* mTarget = nullptr;
};
ZinValue* ZinNativeColorSetRGB(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeColorGetRGB(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeColorSetTransform(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeColorGetTransform(ZinValue* self, int32_t argumentCount);
