/*
 * Runs the catalogue one entry at a time: a controller is built, given the caller's ids and told
 * to enter, and on leaving it is handed to the store context to be released later. The listener
 * registered at the start carries the outcome of tracking uploads to that controller. The cached
 * page is one optional text that the screen sets, the save calls archive under "cachedPage" and
 * the load call reads back. Saving asks the image loader whether the page is ready, so without a
 * loader nothing is written.
 */
#include "store/catalogue/DMGCatalogue.h"

#include "platform/foundation/archive/KeyedArchive.h"
#include "store/catalogue/DMGController.h"
#include "store/catalogue/DMGImageLoader.h"
#include "store/catalogue/DMGLogin.h"
#include "store/context/StoreContext.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
using Social::SocialEvent;

DMGCatalogue::DMGCatalogue(StoreContext& store) : mStore(store) {}

// The login and the controller hold references to this object, so they are destroyed here, while
// the other members they may reach still exist.
DMGCatalogue::~DMGCatalogue() {
    mLogin.reset();
    mController.reset();
    mImageLoader.reset();
}

void DMGCatalogue::Retire(std::shared_ptr<void> object) { mStore.Retire(std::move(object)); }

std::string DMGCatalogue::serverAddress() const {
    const Fdn::Value& base = mStore.Foundation().MainBundle().ObjectForInfoDictionaryKey("MGServerAddr");
    return base.IsString() && !base.String().empty() ? base.String() : kDefaultCatalogueServer;
}

int DMGCatalogue::StartDMG(int32_t requestId, int32_t hardwareId, int32_t productId, int32_t sellId,
                           const std::string& language, const std::string& version, int32_t gameId,
                           const std::string& context) {
    mbShown = true;
    // ExitDMG unregisters under the same listener key, so the captured pointer is used just while
    // an entry is open.
    mStore.Core().VELD_RegisterListener(
        [this](SocialEvent event, int32_t id, const Fdn::Value& data) { OnDMGPostEventsDone(event, id, data); },
        Social::kListenerCatalogue);
    if (!mImageLoader) mImageLoader = std::make_unique<DMGImageLoader>(mStore);
    // An entry still shown is left first: one window at a time.
    if (mController) {
        // The old controller is left directly, not through ExitDMG, so its closing sends no event
        // and the listener registered above stays.
        mController->exitDMG();
        Retire(std::shared_ptr<DMGController>(std::move(mController)));
    }
    mController = std::make_unique<DMGController>(*this);
    // enterDMG reads these fields for the texts, the page address and the first log event, so they
    // are set before it.
    mController->mHardwareID = hardwareId;
    mController->mProductID = productId;
    mController->mGameId = gameId;
    mController->mApplicationSellID = sellId;
    mController->mLangCode = language;
    mController->mApplicationVersion = version;
    mController->mContext = context;
    mEntryRequestId = requestId;
    mController->enterDMG();
    // An entry closed again during enterDMG has emptied mController and answers 0.
    return mController ? 1 : 0;
}

int DMGCatalogue::ExitDMG() {
    mbShown = false;
    mStore.Core().VELD_UnregisterListener(Social::kListenerCatalogue);
    if (!mController) return 0;
    mController->exitDMG();
    // ExitDMG runs from inside the controller's own screen (the back link, the back button).
    Retire(std::shared_ptr<DMGController>(std::move(mController)));
    // Called last, when mController is already empty, so the callback may start a new entry.
    if (mEventCallback) mEventCallback(SocialEvent::kCatalogueClosed, mEntryRequestId, Fdn::Value());
    return 1;
}

int DMGCatalogue::SetDMGEventCallback(Social::SocialListener callback) {
    mEventCallback = std::move(callback);
    return 1;
}

void DMGCatalogue::ActivateDMGWindow() {
    if (mController && mController->window) mStore.App().MakeKeyAndVisible(mController->window);
}

// Language, context and request id keep the values of the running entry.
void DMGCatalogue::ReenterDMG(int32_t hardwareId, int32_t productId, int32_t sellId, const std::string& version,
                              int32_t gameId) {
    if (!mController) return;
    mController->mHardwareID = hardwareId;
    mController->mProductID = productId;
    mController->mApplicationSellID = sellId;
    mController->mApplicationVersion = version;
    mController->mGameId = gameId;
    mController->enterDMG();
}

void DMGCatalogue::OnDMGPostEventsDone(SocialEvent event, int32_t, const Fdn::Value&) {
    // A failed upload counts like a finished one, so it does not hold the waiting link back.
    if (event != SocialEvent::kTrackingPosted && event != SocialEvent::kTrackingPostFailed) return;
    if (mController) mController->onPostEventsDone();
}

void DMGCatalogue::SaveDMGCachedPage() {
    // A missing page is archived as an empty text, which loadLocalPage later treats as no page.
    const Fdn::Result<Fdn::Bytes> archive = Fdn::ArchiveRootObject(Fdn::Value(mCachedPage.value_or("")));
    if (archive.Ok() && !archive.value.empty()) mStore.Core().SaveDataForKey(archive.value, "cachedPage", true);
    if (mLogin) mLogin->saveLoginFlag();
}

void DMGCatalogue::SaveDMGCache(bool release) {
    if (mImageLoader && mImageLoader->imgLoadingFinished() && mCachedPage) {
        SaveDMGCachedPage();
        // The page in memory is dropped just after a save; if nothing was saved it stays.
        if (release) mCachedPage.reset();
        mStore.DebugLog("DMG: cached page saved");
    } else {
        mStore.DebugLog("DMG: no cached page to save");
    }
}

void DMGCatalogue::ShutdownDMG() {
    // The save comes first because it needs the loader's finished flag.
    SaveDMGCache(true);
    mImageLoader.reset();
}

void DMGCatalogue::LoadDMGCachedPage() {
    const std::optional<Fdn::Bytes> data = mStore.Core().LoadDataForKey("cachedPage", true);
    // No stored data leaves the page in memory as it is, while unreadable data clears it.
    if (!data) return;
    const Fdn::Result<Fdn::Value> page = Fdn::UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), mStore.Foundation().Classes());
    if (page.Ok() && page.value.IsString()) {
        mCachedPage = page.value.String();
        return;
    }
    mStore.DebugLog("Exception unarchiving 'cachedPage'!");
    mCachedPage.reset();
}

void DMGCatalogue::LoginDMG(int32_t gameId) {
    if (mLogin) Retire(std::shared_ptr<DMGLogin>(std::move(mLogin)));
    mLogin = std::make_unique<DMGLogin>(*this);
    mLogin->sendLoginRequest(gameId);
}

void DMGCatalogue::ReleaseDMGLogin() {
    // The login ends itself from inside its own callbacks.
    Retire(std::shared_ptr<DMGLogin>(std::move(mLogin)));
}

}  // namespace QZ::Store
