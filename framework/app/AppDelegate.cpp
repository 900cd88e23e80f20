/*
 * Joins the platform's callbacks (launch, window events, notifications, opened URLs) to the
 * application's system, view and message queue. DidFinishLaunching builds the window and view,
 * initialises the system and only then has a dispatcher; before that, and after Terminate has
 * cleared it, lifecycle callbacks post nothing. Lifecycle changes become posted messages, while
 * pointer presses, moves and releases go to an optional filter and then to the view as touches.
 * Notification payloads and URLs also wait in locked queues, read with the GetHead methods and
 * emptied with the Pop methods. Terminate takes the system down once, in a fixed order.
 */
#include "framework/app/AppDelegate.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "core/trace/AppLog.h"
#include "framework/app/EventMessage.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/MessageIds.h"
#include "framework/app/MessageServer.h"
#include "framework/display/Display.h"
#include "framework/display/EAGLView.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"

using namespace QZMCore;

namespace {

// Not owned; the most recently constructed delegate, cleared only by that delegate's own
// destructor.
AppDelegate* gSharedDelegate = nullptr;

// UTF-8 text as ISO Latin-1; empty when it holds a character beyond U+00FF or is malformed.
std::string ToLatin1(const char* text) {
    std::string latin1;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            latin1 += static_cast<char>(*p);
        } else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
            // C2 covers U+0080 to U+00BF and C3 covers U+00C0 to U+00FF: the bytes C3 A9 give 3 <<
            // 6 | 0x29 = 0xE9. A lead byte at the end of the text is followed by the terminator,
            // which fails the continuation test, so nothing past it is read.
            latin1 += static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3F));
            ++p;
        } else {
            return {};
        }
    }
    return latin1;
}

void SetAddress(Properties& properties, const char* key, const void* address) {
    char text[24];
    // A 64-bit address has at most 20 decimal digits, so the conversion fits and leaves a byte for
    // the terminator.
    const auto result = std::to_chars(text, text + sizeof text - 1, reinterpret_cast<uintptr_t>(address));
    *result.ptr = '\0';
    properties.SetString(key, text);
}

// The window shows the view's bounds in pixels: a pixel is a point times the content scale.
EAGLView::Touch PointerTouch(const EAGLView& view, uint32_t id, float x, float y) {
    // A scale of 0 or less counts as 1, which avoids dividing by zero; at scale 2 the pixel (200,
    // 100) becomes the point (100, 50).
    const float scale = view.GetContentScaleFactor() > 0 ? view.GetContentScaleFactor() : 1.0f;
    return {id, x / scale, y / scale};
}

template <typename Queue>
bool Head(std::mutex& lock, Queue& queue, std::string& out) {
    // Copies the oldest entry and leaves it queued; Pop removes it in a separate step. New entries
    // join at the back, so with one consumer Pop removes the entry that Head returned. On an empty
    // queue `out` is left as it was.
    std::lock_guard<std::mutex> guard(lock);
    if (queue.empty()) return false;
    out = queue.front();
    return true;
}

template <typename Queue>
void Pop(std::mutex& lock, Queue& queue) {
    std::lock_guard<std::mutex> guard(lock);
    if (!queue.empty()) queue.pop_front();
}

}  // namespace

AppDelegate::AppDelegate() {
    gSharedDelegate = this;
    QZ::Platform::SetRemoteNotificationDelegate(this);
}

AppDelegate::~AppDelegate() {
    // A delegate destroyed without a prior Terminate shuts the system down here, but does not stop
    // the run loop.
    if (mDispatcher && !mbTerminated) Terminate(false);
    if (gSharedDelegate == this) gSharedDelegate = nullptr;
    if (QZ::Platform::GetRemoteNotificationDelegate() == this) QZ::Platform::SetRemoteNotificationDelegate(nullptr);
}

AppDelegate* AppDelegate::Shared() { return gSharedDelegate; }

