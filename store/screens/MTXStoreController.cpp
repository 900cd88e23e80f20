#include "store/screens/MTXStoreController.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/io/RegularFile.h"
#include "platform/foundation/archive/PropertyList.h"
#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/ValueJson.h"

#include "social/core/ISocialCore.h"
#include "store/context/LanguageTables.h"
#include "store/context/StoreContext.h"
#include "store/screens/MTXStoreInfo.h"
#include "store/screens/MTXStoreViewController.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
namespace UI = Platform::UI;
using Social::SocialEvent;

namespace {

constexpr double kTickSeconds = 0.025;

int32_t SellIdOf(const Fdn::Value& data) { return data["itemSellId"].IntValue(); }

// The codes the payment's own failures carry (nothing was paid, or the platform store failed):
// any other code of a purchase's end came from the server that records the payment.
bool IsPaymentCode(int32_t code) {
    switch (code) {
        case -3333: case -4444: case -5555: case -6666: case -7777: case -8888: case -9999: return true;
        default: return false;
    }
}

// A failure whose record the server refused: the payment was taken and finished, nothing of it
// is kept.
bool RecordRefused(const Fdn::Value& data) {
    const int32_t code = data["resultCode"].IntValue();
    return data[Social::kPurchaseRecordRefusedKey].IntValue() == 1 || (code < 0 && code != -1111 && !IsPaymentCode(code));
}

// A failure told as a purchase's end (a refused record, or a kept payment); the others are told
// only to the message that waited on them.
bool TellsAnEnd(const Fdn::Value& data) { return RecordRefused(data) || data["resultCode"].IntValue() == -1111; }

}  // namespace

// ---- MTXStoreController ----

MTXStoreController::MTXStoreController(StoreContext& store) : mStore(store) {
    prevOrientation = store.StatusBarOrientation();
    storeView = std::make_unique<MTXStoreViewController>(store, store.App());
    // The store's own layout, landscape by default, whatever the screen's portrait bounds.
    const MTXStoreLayout& layout = store.StoreScreens().Layout();
    window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, layout.mScreenWidth, layout.mScreenHeight));
}

MTXStoreController::~MTXStoreController() {
    mStore.Foundation().Loop().CancelTimers(this);
    if (storeView && storeView->IsViewLoaded()) storeView->GetView()->RemoveFromSuperview();
    if (window) mStore.App().RemoveWindow(window.get());
}

void MTXStoreController::Enter() {
    mStore.App().MakeKeyAndVisible(window);
    startAnimation();
    // Over the first load's message, whose list goes on loading underneath.
    mStore.StoreScreens().TellUntoldEnds(true);
}

void MTXStoreController::startAnimation() {
    m_bLoadStoreFirstTime = true;
    loadJSONFiles();
    storeView->initDlg();
    window->AddSubview(storeView->GetView());
    storeView->loadMtxProductsList();
    startLoading(kLoadingItems);
    m_currRequestId = m_listRequestId = mStore.Core().VELD_GetNewStoreItems(Social::kListenerStoreScreens);
    if (!mTimer) mTimer = mStore.Foundation().Loop().AddTimer(kTickSeconds, true, [this] { Run(); }, this);
}

void MTXStoreController::Run() {
    storeView->update();
    FinishExit();
}

void MTXStoreController::FinishExit() {
    if (!m_bExitFromStore) return;
    mStore.SetStatusBarOrientation(prevOrientation);
    m_bExitFromStore = false;
    if (mTimer) mStore.Foundation().Loop().CancelTimer(mTimer);
    mTimer = 0;
}

std::optional<Fdn::Dictionary> MTXStoreController::getFileContents(const std::string& name, const std::string& member) {
    const MTXStoreInfo* info = mStore.StoreScreens().StoreInfo();
    return LanguageTable(LoadBundleJson(mStore.Foundation().MainBundle(), name), member,
                         info ? info->m_LangCode : std::string("en"));
}

