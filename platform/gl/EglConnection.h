#pragma once
// The process's EGL display: on the X11 connection when the program shows a window, surfaceless
// otherwise. It is never terminated: Mesa keeps a few bytes after eglTerminate that LeakSanitizer
// cannot attribute once the driver is unloaded, and the end of the process returns everything.

#include <EGL/egl.h>

namespace QZ::Platform {

class EglConnection {
public:
    // Opens the display over an X11 connection (a Display*), or the surfaceless one when null.
    // True when that display is open; false when EGL refuses it or another one is open already.
    static bool Open(void* x11Display);
    // The open display, opening the surfaceless one on first use; EGL_NO_DISPLAY when EGL has none.
    static EGLDisplay Display();
    // True when the display draws into X11 windows.
    static bool HasWindowSystem();
    // An exactly RGBA8888 config that renders OpenGL ES 1.1 and 2.0; on a window system it also
    // draws into windows with a depth buffer of at least 16 bits. Null when there is none.
    static EGLConfig Config();
    // Releases this thread's EGL state; the program's last step.
    static void ReleaseThread();
};

}  // namespace QZ::Platform
