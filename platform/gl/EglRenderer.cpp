/*
 * Renders frames through an OpenGL ES context, either into a framebuffer object or straight into
 * an X11 window. Init makes the main context, which is also the working one until
 * InitSecondaryThread puts a second, sharing context in its place. ResizeFromLayer chooses the
 * target and sets the backing size that EndRender and ReadPixels rely on, so it comes before the
 * first frame. For a window defaultFramebuffer is 0, and BeginRender's bind then reaches the
 * window's own framebuffer. The last presented frame is kept to recognise one that shows nothing
 * new.
 */
#include "platform/gl/EglRenderer.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>

#include "platform/gl/EglConnection.h"
#include "platform/gl/GLExtensions.h"
#include "platform/shell/StartupPhases.h"

namespace QZ::Platform {

namespace {

// The same numbers for the OES extension and the core functions.
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthAttachment = 0x8D00;
constexpr GLenum kDepthComponent16 = 0x81A5;
constexpr GLenum kRenderbufferWidth = 0x8D42;
constexpr GLenum kRenderbufferHeight = 0x8D43;
constexpr GLenum kFramebufferComplete = 0x8CD5;
constexpr GLenum kRgba8 = 0x8058;  // GL_OES_rgb8_rgba8, offered by Mesa to both APIs

// Looks up the name with its suffix: glGenFramebuffers and OES give glGenFramebuffersOES. The
// longest name asked for here, glGetRenderbufferParameterivOES, has 31 characters; one that
// outgrew the buffer would be cut short and looked up wrongly.
template <typename F>
bool Load(F& function, const char* name, const char* suffix) {
    char full[64];
    std::snprintf(full, sizeof full, "%s%s", name, suffix);
    function = reinterpret_cast<F>(eglGetProcAddress(full));
    return function != nullptr;
}

}  // namespace

// The GL entry points, held by each renderer because their names differ between the two APIs. They
// are null until Init runs LoadAll.
struct EglRenderer::Functions {
    void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*genRenderbuffers)(GLsizei, GLuint*) = nullptr;
    void (*bindRenderbuffer)(GLenum, GLuint) = nullptr;
    void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
    void (*getRenderbufferParameteriv)(GLenum, GLenum, GLint*) = nullptr;
    GLenum (*checkFramebufferStatus)(GLenum) = nullptr;
    void (*deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
    // Core functions of both APIs.
    const GLubyte* (*getString)(GLenum) = nullptr;
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void (*flush)() = nullptr;

    // The framebuffer functions carry the extension's suffix on OpenGL ES 1.1.
    bool LoadAll(int api) {
        const char* s = api == 1 ? "OES" : "";
        // Stops at the first name that is not found and leaves the rest null; Init then fails, and
        // Create hands out no renderer.
        return Load(genFramebuffers, "glGenFramebuffers", s) && Load(bindFramebuffer, "glBindFramebuffer", s) &&
               Load(genRenderbuffers, "glGenRenderbuffers", s) && Load(bindRenderbuffer, "glBindRenderbuffer", s) &&
               Load(framebufferRenderbuffer, "glFramebufferRenderbuffer", s) &&
               Load(renderbufferStorage, "glRenderbufferStorage", s) &&
               Load(getRenderbufferParameteriv, "glGetRenderbufferParameteriv", s) &&
               Load(checkFramebufferStatus, "glCheckFramebufferStatus", s) &&
               Load(deleteFramebuffers, "glDeleteFramebuffers", s) &&
               Load(deleteRenderbuffers, "glDeleteRenderbuffers", s) && Load(getString, "glGetString", "") &&
               Load(getIntegerv, "glGetIntegerv", "") && Load(pixelStorei, "glPixelStorei", "") &&
               Load(readPixels, "glReadPixels", "") && Load(flush, "glFlush", "");
    }
};

EglRenderer::EglRenderer(int api) : mApi(api), mpGl(std::make_unique<Functions>()) {}

bool EglRenderer::Init() {
    {
        // The driver's own work: loading it, its display and its first context.
        const Startup::Phase phase("egl");
        EGLDisplay display = EglConnection::Display();
        EGLConfig config = EglConnection::Config();
        // eglBindAPI holds for the calling thread and decides which kind of context
        // eglCreateContext makes.
        if (display == EGL_NO_DISPLAY || !config || !eglBindAPI(EGL_OPENGL_ES_API)) return false;
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, mApi, EGL_NONE};
        mMainContext = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        if (mMainContext == EGL_NO_CONTEXT) return false;
        // One context plays both roles until InitSecondaryThread. The destructor compares the two
        // so that it is destroyed only once.
        mWorkingContext = mMainContext;
        if (!MakeCurrent(mMainContext)) return false;
    }
    if (!mpGl->LoadAll(mApi)) return false;
    // glvnd hands out an entry point for any name: only the extension string tells whether the
    // OpenGL ES 1.1 context really has framebuffer objects.
    if (mApi == 1) {
        const auto* extensions = reinterpret_cast<const char*>(mpGl->getString(GL_EXTENSIONS));
        if (!HasGLExtension(extensions, "GL_OES_framebuffer_object")) return false;
    }
    return true;
}

