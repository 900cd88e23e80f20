// The social core's start-up, configuration and response path: the lazy start from the
// Info.plist, the deployment's hosts, the IAC configuration, the shutdown, and the turning of
// each answer record into events.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "platform/uikit/AlertView.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/ISocialSession.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

constexpr const char* kSdkVersion = "4.3.1";
// The kinds of the "DL" configuration: the store and banner requests.
bool IsDLKind(CoreRequestKind kind) {
    switch (kind) {
    case CoreRequestKind::kGetAvailableItems:
    case CoreRequestKind::kGetPurchasedItems:
    case CoreRequestKind::kRecordRestoredPurchase:
    case CoreRequestKind::kGetBanners:
    case CoreRequestKind::kGetMTXGameCategories:
    case CoreRequestKind::kGetFreeDownloadedItems:
        return true;
    default:
        return false;
    }
}

// "#.#.#": three non-empty runs of decimal digits.
bool IsBundleVersion(const std::string& version) {
    int parts = 1;
    size_t run = 0;
    for (const char c : version) {
        if (c == '.') {
            if (run == 0) return false;
            ++parts;
            run = 0;
        } else if (c >= '0' && c <= '9') {
            ++run;
        } else {
            return false;
        }
    }
    return parts == 3 && run > 0;
}

bool IsTempestKind(int32_t kind) { return kind >= 54 && kind <= 70; }

int32_t RecordInt(const Fdn::Dictionary& record, const char* key) {
    const Fdn::Value* value = record.Find(key);
    return value ? value->IntValue() : 0;
}

bool IsFlagged(const Fdn::Dictionary& record, const char* key) {
    const Fdn::Value* flag = record.Find(key);
    return flag && flag->BoolValue();
}

// A failure record made for a queued request that never went out.
bool IsDroppedRecord(const Fdn::Dictionary& record) { return IsFlagged(record, "dropped"); }

// A director or uid request the core put in front of a request, under that request's id.
bool IsIdentityRecord(const Fdn::Dictionary& record) {
    const int32_t kind = RecordInt(record, "currState");
    return RecordInt(record, "moduleId") < 1 &&
           (kind == int32_t(CoreRequestKind::kGetDirectionByBundle) || kind == int32_t(CoreRequestKind::kGetLatestUid));
}

struct ServiceEntry {
    const char* mName;
    std::string ServiceBases::*mBase;
    const char* mMarker;
};

// In the order the director's answer is applied.
constexpr ServiceEntry kServices[] = {
    {"z2e", &ServiceBases::mZ2e, "/z2e/"},          {"user", &ServiceBases::mUser, "/user/"},
    {"product", &ServiceBases::mProduct, "/product/"}, {"drm", &ServiceBases::mDrm, "/drm/"},
    {"tracking", &ServiceBases::mTracking, "/tracking/"}, {"director", &ServiceBases::mDirector, "/director/"},
    {"tempest", &ServiceBases::mTempest, "/tq/"},     {"cipgl", &ServiceBases::mCipgl, "/cipgl/"},
};

}  // namespace

std::string SocialContext::GetServiceBaseURL(const std::string& environment, const std::string& service) const {
    const char* key = service == "director" ? "director" : service == "akamai" ? "assetCDN" : nullptr;
    if (!key || !mpFoundation) return kPlaceholderBase;
    const char* row = (environment == "test" || environment == "dev") ? "dev"
                      : environment == "int"                         ? "int"
                      : environment == "stage"                       ? "stage"
                                                                     : "live";
    const Fdn::Value& deployment = mpFoundation->MainBundle().ObjectForInfoDictionaryKey("SocialDeployment");
    const Fdn::Value& rows = deployment[key];
    const Fdn::Value& host = rows[row];
    return host.IsString() && !host.String().empty() ? host.String() : std::string(kPlaceholderBase);
}

