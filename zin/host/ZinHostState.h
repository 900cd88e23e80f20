#pragma once
// What the UI manager shares with the host callbacks: the screen size and scale, the depth step of
// the drawing, the graphics interface, the allocator, the font table, and the list of blocks whose
// deletion waits for the next rendered frame. Game thread only.

#include <cstddef>
#include <cstdint>

class ICoreAllocator;
namespace QZ::Graphics {
class IOpenGLES11;
}

struct ZinHostState {
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mScaleZ = 1.0f;
    float mDepth = 0.0f;       // reset at the start of every running frame, advanced by the draws
    float mDepthStep = 0.01f;  // 0.001 after the first LoadMovie
    uint8_t mViewportChanged = 0;
    uint8_t mFrameOpen = 0;  // between BeginFrame and EndFrame: the host's viewport and projection hold
};
extern ZinHostState gZinHostState;

// The bundle's outline fonts: family names (UTF-16, from the host memory callback) and the whole
// font files (malloc blocks).
struct ZinFontTable {
    static constexpr int32_t kMaxFonts = 32;
    static constexpr uint32_t kNameBytes = 256;
    int32_t mCount = 0;
    char16_t* mEnglishNames[kMaxFonts] = {};   // language 1033
    char16_t* mJapaneseNames[kMaxFonts] = {};  // language 1041
    void* mData[kMaxFonts] = {};
    uint32_t mSizes[kMaxFonts] = {};
};

extern QZ::Graphics::IOpenGLES11* gZinHostGraphics;
extern ICoreAllocator* gZinHostAllocator;
extern ZinFontTable* gZinHostFontTable;

// Host buffers: a 32-bit length word in front of the returned pointer, from the host allocator
// (or the default one while none is set). Null when the size does not fit or memory runs out.
uint8_t* ZinHostAllocBuffer(size_t size, const char* name);
void ZinHostFreeBuffer(void* buffer);
// The length word of a host buffer.
uint32_t ZinHostBufferSize(const void* buffer);

// Blocks that render lists may still reach: deleted after the next rendered frame.
using ZinHostDeleter = void (*)(void* block);
void ZinHostDeferDelete(void* block, ZinHostDeleter deleter);
void ZinHostFlushDeferredDeletes();
size_t ZinHostDeferredDeleteCount();
