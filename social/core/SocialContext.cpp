/*
 * Holds the social core together: it owns the request engine, the chain manager, the listeners,
 * the user record and several helpers that are built on first use. Constructing it hooks the
 * engine and the listeners back into the context, and final events from chains return through
 * SendEventToGame to reach the listeners. Request ids live in the engine's registry and are shared
 * by the engine and the chains, so an id is released once neither holds it. Files, logs and some
 * helpers need a foundation; without one those calls do nothing or return an empty result.
 */
#include "social/core/SocialContext.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/foundation/defaults/StoredFile.h"

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/Banner.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CompletionChains.h"
#include "social/core/ConversionTracker.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/ISocialSession.h"
#include "social/core/KappaAccount.h"
#include "social/core/MTXRecords.h"
#include "social/core/MTX_Module.h"
#include "social/core/PromoContent.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/RequestIdRegistry.h"
#include "social/core/SocialClasses.h"
#include "social/core/TrackingStore.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/data/KappaCacheEntry.h"
#include "social/data/PictureImageCache.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

// A later message for the same id replaces the earlier one. An absent message leaves the stored
// one as it was and only writes a debug line, if a debug hook is set.
void ErrorMessageLog::logMessage(const std::optional<std::string>& message, int32_t requestId) {
    if (message)
        mRequestIdMessageMap[requestId] = *message;
    else if (mDebugLog)
        mDebugLog("Attempt to log nil error message!");
}

// Returns a copy, so the text stays valid after the listeners' hook has removed the entry for that
// id.
std::optional<std::string> ErrorMessageLog::getMessage(int32_t requestId) const {
    const auto found = mRequestIdMessageMap.find(requestId);
    if (found == mRequestIdMessageMap.end()) return std::nullopt;
    return found->second;
}

// The hooks set here capture this, so the context must keep its address for as long as the engine
// or the listeners can call them.
SocialContext::SocialContext(QZ::Platform::RunLoop& runLoop)
    : mRunLoop(runLoop), mController(std::make_unique<CoreController>(*this)) {
    mAssetBase = kPlaceholderBase;
    mListeners.SetRemoveLoggedErrorHook([this](int32_t requestId) { mErrorMessageLog.removeMessage(requestId); });
    mListeners.SetCancelHook([this](int32_t requestId) { CancelCoreRequest(requestId); });
    mController->SetResponseProcessor([this](const Fdn::Dictionary& response) { return ProcessResponse(response); });
    // The three hooks move cached tracking records to the store, count the stored ones and build
    // the upload body. Without a tracking store the count is 0.
    mController->SetTelemetryHooks({[this] { MoveTrackingCacheToStore(); },
                                    [this] {
                                        TrackingStore* store = GetTrackingStore();
                                        return store ? store->GetCount() : 0;
                                    },
                                    [this] { return BuildTrackingUploadBody(); }});
    mController->SetRequestFilter(
        [this](int32_t requestId, CoreRequestKind kind) { return IsRequestAllowedByConfiguration(requestId, kind); });
    // A restore given up (its requests cancelled, or no room for an item) sends no more of its records.
    mController->SetRestoreAbortedQuery([this] { return mStoreObserver && mStoreObserver->restoreAborted(); });
    // These lines go through CoreMainLog, which drops them while there is no foundation.
    mErrorMessageLog.SetDebugLog([this](const std::string& line) { CoreMainLog(line); });
}

RequestIdRegistry& SocialContext::RequestIds() { return mController->networkRequests; }

int32_t SocialContext::getNextRequestId() { return mController->getNextRequestId(); }

void SocialContext::CancelChainedRequest(int32_t requestId) { GetChainedRequestManager().cancelChainedRequest(requestId); }

// Only drops the manager; the next GetChainedRequestManager call builds a fresh one, without the
// chains of the old.
void SocialContext::ResetChainedRequestManager() { mChainedRequestManager.reset(); }

std::string SocialContext::GetTempestServerURL() const { return mController->mBases.mTempest; }