void SocialContext::CheckMTXController() {
    if (mbStarting) return;
    if (mbControllerStarted) {
        if (!mController->bProcessStarted && !mController->IsTimerRunning()) {
            CoreMainLog("Attempting to start server");
            mController->StartTimer();
        }
        return;
    }
    mbStarting = true;
    mbControllerStarted = true;
    mController->Start();
    mHasPaidStoreItems = true;

    const auto infoValue = [&](const char* key) -> const Fdn::Value& {
        static const Fdn::Value kNone;
        return mpFoundation ? mpFoundation->MainBundle().ObjectForInfoDictionaryKey(key) : kNone;
    };
    const Fdn::Value& environment = infoValue("ServerEnvironment");
    if (!environment.IsString()) {
        CoreMainLog("WARNING: ServerEnvironment is not specified in the info.plist file. SDK is connecting to live server.");
        mServerEnvironment = "live";
    } else {
        mServerEnvironment = environment.String();
        if (const size_t custom = mServerEnvironment.find("-custom"); custom != std::string::npos) {
            mServerEnvironment.resize(custom);
            mbCustomEnvironment = true;
        }
    }
    ServiceBases& bases = mController->mBases;
    for (const ServiceEntry& service : kServices) bases.*service.mBase = GetServiceBaseURL(mServerEnvironment, service.mName);
    mAssetBase = GetServiceBaseURL(mServerEnvironment, "akamai");
    bases.mServerEnvironment = mServerEnvironment;

    const Fdn::Value& debug = infoValue("DebugEnabled");
    if (!debug.IsNull() && debug.BoolValue()) {
        if (mpFoundation) mpFoundation->Log().SetDebugEnabled(true);
        CoreMainLog("WARNING: Debug is enabled.");
    }
    const Fdn::Value& cacheTime = infoValue("CacheTime");
    mCacheTime = cacheTime.IsNull() ? 3600 : cacheTime.IntValue();

    if (mpFoundation) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        Fdn::Log& log = mpFoundation->Log();
        log.Always(std::string("VELD SDK Version: ") + kSdkVersion);
        log.Always(std::string("SDK BUILD: ") + __DATE__ + " " + __TIME__);
        log.Always("Phone Model: " + GetDeviceModel());
        log.Always(std::string("Phone Name: ") + host);
        log.Always("Phone System Name: Linux");
    }
    GetChainedRequestManager();
    if (!mCoreUserInfo) {
        mCoreUserInfo = std::make_shared<CoreUserInfo>();
        CoreMainLog("CheckMTXUserInfo: QZMobileUId is: " + (mCoreUserInfo->m_QZUID ? *mCoreUserInfo->m_QZUID : "(null)"));
    }

    ConfigureSocialInfo();
    if (mCatalogueHooks.LoadDMGCachedPage) mCatalogueHooks.LoadDMGCachedPage();

    // The version the backend is told must be "#.#.#": another is a build mistake, kept readable.
    const Fdn::Value& version = infoValue("CFBundleVersion");
    mCoreUserInfo->m_AppVersion = version.IsNull() ? std::nullopt : std::optional<std::string>(version.Describe());
    if (!IsBundleVersion(version.IsString() ? version.String() : std::string())) {
        mConfigurationError = "************ BundleVersion not in #.#.# format! Check the app Info.plist. ************";
        if (mpFoundation) mpFoundation->Log().Always(mConfigurationError);
    }
    if (!mCoreUserInfo->m_LangCode) mCoreUserInfo->m_LangCode = "en";

    if (!mController->isHWIDReqInQ())
        mController->addState(CoreRequestKind::kGetDirectionByBundle, mController->getNextRequestId());
    mIACConfiguration = -1;
    // A cache made before the start is newer than its file (the account layer's session clear
    // among it): reading the file again would bring back what that dropped.
    if (mpFoundation && !mKappaData) {
        QZMTX_KAPPAData& cache = CreateKappaData();
        if (!cache.load()) cache.save();
    }
    mController->StartTimer();
    mbStarting = false;
}

void SocialContext::SetSocialInfo(Social_Info* session) {
    mpSocialInfo = session;
    mpSocialSession = session;
    if (mbControllerStarted) ConfigureSocialInfo();
}

void SocialContext::ConfigureSocialInfo() {
    if (!mpSocialInfo && mpFoundation && mpServices) {
        mOwnedSocialInfo = std::make_unique<Social_Info>(*this, *mpFoundation, *mpServices);
        mpSocialInfo = mOwnedSocialInfo.get();
        mpSocialSession = mpSocialInfo;
    }
    if (!mpSocialInfo) return;
    const Fdn::Value version =
        mpFoundation ? mpFoundation->MainBundle().ObjectForInfoDictionaryKey("CFBundleVersion") : Fdn::Value();
    mpSocialInfo->setGameVersion(version.IsNull() ? std::nullopt : std::optional<std::string>(version.Describe()));
    std::string platform = GetDeviceModel();
    for (char& c : platform) c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    mpSocialInfo->setPlatform(platform);
    CoreMainLog("Social Platform: " + platform);
    if (mCoreUserInfo && mCoreUserInfo->m_TempestGameCode && !mCoreUserInfo->m_TempestGameCode->empty() &&
        mCoreUserInfo->m_FacebookAppId && !mCoreUserInfo->m_FacebookAppId->empty())
        mpSocialInfo->initSocial(*mCoreUserInfo->m_FacebookAppId);
}

