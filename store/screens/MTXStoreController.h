#pragma once
// The module's own store: MTXStoreController (its window, settings and text files, loading and
// error messages, leaving) and the module state with the plain functions the social core's
// life-cycle hooks and the store screens call. None of the game's natives opens the store (the
// program opens it for the demo's movie): while no controller exists every function does nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialEvents.h"

namespace QZ::Store {

class StoreContext;
class MTXStoreInfo;
class MTXStoreViewController;

// The host's layout values; the defaults suit a 480 x 320 landscape store.
struct MTXStoreLayout {
    double mScreenWidth = 480;
    double mScreenHeight = 320;
    // Row heights (normal, selected) in the landscape layout, where rows run as columns, and in
    // the portrait one.
    double mRowHeight = 120;
    double mSelectedRowHeight = 240;
    double mPortraitRowHeight = 80;
    double mPortraitSelectedRowHeight = 160;
    // The category bar's slot width W and height H and its number of category slots S.
    double mSlotWidth = 60;
    double mSlotHeight = 49;
    int32_t mSlots = 6;
};

// Loading states.
enum MTXLoadingState : int32_t {
    kLoadingNone = -1,
    kLoadingItems = 0,
    kPurchasing = 1,
    kDownloading = 2,
    kRestoring = 3,
    kPurchasingFromButton = 4,
};

class MTXStoreController {
public:
    explicit MTXStoreController(StoreContext& store);
    ~MTXStoreController();
    MTXStoreController(const MTXStoreController&) = delete;
    MTXStoreController& operator=(const MTXStoreController&) = delete;

    void Enter();
    void startAnimation();
    void Run();
    // Leaving (m_bExitFromStore): the status-bar orientation found at init comes back and the
    // timer stops.
    void FinishExit();
    void loadJSONFiles();
    // The language table of a text file of the bundle, or nothing.
    std::optional<Platform::Foundation::Dictionary> getFileContents(const std::string& name, const std::string& member);
    std::optional<std::string> getString(const std::string& name) const;
    // The text of `name`, or `english` where the texts lack it.
    std::string getStringOr(const std::string& name, const char* english) const;
    // That text with its "%@" replaced by `value` (once); the text is never a format of its own.
    std::string getStringWith(const std::string& name, const char* english, const std::string& value) const;
    std::optional<std::string> getImageName(const std::string& name) const;
    // The word a button image of the image names stands for ("ExitImg": the text "Exit" of the
    // texts), drawn as the button's title so that the button reads in the user's language.
    std::string wordOfImage(const std::string& imageKey) const;
    const std::string& getHelpText() const { return helpText; }
    void startLoading(int32_t state);
    void stopLoading();
    void showError(int32_t code, bool reload);
    void enterForeground();
    void enterBackground();
    void pauseApp() {}
    void resumeApp() {}

    std::shared_ptr<Platform::UI::Window> window;
    std::unique_ptr<MTXStoreViewController> storeView;
    bool m_bExitFromStore = false;
    bool m_bMGLaunchedInternal = false;
    int32_t loadingState = kLoadingNone;
    bool showingError = false;
    bool m_bLoadStoreFirstTime = false;
    bool m_bLowVersionError = false;
    bool m_bLowVersionMessage = false;
    std::string helpText;
    std::optional<Platform::Foundation::Dictionary> errorMessages;
    std::optional<Platform::Foundation::Dictionary> strings;
    std::optional<Platform::Foundation::Dictionary> imageNames;
    std::string context;
    bool m_bAppPaused = false;
    int32_t m_currRequestId = 0;
    // The item list asked for last: only its answer fills the list.
    int32_t m_listRequestId = 0;
    bool m_ForceStopLoading = false;
    int32_t prevOrientation = 1;
    int32_t m_InitialHighlightRow = 0;

private:
    StoreContext& mStore;
    Platform::RunLoop::TimerId mTimer = 0;
};

// The module state of the store screens, owned by the store context.
class MTXStoreScreens {
public:
    explicit MTXStoreScreens(StoreContext& store);
    ~MTXStoreScreens();
    MTXStoreScreens(const MTXStoreScreens&) = delete;
    MTXStoreScreens& operator=(const MTXStoreScreens&) = delete;

    // Whoever opens the store makes the state and the controller, then calls Enter.
    MTXStoreInfo& CreateStoreInfo();
    // Opens the store so: a fresh state in the social core's language, a controller that enters.
    void OpenStore();
    MTXStoreController& CreateController();
    MTXStoreInfo* StoreInfo() { return mInfo.get(); }
    MTXStoreController* Controller() { return mController.get(); }

    // The plain functions.
    void ReleaseMTXStoreGlobals();
    void ExitMTXStore();
    void NotifyMTXItemReady(int32_t sellId);
    void ShowMTXStoreError(int32_t code, bool reload);
    void StartMTXStoreLoading(int32_t state);
    void MTXStoreDidBecomeActive();
    void MTXStoreWillEnterForeground();
    void MTXStorePauseApp();
    void CheckMTXStoreSupport();
    void MTXStoreDidEnterBackground();

