/*
 * Holds the session state shared by the game, the social module and the platform services, and
 * keeps what must outlast a run in archives under Documents. AppInitPlatformServices clears the
 * state, loads the saved one, picks the start event to report and then marks the run as abnormal;
 * AppMarkStopped and AppShutdownPlatformServices take that mark back. App state, user records and
 * pending purchases go through LoadDictionary and SaveDictionary, which replaces files whole. Play
 * time runs from mPlayCountedTo and reaches the signed-in user's record through TakePlayTime.
 */
#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <bit>
#include <cstring>

#include "core/io/RegularFile.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/Digest.h"
#include "social/data/SocialUser.h"
#include "social/core/ISocialCore.h"
#include "social/core/SocialContext.h"
#include "platform/services/Services.h"
#include "platform/uikit/Application.h"
#include "zin/host/ZinImageCache.h"

namespace QZ::Glue {

using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Date;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

namespace {

constexpr const char* kAppStateFile = "appState.bin";
constexpr const char* kAppUsersFile = "appUsers.bin";
constexpr const char* kPendingFile = "transTemp.bin";
// Larger files are not the glue's own.
constexpr size_t kMaxFileSize = size_t(16) << 20;
constexpr const char* kGameName = "ZORB Marquee";
constexpr const char* kNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
constexpr int32_t kLogoMessageInterval = 7;
// Remote notifications of the types badge, sound and alert.
constexpr uint32_t kBadgeSoundAlert = 7;

// Works through the installed glue, so it may be the image cache's clock only while one is
// installed; the destructor removes both together.
double InstalledGlueClock() { return GetAppGlue().AppGetClockNs(); }

}  // namespace

// Writes a neighbouring temporary file, syncs it and renames it over the target. A reader finds
// the old content or the new, not a part of it, and on failure the temporary is removed and the
// old file stays as it was.
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, unsigned mode) {
    const std::string temporary = path + ".tmp";
    const int fd = QZ::IO::OpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    // An earlier file of a wider mode keeps it through O_CREAT; narrow it.
    bool ok = fchmod(fd, mode) == 0;
    size_t written = 0;
    while (ok && written < bytes.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // error or a result of 0 ends it as a failure.
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) ok = false;
        else written += size_t(n);
    }
    // The calls stand before "&& ok" so that they run after a failed write too; otherwise the
    // descriptor would stay open.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

GlueContext::GlueContext(QZ::Social::SocialContext& social, QZ::Platform::Foundation::FoundationContext& foundation)
    : mSocial(social), mFoundation(foundation), mpCore(&social) {
    // A version that is not text leaves mBundleVersion empty.
    const Value& version = foundation.MainBundle().ObjectForInfoDictionaryKey("CFBundleVersion");
    if (version.IsString()) mBundleVersion = version.String();
}

GlueContext::~GlueContext() {
    // The member's address is the key of the timers, which must be cancelled while this object
    // still exists.
    mFoundation.Loop().CancelTimers(&mGameSessionUid);
    // The social core outlives the glue: it must not call it any more.
    mSocial.Listeners().VELD_UnregisterListener(0);
    // A context that was never installed leaves the global glue and clock alone, since they may
    // belong to another.
    if (mInstalled) {
        SetAppGlue(nullptr);
        ZinSetImageCacheClock(nullptr);
    }
}

void GlueContext::Install() {
    SetAppGlue(this);
    ZinSetImageCacheClock(InstalledGlueClock);
    mInstalled = true;
}

// Null goes back to the social context given at construction, so mpCore is not null.
void GlueContext::SetSocialCore(QZ::Social::ISocialCore* core) { mpCore = core ? core : &mSocial; }

TickerListRef GlueContext::AppGetTickers() {
    if (!mCachedMessagesShown) {
        // Set before the call, so the cached messages are shown once even if showing them leads
        // back here.
        mCachedMessagesShown = true;
        mSocial.ShowCachedMessages();
    }
    return mTickers;
}

void GlueContext::SetBadgeNumber(int32_t number) {
    mBadgeNumber = number;
    if (mpApplication) mpApplication->SetIconBadgeNumber(number);
}