// The order matters: the GL objects go while the working context is current, then that context is
// released, and only then are the surface and the contexts destroyed. A foreign context that was
// current on this thread is made current again; otherwise the thread is left with none.
EglRenderer::~EglRenderer() {
    EGLDisplay display = EglConnection::Display();
    if (display == EGL_NO_DISPLAY) return;
    const EGLContext previous = eglGetCurrentContext();
    const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
    const EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
    // These names are set only by a resize, which comes after a successful Init, so the loaded
    // functions are there to be called.
    if (defaultFramebuffer || colorRenderbuffer || depthRenderbuffer) {
        if (MakeCurrent(mWorkingContext)) DeleteFramebuffer();
    }
    const bool wasOurs = previous == mMainContext || previous == mWorkingContext;
    if (wasOurs || previous == EGL_NO_CONTEXT) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
        eglMakeCurrent(display, previousDraw, previousRead, previous);
    }
    if (mWindowSurface != EGL_NO_SURFACE) eglDestroySurface(display, mWindowSurface);
    if (mWorkingContext != EGL_NO_CONTEXT && mWorkingContext != mMainContext) eglDestroyContext(display, mWorkingContext);
    if (mMainContext != EGL_NO_CONTEXT) eglDestroyContext(display, mMainContext);
    mWorkingContext = mMainContext = EGL_NO_CONTEXT;
}

bool EglRenderer::MakeCurrent(EGLContext context) {
    if (context == EGL_NO_CONTEXT) return false;
    // The window's surface belongs to the working context; the main context of a secondary
    // thread draws nowhere.
    const EGLSurface surface = context == mWorkingContext ? mWindowSurface : EGL_NO_SURFACE;
    // Passing EGL_NO_SURFACE with a context relies on the driver supporting contexts without a
    // surface (EGL_KHR_surfaceless_context).
    return eglMakeCurrent(EglConnection::Display(), surface, surface, context) == EGL_TRUE;
}

// The working context must be current, and both callers here see to that. Setting the names to 0
// makes a second call do nothing and lets ResizeOffscreen build new objects.
void EglRenderer::DeleteFramebuffer() {
    if (defaultFramebuffer) mpGl->deleteFramebuffers(1, &defaultFramebuffer);
    if (colorRenderbuffer) mpGl->deleteRenderbuffers(1, &colorRenderbuffer);
    if (depthRenderbuffer) mpGl->deleteRenderbuffers(1, &depthRenderbuffer);
    defaultFramebuffer = colorRenderbuffer = depthRenderbuffer = 0;
}

bool EglRenderer::ResizeFromLayer(const GLLayer& layer) {
    // A layer may name a window while the display is surfaceless; its frames are then drawn off
    // screen.
    if (layer.mNativeWindow && EglConnection::HasWindowSystem()) return ResizeWindow(layer);
    return ResizeOffscreen(layer);
}