bool AppDelegate::DidFinishLaunching(const LaunchSettings& settings) {
    ZORBMQ::InitPathsAndLog();
    QZMCore::RegisterLogFormatter();
    const DisplaySettings& displaySettings = GetDisplaySettings();

    QZ::Platform::SetMainScreenBounds(settings.mScreenWidth, settings.mScreenHeight);
    const QZ::Platform::ScreenBounds screen = QZ::Platform::GetMainScreenBounds();
    if (settings.mbShowWindow) {
        const float scale = QZ::Platform::GetMainScreenScale();
        // Bounds are in points and the window is in pixels: 320 by 480 at scale 2 opens 640 by
        // 960. A failed open is not fatal; launch goes on without a window.
        mpWindow = QZ::Platform::X11Window::Open(settings.mpDisplayName, static_cast<uint32_t>(screen.mWidth * scale),
                                                 static_cast<uint32_t>(screen.mHeight * scale), "zorbmq");
        if (!mpWindow) std::fprintf(stderr, "zorbmq: no window on the X server; drawing off screen\n");
    }

    Properties properties;
    properties.Init(QZ::Allocator::GetDefaultAllocator());
    mpGLView = std::make_unique<EAGLView>(screen.mWidth, screen.mHeight, displaySettings.mbRetinaDisplayEnabled);
    mRootViewController.mpView = mpGLView.get();
    SetAddress(properties, "sys.os.viewcontroller", &mRootViewController);
    if (mpWindow) mpGLView->SetWindow(mpWindow.get());
    // Linux hands the program no launch options.
    properties.SetString("sys.os.launchOptions", "0");

    mSystem.SetView(mpGLView.get());
    mSystem.Init(&properties);
    // The dispatcher and allocator are read after Init and given to the view before the game
    // thread or Start can run.
    mDispatcher = mSystem.GetDispatcher();
    mAllocator = mSystem.GetAllocator();
    mpGLView->SetDispatcher(mDispatcher);
    mpGLView->SetAllocator(mAllocator);
    mpGLView->SetSystem(&mSystem);
    mpGLView->SetUseGameThread(settings.mbUseGameThread);
    if (mpGLView->GetUseGameThread() && mpGLView->CreateGameThread()) {
        // The game thread starts the system itself.
        while (!mpGLView->GetGameThreadCreated()) usleep(500);
    } else {
        mSystem.Start();
    }

    if (mpWindow) {
        QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
        // Xlib may have read events while waiting for a reply: they are taken every turn too.
        // Any event (input, exposure) brings the frame pace back, and a fresh frame to the window.
        auto pump = [this] {
            if (mpWindow && mpWindow->ProcessEvents(this) > 0 && mpGLView) mpGLView->WakeTicks();
        };
        // The callback captures this, so it has to leave the loop before the delegate is
        // destroyed; Terminate and OnConnectionLost remove it.
        loop.Watch(mpWindow->GetConnectionFd(), pump);
        loop.SetBeforeWait(pump);
    }
    mpGLView->StartAnimation();
    return true;
}

// Drops the event when there is no dispatcher, allocator or message. The payload travels as an
// address, so what it points to must outlive the message's handling.
void AppDelegate::Post(uint32_t id, const char* text, uint32_t argument2, const void* payload) {
    if (!mDispatcher || !mAllocator) return;
    EventMessage* message = EventMessage::Create(mAllocator, nullptr);
    if (!message) return;
    message->SetText(text);
    message->SetArgument2(argument2);
    message->SetPayload<uintptr_t>(0, reinterpret_cast<uintptr_t>(payload));
    mDispatcher->MessagePost(id, message, 0, nullptr);
}

void AppDelegate::ApplicationDidBecomeActive() {
    if (mDispatcher) mDispatcher->MessagePost(kMsgBecameActive, nullptr, 0, nullptr);
}

void AppDelegate::ProcessQueueAtOnce() {
    // While the game thread runs it alone processes the queue: it is asked to, and not waited for,
    // since its handlers may wait on the main thread themselves (view creation, the keyboard).
    if (mpGLView && mpGLView->ProcessQueueOnGameThread()) return;
    mDispatcher->ProcessQueue();
}

void AppDelegate::ApplicationWillResignActive() {
    if (!mDispatcher) return;
    mDispatcher->MessagePost(kMsgWillResignActive, nullptr, 0, nullptr);
    ProcessQueueAtOnce();
}