std::string SocialContext::GetUserServiceURL() const { return mController->mBases.mUser; }

std::shared_ptr<Ticker> SocialContext::ParseTicker(const Fdn::Value& entry) { return Ticker::FromJson(entry); }

bool SocialContext::AppInBackground() const { return mController->mAppInBackground; }

int32_t SocialContext::ITotalRestoredItems() const { return mController->iTotalRestoredItems; }

void SocialContext::SetITotalRestoredItems(int32_t count) { mController->iTotalRestoredItems = count; }

void SocialContext::SetBResponseInPending(bool pending) { mController->bResponseInPending = pending; }

// With no user record, logging counts as enabled.
bool SocialContext::IsUserLoggingDisabled() const { return mCoreUserInfo && mCoreUserInfo->m_bUserLoggingDisabled; }

void SocialContext::ClearCoreUserUid() {
    if (mCoreUserInfo) mCoreUserInfo->m_QZUID.reset();
}

int32_t SocialContext::GetAppSellId() { return mCoreUserInfo ? mCoreUserInfo->m_iAppSellId : 0; }

int32_t SocialContext::GetAppProdId() const { return mCoreUserInfo ? mCoreUserInfo->m_iAppProdId : 0; }

// The order matters: each part goes before what it calls into. The session pointers are cleared
// only if they refer to the session info owned here; one that belongs to someone else is left
// alone.
SocialContext::~SocialContext() {
    // The session's agents and timers go while the core they call stands.
    if (mpSocialInfo == mOwnedSocialInfo.get()) {
        mpSocialInfo = nullptr;
        mpSocialSession = nullptr;
    }
    mOwnedSocialInfo.reset();
    // The account layer unhooks itself from the engine.
    mKappaAccount.reset();
    // Chains go before the engine whose ids they hold.
    mChainedRequestManager.reset();
    mController.reset();
}

void SocialContext::CoreMainLog(const std::string& text) {
    if (mpFoundation) mpFoundation->Log().Debug(text);
}

// An unknown id is logged, yet Release is still called for it. This releases without asking who
// holds the id, unlike ReleaseUnheldRequestId.
void SocialContext::RemoveNetworkRequestId(int32_t requestId) {
    if (!RequestIds().Contains(requestId))
        CoreMainLog("Attempt to remove non-existent requestId " + std::to_string(requestId) + " from controller!");
    RequestIds().Release(requestId);
}

// Releases an id only when neither a chain nor the engine still holds it, so that an id in use is
// not given up early. Negative ids stand for no request. The manager is tested as a pointer, so
// the question does not build one.
void SocialContext::ReleaseUnheldRequestId(int32_t requestId) {
    if (requestId < 0) return;
    if (mChainedRequestManager && mChainedRequestManager->HoldsRequestId(requestId, nullptr)) return;
    if (mController->HoldsRequestId(requestId)) return;
    RequestIds().Release(requestId);
}

// Delegates first, so the engine and its hooks exist before the foundation is set; log lines sent
// through CoreMainLog during that first part are dropped.
SocialContext::SocialContext(Fdn::FoundationContext& foundation) : SocialContext(foundation.Loop()) {
    mpFoundation = &foundation;
    // The module's files hold its records.
    RegisterSocialCoreClasses(foundation.Classes());
    RegisterMTXClasses(foundation.Classes());
}

