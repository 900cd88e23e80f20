#pragma once
// The application's one full-screen view. It owns the drawable layer, drives the frame loop of
// the whole system from the main run loop (a display link that ticks every turn, paced by the
// system's frame limiter, or a timer; slower while the picture stands still), brackets each frame's message processing between its
// renderer's begin and end, turns touches into raw touch messages, and ends the application
// once the life cycle has terminated. Main thread only, except that with the game thread (off in
// this program) the system starts, the frames are drawn and the message queue is processed on a
// thread of the view's own, woken by ticks at the display's frame rate.

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/app/SystemIos.h"
#include "platform/gl/ESRenderer.h"

class ICoreAllocator;

namespace QZ::Messaging {
class Server;
}

namespace QZ::Platform {
class RunLoop;
class X11Window;
}  // namespace QZ::Platform

class EAGLView : public QZMCore::IFrameRateView {
public:
    // The platform version the Linux launch reports: new enough for the display link.
    static constexpr const char* kLinuxSystemVersion = "3.1";
    static constexpr uint32_t kDefaultFpsLimit = 60;
    // Refreshes per second of the screen: a display link fires at this rate over its frame interval.
    static constexpr uint32_t kDisplayRefreshRate = 60;
    // The touch-screen module's id, the source of the raw touch messages.
    static constexpr int32_t kTouchSourceId = 1000;

    // A platform touch: the id stays the same from first contact to release; view points.
    struct Touch {
        uint32_t mId = 0;
        float mX = 0;
        float mY = 0;
    };

    // A view of `width` x `height` points. With `enableRetinaDisplay` the content scale follows
    // the main screen's. `systemVersion` chooses the display link (3.1 and later) or the timer.
    EAGLView(uint32_t width, uint32_t height, bool enableRetinaDisplay,
             const char* systemVersion = kLinuxSystemVersion);
    ~EAGLView() override;
    EAGLView(const EAGLView&) = delete;
    EAGLView& operator=(const EAGLView&) = delete;

    // Numeric, part by part: "3.1", "3.1.3", "4.0" and "10.0" are at least 3.1; "3.0" is not.
    static bool IsDisplayLinkVersion(const char* version);

    void SetSystem(QZMCore::ISystem* system) { mpSystem = system; }
    void SetAllocator(ICoreAllocator* allocator) { mpAllocator = allocator; }
    void SetDispatcher(QZ::Messaging::Server* dispatcher) { mpDispatcher = dispatcher; }
    QZMCore::ISystem* GetSystem() const { return mpSystem; }
    // The loop whose tick draws the frames; the main one unless set (before starting).
    void SetRunLoop(QZ::Platform::RunLoop* loop);