void SocialContext::ReplaceServiceURLsInPendingRequests() {
    const ServiceBases& bases = mController->mBases;
    for (const ServiceEntry& service : kServices)
        mController->replaceServerURLInPendingRequests(GetServiceBaseURL(mServerEnvironment, service.mName),
                                                       bases.*service.mBase, service.mMarker);
}

bool SocialContext::SetIACConfiguration(int32_t configuration) {
    CheckMTXController();
    if (mIACConfiguration == -1 || mIACConfiguration == configuration) {
        mIACConfiguration = configuration;
        return true;
    }
    const char* warning = "Warning!!!!!!Game can set and use only one IAC configuration either DL or UI.";
    if (mpFoundation) mpFoundation->Log().Always(warning);
    return false;
}

bool SocialContext::IsRequestAllowedByConfiguration(int32_t requestId, CoreRequestKind kind) {
    if (mListeners.VELD_IsRequestMapped(requestId)) return true;
    if (mIACConfiguration == -1 && IsDLKind(kind)) SetIACConfiguration(0);
    return !(mIACConfiguration == 1 && IsDLKind(kind));
}

int SocialContext::InitNimbus(bool socialAuthentication, bool /*ignored*/) {
    InitKappaModule();
    mbSocialAuthentication = socialAuthentication;
    StartAutoLogin();
    return 1;
}

int32_t SocialContext::StartAutoLogin() {
    InitKappaModule();
    const int32_t requestId = getNextRequestId();
    mListeners.VELD_NotifyGame(SocialEvent(117), 0, Fdn::Value());
    StartAutoLoginChain(requestId);
    return requestId;
}

int SocialContext::ShutdownMTXController() {
    if (mKappaData) mKappaData->save();
    ClearCategoryBadges(mCurrentCategory.value_or(""));
    SaveProductsCache();
    mController->iCurrState = int32_t(CoreRequestKind::kStopTimer);
    if (QZ::Platform::UI::AlertView* alert = GetMessageAlert()) alert->DismissWithClickedButtonIndex(0, false);
    if (mCatalogueHooks.ShutdownDMG) mCatalogueHooks.ShutdownDMG();
    mStoreCatalogue.clear();
    mCatalogueKeys.clear();
    mCatalogueOtherValues.Clear();
    mItemList.clear();
    mRestoredItems.clear();
    mController->paramsDictionary.Clear();
    for (MTX_Module* module : mCoreModules)
        if (module) module->setModuleId(0);
    mCoreModules.clear();
    mChainedRequestManager.reset();
    ClearServerSwitches();
    return 1;
}

bool SocialContext::ProcessResponse(const Fdn::Dictionary& response) {
    CoreController& controller = *mController;
    controller.bResponseInPending = true;
    const auto kind = CoreRequestKind(RecordInt(response, "state"));
    const int32_t moduleId = RecordInt(response, "moduleId");
    const int32_t moduleState = RecordInt(response, "moduleState");
    const int32_t requestId = RecordInt(response, "requestId");
    const Fdn::Value* error = response.Find("error");
    const Fdn::Value* download = response.Find("download");
    std::optional<std::string> itemIdentifier;
    if (const Fdn::Value* identifier = response.Find("itemIdentifier"); identifier && identifier->IsString())
        itemIdentifier = identifier->String();
    controller.mItemSellId = RecordInt(response, "itemSellId");
    // Each answer carries the next step of the request that waited for it, taken when it was sent:
    // another uid request queued meanwhile does not change it.
    if (response.Find("returnState")) {
        controller.iReturnState = RecordInt(response, "returnState");
        const Fdn::Value& returnParams = response.Get("returnParams");
        controller.mReturnParams = returnParams.IsDictionary() ? returnParams.GetDictionary() : Fdn::Dictionary();
    }
    CoreMainLog("*************************Processing Response: Begin********************");
    CoreMainLog("REQUEST ID: " + std::to_string(requestId));

    mpCurrentResponse = &response;
    mCurrentModuleId = moduleId;
    mCurrentModuleState = moduleState;
    const Fdn::Value& body = response.Get("response");
    const bool failed = error && error->BoolValue();
    if (failed) {
        SetRequestEnd(requestId, IsDroppedRecord(response) || IsFlagged(response, "notSent") ? RequestEnd::kNotSent
                                                                                             : RequestEnd::kNoAnswer);
        HandleFailedResponse(kind, requestId, moduleId, moduleState);
    } else if (download && download->BoolValue()) {
        DownloadItemCallback(kind, body.IsBytes() ? &body.GetBytes() : nullptr, requestId, itemIdentifier);
    } else {
        const std::string text = body.IsString() ? body.String()
                                 : body.IsBytes() ? std::string(body.GetBytes().begin(), body.GetBytes().end())
                                                  : std::string();
        NetworkHandler_CallBack(kind, text, requestId, moduleId, moduleState, itemIdentifier);
    }

    mpCurrentResponse = nullptr;
    // The social server answers again (an answer it could read): payments whose record went
    // unanswered are recorded again, once for this recovery.
    const bool unread = std::exchange(mbAnswerUnread, false);
    if (!failed && !unread && mbRecordUnanswered && mStoreObserver && !IsRecordSignInUnderWay()) {
        mbRecordUnanswered = false;
        mStoreObserver->retryUnrecorded();
        // Recorded again under the ids the observer gave them: the records now hold those ids,
        // and the kept ones no record holds go back.
        const std::set<int32_t> kept = std::move(mKeptPaymentIds);
        mKeptPaymentIds.clear();
        for (const int32_t id : kept) ReleaseUnheldRequestId(id);
    }
    if (kind != CoreRequestKind::kGetTempestUserList) controller.bResponseInPending = false;
    // The transfer is gone with its answer, releasing the queue when it held it; a request that
    // never went out has none (and another of its id may be running).
    if (!IsDroppedRecord(response)) controller.RemoveNetworkObject(requestId);
    // A director answer does not end the request queued behind it under the same id, nor does a
    // failed record end its kept payment, which may be recorded under it again.
    if (!controller.HoldsRequestId(requestId) && !HoldsPaymentId(requestId)) controller.networkRequests.Release(requestId);
    CoreMainLog("*************************Processing Response: End********************");
    return true;
}

