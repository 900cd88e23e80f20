#pragma once
// The catalogue of the maker's other games: the module state and the entries the social core
// calls (StartDMG, ExitDMG, the life-cycle hooks, the page cache and the service login). One
// entry at a time is shown, in a window of its own over the game.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "platform/uikit/Geometry.h"
#include "social/core/SocialListeners.h"

namespace QZ::Store {

class StoreContext;
class DMGController;
class DMGImageLoader;
class DMGLogin;

// Used when the Info dictionary names no "MGServerAddr": the deployment placeholder, whose
// requests fail at once.
inline constexpr const char* kDefaultCatalogueServer = "http://<not-specified>";

class DMGCatalogue {
public:
    explicit DMGCatalogue(StoreContext& store);
    ~DMGCatalogue();
    DMGCatalogue(const DMGCatalogue&) = delete;
    DMGCatalogue& operator=(const DMGCatalogue&) = delete;

    // Entries of the core.
    int StartDMG(int32_t requestId, int32_t hardwareId, int32_t productId, int32_t sellId, const std::string& language,
                 const std::string& version, int32_t gameId, const std::string& context);
    int ExitDMG();
    int SetDMGEventCallback(Social::SocialListener callback);
    int PauseDMG(int value) { return value; }
    int ResumeDMG(int value) { return value; }
    void ActivateDMGWindow();
    void ReenterDMG(int32_t hardwareId, int32_t productId, int32_t sellId, const std::string& version, int32_t gameId);
    // Listener 3: the end of the forced telemetry upload opens the waiting product link.
    void OnDMGPostEventsDone(Social::SocialEvent event, int32_t requestId, const Platform::Foundation::Value& data);

    // The page cache: "cachedPage" in Caches.
    void SaveDMGCachedPage();
    void SaveDMGCache(bool release);
    void FlushDMGCache() { SaveDMGCache(false); }
    void ShutdownDMG();
    void LoadDMGCachedPage();

    // The one-time guest login of the device at the catalogue service.
    void LoginDMG(int32_t gameId);
    void ReleaseDMGLogin();

    bool IsShown() const { return mbShown; }
    int32_t EntryRequestId() const { return mEntryRequestId; }
    DMGController* Controller() { return mController.get(); }
    DMGImageLoader* ImageLoader() { return mImageLoader.get(); }
    DMGLogin* Login() { return mLogin.get(); }
    const std::optional<std::string>& CachedPage() const { return mCachedPage; }
    void SetCachedPage(std::optional<std::string> page) { mCachedPage = std::move(page); }
    StoreContext& Store() { return mStore; }

    // The store context's retiring of objects that end themselves inside their own calls.
    void Retire(std::shared_ptr<void> object);

    // "MGServerAddr" of the Info dictionary, or the default base.
    std::string serverAddress() const;

    // Screen metrics shared by the screen and its bars.
    double mScreenWidth = 0;
    double mScreenHeight = 0;
    Platform::UI::Rect mWebFrame;
    double mCatButtonWidth = 0;
    double mCatButtonHeight = 0;

    // Each web view the screen makes answers scripts through this hook (the web view stand-in
    // runs none itself); null answers the empty text.
    void SetWebScriptHook(std::function<std::string(const std::string&)> hook) { mWebScriptHook = std::move(hook); }
    const std::function<std::string(const std::string&)>& WebScriptHook() const { return mWebScriptHook; }
    // Whether the screen fetches its pages for its web views, which fetch nothing themselves: the
    // program turns it on; without it a page "loads" empty at once, as the web view stand-in has it.
    void SetFetchesPages(bool fetches) { mbFetchesPages = fetches; }
    bool FetchesPages() const { return mbFetchesPages; }
    // How long a fetched page may take: the platform's default for a request, 60 seconds, after
    // which the load fails with its alert. Tests shorten it.
    void SetPageLoadLimit(double seconds) { mPageLoadLimit = seconds; }
    double PageLoadLimit() const { return mPageLoadLimit; }

private:
    StoreContext& mStore;
    bool mbShown = false;
    std::unique_ptr<DMGController> mController;
    Social::SocialListener mEventCallback;
    int32_t mEntryRequestId = -1;
    std::unique_ptr<DMGImageLoader> mImageLoader;
    std::optional<std::string> mCachedPage;
    std::unique_ptr<DMGLogin> mLogin;
    std::function<std::string(const std::string&)> mWebScriptHook;
    bool mbFetchesPages = false;
    double mPageLoadLimit = 60;
};

}  // namespace QZ::Store