// Wall time in nanoseconds, as a double. At 8e8 seconds the value is 8e17, where neighbouring
// doubles lie 128 apart, so very short spans cannot be measured with it.
double GlueContext::AppGetClockNs() { return mFoundation.Now().SinceReferenceDate() * 1e9; }

std::string GlueContext::DocumentsFile(const std::string& name) const { return mFoundation.DocumentsPath() + "/" + name; }

void GlueContext::RaisePlatformEvent(PlatformEvent kind, const PlatformEventData& data) {
    // Without a sink the event is dropped, not kept for later.
    if (mPlatformEventSink) mPlatformEventSink(kind, data);
}

void GlueContext::AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) {
    if (mSocial.IsUserLoggingDisabled()) return;
    // A null text is passed on as an empty value, not as an empty string.
    mSocial.LogTrackingEvent(type, keyType1, value1 ? Value(value1) : Value(), keyType2, value2 ? Value(value2) : Value(),
                             mFoundation.Now());
}

void GlueContext::AppTrackLevelReached(int level) {
    // The level goes to the install-attribution package, the one telemetry that takes a named
    // milestone; an opted-out user's progress goes nowhere.
    if (!mpServices || !mpServices->mAttribution || mSocial.IsUserLoggingDisabled()) return;
    Dictionary data;
    data.Set("level", Value(level));
    mpServices->mAttribution->TrackEvent("LevelReached", Value(std::move(data)));
}

// Both pointers arrive untyped: launchOptions must be null or point to a Dictionary, and
// viewController must be null or have been a ViewController pointer when it was converted, since
// the casts check nothing. The state is reset first, then loaded, then used to choose the start
// event, and only then saved again.
void GlueContext::AppInitPlatformServices(void* launchOptions, void* viewController) {
    const auto* options = static_cast<const Dictionary*>(launchOptions);
    // The offer wall's application id and secret are the build's Info property list values.
    if (mpServices && mpServices->mOfferWall) mpServices->mOfferWall->Connect(InfoText("tapID"), InfoText("tapSec"), nullptr);
    AppSetInterstitialCanvas(nullptr);
    mSocial.SetGameEventCallback([this](QZ::Social::SocialEvent event, int32_t requestId, const Value& data) {
        AppOnSocialEvent(event, requestId, data);
    });
    AppIsBetterThan3G();
    mAppUsers.reset();
    mAppState = Dictionary();
    // The defaults set here also serve as the fallbacks of AppLoadAppState for entries the file
    // lacks.
    mState = GlueState();
    mState.sessionStart = mFoundation.Now();
    mPlayCountedTo = mState.sessionStart;
    mPlayStopped = false;
    mFriendsById = Dictionary();
    mState.avatarsReady = false;
    // The social module takes shared ownership, so the key window must itself be held by a shared
    // pointer.
    if (QZ::Platform::UI::Window* window = mpApplication ? mpApplication->KeyWindow() : nullptr)
        mSocial.SetNimbusGameWindow(std::static_pointer_cast<QZ::Platform::UI::Window>(window->shared_from_this()));
    AppCreateInterstitialAd(static_cast<QZ::Platform::UI::ViewController*>(viewController));
    SetBadgeNumber(0);
    AppInitNimbusUI();
    mCurrentSocialUser.reset();
    mCurrentAppUser.reset();

    const std::string language = AppGetLanguageCode();
    mSocial.SetCoreLanguage(language);
    Dictionary names;
    names.Set(language, Value(kGameName));
    mSocial.SetGameNames(std::move(names));

    // Loaded before the first tracking call below, because the saved opt-out decides whether
    // events are logged at all.
    AppLoadAppState();
    mSocial.SetUserLoggingDisabled(mState.trackingDisabled);
    mSocial.SetEventsSendingParameters(10.0, 301.0, 100.0);

    const Value* notification = options ? options->Find(kNotificationKey) : nullptr;
    // A start from a notification reports only that. Otherwise an abnormal exit is reported in
    // addition to one of three: new version, first start or plain start.
    if (notification) {
        const Value& page = notification->IsDictionary() ? notification->GetDictionary().Get("custom_LANDING_PAGE") : Value();
        mPendingLandingPage = page.IsString() ? page.String() : std::string();
        AppTrackEvent0(int(LaunchEvent::kNotificationStart));
    } else {
        if (mState.abnormalExit) AppTrackEvent0(int(LaunchEvent::kAbnormalExit));
        if (mState.versionChanged) {
            AppTrackEvent1(int(LaunchEvent::kNewVersion), 15, mBundleVersion.c_str());
            // An update started without launch options also uses up a pending first start; with
            // options it stays pending for a later run.
            if (!options) mState.installPending = false;
        } else if (mState.installPending) {
            AppTrackEvent0(int(LaunchEvent::kFirstStart));
            mState.installPending = false;
            RaisePlatformEvent(PlatformEvent::kServicesStarted);
        } else {
            AppTrackEvent0(int(LaunchEvent::kStart));
        }
    }
    // Saved as abnormal from now on. If the process ends before AppMarkStopped or the shutdown
    // saves false, the next start reads true and reports it.
    mState.abnormalExit = true;
    AppSaveAppState();

    if (mpApplication) mpApplication->RegisterForRemoteNotificationTypes(kBadgeSoundAlert);
    mSocial.GetMessage(4, false);
    // The banner list asked at start-up is not shown; the first banner after it is.
    mState.bannerListIgnored = true;
    mpCore->VELD_GetBanners(1, 0);
    mSocial.GetTickers(1, 3);
    if (mSocial.IsMTXStoreSupported()) {
        mSocial.SetIACConfiguration(0);
        // Read before the store starts, so the unfinished purchases are in memory by the time it
        // runs.
        AppLoadPendingTransactions();
        mSocial.StartMTXStore();
        AskStoreItems();
    }
    mState.logoMessageInterval = kLogoMessageInterval;
    mState.logoMessageCountdown = kLogoMessageInterval;
}