int SocialContext::NetworkHandler_CallBack(CoreRequestKind kind, const std::string& text, int32_t requestId,
                                           int32_t moduleId, int32_t moduleState,
                                           const std::optional<std::string>& itemIdentifier) {
    (void)moduleId;
    (void)moduleState;
    (void)itemIdentifier;
    if (kind == CoreRequestKind::kTempestCall) {
        SendEventToGame(SocialEvent(91), requestId, Fdn::Value(text));
        return 0;
    }
    if (IsTempestKind(int32_t(kind))) {
        HandleTempestResponse(kind, text, requestId);
        return 0;
    }
    CoreMainLog("Response Received");
    std::optional<Fdn::Dictionary> answer;
    if (auto parsed = Fdn::ValueFromJson(text); parsed.Ok() && parsed.value.IsDictionary())
        answer = parsed.value.GetDictionary();
    CoreMainLog("CoreMain::NetworkHandler_CallBack, cpData:\n>>>>>>>>>>>>>>>>>>\n" + text + "\n<<<<<<<<<<<<<<<<<<");
    int32_t code = 0;
    if (!answer && kind != CoreRequestKind::kApiCall)
        code = -1;
    else if (answer)
        code = answer->Get("resultCode").IntValue();
    if (answer)
        if (const Fdn::Value* message = answer->Find("userMessage")) {
            const int32_t parent = GetChainedRequestManager().getParentRequestIdOfChildRequestId(requestId);
            mErrorMessageLog.logMessage(message->IsNull() ? std::nullopt : std::optional<std::string>(message->Describe()),
                                        parent >= 0 ? parent : requestId);
        }
    CoreMainLog("Result Code: " + std::to_string(code));
    // A module request's module tells its own end. An answer that cannot be read is no answer: a
    // payment's record keeps its payment; other kinds end as failed, their outcome not known.
    const RequestEnd end = kind == CoreRequestKind::kApiCall ? RequestEnd::kNotFailed : AnswerEnd(200, answer.has_value(), code);
    if (end != RequestEnd::kNotFailed) SetRequestEnd(requestId, end);
    if (end == RequestEnd::kNoAnswer) mbAnswerUnread = true;
    if (end == RequestEnd::kNoAnswer && kind == CoreRequestKind::kRecordPurchase) {
        EndUnrecordedPurchase(requestId, mController->mItemSellId,
                              mpCurrentResponse ? mpCurrentResponse->Get("purchase") : Fdn::Value());
    } else {
        HandleJsonAnswer(kind, answer ? &*answer : nullptr, code, requestId, text);
    }
    while (GetChainedRequestManager().hasCompletedChainedRequests())
        GetChainedRequestManager().sendCompletedChainedRequestEvents();
    CoreMainLog("End of CallBack");
    return 0;
}

