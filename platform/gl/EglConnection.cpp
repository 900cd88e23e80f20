/*
 * Keeps the process's one EGL display and the config chosen for it. Whichever call comes first
 * settles the display: Open with an X11 connection, or Display, which falls back to the
 * surfaceless one. A program that shows a window therefore has to call Open before anything asks
 * for the display or the config.
 */
#include "platform/gl/EglConnection.h"

#include <EGL/eglext.h>

namespace QZ::Platform {

namespace {

struct Connection {
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    void* mpX11Display = nullptr;
    EGLConfig mConfig = nullptr;
    // Set even when the search found nothing, so a null config is remembered and not searched for
    // again.
    bool mbConfigChosen = false;
};

Connection& State() {
    static Connection connection;
    return connection;
}

EGLConfig ChooseExactConfig(EGLDisplay display, bool window) {
    const EGLint surfaceType = window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
    // EGL takes the sizes as minimums, so deeper formats pass as well and the real sizes are read
    // back below. Off screen no depth is asked for, since EglRenderer attaches a depth
    // renderbuffer of its own.
    const EGLint wanted[] = {EGL_RED_SIZE,        8,
                             EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,       8,
                             EGL_ALPHA_SIZE,      8,
                             EGL_DEPTH_SIZE,      window ? 16 : 0,
                             EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT,
                             EGL_SURFACE_TYPE,    surfaceType,
                             EGL_NONE};
    EGLConfig configs[128];
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, configs, 128, &count)) return nullptr;
    // Mesa lists deeper colour formats first; only an exact RGBA8888 one matches the drawables.
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) return configs[i];
    }
    return nullptr;
}

}  // namespace

bool EglConnection::Open(void* x11Display) {
    Connection& state = State();
    // An open display is never replaced: a second Open succeeds only for the same connection, so
    // Open(nullptr) after an X11 one gives false.
    if (state.mDisplay != EGL_NO_DISPLAY) return state.mpX11Display == x11Display;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    EGLDisplay display = x11Display
                             ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, x11Display, nullptr)
                             : getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    // Stored only once eglInitialize has succeeded, so a failed Open leaves the state untouched
    // and can be tried again.
    state.mDisplay = display;
    state.mpX11Display = x11Display;
    return true;
}

EGLDisplay EglConnection::Display() {
    if (State().mDisplay == EGL_NO_DISPLAY) Open(nullptr);
    return State().mDisplay;
}

bool EglConnection::HasWindowSystem() { return State().mpX11Display != nullptr; }

EGLConfig EglConnection::Config() {
    Connection& state = State();
    EGLDisplay display = Display();
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (!state.mbConfigChosen) {
        state.mConfig = ChooseExactConfig(display, state.mpX11Display != nullptr);
        state.mbConfigChosen = true;
    }
    return state.mConfig;
}

void EglConnection::ReleaseThread() {
    if (State().mDisplay != EGL_NO_DISPLAY) eglReleaseThread();
}

}  // namespace QZ::Platform
