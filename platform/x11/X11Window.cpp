/*
 * Connects to the X server, builds a window on the visual that EGL's config names, and turns the
 * server's events into observer calls. Open sets things up in a fixed order that ends with a
 * watchdog thread; after that the main thread calls ProcessEvents, which passes key presses
 * through ReportKey. A process-wide atomic flag records a lost connection: Xlib's I/O handler,
 * CheckConnection and the watchdog set it, and ProcessEvents, Resize and the destructor test it
 * before making X calls. The destructor stops the thread before it frees the X resources.
 */
#include "platform/x11/X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gl/EglConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <vector>

namespace QZ::Platform {

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// Xlib's default handlers end the process: a protocol error (a request on a window another client
// destroyed) is not fatal here, and a broken connection ends the program through its life cycle.
std::atomic<bool> gConnectionLost{false};

// Xlib ignores the value returned here; the request that failed simply has no effect.
int IgnoreProtocolError(Display*, XErrorEvent*) { return 0; }

// May run on the main thread or on the watchdog's, even on both at once: the atomic exchange lets
// just the first caller print the message.
int NoteLostConnection(Display*) {
    if (!gConnectionLost.exchange(true)) std::fprintf(stderr, "zorbmq: lost the connection to the X server\n");
    return 0;
}

// Called after NoteLostConnection; returning (instead of exiting) leaves the connection dead, and
// every later Xlib call on it returns at once.
void KeepRunning(Display*, void*) {}

// How long WatchConnection waits, after the connection is lost, for the destructor to stop it.
constexpr int kLostConnectionGraceMilliseconds = 3000;

}  // namespace

bool X11Window::IsConnectionLost() const { return gConnectionLost.load(); }

// Polls with a zero timeout, so it never blocks, and takes no bytes from the socket, so pending
// events stay there for Xlib. A poll that finds nothing or fails counts as still connected.
bool X11Window::CheckConnection() {
    if (IsConnectionLost()) return false;
    const int fd = GetConnectionFd();
    pollfd entry{fd, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) <= 0) return true;
    // POLLHUP, POLLERR and POLLNVAL are reported without being asked for; only POLLRDHUP, the
    // peer's shutdown of its side, has to be in the requested events.
    const bool closed = (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (closed) NoteLostConnection(nullptr);
    return !closed;
}

std::unique_ptr<X11Window> X11Window::Open(const char* displayName, uint32_t width, uint32_t height,
                                           const char* title) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    // The handlers go in before EGL and the window make their requests. The first two hold for the
    // whole process, the exit handler for this display alone.
    XSetErrorHandler(IgnoreProtocolError);
    XSetIOErrorHandler(NoteLostConnection);
    XSetIOErrorExitHandler(display, KeepRunning, nullptr);
    std::unique_ptr<X11Window> window(new X11Window());
    window->mpDisplay = display;
    // The X server refuses a window with a zero side, so each side is at least 1.
    window->mWidth = width > 0 ? width : 1;
    window->mHeight = height > 0 ? height : 1;

    // The EGL display then lives on this connection, which stays open until the process ends.
    if (!EglConnection::Open(display)) {
        // EGL did not open, so the connection can be closed here. Clearing mpDisplay makes the
        // destructor, which the return runs, stop before it touches the closed display.
        XCloseDisplay(display);
        window->mpDisplay = nullptr;
        return nullptr;
    }
    EGLConfig config = EglConnection::Config();
    EGLint visualId = 0;
    // From here on a failed return leaves the connection open, since the EGL display uses it; the
    // destructor frees just what has been made so far.
    if (!config || !eglGetConfigAttrib(EglConnection::Display(), config, EGL_NATIVE_VISUAL_ID, &visualId)) return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = static_cast<VisualID>(visualId);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (!visual) return nullptr;

    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes{};
    // A visual that differs from the root window's needs a colormap of its own; with the inherited
    // one the server would refuse the window.
    window->mColormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.colormap = window->mColormap;
    // The view's background colour, opaque green, until the first frame is shown.
    const unsigned long colourBits = visual->red_mask | visual->green_mask | visual->blue_mask;
    // The bits outside the colour masks are set too, which makes the pixel opaque. With the usual
    // 8-bit masks, depth 24 leaves no spare bits and gives 0x00FF00; depth 32 leaves 0xFF000000
    // and gives 0xFF00FF00. Depth 32 has its own case because a 32-bit unsigned long cannot be
    // shifted by 32.
    const unsigned long allBits = visual->depth >= 32 ? 0xFFFFFFFFul : (1ul << visual->depth) - 1;
    attributes.background_pixel = visual->green_mask | (allBits & ~colourBits);
    // Set explicitly because the default border is copied from the parent, which is an error when
    // the depths differ.
    attributes.border_pixel = 0;
    // Button1MotionMask brings motion only while the first button is held, so OnPointerMoved is
    // called during a drag and not for a hovering pointer.
    attributes.event_mask = StructureNotifyMask | FocusChangeMask | ExposureMask | ButtonPressMask |
                            ButtonReleaseMask | Button1MotionMask | KeyPressMask;
    window->mWindow = XCreateWindow(display, root, 0, 0, window->mWidth, window->mHeight, 0, visual->depth,
                                    InputOutput, visual->visual,
                                    CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XFree(visual);
    if (!window->mWindow) return nullptr;

    XStoreName(display, window->mWindow, title ? title : "");
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Kept for ProcessEvents, which compares it with the atom in a client message. Registering the
    // protocol makes the window manager send that message instead of cutting the connection.
    window->mDeleteAtom = deleteAtom;
    XSetWMProtocols(display, window->mWindow, &deleteAtom, 1);
    // Without a window manager nothing gives the window the keyboard: it asks for it.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window->mWindow, &hints);
    // Needs the window, because the input context is tied to it, and comes before mapping so that
    // the event mask is complete when the first key arrives.
    window->OpenInputMethod();
    XMapWindow(display, window->mWindow);
    XFlush(display);
    // Started last, when the display and the pipe it reads are in place. The thread holds a plain
    // pointer to the window, which stays valid because the destructor joins it. Without a pipe no
    // thread is started.
    if (pipe2(window->mStopWatchdog, O_CLOEXEC) == 0) {
        X11Window* self = window.get();
        window->mWatchdog = std::thread([self] { self->WatchConnection(); });
    }
    return window;
}

