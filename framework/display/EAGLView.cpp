#include "framework/display/EAGLView.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/app/AppDelegate.h"
#include "framework/app/EventMessage.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/MessageServer.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "platform/x11/X11Window.h"

using namespace QZMCore;

namespace {

// Thread priorities run from 0 to 1, 0.5 being the default. They become nice values of the calling
// thread within what needs no privilege: 1 is the process's own value (or lower, as far as
// RLIMIT_NICE allows), 0 is 19. A refused change leaves the thread as it is.
void SetThreadPriority(double priority) {
    errno = 0;
    int highest = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (highest == -1 && errno != 0) highest = 0;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        const auto ceiling = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
        highest = std::min(highest, 20 - ceiling);
    }
    const double value = 19.0 - (19.0 - highest) * std::clamp(priority, 0.0, 1.0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), static_cast<int>(std::lround(value)));
}

// The name is the machine's: a semaphore found under it belongs to an earlier run or to another
// process, and its count would pace this one. So the semaphore is always a new one, and its name
// is removed at once: nothing else can open it, and nothing outlives the process.
sem_t* OpenTicSemaphore() {
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        sem_t* semaphore = sem_open(EAGLView::kGameTicSemaphoreName, O_CREAT | O_EXCL, 0700, 0);
        if (semaphore != SEM_FAILED) {
            sem_unlink(EAGLView::kGameTicSemaphoreName);
            return semaphore;
        }
        if (errno != EEXIST) break;
        // Left behind, or another process's in the instant before it removes the name itself.
        sem_unlink(EAGLView::kGameTicSemaphoreName);
        errno = EEXIST;
    }
    std::perror("sem_open");
    return nullptr;
}

}  // namespace

EAGLView::EAGLView(uint32_t width, uint32_t height, bool enableRetinaDisplay, const char* systemVersion)
    : mpSelf(std::make_shared<EAGLView*>(this)) {
    mTouches.reserve(static_cast<size_t>(GetPointerCountMax()));
    if (enableRetinaDisplay) mContentScale = QZ::Platform::GetMainScreenScale();
    mbUseDisplayLink = IsDisplayLinkVersion(systemVersion);
    mBoundsWidth = width;
    mBoundsHeight = height;
    mCenterX = width / 2;
    mCenterY = height / 2;
    mLayer.mWidth = static_cast<uint32_t>(static_cast<float>(width) * mContentScale);
    mLayer.mHeight = static_cast<uint32_t>(static_cast<float>(height) * mContentScale);
}

EAGLView::~EAGLView() {
    StopAnimation();
    EndGameThread();
    *mpSelf = nullptr;
}

bool EAGLView::IsDisplayLinkVersion(const char* version) {
    // Compared number by number, as the platform compares version texts.
    const long wanted[] = {3, 1};
    const char* text = version ? version : "";
    for (long part : wanted) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (value != part) return value > part;
        text = *end == '.' ? end + 1 : end;
    }
    return true;
}

void EAGLView::SetRunLoop(QZ::Platform::RunLoop* loop) { mpRunLoop = loop; }

QZ::Platform::RunLoop& EAGLView::Loop() const { return mpRunLoop ? *mpRunLoop : QZ::Platform::RunLoop::Main(); }

std::atomic<bool> EAGLView::sbPaceHeld{false};

void EAGLView::ScheduleTick() {
    mnStillFrames = 0;
    mbSlowTicks = false;
    const double timerInterval = (1.0 / (mFpsLimit ? mFpsLimit : 1)) * animationFrameInterval;
    if (mUseGameThread) {
        // The main thread's frame limiter does not pace these ticks (the game thread's frames run
        // it): the display link's own rate does, on a timer that keeps its phase and drops the
        // ticks it is late for.
        const double interval =
            mbUseDisplayLink ? static_cast<double>(animationFrameInterval) / kDisplayRefreshRate : timerInterval;
        mTickTimer = Loop().AddTimer(interval, true, [this] { EventThreadAsyncTic(); }, this);
    } else {
        Loop().ScheduleTick([this] { DrawView(); }, mbUseDisplayLink ? 0.0 : timerInterval);
    }
}

void EAGLView::StartAnimation() {
    if (mbAnimating) return;
    ScheduleTick();
    mbAnimating = true;
}

void EAGLView::StopAnimation() {
    if (!mbAnimating) return;
    if (mTickTimer) {
        Loop().CancelTimer(mTickTimer);
        mTickTimer = 0;
    } else {
        Loop().CancelTick();
    }
    mbAnimating = false;
}

void EAGLView::SetFpsLimit(uint32_t fps) {
    mFpsLimit = fps;
    if (mbAnimating) {
        StopAnimation();
        StartAnimation();
    }
}

