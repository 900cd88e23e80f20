#pragma once
// One entry into the catalogue (DMGController) and its screen (DMGViewController): the texts of
// the user's language, the page address, the web view with its link handling and telemetry, the
// offline page, alerts, the back action, rotation and the page cache's processing of each page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

namespace QZ::Store {

class DMGCatalogue;
class DMGController;
class DMGCatBar;
class DMGNavBar;

class DMGViewController final : public Platform::UI::ViewController,
                                public Platform::UI::WebViewDelegate,
                                public Platform::UI::AlertViewDelegate {
public:
    DMGViewController(DMGCatalogue& catalogue, Platform::UI::Application& application);
    ~DMGViewController() override;
    const char* ClassName() const override { return "DMGViewController"; }

    void initDMGView(DMGController* controller);
    void calcViewFrames(int32_t orientation);
    void displayWebView(const std::string& url);
    void displayWebViewFromData(const std::string& html, const std::string& baseFolder);
    void showBackButton();
    void showAlert(const std::string& titleKey, const std::string& messageKey);
    void openTargetURL();
    void backAction();
    void loadLocalPage();

    // The page cache: each finished page is read back, its images saved and its references
    // rewritten to them.
    void downloadPage();
    void saveCachedPage();
    void SaveImage(std::string url, const std::string& name);
    static std::string md5(const std::string& text);

    // Platform::UI::ViewController
    bool ShouldAutorotateToInterfaceOrientation(int orientation) override;
    void WillRotateToInterfaceOrientation(int orientation, double duration) override;
    // Platform::UI::WebViewDelegate
    bool ShouldStartLoad(Platform::UI::WebView& webView, const std::string& url,
                         Platform::UI::NavigationType type) override;
    void DidStartLoad(Platform::UI::WebView&) override { webLoadingStarted = true; }
    void DidFinishLoad(Platform::UI::WebView&) override;
    void DidFailLoad(Platform::UI::WebView&, int code) override;
    // Platform::UI::AlertViewDelegate
    void DidDismissWithButtonIndex(Platform::UI::AlertView&, int) override;

    std::shared_ptr<Platform::UI::WebView> mWebView;
    DMGController* dmgController = nullptr;
    std::string connectionType;
    bool showingLocalData = false;
    bool webLoadingStarted = false;
    bool landscapeMode = false;
    std::shared_ptr<DMGCatBar> catBar;
    std::shared_ptr<DMGNavBar> navBar;
    std::shared_ptr<Platform::UI::Button> backBt;
    std::shared_ptr<Platform::UI::ActivityIndicatorView> indicator;
    bool mustGoBack = false;
    std::shared_ptr<Platform::UI::AlertView> mAlert;

protected:
    void LoadView() override;

private:
    // The category of telemetry and the address: the bar's on phones, none on the tablet.
    std::string CurrentCategory() const;
    // A new web view in the web frame, the previous one dropped.
    std::shared_ptr<Platform::UI::WebView> ReplaceWebView();
    void AddStartedIndicator();
    // A page fetched for the web view (DMGCatalogue::FetchesPages): an answer is shown at its own
    // address, inert, as the web view's load; a failed transfer is the web view's failure.
    class PageLoad;
    void PageArrived(const std::string& url, const std::string& html);
    void PageFailed(int32_t code);

    DMGCatalogue& mCatalogue;
    std::unique_ptr<PageLoad> mPageLoad;
};

class DMGController {
public:
    explicit DMGController(DMGCatalogue& catalogue);
    ~DMGController();
    DMGController(const DMGController&) = delete;
    DMGController& operator=(const DMGController&) = delete;

    void enterDMG();
    void exitDMG();
    void refreshView();
    void loadJSONFiles();
    // The text of a key; nothing without texts.
    std::optional<std::string> getString(const std::string& key) const;
    void loadWeb(const std::string& category);
    // "N" none (or unreadable flags), "G" over a transient link, "W" otherwise.
    std::string getNetworkConnectionType();
    void logServer(int32_t event, int32_t keyType1, const std::optional<std::string>& value1, int32_t keyType2,
                   const std::optional<std::string>& value2);
    void onPostEventsDone();
    DMGCatalogue& Catalogue() { return mCatalogue; }
    // The screen the catalogue fills: the main screen's bounds, on a phone turned to the landscape
    // the game was held in when the catalogue opened. The catalogue keeps to portrait on a phone
    // that turns; a screen that never turns (the program's window) shows it in the game's shape,
    // so that its bars and page lie inside the window.
    Platform::UI::Rect ScreenFrame() const;

    std::shared_ptr<Platform::UI::Window> window;
    std::unique_ptr<DMGViewController> dmgView;
    std::optional<Platform::Foundation::Dictionary> strings;
    int32_t mHardwareID = 0;
    int32_t mProductID = 0;
    int32_t mApplicationSellID = 0;
    std::string mLangCode;
    std::string mApplicationVersion;
    std::string mContext;
    std::optional<std::string> mTargetURL;
    bool exitedDMG = false;
    int32_t mClientType = 0;
    int32_t mGameId = 0;
    bool openingBrowser = false;
    bool alertPresent = false;
    int32_t prevOrientation = 1;

private:
    DMGCatalogue& mCatalogue;
};

}  // namespace QZ::Store