void GlueContext::AppInitNimbusUI() {
    mState.socialSignInFailed = false;
    mSocial.InitNimbus(true, false);
    mSocial.SetKappaUIMode(1);
    mSocial.SetNimbusLogoExpandedPosition(1);
}

// Without a usable dictionary the result tells only whether a file stands at the path after the
// attempt, and mState keeps its values.
bool GlueContext::AppLoadAppState() {
    const auto loaded = LoadDictionary(kAppStateFile);
    if (!loaded) return access(DocumentsFile(kAppStateFile).c_str(), F_OK) == 0;
    const Dictionary& saved = *loaded;
    for (const auto& [key, value] : saved.Entries()) mAppState.Set(key, value);
    const auto flag = [&](const char* key, bool fallback) {
        const Value& value = saved.Get(key);
        // An entry that is missing or not a number keeps the current value.
        return value.IsNumber() ? value.BoolValue() : fallback;
    };
    mState.abnormalExit = flag("disaster", mState.abnormalExit);
    const Value& version = saved.Get("version");
    // A file without a version text does not count as an update.
    mState.versionChanged = version.IsString() && version.String() != mBundleVersion;
    mState.installPending = flag("install", mState.installPending);
    mState.trackingDisabled = flag("tracking", mState.trackingDisabled);
    return true;
}

void GlueContext::AppSaveAppState() {
    Dictionary state;
    state.Set("disaster", Value(int(mState.abnormalExit)));
    state.Set("install", Value(int(mState.installPending)));
    // The running version replaces the saved one, so AppLoadAppState sees a difference only until
    // the first save after an update.
    state.Set("version", Value(mBundleVersion));
    state.Set("tracking", Value(int(mState.trackingDisabled)));
    SaveDictionary(kAppStateFile, state);
}

void GlueContext::AppOnGameActive() {
    SetBadgeNumber(0);
    mSocial.ForegroundCoreMain();
    AppAskStoreItemsIfMissing();
}

void GlueContext::AppMarkRunning() {
    SetBadgeNumber(0);
    // The time away is no play time.
    if (mPlayStopped) mPlayCountedTo = mFoundation.Now();
    mPlayStopped = false;
    mState.abnormalExit = true;
    AppSaveAppState();
    mSocial.ResumeCoreMain();
}

// The play time must be taken before mPlayStopped is set, since TakePlayTime answers 0 afterwards.
void GlueContext::AppMarkStopped() {
    mState.abnormalExit = false;
    AppSaveAppState();
    AppTouchAppUser(false);
    // Without a signed-in user AppTouchAppUser took nothing, and the time is dropped here.
    TakePlayTime();
    mPlayStopped = true;
    mSocial.PauseCoreMain();
}