void SocialContext::HandleFailedResponse(CoreRequestKind kind, int32_t requestId, int32_t moduleId, int32_t moduleState) {
    CoreController& controller = *mController;
    const Fdn::Value none;
    const auto facebookCheck = [&] {
        if (mbFacebookLoginWaiting) DispatchCoreEvent(SocialEvent(66), requestId, none);
    };
    // The return state is the answer record's own (a request that never went out carries the one
    // it was queued with).
    const bool dropped = mpCurrentResponse && IsDroppedRecord(*mpCurrentResponse);
    const int32_t returnState = controller.iReturnState;
    // An identity request whose asker's request ends otherwise says nothing: one cancelled with
    // its answer in hand, or one with a request of its id behind it that was dropped (the
    // background hook) and ends on its own.
    const bool endsElsewhere =
        IsCurrentResponseCancelled() || (!dropped && controller.HasDroppedResponseFor(requestId));
    switch (kind) {
    case CoreRequestKind::kTempestCall:
        SendEventToGame(SocialEvent(92), requestId, Fdn::Value("-1000"));
        return;
    case CoreRequestKind::kRecordPurchase: {
        // Paid, and its record never answered: the observer keeps the transaction to record it
        // again, and the asker hears that the purchase failed (its wait ends; never "cancelled").
        const Fdn::Value purchase = mpCurrentResponse ? mpCurrentResponse->Get("purchase") : Fdn::Value();
        EndUnrecordedPurchase(requestId, controller.mItemSellId, purchase);
        if (mpCurrentResponse && IsFlagged(*mpCurrentResponse, "unauthorized")) SignInAgainForRecord(purchase);
        return;
    }
    case CoreRequestKind::kLogEvent:
        if (controller.mbForcedUpload) {
            SendEventToGame(SocialEvent::kRequestTimedOut, requestId, none);
            controller.mbForcedUpload = false;
        }
        return;
    case CoreRequestKind::kGetLatestUidForLogin: {
        Fdn::Dictionary data;
        data.Set("resultCode", "-1");
        DispatchCoreEvent(SocialEvent(162), requestId, Fdn::Value(std::move(data)));
        return;
    }
    case CoreRequestKind::kGetLatestUid:
        // Whoever waits for the uid (a chain among them) hears of the failure; only the director
        // kind waits silently. The request that waited for it is not queued any more.
        if (returnState != int32_t(CoreRequestKind::kGetDirectionByBundle) && !endsElsewhere) {
            // The request that waited for the uid never left.
            if (returnState != 0) SetRequestEnd(requestId, RequestEnd::kNotSent);
            DispatchCoreEvent(SocialEvent::kRequestTimedOut, requestId, none);
        }
        if (!dropped) {
            controller.iReturnState = 0;
            controller.mReturnParams.Clear();
        }
        facebookCheck();
        return;
    case CoreRequestKind::kGetDirectionByBundle: {
        if (mCoreUserInfo) mCoreUserInfo->m_iHWID = -1;
        // The requests put behind it under its id end with it, each as its own failure (a chain
        // waiting for one hears it); a director asked for itself ends with 36.
        std::vector<Fdn::Dictionary> behind = controller.TakeQueued(
            [&](const Fdn::Dictionary& record) { return RecordInt(record, "requestId") == requestId; });
        if (!behind.empty())
            EndDroppedRequests(std::move(behind));
        else if (!endsElsewhere)
            DispatchCoreEvent(SocialEvent::kRequestTimedOut, requestId, none);
        if (!dropped) controller.iReturnState = 0;
        facebookCheck();
        return;
    }
    case CoreRequestKind::kGetPurchasedItemsSellIds:
    case CoreRequestKind::kConfirmRevokedItems:
        if (returnState == int32_t(CoreRequestKind::kGetAvailableItems)) {
            controller.iReturnState = 0;
            Fdn::Array items;
            for (const auto& [sellId, product] : mStoreCatalogue) items.push_back(Fdn::Value(product));
            SendEventToGame(SocialEvent::kStoreItemList, requestId, Fdn::Value(std::move(items)));
        }
        return;
    case CoreRequestKind::kRecordRestoredPurchase:
        // No answer: the store's answer handling ends the restore as failed.
        HandleStoreAnswer(kind, nullptr, -1, requestId);
        return;
    case CoreRequestKind::kApiCall:
        if (MTX_Module* module = GetCoreModule(moduleId)) module->HandleFailure(requestId, moduleState, none);
        return;
    case CoreRequestKind::kStorePushToken:
    case CoreRequestKind::kGetRevokedItemsSellIds:
    case CoreRequestKind::kGetProfile:
        return;
    default:
        if (IsTempestKind(int32_t(kind))) {
            DispatchCoreEvent(SocialEvent(66), requestId, none);
            // Its handler never runs, so the user list's hold on the answers ends here.
            if (kind == CoreRequestKind::kGetTempestUserList) controller.bResponseInPending = false;
        } else
            DispatchCoreEvent(SocialEvent::kRequestTimedOut, requestId, none);
        return;
    }
}