void EAGLView::DrawView() {
    // Presenting on a broken X connection never returns: once it is gone no frame is drawn, and
    // the window's event pump reports the loss, which ends the application.
    if (mpWindow && !mpWindow->CheckConnection()) return;
    if (mpRenderer) mpRenderer->BeginRender();
    if (mpDispatcher) {
        mpDispatcher->MessagePost(kMsgFrameTick, nullptr, 0, nullptr);
        mpDispatcher->ProcessQueue();
    }
    // Handlers may have destroyed the view's renderer: it is read again.
    if (mpFrameOverlay && mpRenderer) mpFrameOverlay->DrawOverFrame(*mpRenderer);
    if (mbCapturesFrames && mpRenderer) mpRenderer->ReadPixels(mCapturedFrame, mCapturedWidth, mCapturedHeight);
    if (mpRenderer) {
        mpRenderer->EndRender();
        PaceTicks(mpRenderer->LastFrameStill());
    }
    ++mnFrameCount;
    if (UseGenericFpsLimiter() && mpSystem) mpSystem->LimitFps();
    EndIfTerminated();
}

void EAGLView::PaceTicks(bool still) {
    if (!still) {
        mnRestingFrames = 0;
    } else if (mnRestingFrames < kStillFramesBeforeSlowTicks && ++mnRestingFrames == kStillFramesBeforeSlowTicks &&
               mRestObserver) {
        mRestObserver();
    }
    if (sbPaceHeld.exchange(false)) still = false;
    if (mUseGameThread || !mbAnimating) return;
    if (!still) {
        if (mbSlowTicks) ScheduleTick();
        mnStillFrames = 0;
        return;
    }
    if (mbSlowTicks || ++mnStillFrames < kStillFramesBeforeSlowTicks) return;
    const double interval = std::max(kSlowTickSeconds, (1.0 / (mFpsLimit ? mFpsLimit : 1)) * animationFrameInterval);
    Loop().ScheduleTick([this] { DrawView(); }, interval);
    mbSlowTicks = true;
}

void EAGLView::WakeTicks() {
    if (mpRenderer) mpRenderer->PresentNextFrame();
    mnStillFrames = 0;
    mnRestingFrames = 0;
    if (mbSlowTicks && mbAnimating && !mUseGameThread) ScheduleTick();
}

void EAGLView::HoldPaceThisFrame() { sbPaceHeld = true; }

void EAGLView::EndIfTerminated() {
    LifeCycle* lifeCycle = mpSystem ? mpSystem->GetLifeCycle() : nullptr;
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateTerminated) {
        if (QZ::Platform::RunLoop::IsMainThread()) {
            if (AppDelegate* delegate = AppDelegate::Shared()) delegate->Terminate(true);
        } else {
            // The game thread: the delegate ends it, and the main loop, from the main thread.
            QZ::Platform::RunLoop::Main().Post([self = std::weak_ptr<EAGLView*>(mpSelf)] {
                if (auto view = self.lock(); !view || !*view) return;
                if (AppDelegate* delegate = AppDelegate::Shared()) delegate->Terminate(true);
            });
        }
    }
}

void EAGLView::LayoutSubviews() {
    mbLayoutPending = false;
    if (mpRenderer) mpRenderer->ResizeFromLayer(mLayer);
    if (!mUseGameThread) DrawView();
}

bool EAGLView::CreateGameThread() {
    if (mbGameThreadRunning) return true;
    // The launching thread is the main one, whichever thread asks the run loop first.
    QZ::Platform::RunLoop::Main();
    mGameTicSemaphore = OpenTicSemaphore();
    if (mGameTicSemaphore) {
        SetThreadPriority(1.0);
        mbGameThreadEnding = false;
        mbWakePosted = false;
        mbFrameWanted = false;
        mbQueueWanted = false;
        const auto run = [](void* view) -> void* {
            static_cast<EAGLView*>(view)->RunGameThread();
            return nullptr;
        };
        mbGameThreadRunning = pthread_create(&mGameThread, nullptr, run, this) == 0;
        if (mbGameThreadRunning) return true;
        sem_close(mGameTicSemaphore);
        mGameTicSemaphore = nullptr;
    }
    mUseGameThread = false;
    return false;
}

