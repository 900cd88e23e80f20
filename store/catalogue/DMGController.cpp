/*
 * Shows the catalogue: the controller owns the window, the entry's ids and its texts, while the
 * screen owns the web view, bars, alert and running page fetch. Entering loads the texts, builds
 * the screen, puts it in the window and logs the visit; exiting saves the page and removes the
 * window. Pages come from the service, or from the cache or the bundle when the network is absent
 * or a load fails. A tapped link waits in mTargetURL until the tracking upload ends or a timer
 * fires. A service page that loads is rewritten and kept as the cached page, while a worker
 * fetches its images.
 */
#include "store/catalogue/DMGController.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/io/RegularFile.h"
#include "platform/foundation/url/UrlConnection.h"
#include "platform/foundation/url/UrlEscape.h"
#include "platform/uikit/Device.h"
#include "store/catalogue/DMGBars.h"
#include "store/catalogue/DMGCatalogue.h"
#include "store/catalogue/DMGImageLoader.h"
#include "store/catalogue/DMGPageRewrite.h"
#include "store/context/LanguageTables.h"
#include "store/context/StoreContext.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
namespace UI = Platform::UI;

namespace {

// makeKeyWindow is asked again at most this often.
constexpr int kMaxKeyWindowTries = 5;
// The longest a tapped link waits for the tracking upload before openTargetURL runs anyway.
constexpr double kLinkDelaySeconds = 3.0;
// The page's script that lists the sources of its image elements.
constexpr const char* kImageSourcesScript =
    "var n = document.images.length; var names = [];for (var i = 0; i < n; i++) { "
    "names.push(document.images[i].src);} String(names);";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Empty parts are kept, so "cat=" split at '=' gives "cat" and an empty text, and an empty input
// gives one empty part. The query reader counts on this when it asks for exactly two pieces.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The platform's reading of a text as a number: a leading integer, else 0.
long LeadingInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// The platform's reading of a text as a truth: a leading Y, y, T, t or non-zero digit.
bool TextTruth(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\n");
    if (at == std::string::npos) return false;
    // One sign and then the zeros are skipped: "+007" stops at 7 and is true, while "000" runs off
    // the end and is false.
    if (text[at] == '+' || text[at] == '-') ++at;
    while (at < text.size() && text[at] == '0') ++at;
    if (at >= text.size()) return false;
    const char c = text[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Rounds to a whole number without a decimal point, so 320.0 becomes "320" in the page's query.
std::string Number0f(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

// ---- DMGViewController ----

DMGViewController::DMGViewController(DMGCatalogue& catalogue, UI::Application& application)
    : UI::ViewController(application), mCatalogue(catalogue) {}

// One page for the screen's web view, fetched as the phone's web view fetches it; its body is held
// to the web view's page size.
class DMGViewController::PageLoad final : public Fdn::UrlConnectionDelegate {
public:
    // The screen owns this object through mPageLoad, so the reference back to it holds as long as
    // the load does.
    PageLoad(DMGViewController& screen, std::string url) : mScreen(screen), mUrl(std::move(url)) {}
    bool Start(Fdn::UrlLoader& loader, double limitSeconds) {
        Fdn::UrlRequest request;
        request.mUrl = mUrl;
        request.mTimeoutSeconds = limitSeconds;
        mConnection = loader.Start(std::move(request), this);
        // False means that no connection was made; the caller then reports the failure itself.
        return mConnection != nullptr;
    }
    // A further response in the same load starts the body again, so nothing received before it is
    // mixed in.
    void didReceiveResponse(Fdn::UrlConnection&, const Fdn::UrlResponse&) override { mBody.clear(); }
    void didReceiveData(Fdn::UrlConnection& connection, const uint8_t* data, size_t size) override {
        // The body never grows past the limit, so the subtraction cannot wrap, whereas adding the
        // two sizes could. With a limit of 100 and 90 bytes held, a block of 10 is kept and a
        // block of 11 ends the load.
        if (size > UI::WebView::kMaxHtmlBytes - mBody.size()) {
            connection.Cancel();
            mScreen.PageFailed(Fdn::UrlError::kDataLengthExceedsMaximum);
            return;
        }
        mBody.append(reinterpret_cast<const char*>(data), size);
    }
    // PageArrived gives this object up for retirement but still reads both texts by reference,
    // which works because the release waits for a later turn of the run loop.
    void didFinishLoading(Fdn::UrlConnection&) override { mScreen.PageArrived(mUrl, mBody); }
    void didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError& error) override { mScreen.PageFailed(error.mCode); }

private:
    DMGViewController& mScreen;
    std::string mUrl;
    std::string mBody;
    std::unique_ptr<Fdn::UrlConnection> mConnection;
};

// The fetch and the timers go first because both call back into this screen. The web view is
// shared and may outlive it, so its delegate is cleared before it is taken down.
DMGViewController::~DMGViewController() {
    mPageLoad.reset();
    mCatalogue.Store().Foundation().Loop().CancelTimers(this);
    if (mWebView) {
        mWebView->SetDelegate(nullptr);
        mWebView->RemoveFromSuperview();
    }
    if (mAlert) mAlert->RemoveFromSuperview();
}

void DMGViewController::LoadView() {
    // initDMGView sets dmgController before it asks for the view, so the view normally takes the
    // controller's frame; the plain screen bounds serve a view asked for earlier.
    SetView(std::make_shared<UI::View>(dmgController ? dmgController->ScreenFrame() : UI::Screen::Bounds()));
}

std::string DMGViewController::CurrentCategory() const {
    // Without a category bar, as on iPad or after an entry with no network, the category is the
    // empty text, and the log events carry that.
    if (mCatalogue.Store().IsIpad() || !catBar) return "";
    return catBar->m_CurrCat;
}

// Builds the screen for one entry. The old bars are dropped before calcViewFrames, which therefore
// just sets the metrics here; the new bars and the first page are then laid out from them.
void DMGViewController::initDMGView(DMGController* controller) {
    mustGoBack = false;
    // A new entry (ReenterDMG) makes its bars again.
    if (catBar) catBar->RemoveFromSuperview();
    if (navBar) navBar->RemoveFromSuperview();
    catBar.reset();
    navBar.reset();
    dmgController = controller;
    calcViewFrames(mCatalogue.Store().DeviceOrientation());
    const std::shared_ptr<UI::View> view = GetView();
    const bool ipad = mCatalogue.Store().IsIpad();
    if (!ipad) {
        navBar = std::make_shared<DMGNavBar>();
        navBar->initNavBar(controller);
        view->AddSubview(navBar);
    }
    // A link still waiting from an earlier visit is forgotten, so a late timer finds nothing to
    // open.
    controller->mTargetURL.reset();
    const Fdn::Value& wifiOff = mCatalogue.Store().Foundation().MainBundle().ObjectForInfoDictionaryKey("WiFiOffHack");
    // "N" means no network throughout this screen. A true WiFiOffHack in the Info dictionary
    // forces it without asking for the network state.
    connectionType = wifiOff.BoolValue() ? "N" : controller->getNetworkConnectionType();
    if (connectionType == "N") {
        showAlert("AlertTitleStr", "AlertMsgStr");
        // No category bar exists on this path, which lets loadLocalPage give its room to the page.
        loadLocalPage();
    } else {
        showingLocalData = false;
        if (ipad) {
            controller->loadWeb("");
        } else {
            catBar = std::make_shared<DMGCatBar>();
            // The bar takes the bottom 50 points: on a screen 480 high it starts at 430. It must
            // exist before loadWeb, since the first page's category is read from it.
            catBar->initCatBar(UI::Rect::Make(0, mCatalogue.mScreenHeight - 50, mCatalogue.mScreenWidth, 50), controller);
            view->AddSubview(catBar);
            catBar->renderAtPoint();
            controller->loadWeb(catBar->m_CurrCat);
        }
    }
    showBackButton();
    controller->exitedDMG = false;
    webLoadingStarted = false;
}

// Recomputes the shared metrics and then makes any existing bars again from them. It runs at each
// entry and before each rotation, and an existing web view keeps its page and just gets the new
// frame.
void DMGViewController::calcViewFrames(int32_t orientation) {
    DMGCatalogue& m = mCatalogue;
    const bool ipad = m.Store().IsIpad();
    const UI::Rect bounds = dmgController ? dmgController->ScreenFrame() : UI::Screen::Bounds();
    // Orientations 3 and 4 are the landscape ones. The frame is read as portrait on iPad, so 768
    // by 1024 becomes a width of 1024 and a height of 768. Phones are not swapped here, as
    // ScreenFrame has already turned theirs.
    landscapeMode = ipad && (orientation == 3 || orientation == 4);
    m.mScreenWidth = landscapeMode ? bounds.size.height : bounds.size.width;
    m.mScreenHeight = landscapeMode ? bounds.size.width : bounds.size.height;
    if (ipad) {
        m.mWebFrame = UI::Rect::Make(0, 0, m.mScreenWidth, m.mScreenHeight);
    } else {
        // On a phone screen 480 high the page runs from 45 to 429, just above the category bar at
        // 430. With no network it takes the bar's 50 points too and ends at 479.
        m.mWebFrame = UI::Rect::Make(0, 45, m.mScreenWidth, m.mScreenHeight - 96);
        if (connectionType == "N") m.mWebFrame.size.height += 50;
    }
    const std::shared_ptr<UI::View> view = GetView();
    if (navBar) {
        navBar->RemoveFromSuperview();
        navBar = std::make_shared<DMGNavBar>();
        navBar->initNavBar(dmgController);
        view->AddSubview(navBar);
    }
    if (catBar) {
        catBar->RemoveFromSuperview();
        catBar = std::make_shared<DMGCatBar>();
        catBar->initCatBar(UI::Rect::Make(0, m.mScreenHeight - 50, m.mScreenWidth, 50), dmgController);
        view->AddSubview(catBar);
        catBar->renderAtPoint();
    }
    if (mWebView) mWebView->SetFrame(m.mWebFrame);
}

void DMGViewController::AddStartedIndicator() {
    if (indicator) indicator->RemoveFromSuperview();
    const UI::Rect& web = mCatalogue.mWebFrame;
    // Half of what the 60-point indicator leaves free goes on each side. For a phone page of 320
    // by 384 starting at y 45, x is 130 and y is 45 + 162 = 207.
    const double x = web.origin.x + ((landscapeMode ? web.size.height : web.size.width) - 60) / 2;
    const double y = web.origin.y + ((landscapeMode ? web.size.width : web.size.height) - 60) / 2;
    indicator = std::make_shared<UI::ActivityIndicatorView>(UI::Rect::Make(x, y, 60, 60));
    // Large and white over the black page, kept in the middle as the page's frame changes.
    indicator->SetStyle(UI::ActivityIndicatorStyle::kWhiteLarge);
    indicator->SetAutoresizingMask(UI::Autoresizing::kFlexibleLeftMargin | UI::Autoresizing::kFlexibleRightMargin |
                                   UI::Autoresizing::kFlexibleTopMargin | UI::Autoresizing::kFlexibleBottomMargin);
    GetView()->AddSubview(indicator);
    indicator->StartAnimating();
}

std::shared_ptr<UI::WebView> DMGViewController::ReplaceWebView() {
    // A fetch still running belongs to the page being replaced, and without this its result would
    // land in the new web view. A fetch that has ended was already moved out of mPageLoad by its
    // callback, so it is not destroyed inside its own call.
    mPageLoad.reset();
    if (mWebView) {
        // A caller further up may still hold the old view, and its late events must not be taken
        // for the new one's.
        mWebView->SetDelegate(nullptr);
        mWebView->RemoveFromSuperview();
    }
    mWebView = std::make_shared<UI::WebView>(mCatalogue.mWebFrame);
    mWebView->SetDelegate(this);
    mWebView->SetBackgroundColor(UI::Color::Black());
    // Light words and links on the black page (a web view draws dark grey for a light one).
    mWebView->SetTextColor(UI::Color{0.85, 0.85, 0.85, 1});
    mWebView->SetLinkColor(UI::Color{0.55, 0.75, 1, 1});
    if (mCatalogue.WebScriptHook()) mWebView->SetScriptHook(mCatalogue.WebScriptHook());
    GetView()->AddSubview(mWebView);
    // The caller's hold: a load may replace the screen's web view before it returns.
    return mWebView;
}

void DMGViewController::displayWebView(const std::string& url) {
    // The service's page again (a category chosen over the offline page): cached once it loads.
    showingLocalData = false;
    const std::shared_ptr<UI::WebView> web = ReplaceWebView();
    // The indicator starts before the load: the stand-in's loads finish within the call.
    AddStartedIndicator();
    if (!mCatalogue.FetchesPages()) {
        web->LoadRequest(url);
    } else {
        // What the page cache reads back of a fetched page: its HTML and its images' sources.
        if (!mCatalogue.WebScriptHook()) {
            // A plain pointer is captured because the view owns the hook; a shared one would make
            // the view keep itself alive.
            UI::WebView* shown = web.get();
            web->SetScriptHook([shown](const std::string& script) {
                // These are the two scripts downloadPage runs. Other scripts, such as the one for
                // rotation, get the empty text.
                if (script == "document.documentElement.outerHTML") return shown->Html();
                if (script == kImageSourcesScript) return CataloguePageImageSources(shown->Html(), shown->BaseUrl());
                return std::string();
            });
        }
        // The load is stored before it starts, so that a callback arriving during Start finds it
        // in mPageLoad and can retire it.
        mPageLoad = std::make_unique<PageLoad>(*this, url);
        if (!mPageLoad->Start(mCatalogue.Store().Foundation().Urls(), mCatalogue.PageLoadLimit()))
            PageFailed(Fdn::UrlError::kBadUrl);
    }
    // The new web view was added on top of the old button, so the button is made again above it.
    showBackButton();
}

void DMGViewController::PageArrived(const std::string& url, const std::string& html) {
    // The load ends inside its own callback: it goes on the run loop's next turn.
    mCatalogue.Retire(std::shared_ptr<PageLoad>(std::move(mPageLoad)));
    // A page that arrives after the screen was left is dropped, so it is neither shown nor cached.
    if (!mWebView || !dmgController || dmgController->exitedDMG) return;
    // Loading can call DidFinishLoad at once, and an error page found there replaces mWebView, so
    // this hold keeps the view alive until the call returns.
    const std::shared_ptr<UI::WebView> web = mWebView;
    web->LoadHtmlString(html, url);
}

void DMGViewController::PageFailed(int32_t code) {
    mCatalogue.Retire(std::shared_ptr<PageLoad>(std::move(mPageLoad)));
    if (!mWebView || !dmgController || dmgController->exitedDMG) return;
    const std::shared_ptr<UI::WebView> web = mWebView;
    // A failed fetch takes the same path as a failure reported by the web view: alert, local page,
    // refresh.
    DidFailLoad(*web, code);
}

void DMGViewController::displayWebViewFromData(const std::string& html, const std::string& baseFolder) {
    const std::shared_ptr<UI::WebView> web = ReplaceWebView();
    // Relative names in the page are looked up under this folder, the caches for a saved page or
    // the bundle for the built-in one.
    web->LoadHtmlString(html, "file://" + baseFolder + "/");
    showBackButton();
}

void DMGViewController::showBackButton() {
    // Client type 1 is the iPad, which has no navigation bar and so gets a button over the page
    // instead.
    if (!dmgController || dmgController->mClientType != 1) return;
    if (backBt) backBt->RemoveFromSuperview();
    backBt.reset();
    UI::Application& app = App();
    const std::shared_ptr<UI::Image> normal = app.ImageNamed("back_lo_ipad.png");
    if (!normal) return;
    backBt = std::make_shared<UI::Button>(UI::Rect::Make(5, 30, normal->Width(), normal->Height()));
    backBt->SetBackgroundImage(normal, UI::ControlState::kNormal);
    backBt->SetBackgroundImage(app.ImageNamed("back_hi_ipad.png"), UI::ControlState::kHighlighted);
    backBt->AddTarget(this, UI::ControlEvent::kTouchUpInside, [this](UI::Control&, uint32_t) { backAction(); });
    GetView()->AddSubview(backBt);
}

void DMGViewController::showAlert(const std::string&, const std::string& messageKey) {
    // The alert is shown in the catalogue's window, so after exitDMG has released that window the
    // call does nothing.
    if (!dmgController || !dmgController->window) return;
    // Phones turn the status bar to portrait for the alert; exitDMG puts back the orientation
    // found at the start.
    if (!mCatalogue.Store().IsIpad()) mCatalogue.Store().SetStatusBarOrientation(1);
    if (mAlert) mAlert->RemoveFromSuperview();
    // The alert shows an empty title, as the catalogue always has.
    mAlert = std::make_shared<UI::AlertView>("", dmgController->getString(messageKey).value_or(""), this,
                                             dmgController->getString("AlertButStr").value_or(""),
                                             std::vector<std::string>{});
    // Set before the alert shows, this blocks backAction until the alert is dismissed.
    dmgController->alertPresent = true;
    mAlert->Show(*dmgController->window);
}

void DMGViewController::DidDismissWithButtonIndex(UI::AlertView&, int) {
    // The flag is cleared first, because backAction returns at once while an alert is marked
    // present.
    if (dmgController) dmgController->alertPresent = false;
    if (mustGoBack) backAction();
}

// Both the timer and the end of the upload arrive here. The first takes the link and empties
// mTargetURL, so the second finds none and the browser opens once.
void DMGViewController::openTargetURL() {
    if (indicator) indicator->StopAnimating();
    if (!dmgController || dmgController->exitedDMG || !dmgController->mTargetURL) return;
    dmgController->openingBrowser = false;
    const std::string url = *dmgController->mTargetURL;
    dmgController->mTargetURL.reset();
    App().OpenUrl(url);
}

void DMGViewController::backAction() {
    // Going back is refused while a link is waiting to open or an alert is up.
    if (!dmgController || dmgController->openingBrowser || dmgController->alertPresent) return;
    if (indicator) indicator->StopAnimating();
    // The loop walks a copy of the list, since each removal changes the view's own.
    const std::vector<std::shared_ptr<UI::View>> subviews = GetView()->Subviews();
    for (const auto& subview : subviews) subview->RemoveFromSuperview();
    // This hands over the controller that owns this screen, so nothing follows the call.
    mCatalogue.ExitDMG();
}

// Tries the cached page, then the bundle page named by the "StaticPage" text. The callers raise
// their alert first, because that alert's dismissal is what acts on mustGoBack.
void DMGViewController::loadLocalPage() {
    // Set before loading so that downloadPage does not take the local page for a service page and
    // cache it again.
    showingLocalData = true;
    // On phones the page takes the category bar's room only where there is no bar (no network at
    // the entry). After a failed load the bar stays uncovered under it, so that a category loads
    // the page again; the frame is set, not grown, so that failure after failure keeps it on screen.
    if (!mCatalogue.Store().IsIpad() && !catBar) mCatalogue.mWebFrame.size.height = mCatalogue.mScreenHeight - 46;
    const std::optional<std::string>& cached = mCatalogue.CachedPage();
    if (cached && !cached->empty()) {
        displayWebViewFromData(*cached, mCatalogue.Store().Foundation().CachesPath());
        return;
    }
    const Fdn::Bundle& bundle = mCatalogue.Store().Foundation().MainBundle();
    const std::optional<std::string> name = dmgController ? dmgController->getString("StaticPage") : std::nullopt;
    const Fdn::Result<Fdn::Bytes> page = name ? bundle.LoadData(*name) : Fdn::Result<Fdn::Bytes>::Fail("no name");
    if (page.Ok() && !page.value.empty()) {
        displayWebViewFromData(std::string(page.value.begin(), page.value.end()), bundle.ResourcePath());
        return;
    }
    // With nothing to show, dismissing the alert leaves the catalogue.
    mustGoBack = true;
}

bool DMGViewController::ShouldAutorotateToInterfaceOrientation(int orientation) {
    return mCatalogue.Store().IsIpad() || orientation == 1 || orientation == 2;
}

void DMGViewController::WillRotateToInterfaceOrientation(int orientation, double) {
    // The frames change before the script runs, so the page's own handler already sees the new
    // size.
    calcViewFrames(orientation);
    if (!mWebView) return;
    // The page reads these angles from window.orientation, which the script redefines before
    // calling the page's handler.
    const char* angle = orientation == 1 ? "0" : orientation == 2 ? "180" : orientation == 3 ? "90" : "-90";
    mWebView->StringByEvaluatingJavaScript(std::string("window.__defineGetter__('orientation',function(){return ") +
                                           angle + ";});window.onorientationchange();");
}

// Decides each navigation: anything but a tapped link loads in place, while a tapped link is
// always refused here and, if it may open, goes to the browser later.
bool DMGViewController::ShouldStartLoad(UI::WebView&, const std::string& url, UI::NavigationType type) {
    if (!dmgController) return false;
    if (type != UI::NavigationType::kLinkClicked) {
        if (type == UI::NavigationType::kOther) {
            const size_t hash = url.find('#');
            const std::string fragment = hash == std::string::npos ? "" : url.substr(hash + 1);
            // A fragment that starts with a positive number is logged: "#42" logs 42, while "#top"
            // reads as 0 and is passed over.
            if (LeadingInteger(fragment) > 0) dmgController->logServer(30004, 12, fragment, 13, CurrentCategory());
        }
        return true;
    }
    if (Contains(url, "back()")) {
        mCatalogue.ExitDMG();
        return false;
    }
    std::string productId, category;
    bool featured = false;
    long position = 0;
    const size_t question = url.find('?');
    if (question != std::string::npos) {
        // The query ends at the '#' if there is one: in "x?p=7#a" the length is 5 - 1 - 1 = 3,
        // giving "p=7". Without a '#' the length comes out huge and substr stops at the end of the
        // text.
        const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
        for (const std::string& part : Split(query, '&')) {
            const std::vector<std::string> pieces = Split(part, '=');
            // Parts with no '=' or more than one are skipped, and a repeated key keeps its last
            // value.
            if (pieces.size() != 2) continue;
            if (pieces[0] == "p") productId = pieces[1];
            else if (pieces[0] == "ft") featured = TextTruth(pieces[1]);
            else if (pieces[0] == "cat") category = pieces[1];
            else if (pieces[0] == "sb") position = LeadingInteger(pieces[1]);
        }
    }
    // On phones the selected bar button decides, whatever category the link names.
    if (!mCatalogue.Store().IsIpad()) category = CurrentCategory();
    // A featured link wins over its position. Otherwise "p=7&sb=3" logs 30018 with product 7 and
    // position 3, while "p=7&sb=0", or no sb at all, logs 30002 with the category.
    if (featured) dmgController->logServer(30017, 12, productId, 13, category);
    else if (position < 1) dmgController->logServer(30002, 12, productId, 13, category);
    else dmgController->logServer(30018, 12, productId, 15, std::to_string(position));
    // The tap was logged just above, so the forced upload includes it; its outcome comes back
    // through onPostEventsDone.
    mCatalogue.Store().Core().VELD_ForcePostTrackingEvents(Social::kListenerCatalogue);
    if (connectionType == "N") {
        showAlert("AlertTitleStr", "AlertMsgStr");
    } else if (IsWebUrl(url)) {
        // Only web links leave the application; anything else the page names stays unopened.
        dmgController->mTargetURL = url;
        if (indicator) indicator->StartAnimating();
        // Keeps backAction from closing the screen until openTargetURL has taken the link.
        dmgController->openingBrowser = true;
        // The timer is tied to this screen, so the destructor can cancel it. A second tap replaces
        // the waiting link, and the earlier timer may then open the newer one.
        mCatalogue.Store().Foundation().Loop().PerformAfter(kLinkDelaySeconds, [this] { openTargetURL(); }, this);
    }
    return false;
}

void DMGViewController::DidFinishLoad(UI::WebView&) {
    if (!dmgController || dmgController->exitedDMG) return;
    if (indicator) indicator->StopAnimating();
    downloadPage();
}

void DMGViewController::DidFailLoad(UI::WebView&, int) {
    if (!dmgController) return;
    // The alert comes before loadLocalPage, which may find no page and then relies on its
    // dismissal to leave.
    showAlert("AlertTitleStr", "ServerErrMsg");
    loadLocalPage();
    dmgController->refreshView();
}

// ---- the page cache's part of the screen ----

std::string DMGViewController::md5(const std::string& text) { return CatalogueImageName(text); }

// Turns the page just loaded into the cached one: reads its HTML and image sources through
// scripts, rewrites the page, queues the image downloads and stores the result in memory. Writing
// it to disk is left to the save calls.
void DMGViewController::downloadPage() {
    if (connectionType == "N" || showingLocalData || !mWebView) return;
    const std::string html = mWebView->StringByEvaluatingJavaScript("document.documentElement.outerHTML");
    // An error page can arrive as a normal load, so this text in it is handled like a failed load
    // and the earlier cached page is kept.
    if (Contains(html, "HTTP ERROR")) {
        showAlert("AlertTitleStr", "ServerErrMsg");
        loadLocalPage();
        if (dmgController) dmgController->refreshView();
        return;
    }
    const std::string sources = mWebView->StringByEvaluatingJavaScript(kImageSourcesScript);
    std::vector<CataloguePageImage> images;
    std::string rewritten = RewriteCataloguePage(html, sources, images);
    for (const CataloguePageImage& image : images) SaveImage(image.mUrl, image.mName);
    mCatalogue.SetCachedPage(std::move(rewritten));
    // The flag lets SaveDMGCache write the page. It is set as soon as the downloads are queued,
    // not when they end.
    if (DMGImageLoader* loader = mCatalogue.ImageLoader()) loader->setImgLoadingFinished(true);
}

void DMGViewController::saveCachedPage() { mCatalogue.SaveDMGCache(false); }

void DMGViewController::SaveImage(std::string url, const std::string& name) {
    // The source may come wrapped in quotes; one is taken from each end.
    if (!url.empty() && (url.front() == '\'' || url.front() == '"')) url.erase(0, 1);
    if (!url.empty() && (url.back() == '\'' || url.back() == '"')) url.pop_back();
    if (!IsWebUrl(url)) return;
    Fdn::FoundationContext& foundation = mCatalogue.Store().Foundation();
    const std::string caches = foundation.CachesPath();
    // A file already there under this name is kept, so the image is not fetched again.
    if (const int existing = QZ::IO::OpenRegularFile((caches + "/images/" + name).c_str(), O_RDONLY); existing >= 0) {
        close(existing);
        return;
    }
    // Read here so that the job works on copies alone and still runs correctly if the screen is
    // gone by then.
    const std::string caFile = foundation.BundleCaFile();
    // On the worker: it reads the network and writes its own file, nothing else.
    foundation.Operations().Add([url, name, caches, caFile] {
        Fdn::UrlRequest request;
        request.mUrl = Fdn::EscapeUrl(url);
        request.mTimeoutSeconds = 120;
        const Fdn::UrlLoadResult result = Fdn::LoadUrlAndWait(request, caFile, kMaxCatalogueImageBytes);
        // Anything but a 200 answer with a body writes no file, so the next load of a page with
        // this image tries again.
        if (!result.mbOk || result.mResponse.mStatusCode != 200 || result.mBody.empty()) return;
        WriteCatalogueImage(caches, name, result.mBody);
    });
}

// ---- DMGController ----

DMGController::DMGController(DMGCatalogue& catalogue) : mCatalogue(catalogue) {
    StoreContext& store = catalogue.Store();
    // Read before the window is made, because ScreenFrame depends on it; exitDMG restores the same
    // value on phones.
    prevOrientation = store.StatusBarOrientation();
    mClientType = store.IsIpad() ? 1 : 0;
    dmgView = std::make_unique<DMGViewController>(catalogue, store.App());
    window = std::make_shared<UI::Window>(ScreenFrame());
    window->SetBackgroundColor(UI::Color::White());
}

// Gives the window's frame. Under a landscape game on a phone, bounds of 320 by 480 become 480 by
// 320, while bounds already wider than high stay as they are.
UI::Rect DMGController::ScreenFrame() const {
    UI::Rect frame = UI::Screen::Bounds();
    const bool landscapeGame = prevOrientation == 3 || prevOrientation == 4;
    if (!mCatalogue.Store().IsIpad() && landscapeGame && frame.size.width < frame.size.height)
        std::swap(frame.size.width, frame.size.height);
    return frame;
}

DMGController::~DMGController() {
    // exitDMG has normally released the window by now; this covers a controller destroyed without
    // it.
    if (window) mCatalogue.Store().App().RemoveWindow(window.get());
}

// The texts are loaded first because building the screen may already need them for an alert or for
// the name of the local page.
void DMGController::enterDMG() {
    loadJSONFiles();
    dmgView->initDMGView(this);
    refreshView();
    logServer(30001, 4, mContext, 0, std::nullopt);
}

void DMGController::exitDMG() {
    // Set first, so that a page or timer arriving from here on is ignored.
    exitedDMG = true;
    dmgView->saveCachedPage();
    // Asking for the view would create it, so one that was never loaded is left alone.
    if (dmgView->IsViewLoaded()) dmgView->GetView()->RemoveFromSuperview();
    if (window) mCatalogue.Store().App().RemoveWindow(window.get());
    window.reset();
    if (!mCatalogue.Store().IsIpad()) mCatalogue.Store().SetStatusBarOrientation(prevOrientation);
}

void DMGController::refreshView() {
    if (!window) return;
    const std::shared_ptr<UI::View> view = dmgView->GetView();
    // Taking the view out and adding it again puts it on top of the window's other views.
    view->RemoveFromSuperview();
    window->AddSubview(view);
    UI::Application& app = mCatalogue.Store().App();
    app.MakeKeyAndVisible(window);
    // The call above counts as the first try, so a limit of 5 allows up to four more here.
    for (int tries = 1; tries < kMaxKeyWindowTries && app.KeyWindow() != window.get(); ++tries)
        app.MakeKeyAndVisible(window);
}

// Reads "dmgconfig_ipad" or "dmgconfig_iphone", takes the name of the texts' JSON file from it and
// picks the table for mLangCode. A failure at any step leaves strings empty, and the entry goes on
// without texts.
void DMGController::loadJSONFiles() {
    StoreContext& store = mCatalogue.Store();
    const Fdn::Bundle& bundle = store.Foundation().MainBundle();
    const std::string listName = std::string("dmgconfig") + (mClientType == 1 ? "_ipad" : "_iphone");
    const Fdn::Result<Fdn::Value> config = bundle.LoadPropertyList(listName);
    const bool haveConfig =
        config.Ok() && config.value.IsDictionary() && !config.value.GetDictionary().Empty();
    if (!haveConfig)
        store.DebugLog("Error!!!!!!Default asset settings file not found: \"" + listName + ".plist\".");
    // The choice yields a temporary value, and binding it to the reference keeps it alive to the
    // end of the function.
    const Fdn::Value& file = haveConfig ? config.value.GetDictionary().Get("StringsFile") : Fdn::Value();
    const std::string fileName = file.IsString() ? file.String() : "";
    strings = fileName.empty() ? std::nullopt
                               : LanguageTable(LoadBundleJson(bundle, fileName), "strings", mLangCode);
    if (!strings)
        store.DebugLog("Error!!!!!!Error messages file or targeted language not found: " + bundle.ResourcePath() +
                       "/" + fileName);
}

// Answers nothing when the table is missing, the key is unknown or its value is not text;
// showAlert then shows an empty text.
std::optional<std::string> DMGController::getString(const std::string& key) const {
    if (!strings) return std::nullopt;
    const Fdn::Value* text = strings->Find(key);
    if (!text || !text->IsString()) return std::nullopt;
    return text->String();
}

// Builds the page's address from the entry's ids and the screen metrics, so calcViewFrames must
// have run before it.
void DMGController::loadWeb(const std::string& category) {
    StoreContext& store = mCatalogue.Store();
    // Each value is encoded once, where it enters the query.
    std::string url = mCatalogue.serverAddress() + "/vantor-iphone-gameframe/moregames.jsp?gameid=" +
                      std::to_string(mGameId) + "&gamelocale=" + Fdn::PercentEncodeValue(mLangCode) +
                      "&country=" + Fdn::PercentEncodeValue(store.CountryCode()) +
                      "&udid=" + Fdn::PercentEncodeValue(store.Core().GetVeldDeviceId()) +
                      "&sellid=" + std::to_string(mApplicationSellID) + "&width=" + Number0f(mCatalogue.mScreenWidth) +
                      "&height=" + Number0f(mCatalogue.mScreenHeight) + "&deviceId=" + std::to_string(mHardwareID);
    // The iPad has no category bar, so its request names no category.
    if (!store.IsIpad()) url += "&cat=" + Fdn::PercentEncodeValue(category);
    dmgView->displayWebView(url);
}

std::string DMGController::getNetworkConnectionType() {
    uint32_t flags = 0;
    // Unreadable flags count as no network, so the entry falls back to a local page.
    if (!mCatalogue.Store().GetReachability().GetFlags(flags)) {
        mCatalogue.Store().DebugLog("Error. Could not recover network reachability flags");
        return "N";
    }
    if (!(flags & Fdn::Reachability::kReachable)) return "N";
    // A reachable network is "G" when the connection is transient and "W" otherwise; the screen
    // treats both as online.
    return (flags & Fdn::Reachability::kTransientConnection) ? "G" : "W";
}

void DMGController::logServer(int32_t event, int32_t keyType1, const std::optional<std::string>& value1,
                              int32_t keyType2, const std::optional<std::string>& value2) {
    StoreContext& store = mCatalogue.Store();
    // The event is stamped with the present time here. A caller with just one value passes key
    // type 0 and no second value, as enterDMG does.
    store.Core().LogTrackingEvent(event, keyType1, value1, keyType2, value2, store.Foundation().Now());
}

// The end of the upload opens the waiting link early instead of leaving it to the timer.
void DMGController::onPostEventsDone() { dmgView->openTargetURL(); }

}  // namespace QZ::Store