    // The tick is DrawView, or EventThreadAsyncTic with the game thread.
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return mbAnimating; }
    bool UsesDisplayLink() const { return mbUseDisplayLink; }

    // True with the display link: the system's frame limiter then holds the rate.
    bool UseGenericFpsLimiter() override { return mbUseDisplayLink; }
    // The timer's rate; a running timer takes a new one at once.
    uint32_t GetFpsLimit() override { return mFpsLimit; }
    void SetFpsLimit(uint32_t fps) override;

    // Set and cleared by the display; not owned.
    QZ::Platform::ESRenderer* GetRenderer() const { return mpRenderer; }
    void SetRenderer(QZ::Platform::ESRenderer* renderer) { mpRenderer = renderer; }

    // Draws over every frame after the game; null for none. Not owned.
    void SetFrameOverlay(QZ::Platform::IFrameOverlay* overlay) { mpFrameOverlay = overlay; }

    // One frame: begin render; post the frame tick (15) and process the queue; the overlay; end
    // render; the frame limiter; the application's termination once the life cycle has terminated.
    void DrawView();

    // While the picture stands still (kStillFramesBeforeSlowTicks frames that the renderer did not
    // present again) the main thread's ticks come every kSlowTickSeconds, until a frame changes,
    // WakeTicks is called or a frame is asked to hold the pace. Game time runs on the clock, so
    // only the picture's latency changes.
    static constexpr uint32_t kStillFramesBeforeSlowTicks = 15;
    static constexpr double kSlowTickSeconds = 0.1;
    // The frame pace comes back at once and the next frame is presented: input arrived, or the
    // window's contents were lost.
    void WakeTicks();
    // Keeps the frame pace through the frame being drawn: work that advances a step a tick (the
    // game's connections) asks it from the frame's handlers.
    static void HoldPaceThisFrame();
    bool TicksSlowed() const { return mbSlowTicks; }
    // Told once each time the picture comes to rest: kStillFramesBeforeSlowTicks frames in a row
    // that showed what the window already showed, since the last frame that changed it and the
    // last input (whatever holds the pace). Called on the thread that draws.
    void SetRestObserver(std::function<void()> observer) { mRestObserver = std::move(observer); }
    // Resizes the renderer to the layer, then draws a frame, unless the game thread draws them.
    void LayoutSubviews();

    // The game thread: the system starts on it, and it draws one frame per tick while the view
    // animates. Off unless set before the launch creates it.
    static constexpr const char* kGameTicSemaphoreName = "mGameTicSemaphore";
    bool GetUseGameThread() const { return mUseGameThread; }
    void SetUseGameThread(bool use) { mUseGameThread = use; }
    // Set by the game thread as it starts, before it starts the system.
    bool GetGameThreadCreated() const { return mGameThreadCreated; }
    void SetGameThreadCreated(bool created) { mGameThreadCreated = created; }
    // Creates the tick semaphore and the game thread. False, with the flag cleared, when either
    // cannot be made: the caller then starts the system and the view draws on the main thread.
    bool CreateGameThread();
    // The tick of the game thread: wakes it for one frame. Ticks that come while it is still busy
    // make one frame: the semaphore never holds more than one wake.
    void EventThreadAsyncTic();
    // While the game thread runs it alone processes the message queue: this asks it to do so at
    // once (also while the view is stopped) and returns; false without a game thread, when the
    // caller processes the queue itself. A termination reached there ends the application on the
    // main thread, as after a frame.
    bool ProcessQueueOnGameThread();
    // Ticks received, and wakes the game thread has not taken yet (0 or 1).
    uint64_t GetTickCount() const { return mnTickCount; }
    int GetPendingWakes() const;
    // Ends the game thread after its current frame, joins it and closes the semaphore; nothing
    // without one. Not on the game thread itself. The view's destruction does it too.
    void EndGameThread();

    // Geometry. The layer is the bounds in pixels; a change of bounds resizes the window and
    // lays the view out at the start of the run loop's next turn.
    const QZ::Platform::GLLayer& GetLayer() const { return mLayer; }
    float GetContentScaleFactor() const { return mContentScale; }
    uint32_t GetBoundsWidth() const { return mBoundsWidth; }
    uint32_t GetBoundsHeight() const { return mBoundsHeight; }
    void SetBounds(uint32_t width, uint32_t height);
    void SetCenter(uint32_t x, uint32_t y) { mCenterX = x, mCenterY = y; }
    uint32_t GetCenterX() const { return mCenterX; }
    uint32_t GetCenterY() const { return mCenterY; }
    // Rotation of the view's content in radians; the window shows the bounds as they are.
    void SetTransformAngle(float radians) { mTransformAngle = radians; }
    float GetTransformAngle() const { return mTransformAngle; }
    // The window that shows the layer; null off screen. Not owned.
    void SetWindow(QZ::Platform::X11Window* window);
    QZ::Platform::X11Window* GetWindow() const { return mpWindow; }

    // Touches, as the platform reports them.
    void TouchesBegan(const Touch* touches, size_t count);
    void TouchesMoved(const Touch* touches, size_t count);
    void TouchesEnded(const Touch* touches, size_t count);
    void TouchesCancelled();
    // Posts one raw touch message (0x6000D began, 0x4000D moved, 0x8000D ended) from source 1000.
    void GenerateRawTouchEvent(uint32_t id, float x, float y, uint32_t touchId);
    void ScaleTouchCoordinates(float& x, float& y) const;
    // 11 on a tablet (idiom 1), else 5.
    int32_t GetPointerCountMax() const { return mUserInterfaceIdiom == 1 ? 11 : 5; }
    void SetUserInterfaceIdiom(int32_t idiom) { mUserInterfaceIdiom = idiom; }
    size_t GetTrackedTouchCount() const { return mTouches.size(); }

    // Keeps a copy of every frame's pixels (for the program's screenshot).
    void SetCapturesFrames(bool captures) { mbCapturesFrames = captures; }
    // The last frame kept: RGBA, top row first; false when none was.
    bool GetCapturedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) const;
    uint64_t GetFrameCount() const { return mnFrameCount; }