bool SocialContext::IsCurrentResponseCancelled() const {
    return mpCurrentResponse && IsFlagged(*mpCurrentResponse, "cancelled");
}

int SocialContext::DownloadItemCallback(CoreRequestKind kind, const Fdn::Bytes* bytes, int32_t requestId,
                                        const std::optional<std::string>& itemIdentifier) {
    (void)kind;
    if (bytes) {
        Fdn::Dictionary data;
        data.Set("content", *bytes);
        SocialEvent event;
        if (mbIdentifierDownloads) {
            if (itemIdentifier) data.Set("itemIdentifier", *itemIdentifier);
            event = bytes->empty() ? SocialEvent(39) : SocialEvent(38);
        } else {
            data.Set("itemSellId", std::to_string(mController->mItemSellId));
            event = bytes->empty() ? SocialEvent(13) : SocialEvent(12);
        }
        SendEventToGame(event, requestId, Fdn::Value(std::move(data)));
    } else {
        mController->mDownload.mSellId = -1;
        SendEventToGame(SocialEvent::kRequestTimedOut, requestId, Fdn::Value());
    }
    CoreMainLog("End of Download Item CallBack");
    return 0;
}

void SocialContext::DispatchCoreEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    ChainedRequestManager& chains = GetChainedRequestManager();
    if (chains.isChainedRequestWaitingforResponseFromRequestId(requestId, event))
        chains.handleResponseFromRequestId(requestId, event, data);
    else
        SendEventToGame(event, requestId, data);
}

void SocialContext::EndDroppedRequests(std::vector<Fdn::Dictionary> records) {
    CoreController& controller = *mController;
    for (size_t i = 0; i < records.size(); ++i) {
        const Fdn::Dictionary& record = records[i];
        const int32_t requestId = RecordInt(record, "requestId");
        if (IsIdentityRecord(record) &&
            std::any_of(records.begin() + std::ptrdiff_t(i) + 1, records.end(),
                        [&](const Fdn::Dictionary& next) { return RecordInt(next, "requestId") == requestId; }))
            continue;  // the request behind it, under its id, ends for their asker
        controller.AppendResponse(CoreController::DroppedRecord(record));
    }
}

void SocialContext::SendCancelEvent(int32_t kind, int32_t id, int32_t itemSellId, const Fdn::Value& purchase) {
    const Fdn::Value cancelled("-1111");
    const auto dict = [](const char* key) {
        Fdn::Dictionary data;
        data.Set(key, "-1111");
        return Fdn::Value(std::move(data));
    };
    const auto send = [&](int event, const Fdn::Value& data) { SendEventToGame(SocialEvent(event), id, data); };
    if (IsTempestKind(kind)) return DispatchCoreEvent(SocialEvent(66), id, cancelled);
    switch (CoreRequestKind(kind)) {
    case CoreRequestKind::kRecordPurchase: {
        // A paid purchase whose record is given up: its payment is free to be recorded again by
        // the product's next purchase, and its asker hears that this one ended.
        EndUnrecordedPurchase(id, itemSellId, purchase);
        break;
    }
    case CoreRequestKind::kLogEvent: send(2, cancelled); break;
    case CoreRequestKind::kGetDirectionByBundle:
        if (mbFacebookLoginWaiting) {
            mbFacebookLoginWaiting = false;
            send(68, MakeErrorDict("Facebook Connection Error", "", "-1003", "", ""));
        }
        break;
    case CoreRequestKind::kStorePushToken: send(5, cancelled); break;
    case CoreRequestKind::kDownloadItem:
    case CoreRequestKind::kGetDownloadItemUrl: {
        Fdn::Dictionary data;
        data.Set("resultCode", "-1111");
        if (mbIdentifierDownloads) {
            send(39, Fdn::Value(std::move(data)));
        } else {
            data.Set("itemSellId", std::to_string(itemSellId));
            send(13, Fdn::Value(std::move(data)));
        }
        break;
    }
    case CoreRequestKind::kClearFeeds: send(50, dict("errorCode")); break;
    case CoreRequestKind::kGetRegistrationMessages: send(234, dict("errorCode")); break;
    case CoreRequestKind::kGetOptionalRegistrationFields: send(236, dict("errorCode")); break;
    case CoreRequestKind::kGetBanner: send(22, cancelled); break;
    case CoreRequestKind::kGetTickers: send(26, cancelled); break;
    case CoreRequestKind::kGetMessage: send(28, cancelled); break;
    case CoreRequestKind::kGetAvailableItems: send(8, cancelled); break;
    case CoreRequestKind::kRecordRestoredPurchase: {
        // One end for the whole restore, however many of its records were still to go.
        CoreController& controller = *mController;
        mRunLoop.CancelTimers(&controller.iTotalRestoredItems);
        controller.iTotalRestoredItems = 0;
        mRestoredItems.clear();
        send(20, dict("resultCode"));
        break;
    }
    case CoreRequestKind::kGetBanners: send(24, cancelled); break;
    case CoreRequestKind::kGetMTXGameCategories: send(30, cancelled); break;
    case CoreRequestKind::kGetBadgeCount: send(32, cancelled); break;
    default: break;
    }
}