void MTXStoreController::loadJSONFiles() {
    const Fdn::Bundle& bundle = mStore.Foundation().MainBundle();
    const Fdn::Result<Fdn::Value> config =
        bundle.LoadPropertyList(mStore.StoreScreens().IsLandscape() ? "storeconfig" : "storeconfig_port");
    const bool haveConfig = config.Ok() && config.value.IsDictionary() && !config.value.GetDictionary().Empty();
    if (!haveConfig) mStore.DebugLog("Error!!!!!!Default asset settings file not found: \"storeconfig.plist\".");
    const auto fileName = [&](const char* key) {
        const Fdn::Value& name = haveConfig ? config.value.GetDictionary().Get(key) : Fdn::Value();
        return name.IsString() ? name.String() : std::string();
    };
    const auto missing = [&](const std::string& name) {
        mStore.DebugLog("Error!!!!!!Error messages file or targeted language not found: " + bundle.ResourcePath() +
                        "/" + name);
    };
    const auto table = [&](const char* key, const char* member) {
        const std::string name = fileName(key);
        std::optional<Fdn::Dictionary> found = getFileContents(name, member);
        if (!found || found->Empty()) missing(name);
        return found;
    };
    errorMessages = table("ErrorMessagesFile", "strings");
    strings = table("StringsFile", "strings");
    imageNames = table("ImageNamesFile", "image_names");
    const std::string helpFile = fileName("HelpTextFile");
    const MTXStoreInfo* info = mStore.StoreScreens().StoreInfo();
    // A language the help file lacks reads the English page, as the other text files do.
    const Fdn::Value helpPages = LoadBundleJson(bundle, helpFile);
    const Fdn::Value* help = helpPages.IsDictionary() ? helpPages.GetDictionary().Find(info ? info->m_LangCode : "en") : nullptr;
    if (!help || !help->IsString()) help = helpPages.IsDictionary() ? helpPages.GetDictionary().Find("en") : nullptr;
    helpText = help && help->IsString() ? help->String() : std::string();
    if (!help || !help->IsString()) missing(helpFile);
}

std::optional<std::string> MTXStoreController::getString(const std::string& name) const {
    if (!strings) return std::nullopt;
    const Fdn::Value* text = strings->Find(name);
    return text && text->IsString() ? std::optional<std::string>(text->String()) : std::nullopt;
}

std::string MTXStoreController::getStringOr(const std::string& name, const char* english) const {
    return getString(name).value_or(english);
}

