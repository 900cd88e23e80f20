/*
 * Opens Mesa's surfaceless platform through its extension entry, asks for configs, filters them by
 * exact channel size and makes a context of the asked version current. Failure at a step the code
 * checks gives false, and an empty config list ends there too, through a null config.
 */
#pragma once
// A surfaceless EGL display with an OpenGL ES context current on this thread, for the graphics
// benchmarks. Mesa lists 10-bit configs first: the one taken is exactly RGBA8888.

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace QZBench {

inline bool MakeEglContextCurrent(int esVersion) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    // Only version 1 asks for the ES 1 bit; any other value, 3 included, asks for a config that
    // can render ES 2.
    const EGLint renderable = esVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
    const EGLint wanted[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                             EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    eglChooseConfig(display, wanted, configs, 64, &count);
    EGLConfig config = nullptr;
    for (EGLint i = 0; i < count && !config; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) config = configs[i];
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, esVersion, EGL_NONE};
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = config ? eglCreateContext(display, config, EGL_NO_CONTEXT, attributes) : EGL_NO_CONTEXT;
    // The context is current without a draw or read surface, so a caller has to bind a framebuffer
    // object of its own before drawing.
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

}  // namespace QZBench