RequestEnd SocialContext::CancelledChainEnd(const ChainedRequest& chain) const {
    if (chain.changeStepAhead()) return RequestEnd::kNotSent;
    if (!chain.changeStepOut()) return RequestEnd::kNoAnswer;
    const std::vector<int32_t> steps = chain.getSubRequestIds();
    // Nothing out: a chain whose first step is still to go sent nothing.
    if (steps.empty()) return chain.isWaitingToSendNextRequest() ? RequestEnd::kNotSent : RequestEnd::kNoAnswer;
    const CoreController& controller = *mController;
    for (const int32_t step : steps)
        if (!controller.IsRequestQueued(step) || controller.GetNetworkObject(step) || controller.HasResponseFor(step))
            return RequestEnd::kNoAnswer;
    return RequestEnd::kNotSent;
}

void SocialContext::CancelCoreRequest(int32_t requestId) {
    CoreController& controller = *mController;
    // The asker of this id stops waiting: its own purchase or restore ends, no other asker's.
    const auto endObserverWait = [&] {
        if (mStoreObserver) mStoreObserver->endWait(requestId);
    };
    std::vector<Fdn::Dictionary> queued = controller.TakeQueued(
        [&](const Fdn::Dictionary& record) { return RecordInt(record, "requestId") == requestId; });
    const bool inHand = controller.HasResponseFor(requestId);
    CoreNetwork* transfer = inHand ? nullptr : controller.GetNetworkObject(requestId);
    const bool running = transfer != nullptr;
    if (inHand) {
        // An answer (or failure) already in hand is the request's end when it is the request's
        // own: it is processed as such, so the asker does not hear both it and a cancel. One of an
        // identity request in front of the request (the director with the request queued behind
        // it, a uid request the request waits for) is processed for its effects without a word
        // for the asker, and the request ends here as cancelled.
        int32_t waiting = 0;
        int32_t waitingSellId = 0;
        for (Fdn::Dictionary& record : controller.responseQ) {
            if (RecordInt(record, "requestId") != requestId || IsDroppedRecord(record) || RecordInt(record, "moduleId") >= 1)
                continue;
            const int32_t kind = RecordInt(record, "state");
            const int32_t next = RecordInt(record, "returnState");
            const bool uidForAnother = kind == int32_t(CoreRequestKind::kGetLatestUid) && next != 0 &&
                                       next != int32_t(CoreRequestKind::kGetDirectionByBundle);
            const bool directorInFront = kind == int32_t(CoreRequestKind::kGetDirectionByBundle) && !queued.empty();
            if (!uidForAnother && !directorInFront) continue;
            record.Set("cancelled", "1");
            if (uidForAnother) {
                waiting = next;
                waitingSellId = RecordInt(record, "itemSellId");
            }
        }
        if (queued.empty() && waiting == 0) return endObserverWait();
        if (queued.empty()) SendCancelEvent(waiting, requestId, waitingSellId, Fdn::Value());
    } else if (transfer) {
        transfer->CancelRequest();
        int32_t kind = transfer->networkState;
        const Fdn::Value purchase = transfer->purchase;
        const int32_t itemSellId = transfer->itemSellId;
        const int32_t id = transfer->requestId;
        const int32_t returnState = transfer->returnState;
        // Gone before its event, so the queue it held is free for whoever the event wakes.
        controller.RemoveNetworkObject(requestId);
        if (kind == int32_t(CoreRequestKind::kGetLatestUid)) {
            // The uid was asked for the request waiting on it: that request is the one cancelled.
            if (queued.empty() && returnState != int32_t(CoreRequestKind::kGetDirectionByBundle)) kind = returnState;
            controller.iReturnState = 0;
            controller.mReturnParams.Clear();
        }
        if (queued.empty() || kind != int32_t(CoreRequestKind::kRecordRestoredPurchase))
            SendCancelEvent(kind, id, itemSellId, purchase);
    }
    // Requests of the id still waiting in the queue end as cancelled too (an identity request in
    // front of another ends through it; a restore's records end once).
    bool restoreEnded = false;
    for (size_t i = 0; i < queued.size(); ++i) {
        const Fdn::Dictionary& record = queued[i];
        if (IsIdentityRecord(record) && i + 1 < queued.size()) continue;
        int32_t kind = RecordInt(record, "currState");
        if (kind == int32_t(CoreRequestKind::kGetLatestUid) &&
            RecordInt(record, "returnState") != int32_t(CoreRequestKind::kGetDirectionByBundle))
            kind = RecordInt(record, "returnState");
        if (kind == int32_t(CoreRequestKind::kRecordRestoredPurchase)) {
            if (restoreEnded) continue;
            restoreEnded = true;
        }
        SendCancelEvent(kind, requestId, RecordInt(record, "sellId"), record.Get("purchase"));
    }
    // What its asker, who stops waiting, may ask of it: whether it left, so may have been made.
    RequestEnd end = running || inHand ? RequestEnd::kNoAnswer : RequestEnd::kNotSent;
    if (!inHand && !running && queued.empty()) {
        ChainedRequestManager& chains = GetChainedRequestManager();
        const ChainedRequest* chain = chains.findChainedRequest(requestId);
        end = chain ? CancelledChainEnd(*chain) : GetRequestEnd(requestId);
        chains.cancelChainedRequest(requestId);
    }
    if (end != RequestEnd::kNotFailed && GetRequestEnd(requestId) == RequestEnd::kNotFailed) SetRequestEnd(requestId, end);
    // The platform store may still report a payment under the id (its record then goes under it),
    // so the id is not handed to another request meanwhile.
    if (!HoldsPaymentId(requestId) && (!mStoreObserver || mStoreObserver->requestId() != requestId))
        ReleaseUnheldRequestId(requestId);
    endObserverWait();
}

