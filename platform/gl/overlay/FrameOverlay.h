#pragma once
// Lays a premultiplied RGBA image (the view layer's drawing) over the frame an EGL renderer has
// drawn. It draws from a second context of the renderer's API that shares the renderer's objects:
// into the window's surface, or off screen into a framebuffer of its own over the renderer's
// shared colour renderbuffer. The game's context keeps every piece of its state, and whatever
// was current before is current again after.

#include <EGL/egl.h>

#include <cstdint>
#include <memory>

namespace QZ::Platform {

class EglRenderer;

class FrameOverlay {
public:
    FrameOverlay();
    ~FrameOverlay();
    FrameOverlay(const FrameOverlay&) = delete;
    FrameOverlay& operator=(const FrameOverlay&) = delete;

    // Draws `rgba` (premultiplied, `width` x `height`, top row first) stretched over the whole
    // frame of `renderer`, between its BeginRender and EndRender. `changed` says the pixels differ
    // from the last call's. False when nothing could be drawn.
    bool Draw(EglRenderer& renderer, const uint8_t* rgba, int width, int height, bool changed);

    struct Functions;

private:
    bool Prepare(EglRenderer& renderer);
    void Release();
    bool BuildProgram();
    bool Upload(const uint8_t* rgba, int width, int height);

    std::unique_ptr<Functions> mpGl;
    EGLContext mContext = EGL_NO_CONTEXT;
    EGLContext mShareContext = EGL_NO_CONTEXT;  // the renderer's main context it was made for
    int mApi = 0;
    uint32_t mTexture = 0;
    int mTextureSide[2] = {0, 0};  // power-of-two sides
    int mImageSize[2] = {0, 0};
    uint32_t mFramebuffer = 0;
    uint32_t mTargetRenderbuffer = 0;
    uint32_t mProgram = 0;
};

}  // namespace QZ::Platform