// Body of the watchdog thread. It sleeps in poll until the server hangs up or the destructor
// writes to the pipe, and it makes no X requests, so Xlib's queue stays with the main thread.
void X11Window::WatchConnection() {
    pollfd entries[2] = {{GetConnectionFd(), POLLRDHUP, 0}, {mStopWatchdog[0], POLLIN, 0}};
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop signal is looked at first: when both arrive together, the window is already
        // being destroyed and no loss is noted.
        if (entries[1].revents != 0) return;
        if (entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) break;
    }
    // The poll below returns 0 only when the grace period runs out; the destructor's byte makes it
    // return 1 and the thread ends normally. _exit skips exit handlers and static destructors,
    // which would otherwise run here while the main thread is still busy.
    NoteLostConnection(nullptr);
    // The main thread normally ends the application through its life cycle, which stops this
    // thread; if it does not come back, the program ends here.
    if (poll(&entries[1], 1, kLostConnectionGraceMilliseconds) == 0) _exit(1);
}

// Sets both input fields or neither; ReportKey chooses its way of looking up keys by
// mpInputContext.
void X11Window::OpenInputMethod() {
    Display* display = AsDisplay(mpDisplay);
    // The user's input method ($XMODIFIERS), else Xlib's own, which composes dead keys and
    // turns every keysym into its letter.
    XSetLocaleModifiers("");
    XIM method = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!method) {
        XSetLocaleModifiers("@im=none");
        method = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    if (!method) return;
    // This style needs no drawing or callbacks from the program for text that is still being
    // composed.
    XIC context = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, mWindow,
                            XNFocusWindow, mWindow, nullptr);
    if (!context) {
        XCloseIM(method);
        return;
    }
    // The method may want more events than the window's own (key releases, for one).
    long wanted = 0;
    // XGetICValues returns null on success, hence the negation.
    if (!XGetICValues(context, XNFilterEvents, &wanted, nullptr) && wanted) {
        XWindowAttributes current{};
        XGetWindowAttributes(display, mWindow, &current);
        // XSelectInput replaces the mask, so the current one is read back and merged; otherwise
        // the window would lose its own events.
        XSelectInput(display, mWindow, current.your_event_mask | wanted);
    }
    XSetICFocus(context);
    mpInputMethod = method;
    mpInputContext = context;
}

// Looks the key up, through the input context if there is one, strips control characters and makes
// one OnKeyPressed call, even when the text is empty.
void X11Window::ReportKey(void* keyEvent, IX11WindowObserver& observer) {
    XKeyEvent& key = *static_cast<XKeyEvent*>(keyEvent);
    KeySym keysym = NoSymbol;
    std::vector<char> text(64);
    int length = 0;
    if (mpInputContext) {
        Status status = 0;
        length = Xutf8LookupString(static_cast<XIC>(mpInputContext), &key, text.data(), int(text.size()), &keysym, &status);
        // On overflow the returned length is the size needed, so a second lookup with a larger
        // buffer gets the whole text.
        if (status == XBufferOverflow) {
            text.resize(size_t(length) + 1);
            length = Xutf8LookupString(static_cast<XIC>(mpInputContext), &key, text.data(), int(text.size()), &keysym,
                                       &status);
        }
        // The status says which results are valid: XLookupChars means text only, XLookupKeySym the
        // keysym only, XLookupBoth both. What is not valid is cleared here and on the next line.
        if (status != XLookupChars && status != XLookupBoth) length = 0;
        if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
        if (status == XLookupNone) return;
    } else {
        // Without an input method only Latin-1 letters come as text; they are made UTF-8 here.
        char latin[32];
        // At most 32 Latin-1 bytes come back and each makes at most two UTF-8 bytes, so the 64
        // bytes of text are enough.
        const int count = XLookupString(&key, latin, int(sizeof latin), &keysym, nullptr);
        length = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(latin[i]);
            if (c < 0x80) {
                text[size_t(length++)] = char(c);
            } else {
                // Splits the byte in two: 0xE9 (é) becomes 0xC3 and 0xA9.
                text[size_t(length++)] = char(0xC0 | (c >> 6));
                text[size_t(length++)] = char(0x80 | (c & 0x3F));
            }
        }
    }
    // Control characters (Backspace's, Return's, Tab's) are not text: the keysym says the key.
    std::string typed;
    for (int i = 0; i < length && i < int(text.size()); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
        if (c >= 0x20 && c != 0x7F) typed += char(c);
    }
    observer.OnKeyPressed(uint32_t(keysym), typed);
}