std::string MTXStoreController::getStringWith(const std::string& name, const char* english, const std::string& value) const {
    const std::string format = getStringOr(name, english);
    const size_t at = format.find("%@");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

std::optional<std::string> MTXStoreController::getImageName(const std::string& name) const {
    if (!imageNames) return std::nullopt;
    const Fdn::Value* text = imageNames->Find(name);
    return text && text->IsString() ? std::optional<std::string>(text->String()) : std::nullopt;
}

std::string MTXStoreController::wordOfImage(const std::string& imageKey) const {
    const std::string suffix = "Img";
    if (imageKey.size() <= suffix.size() || imageKey.compare(imageKey.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    return getString(imageKey.substr(0, imageKey.size() - suffix.size())).value_or("");
}

void MTXStoreController::startLoading(int32_t state) {
    if (m_bAppPaused) return;
    loadingState = state;
    showingError = false;
    std::optional<std::string> text;
    switch (state) {
        case kLoadingItems: text = getString("LoadingItems"); break;
        case kPurchasing:
        case kPurchasingFromButton: text = getString("PurchasingItem"); break;
        case kDownloading: text = getString("DownloadingItem"); break;
        case kRestoring: text = getString("RestoringItems"); break;
        default: text = "Loading ..."; break;
    }
    storeView->showMessage(text, false);
}

void MTXStoreController::stopLoading() {
    storeView->showMessage(std::nullopt, false);
    if (!m_ForceStopLoading) storeView->loadMtxProductsList();
}

void MTXStoreController::showError(int32_t code, bool reload) {
    if (m_bAppPaused) return;
    showingError = true;
    std::optional<std::string> text;
    if (errorMessages) {
        const Fdn::Value* found = errorMessages->Find(std::to_string(code));
        if (!found || !found->IsString()) found = errorMessages->Find("-1111");
        if (found && found->IsString()) text = found->String();
    }
    if (reload) storeView->loadMtxProductsList();
    storeView->showMessage(text, true);
}

void MTXStoreController::enterForeground() {
    if (window) mStore.App().MakeKeyAndVisible(window);
}

void MTXStoreController::enterBackground() {
    if (MTXStoreInfo* info = mStore.StoreScreens().StoreInfo()) info->SaveStatusData();
}

// ---- MTXStoreScreens ----

MTXStoreScreens::MTXStoreScreens(StoreContext& store) : mStore(store) {
    mStore.Core().VELD_RegisterListener(
        [this](SocialEvent event, int32_t id, const Fdn::Value& data) { OnStoreEvent(event, id, data); },
        Social::kListenerStoreScreens);
    LoadUntold();
}

MTXStoreScreens::~MTXStoreScreens() {
    mStore.Core().VELD_UnregisterListener(Social::kListenerStoreScreens);
    mController.reset();
    mInfo.reset();
}

std::string MTXStoreScreens::OrientedImage(const std::string& name) const {
    if (mbLandscape || name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) return name;
    return name.substr(0, name.size() - 4) + "_port.png";
}

MTXStoreInfo& MTXStoreScreens::CreateStoreInfo() {
    if (mInfo) mStore.Retire(std::shared_ptr<MTXStoreInfo>(std::move(mInfo)));
    mInfo = std::make_unique<MTXStoreInfo>(mStore);
    return *mInfo;
}

MTXStoreController& MTXStoreScreens::CreateController() {
    if (mController) mStore.Retire(std::shared_ptr<MTXStoreController>(std::move(mController)));
    mController = std::make_unique<MTXStoreController>(mStore);
    return *mController;
}

void MTXStoreScreens::OpenStore() {
    CreateStoreInfo().m_LangCode = mStore.Core().GetUserLanguageCode();
    CreateController().Enter();
}

void MTXStoreScreens::TellUntoldEnds(bool overLoading) {
    if (mUntold.empty() || !mController || mController->m_bAppPaused) return;
    if (mController->storeView->msgView && !overLoading) return;
    std::string text;
    const std::vector<UntoldEnd> untold = std::exchange(mUntold, {});
    SaveUntold();
    for (const UntoldEnd& end : untold) {
        std::optional<std::string> told;
        if (end.mGrantedSellId) {
            told = mController->getStringOr("PurchaseRecorded", "A purchase made while the shop was closed was recorded: the item is yours.");
            mGrantsToShow.push_back(end.mGrantedSellId);
        } else {
            told = PurchaseEndText(end.mFailure, end.mbNotSent);
        }
        if (!told || text.find(*told) != std::string::npos) continue;
        text += (text.empty() ? "" : "\n\n") + *told;
    }
    if (!text.empty()) ShowResultText(text);
    GrantUntoldItems();
}

std::string MTXStoreScreens::UntoldPath() const {
    const std::string& documents = mStore.Foundation().DocumentsPath();
    return documents.empty() ? std::string() : documents + "/" + kUntoldFile;
}

namespace {

// The text well-formed and cut to at most `bytes` on a character's boundary: a cut inside a
// character would leave bytes the screen shows as U+FFFD and the file's reader refuses.
std::string KeptText(std::string_view text, size_t bytes) {
    std::string kept = Fdn::Detail::WellFormedUtf8(text);
    if (kept.size() <= bytes) return kept;
    size_t cut = bytes;
    while (cut > 0 && (uint8_t(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    return kept;
}

}  // namespace

Fdn::Value MTXStoreScreens::KeptFailure(const Fdn::Value& failure) {
    static constexpr const char* kKeys[] = {"resultCode", "itemSellId", Social::kPurchaseRecordRefusedKey,
                                            Social::kPurchaseTransactionKey, Social::kPurchaseRefusalMessageKey};
    static_assert(std::size(kKeys) == kUntoldFailureTexts, "the file's bound counts every kept text");
    Fdn::Dictionary kept;
    for (const char* key : kKeys) {
        const Fdn::Value& value = failure[key];
        if (value.IsString()) kept.Set(key, Fdn::Value(KeptText(value.String(), kUntoldReasonBytes)));
        else if (value.IsNumber()) kept.Set(key, Fdn::Value(value.IntValue()));
    }
    return Fdn::Value(std::move(kept));
}

void MTXStoreScreens::HoldUntold(UntoldEnd end) {
    if (!end.mGrantedSellId) end.mFailure = KeptFailure(end.mFailure);
    // A failure that tells nothing would only take the place of one that does.
    if (!end.mGrantedSellId && !TellsAnEnd(end.mFailure)) return;
    mUntold.push_back(std::move(end));
    if (mUntold.size() > kUntoldKept) mUntold.erase(mUntold.begin(), mUntold.end() - kUntoldKept);
    SaveUntold();
}

// {"ends": [{"failure": {...}, "notSent": bool} or {"granted": sellId}]}. A file that cannot be
// read as that is kept aside and nothing is told of it; an entry of another shape is skipped.
std::vector<MTXStoreScreens::UntoldEnd> MTXStoreScreens::ReadUntoldEnds(const std::string& path) {
    std::vector<UntoldEnd> ends;
    std::string bytes;
    const IO::FileRead read = IO::ReadRegularFile(path.c_str(), kUntoldFileBytes, bytes);
    if (read == IO::FileRead::kMissing) return ends;
    // An ill-formed sequence (a text cut inside a character) is read as U+FFFD, as the screen
    // would show it, rather than costing every end of the file.
    const auto parsed = read == IO::FileRead::kRead ? Fdn::ValueFromJson(Fdn::Detail::WellFormedUtf8(bytes))
                                                     : Fdn::Result<Fdn::Value>::Fail(IO::FileReadText(read));
    if (!parsed.Ok() || !parsed.value["ends"].IsArray()) {
        IO::KeepDamagedFileAside(path, parsed.Ok() ? "no ends" : parsed.error);
        return ends;
    }
    for (const Fdn::Value& entry : parsed.value["ends"].GetArray()) {
        if (entry["granted"].IsInt() && entry["granted"].IntValue() > 0) {
            ends.push_back({{}, entry["granted"].IntValue(), false});
        } else if (entry["failure"].IsDictionary()) {
            Fdn::Value failure = KeptFailure(entry["failure"]);
            if (TellsAnEnd(failure)) ends.push_back({std::move(failure), 0, entry["notSent"].IsBool() && entry["notSent"].BoolValue()});
        }
    }
    if (ends.size() > kUntoldKept) ends.erase(ends.begin(), ends.end() - kUntoldKept);
    return ends;
}

void MTXStoreScreens::LoadUntold() {
    const std::string path = UntoldPath();
    if (!path.empty()) mUntold = ReadUntoldEnds(path);
}

void MTXStoreScreens::SaveUntold() const {
    const std::string path = UntoldPath();
    if (path.empty()) return;
    if (mUntold.empty()) {
        std::remove(path.c_str());
        return;
    }
    const std::optional<std::string> text = UntoldEndsText(mUntold);
    if (!text || !Fdn::WriteFileAtomically(path, Fdn::Bytes(text->begin(), text->end()), 0600))
        mStore.DebugLog("Untold purchase ends not saved");
}

std::optional<std::string> MTXStoreScreens::UntoldEndsText(const std::vector<UntoldEnd>& untold) {
    Fdn::Array ends;
    for (const UntoldEnd& end : untold) {
        Fdn::Dictionary entry;
        if (end.mGrantedSellId) {
            entry.Set("granted", Fdn::Value(end.mGrantedSellId));
        } else {
            entry.Set("failure", end.mFailure);
            entry.Set("notSent", Fdn::Value(end.mbNotSent));
        }
        ends.emplace_back(std::move(entry));
    }
    Fdn::Dictionary file;
    file.Set("ends", Fdn::Value(std::move(ends)));
    auto text = Fdn::ValueToJson(Fdn::Value(std::move(file)), true);
    if (!text.Ok()) return std::nullopt;
    return std::move(text.value);
}

void MTXStoreScreens::GrantUntoldItems() {
    if (!mController || !mInfo || !mInfo->mtxItemsList) return;
    for (const int32_t sellId : std::exchange(mGrantsToShow, {})) mController->storeView->itemGrantedAside(sellId);
}

void MTXStoreScreens::ReleaseMTXStoreGlobals() {
    // A controller leaving the store is released before its timer ticks again: the status bar
    // gets its orientation back here, before the game hears that the store closed.
    if (mController) mController->FinishExit();
    mHeldResult.reset();
    mHeldText.reset();
    if (mInfo) mInfo->SaveStatusData();
    // Released from inside their own calls (the Exit button, an alert): they go on the next turn.
    if (mInfo) mStore.Retire(std::shared_ptr<MTXStoreInfo>(std::move(mInfo)));
    if (mController) mStore.Retire(std::shared_ptr<MTXStoreController>(std::move(mController)));
}

void MTXStoreScreens::ExitMTXStore() {
    ReleaseMTXStoreGlobals();
    mStore.Core().VELD_NotifyGame(SocialEvent::kStoreClosed, 0, Fdn::Value());
}

void MTXStoreScreens::NotifyMTXItemReady(int32_t sellId) {
    Fdn::Dictionary data;
    data.Set("itemSellId", Fdn::Value(std::to_string(sellId)));
    mStore.Core().VELD_NotifyGame(SocialEvent::kStoreItemReady, 0, Fdn::Value(std::move(data)));
}

void MTXStoreScreens::ShowMTXStoreError(int32_t code, bool reload) {
    if (mController) mController->showError(code, reload);
}

void MTXStoreScreens::StartMTXStoreLoading(int32_t state) {
    if (mController) mController->startLoading(state);
}

void MTXStoreScreens::MTXStoreDidBecomeActive() {
    if (mController && !mController->m_bMGLaunchedInternal) mController->resumeApp();
}

void MTXStoreScreens::MTXStoreWillEnterForeground() {
    if (!mController || mController->m_bMGLaunchedInternal) return;
    mController->m_bAppPaused = false;
    if (!mController->m_bLoadStoreFirstTime) mController->enterForeground();
    if (mHeldResult) ShowMTXStoreError(*std::exchange(mHeldResult, std::nullopt), false);
    if (mHeldText) ShowResultText(*std::exchange(mHeldText, std::nullopt));
    TellUntoldEnds();
}

void MTXStoreScreens::MTXStorePauseApp() {
    if (mController && !mController->m_bMGLaunchedInternal) mController->pauseApp();
}

void MTXStoreScreens::CheckMTXStoreSupport() {
    if (!mController) return;
    MTXStoreController& controller = *mController;
    const bool firstLoadOver = !controller.m_bLoadStoreFirstTime;
    controller.stopLoading();
    if (mStore.Core().IsMTXStoreSupported() || firstLoadOver) return;
    if (mInfo && mInfo->mtxItemsList && !mInfo->mtxItemsList->empty()) {
        controller.m_bLowVersionMessage = true;
        controller.storeView->showMessage(controller.getString("LowVersionMsg"), true);
    } else {
        controller.m_bLowVersionError = true;
        ShowMTXStoreError(-9999, true);
    }
}

void MTXStoreScreens::MTXStoreDidEnterBackground() {
    if (!mController || mController->m_bMGLaunchedInternal) return;
    MTXStoreController& controller = *mController;
    controller.m_bAppPaused = true;
    if (controller.m_bLoadStoreFirstTime) {
        CheckMTXStoreSupport();
        controller.m_bExitFromStore = true;
        ExitMTXStore();
        return;
    }
    if (controller.loadingState == kDownloading || controller.loadingState == kRestoring) {
        controller.m_ForceStopLoading = true;
        mStore.Core().CancelCoreRequest(controller.m_currRequestId);
        if (controller.loadingState == kDownloading) CheckMTXStoreSupport();
        controller.storeView->clearRestoreList();
    }
    // A purchase under way goes on (the platform finishes its payment, the core records it): its
    // message stays and shows the purchase's end.
    controller.enterBackground();
}

void MTXStoreScreens::ShowResult(int32_t code) {
    if (!mController) return;
    // No message goes up in the background: the result waits for the foreground.
    if (mController->m_bAppPaused) mHeldResult = code;
    else ShowMTXStoreError(code, false);
}

void MTXStoreScreens::ShowResultText(const std::string& text) {
    if (!mController) return;
    if (mController->m_bAppPaused) {
        mHeldText = text;
        return;
    }
    mController->showingError = true;
    mController->storeView->showMessage(text, true);
}

bool MTXStoreScreens::NotSent(int32_t requestId) { return mStore.Core().GetRequestEnd(requestId) == Social::RequestEnd::kNotSent; }

std::optional<std::string> MTXStoreScreens::PurchaseEndText(const Fdn::Value& data, bool notSent) const {
    if (!mController) return std::nullopt;
    const MTXStoreController& controller = *mController;
    const int32_t code = data["resultCode"].IntValue();
    if (RecordRefused(data)) {
        // Taken and finished: nothing of it is kept, and the person needs what to quote. A free
        // item took no payment.
        const int32_t index = controller.storeView->findItemIndex(SellIdOf(data));
        const bool free = index >= 0 && (*mInfo->mtxItemsList)[size_t(index)]->m_bFreeItem;
        std::string text = free ? controller.getStringOr("FreeRecordRefused", "The server refused to record this item: it was not given.")
                                : controller.getStringOr("RecordRefused",
                                                         "The store took your payment, but the server refused to record this purchase: the item was not given.");
        const std::string reason = data[Social::kPurchaseRefusalMessageKey].IsString() ? data[Social::kPurchaseRefusalMessageKey].String() : "";
        if (!reason.empty()) text += "\n" + controller.getStringWith("RefusalReason", "The server said: %@", reason);
        const std::string transaction = data[Social::kPurchaseTransactionKey].IsString() ? data[Social::kPurchaseTransactionKey].String() : "";
        if (!transaction.empty())
            text += "\n" + controller.getStringWith("TransactionToQuote", "Transaction to quote: %@", transaction);
        return text;
    }
    if (code == -1111 && notSent)
        return controller.getStringOr("PaymentNotSent",
                                      "The purchase's record was not sent: your payment is kept and will be recorded at your next try.");
    if (code == -1111)
        return controller.getStringOr("PaymentKept",
                                      "The server did not answer: your payment is kept and will be recorded at your next try.");
    return std::nullopt;
}

void MTXStoreScreens::OnStoreEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    if (!mController) {
        // The store is closed: what became of a payment is told when it opens.
        if (event == SocialEvent::kPurchaseFailed) HoldUntold({data, 0, NotSent(requestId)});
        else if (event == SocialEvent::kPurchaseRecorded && data["granted"].BoolValue()) HoldUntold({{}, SellIdOf(data), false});
        return;
    }
    MTXStoreViewController& screen = *mController->storeView;
    // Only the message that waits on a request is changed by its events: a late answer, or the
    // end of a request given up, leaves a message with a button to its button.
    const bool awaited = screen.awaits(requestId);
    // The item list or the restore the message waits for got no answer (36), or the list was
    // refused (8): the message ends with the failure, which its button closes.
    if (event == SocialEvent::kRequestTimedOut || event == SocialEvent(8)) {
        if (!awaited) return;
        if (mController->loadingState == kLoadingItems) {
            ShowMTXStoreError(event == SocialEvent(8) ? data.IntValue() : -1111, true);
        } else if (mController->loadingState == kRestoring && !screen.restoreDownloading) {
            ShowMTXStoreError(-6666, false);
        } else if (event == SocialEvent::kRequestTimedOut &&
                   (mController->loadingState == kDownloading || screen.restoreDownloading)) {
            // An install without an answer fails: a restore goes on with its next item, a lone
            // install tells its failure.
            const bool restoring = screen.restoreDownloading;
            screen.itemDownloaded(screen.dItemSellId, false);
            if (!restoring) ShowResult(-1111);
        }
        return;
    }
    switch (event) {
        case SocialEvent::kStoreItemList: {
            // An answer overtaken by a newer list request is not the list on show.
            if (!mInfo || requestId != mController->m_listRequestId) return;
            std::vector<std::shared_ptr<Social::MTXProduct>> items;
            if (data.IsArray())
                for (const Fdn::Value& element : data.GetArray())
                    if (auto item = element.As<Social::MTXProduct>(Social::MTXProduct::kClassName)) items.push_back(item);
            mInfo->mtxItemsList = std::move(items);
            // A list answer ends only its loading message.
            if (awaited || !screen.msgView) CheckMTXStoreSupport();
            else screen.loadMtxProductsList();
            GrantUntoldItems();
            break;
        }
        case SocialEvent::kPurchaseRecorded:
        case SocialEvent::kPurchaseFailed: {
            const int32_t sellId = screen.purchaseEnded(requestId, SellIdOf(data));
            const bool granted = event == SocialEvent::kPurchaseRecorded && data["granted"].BoolValue();
            const bool notSent = NotSent(requestId);
            const std::optional<std::string> told =
                event == SocialEvent::kPurchaseFailed ? PurchaseEndText(data, notSent) : std::nullopt;
            if (awaited) {
                screen.itemPurchased(sellId, granted);
                if (told) ShowResultText(*told);
                else if (event == SocialEvent::kPurchaseFailed) ShowResult(data["resultCode"].IntValue());
            } else if (granted) {
                screen.itemGrantedAside(sellId);
            } else if (told) {
                // A payment taken whose wait was given up: where it went is told all the same,
                // once the message on show is closed.
                HoldUntold({data, 0, notSent});
            }
            // Told now unless a message is up, else once it closes.
            TellUntoldEnds();
            break;
        }
        case SocialEvent::kItemDownloaded:
            // The install's content is in place: the item's state is kept.
            if (mInfo) mInfo->updateItemStatus(SellIdOf(data), kItemInstalled);
            if (awaited) screen.itemDownloaded(SellIdOf(data), true);
            else if (screen.itemsView) screen.itemsView->ReloadData();
            break;
        case SocialEvent::kItemDownloadFailed:
            if (awaited) screen.itemDownloaded(SellIdOf(data), false);
            break;
        case SocialEvent::kRestoreFinished:
            if (awaited) screen.itemsRestored(data.IsArray() ? data.GetArray() : Fdn::Array());
            break;
        case SocialEvent::kRestoreFailed:
            if (!awaited) break;
            screen.clearRestoreList();
            ShowResult(data["resultCode"].IntValue());
            break;
        default: break;
    }
}

}  // namespace QZ::Store