void GlueContext::AppOnGameInactive() {
    mSocial.PostTrackingEventsNow(10);
    mSocial.BackgroundCoreMain();
    ForgetStoreItemsRequest();
    if (mState.purchaseInProgress) {
        // Cleared before the event goes out, so a handler already sees the purchase as ended.
        mState.purchaseInProgress = false;
        RaisePlatformEvent(PlatformEvent::kPurchaseEnded);
    }
}

void GlueContext::AppResetTransferState() {
    // A failed transfer does not close the social interface: the flag stays what the screen
    // shows until the interface says it is back to the game. Nor does it undo the sign-in: its
    // welcome back stays due (or shown) as it was.
    const bool fullScreen = mState.socialUiFullScreen;
    const bool welcomeBackShown = mState.welcomeBackShown, signedInAtLogin = mState.signedInAtLogin;
    AppResetOverlayState();
    mState.socialUiFullScreen = fullScreen;
    mState.welcomeBackShown = welcomeBackShown;
    mState.signedInAtLogin = signedInAtLogin;
}

void GlueContext::AppResetOverlayState() {
    mState.socialUiFullScreen = false;
    mState.interstitialOnScreen = false;
    mState.socialUiWanted = false;
    mState.welcomeBackShown = false;
    mState.signedInAtLogin = false;
    mState.socialUiShown = false;
    mState.bannerWanted = false;
    mState.logoMessagesAllowed = true;
}

// Forgets who is signed in and the game's login, but keeps the loaded user records and the
// application state.
void GlueContext::AppResetSocialSession() {
    mCurrentSocialUser.reset();
    mState.socialLoginEnded = false;
    // The game logs in again: a purchase recorded before that waits for its login.
    mGameLoggedIn = false;
    mGameSessionUid.reset();
    mGameRestarted = true;
    mCurrentAppUser.reset();
    mSocial.ClearNimbusCache();
    mSocial.ShutdownNimbus();
}

void GlueContext::ClearFriends() {
    mSocialFriends.reset();
    mFriendsById = Dictionary();
    mState.avatarsReady = false;
}

void GlueContext::AppShutdownPlatformServices(int32_t /*value*/) {
    // The social module's shutdown takes no value (it always answers 1), so the game's goes no
    // further.
    mSocial.ShutdownNimbus();
    AppTrackEvent0(int(LaunchEvent::kShutdown));
    mSocial.ReleaseStoreObserver();
    mSocial.ShutdownMTXController();
    mCurrentSocialUser.reset();
    mCurrentAppUser.reset();
    mAppUsers.reset();
    ClearFriends();
    mTempestServerUrl.clear();
    // The parent view holds a reference too, so dropping only this one would leave the banner on
    // screen.
    if (mBannerView) mBannerView->RemoveFromSuperview();
    mBannerView.reset();
    mBanner.reset();
    mTickerRecords.clear();
    mTickers.reset();
    ClearStoreItems();
    // Saved as an orderly end, so the next start does not report an abnormal exit.
    mState.abnormalExit = false;
    AppSaveAppState();
    mAppState = Dictionary();
}

