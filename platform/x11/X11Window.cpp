#include "platform/x11/X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gl/EglConnection.h"

namespace QZ::Platform {

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

std::unique_ptr<X11Window> X11Window::Open(const char* displayName, uint32_t width, uint32_t height,
                                           const char* title) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    std::unique_ptr<X11Window> window(new X11Window());
    window->mpDisplay = display;
    window->mWidth = width > 0 ? width : 1;
    window->mHeight = height > 0 ? height : 1;

    // The EGL display then lives on this connection, which stays open until the process ends.
    if (!EglConnection::Open(display)) {
        XCloseDisplay(display);
        window->mpDisplay = nullptr;
        return nullptr;
    }
    EGLConfig config = EglConnection::Config();
    EGLint visualId = 0;
    if (!config || !eglGetConfigAttrib(EglConnection::Display(), config, EGL_NATIVE_VISUAL_ID, &visualId)) return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = static_cast<VisualID>(visualId);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (!visual) return nullptr;

    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes{};
    window->mColormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.colormap = window->mColormap;
    // The view's background colour, opaque green, until the first frame is shown.
    const unsigned long colourBits = visual->red_mask | visual->green_mask | visual->blue_mask;
    const unsigned long allBits = visual->depth >= 32 ? 0xFFFFFFFFul : (1ul << visual->depth) - 1;
    attributes.background_pixel = visual->green_mask | (allBits & ~colourBits);
    attributes.border_pixel = 0;
    attributes.event_mask = StructureNotifyMask | FocusChangeMask | ExposureMask | ButtonPressMask |
                            ButtonReleaseMask | Button1MotionMask;
    window->mWindow = XCreateWindow(display, root, 0, 0, window->mWidth, window->mHeight, 0, visual->depth,
                                    InputOutput, visual->visual,
                                    CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XFree(visual);
    if (!window->mWindow) return nullptr;

    XStoreName(display, window->mWindow, title ? title : "");
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    window->mDeleteAtom = deleteAtom;
    XSetWMProtocols(display, window->mWindow, &deleteAtom, 1);
    XMapWindow(display, window->mWindow);
    XFlush(display);
    return window;
}

X11Window::~X11Window() {
    Display* display = AsDisplay(mpDisplay);
    if (!display) return;
    if (mWindow) XDestroyWindow(display, mWindow);
    if (mColormap) XFreeColormap(display, mColormap);
    XFlush(display);
}

int X11Window::GetConnectionFd() const { return ConnectionNumber(AsDisplay(mpDisplay)); }

void X11Window::Resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || (width == mWidth && height == mHeight)) return;
    mWidth = width;
    mHeight = height;
    XResizeWindow(AsDisplay(mpDisplay), mWindow, width, height);
    XFlush(AsDisplay(mpDisplay));
}

void X11Window::ProcessEvents(IX11WindowObserver* observer) {
    Display* display = AsDisplay(mpDisplay);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (!observer) continue;
        switch (event.type) {
            case ClientMessage:
                if (static_cast<unsigned long>(event.xclient.data.l[0]) == mDeleteAtom) observer->OnWindowClose();
                break;
            case FocusIn: observer->OnWindowFocus(true); break;
            case FocusOut: observer->OnWindowFocus(false); break;
            case MapNotify: observer->OnWindowMapped(true); break;
            case UnmapNotify: observer->OnWindowMapped(false); break;
            case ButtonPress:
                if (event.xbutton.button == Button1)
                    observer->OnPointerDown(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
                break;
            case MotionNotify:
                observer->OnPointerMoved(static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y));
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1)
                    observer->OnPointerUp(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
                break;
            default: break;
        }
    }
}

}  // namespace QZ::Platform