    // Listener 1 from start to end: the core's store events reach the item screen while the store
    // is open; a purchase's end that no message could tell (the store closed, as after a relaunch
    // that delivered the payment again, or another message up) waits for the next opening or the
    // message's close, and is told then, once.
    void OnStoreEvent(Social::SocialEvent event, int32_t requestId, const Platform::Foundation::Value& data);
    // The failure of the request a message waited on, shown now or, in the background, at the
    // foreground.
    void ShowResult(int32_t code);
    // A text of its own (a purchase's end) shown so, with a dismiss button.
    void ShowResultText(const std::string& text);
    // What the end of a purchase (17) tells: the code's text, or, for a payment taken whose record
    // got no answer or was refused, what became of the payment.
    // `notSent`: the record never left the program.
    std::optional<std::string> PurchaseEndText(const Platform::Foundation::Value& data, bool notSent) const;
    // The request's failure never left the program (the core says so).
    bool NotSent(int32_t requestId);
    // Tells the purchases' ends that no message told yet, in one message, once; nothing while the
    // store is closed or paused, or while a message is up unless `overLoading` (the first load's,
    // whose list goes on loading under it).
    void TellUntoldEnds(bool overLoading = false);
    // After the list came: the items granted while the store was closed show as the person's.
    void GrantUntoldItems();
    // The ends not told yet, kept in Documents ("StoreUntoldEnds.json") so that an end told to no
    // screen before the program ended is told at the next launch's opening, once.
    static constexpr const char* kUntoldFile = "StoreUntoldEnds.json";
    // At most this many ends are kept (the newest), and each server reason at most this long.
    static constexpr size_t kUntoldKept = 16;
    static constexpr size_t kUntoldReasonBytes = 1024;
    // The texts kept of a failure: its code, item, refusal mark, transaction and reason.
    static constexpr size_t kUntoldFailureTexts = 5;
    // The largest file the saving writes, and the most the reading takes: every kept end a failure
    // whose texts are all at the bound with each byte escaped in six (a control character is
    // written as its six-character escape), and room for the names and the layout.
    static constexpr size_t kUntoldFileBytes =
        kUntoldKept * (kUntoldFailureTexts * (6 * kUntoldReasonBytes + 64) + 256);
    // Purchases' ends not told yet: a refusal's or a failure's event data, or a grant.
    struct UntoldEnd {
        Platform::Foundation::Value mFailure;
        int32_t mGrantedSellId = 0;
        bool mbNotSent = false;
        bool operator==(const UntoldEnd&) const = default;
    };
    // The ends the file at `path` holds, as the store reads them at its start: a file that cannot
    // be read as ends is set aside ("<path>.damaged") and holds none; an entry of another shape,
    // or a failure that tells nothing, is skipped; the newest kUntoldKept are kept, each failure as
    // it is held (`KeptFailure`).
    static std::vector<UntoldEnd> ReadUntoldEnds(const std::string& path);
    // The file's text for `ends`, as the store saves it; none when they have no JSON form.
    static std::optional<std::string> UntoldEndsText(const std::vector<UntoldEnd>& ends);
    // What is held of a purchase's failure: the texts the telling reads, each well-formed UTF-8
    // (an ill-formed sequence as U+FFFD, as the screen shows it) and cut on a character's
    // boundary to at most kUntoldReasonBytes; a number kept as an integer.
    static Platform::Foundation::Value KeptFailure(const Platform::Foundation::Value& failure);

    MTXStoreLayout& Layout() { return mLayout; }
    // The landscape layout (YES) or the portrait one; nothing here changes it.
    bool IsLandscape() const { return mbLandscape; }
    void SetLandscape(bool landscape) { mbLandscape = landscape; }
    // A bundle image name in the layout's variant: "x.png" becomes "x_port.png" in portrait.
    std::string OrientedImage(const std::string& name) const;
    // The top bar's ticker message on show (-1: none).
    int32_t mTickerIndex = -1;
    // Whether the platform store was supported when the top bar was made.
    bool mbTickerStoreSupported = true;

private:
    StoreContext& mStore;
    std::unique_ptr<MTXStoreInfo> mInfo;
    std::unique_ptr<MTXStoreController> mController;
    MTXStoreLayout mLayout;
    bool mbLandscape = true;
    std::optional<int32_t> mHeldResult;
    std::optional<std::string> mHeldText;
    std::vector<UntoldEnd> mUntold;
    // Held for telling, when it tells something: kept in memory and in the file.
    void HoldUntold(UntoldEnd end);
    void LoadUntold();
    void SaveUntold() const;
    std::string UntoldPath() const;
    std::vector<int32_t> mGrantsToShow;
};

}  // namespace QZ::Store