void AppDelegate::ApplicationDidEnterBackground() {
    if (!mDispatcher) return;
    // With the animation stopped no frame would deliver the message, so the queue is processed
    // right after the post.
    if (mpGLView) mpGLView->StopAnimation();
    mDispatcher->MessagePost(kMsgEnteredBackground, nullptr, 0, nullptr);
    ProcessQueueAtOnce();
}

void AppDelegate::ApplicationWillEnterForeground() {
    if (!mDispatcher) return;
    // Posted before the animation restarts, so the first frame finds it queued.
    mDispatcher->MessagePost(kMsgWillEnterForeground, nullptr, 0, nullptr);
    if (mpGLView) mpGLView->StartAnimation();
}

void AppDelegate::ApplicationDidReceiveMemoryWarning() {
    if (mDispatcher) mDispatcher->MessagePost(kMsgMemoryWarning, nullptr, 0, nullptr);
}

void AppDelegate::RequestTermination(int32_t exitCode) {
    if (!mDispatcher || mbTerminated) return;
    mSystem.Exit(exitCode);
    if (mpGLView && mpGLView->IsAnimating()) return;
    // No frame will deliver it. The game thread, when it runs, ends the application as after a frame.
    if (mpGLView && mpGLView->ProcessQueueOnGameThread()) return;
    mDispatcher->ProcessQueue();
    LifeCycle* lifeCycle = mSystem.GetLifeCycle();
    // Processing the queue may leave the life cycle in another state, and then the application is
    // not ended here.
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateTerminated) Terminate(true);
}

void AppDelegate::DidReceiveRemoteNotification(const char* payload) {
    const std::string text = payload ? payload : "";
    // The full UTF-8 payload is queued before the message goes out, so a handler can find it even
    // when the Latin-1 text is empty.
    PushPushNotificationData(text);
    Post(kMsgPushNotification, ToLatin1(text.c_str()).c_str());
}

void AppDelegate::DidRegisterForRemoteNotifications(const uint8_t* token, size_t length) {
    // A null token gives an empty range whatever the length.
    mDeviceToken.assign(token, token + (token ? length : 0));
    // Success passes the token's address with argument 0; a failure posts the same id with its
    // code and a null payload.
    Post(kMsgPushRegistration, Bytes2Hex(mDeviceToken.data(), mDeviceToken.size()).c_str(), 0, &mDeviceToken);
}

void AppDelegate::DidFailToRegisterForRemoteNotifications(int32_t code, const char* description) {
    Post(kMsgPushRegistration, description ? description : "", static_cast<uint32_t>(code), nullptr);
}

bool AppDelegate::HandleOpenUrl(const char* url) {
    // The URL is queued even without a dispatcher, so one opened before launch has finished waits
    // to be read.
    PushOpenUrlData(url ? url : "");
    if (mDispatcher) mDispatcher->MessagePost(kMsgUrlOpened, nullptr, 0, nullptr);
    return true;
}

void AppDelegate::PushOpenUrlData(const std::string& url) {
    std::lock_guard<std::mutex> guard(mOpenUrlDataLock);
    mOpenUrlData.push_back(url);
}

bool AppDelegate::GetHeadOpenUrlData(std::string& url) { return Head(mOpenUrlDataLock, mOpenUrlData, url); }

void AppDelegate::PopOpenUrlData() { Pop(mOpenUrlDataLock, mOpenUrlData); }

void AppDelegate::PushPushNotificationData(const std::string& payload) {
    std::lock_guard<std::mutex> guard(mPushNotificationDataLock);
    mPushNotificationData.push_back(payload);
}

bool AppDelegate::GetHeadPushNotificationData(std::string& payload) {
    return Head(mPushNotificationDataLock, mPushNotificationData, payload);
}

void AppDelegate::PopPushNotificationData() { Pop(mPushNotificationDataLock, mPushNotificationData); }

std::string AppDelegate::Bytes2Hex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0x3F becomes "3F". A length of 0 never reads the pointer, which may
        // then be null.
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