void SocialContext::CancelAllCoreRequests() {
    CoreController& controller = *mController;
    ChainedRequestManager& chains = GetChainedRequestManager();
    // The automatic sign-in starts again on the way back: its own requests go without a word.
    const auto ofLogin = [&](int32_t id) { return chains.IsInChainTree(id, mLoginRequestId); };
    // Every other request ends for its asker as one whose transfer failed, once the program is
    // back (the tick processes nothing meanwhile): a running one is cut off, a queued one dropped.
    // Their askers stop waiting; a payment the platform store still runs goes on.
    std::set<int32_t> ended;
    for (const int32_t id : controller.NetworkObjectIds()) {
        CoreNetwork* transfer = controller.GetNetworkObject(id);
        if (!ofLogin(id)) {
            transfer->Abort();
            ended.insert(id);
            continue;
        }
        transfer->CancelRequest();
        controller.RemoveNetworkObject(id);
    }
    controller.TakeQueued([&](const Fdn::Dictionary& record) { return ofLogin(RecordInt(record, "requestId")); });
    std::vector<Fdn::Dictionary> dropped = controller.TakeQueued([](const Fdn::Dictionary&) { return true; });
    for (const Fdn::Dictionary& record : dropped) ended.insert(RecordInt(record, "requestId"));
    EndDroppedRequests(std::move(dropped));
    controller.iReturnState = 0;
    controller.mReturnParams.Clear();
    // Ids nothing holds any more go back, but the login's, the Facebook login's and the one the
    // platform store may still answer under.
    // A copy: releasing an id changes the registry's set.
    const std::set<int32_t> ids = controller.networkRequests.Ids();
    for (const int32_t id : ids) {
        if (id == mLoginRequestId || controller.HoldsRequestId(id) || controller.HasResponseFor(id)) continue;
        if (mpSocialSession && id == mpSocialSession->fbLoginRequestId()) continue;
        if (mStoreObserver && id == mStoreObserver->requestId()) continue;
        if (HoldsPaymentId(id)) continue;
        if (!ofLogin(id) && chains.HoldsRequestId(id, nullptr)) continue;
        controller.networkRequests.Release(id);
    }
    if (mStoreObserver)
        for (const int32_t id : ended) mStoreObserver->endWait(id);
}

void SocialContext::MoreGamesEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    if (event != SocialEvent(33)) return;
    SendEventToGame(event, requestId, data);
    mController->networkRequests.Release(requestId);
}

}  // namespace QZ::Social
