/*
 * Builds the catalogue and the store screens, connects the social core to them and takes it all
 * down in a fixed order. Calls from the core enter through the lambdas InstallHooks sets, which
 * pass them straight on to those two objects. The core, foundation and application are held by
 * reference and must outlive the context. Objects given to Retire are held until a run loop timer
 * or the destructor releases them.
 */
#include "store/context/StoreContext.h"

#include <cstdlib>

#include "store/catalogue/DMGCatalogue.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"

namespace QZ::Store {

namespace {

// "en_GB.UTF-8" gives "GB"; the first variable set decides, as the C library's locale does.
std::string LocaleCountry() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, and the next one is tried.
        if (!value || !*value) continue;
        const std::string locale(value);
        const size_t underscore = locale.find('_');
        // A set variable without a country ends the search: LC_ALL "C" with LANG "en_GB" gives
        // "US". Two characters must follow the underscore, so "en_G" gives "US" too.
        if (underscore == std::string::npos || locale.size() < underscore + 3) return "US";
        const std::string country = locale.substr(underscore + 1, 2);
        for (char c : country)
            if (c < 'A' || c > 'Z') return "US";
        return country;
    }
    return "US";
}

}  // namespace

// Members are built in the order the class declares them. The catalogue and the screens receive a
// context still under construction: the references and the country code are ready, but mRetired is
// not, so their constructors must not call Retire.
StoreContext::StoreContext(Social::ISocialCore& core, Platform::Foundation::FoundationContext& foundation,
                           Platform::UI::Application& application, int32_t deviceIdiom)
    : mCore(core), mFoundation(foundation), mApplication(application), mDeviceIdiom(deviceIdiom),
      mCountryCode(LocaleCountry()),
      mCatalogue(std::make_unique<DMGCatalogue>(*this)),
      mStoreScreens(std::make_unique<MTXStoreScreens>(*this)) {
    MTXStoreInfo::Register(foundation.Classes());
}

StoreContext::~StoreContext() {
    // The core outlives the store: it must not call into a context that is gone.
    if (mbHooksInstalled) {
        // Done only when this context installed hooks, so one that never did leaves the core's
        // hooks alone.
        mCore.SetCatalogueHooks({});
        mCore.SetStoreScreenHooks({});
    }
    // Retire's timer captures this context, so it is cancelled before the members go. The screens
    // then go before the catalogue, the reverse of their construction.
    mFoundation.Loop().CancelTimers(this);
    mRetired.clear();
    mStoreScreens.reset();
    mCatalogue.reset();
}

MTXStoreController* StoreContext::StoreController() { return mStoreScreens->Controller(); }

void StoreContext::Retire(std::shared_ptr<void> object) {
    if (!object) return;
    mRetired.push_back(std::move(object));
    // Only the object that makes the list non-empty starts a timer; later ones join it. Three
    // objects retired in one turn share one timer, which releases them together.
    if (mRetired.size() == 1) mFoundation.Loop().PerformAfter(0, [this] { mRetired.clear(); }, this);
}

void StoreContext::InstallHooks() {
    // The lambdas hold references to the catalogue and the screens themselves, which stay valid
    // because neither object is replaced before the destructor, and that clears the hooks first.
    DMGCatalogue& dmg = *mCatalogue;
    Social::CatalogueHooks hooks;
    hooks.StartDMG = [&dmg](int32_t requestId, int32_t hardwareId, int32_t productId, int32_t sellId,
                            const std::string& language, const std::string& version, int32_t gameId,
                            const std::string& context) {
        return dmg.StartDMG(requestId, hardwareId, productId, sellId, language, version, gameId, context);
    };
    hooks.ExitDMG = [&dmg] { return dmg.ExitDMG(); };
    hooks.SetDMGEventCallback = [&dmg](Social::SocialListener callback) {
        return dmg.SetDMGEventCallback(std::move(callback));
    };
    hooks.PauseDMG = [&dmg](int value) { return dmg.PauseDMG(value); };
    hooks.ResumeDMG = [&dmg](int value) { return dmg.ResumeDMG(value); };
    hooks.ActivateDMGWindow = [&dmg] { dmg.ActivateDMGWindow(); };
    hooks.ReenterDMG = [&dmg](int32_t hardwareId, int32_t productId, int32_t sellId, const std::string& version,
                              int32_t gameId) { dmg.ReenterDMG(hardwareId, productId, sellId, version, gameId); };
    hooks.LoginDMG = [&dmg](int32_t gameId) { dmg.LoginDMG(gameId); };
    hooks.FlushDMGCache = [&dmg] { dmg.FlushDMGCache(); };
    hooks.ShutdownDMG = [&dmg] { dmg.ShutdownDMG(); };
    hooks.LoadDMGCachedPage = [&dmg] { dmg.LoadDMGCachedPage(); };
    hooks.IsDMGShown = [&dmg] { return dmg.IsShown(); };
    mCore.SetCatalogueHooks(std::move(hooks));
    MTXStoreScreens& screens = *mStoreScreens;
    Social::StoreScreenHooks storeHooks;
    storeHooks.MTXStoreDidBecomeActive = [&screens] { screens.MTXStoreDidBecomeActive(); };
    storeHooks.MTXStoreWillEnterForeground = [&screens] { screens.MTXStoreWillEnterForeground(); };
    storeHooks.MTXStorePauseApp = [&screens] { screens.MTXStorePauseApp(); };
    storeHooks.MTXStoreDidEnterBackground = [&screens] { screens.MTXStoreDidEnterBackground(); };
    mCore.SetStoreScreenHooks(std::move(storeHooks));
    // Tells the destructor that the core now holds lambdas into this context's objects.
    mbHooksInstalled = true;
}

}  // namespace QZ::Store