void AppDelegate::Terminate(bool forceExit) {
    if (mbTerminated) return;
    // Set at once, so a nested call made during the shutdown below returns immediately.
    mbTerminated = true;
    if (mpGLView) {
        mpGLView->StopAnimation();
        // No frame may run while the system shuts down.
        mpGLView->EndGameThread();
    }
    mSystem.Shutdown();
    mExitCode = mSystem.GetExitCode();
    mDispatcher = nullptr;
    if (mpGLView) mpGLView->SetDispatcher(nullptr);  // its server is gone
    mAllocator = nullptr;
    // Closed after mSystem.Shutdown, so the log and the trace are still open while it runs.
    ZORBMQ::ShutdownAppLog();
    QZMCore::ShutdownTrace();

    mDeviceToken.clear();
    {
        std::lock_guard<std::mutex> guard(mPushNotificationDataLock);
        mPushNotificationData.clear();
    }
    {
        std::lock_guard<std::mutex> guard(mOpenUrlDataLock);
        mOpenUrlData.clear();
    }
    QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
    if (mpWindow) {
        loop.Unwatch(mpWindow->GetConnectionFd());
        loop.SetBeforeWait(nullptr);
    }
    if (forceExit) loop.Stop(mExitCode);
}

void AppDelegate::OnConnectionLost() {
    if (mpWindow) {
        QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
        loop.Unwatch(mpWindow->GetConnectionFd());
        loop.SetBeforeWait(nullptr);
    }
    // No frame may be shown any more: presenting on a dead connection never returns.
    if (mpGLView) mpGLView->StopAnimation();
    // With the animation stopped no frame will deliver the exit request, so RequestTermination has
    // the queue processed itself.
    RequestTermination(1);
}

void AppDelegate::OnWindowFocus(bool focused) {
    if (mbTerminated) return;
    if (focused) {
        ApplicationDidBecomeActive();
    } else {
        ApplicationWillResignActive();
    }
}

// Shown again: back to the foreground and active; iconified: inactive, then in the background,
// in the platform's order.
void AppDelegate::OnWindowMapped(bool mapped) {
    if (mbTerminated) return;
    if (mapped) {
        ApplicationWillEnterForeground();
        ApplicationDidBecomeActive();
    } else {
        ApplicationWillResignActive();
        ApplicationDidEnterBackground();
    }
}

void AppDelegate::OnPointerDown(float x, float y) {
    if (!mpGLView || mbTerminated) return;
    // The filter sees window pixels and consumes the event by answering true; otherwise the view
    // gets a touch in points. Down, move and up share one touch id, so they form a single touch.
    if (mpPointerFilter && mpPointerFilter->PointerDown(x, y)) return;
    const EAGLView::Touch touch = PointerTouch(*mpGLView, kPointerTouchId, x, y);
    mpGLView->TouchesBegan(&touch, 1);
}

void AppDelegate::OnPointerMoved(float x, float y) {
    if (!mpGLView || mbTerminated) return;
    if (mpPointerFilter && mpPointerFilter->PointerMoved(x, y)) return;
    const EAGLView::Touch touch = PointerTouch(*mpGLView, kPointerTouchId, x, y);
    mpGLView->TouchesMoved(&touch, 1);
}

void AppDelegate::OnKeyPressed(uint32_t keysym, const std::string& text) {
    if (mbTerminated || !mpKeyFilter) return;
    mpKeyFilter->KeyPressed(keysym, text);
}

void AppDelegate::OnPointerWheel(float x, float y, int notches) {
    if (!mpGLView || mbTerminated) return;
    // The wheel never becomes a touch; without a filter it has no effect.
    if (mpPointerFilter) mpPointerFilter->PointerWheel(x, y, float(notches) * kWheelStep);
}

void AppDelegate::OnPointerUp(float x, float y) {
    if (!mpGLView || mbTerminated) return;
    if (mpPointerFilter && mpPointerFilter->PointerUp(x, y)) return;
    const EAGLView::Touch touch = PointerTouch(*mpGLView, kPointerTouchId, x, y);
    mpGLView->TouchesEnded(&touch, 1);
}
