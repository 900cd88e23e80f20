#pragma once
// Render commands and their lists. The update walks the display tree into a command list; the
// renderer executes the newest finished list through the host's colour, transform and draw
// callbacks. Three lists rotate so that the writer never clears the list being executed; what a
// command may still draw (records, render handles, movies, textures, custom-control handles) is
// released only when no list refers to it any more.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "zin/display/ZinCharacterInst.h"
#include "zin/display/ZinRenderHandle.h"

struct ZinMovieHandle;
struct ZinInstance;

// One entry of the transform stack: the accumulated 4x4 matrix (row by row, translation in row 3),
// the packed colour words and the three-dimensional words of the push that made it.
struct ZinTransformEntry {
    float mMatrix[16];
    uint32_t mMultiply;
    uint32_t mAdd;
    float mRotationX;
    float mRotationY;
    float mZ;
};

struct ZinTransformStack {
    static constexpr int32_t kEntries = 128;
    ZinTransformEntry* mEntries = nullptr;
    int32_t mCount = 0;
    int32_t mIndex = 0;

    bool Init(int32_t count);
    void Free();
    void ResetTop();
    // A push past the last entry is refused (false, nothing written, reported once per runtime).
    bool Push(const ZinMatrix2x3& matrix, const ZinColorPair& color);
    bool PushRecord(const ZinCharacterInst& record);
    bool PushMaskMatrix(const ZinCharacterInst& record);
    void Pop();
    const ZinTransformEntry& Top() const { return mEntries[mIndex]; }
    ZinTransformEntry& MutableTop() { return mEntries[mIndex]; }
};
extern ZinTransformStack gZinTransformStack;
// Pushes refused since the render buffers were made; the first one is reported through the print
// slot.
extern uint32_t gZinTransformOverflows;

// The render-flag word, set by the host before initialisation (the game's host sets 4, also the
// value it starts with): with bit 4 set the walk's containers
// push and pop the transform stack; with it clear they update ZinRenderState instead, and the
// commands take the stack's entry that mirrors the state. Both draw the same frame (the state holds
// 16 nested containers, the stack 128).
inline constexpr uint8_t kZinRenderTransformStack = 4;
extern uint8_t ZinRenderFlags;

// The walk's state when the transform stack is not used: the current entry (matrix, colour words,
// three-dimensional words) with a 16-entry stack of what each push replaced. In count-only mode a
// push and a pop only move the depth counter. Created with the render buffers (identity, multiply
// 0xFFFFFFFF, add 0).
struct ZinRenderState {
    static constexpr int32_t kEntries = 16;
    ZinTransformEntry mCurrent{};
    ZinTransformEntry* mSaved = nullptr;
    int32_t mCount = 0;
    bool mCountOnly = false;
    int32_t mDepth = 0;

    bool Init();
    void Free();
    // A walk starts from the entry, with nothing saved.
    void Begin(const ZinTransformEntry& from);
    // Each saves the current entry, then makes the new one from it as the transform stack's pushes
    // of the same names do (colour channels multiplied in, saturating at 255). A push past the 16
    // entries is refused: false, nothing changed.
    bool Push(const ZinMatrix2x3& matrix, const ZinColorPair& color);
    bool PushRecord(const ZinCharacterInst& record);
    bool PushMaskMatrix(const ZinCharacterInst& record);
    // Restores what the last push saved; nothing when no push is open.
    void Pop();

private:
    template <class Make>
    bool Save(Make make);
};
extern ZinRenderState gZinRenderState;

// A custom control's renderable: DrawCustomControl (slot 40) with its host handle when the host has
// it, else DrawBitmap (slot 36) with its three texts and the source renderable; its host handle
// goes back through the deferred custom-control release list.
class ZinCustomControlRenderHandle final : public ZinRenderHandle {
public:
    static ZinCustomControlRenderHandle* Create(void* control);
    void Draw(const ZinRenderCommand& command, ZinRenderHandle* source) override;
    void* mControl = nullptr;
    ZinString mBitmap, mClipPath, mInstance;
    float mExtent[2] = {0, 0};

private:
    ZinCustomControlRenderHandle() : ZinRenderHandle(1) {}
    void Destroy() override;
};

// Custom-control renderables alive (render lists share them; tests check that every one went back).
int32_t ZinCustomControlRenderableCount();

// A command begins with the transform entry it was emitted under.
struct ZinRenderCommand : ZinTransformEntry {
    int32_t mLevel;
    int32_t mMaskLevel;
    int32_t mMaskMode;             // 0 draw, 1 into the mask, -1 out of it; markers: 1 begin, -1 end
    void* mCustomControl;          // markers only
    ZinRenderHandle* mSource;      // counted
    ZinRenderHandle* mRenderable;  // counted
    ZinCharacterInst* mRecord;     // counted

