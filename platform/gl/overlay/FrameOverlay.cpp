/*
 * Blends an image over a renderer's frame as one textured quad, drawn from a separate context on
 * OpenGL ES 1.1 or 2.0. Draw saves what is current, lets Prepare create or rebuild the context and
 * bind the target, refreshes the texture through Upload when needed, then draws, flushes and puts
 * the caller's context back. The context and its texture, program and framebuffer are kept between
 * calls; Release drops them when the renderer's main context or API changes. GL calls go through a
 * table that LoadAll must fill first, and the cached names and sizes belong to the present
 * mContext.
 */
#include "platform/gl/overlay/FrameOverlay.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "platform/gl/EglConnection.h"
#include "platform/gl/EglRenderer.h"

namespace QZ::Platform {

namespace {

// OpenGL ES 1.1's fixed-function names, which the 2.0 header lacks.
constexpr GLenum kVertexArray = 0x8074;
constexpr GLenum kTextureCoordArray = 0x8078;

// Looks up name plus suffix, so "glGenFramebuffers" with "OES" asks for glGenFramebuffersOES. A
// null result means failure, but a non-null one does not prove that the context supports the
// function. The joined name must fit in 63 characters, or snprintf cuts it short.
template <typename F>
bool Load(F& function, const char* name, const char* suffix = "") {
    char full[64];
    std::snprintf(full, sizeof full, "%s%s", name, suffix);
    function = reinterpret_cast<F>(eglGetProcAddress(full));
    return function != nullptr;
}

// Doubles from 1 until the value fits: 300 gives 512, 256 stays 256, and anything up to 1 gives 1.
int PowerOfTwoAtLeast(int value) {
    int side = 1;
    while (side < value) side <<= 1;
    return side;
}

constexpr const char* kVertexShader =
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTexCoord;\n"
    "varying vec2 vTexCoord;\n"
    "void main() { vTexCoord = aTexCoord; gl_Position = vec4(aPosition, 0.0, 1.0); }\n";
constexpr const char* kFragmentShader =
    "precision mediump float;\n"
    "varying vec2 vTexCoord;\n"
    "uniform sampler2D uImage;\n"
    "void main() { gl_FragColor = texture2D(uImage, vTexCoord); }\n";

}  // namespace

struct FrameOverlay::Functions {
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;
    void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*enable)(GLenum) = nullptr;
    void (*blendFunc)(GLenum, GLenum) = nullptr;
    void (*viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*drawArrays)(GLenum, GLint, GLsizei) = nullptr;
    void (*flush)() = nullptr;
    // Framebuffer objects: the OES extension's on OpenGL ES 1.1.
    void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    GLenum (*checkFramebufferStatus)(GLenum) = nullptr;
    // OpenGL ES 1.1 only.
    void (*enableClientState)(GLenum) = nullptr;
    void (*vertexPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void (*texCoordPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    // OpenGL ES 2.0 only.
    GLuint (*createShader)(GLenum) = nullptr;
    void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    void (*compileShader)(GLuint) = nullptr;
    void (*deleteShader)(GLuint) = nullptr;
    GLuint (*createProgram)() = nullptr;
    void (*attachShader)(GLuint, GLuint) = nullptr;
    void (*bindAttribLocation)(GLuint, GLuint, const GLchar*) = nullptr;
    void (*linkProgram)(GLuint) = nullptr;
    void (*getProgramiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*useProgram)(GLuint) = nullptr;
    void (*deleteProgram)(GLuint) = nullptr;
    void (*vertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) = nullptr;
    void (*enableVertexAttribArray)(GLuint) = nullptr;

    // Stops at the first name that cannot be found, leaving the later pointers as they were, so
    // the table may be used only after this returns true. Only the framebuffer functions take the
    // suffix; the rest have the same names in both APIs.
    bool LoadAll(int api) {
        const char* s = api == 1 ? "OES" : "";
        bool ok = Load(genTextures, "glGenTextures") && Load(deleteTextures, "glDeleteTextures") &&
                  Load(bindTexture, "glBindTexture") && Load(texParameteri, "glTexParameteri") &&
                  Load(texImage2D, "glTexImage2D") && Load(texSubImage2D, "glTexSubImage2D") &&
                  Load(pixelStorei, "glPixelStorei") && Load(enable, "glEnable") &&
                  Load(blendFunc, "glBlendFunc") && Load(viewport, "glViewport") &&
                  Load(drawArrays, "glDrawArrays") && Load(flush, "glFlush") &&
                  Load(genFramebuffers, "glGenFramebuffers", s) &&
                  Load(deleteFramebuffers, "glDeleteFramebuffers", s) &&
                  Load(bindFramebuffer, "glBindFramebuffer", s) &&
                  Load(framebufferRenderbuffer, "glFramebufferRenderbuffer", s) &&
                  Load(checkFramebufferStatus, "glCheckFramebufferStatus", s);
        if (api == 1)
            return ok && Load(enableClientState, "glEnableClientState") && Load(vertexPointer, "glVertexPointer") &&
                   Load(texCoordPointer, "glTexCoordPointer");
        return ok && Load(createShader, "glCreateShader") && Load(shaderSource, "glShaderSource") &&
               Load(compileShader, "glCompileShader") && Load(deleteShader, "glDeleteShader") &&
               Load(createProgram, "glCreateProgram") && Load(attachShader, "glAttachShader") &&
               Load(bindAttribLocation, "glBindAttribLocation") && Load(linkProgram, "glLinkProgram") &&
               Load(getProgramiv, "glGetProgramiv") && Load(useProgram, "glUseProgram") &&
               Load(deleteProgram, "glDeleteProgram") && Load(vertexAttribPointer, "glVertexAttribPointer") &&
               Load(enableVertexAttribArray, "glEnableVertexAttribArray");
    }
};

namespace {

// Whatever was current on this thread, made current again on leaving.
class CurrentGuard {
public:
    CurrentGuard()
        : mContext(eglGetCurrentContext()),
          mDraw(eglGetCurrentSurface(EGL_DRAW)),
          mRead(eglGetCurrentSurface(EGL_READ)) {}
    // EGL accepts a missing context only together with missing surfaces, hence the separate call
    // when nothing was current.
    ~CurrentGuard() {
        EGLDisplay display = EglConnection::Display();
        if (mContext == EGL_NO_CONTEXT)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        else
            eglMakeCurrent(display, mDraw, mRead, mContext);
    }
    CurrentGuard(const CurrentGuard&) = delete;
    CurrentGuard& operator=(const CurrentGuard&) = delete;

private:
    EGLContext mContext;
    EGLSurface mDraw;
    EGLSurface mRead;
};

}  // namespace

FrameOverlay::FrameOverlay() : mpGl(std::make_unique<Functions>()) {}

FrameOverlay::~FrameOverlay() { Release(); }

// Safe to repeat: without a context it returns at once. Names are non-zero only after LoadAll has
// succeeded, so a release after a failed load calls no null pointer.
void FrameOverlay::Release() {
    if (mContext == EGL_NO_CONTEXT) return;
    EGLDisplay display = EglConnection::Display();
    {
        // The inner scope switches away from mContext before it is destroyed. When Prepare fails
        // during setup, mContext itself was current and becomes so again; EGL then puts off its
        // destruction until Draw's own guard switches away.
        CurrentGuard guard;
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext) == EGL_TRUE) {
            // Textures and programs belong to the share group, which lives on with the renderer's
            // contexts, so destroying mContext alone would leave them allocated.
            if (mTexture) mpGl->deleteTextures(1, &mTexture);
            if (mFramebuffer) mpGl->deleteFramebuffers(1, &mFramebuffer);
            if (mProgram) mpGl->deleteProgram(mProgram);
        }
    }
    eglDestroyContext(display, mContext);
    mContext = mShareContext = EGL_NO_CONTEXT;
    mTexture = mFramebuffer = mTargetRenderbuffer = mProgram = 0;
    mTextureSide[0] = mTextureSide[1] = mImageSize[0] = mImageSize[1] = 0;
}