bool EglRenderer::ResizeOffscreen(const GLLayer& layer) {
    if (!MakeCurrent(mWorkingContext)) return false;
    Functions& gl = *mpGl;
    // The objects and their attachments are made once. A later resize only gives the renderbuffers
    // new storage, which leaves them attached.
    if (!defaultFramebuffer) {
        gl.genFramebuffers(1, &defaultFramebuffer);
        gl.bindFramebuffer(kFramebuffer, defaultFramebuffer);
        gl.genRenderbuffers(1, &colorRenderbuffer);
        gl.bindRenderbuffer(kRenderbuffer, colorRenderbuffer);
        gl.framebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, colorRenderbuffer);
        gl.genRenderbuffers(1, &depthRenderbuffer);
        gl.bindRenderbuffer(kRenderbuffer, depthRenderbuffer);
        gl.framebufferRenderbuffer(kFramebuffer, kDepthAttachment, kRenderbuffer, depthRenderbuffer);
    }
    // A side of 0 becomes 1, because an attachment without area would leave the framebuffer
    // incomplete.
    const GLsizei width = static_cast<GLsizei>(layer.mWidth > 0 ? layer.mWidth : 1);
    const GLsizei height = static_cast<GLsizei>(layer.mHeight > 0 ? layer.mHeight : 1);
    gl.bindFramebuffer(kFramebuffer, defaultFramebuffer);
    gl.bindRenderbuffer(kRenderbuffer, colorRenderbuffer);
    gl.renderbufferStorage(kRenderbuffer, kRgba8, width, height);
    // The size is read back from the colour buffer and used for the depth buffer, so that both
    // attachments have the same dimensions.
    gl.getRenderbufferParameteriv(kRenderbuffer, kRenderbufferWidth, &backingWidth);
    gl.getRenderbufferParameteriv(kRenderbuffer, kRenderbufferHeight, &backingHeight);
    gl.bindRenderbuffer(kRenderbuffer, depthRenderbuffer);
    gl.renderbufferStorage(kRenderbuffer, kDepthComponent16, backingWidth, backingHeight);
    if (gl.checkFramebufferStatus(kFramebuffer) != kFramebufferComplete) {
        std::fprintf(stderr, "Failed to make complete framebuffer object %x\n",
                     static_cast<unsigned>(gl.checkFramebufferStatus(kFramebuffer)));
        return false;
    }
    return true;
}

bool EglRenderer::ResizeWindow(const GLLayer& layer) {
    EGLDisplay display = EglConnection::Display();
    // Makes the next EndRender present: an empty buffer never equals a frame of at least one
    // pixel.
    mFrameShown.clear();
    if (mSurfaceWindow != layer.mNativeWindow) {
        if (mWindowSurface != EGL_NO_SURFACE) {
            // EGL puts off destroying a surface that is still current, so it is released first.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroySurface(display, mWindowSurface);
        }
        mWindowSurface = eglCreateWindowSurface(display, EglConnection::Config(),
                                                static_cast<EGLNativeWindowType>(layer.mNativeWindow), nullptr);
        // The window is remembered only on success. After a failure this is 0, so the next resize
        // tries again even for the same window.
        mSurfaceWindow = mWindowSurface != EGL_NO_SURFACE ? layer.mNativeWindow : 0;
        if (mWindowSurface == EGL_NO_SURFACE) {
            std::fprintf(stderr, "Could not create the window surface (EGL error 0x%04x)\n",
                         static_cast<unsigned>(eglGetError()));
            return false;
        }
    }
    if (!MakeCurrent(mWorkingContext)) return false;
    // The window's own framebuffer replaces the framebuffer object.
    DeleteFramebuffer();
    mpGl->bindFramebuffer(kFramebuffer, 0);
    // The server resizes the window asynchronously; the layer holds the size it was given.
    backingWidth = static_cast<int32_t>(layer.mWidth);
    backingHeight = static_cast<int32_t>(layer.mHeight);
    return true;
}

void EglRenderer::BeginRender() {
    MakeCurrent(mWorkingContext);
    mpGl->bindFramebuffer(kFramebuffer, defaultFramebuffer);
}