// The thread goes first, since it polls the pipe that is closed next; the X resources follow, the
// input context before its method and both before the window.
X11Window::~X11Window() {
    if (mWatchdog.joinable()) {
        const char stop = 0;
        // The watchdog never reads this byte, so it stays readable and ends either of its polls,
        // the main loop's or the grace period's.
        while (write(mStopWatchdog[1], &stop, 1) < 0 && errno == EINTR) {
        }
        mWatchdog.join();
    }
    for (const int fd : mStopWatchdog)
        if (fd >= 0) close(fd);
    Display* display = AsDisplay(mpDisplay);
    if (!display || IsConnectionLost()) return;
    if (mpInputContext) XDestroyIC(static_cast<XIC>(mpInputContext));
    if (mpInputMethod) XCloseIM(static_cast<XIM>(mpInputMethod));
    if (mWindow) XDestroyWindow(display, mWindow);
    if (mColormap) XFreeColormap(display, mColormap);
    // The connection is not closed here, so the buffered requests have to be pushed out.
    XFlush(display);
}

int X11Window::GetConnectionFd() const { return ConnectionNumber(AsDisplay(mpDisplay)); }

// Ignores a zero side, an unchanged size and a window that is gone. The stored size is the one
// asked for, without waiting for the server's answer.
void X11Window::Resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || (width == mWidth && height == mHeight) || IsGone() || IsConnectionLost()) return;
    mWidth = width;
    mHeight = height;
    XResizeWindow(AsDisplay(mpDisplay), mWindow, width, height);
    XFlush(AsDisplay(mpDisplay));
}

int X11Window::ProcessEvents(IX11WindowObserver* observer) {
    Display* display = AsDisplay(mpDisplay);
    int taken = 0;
    // The flag is tested before each XPending, because an event read or an observer call in the
    // previous round may have lost the connection.
    while (!IsConnectionLost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        ++taken;
        // The input method takes the events it composes from (a dead key and its letter).
        if (XFilterEvent(&event, None)) continue;
        // Without an observer the events are still taken off the queue and counted.
        if (!observer) continue;
        switch (event.type) {
            case DestroyNotify:
                if (event.xdestroywindow.window != mWindow || mWindow == 0) break;
                // Also makes IsGone true, so that Resize and the destructor leave the dead window
                // alone.
                mWindow = 0;  // nothing left to destroy
                observer->OnWindowDestroyed();
                break;
            case ClientMessage:
                // Only reports the wish to close; the window stays until its owner destroys this
                // object.
                if (static_cast<unsigned long>(event.xclient.data.l[0]) == mDeleteAtom) observer->OnWindowClose();
                break;
            case FocusIn: observer->OnWindowFocus(true); break;
            case FocusOut: observer->OnWindowFocus(false); break;
            case MapNotify: observer->OnWindowMapped(true); break;
            case UnmapNotify: observer->OnWindowMapped(false); break;
            case ButtonPress:
                if (event.xbutton.button == Button1)
                    observer->OnPointerDown(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
                else if (event.xbutton.button == Button4 || event.xbutton.button == Button5)
                    observer->OnPointerWheel(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y),
                                             event.xbutton.button == Button5 ? 1 : -1);
                break;
            case MotionNotify:
                observer->OnPointerMoved(static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y));
                break;
            case KeyPress: ReportKey(&event.xkey, *observer); break;
            case MappingNotify:
                if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
                    XRefreshKeyboardMapping(&event.xmapping);
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1)
                    observer->OnPointerUp(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
                break;
            default: break;
        }
    }
    // Placed after the loop so that a loss noted elsewhere, by the watchdog or CheckConnection, is
    // reported on the next call even though the loop did not run.
    if (IsConnectionLost() && !mbLossReported) {
        mbLossReported = true;
        if (observer) observer->OnConnectionLost();
    }
    return taken;
}

}  // namespace QZ::Platform