namespace {

// 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB. LoadDataForKey moves a larger file aside
// instead of reading it.
constexpr size_t kMaxKeyedFileBytes = size_t(64) << 20;

// A key names a file only as a plain name.
bool PlainKey(const std::string& key) {
    // The key is joined to a folder path, so a slash or ".." could lead out of that folder, and an
    // embedded null would cut the path short at c_str(). "a/b" is refused, while ".hidden" passes.
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

// lstat does not follow links, so a symbolic link counts as something other than a file even when
// it points to one. A path with nothing there gives false.
bool SomethingOtherThanAFileAt(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Kept aside as "<path>.damaged", or as the first free "<path>.damaged.N" when an earlier one
// holds that name, so that the store's path is free again for the next save.
void KeepKeyedFileAside(const std::string& path, const char* reason) {
    const std::string first = path + ".damaged";
    struct stat info {};
    if (lstat(first.c_str(), &info) != 0) return QZ::IO::KeepDamagedFileAside(path, reason);
    std::string aside;
    // With ".damaged" and ".damaged.1" taken, the loop stops at ".damaged.2". If all 1000 numbers
    // are taken, the name stays at ".damaged.1000" and the rename is tried onto that one.
    for (int n = 1; n <= 1000; ++n) {
        aside = first + "." + std::to_string(n);
        if (lstat(aside.c_str(), &info) != 0) break;
    }
    const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
    std::fprintf(stderr, "zorbmq: %s: %s; %s %s\n", path.c_str(), reason, kept ? "kept as" : "could not be kept as",
                 aside.c_str());
}

}  // namespace

// Gives no value when there is no foundation, the key is not a plain name, or the file is missing
// or cannot be read; callers cannot tell these cases apart.
std::optional<Fdn::Bytes> SocialContext::LoadDataForKey(const std::string& key, bool inCaches) {
    if (!mpFoundation || !PlainKey(key)) return std::nullopt;
    const std::string path = (inCaches ? mpFoundation->CachesPath() : mpFoundation->DocumentsPath()) + "/" + key;
    Fdn::Bytes data;
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(path.c_str(), kMaxKeyedFileBytes, data);
    // Only these two results move the file away. After other failures it stays in place, so a
    // later load can try it again.
    if (read == QZ::IO::FileRead::kNotRegular || read == QZ::IO::FileRead::kTooBig)
        KeepKeyedFileAside(path, QZ::IO::FileReadText(read));
    mpFoundation->Log().Debug("Data Loaded -- Key: " + key);
    if (read != QZ::IO::FileRead::kRead) return std::nullopt;
    return data;
}

// Returns nothing to the caller: a failed save shows only in the debug log and, when the key was a
// plain name, on the standard error stream.
void SocialContext::SaveDataForKey(const Fdn::Bytes& data, const std::string& key, bool inCaches) {
    if (!mpFoundation) return;
    const std::string path = (inCaches ? mpFoundation->CachesPath() : mpFoundation->DocumentsPath()) + "/" + key;
    if (!PlainKey(key)) return mpFoundation->Log().Debug("Data Saving Error -- Key: " + key);
    // Mode 0600 lets only the file's owner read and write it.
    bool saved = Fdn::WriteFileAtomically(path, data, 0600);
    // errno is copied at once, because the lstat, rename and logging calls that follow may
    // overwrite it before it is reported.
    int error = errno;
    // Something other than a file in the way (a directory) is kept aside, and the save goes on.
    if (!saved && SomethingOtherThanAFileAt(path)) {
        // The write is repeated once after the obstacle has been moved. If the move failed too,
        // the second write's error is the one reported.
        KeepKeyedFileAside(path, "not a regular file");
        saved = Fdn::WriteFileAtomically(path, data, 0600);
        error = errno;
    }
    mpFoundation->Log().Debug((saved ? "Data Saved -- Key: " : "Data Saving Error -- Key: ") + key);
    if (!saved) std::fprintf(stderr, "zorbmq: %s: could not be saved: %s\n", path.c_str(), std::strerror(error));
}

// True means something was removed; a missing file gives false. std::remove also deletes an empty
// directory of that name on Linux.
bool SocialContext::DeleteDataForKey(const std::string& key, bool inCaches) {
    if (!mpFoundation || !PlainKey(key)) return false;
    const std::string path = (inCaches ? mpFoundation->CachesPath() : mpFoundation->DocumentsPath()) + "/" + key;
    return std::remove(path.c_str()) == 0;
}

QZMTX_KAPPAData& SocialContext::CreateKappaData() {
    if (!mKappaData) mKappaData = std::make_unique<QZMTX_KAPPAData>(*this);
    return *mKappaData;
}

// Returns null until a foundation is set. The settings are read once, when the cache is built, so
// later changes to them do not reach it.
PictureImageCache* SocialContext::sharedPictureImageCache() {
    if (!mPictureImageCache && mpFoundation) {
        PictureCacheSettings settings;
        settings.mCachesPath = mpFoundation->CachesPath();
        settings.mLimits.mBundleCaFile = mpFoundation->BundleCaFile();
        const Fdn::Value& cap = mpFoundation->MainBundle().ObjectForInfoDictionaryKey("PictureCacheMaxBytes");
        // Only a positive number, or text that reads as one, replaces the default limit; a
        // missing, zero or negative entry leaves it alone.
        if ((cap.IsInt() || cap.IsString()) && cap.LongLongValue() > 0) settings.mLimits.mMaxBytes = size_t(cap.LongLongValue());
        mPictureImageCache = std::make_unique<PictureImageCache>(mRunLoop, mpFoundation->Operations(), std::move(settings));
    }
    return mPictureImageCache.get();
}

// Falls back to "en" when there is no user record or its language code is absent or empty, so the
// result is not empty.
std::string SocialContext::GetUserLanguageCode() const {
    if (mCoreUserInfo && mCoreUserInfo->m_LangCode && !mCoreUserInfo->m_LangCode->empty()) return *mCoreUserInfo->m_LangCode;
    return "en";
}

KAPPA_StringManager* SocialContext::sharedStringManager() {
    if (!mStringManager && mpFoundation) {
        // The string manager gets a function rather than a fixed code, so each time it asks it
        // sees the user record's current language.
        mStringManager = std::make_unique<KAPPA_StringManager>(mpFoundation->MainBundle(), mpFoundation->Log(),
                                                               [this] { return GetUserLanguageCode(); });
        mStringManager->resetLanguage();
    }
    return mStringManager.get();
}

// Needs no action before first use, because sharedStringManager resets the language itself when it
// builds the manager.
void SocialContext::ResetTextLanguage() {
    if (mStringManager) mStringManager->resetLanguage();
}

// Gives null while no application is set, and a later call can still build the object once there
// is one.
KAPPA_Utilities* SocialContext::sharedUtilities() {
    if (!mUtilities && mpApplication) mUtilities = std::make_unique<KAPPA_Utilities>(*mpApplication);
    return mUtilities.get();
}

// Built on demand and tied to the engine's id registry, which must therefore outlive it. Final
// events pass through SendEventToGame, so its purchase and Facebook handling applies to chains as
// well.
ChainedRequestManager& SocialContext::GetChainedRequestManager() {
    if (!mChainedRequestManager)
        mChainedRequestManager = std::make_unique<ChainedRequestManager>(
            mRunLoop, RequestIds(),
            [this](SocialEvent event, int32_t requestId, const Fdn::Value& data) {
                SendEventToGame(event, requestId, data);
            });
    return *mChainedRequestManager;
}

// The callback is registered under kListenerGame, and the result is 1 in every case.
int SocialContext::SetGameEventCallback(SocialListener callback) {
    mListeners.VELD_RegisterListener(std::move(callback), kListenerGame);
    return 1;
}

RequestEnd SocialContext::GetRequestEnd(int32_t requestId) { return RequestIds().EndOf(requestId); }

void SocialContext::SetRequestEnd(int32_t requestId, RequestEnd end) {
    if (requestId >= 0) RequestIds().SetEnd(requestId, end);
}

void SocialContext::SendEventToGame(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    // A purchase has ended for its asker; a kept payment's id stays held for its next record.
    if (event == SocialEvent::kPurchaseRecorded || event == SocialEvent::kPurchaseFailed) mPaymentIds.erase(requestId);
    // A purchase's end names its asker's listener as it is bound when the end is delivered (a
    // screen binds the id after the call that returned it).
    if ((event == SocialEvent::kPurchaseRecorded || event == SocialEvent::kPurchaseFailed) && data.IsDictionary() &&
        !data.GetDictionary().Contains(kPurchaseAskerKey)) {
        // The incoming data is constant, so the listener's name is added to a copy. Data that
        // already names an asker skips this branch and keeps that name.
        Fdn::Value named = data;
        named.MutableDictionary().Set(kPurchaseAskerKey, std::to_string(ListenerOfRequest(requestId)));
        mListeners.VELD_DispatchEvent(event, requestId, named);
    } else {
        mListeners.VELD_DispatchEvent(event, requestId, data);
    }
    // The login id is removed after the dispatch, so it is still registered while listeners handle
    // the event. The id comes from the session, not from the requestId argument.
    if ((event == SocialEvent::kFacebookLoginDone || event == SocialEvent::kFacebookLoginFailed ||
         event == SocialEvent::kFacebookLoginCancelled) &&
        mpSocialSession)
        RemoveNetworkRequestId(mpSocialSession->fbLoginRequestId());
}

void SocialContext::VELD_QueueDelayedGameEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    auto chain = std::make_shared<CRDelayedGameEvent>(mListeners, requestId, event, data);
    // The hook holds a plain pointer to its own chain; a shared one would form a cycle and keep
    // the chain alive for good.
    chain->SetAfterDelivery([this, self = chain.get()](int32_t id) { ReleaseDelayedEventId(self, id); });
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

// Runs after a delayed event's delivery. The id is kept if the manager or the engine still holds
// it; the delivering chain is passed to the manager's check, where ReleaseUnheldRequestId passes
// none.
void SocialContext::ReleaseDelayedEventId(const ChainedRequest* chain, int32_t requestId) {
    if (requestId < 0) return;
    if (GetChainedRequestManager().HoldsRequestId(requestId, chain)) return;
    if (mController->HoldsRequestId(requestId)) return;
    RequestIds().Release(requestId);
}

// All five keys are set even when their text is empty, and the code is stored as text.
// QueueDelayedError with code 7 gives errorCode "7" and four empty strings.
Fdn::Value SocialContext::MakeErrorDict(const std::string& errorType, const std::string& errorField,
                                        const std::string& errorCode, const std::string& errorReason,
                                        const std::string& errorSeverity) {
    Fdn::Dictionary error;
    error.Set("errorType", errorType);
    error.Set("errorField", errorField);
    error.Set("errorCode", errorCode);
    error.Set("errorReason", errorReason);
    error.Set("errorSeverity", errorSeverity);
    return Fdn::Value(std::move(error));
}

void SocialContext::QueueDelayedEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    auto chain = std::make_shared<CRDelayedCompleteEvent>(requestId, event, data);
    chain->SetAfterDelivery([this, self = chain.get()](int32_t id) { ReleaseDelayedEventId(self, id); });
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

// Lets a call that is refused at once still answer like a request: the caller gets a new id, and
// the error event arrives under it through a chain.
int32_t SocialContext::QueueDelayedError(SocialEvent event, int32_t errorCode) {
    const int32_t requestId = getNextRequestId();
    // Refused here, before anything was sent.
    SetRequestEnd(requestId, RequestEnd::kNotSent);
    QueueDelayedEvent(event, requestId, MakeErrorDict("", "", std::to_string(errorCode), "", ""));
    return requestId;
}

void SocialContext::QueueIgnoreResponse(int32_t pendingRequestId, SocialEvent successEvent, SocialEvent errorEvent) {
    GetChainedRequestManager().addChainedRequest(
        std::make_shared<CRIgnoreResponse>(pendingRequestId, successEvent, errorEvent));
}

// Returns 0 for null, 1 for a module that is already registered, and otherwise the new id. The 1
// is not an id: it lacks the 0x10000 bit that GetCoreModule asks for. The list holds plain
// pointers, so a module must be unregistered before it is destroyed.
int32_t SocialContext::RegisterCoreModule(MTX_Module* module) {
    if (!module) return 0;
    if (std::find(mCoreModules.begin(), mCoreModules.end(), module) != mCoreModules.end()) return 1;
    // A removed module leaves its slot empty, so the others keep their ids.
    auto slot = std::find(mCoreModules.begin(), mCoreModules.end(), nullptr);
    // The iterator is taken from insert because growing the list may invalidate the old one.
    if (slot == mCoreModules.end()) slot = mCoreModules.insert(mCoreModules.end(), module);
    *slot = module;
    // The id is the slot index with bit 0x10000 set, so slot 0 gives 0x10000, which differs from
    // the 0 of no module, and slot 2 gives 0x10002.
    const int32_t moduleId = int32_t(slot - mCoreModules.begin()) | 0x10000;
    module->setModuleId(moduleId);
    return moduleId;
}

void SocialContext::UnregisterCoreModule(MTX_Module* module) {
    const auto found = std::find(mCoreModules.begin(), mCoreModules.end(), module);
    // The null test is needed because a search for null would match a slot that an earlier removal
    // left empty.
    if (!module || found == mCoreModules.end()) return;
    *found = nullptr;
    module->setModuleId(0);
}

// Undoes the id: 0x10002 gives index 2. An id without the marker bit, an index past the end and an
// emptied slot all give null.
MTX_Module* SocialContext::GetCoreModule(int32_t moduleId) const {
    if (!(moduleId & 0x10000)) return nullptr;
    const size_t index = size_t(moduleId & 0xFFFF);
    return index < mCoreModules.size() ? mCoreModules[index] : nullptr;
}

std::string SocialContext::GetDeviceModel() const {
    struct utsname names;
    return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

// Checking the module first matters: a stored id must be in the user record before the test below,
// or a new id would be made in its place. A made id is kept in that record, so later calls return
// the same one.
std::string SocialContext::GetVeldDeviceId() {
    // The started module has read the user record of "mtxprods", whose stored id holds.
    CheckMTXController();
    // Linux offers no unique device identifier: the made-up id stands for it.
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    if (mCoreUserInfo->m_DeviceId && !mCoreUserInfo->m_DeviceId->empty()) return *mCoreUserInfo->m_DeviceId;
    std::random_device random;
    std::string id = "233533342F2D";
    static const char kHex[] = "0123456789ABCDEF";
    // Adds 32 hexadecimal digits without dashes to the 12 fixed characters, 44 in all. The index i
    // counts only the added digits, so the version and variant positions do not include the
    // prefix.
    for (int i = 0; i < 32; ++i) {
        unsigned nibble = random() & 15;
        if (i == 12) nibble = 4;                      // version 4
        // Keeps the two low random bits and sets the top one, giving 8, 9, A or B: a nibble of 7
        // becomes 8 | 3 = 11, which is B.
        if (i == 16) nibble = 8 | (nibble & 3);       // RFC 4122 variant
        id += kHex[nibble];
    }
    mCoreUserInfo->m_DeviceId = id;
    CoreMainLog("Custom Device Id: " + id);
    return id;
}

uint64_t SocialContext::GetDownloadFreeSpace() {
    struct statvfs stats;
    const std::string folder = mpFoundation ? mpFoundation->DocumentsPath() : std::string(".");
    if (statvfs(folder.c_str(), &stats) != 0) return 0;
    // f_bavail counts the blocks open to ordinary users: 1,000,000 blocks of 4096 bytes give
    // 4,096,000,000. Both factors are widened first so the product is computed in 64 bits. A
    // failed statvfs reports 0, the same as too little space.
    return CountedFreeSpace(uint64_t(stats.f_frsize) * uint64_t(stats.f_bavail));
}

// Exactly kMinFreeSpace bytes count in full, while one byte less counts as 0, so callers can treat
// 0 as no usable space.
uint64_t SocialContext::CountedFreeSpace(uint64_t freeBytes) {
    return freeBytes > CoreController::kMinFreeSpace - 1 ? freeBytes : 0;
}

// The catalogue is keyed by the sell id in decimal text. An unknown id or an empty entry gives 0.
int32_t SocialContext::GetItemPackSize(int32_t sellId) const {
    const auto found = mStoreCatalogue.find(std::to_string(sellId));
    return found != mStoreCatalogue.end() && found->second ? found->second->m_iPackSize : 0;
}

// Gives "N" when the flags cannot be read or the network is not reachable, "G" for a transient
// connection and "W" for any other reachable one, so a wired link also reads as "W".
std::string SocialContext::GetNetworkAccessType() const {
    using Fdn::Reachability;
    uint32_t flags = 0;
    if (!mReachability.GetFlags(flags)) return "N";
    if (!(flags & Reachability::kReachable)) return "N";
    return (flags & Reachability::kTransientConnection) ? "G" : "W";
}

// Also refreshes mNetworkAccessType, so asking the question changes stored state.
bool SocialContext::IsNetworkAccessAvailable() {
    mNetworkAccessType = GetNetworkAccessType();
    return mNetworkAccessType != "N";
}

// The namespace must be spelled out, because inside the class the plain name finds this member,
// which takes no argument.
std::string SocialContext::getCarrierName() const { return QZ::Social::getCarrierName(mReachability.GetCarrier()); }

// The newest stamp wins, so answers arriving out of order do not undo a later one: with 100
// stored, 90 and another 100 are ignored and 101 replaces it. The index is not checked and must
// lie within mSwitches.
void SocialContext::SetSwitch(size_t index, bool value, Fdn::Date stamp) {
    auto& entry = mSwitches[index];
    if (!entry) entry = std::make_shared<KappaCacheEntry>();
    if (entry->mUpdateTimeStamp && stamp.mSince1970 - entry->mUpdateTimeStamp->mSince1970 <= 0) return;
    entry->mData = Fdn::Value(value);
    entry->mUpdateTimeStamp = stamp;
}

// A switch that was not set reads as false, the same as one set to off.
bool SocialContext::GetSwitch(size_t index) const {
    const auto& entry = mSwitches[index];
    return entry && !entry->mData.IsNull() && entry->mData.BoolValue();
}

// Drops the stamps along with the values, so the next SetSwitch is accepted whatever its stamp.
void SocialContext::ClearServerSwitches() {
    for (auto& entry : mSwitches) entry.reset();
}

// Tries the user's language, then "en", then the first entry. A value that is not text counts as
// absent: in the first two steps the search goes on, in the last the result is none.
std::optional<std::string> SocialContext::GetGameName() const {
    const auto text = [](const Fdn::Value* value) -> std::optional<std::string> {
        if (!value || !value->IsString()) return std::nullopt;
        return value->String();
    };
    if (mCoreUserInfo && mCoreUserInfo->m_LangCode)
        if (auto name = text(mGameNames.Find(*mCoreUserInfo->m_LangCode))) return name;
    if (auto name = text(mGameNames.Find("en"))) return name;
    if (!mGameNames.Empty()) return text(&mGameNames.Entries().front().second);
    return std::nullopt;
}

// An answer is stale from 300 seconds on, so 299 is still fresh, and having had none counts as
// stale. The age is measured with the run loop's clock, so the stored time must come from the same
// clock.
bool SocialContext::IsDirectorAnswerStale() const {
    if (!mLastDirectorAnswer) return true;
    return Fdn::Date::Now(mRunLoop.GetClock()).mSince1970 - mLastDirectorAnswer->mSince1970 >= 300;
}

// The floor at 0 absorbs an extra end. Without it the counter would stand at -1, and the next
// begin would bring it to 0 while a login is running.
void SocialContext::UpdateLoginInProgress(bool begin) {
    mLoginCounter += begin ? 1 : -1;
    if (mLoginCounter < 0) mLoginCounter = 0;
}

}  // namespace QZ::Social