void EglRenderer::EndRender() {
    mbLastFrameStill = false;
    if (mWindowSurface != EGL_NO_SURFACE) {
        // A frame that shows just what the window shows already is not presented again: the
        // window system is spared the copy, and the view slows its ticks while nothing moves.
        if (backingWidth > 0 && backingHeight > 0) {
            // Has to come before the swap, after which the back buffer's contents are undefined by
            // default. The comparison does not care about row order, so the rows are not turned
            // over.
            ReadBottomUp(mFrameDrawn);
            mbLastFrameStill = mFrameDrawn == mFrameShown;
            if (mbLastFrameStill) return;
            // Exchanging the two vectors avoids copying a frame and keeps both allocations; the
            // next read overwrites mFrameDrawn.
            mFrameShown.swap(mFrameDrawn);
        }
        eglSwapBuffers(EglConnection::Display(), mWindowSurface);
        return;
    }
    // Off screen there is nothing to swap: the flush only sends the frame's commands on their way,
    // and LastFrameStill stays false.
    mpGl->bindRenderbuffer(kRenderbuffer, colorRenderbuffer);
    mpGl->flush();
}

void EglRenderer::InitSecondaryThread() {
    if (mMainContext == EGL_NO_CONTEXT) std::fprintf(stderr, "Could not get sharegroup from the main context\n");
    const Startup::Phase phase("egl");
    EGLDisplay display = EglConnection::Display();
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, mApi, EGL_NONE};
    // A repeated call replaces the earlier secondary context, while the main one is kept.
    if (mWorkingContext != mMainContext && mWorkingContext != EGL_NO_CONTEXT) eglDestroyContext(display, mWorkingContext);
    // Naming mMainContext as the share context lets textures and buffers made in one be used in
    // the other. If creation fails, the working context is EGL_NO_CONTEXT; MakeCurrent then
    // refuses it, and so later resizes fail.
    mWorkingContext = eglCreateContext(display, EglConnection::Config(), mMainContext, attributes);
    if (mWorkingContext == EGL_NO_CONTEXT || !MakeCurrent(mWorkingContext))
        std::fprintf(stderr, "Could not create WorkingContext\n");
}

void EglRenderer::ReadBottomUp(std::vector<uint8_t>& rgba) {
    // Four bytes a pixel, so 640 by 480 takes 1,228,800. Both callers here check first that the
    // sides are positive, as a negative one would become a huge size_t.
    rgba.resize(size_t(backingWidth) * size_t(backingHeight) * 4);
    GLint alignment = 4;
    // With an alignment of 8, a row of 3 pixels, 12 bytes, would be padded to 16 and the read
    // would overrun the buffer; 1 packs the rows tightly. The old value is put back because it is
    // state of the context that other drawing code shares.
    mpGl->getIntegerv(GL_PACK_ALIGNMENT, &alignment);
    mpGl->pixelStorei(GL_PACK_ALIGNMENT, 1);
    mpGl->readPixels(0, 0, backingWidth, backingHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    mpGl->pixelStorei(GL_PACK_ALIGNMENT, alignment);
}

bool EglRenderer::ReadPixels(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    // Before the first successful resize there is no size to read; the outputs are left as they
    // were.
    if (backingWidth <= 0 || backingHeight <= 0) return false;
    width = static_cast<uint32_t>(backingWidth);
    height = static_cast<uint32_t>(backingHeight);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    ReadBottomUp(mRowsRead);
    rgba.resize(mRowsRead.size());
    // OpenGL's first row is the bottom one, so the rows are copied in reverse: with 3 rows,
    // results 0, 1 and 2 come from rows 2, 1 and 0.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(rgba.data() + row * rowBytes, mRowsRead.data() + (height - 1 - row) * rowBytes, rowBytes);
    return true;
}

std::unique_ptr<ES1Renderer> ES1Renderer::Create() {
    std::unique_ptr<ES1Renderer> renderer(new ES1Renderer());
    // A renderer whose Init failed is destroyed at once, which also releases a context it had
    // already made, and the caller gets null.
    if (!renderer->Init()) renderer.reset();
    return renderer;
}

std::unique_ptr<ES2Renderer> ES2Renderer::Create() {
    std::unique_ptr<ES2Renderer> renderer(new ES2Renderer());
    if (!renderer->Init()) renderer.reset();
    return renderer;
}

}  // namespace QZ::Platform
