#pragma once
// A surfaceless EGL display with an OpenGL ES context current on this thread, and offscreen
// targets to draw into through a context's call interface (OpenGL ES 1.1 or 2.0). Without a GPU,
// Mesa's software rasteriser serves both. No GL header is included here: the two versions' headers
// cannot meet in one file.

#include <EGL/egl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QZ::Graphics {
class IOpenGLES11;
class IOpenGLES20;
}  // namespace QZ::Graphics

namespace QZTest {

class EglTestContext {
public:
    explicit EglTestContext(int esVersion = 1);
    ~EglTestContext();
    EglTestContext(const EglTestContext&) = delete;
    EglTestContext& operator=(const EglTestContext&) = delete;

    // Empty when the context is current; otherwise what failed.
    const std::string& Error() const { return mError; }

    // Releases the context from this thread, leaving display and context alive.
    void ReleaseCurrent();
    // Makes the context current on this thread again.
    bool MakeCurrent();

    // A real loss: destroys the GL context with every object in it, then makes a new one of the
    // same version on the same config current. False, with Error() set, when that fails.
    bool LoseAndRenew();

private:
    void Fail(const char* what);

    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    EGLConfig mConfig = nullptr;
    int mVersion = 1;
    std::string mError;
};

// A framebuffer object with an RGBA8 colour renderbuffer (and, when asked, a 16-bit depth
// renderbuffer), made and bound through `gl`.
class Gles11TestTarget {
public:
    Gles11TestTarget(QZ::Graphics::IOpenGLES11& gl, int width, int height, bool withDepth = false);
    ~Gles11TestTarget();
    Gles11TestTarget(const Gles11TestTarget&) = delete;
    Gles11TestTarget& operator=(const Gles11TestTarget&) = delete;

    bool Complete() const { return mComplete; }

    // The pixels, bottom row first, each as 0xRRGGBBAA.
    std::vector<uint32_t> ReadPixels();

private:
    QZ::Graphics::IOpenGLES11& mGl;
    int mWidth;
    int mHeight;
    uint32_t mFramebuffer = 0;
    uint32_t mRenderbuffer = 0;
    uint32_t mDepthbuffer = 0;
    bool mComplete = false;
};

// The same target made and bound through an OpenGL ES 2.0 interface.
class Gles20TestTarget {
public:
    Gles20TestTarget(QZ::Graphics::IOpenGLES20& gl, int width, int height);
    ~Gles20TestTarget();
    Gles20TestTarget(const Gles20TestTarget&) = delete;
    Gles20TestTarget& operator=(const Gles20TestTarget&) = delete;

    bool Complete() const { return mComplete; }
    uint32_t Framebuffer() const { return mFramebuffer; }

    // The pixels, bottom row first, each as 0xRRGGBBAA.
    std::vector<uint32_t> ReadPixels();

private:
    QZ::Graphics::IOpenGLES20& mGl;
    int mWidth;
    int mHeight;
    uint32_t mFramebuffer = 0;
    uint32_t mRenderbuffer = 0;
    bool mComplete = false;
};

}  // namespace QZTest
