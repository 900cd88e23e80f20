#pragma once
// The application delegate: the Linux launch of the system. It holds the system object, builds
// the window (when the program shows one) and the view at launch, initialises and starts the
// system, and from then on turns every platform event into a raw message on the system's
// dispatcher: life-cycle transitions, memory warnings, remote notifications, the push-registration
// result and opened URLs. It keeps the queues of opened URLs and notification payloads that the
// push-notification module reads, and ends the run loop when the life cycle has terminated.
// Main thread only, except the two queues.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/SystemIos.h"
#include "platform/shell/RemoteNotifications.h"
#include "platform/x11/X11Window.h"

class EAGLView;

namespace QZ::Messaging {
class Server;
}

// The window's root view controller: it never turns the window, the framework handles
// orientation itself.
struct RootViewController {
    EAGLView* mpView = nullptr;
    bool ShouldAutorotateToInterfaceOrientation(int32_t) const { return false; }
};

// Sees the window's pointer before the game, in window pixels: true takes the event, which then
// makes no touch.
class IPointerFilter {
public:
    virtual ~IPointerFilter() = default;
    virtual bool PointerDown(float x, float y) = 0;
    virtual bool PointerMoved(float x, float y) = 0;
    virtual bool PointerUp(float x, float y) = 0;
    // The wheel, in points to scroll (positive shows what lies below).
    virtual bool PointerWheel(float x, float y, float dy) {
        (void)x, (void)y, (void)dy;
        return false;
    }
};

// Takes the window's keys: the X keysym and the text the input method made of the key (UTF-8).
class IKeyFilter {
public:
    virtual ~IKeyFilter() = default;
    virtual bool KeyPressed(uint32_t keysym, const std::string& text) = 0;
};

class AppDelegate : public QZ::Platform::IX11WindowObserver, public QZ::Platform::IRemoteNotificationDelegate {
public:
    // What the Linux launch is given in place of the platform's launch options.
    struct LaunchSettings {
        uint32_t mScreenWidth = 320;  // the portrait screen, points
        uint32_t mScreenHeight = 480;
        bool mbShowWindow = false;           // a window on the X server, else off screen
        const char* mpDisplayName = nullptr;  // null: $DISPLAY
        // The system starts and draws on the view's game thread; off in the program.
        bool mbUseGameThread = false;
    };

    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The delegate of the running application (the last one constructed); null when none.
    static AppDelegate* Shared();

    // The launch: paths and log, window, view, launch properties, queues, the system's Init and
    // Start (on the view's game thread when it has one), then the animation. Always true.
    bool DidFinishLaunching(const LaunchSettings& settings);

    // Platform transitions. Resigning active and entering the background process the queue at
    // once, on the game thread while it runs.
    void ApplicationDidBecomeActive();
    void ApplicationWillResignActive();
    void ApplicationDidEnterBackground();
    void ApplicationWillEnterForeground();
    void ApplicationDidReceiveMemoryWarning();
    // The platform ends the application: the system shuts down at once.
    void ApplicationWillTerminate() { Terminate(false); }
    // A termination request (a signal, the window closed): through the life cycle, which ends
    // the application after the frame that delivers it, or at once while no frames run.
    void RequestTermination(int32_t exitCode);

    // A remote notification: its payload is queued, and its text (as ISO Latin-1; empty when it
    // has other characters) sent with message 0x0000B.
    void DidReceiveRemoteNotification(const char* payload);
    void DidRegisterForRemoteNotifications(const uint8_t* token, size_t length) override;
    void DidFailToRegisterForRemoteNotifications(int32_t code, const char* description) override;
    // Queues the URL and posts 0x4000B. Every URL is accepted.
    bool HandleOpenUrl(const char* url);

    // The queues, oldest first. A getter copies the head; false when the queue is empty.
    void PushOpenUrlData(const std::string& url);
    bool GetHeadOpenUrlData(std::string& url);
    void PopOpenUrlData();
    void PushPushNotificationData(const std::string& payload);
    bool GetHeadPushNotificationData(std::string& payload);
    void PopPushNotificationData();

    // Two upper-case hexadecimal digits per byte, high nibble first.
    static std::string Bytes2Hex(const uint8_t* bytes, size_t length);

    // Stops the animation and the view's game thread, shuts the system, the log and the trace
    // down, and with `forceExit` ends the run loop with the system's exit code. Once only.
    void Terminate(bool forceExit);
    bool HasTerminated() const { return mbTerminated; }
    int32_t GetExitCode() const { return mExitCode; }

    QZMCore::SystemIos& GetSystem() { return mSystem; }
    EAGLView* GetGLView() const { return mpGLView.get(); }
    QZ::Platform::X11Window* GetWindow() const { return mpWindow.get(); }
    const std::vector<uint8_t>& GetDeviceToken() const { return mDeviceToken; }

    // The window's events; those arriving after termination (later in the same batch) are
    // dropped, since the system they would reach is gone.
    void OnWindowClose() override { RequestTermination(0); }
    // Destroyed by another client: the application ends through the life cycle.
    void OnWindowDestroyed() override { RequestTermination(0); }
    // The X server went away: stop watching it and drawing, and end through the life cycle at
    // once, with status 1.
    void OnConnectionLost() override;
    void OnWindowFocus(bool focused) override;
    void OnWindowMapped(bool mapped) override;
    // Not owned; null for none.
    void SetPointerFilter(IPointerFilter* filter) { mpPointerFilter = filter; }
    // The mouse is one finger (unless the filter takes it): the first button down, moved while
    // down, up. Window pixels.
    void OnPointerDown(float x, float y) override;
    void OnPointerMoved(float x, float y) override;
    void OnPointerUp(float x, float y) override;
    // Not owned; null for none. The game itself takes no keys from the window.
    void SetKeyFilter(IKeyFilter* filter) { mpKeyFilter = filter; }
    void OnKeyPressed(uint32_t keysym, const std::string& text) override;
    // The game has no wheel: only the filter hears it, kWheelStep points a notch.
    void OnPointerWheel(float x, float y, int notches) override;
    static constexpr float kWheelStep = 40;

private:
    // The mouse's touch identity: the same from each press to its release, as a finger's.
    static constexpr uint32_t kPointerTouchId = 1;
    void Post(uint32_t id, const char* text = nullptr, uint32_t argument2 = 0, const void* payload = nullptr);
    // A transition's "process the queue at once": here, or on the game thread while it runs.
    void ProcessQueueAtOnce();

    QZMCore::SystemIos mSystem;
    ICoreAllocator* mAllocator = nullptr;
    QZ::Messaging::Server* mDispatcher = nullptr;
    std::vector<uint8_t> mDeviceToken;
    std::unique_ptr<EAGLView> mpGLView;
    std::unique_ptr<QZ::Platform::X11Window> mpWindow;
    RootViewController mRootViewController;
    IPointerFilter* mpPointerFilter = nullptr;
    IKeyFilter* mpKeyFilter = nullptr;
    std::mutex mOpenUrlDataLock;
    std::deque<std::string> mOpenUrlData;
    std::mutex mPushNotificationDataLock;
    std::deque<std::string> mPushNotificationData;
    bool mbTerminated = false;
    int32_t mExitCode = 0;
};