// Fixed layout of kSize bytes, zeroed first so that the bytes no field covers, such as 0 to 3,
// have a known value. The key is not in it, because it is the record's key in the dictionary.
// Fields are copied bytewise since offsets such as 12 are not aligned for 8-byte values.
Bytes AppUserRecord::Encode() const {
    Bytes bytes(kSize, 0);
    const auto put = [&](size_t offset, const auto& value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
    static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");
    put(4, periodStart);
    put(12, playTime);
    bytes[20] = trackingDisabled ? 1 : 0;
    put(24, ratingCounter);
    put(28, objectivesCounter);
    put(32, inviteCounter);
    put(36, lastNewsCheck);
    return bytes;
}

std::optional<AppUserRecord> AppUserRecord::Decode(const Bytes& bytes, std::string key) {
    // The offsets below are fixed, so a block of any other length is refused before anything is
    // read from it.
    if (bytes.size() != kSize) return std::nullopt;
    AppUserRecord record;
    const auto get = [&](size_t offset, auto& value) { std::memcpy(&value, bytes.data() + offset, sizeof value); };
    record.key = std::move(key);
    get(4, record.periodStart);
    get(12, record.playTime);
    record.trackingDisabled = bytes[20] != 0;
    get(24, record.ratingCounter);
    get(28, record.objectivesCounter);
    get(32, record.inviteCounter);
    get(36, record.lastNewsCheck);
    return record;
}

// Each byte becomes two hex digits: "A1" gives "receipt-4131", and a slash becomes "2f" and cannot
// split the path. The longest hex name is 8 + 200 = 208 characters, which leaves room for ".tmp"
// under the usual limit of 255; a longer id is replaced by its 32-digit digest.
std::string PendingPurchaseFileName(const std::string& transactionId) {
    // Hex digits only after the prefix, or an "x" that no hex name has: two ids never share a name.
    constexpr size_t kMaxHexBytes = 100;
    if (transactionId.size() > kMaxHexBytes) return "receipt-x" + QZ::Platform::Foundation::MD5HexString(transactionId);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "receipt-";
    for (const unsigned char byte : transactionId) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 15];
    }
    return name;
}

// The digest name comes first, followed by the bare id if it could have been a file name of its
// own. "a/b", ".x" and "options.ini" yield only the digest name.
std::vector<std::string> LegacyPendingPurchaseFileNames(const std::string& transactionId) {
    std::vector<std::string> names = {"tx-" + QZ::Platform::Foundation::MD5HexString(transactionId)};
    // The application's own files in Documents, which a purchase's file never was.
    static constexpr const char* kOwnFiles[] = {kAppStateFile,      kAppUsersFile,      kPendingFile,    "Secrets.plist",
                                                "UserDefaults.plist", "StoreState.json", "options.ini",   "mtxprods",
                                                "itemState",          "trackingdb.sqlite", "cache.json",   "avatars.json"};
    // The ".tmp" ending is left out because WriteFileAtomically uses it for its temporaries.
    const bool plain = !transactionId.empty() && transactionId.size() <= 100 && transactionId[0] != '.' &&
                       transactionId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                           std::string::npos &&
                       !transactionId.ends_with(".tmp") &&
                       std::none_of(std::begin(kOwnFiles), std::end(kOwnFiles),
                                    [&](const char* own) { return transactionId == own; });
    if (plain) names.push_back(transactionId);
    return names;
}

// Answers nothing for a missing, unreadable or damaged file and for an archive of another kind.
// Except for the missing one, the file is handed to KeepDamagedFileAside, unless onlyIfOurs is
// set: under a legacy name it may belong to something else and must stay where it is.
std::optional<Dictionary> GlueContext::LoadDictionary(const std::string& name, bool onlyIfOurs) const {
    namespace Fdn = QZ::Platform::Foundation;
    const std::string path = DocumentsFile(name);
    Bytes bytes;
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(path.c_str(), kMaxFileSize, bytes);
    if (read == QZ::IO::FileRead::kMissing) return std::nullopt;
    if (read != QZ::IO::FileRead::kRead) {
        if (!onlyIfOurs) QZ::IO::KeepDamagedFileAside(path, QZ::IO::FileReadText(read));
        return std::nullopt;
    }
    auto archive = Fdn::UnarchiveRootObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                            mFoundation.Classes());
    // An archive that reads well but holds another type is given an error here, so it takes the
    // same path as a damaged one.
    if (archive.Ok() && !archive.value.IsDictionary()) archive.error = "an archive that is not a dictionary";
    if (!archive.error.empty()) {
        if (!onlyIfOurs) QZ::IO::KeepDamagedFileAside(path, archive.error);
        return std::nullopt;
    }
    return archive.value.GetDictionary();
}

void GlueContext::SaveDictionary(const std::string& name, const Dictionary& root) const {
    auto bytes = QZ::Platform::Foundation::ArchiveRootObject(Value(root));
    // Readable and writable by the owner only. If archiving or writing fails, the earlier file
    // stays and the caller is not told.
    if (bytes.Ok()) WriteFileAtomically(DocumentsFile(name), bytes.value, 0600);
}

