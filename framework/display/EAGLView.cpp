#include "framework/display/EAGLView.h"

#include <algorithm>
#include <cstdlib>

#include "framework/app/AppDelegate.h"
#include "framework/app/EventMessage.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/MessageServer.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "platform/x11/X11Window.h"

using namespace QZMCore;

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

void EAGLView::ScheduleTick() {
    const double interval = mbUseDisplayLink ? 0.0 : (1.0 / (mFpsLimit ? mFpsLimit : 1)) * animationFrameInterval;
    Loop().ScheduleTick([this] { DrawView(); }, interval);
}

void EAGLView::StartAnimation() {
    if (mbAnimating) return;
    ScheduleTick();
    mbAnimating = true;
}

void EAGLView::StopAnimation() {
    if (!mbAnimating) return;
    Loop().CancelTick();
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
    if (mpRenderer) mpRenderer->EndRender();
    ++mnFrameCount;
    if (UseGenericFpsLimiter() && mpSystem) mpSystem->LimitFps();
    LifeCycle* lifeCycle = mpSystem ? mpSystem->GetLifeCycle() : nullptr;
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateTerminated) {
        if (AppDelegate* delegate = AppDelegate::Shared()) delegate->Terminate(true);
    }
}

void EAGLView::LayoutSubviews() {
    mbLayoutPending = false;
    if (mpRenderer) mpRenderer->ResizeFromLayer(mLayer);
    DrawView();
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
