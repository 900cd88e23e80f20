#pragma once
// The program's window on an X11 server: one top-level window whose visual matches the EGL
// config, so that the renderer can draw into it. It reports closing, focus and mapping, the
// pointer and the keys, to an observer. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace QZ::Platform {

class IX11WindowObserver {
public:
    virtual ~IX11WindowObserver() = default;
    // The window manager asked the window to close.
    virtual void OnWindowClose() {}
    // Another client destroyed the window.
    virtual void OnWindowDestroyed() {}
    // The connection to the X server broke; no X call is made on it any more.
    virtual void OnConnectionLost() {}
    virtual void OnWindowFocus(bool focused) { (void)focused; }
    // Mapped (shown) or unmapped (iconified).
    virtual void OnWindowMapped(bool mapped) { (void)mapped; }
    // The first button went down, moved while down, or came up; window pixels.
    virtual void OnPointerDown(float x, float y) { (void)x, (void)y; }
    virtual void OnPointerMoved(float x, float y) { (void)x, (void)y; }
    virtual void OnPointerUp(float x, float y) { (void)x, (void)y; }
    // A key went down: its X keysym (0 when the input method only composed text) and the text the
    // input method made of it, UTF-8 (empty for keys that make none, as arrows and Backspace).
    virtual void OnKeyPressed(uint32_t keysym, const std::string& text) { (void)keysym, (void)text; }
    // The wheel turned by notches over the point: positive towards the user (buttons 5), negative
    // away (buttons 4).
    virtual void OnPointerWheel(float x, float y, int notches) { (void)x, (void)y, (void)notches; }
};

class X11Window {
public:
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Connects to the server named by `displayName` (null: $DISPLAY), opens the EGL display on
    // that connection and shows a window of the given size with the config's visual. Null when
    // no server answers or EGL offers no matching config.
    static std::unique_ptr<X11Window> Open(const char* displayName, uint32_t width, uint32_t height,
                                           const char* title);

    void* GetNativeDisplay() const { return mpDisplay; }
    unsigned long GetNativeWindow() const { return mWindow; }
    // Readable when events are pending.
    int GetConnectionFd() const;
    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }

    void Resize(uint32_t width, uint32_t height);
    // Handles every pending event, telling the observer (may be null). Stops at once when the
    // connection breaks, after telling the observer. The number of events taken.
    int ProcessEvents(IX11WindowObserver* observer);
    // The window is gone: destroyed by another client, or its connection lost.
    bool IsGone() const { return mWindow == 0; }
    bool IsConnectionLost() const;
    // Looks at the connection's socket without reading from it: false (and the connection counts
    // as lost) once the server has closed it.
    bool CheckConnection();

private:
    X11Window() = default;

    void* mpDisplay = nullptr;  // Display*
    unsigned long mWindow = 0;
    unsigned long mColormap = 0;
    unsigned long mDeleteAtom = 0;
    // The input method and its context on the window (null when the server offers none: keys
    // are then looked up without one).
    void* mpInputMethod = nullptr;   // XIM
    void* mpInputContext = nullptr;  // XIC
    void OpenInputMethod();
    void ReportKey(void* keyEvent, IX11WindowObserver& observer);
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    bool mbLossReported = false;
    // Watches the connection for the server's hang-up from a thread of its own: a server that
    // dies while a frame is presented leaves the main thread inside the GL driver for good, so
    // the program then ends from there after a grace period.
    void WatchConnection();
    std::thread mWatchdog;
    int mStopWatchdog[2] = {-1, -1};
};

}  // namespace QZ::Platform