private:
    void RunGameThread();
    void WakeGameThread();
    // Ends the application from the main thread once the life cycle has terminated.
    void EndIfTerminated();
    QZ::Platform::RunLoop& Loop() const;
    void PostCancelAll();
    bool IsTracked(uint32_t touchId) const;
    // Scales the touch's point and posts message `id` for it.
    void ReportTouch(uint32_t id, const Touch& touch);
    void ScheduleTick();
    // Slows or restores the main thread's ticks after a frame, `still` as the renderer saw it.
    void PaceTicks(bool still);

    QZMCore::ISystem* mpSystem = nullptr;
    ICoreAllocator* mpAllocator = nullptr;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    QZ::Platform::ESRenderer* mpRenderer = nullptr;
    QZ::Platform::IFrameOverlay* mpFrameOverlay = nullptr;
    QZ::Platform::RunLoop* mpRunLoop = nullptr;
    sem_t* mGameTicSemaphore = nullptr;
    pthread_t mGameThread{};
    bool mbGameThreadRunning = false;  // mGameThread is to be joined
    std::atomic<bool> mbGameThreadEnding{false};
    // What a wake asks the game thread for; set before the wake is posted.
    std::atomic<bool> mbWakePosted{false};
    std::atomic<bool> mbFrameWanted{false};
    std::atomic<bool> mbQueueWanted{false};
    uint64_t mTickTimer = 0;  // the run-loop timer of the game thread's ticks
    uint64_t mnTickCount = 0;
    // Read by the game thread.
    std::atomic<bool> mbAnimating{false};
    bool mbUseDisplayLink = true;
    uint32_t mnStillFrames = 0;
    std::atomic<uint32_t> mnRestingFrames{0};  // input on the main thread sets it back
    std::function<void()> mRestObserver;
    bool mbSlowTicks = false;
    static std::atomic<bool> sbPaceHeld;
    std::atomic<bool> mGameThreadCreated{false};
    bool mUseGameThread = false;
    uint32_t mFpsLimit = kDefaultFpsLimit;
    int32_t animationFrameInterval = 1;
    std::vector<uint32_t> mTouches;
    int32_t mUserInterfaceIdiom = 0;

    QZ::Platform::GLLayer mLayer;
    QZ::Platform::X11Window* mpWindow = nullptr;
    float mContentScale = 1.0f;
    uint32_t mBoundsWidth = 0;
    uint32_t mBoundsHeight = 0;
    uint32_t mCenterX = 0;
    uint32_t mCenterY = 0;
    float mTransformAngle = 0;
    // Cleared on destruction, so that a layout still queued on the run loop finds no view.
    std::shared_ptr<EAGLView*> mpSelf;
    bool mbLayoutPending = false;

    bool mbCapturesFrames = false;
    std::vector<uint8_t> mCapturedFrame;
    uint32_t mCapturedWidth = 0;
    uint32_t mCapturedHeight = 0;
    std::atomic<uint64_t> mnFrameCount{0};
};
