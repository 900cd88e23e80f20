// The glue's social interface control, logo messages, telemetry switches, links and news posts.

#include <cstdio>
#include <cstdlib>

#include "game/screens/glue/GlueContext.h"
#include "social/core/Banner.h"
#include "social/core/ISocialCore.h"
#include "social/core/IdentityRecords.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/core/StoryChains.h"
#include "social/data/SocialUser.h"

namespace QZ::Glue {

using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

namespace {

constexpr int32_t kLogoPosition = 1;
constexpr int32_t kUiMode = 1;
// The difference it divides is in seconds, and being a double it keeps the division in floating
// point until the result is narrowed to float.
constexpr double kSecondsPerDay = 86400;

}  // namespace

// A missing key and a value that isn't text both give an empty string, so callers can't tell the
// two apart; AppOpenLegalPage takes empty as "not set".
std::string GlueContext::InfoText(const char* key) const {
    const Value& value = mFoundation.MainBundle().ObjectForInfoDictionaryKey(key);
    return value.IsString() ? value.String() : std::string();
}

// The social core's ShowNimbusUI at position 1, UI mode 1, the default text colour, offsets 0, 0:
// the logo alone, or the interface opened full screen, on a landing page when given.
void GlueContext::ShowSocialUi(bool fullExpand, const std::string& landingUrl) {
    mSocial.ShowNimbusUI(kLogoPosition, kUiMode, std::nullopt, fullExpand,
                         landingUrl.empty() ? std::nullopt : std::optional<std::string>(landingUrl), 0, 0);
}

void GlueContext::TriggerLogoMessage(const std::string& name, const std::optional<Dictionary>& values) {
    mSocial.TriggerNimbusMessage(name, values);
}

void GlueContext::TriggerGlobalLogoMessage() { mSocial.TriggerGlobalNimbusMessage(); }

// Does nothing while no social user is held. The label picks the template, and the story carries
// two override values: USERNAME, and the caller's token with its text. A null text is sent as an
// empty string.
void GlueContext::PostNewsStory(const char* templateLabel, const char* token, const char* text) {
    if (!mCurrentSocialUser) return;
    QZ::Social::CRPostStory::Story story;
    story.ownerId = mCurrentSocialUser->qzmobileUserId;
    story.category = "nimbus_achievement";
    story.templateLabel = templateLabel;
    story.overrideValues.Set("USERNAME", Value(mCurrentSocialUser->displayname.value_or("")));
    story.overrideValues.Set(token, Value(text ? text : ""));
    story.actionLink = InfoText("WebSiteURL");
    story.metadata = "";
    if (mCurrentSocialUser->avatar) story.imageURL = mCurrentSocialUser->avatar->imageUrl;
    mSocial.PostStory(story);
}

void GlueContext::AppPostNewsSeasonCup(const char* season) {
    PostNewsStory("zizedeveruzedizev_news_seasoncup", "SEASONNUMBER", season);
}

void GlueContext::AppPostNewsLeagueCompletion(const char* leagueName) {
    PostNewsStory("zizedeveruzedizev_news_leagueCompletion", "LEAGUENAME", leagueName);
}

void GlueContext::AppPostNewsLevel(const char* level) { PostNewsStory("zizedeveruzedizev_news_level", "LEVELNUMBER", level); }

void GlueContext::AppPostNewsBestPlayerGold(const char* playerName) {
    PostNewsStory("zizedeveruzedizev_news_bestPlayerGold", "PLAYERNAME", playerName);
}

void GlueContext::AppPostNewsObjectiveComplete(const char* title) {
    if (!mCurrentAppUser) return;
    // The test comes before the increment, so counts 0, 5 and 10 post a story while 1 to 4 and 6
    // to 9 only count.
    if (mCurrentAppUser->objectivesCounter % 5 == 0)
        PostNewsStory("zizedeveruzedizev_news_objectiveComplete", "OBJECTIVENAME", title);
    // The counter moves and is saved on every call, including those where PostNewsStory returned
    // early for want of a social user.
    mCurrentAppUser->objectivesCounter += 1;
    AppSaveAppUser(*mCurrentAppUser);
}

void GlueContext::AppShowNimbusUI() {
    if (mState.socialUiFullScreen) return;
    // Set before the interstitial check, so that the wish is remembered even when this call shows
    // nothing.
    mState.socialUiWanted = true;
    // The interstitial's close shows it.
    if (mState.interstitialOnScreen) return;
    mState.socialUiShown = true;
    ShowSocialUi(false, "");
}

void GlueContext::AppShowAddFriends() { ShowSocialUi(true, "redirozo://friends/addfriends"); }

void GlueContext::AppShowPendingLandingPage() {
    if (mPendingLandingPage.empty()) return;
    RaisePlatformEvent(PlatformEvent::kSocialUiOpened);
    mState.socialUiWanted = true;
    mState.socialUiShown = true;
    // The page is taken out of the member before the interface opens, so it is used once and a
    // later call returns early. The clear is needed because a moved-from string has no guaranteed
    // content.
    const std::string page = std::move(mPendingLandingPage);
    mPendingLandingPage.clear();
    ShowSocialUi(true, page);
}

void GlueContext::AppHideNimbusUI() {
    // Dropping the wanted flag as well withdraws a show that AppShowNimbusUI left waiting behind
    // an interstitial.
    mState.socialUiWanted = false;
    mState.socialUiShown = false;
    mpCore->HideNimbusUI();
}

void GlueContext::AppForceLoginScreen() {
    AppShowNimbusUI();
    mSocial.ForceShowLoginUI();
}

void GlueContext::AppDismissNimbusMessage() { mSocial.DismissNimbusMessage(); }

void GlueContext::AppLogoutUser() { mSocial.AnonymousLogin(false); }

void GlueContext::AppOpenMoreGames() {
    mpCore->VELD_ShowMoreGames("Main Screen", 0);
}

// Shows at most one message per call. The welcome comes first, once, and leaves the countdown
// alone. After that the countdown must run out before a random pick between the news and friends
// messages. Calls stopped by the first check use up neither the welcome nor the countdown.
void GlueContext::AppShowLogoMessage() {
    if (!mState.logoMessagesAllowed || !mSocial.IsNetworkAccessAvailable()) return;
    if (!mState.welcomeBackShown && mState.signedInAtLogin) {
        mState.welcomeBackShown = true;
        TriggerLogoMessage("nimbus_logo_welcomeback", std::nullopt);
        return;
    }
    if (mState.logoMessageCountdown != 0) {
        --mState.logoMessageCountdown;
        return;
    }
    // With an interval of 3, the next three calls only count down (3 to 2, 2 to 1, 1 to 0) and the
    // fourth shows a message.
    mState.logoMessageCountdown = mState.logoMessageInterval;
    const AppUserRecord* user = mCurrentAppUser ? &*mCurrentAppUser : nullptr;
    // Room enough for the longest text: 11 characters of a negative 32-bit int, 14 of " match
    // credits" and the closing zero make 26.
    char amount[48];
    if (std::rand() % 2 != 0) {
        const float days = float((mFoundation.Now().SinceReferenceDate() - (user ? user->lastNewsCheck : 0)) / kSecondsPerDay);
        // The reward text needs a user, at least one coin to give, reward state 0, and a last
        // check that is either unset (0) or a full day old: 43200 seconds give 0.5 and fail, 86400
        // give 1.0 and pass.
        if (user && mState.goldCoinsReward >= 1 && mState.newsRewardState == 0 && (user->lastNewsCheck == 0 || days >= 1.0f)) {
            std::snprintf(amount, sizeof amount, "%d gold coins", int(mState.goldCoinsReward));
            Dictionary values;
            values.Set("VC", Value(amount));
            TriggerLogoMessage("zizedeveruzedizev_logo_checknews", values);
        } else {
            TriggerLogoMessage(std::rand() % 2 != 0 ? "zizedeveruzedizev_logo_checknews1" : "zizedeveruzedizev_logo_myfriends",
                               std::nullopt);
        }
        return;
    }
    // Invite counts 0, 1 and 2 still get the reward text; from 3 on the plain one is used.
    if (user && user->inviteCounter <= 2 && mState.matchCreditsReward >= 1) {
        std::snprintf(amount, sizeof amount, "%d match credits", int(mState.matchCreditsReward));
        Dictionary values;
        values.Set("VC", Value(amount));
        TriggerLogoMessage("zizedeveruzedizev_logo_3friends", values);
    } else {
        TriggerLogoMessage("zizedeveruzedizev_logo_addfriends", std::nullopt);
    }
}

// Fills in a missing user only; one already held is left as it is, even if the core's copy has
// changed.
void GlueContext::AppRefreshSocialUser() {
    if (mSocial.IsNimbusUserSignedIn() && !mCurrentSocialUser) mCurrentSocialUser = mSocial.GetNimbusCurrentUser();
}

// The pointer refers to mKeystoneId, so it holds only until that member next changes. Null means
// not signed in, no user, or a user without this id.
const char* GlueContext::AppGetKeystoneId() {
    if (!mSocial.IsNimbusUserSignedIn()) return nullptr;
    AppRefreshSocialUser();
    if (!mCurrentSocialUser || !mCurrentSocialUser->keystoneId) return nullptr;
    mKeystoneId = *mCurrentSocialUser->keystoneId;
    return mKeystoneId.c_str();
}

void GlueContext::AppGetAccountInfo(GameAccountInfo* info) {
    // A non-null answer also means that mCurrentSocialUser is held, which the dereferences below
    // rely on. On null, only mpKeystoneId has been written and the caller's other fields stay
    // untouched.
    const char* keystoneId = AppGetKeystoneId();
    info->mpKeystoneId = keystoneId;
    if (!keystoneId) return;
    const auto text = [](const std::optional<std::string>& value) { return value ? *value : std::string(); };
    mAccountTexts[0] = text(mCurrentSocialUser->qzmobileUserId);
    mAccountTexts[1] = text(mCurrentSocialUser->lastHardwareId);
    mAccountTexts[2] = text(mSocial.GetNimbusAuthToken());
    // The second scheme of the first URL type, without its first two characters ("qz").
    mAccountTexts[3].clear();
    const Value& types = mFoundation.MainBundle().ObjectForInfoDictionaryKey("CFBundleURLTypes");
    if (types.IsArray() && !types.GetArray().empty()) {
        const Value& schemes = types.GetArray()[0]["CFBundleURLSchemes"];
        if (schemes.IsArray() && schemes.GetArray().size() > 1 && schemes.GetArray()[1].IsString()) {
            const std::string& scheme = schemes.GetArray()[1].String();
            mAccountTexts[3] = scheme.size() > 2 ? scheme.substr(2) : std::string();
        }
    }
    // The game logs in with these: its session is this user's until the identity changes. Over the
    // live session of another person nothing is logged in (it would play on that person's game
    // state): the session ends once the caller is done, and the game starts afresh.
    if (mGameSessionUid && *mGameSessionUid != mAccountTexts[0]) {
        info->mbOtherSession = true;
        // The member's address serves as the timer's key: cancelling first leaves one pending end
        // of session however often this is called.
        mFoundation.Loop().CancelTimers(&mGameSessionUid);
        mFoundation.Loop().PerformAfter(0, [this] {
            // Checked again when the timer fires, because a call in between may have changed
            // either id.
            if (mGameSessionUid && *mGameSessionUid != mAccountTexts[0]) EndGameSession();
        }, &mGameSessionUid);
    } else {
        mGameSessionUid = mAccountTexts[0];
        mGameRestarted = false;
    }
    // These pointers refer to the glue's own strings; the next call rewrites mAccountTexts, so the
    // caller must copy what it wants to keep.
    info->mpSocialUserId = mAccountTexts[0].c_str();
    info->mpLastHardwareId = mAccountTexts[1].c_str();
    info->mpBundleVersion = mBundleVersion.c_str();
    info->mpAuthToken = mAccountTexts[2].c_str();
    info->mpSellId = mAccountTexts[3].c_str();
}

bool GlueContext::AppIsUserLoggedIn() {
    return mSocial.IsNimbusUserSignedIn() && !mState.socialSignInFailed && !mSocial.IsLoginInProgress();
}

bool GlueContext::AppIsLoginInProgress() { return mSocial.IsLoginInProgress(); }

void GlueContext::AppRefreshFriendList() {
    mSocial.GetFriendList(true);
}

bool GlueContext::AppIsNetworkAvailable() { return mSocial.IsNetworkAccessAvailable(); }

bool GlueContext::AppHasTempestServer() {
    const std::string url = mSocial.GetTempestServerURL();
    return !url.empty() && url != "http://<not-specified>" && url != "https://<not-specified>";
}

const char* GlueContext::AppGetTempestServerURL() {
    // Kept in a member because the returned pointer must outlive this call; the next call replaces
    // it.
    mTempestServerUrl = mSocial.GetTempestServerURL();
    return mTempestServerUrl.c_str();
}

void GlueContext::AppRefreshStoreItems() {
    ClearStoreItems();
    mStoreItemsFailed = false;
    AskStoreItems();
}

bool GlueContext::AppIsLoggingDisabled() { return mSocial.IsUserLoggingDisabled(); }

void GlueContext::AppSetLoggingDisabled(bool disabled) {
    // Sent before the flag and the core's switch change, so the event still goes out under the old
    // setting. Turning logging back on sends no event.
    if (disabled) AppTrackEvent0(30024);
    mState.trackingDisabled = disabled;
    AppSaveAppState();
    mSocial.SetUserLoggingDisabled(disabled);
}

void GlueContext::AppOpenLegalPage(int32_t page) {
    static constexpr const char* kPaths[] = {"/legalapp/mobileeula/US/%s/OTHER/", "/legalapp/WEBPRIVACY/US/%s/PC/",
                                             "/legalapp/WEBTERMS/US/%s/PC/"};
    // The legal-pages server is the build's: without one there is no page to open ("http:///...").
    const std::string host = InfoText("LegalPagesHost");
    // The range check also guards the index into kPaths, which has three entries.
    if (page < 0 || page > 2 || host.empty()) return;
    const auto& languages = mFoundation.Defaults().ObjectForKey("AppleLanguages");
    std::string language;
    if (languages.IsArray() && !languages.GetArray().empty() && languages.GetArray()[0].IsString())
        language = languages.GetArray()[0].String().substr(0, 2);
    char path[96];
    std::snprintf(path, sizeof path, kPaths[page], language.c_str());
    mpCore->OpenActionLink("http://" + host + path);
}

// The first record with the id wins. The event is tracked even when that record has no link; an
// unknown id does nothing.
void GlueContext::AppOpenTickerLink(int32_t tickerId) {
    for (const auto& ticker : mTickerRecords) {
        if (ticker->m_iTickerId != tickerId) continue;
        AppTrackEvent1(30012, 16, std::to_string(tickerId).c_str());
        if (ticker->m_URL) mpCore->OpenActionLink(*ticker->m_URL);
        return;
    }
}

void GlueContext::AppOpenBannerLink() {
    // Tracked with id 0 when there is no banner.
    AppTrackEvent1(30011, 17, std::to_string(mBanner ? mBanner->m_iBannerId : 0).c_str());
    if (mBanner && mBanner->m_URL) mpCore->OpenActionLink(*mBanner->m_URL);
}

void GlueContext::AppHandleOpenURL(const char* url) {
    if (url) mSocial.HandleOpenURL(url);
}

}  // namespace QZ::Glue
