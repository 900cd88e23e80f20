#pragma once
// What the view draws through: a rendering context with its framebuffer, bracketing each frame.
// The layer is the view's drawable: its size in pixels, and the X11 window that shows it (none
// when the view draws off screen).

#include <cstdint>
#include <vector>

namespace QZ::Platform {

class EglRenderer;

struct GLLayer {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    unsigned long mNativeWindow = 0;  // an X11 Window; 0 off screen
};

class ESRenderer {
public:
    virtual ~ESRenderer() = default;
    // Sizes the framebuffer to the layer; true when it is complete.
    virtual bool ResizeFromLayer(const GLLayer& layer) = 0;
    // Makes the working context current and binds the framebuffer.
    virtual void BeginRender() = 0;
    // Presents the frame.
    virtual void EndRender() = 0;
    // Whether the frame EndRender last ended showed just what the one before it did, and so was
    // not presented again; false where the renderer cannot tell.
    virtual bool LastFrameStill() const { return false; }
    // The next frame is presented whatever it shows (the window's contents were lost).
    virtual void PresentNextFrame() {}
    // Gives the calling thread a working context sharing the main context's objects.
    virtual void InitSecondaryThread() = 0;

    virtual int32_t GetBackingWidth() const = 0;
    virtual int32_t GetBackingHeight() const = 0;
    // The bound framebuffer's pixels as RGBA bytes, top row first; false when there is nothing to
    // read. Called between BeginRender and EndRender.
    virtual bool ReadPixels(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) = 0;
    // The EGL renderer behind this interface, for what draws over its frames; null for others.
    virtual EglRenderer* GetEglRenderer() { return nullptr; }
};

// Draws over each finished frame, after the game and before the frame is captured and presented.
class IFrameOverlay {
public:
    virtual ~IFrameOverlay() = default;
    virtual void DrawOverFrame(ESRenderer& renderer) = 0;
};

}  // namespace QZ::Platform
