/*
 * Opens an OpenGL ES context without a window or surface, on EGL's Mesa surfaceless platform, and
 * gives it an offscreen framebuffer whose pixels can be read back. With no surface there is no
 * default framebuffer to draw to, so drawing needs a framebuffer object such as the target's. GL
 * calls act on the current context, so one must be current from before a target is built until
 * after it is destroyed. Losing the context takes its GL objects with it, and a target made
 * earlier must then be built again.
 */
#include "tests/support/EglTestContext.h"

#include "graphics/IOpenGLES11.h"

#include <EGL/eglext.h>

#include <cstdio>

namespace QZTest {

// Setup stops at the first step that fails and leaves the reason in mError. The members set by
// then tell the destructor and LoseAndRenew how far it got.
EglTestContext::EglTestContext(int esVersion) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        Fail("eglGetPlatformDisplayEXT");
        return;
    }
    mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (mDisplay == EGL_NO_DISPLAY || !eglInitialize(mDisplay, &major, &minor)) {
        // Without an initialised display there is nothing to release, and this value makes the
        // destructor return at once.
        mDisplay = EGL_NO_DISPLAY;
        Fail("surfaceless display");
        return;
    }

    // Mesa lists 10-bit configs first: take one that is exactly RGBA8888.
    const EGLint renderable = esVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
    // EGL treats the colour sizes as minimums, so a 10-bit channel also satisfies the 8 asked for
    // here. That is why the sizes are read back and compared below.
    const EGLint wanted[] = {EGL_RED_SIZE,        8,          EGL_GREEN_SIZE,   8,
                             EGL_BLUE_SIZE,       8,          EGL_ALPHA_SIZE,   8,
                             EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                             EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    // A failed query counts as no configs, so it ends in the same error as an empty list.
    if (!eglChooseConfig(mDisplay, wanted, configs, 64, &count)) count = 0;
    EGLConfig config = nullptr;
    for (EGLint i = 0; i < count && !config; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(mDisplay, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(mDisplay, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(mDisplay, configs[i], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(mDisplay, configs[i], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) config = configs[i];
    }
    if (!config) {
        Fail("RGBA8888 config");
        return;
    }

    // Config and version are kept so that LoseAndRenew can create an equal context.
    mConfig = config;
    mVersion = esVersion;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, esVersion, EGL_NONE};
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        Fail("eglBindAPI");
        return;
    }
    mContext = eglCreateContext(mDisplay, config, EGL_NO_CONTEXT, attributes);
    if (mContext == EGL_NO_CONTEXT) {
        Fail("eglCreateContext");
        return;
    }
    if (!eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext)) {
        Fail("eglMakeCurrent");
        return;
    }
}

EglTestContext::~EglTestContext() {
    if (mDisplay == EGL_NO_DISPLAY) return;
    ReleaseCurrent();
    if (mContext != EGL_NO_CONTEXT) eglDestroyContext(mDisplay, mContext);
    // The display stays initialised until the process ends. eglTerminate would unload Mesa's
    // driver, which keeps a few bytes after it; LeakSanitizer then finds them in an unknown
    // module, past any suppression.
    eglReleaseThread();
}

void EglTestContext::ReleaseCurrent() {
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool EglTestContext::MakeCurrent() {
    return mContext != EGL_NO_CONTEXT && eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);
}

// Imitates a lost context: the new one shares nothing with the old, so textures, buffers and
// framebuffers are gone. The old context is released first, because EGL puts off destroying a
// context that is still current. If creation fails, mContext is left as EGL_NO_CONTEXT and
// MakeCurrent then returns false.
bool EglTestContext::LoseAndRenew() {
    if (mDisplay == EGL_NO_DISPLAY || mContext == EGL_NO_CONTEXT) return false;
    ReleaseCurrent();
    eglDestroyContext(mDisplay, mContext);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, mVersion, EGL_NONE};
    mContext = eglCreateContext(mDisplay, mConfig, EGL_NO_CONTEXT, attributes);
    if (mContext == EGL_NO_CONTEXT) {
        Fail("eglCreateContext");
        return false;
    }
    if (!eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext)) {
        Fail("eglMakeCurrent");
        return false;
    }
    return true;
}

// Call it before any other EGL call, since eglGetError reports only the latest one. A refused
// allocation gives "eglCreateContext failed (EGL error 0x3003)".
void EglTestContext::Fail(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    mError = std::string(what) + " failed (EGL error " + code + ")";
}

Gles11TestTarget::Gles11TestTarget(QZ::Graphics::IOpenGLES11& gl, int width, int height, bool withDepth)
    : mGl(gl), mWidth(width), mHeight(height) {
    mGl.glGenFramebuffersOES(1, &mFramebuffer);
    mGl.glGenRenderbuffersOES(1, &mRenderbuffer);
    mGl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, mRenderbuffer);
    mGl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
    mGl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, mFramebuffer);
    mGl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                     GL_RENDERBUFFER_OES, mRenderbuffer);
    if (withDepth) {
        mGl.glGenRenderbuffersOES(1, &mDepthbuffer);
        mGl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, mDepthbuffer);
        mGl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, width, height);
        mGl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES,
                                         GL_RENDERBUFFER_OES, mDepthbuffer);
    }
    // A zero name would have bound the default framebuffer, whose status says nothing about this
    // target.
    mComplete = mFramebuffer != 0 &&
                mGl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
    mGl.glViewport(0, 0, width, height);
}

Gles11TestTarget::~Gles11TestTarget() {
    mGl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    mGl.glDeleteRenderbuffersOES(1, &mRenderbuffer);
    if (mDepthbuffer) mGl.glDeleteRenderbuffersOES(1, &mDepthbuffer);
    mGl.glDeleteFramebuffersOES(1, &mFramebuffer);
}

// Reads the framebuffer bound at the time, bottom row first as GL orders rows. Each pixel becomes
// 0xRRGGBBAA whatever the host's byte order: bytes 0x11, 0x22, 0x33, 0x44 give 0x11223344.
std::vector<uint32_t> Gles11TestTarget::ReadPixels() {
    std::vector<uint8_t> bytes(static_cast<size_t>(mWidth) * mHeight * 4);
    // Rows must be packed tightly to fit the vector: at an alignment of 8, a row 3 pixels wide
    // would take 16 bytes instead of 12.
    mGl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    mGl.glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<uint32_t> pixels(bytes.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t{bytes[i * 4]} << 24 | uint32_t{bytes[i * 4 + 1]} << 16 |
                    uint32_t{bytes[i * 4 + 2]} << 8 | bytes[i * 4 + 3];
    }
    return pixels;
}

}  // namespace QZTest