// Replaces the list in memory. Entries without a text key or a dictionary value are left out, and
// without a usable file the list is empty.
void GlueContext::AppLoadPendingTransactions() {
    mPendingTransactions = Dictionary();
    if (const auto saved = LoadDictionary(kPendingFile))
        for (const auto& [key, value] : saved->Entries())
            if (key.IsText() && value.IsDictionary()) mPendingTransactions.Set(key, value);
}

// Looks in the purchase's own file, then, if that file was there but unusable, in the shared list,
// and, if it was missing, under the legacy names. Every candidate must carry this transaction's id
// in "trID".
std::optional<Dictionary> GlueContext::LoadPendingPurchase(const std::string& transactionId) {
    const std::string name = PendingPurchaseFileName(transactionId);
    const auto ofThisPurchase = [&](const Dictionary& purchase) {
        const Value& id = purchase.Get("trID");
        return id.IsString() && id.String() == transactionId;
    };
    struct stat info{};
    // Asked before LoadDictionary, which may move a damaged file away; afterwards damaged and
    // missing would look the same, and they are treated differently.
    const bool present = lstat(DocumentsFile(name).c_str(), &info) == 0;
    if (auto purchase = LoadDictionary(name); purchase && ofThisPurchase(*purchase)) return purchase;
    if (present) {
        // Its file is damaged: "transTemp.bin" holds the whole purchase too, from which its file is
        // written anew. A purchase missing from both is lost to nothing but this damage.
        const Value& entry = mPendingTransactions.Get(transactionId);
        if (!entry.IsDictionary() || !ofThisPurchase(entry.GetDictionary())) return std::nullopt;
        SaveDictionary(name, entry.GetDictionary());
        return entry.GetDictionary();
    }
    // A missing file is a purchase whose removal was cut short: not sent again.
    for (const std::string& legacy : LegacyPendingPurchaseFileNames(transactionId)) {
        // Only a file that is this purchase's is taken, and moved to the purchase's own name.
        auto purchase = LoadDictionary(legacy, true);
        if (!purchase || !ofThisPurchase(*purchase)) continue;
        // Saved under the new name before the old file is deleted, so a stop between the two
        // leaves both and not neither.
        SaveDictionary(name, *purchase);
        unlink(DocumentsFile(legacy).c_str());
        return purchase;
    }
    return std::nullopt;
}

void GlueContext::AppSavePendingTransaction(const std::string& transactionId, const Dictionary& purchase) {
    mPendingTransactions.Set(transactionId, Value(purchase));
    // The own file is written before the shared list. The other way round, a stop in between would
    // leave a list entry without a file, which LoadPendingPurchase takes for a removed purchase.
    SaveDictionary(PendingPurchaseFileName(transactionId), purchase);
    SaveDictionary(kPendingFile, mPendingTransactions);
}

void GlueContext::AppRemovePendingTransaction(const std::string& transactionId) {
    mPendingTransactions.Remove(transactionId);
    // A file still under an earlier name is moved first, so it goes too.
    LoadPendingPurchase(transactionId);
    // The own file goes before the list is saved. If the run ends in between, the entry left in
    // the list has no file and is not sent again.
    unlink(DocumentsFile(PendingPurchaseFileName(transactionId)).c_str());
    SaveDictionary(kPendingFile, mPendingTransactions);
}

// Merges the saved records into those in memory, the saved one winning for the same key. Records
// of a wrong size are skipped and so are absent from the next save. The answer is true even when
// no file was found.
bool GlueContext::AppLoadAppUsers() {
    if (!mAppUsers) mAppUsers = Dictionary();
    if (const auto saved = LoadDictionary(kAppUsersFile))
        for (const auto& [key, value] : saved->Entries())
            if (key.IsText() && value.IsBytes() && value.GetBytes().size() == AppUserRecord::kSize) mAppUsers->Set(key, value);
    return true;
}

void GlueContext::AppSaveAppUser(const AppUserRecord& record) {
    // The whole dictionary is written each time, so the other users' records must be loaded first
    // or the save would erase them.
    if (!mAppUsers) AppLoadAppUsers();
    mAppUsers->Set(record.key, Value(record.Encode()));
    SaveDictionary(kAppUsersFile, *mAppUsers);
}