    // The render side: the record's PreDraw, then the host's colour, transform and draw calls.
    void Execute(uint32_t levelMask) const;
    // Drops the references (an end marker first hands its handle to FinishCustomControl).
    void Clear();
};

struct ZinRenderList {
    ZinRenderCommand* mCommands = nullptr;
    std::atomic<int32_t> mCount{0};
    int32_t mCapacity = 0;
    std::atomic<uint8_t> mReady{0};
    std::atomic<uint8_t> mInRenderer{0};
    std::recursive_mutex mMutex;

    bool Init();
    // Appends a copy of the head with the three references taken; false when the list could not grow.
    bool Append(const ZinRenderCommand& head, ZinCharacterInst* record, ZinRenderHandle* renderable,
                ZinRenderHandle* source);
    // Every command cleared (nothing while the renderer holds the list); the array stays.
    void Clear();
    void Destroy();
    // Cuts the array down to the size hint when the list is small enough.
    void Shrink(int32_t hint);
    bool RefersToMovie(const ZinMovieHandle* movie) const;
};

// Host resources released on the render side, when no list refers to them any more.
struct ZinDeferredReleaseList {
    void** mItems = nullptr;
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    int32_t mLimitId = 0;
    std::mutex mMutex;

    bool Init(int32_t capacity, int32_t limitId);
    // A full list reports its descriptor and grows, so nothing is lost; false without memory.
    bool Add(void* entry);
    void Drain(void (*callback)(void*));
    void Free();
};
extern ZinDeferredReleaseList* gZinTextureReleases;
extern ZinDeferredReleaseList* gZinCustomControlReleases;

struct ZinRenderContext {
    ZinRenderList mLists[3];
    std::atomic<uint32_t> mWriteIndex{0};
    std::atomic<uint32_t> mCompleteIndex{0};
    std::atomic<uint32_t> mRenderingIndex{0};
    std::atomic<uint8_t> mDisabled{0};
    ZinMovieHandle** mPendingMovies = nullptr;
    int32_t mPendingCount = 0;
    int32_t mPendingCapacity = 0;
    std::mutex mPendingMutex;

    static bool Create();
    static void Destroy();
    bool BeginList();
    void PublishList();
    bool AppendCommand(const ZinRenderCommand& head, ZinCharacterInst* record, ZinRenderHandle* renderable,
                       ZinRenderHandle* source);
    // A handle whose count reached 0: true when it may be destroyed now, false when it waits for the
    // lists that draw its movie (it is then destroyed by a later publish).
    bool ReleaseMovie(ZinMovieHandle* handle);
    void ProcessDeferredMovieReleases();
    void Disable();
    ZinRenderList& Writing() { return mLists[mWriteIndex.load() % 3]; }
    bool RefersToMovie(const ZinMovieHandle* movie) const;
};
extern std::atomic<ZinRenderContext*> gZinRenderContext;

// The render side's entry: executes the newest finished list, then the host's frame render.
void ZinRender(int32_t elapsed, uint32_t levelMask);

// The update's render walk over the level list into the list being written.
void ZinRenderDisplayList(ZinInstance* first, int32_t mode, int32_t maskLevel, uint32_t levelMask, bool levels);
// Before the walk: masks' matrices and minimum alpha, the frame's button instances.
void ZinVisitInstances(ZinInstance* levels, uint32_t levelMask);
// Render buffers: the transform stack, the deferred release lists and the context.
bool ZinCreateRenderBuffers();
void ZinShutdownRenderBuffers();

// Masks and hit tests.
ZinInstance* ZinGetMaskMaster(ZinInstance* clip);
void ZinSetMaskLinks(ZinInstance* masked, ZinInstance* mask);
ZinValue* ZinNativeSetMask(ZinValue* self, int32_t argumentCount);
bool ZinHitTestBounds(ZinInstance* clip, float x, float y);
bool ZinHitTestMasked(ZinInstance* clip, float x, float y);
ZinInstance* ZinFindButtonAt(float x, float y);
// Whether the point lies in one of the triangles (three vertex indexes each), each vertex taken
// through the matrix; an even-odd crossing test per triangle, the first containing one wins.
bool ZinShapeHitTestTriangles(const float* vertices, uint32_t vertexCount, const int16_t* triangles,
                              uint32_t triangleCount, const ZinMatrix2x3& matrix, float x, float y);
