// The banner and interstitial advertising glue: the pacing of interstitials by banner draws, the
// banner over the game's view, the advertisement's delegate and its full-screen canvas.

#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "platform/services/Services.h"
#include "platform/uikit/Application.h"
#include "social/core/ISocialCore.h"
#include "social/core/SocialContext.h"

namespace QZ::Glue {

using QZ::Platform::UI::AffineTransform;

namespace {

// Radians: a quarter turn and three quarters of a turn.
constexpr double kRightRotation = 1.5707964;
constexpr double kLeftRotation = 4.712389;
// The platform's landscape-right and landscape-left orientations.
constexpr int32_t kLandscapeRight = 3;
constexpr int32_t kLandscapeLeft = 4;

}  // namespace

// The frame is the place wanted on screen after the turn, while bounds are in the view's own
// unturned coordinates, so width and height swap. A frame at (40, 3) of 50 by 320 gives the centre
// (65, 163) and bounds of 320 by 50. Centre and bounds are set because a view's frame is not
// usable once it has a turning transform.
void PlaceTurned(QZ::Platform::UI::View& view, double radians, const QZ::Platform::UI::Rect& frame) {
    view.SetTransform(AffineTransform::Rotation(radians));
    view.SetCenter({frame.MidX(), frame.MidY()});
    view.SetBounds({view.Bounds().origin, {frame.size.height, frame.size.width}});
}

InterstitialAd::InterstitialAd(QZ::Platform::Services::IInterstitialAds* ads, std::string pubId, std::string zoneId,
                               QZ::Platform::UI::ViewController* viewController, Callbacks callbacks)
    : mpAds(ads), mPubId(std::move(pubId)), mZoneId(std::move(zoneId)), mpViewController(viewController),
      mCallbacks(std::move(callbacks)) {
    if (mpAds) mpAds->Start(mPubId, this);
}

InterstitialAd::~InterstitialAd() {
    // Starts again with no receiver, so the package does not keep a pointer to this object.
    if (mpAds) mpAds->Start(mPubId, nullptr);
}

// Loads an advertisement without showing it: with the flag cleared, InterstitialDidLoad leaves it
// waiting for requestAd.
void InterstitialAd::preCacheAd() {
    mbShowWhenLoaded = false;
    if (mpAds) mpAds->RequestInterstitial();
}

// A ready advertisement is presented at once. Otherwise the flag is set before the request, so
// that InterstitialDidLoad presents it even if the answer comes during the call.
void InterstitialAd::requestAd() {
    if (!mpAds) return;
    if (!mpAds->IsReady()) {
        mbShowWhenLoaded = true;
        mpAds->RequestInterstitial();
        return;
    }
    Present();
}

void InterstitialAd::InterstitialDidLoad() {
    if (!mbShowWhenLoaded || !mpAds) return;
    // Cleared before presenting: one request shows one advertisement, and a later load only fills
    // the cache.
    mbShowWhenLoaded = false;
    Present();
}

// A view advertisement goes on a canvas presented on the view controller; the package presents
// a full-screen one itself.
void InterstitialAd::Present() {
    // Set before anything is shown, because InterstitialDidDismiss ignores a notice while this is
    // false.
    mbOnScreen = true;
    std::shared_ptr<QZ::Platform::UI::View> view = mpAds->AdView();
    if (view && mpViewController) {
        auto canvas = std::make_shared<InterstitialAdCanvas>(mpViewController->App(), 0);
        canvas->adView = std::move(view);
        // A plain pointer back to this object; dismissedFullScreen clears it.
        canvas->delegate = this;
        if (mCallbacks.mCanvas) mCallbacks.mCanvas(canvas);
        mpViewController->PresentModalViewController(canvas, true);
    } else {
        mpAds->ShowInterstitial();
    }
    if (mCallbacks.mShown) mCallbacks.mShown();
}

void InterstitialAd::InterstitialDidDismiss() {
    // A repeated notice, or one for an advertisement that never showed, ends here, so the closing
    // is reported once and only one new load is asked.
    if (!mbOnScreen) return;
    mbOnScreen = false;
    preCacheAd();
    if (mCallbacks.mClosed) mCallbacks.mClosed();
}

// The end of the canvas path. Clearing the delegate keeps a second Dismiss from reporting again.
// The closed callback comes last, since the glue's handler lets go of its reference to the canvas,
// which is not touched after that.
void InterstitialAd::dismissedFullScreen(InterstitialAdCanvas& canvas) {
    canvas.delegate = nullptr;
    mbOnScreen = false;
    preCacheAd();
    if (mCallbacks.mClosed) mCallbacks.mClosed();
}

InterstitialAdCanvas::InterstitialAdCanvas(QZ::Platform::UI::Application& application, int /*orientation*/)
    : ViewController(application) {}

void InterstitialAdCanvas::LoadView() {
    using QZ::Platform::UI::Rect;
    // Orientation 0 is landscape, 480 by 320. The 30-wide close button then starts at 450 and ends
    // at the right edge; in portrait it starts at 285 and ends at 315 of 320.
    const bool landscape = currOrient == 0;
    auto view = std::make_shared<QZ::Platform::UI::View>(landscape ? Rect{{0, 0}, {480, 320}} : Rect{{0, 0}, {320, 480}});
    view->SetBackgroundColor(QZ::Platform::UI::Color::Black());
    auto button = std::make_shared<QZ::Platform::UI::Button>(Rect{{landscape ? 450.0 : 285.0, 5}, {30, 30}});
    button->SetImage(App().ImageNamed("close.png"));
    button->AddTarget(this, QZ::Platform::UI::ControlEvent::kTouchUpInside,
                      [this](QZ::Platform::UI::Control&, uint32_t) { dismissAd(); });
    if (adView) view->AddSubview(adView);
    // Added after the advertisement so that it lies on top and receives the touch.
    view->AddSubview(button);
    SetView(std::move(view));
}

void InterstitialAdCanvas::Dismiss(bool animated) {
    if (QZ::Platform::UI::ViewController* parent = ParentViewController()) parent->DismissModalViewController(animated);
    if (InterstitialAd* owner = delegate) owner->dismissedFullScreen(*this);
}

void GlueContext::AppCreateInterstitialAd(QZ::Platform::UI::ViewController* viewController) {
    mpGameViewController = viewController;
    InterstitialAd::Callbacks callbacks{[this] { AppOnInterstitialShown(); }, [this] { AppOnInterstitialClosed(); },
                                        [this](std::shared_ptr<InterstitialAdCanvas> canvas) {
                                            AppSetInterstitialCanvas(std::move(canvas));
                                        }};
    // The old object must go before the new one is made. Its destructor starts the package with no
    // receiver, which after the new constructor would take away the receiver just set.
    mInterstitialAd.reset();
    mInterstitialAd = std::make_unique<InterstitialAd>(mpServices ? mpServices->mAds.get() : nullptr,
                                                       InfoText("AdPublisherId"), InfoText("AdZoneId"), viewController,
                                                       std::move(callbacks));
    mInterstitialAd->preCacheAd();
}

// Paces the interstitials. With an interval of 3, the three calls after a request count 3 down to
// 0 and the fourth asks again. Calls made while the social interface fills the screen do not
// count.
void GlueContext::AppRequestInterstitialCountdown() {
    if (mState.socialUiFullScreen) return;
    if (mState.interstitialCountdown != 0) {
        --mState.interstitialCountdown;
        return;
    }
    mState.interstitialCountdown = mState.interstitialInterval;
    mState.logoMessagesAllowed = false;
    if (mInterstitialAd) mInterstitialAd->requestAd();
}

void GlueContext::AppDrawBanner(bool show) {
    // Each call with show set counts, even when the banner is already on screen.
    if (show) AppRequestInterstitialCountdown();
    mState.bannerWanted = show;
    if (!mBannerView) {
        mState.bannerOnScreen = false;
        mState.bannerWanted = false;
        return;
    }
    if (show == mState.bannerOnScreen) return;
    // The wish is already recorded in bannerWanted, so AppOnInterstitialClosed puts the banner up
    // later.
    if (show && mState.interstitialOnScreen) return;
    if (show) {
        PutBannerOnScreen();
    } else {
        mBannerView->RemoveFromSuperview();
        mState.bannerOnScreen = false;
    }
}

void GlueContext::AppSetBannerHidden(bool hidden) {
    if (mState.bannerOnScreen && mBannerView) mBannerView->SetHidden(hidden);
}

void GlueContext::AppOnInterstitialShown() {
    mState.interstitialOnScreen = true;
    mState.logoMessagesAllowed = false;
    RaisePlatformEvent(PlatformEvent::kInterstitialShown);
    QZ::Social::IKAPPAUIMainViewController* root = mSocial.GetKappaUIMainViewController();
    if (root && root->isLogoButtonShowing() && !mState.socialUiFullScreen) {
        mpCore->HideNimbusUI();
        AppDismissNimbusMessage();
    }
    // Hidden, not removed: bannerOnScreen stays true, which tells AppOnInterstitialClosed to
    // unhide it.
    if (mState.bannerOnScreen && mBannerView) mBannerView->SetHidden(true);
}

void GlueContext::AppOnInterstitialClosed() {
    mInterstitialCanvas.reset();
    mState.interstitialOnScreen = false;
    mState.logoMessagesAllowed = true;
    RaisePlatformEvent(PlatformEvent::kInterstitialClosed);
    // A social interface wanted in the meantime is opened now that the screen is free.
    if (mState.socialUiWanted) {
        mState.socialUiShown = true;
        ShowSocialUi(false, "");
        AppShowLogoMessage();
    }
    // A banner that was up before the interstitial is only unhidden; one asked for while it was
    // showing is added now.
    if (mState.bannerOnScreen) {
        if (mBannerView) mBannerView->SetHidden(false);
    } else if (mState.bannerWanted && mBannerView) {
        PutBannerOnScreen();
    }
}

void GlueContext::PutBannerOnScreen() {
    // Without the game's view controller there is nowhere to draw it: it stays off screen.
    const auto view = mpGameViewController ? mpGameViewController->GetView() : nullptr;
    // The on-screen flag is left alone, so a later request tries again.
    if (!view) return;
    view->AddSubview(mBannerView);
    mState.bannerOnScreen = true;
}

void GlueContext::AppSetLandscapeOrientation(int orientation) {
    // Any value is remembered, but only 0 and 1 turn the banner and the logo.
    mState.bannerOrientation = orientation;
    if (orientation != 0 && orientation != 1) return;
    if (mBannerView) {
        // The turned sides, from the bounds: exact however often the game turns.
        const auto& bounds = mBannerView->Bounds().size;
        const QZ::Platform::UI::Size size{bounds.height, bounds.width};
        // With bounds of 320 by 50 the turned size is 50 by 320. Orientation 1 puts it at (40, 3);
        // orientation 0 at (320 - 50 - 40, 480 - 320 - 3) = (230, 157), the same place seen with
        // the screen turned half round.
        if (orientation == 1)
            PlaceTurned(*mBannerView, kRightRotation, {{40, 3}, size});
        else
            PlaceTurned(*mBannerView, kLeftRotation, {{320 - size.width - 40, 480 - size.height - 3}, size});
    }
    mSocial.SetNimbusLogoOrientation(orientation == 1 ? kLandscapeRight : kLandscapeLeft);
}

}  // namespace QZ::Glue