void EAGLView::RunGameThread() {
    SetThreadPriority(0.5);
    mGameThreadCreated = true;
    if (mpSystem) mpSystem->Start();
    // One frame per wake that a tick asked for. No tick comes while the view is stopped, so the
    // thread then sleeps in the wait; one that came just before the stop draws nothing. The queue
    // the main thread hands over is processed first, even while stopped (entering the background
    // stops the view) and before the thread ends.
    while (true) {
        if (sem_wait(mGameTicSemaphore) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Cleared before the requests are read: a request made from here on posts a new wake.
        mbWakePosted = false;
        if (mbQueueWanted.exchange(false) && mpDispatcher) {
            mpDispatcher->ProcessQueue();
            EndIfTerminated();
        }
        if (mbGameThreadEnding) break;
        if (mbFrameWanted.exchange(false) && mbAnimating) DrawView();
    }
}

void EAGLView::WakeGameThread() {
    // Only a taken wake clears the flag, so at most one is ever pending.
    if (mGameTicSemaphore && !mbWakePosted.exchange(true)) sem_post(mGameTicSemaphore);
}

void EAGLView::EventThreadAsyncTic() {
    ++mnTickCount;
    mbFrameWanted = true;
    WakeGameThread();
}

bool EAGLView::ProcessQueueOnGameThread() {
    // The flag is read by the thread only: a thread that has not started yet takes the request
    // with its first wake.
    if (!mbGameThreadRunning) return false;
    mbQueueWanted = true;
    WakeGameThread();
    return true;
}

int EAGLView::GetPendingWakes() const {
    int value = 0;
    if (!mGameTicSemaphore || sem_getvalue(mGameTicSemaphore, &value) != 0) return 0;
    return value;
}

void EAGLView::EndGameThread() {
    if (!mbGameThreadRunning) return;
    mbGameThreadEnding = true;
    WakeGameThread();
    pthread_join(mGameThread, nullptr);
    mbGameThreadRunning = false;
    sem_close(mGameTicSemaphore);
    mGameTicSemaphore = nullptr;
}

void EAGLView::SetBounds(uint32_t width, uint32_t height) {
    mBoundsWidth = width;
    mBoundsHeight = height;
    const auto pixelWidth = static_cast<uint32_t>(static_cast<float>(width) * mContentScale);
    const auto pixelHeight = static_cast<uint32_t>(static_cast<float>(height) * mContentScale);
    if (pixelWidth == mLayer.mWidth && pixelHeight == mLayer.mHeight) return;
    mLayer.mWidth = pixelWidth;
    mLayer.mHeight = pixelHeight;
    if (mpWindow) mpWindow->Resize(pixelWidth, pixelHeight);
    if (mbLayoutPending) return;
    mbLayoutPending = true;
    // As on the phone, the layout runs after the current work, never inside a frame.
    Loop().Post([self = std::weak_ptr<EAGLView*>(mpSelf)] {
        if (auto view = self.lock(); view && *view && (*view)->mbLayoutPending) (*view)->LayoutSubviews();
    });
}

void EAGLView::SetWindow(QZ::Platform::X11Window* window) {
    mpWindow = window;
    mLayer.mNativeWindow = window ? window->GetNativeWindow() : 0;
}

bool EAGLView::IsTracked(uint32_t touchId) const {
    return std::find(mTouches.begin(), mTouches.end(), touchId) != mTouches.end();
}

void EAGLView::ReportTouch(uint32_t id, const Touch& touch) {
    float x = touch.mX;
    float y = touch.mY;
    ScaleTouchCoordinates(x, y);
    GenerateRawTouchEvent(id, x, y, touch.mId);
}

void EAGLView::TouchesBegan(const Touch* touches, size_t count) {
    if (mTouches.size() + count > static_cast<size_t>(GetPointerCountMax())) {
        PostCancelAll();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!IsTracked(touches[i].mId)) mTouches.push_back(touches[i].mId);
        ReportTouch(kMsgTouchBegan, touches[i]);
    }
}

void EAGLView::TouchesMoved(const Touch* touches, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (IsTracked(touches[i].mId)) ReportTouch(kMsgTouchMoved, touches[i]);
}

void EAGLView::TouchesEnded(const Touch* touches, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!IsTracked(touches[i].mId)) continue;
        mTouches.erase(std::find(mTouches.begin(), mTouches.end(), touches[i].mId));
        ReportTouch(kMsgTouchEnded, touches[i]);
    }
}

void EAGLView::TouchesCancelled() { PostCancelAll(); }

void EAGLView::PostCancelAll() {
    mTouches.clear();
    if (!mpDispatcher || !mpAllocator) return;
    EventMessage* message = EventMessage::Create(mpAllocator, nullptr);
    if (!message) return;
    message->SetSourceId(kTouchSourceId);
    mpDispatcher->MessagePost(kMsgTouchesCancelled, message, 0, nullptr);
}

void EAGLView::GenerateRawTouchEvent(uint32_t id, float x, float y, uint32_t touchId) {
    if (!mpDispatcher || !mpAllocator) return;
    EventMessage* message = EventMessage::Create(mpAllocator, nullptr);
    if (!message) return;
    message->SetSourceId(kTouchSourceId);
    message->SetPayload<float>(0, x);
    message->SetPayload<float>(4, y);
    message->SetPayload<uint32_t>(8, touchId);
    mpDispatcher->MessagePost(id, message, 0, nullptr);
}

void EAGLView::ScaleTouchCoordinates(float& x, float& y) const {
    x *= mContentScale;
    y *= mContentScale;
}

bool EAGLView::GetCapturedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) const {
    if (mCapturedFrame.empty()) return false;
    rgba = mCapturedFrame;
    width = mCapturedWidth;
    height = mCapturedHeight;
    return true;
}
