#pragma once
// The renderers over EGL: an OpenGL ES context and the framebuffer it draws into. Off screen the
// framebuffer is an object with an RGBA8 colour renderbuffer and a 16-bit depth renderbuffer of
// the layer's size; for a window it is the window's own surface (its config has the depth
// buffer), presented by swapping. ES1Renderer works through the OES framebuffer extension of
// OpenGL ES 1.1, ES2Renderer through the core functions of OpenGL ES 2.0.

#include <EGL/egl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/ESRenderer.h"

namespace QZ::Platform {

class EglRenderer : public ESRenderer {
public:
    ~EglRenderer() override;
    EglRenderer(const EglRenderer&) = delete;
    EglRenderer& operator=(const EglRenderer&) = delete;

    bool ResizeFromLayer(const GLLayer& layer) override;
    void BeginRender() override;
    void EndRender() override;
    bool LastFrameStill() const override { return mbLastFrameStill; }
    void PresentNextFrame() override { mFrameShown.clear(); }
    void InitSecondaryThread() override;
    int32_t GetBackingWidth() const override { return backingWidth; }
    int32_t GetBackingHeight() const override { return backingHeight; }
    bool ReadPixels(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override;

    int GetApi() const { return mApi; }
    EGLContext GetMainContext() const { return mMainContext; }
    EGLContext GetWorkingContext() const { return mWorkingContext; }
    // The window's surface, or EGL_NO_SURFACE off screen.
    EGLSurface GetWindowSurface() const { return mWindowSurface; }
    // The off-screen framebuffer's colour renderbuffer (shared with every context of the main
    // context's share group); 0 for a window.
    uint32_t GetColorRenderbuffer() const { return colorRenderbuffer; }
    EglRenderer* GetEglRenderer() override { return this; }

    // The entry points the renderer calls, by the names of its API.
    struct Functions;

protected:
    explicit EglRenderer(int api);
    // Creates the main context and makes it current; false when either fails.
    bool Init();

private:
    bool MakeCurrent(EGLContext context);
    bool ResizeOffscreen(const GLLayer& layer);
    bool ResizeWindow(const GLLayer& layer);
    void DeleteFramebuffer();
    // The bound framebuffer's pixels as RGBA bytes, bottom row first (backing size > 0).
    void ReadBottomUp(std::vector<uint8_t>& rgba);

    int mApi;
    EGLContext mMainContext = EGL_NO_CONTEXT;
    EGLContext mWorkingContext = EGL_NO_CONTEXT;
    EGLSurface mWindowSurface = EGL_NO_SURFACE;
    unsigned long mSurfaceWindow = 0;
    int32_t backingWidth = 0;
    int32_t backingHeight = 0;
    uint32_t defaultFramebuffer = 0;
    uint32_t colorRenderbuffer = 0;
    uint32_t depthRenderbuffer = 0;
    std::unique_ptr<Functions> mpGl;
    // The window's last presented frame as read back (bottom row first), and the frame just
    // drawn; empty until a frame is presented, and after PresentNextFrame.
    std::vector<uint8_t> mFrameShown;
    std::vector<uint8_t> mFrameDrawn;
    // ReadPixels' bottom-up rows, kept between frames: a program that captures every frame would
    // otherwise take a fresh frame-sized block (and its page faults) each time.
    std::vector<uint8_t> mRowsRead;
    bool mbLastFrameStill = false;
};

class ES1Renderer : public EglRenderer {
public:
    // Null when no OpenGL ES 1.1 context with the framebuffer extension can be made current.
    static std::unique_ptr<ES1Renderer> Create();

private:
    ES1Renderer() : EglRenderer(1) {}
};

class ES2Renderer : public EglRenderer {
public:
    // Null when no OpenGL ES 2.0 context can be made current.
    static std::unique_ptr<ES2Renderer> Create();

private:
    ES2Renderer() : EglRenderer(2) {}
};

}  // namespace QZ::Platform
