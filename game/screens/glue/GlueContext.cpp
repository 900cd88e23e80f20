#include "game/screens/glue/GlueContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/foundation/archive/KeyedArchive.h"
#include "social/core/SocialContext.h"
#include "zin/host/ZinImageCache.h"

namespace QZ::Glue {

using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Date;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

namespace {

constexpr const char* kAppStateFile = "appState.bin";
constexpr const char* kGameName = "ZORB Marquee";
constexpr const char* kNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
constexpr int32_t kPlatformEventFirstStart = 17;
constexpr int32_t kPlatformEventPurchaseEnded = 4;
constexpr int32_t kLogoMessageInterval = 7;

double InstalledGlueClock() { return GetAppGlue().AppGetClockNs(); }

}  // namespace

bool WriteFileAtomically(const std::string& path, const Bytes& bytes, unsigned mode) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // An earlier file of a wider mode keeps it through O_CREAT; narrow it.
    bool ok = fchmod(fd, mode) == 0;
    size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) ok = false;
        else written += size_t(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

GlueContext::GlueContext(QZ::Social::SocialContext& social, QZ::Platform::Foundation::FoundationContext& foundation)
    : mSocial(social), mFoundation(foundation) {
    const Value& version = foundation.MainBundle().ObjectForInfoDictionaryKey("CFBundleVersion");
    if (version.IsString()) mBundleVersion = version.String();
}

GlueContext::~GlueContext() {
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

double GlueContext::AppGetClockNs() { return mFoundation.Now().SinceReferenceDate() * 1e9; }

std::string GlueContext::DocumentsFile(const char* name) const { return mFoundation.DocumentsPath() + "/" + name; }

void GlueContext::RaisePlatformEvent(int32_t kind, const char* data) {
    if (mPlatformEventSink) mPlatformEventSink(kind, data);
}

void GlueContext::AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) {
    mSocial.LogTrackingEvent(type, keyType1, value1 ? Value(value1) : Value(), keyType2, value2 ? Value(value2) : Value(),
                             mFoundation.Now());
}

void GlueContext::AppInitPlatformServices(void* launchOptions, void* /*viewController*/) {
    const auto* options = static_cast<const Dictionary*>(launchOptions);
    // Listener 0: the game's handler of social events.
    mSocial.SetGameEventCallback([](QZ::Social::SocialEvent, int32_t, const Value&) {});
    mAppState = Dictionary();
    mState = GlueState();
    mState.sessionStart = mFoundation.Now();
    mFriendsById = Dictionary();
    SetBadgeNumber(0);
    mCurrentSocialUser.reset();

    Dictionary names;
    names.Set(mSocial.GetUserLanguageCode(), Value(kGameName));
    mSocial.SetGameNames(std::move(names));

    AppLoadAppState();
    mSocial.SetUserLoggingDisabled(mState.trackingDisabled);
    mSocial.SetEventsSendingParameters(10.0, 301.0, 100.0);

    const Value* notification = options ? options->Find(kNotificationKey) : nullptr;
    if (notification) {
        const Value& page = notification->IsDictionary() ? notification->GetDictionary().Get("custom_LANDING_PAGE") : Value();
        mPendingLandingPage = page.IsString() ? page.String() : std::string();
        AppTrackEvent0(int(LaunchEvent::kNotificationStart));
    } else {
        if (mState.abnormalExit) AppTrackEvent0(int(LaunchEvent::kAbnormalExit));
        if (mState.versionChanged) {
            AppTrackEvent1(int(LaunchEvent::kNewVersion), 15, mBundleVersion.c_str());
            if (!options) mState.installPending = false;
        } else if (mState.installPending) {
            AppTrackEvent0(int(LaunchEvent::kFirstStart));
            mState.installPending = false;
            RaisePlatformEvent(kPlatformEventFirstStart, nullptr);
        } else {
            AppTrackEvent0(int(LaunchEvent::kStart));
        }
    }
    mState.abnormalExit = true;
    AppSaveAppState();

    mState.bannerListIgnored = true;
    if (mSocial.IsMTXStoreSupported()) {
        mSocial.SetIACConfiguration(0);
        mSocial.StartMTXStore();
        mSocial.GetAllStoreItems();
    }
    mState.logoMessageInterval = kLogoMessageInterval;
    mState.logoMessageCountdown = kLogoMessageInterval;
}

bool GlueContext::AppLoadAppState() {
    std::FILE* file = std::fopen(DocumentsFile(kAppStateFile).c_str(), "rbe");
    if (!file) return false;
    std::string bytes;
    char buffer[4096];
    size_t n = 0;
    // The file holds four small entries; anything much larger is not ours.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < (size_t(1) << 20)) bytes.append(buffer, n);
    std::fclose(file);
    auto read = QZ::Platform::Foundation::UnarchiveRootObject(bytes, mFoundation.Classes());
    if (!read.Ok() || !read.value.IsDictionary()) return true;
    const Dictionary& saved = read.value.GetDictionary();
    for (const auto& [key, value] : saved.Entries()) mAppState.Set(key, value);
    const auto flag = [&](const char* key, bool fallback) {
        const Value& value = saved.Get(key);
        return value.IsNumber() ? value.BoolValue() : fallback;
    };
    mState.abnormalExit = flag("disaster", mState.abnormalExit);
    const Value& version = saved.Get("version");
    mState.versionChanged = version.IsString() && version.String() != mBundleVersion;
    mState.installPending = flag("install", mState.installPending);
    mState.trackingDisabled = flag("tracking", mState.trackingDisabled);
    return true;
}

void GlueContext::AppSaveAppState() {
    Dictionary state;
    state.Set("disaster", Value(int(mState.abnormalExit)));
    state.Set("install", Value(int(mState.installPending)));
    state.Set("version", Value(mBundleVersion));
    state.Set("tracking", Value(int(mState.trackingDisabled)));
    auto bytes = QZ::Platform::Foundation::ArchiveRootObject(Value(std::move(state)));
    if (bytes.Ok()) WriteFileAtomically(DocumentsFile(kAppStateFile), bytes.value, 0600);
}

void GlueContext::AppOnGameActive() { SetBadgeNumber(0); }

void GlueContext::AppMarkRunning() {
    SetBadgeNumber(0);
    mState.abnormalExit = true;
    AppSaveAppState();
}

void GlueContext::AppMarkStopped() {
    mState.abnormalExit = false;
    AppSaveAppState();
}

void GlueContext::AppOnGameInactive() {
    mSocial.PostTrackingEventsNow(10);
    if (mState.purchaseInProgress) {
        mState.purchaseInProgress = false;
        RaisePlatformEvent(kPlatformEventPurchaseEnded, nullptr);
    }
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

void GlueContext::AppResetSocialSession() {
    mCurrentSocialUser.reset();
    mState.socialLoginEnded = false;
    mSocial.ClearNimbusCache();
    mSocial.ShutdownNimbus();
}

void GlueContext::ClearFriends() {
    mSocialFriends.clear();
    mFriendsById = Dictionary();
    mState.avatarsReady = false;
}

void GlueContext::AppShutdownPlatformServices(int32_t /*value*/) {
    mSocial.ShutdownNimbus();
    AppTrackEvent0(int(LaunchEvent::kShutdown));
    mSocial.ReleaseStoreObserver();
    mSocial.ShutdownMTXController();
    mCurrentSocialUser.reset();
    ClearFriends();
    mState.abnormalExit = false;
    AppSaveAppState();
    mAppState = Dictionary();
}

}  // namespace QZ::Glue