// Makes the overlay's context current on the renderer's target, building what it needs the
// first time and again for a new renderer.
bool FrameOverlay::Prepare(EglRenderer& renderer) {
    EGLDisplay display = EglConnection::Display();
    // Objects made in one share group mean nothing in another, and the function table depends on
    // the API, so a change in either starts over. On the first call there is nothing to release.
    if (mShareContext != renderer.GetMainContext() || mApi != renderer.GetApi()) Release();
    if (mContext == EGL_NO_CONTEXT) {
        if (renderer.GetMainContext() == EGL_NO_CONTEXT || !eglBindAPI(EGL_OPENGL_ES_API)) return false;
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, renderer.GetApi(), EGL_NONE};
        // Sharing with the main context makes the name of the renderer's colour renderbuffer valid
        // here too.
        mContext = eglCreateContext(display, EglConnection::Config(), renderer.GetMainContext(), attributes);
        if (mContext == EGL_NO_CONTEXT) return false;
        mShareContext = renderer.GetMainContext();
        mApi = renderer.GetApi();
        // Setup runs without a surface, as the target is bound only further down. BuildProgram
        // sets mProgram even when linking fails, and Release then deletes it.
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext) != EGL_TRUE ||
            !mpGl->LoadAll(mApi) || (mApi == 2 && !BuildProgram())) {
            Release();
            return false;
        }
        // This context draws nothing else: its state is set once.
        mpGl->enable(GL_BLEND);
        // Colours are already multiplied by alpha, so the source factor is one. Half-transparent
        // red (128, 0, 0, 128) over white gives 128 + 127 = 255 red and 127 green and blue.
        mpGl->blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        mpGl->pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (mApi == 1) {
            mpGl->enable(GL_TEXTURE_2D);
            mpGl->enableClientState(kVertexArray);
            mpGl->enableClientState(kTextureCoordArray);
        } else {
            mpGl->useProgram(mProgram);
            mpGl->enableVertexAttribArray(0);
            mpGl->enableVertexAttribArray(1);
        }
        mpGl->genTextures(1, &mTexture);
        // Stays bound to texture unit 0 for the context's life. The uImage uniform starts at 0, so
        // the program finds this texture without setting it.
        mpGl->bindTexture(GL_TEXTURE_2D, mTexture);
        // The default minifying filter expects mipmaps, which this texture lacks. Nearest sampling
        // also keeps the undefined texels beyond the image from blending into its right and bottom
        // edges.
        mpGl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        mpGl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        mpGl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        mpGl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const EGLSurface surface = renderer.GetWindowSurface();
    // From here mContext is current even when a later step fails; Draw's guard restores the
    // caller's context either way.
    if (eglMakeCurrent(display, surface, surface, mContext) != EGL_TRUE) return false;
    if (surface != EGL_NO_SURFACE) {
        mpGl->bindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    // Off screen: framebuffer objects are not shared, the renderbuffer is.
    const uint32_t target = renderer.GetColorRenderbuffer();
    if (!target) return false;
    if (!mFramebuffer) mpGl->genFramebuffers(1, &mFramebuffer);
    // The GL_FRAMEBUFFER family of constants has the same values in the OES extension, so this
    // path serves both APIs.
    mpGl->bindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    if (mTargetRenderbuffer != target) {
        mpGl->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
        mTargetRenderbuffer = target;
    }
    return mpGl->checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool FrameOverlay::BuildProgram() {
    Functions& gl = *mpGl;
    const GLuint vertex = gl.createShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl.createShader(GL_FRAGMENT_SHADER);
    gl.shaderSource(vertex, 1, &kVertexShader, nullptr);
    gl.shaderSource(fragment, 1, &kFragmentShader, nullptr);
    gl.compileShader(vertex);
    gl.compileShader(fragment);
    mProgram = gl.createProgram();
    gl.attachShader(mProgram, vertex);
    gl.attachShader(mProgram, fragment);
    // Locations take effect at linking, so they are bound before it. They must match the arrays 0
    // and 1 that Prepare enables and Draw fills.
    gl.bindAttribLocation(mProgram, 0, "aPosition");
    gl.bindAttribLocation(mProgram, 1, "aTexCoord");
    gl.linkProgram(mProgram);
    // Flagged for deletion, they go with the program.
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    GLint linked = GL_FALSE;
    // A shader that failed to compile makes linking fail as well, so this one check covers both
    // stages.
    gl.getProgramiv(mProgram, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

bool FrameOverlay::Upload(const uint8_t* rgba, int width, int height) {
    const int sideX = PowerOfTwoAtLeast(width);
    const int sideY = PowerOfTwoAtLeast(height);
    // Power-of-two sides: OpenGL ES 1.1 needs them without an extension.
    if (sideX != mTextureSide[0] || sideY != mTextureSide[1]) {
        // Allocates storage with undefined contents; only the image's corner is filled below. A
        // 300 x 200 image gets a 512 x 256 texture, which is kept while later images round up to
        // the same sides.
        mpGl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sideX, sideY, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        mTextureSide[0] = sideX;
        mTextureSide[1] = sideY;
    }
    mpGl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    mImageSize[0] = width;
    mImageSize[1] = height;
    return true;
}

bool FrameOverlay::Draw(EglRenderer& renderer, const uint8_t* rgba, int width, int height, bool changed) {
    if (!rgba || width <= 0 || height <= 0 || renderer.GetBackingWidth() <= 0 || renderer.GetBackingHeight() <= 0)
        return false;
    CurrentGuard guard;
    // Must be worked out before Prepare, which updates mContext and mShareContext. A new context
    // has an empty texture, so the image is uploaded even when the caller says it has not changed.
    const bool fresh = mContext == EGL_NO_CONTEXT || mShareContext != renderer.GetMainContext();
    if (!Prepare(renderer)) return false;
    if (fresh || changed || width != mImageSize[0] || height != mImageSize[1]) Upload(rgba, width, height);
    // The image's first row at the frame's top; only its own part of the texture is sampled.
    const float u = static_cast<float>(width) / static_cast<float>(mTextureSide[0]);
    // For a 300 x 200 image in a 512 x 256 texture, u is about 0.586 and v about 0.781.
    const float v = static_cast<float>(height) / static_cast<float>(mTextureSide[1]);
    // Strip order is top left, bottom left, top right, bottom right. Upload puts the image's top
    // row at texture coordinate 0, which is paired here with y = 1, the top in GL.
    const GLfloat positions[] = {-1, 1, -1, -1, 1, 1, 1, -1};
    const GLfloat texCoords[] = {0, 0, 0, v, u, 0, u, v};
    if (mApi == 1) {
        // These are client-side arrays: GL reads them at drawArrays, so both must live until then,
        // and the pointers are set again on each call.
        mpGl->vertexPointer(2, GL_FLOAT, 0, positions);
        mpGl->texCoordPointer(2, GL_FLOAT, 0, texCoords);
    } else {
        mpGl->vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        mpGl->vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    }
    // Set for each draw, since the backing size can change while the context is kept.
    mpGl->viewport(0, 0, renderer.GetBackingWidth(), renderer.GetBackingHeight());
    mpGl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The game's context reads the frame next (capture, present).
    mpGl->flush();
    return true;
}

}  // namespace QZ::Platform
