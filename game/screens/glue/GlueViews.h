#pragma once
// The glue's own classes over the platform: the interstitial advertisement's delegate, the
// full-screen canvas of an advertisement view, and the confirmation of a notification's landing
// page. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/services/Services.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"

namespace QZ::Glue {

class InterstitialAdCanvas;

// The advertising package's delegate: pre-caches and requests advertisements and tells the glue
// when one covers the screen and when it is gone. Throttled requests, pre-cache results and load
// failures are ignored.
class InterstitialAd final : public QZ::Platform::Services::InterstitialDelegate {
public:
    struct Callbacks {
        std::function<void()> mShown;
        std::function<void()> mClosed;
        // A canvas now shows a view advertisement.
        std::function<void(std::shared_ptr<InterstitialAdCanvas>)> mCanvas;
    };
    InterstitialAd(QZ::Platform::Services::IInterstitialAds* ads, std::string pubId, std::string zoneId,
                   QZ::Platform::UI::ViewController* viewController, Callbacks callbacks);
    ~InterstitialAd() override;
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;

    void requestAd();
    void preCacheAd();
    const std::string& pubId() const { return mPubId; }
    const std::string& zoneId() const { return mZoneId; }
    QZ::Platform::UI::ViewController* viewController() const { return mpViewController; }
    // The canvas closed its advertisement.
    void dismissedFullScreen(InterstitialAdCanvas& canvas);

    void InterstitialDidLoad() override;
    void InterstitialDidDismiss() override;

private:
    void Present();

    QZ::Platform::Services::IInterstitialAds* mpAds;
    std::string mPubId;
    std::string mZoneId;
    QZ::Platform::UI::ViewController* mpViewController;
    Callbacks mCallbacks;
    // A requested advertisement is shown when it loads; a pre-cached one waits.
    bool mbShowWhenLoaded = false;
    bool mbOnScreen = false;
};

// A full-screen controller showing an advertisement view with a close button, landscape only.
class InterstitialAdCanvas final : public QZ::Platform::UI::ViewController {
public:
    InterstitialAdCanvas(QZ::Platform::UI::Application& application, int orientation);
    const char* ClassName() const override { return "InterstitialAdCanvas"; }

    std::shared_ptr<QZ::Platform::UI::View> adView;
    InterstitialAd* delegate = nullptr;  // not owned
    int currOrient = 0;                  // 0 landscape, 1 portrait

    bool ShouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 3 || orientation == 4; }
    void dismissAd() { Dismiss(true); }
    void dismissAdInstant() { Dismiss(false); }

protected:
    void LoadView() override;

private:
    void Dismiss(bool animated);
};

// Turns the view by the angle (a quarter or three quarters) and places it so that its turned
// frame is `frame`: the bounds keep the unturned sides, as the phone's view layer does when a
// frame is set on a turned view.
void PlaceTurned(QZ::Platform::UI::View& view, double radians, const QZ::Platform::UI::Rect& frame);

// The confirmation of a notification's landing page: "Close" does nothing, "View" opens it.
class ChallengeLaunchAlertView final : public QZ::Platform::UI::AlertViewDelegate {
public:
    ChallengeLaunchAlertView(const std::string& message, std::string metadata, std::function<void(const std::string&)> view);
    QZ::Platform::UI::AlertView& Alert() { return *mAlert; }
    const std::string& metadata() const { return mMetadata; }
    void ClickedButtonAtIndex(QZ::Platform::UI::AlertView& alert, int index) override;

private:
    std::shared_ptr<QZ::Platform::UI::AlertView> mAlert;
    std::string mMetadata;
    std::function<void(const std::string&)> mView;
};

}  // namespace QZ::Glue