// Makes the key's record current. If there is none, or it does not decode, a new one is started
// with its period beginning now, and is saved at once.
void GlueContext::AppSelectAppUser(const std::string& key) {
    if (!mAppUsers) AppLoadAppUsers();
    const Value& stored = mAppUsers->Get(key);
    if (stored.IsBytes()) mCurrentAppUser = AppUserRecord::Decode(stored.GetBytes(), key);
    else mCurrentAppUser.reset();
    if (mCurrentAppUser) return;
    AppUserRecord record;
    record.key = key;
    record.trackingDisabled = mState.trackingDisabled;
    record.periodStart = mFoundation.Now().mSince1970;
    mCurrentAppUser = record;
    AppSaveAppUser(record);
}

bool GlueContext::SelectSignedInAppUser() {
    // Without a signed-in user or id the current record is left unchanged, so callers must go by
    // the result.
    if (!mCurrentSocialUser || !mCurrentSocialUser->keystoneId || mCurrentSocialUser->keystoneId->empty()) return false;
    AppSelectAppUser(*mCurrentSocialUser->keystoneId);
    return mCurrentAppUser.has_value();
}

bool GlueContext::AppShouldAskForRating() {
    // A negative counter means the user is not to be asked again.
    return mState.ratingPromptArmed && mCurrentAppUser && mCurrentAppUser->ratingCounter >= 0;
}

void GlueContext::AppRateThisGame(int32_t answer) {
    // Selecting reads the record of the user signed in now, so the answer is stored with that
    // user.
    if (!AppShouldAskForRating() || !SelectSignedInAppUser()) return;
    AppUserRecord& record = *mCurrentAppUser;
    switch (answer) {
        case 0:  // never
        case 2:  // rate now
            record.ratingCounter = -1;
            break;
        case 1:  // later
            record.ratingCounter -= 1;
            break;
        default:
            // An unknown answer changes nothing and leaves the prompt armed.
            return;
    }
    mState.ratingPromptArmed = false;
    AppSaveAppUser(record);
    const std::string link = InfoText("iTunesLink");
    // The record is saved before the link opens, as opening it may take the user out of the game.
    if (answer == 2 && !link.empty()) mpCore->OpenActionLink(link);
}

void GlueContext::AppTouchAppUser(bool reset) {
    // Without a signed-in user nothing is written, and the play time stays uncounted for a later
    // call.
    if (!SelectSignedInAppUser()) return;
    AppUserRecord& record = *mCurrentAppUser;
    const double now = mFoundation.Now().mSince1970;
    if (reset) record.periodStart = now;
    record.trackingDisabled = mState.trackingDisabled;
    record.playTime += TakePlayTime();
    AppSaveAppUser(record);
}

// Hands out the seconds since the last call and moves the mark, so no second is given twice.
// Counted up to 1000, a call at 1090 gives 90 and the next at 1100 gives 10. While stopped it
// gives 0 and leaves the mark.
double GlueContext::TakePlayTime() {
    if (mPlayStopped) return 0;
    const QZ::Platform::Foundation::Date now = mFoundation.Now();
    // If the clock was set back the difference is negative and counts as 0.
    const double played = std::max(0.0, now.mSince1970 - mPlayCountedTo.mSince1970);
    mPlayCountedTo = now;
    return played;
}

// Reports the period's length in days and its play time in minutes, each with the given value,
// then begins a new period. A period of 129600 seconds is sent as "1.500000" and 5400 seconds of
// play as "90.000000".
void GlueContext::AppReportAppUserPeriod(int32_t value) {
    if (!SelectSignedInAppUser()) return;
    AppUserRecord& record = *mCurrentAppUser;
    const double now = mFoundation.Now().mSince1970;
    const double days = (now - record.periodStart) / 60 / 60 / 24;
    // The time since the last count belongs to the period being closed, so it is added before the
    // total is sent and cleared.
    record.playTime += TakePlayTime();
    char text[64];
    const std::string valueText = std::to_string(value);
    std::snprintf(text, sizeof text, "%f", days);
    AppTrackEvent(70005, 7, text, 21, valueText.c_str());
    std::snprintf(text, sizeof text, "%f", record.playTime / 60);
    AppTrackEvent(70006, 7, text, 21, valueText.c_str());
    record.periodStart = now;
    record.playTime = 0;
    AppSaveAppUser(record);
}

}  // namespace QZ::Glue
