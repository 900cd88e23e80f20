/*
 * Answers the ISocialCore calls from public members that a test sets beforehand, and turns
 * requests and events into short text lines that the test can compare. A broker request goes
 * through Req, which takes the next id, keeps the line and binds the id to its listener; the test
 * finds the id with IdOf and calls Answer to hand an event to that listener. Store work runs the
 * other way: LocaliseCatalogue, Purchase and Restore push the observer made by the registered
 * factory, and records queued through AddState move on with SendQueued and are settled with
 * AnswerRecord. Listeners hear nothing until the test asks for it, so it decides the moment of
 * each answer.
 */
#pragma once
// A scriptable social core for the layers above it: it keeps the store state, records every
// event and queued request as a line, and drives the purchase observer in the core's call orders.

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "social/core/ISocialCore.h"
#include "social/data/SocialUser.h"

namespace QZTest {

// State is public and nothing is locked, so the test and the code under test must use one thread.
// In the recorded lines an absent optional is written "(null)", which keeps it apart from an empty
// text; changing a line's wording or spacing breaks the tests that compare it.
class FakeSocialCore : public QZ::Social::ISocialCore {
public:
    // One AddState call, held first in mQueued and then in mSent. It has no state field: which of
    // the two lists it sits in tells how far it has come.
    struct QueuedRecord {
        QZ::Social::CoreRequestKind mKind;
        int32_t mRequestId;
        QZ::Social::CurrentPurchase mPurchase;  // the record's own copy
    };

    // ISocialCore
    void CoreMainLog(const std::string& text) override { mLog.push_back(text); }
    // Only records the event; no listener is called, so a test that wants a callback uses Answer
    // or FinishTrackingPost.
    void SendEventToGame(QZ::Social::SocialEvent event, int32_t requestId,
                         const QZ::Platform::Foundation::Value& data) override {
        // Null data is stored too, so the n-th entry belongs to the n-th call of this method. Its
        // index does not match mEvents, which also takes lines from other methods and is emptied
        // by TakeEvents.
        mEventData.push_back(data);
        // The line is the event's number, the request id and, unless the data is null, its compact
        // form: event 16 for request 101 with the text "x" gives "16 101 x".
        mEvents.push_back(std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }
    QZ::Social::StoreCatalogue& GetStoreCatalogue() override { return mCatalogue; }
    // Handed out by reference, so what a caller writes here is what the next AddState copies into
    // its record.
    QZ::Social::CurrentPurchase& GetCurrentPurchase() override { return mCurrentPurchase; }
    bool AppInBackground() const override { return mbInBackground; }
    // The optional tells "no validation asked for" from "asked for with an empty list"; callers
    // may reset it through the reference.
    std::optional<std::vector<std::string>>& PendingNewItemIds() override { return mPendingNew; }
    std::optional<std::vector<std::string>>& PendingFreeItemIds() override { return mPendingFree; }
    // Writes only the event number and the id. The list itself is not copied, so a test checks the
    // items in mCatalogue.
    void SendStoreItemList(int32_t requestId) override { mEvents.push_back("7 " + std::to_string(requestId)); }
    // Notes the sell id alone; the product stays in mCatalogue, and later lookups such as
    // IsStoreItemOwned still find it.
    void RemoveStoreItemFromCategoryLists(const QZ::Social::MTXProduct& product) override {
        mRemovedFromLists.push_back(product.m_iSellId);
    }
    uint64_t GetDownloadFreeSpace() override { return mFreeSpace; }
    void AddState(QZ::Social::CoreRequestKind kind, int32_t requestId) override {
        // The current purchase is copied at this moment. Were it read at answer time instead, a
        // second Purchase that had overwritten mSellId would be reported under the first one's
        // request id.
        mQueued.push_back({kind, requestId, mCurrentPurchase});
    }
    int32_t ITotalRestoredItems() const override { return mTotalRestored; }
    void SetITotalRestoredItems(int32_t count) override { mTotalRestored = count; }
    // Storing a factory makes no observer; CheckMTXController does that on first need. A factory
    // set while an observer exists takes effect only after DropObserver.
    void SetMTXObserverFactory(QZ::Social::MTXObserverFactory factory) override { mFactory = std::move(factory); }
    void QueueDelayedEvent(QZ::Social::SocialEvent event, int32_t requestId,
                           const QZ::Platform::Foundation::Value& data) override {
        // Nothing is delivered later on its own: the "delayed" prefix is the whole effect, and the
        // data does not go into mEventData.
        mEvents.push_back("delayed " + std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }
    bool IsNimbusInitialized() const override { return mbNimbusInitialized; }
    // A flag of its own, not derived from mbSignedOut or mCurrentUser. A test that signs a user in
    // or out sets all of those that the code under test reads.
    bool IsNimbusUserSignedIn() const override { return mbNimbusUserSignedIn; }
    int32_t CacheTime() const override { return mCacheTime; }
    void SetFacebookSignedIn(bool signedIn) override { mbFacebookSignedIn = signedIn; }
    void SetFriendLeaderboardRequested(bool requested) override { mbFriendLeaderboardRequested = requested; }
    void SetBResponseInPending(bool pending) override { mbResponseInPending = pending; }
    int32_t KappaSetFacebookId(const std::string& facebookId) override {
        mEvents.push_back("setFacebookId " + facebookId);
        return 0;
    }
    // Kept in mFiles, or as real files when the test set mDocumentsPath and mCachesPath.
    std::optional<QZ::Platform::Foundation::Bytes> LoadDataForKey(const std::string& key, bool inCaches) override {
        // The two folders switch separately: with only mDocumentsPath set, documents are real
        // files while caches stay in mFiles.
        const std::string& folder = inCaches ? mCachesPath : mDocumentsPath;
        if (!folder.empty()) {
            // Binary mode keeps the bytes as they are on every platform. A file that cannot be
            // opened gives no value, whereas an empty file gives an empty byte array, so callers
            // can tell the two apart.
            std::ifstream in(folder + "/" + key, std::ios::binary);
            if (!in) return std::nullopt;
            return QZ::Platform::Foundation::Bytes(std::istreambuf_iterator<char>(in), {});
        }
        // The folder is part of the map key, so the same key saved in both places does not
        // collide: "a" becomes "Caches/a" or "Documents/a".
        const auto found = mFiles.find((inCaches ? "Caches/" : "Documents/") + key);
        if (found == mFiles.end()) return std::nullopt;
        return found->second;
    }
    void SaveDataForKey(const QZ::Platform::Foundation::Bytes& data, const std::string& key, bool inCaches) override {
        const std::string& folder = inCaches ? mCachesPath : mDocumentsPath;
        if (folder.empty()) {
            // Replaces earlier data under the key. This path returns without a log line, so the
            // "Data Saved" line appears only with real files.
            mFiles[(inCaches ? "Caches/" : "Documents/") + key] = data;
            return;
        }
        // Truncation makes a shorter save replace a longer file completely. The stream does not
        // create folders, so the test's directory has to exist before the save.
        std::ofstream out(folder + "/" + key, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        mLog.push_back("Data Saved -- Key: " + key);
    }
    QZ::Social::QZMTX_KAPPAData* GetKappaData() override { return mpKappaData; }
    void StartRenewTempestToken(const QZ::Social::RenewTempestTokenRequest& request) override {
        // Gives for example "renew lattice=L tempest=(null) method=M id=5 events=1/2 keep", where
        // the pair is the success event, then the error event. The last word shows whether the
        // request id is to be removed on finish.
        mEvents.push_back("renew lattice=" + request.mLatticeId.value_or("(null)") +
                          " tempest=" + request.mTempestUserId.value_or("(null)") + " method=" + request.mAuthMethod +
                          " id=" + std::to_string(request.mRequestId) + " events=" +
                          std::to_string(int(request.mSuccessEvent)) + "/" + std::to_string(int(request.mErrorEvent)) +
                          (request.mbRemoveRequestIdOnFinish ? " remove" : " keep"));
        // Kept out of the event line, so a test checks the parameters separately; each new renewal
        // overwrites them.
        mRenewAuthParams = request.mAuthParams;
    }
    void StartGetFacebookFriends(const std::vector<std::shared_ptr<QZ::Social::FacebookUser>>& friends,
                                 int32_t requestId, QZ::Social::SocialEvent success,
                                 QZ::Social::SocialEvent error) override {
        // Only the number of friends is recorded, and no answer follows. The id is the caller's
        // own, so it is not bound to a listener here.
        mEvents.push_back("facebookFriends " + std::to_string(friends.size()) + " id=" + std::to_string(requestId) +
                          " events=" + std::to_string(int(success)) + "/" + std::to_string(int(error)));
    }
    void StartGetGoogleContacts(const std::vector<std::shared_ptr<QZ::Social::GoogleUser>>& contacts,
                                int32_t requestId, QZ::Social::SocialEvent success,
                                QZ::Social::SocialEvent error) override {
        mEvents.push_back("googleContacts " + std::to_string(contacts.size()) + " id=" + std::to_string(requestId) +
                          " events=" + std::to_string(int(success)) + "/" + std::to_string(int(error)));
    }
    void SetCatalogueHooks(QZ::Social::CatalogueHooks hooks) override { mCatalogueHooks = std::move(hooks); }
    void VELD_RegisterListener(QZ::Social::SocialListener callback, int32_t listenerId) override {
        // A second registration under the same id replaces the first, so one id has at most one
        // callback.
        mListeners[listenerId] = std::move(callback);
    }
    // Requests bound to this id keep their binding, but a later Answer for them finds no listener
    // and is dropped silently. Removing an unknown id does nothing.
    void VELD_UnregisterListener(int32_t listenerId) override { mListeners.erase(listenerId); }
    // "track TYPE K1=V1 K2=V2", a nil value written "(null)".
    void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::optional<std::string>& value1,
                          int32_t keyType2, const std::optional<std::string>& value2,
                          QZ::Platform::Foundation::Date) override {
        // Tracking has its own list, so these lines do not show up in TakeEvents or TakeRequests.
        // The date is left out, which keeps the line the same from run to run.
        mTracking.push_back("track " + std::to_string(eventType) + " " + std::to_string(keyType1) + "=" +
                            value1.value_or("(null)") + " " + std::to_string(keyType2) + "=" +
                            value2.value_or("(null)"));
    }
    // The upload takes an id from the same counter as the broker requests but is not bound through
    // Req, so its end comes from FinishTrackingPost, which uses the listener kept here.
    int32_t VELD_ForcePostTrackingEvents(int32_t listenerId) override {
        mEvents.push_back("post " + std::to_string(listenerId));
        mPostListener = listenerId;
        return ++mLastRequestId;
    }
    std::string GetVeldDeviceId() override { return mDeviceId; }
    void SetStoreScreenHooks(QZ::Social::StoreScreenHooks hooks) override { mStoreScreenHooks = std::move(hooks); }
    // Store requests, recorded as the broker's are.
    int32_t VELD_GetNewStoreItems(int32_t l) override { return Req("GetNewStoreItems", l); }
    int32_t VELD_GetOwnedStoreItems(int32_t l) override { return Req("GetOwnedStoreItems", l); }
    int32_t VELD_GetStoreItemsByCategory(const std::string& category, int32_t l) override {
        return Req("GetStoreItemsByCategory " + category, l);
    }
    int32_t VELD_PurchaseStoreItem(int32_t sellId, int32_t l) override {
        return Req("PurchaseStoreItem " + std::to_string(sellId), l);
    }
    int32_t VELD_RestoreStoreItems(int32_t l) override { return Req("RestoreStoreItems", l); }
    int32_t VELD_DownloadStoreItem(int32_t sellId, int32_t l) override {
        return Req("DownloadStoreItem " + std::to_string(sellId), l);
    }
    int32_t VELD_ShowMoreGames(const std::string& source, int32_t l) override { return Req("ShowMoreGames " + source, l); }
    // Leaves the binding in place, so a test can still call Answer for the id and see how the code
    // treats an answer that arrives after a cancel.
    void CancelCoreRequest(int32_t requestId) override { mRequests.push_back("CancelCoreRequest " + std::to_string(requestId)); }
    void VELD_NotifyGame(QZ::Social::SocialEvent event, int32_t requestId,
                         const QZ::Platform::Foundation::Value& data) override {
        mEvents.push_back("game " + std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }
    bool IsMTXStoreSupported() override { return mbStoreSupported; }
    // Read from a flag and not worked out from mCatalogue. LocaliseCatalogue does look at the
    // catalogue itself, so a test that uses both sets them to agree.
    bool StoreHasPaidItems() override { return mbHasPaidItems; }
    bool IsStoreItemOwned(int32_t sellId) override {
        // The catalogue is keyed by the sell id as decimal text, 77 under "77". A free item counts
        // as owned without being granted, and an id that is not in the catalogue is not owned.
        const auto found = mCatalogue.find(std::to_string(sellId));
        return found != mCatalogue.end() && (found->second->m_bFreeItem || found->second->m_bGranted);
    }
    int32_t GetNewItemsBadgeCount() override { return mNewItemsBadge; }
    bool HasSpaceForStoreCatalogue() override { return mbSpaceForCatalogue; }
    // One value serves all items; the sell id is ignored.
    int32_t GetStoreDownloadProgress(int32_t) override { return mDownloadProgress; }
    int32_t OpenActionLink(const std::string& link) override {
        // The event is recorded whatever the result, so a test can set mOpenLinkResult to a
        // failing value and still see which link was tried.
        mEvents.push_back("link " + link);
        return mOpenLinkResult;
    }
    int32_t VELD_ExitNimbusUI() override {
        mEvents.push_back("exit");
        // A fixed result, not a request id: ids from the counter start at 101, and nothing is
        // bound here for Answer to find.
        return 1;
    }
    int32_t VELD_LaunchGame(int32_t sellId, int32_t productId, const std::string& source) override {
        mEvents.push_back("launch " + std::to_string(sellId) + " " + std::to_string(productId) + " " + source);
        return mLaunchResult;
    }
    int32_t VELD_LaunchGameWithParams(int32_t sellId, int32_t productId, const std::string& source,
                                      const std::optional<std::string>& extra) override {
        mEvents.push_back("launchParams " + std::to_string(sellId) + " " + std::to_string(productId) + " " + source +
                          " " + extra.value_or("(null)"));
        return 1;
    }
    int32_t VELD_LaunchGameWithURL(const std::string& path, int32_t sellId, int32_t productId,
                                   const std::string& source) override {
        mEvents.push_back("launchURL " + path + " " + std::to_string(sellId) + " " + std::to_string(productId) + " " +
                          source);
        return 1;
    }
    int32_t VELD_InitiateChallenge(const std::optional<std::string>& initiator, const std::optional<std::string>& target,
                                   int32_t sellId, int32_t productId, const std::string& source) override {
        mEvents.push_back("challenge " + initiator.value_or("(null)") + " " + target.value_or("(null)") + " " +
                          std::to_string(sellId) + " " + std::to_string(productId) + " " + source);
        return 1;
    }
    void ClearReceivedInvites() override { mEvents.push_back("clearReceivedInvites"); }
    int32_t PostChallengeStory(const std::optional<std::string>& owner, const std::optional<std::string>& target,
                               const std::optional<std::string>& push, const std::optional<QZ::Platform::Foundation::Dictionary>&,
                               const std::optional<QZ::Platform::Foundation::Dictionary>&) override {
        // This call has no listener parameter, so it is bound to listener 2, the one Answer also
        // falls back on. The two dictionaries are not recorded.
        return Req("PostChallengeStory " + owner.value_or("(null)") + " " + target.value_or("(null)") + " " +
                   push.value_or("(null)"), 2);
    }
    // The account flow's requests; a password shows only as its length.
    bool IsNimbusLoginDisabled() const override { return mbLoginDisabled; }
    int32_t VELD_GetRegisteredUsersByEmail(const QZ::Platform::Foundation::Array& e, int32_t l) override {
        return Req("GetRegisteredUsersByEmail " + Text(e), l);
    }
    int32_t VELD_GetOptionalRegistrationFields(const std::string& types, int32_t l) override {
        return Req("GetOptionalRegistrationFields " + types, l);
    }
    int32_t VELD_GetGeolocation(int32_t l) override { return Req("GetGeolocation", l); }
    int32_t VELD_IsUsernameAvailable(const std::string& name, int32_t l) override { return Req("IsUsernameAvailable " + name, l); }
    int32_t VELD_GetAvailableUsername(const std::string& id, int32_t l) override { return Req("GetAvailableUsername " + id, l); }
    // Up to three lines come from one call: the profile if there is one, the default privacy if
    // asked for, then the registration. Only the last gets an id, so IdOf cannot find the first
    // two and Answer has no binding for them.
    int32_t VELD_RegisterKappaUser(const std::string& name, const std::string& email, const std::string& password,
                                   const std::string& birth, const std::string& terms, const std::string& status,
                                   bool globalOptIn, bool thirdPartyOptIn, const QZ::Social::NewAccountSettings& settings,
                                   int32_t l) override {
        // What the real core sends once the account is signed in, recorded with the registration.
        if (settings.mProfile)
            mRequests.push_back("NewAccountProfile " + Profile(settings.mProfile) + " to " +
                                std::to_string(settings.mProfileListener));
        if (settings.mbDefaultPrivacy) mRequests.push_back("NewAccountPrivacy to " + std::to_string(settings.mPrivacyListener));
        // The two opt-ins end the line as 0 or 1, the global one first. The password goes through
        // Secret, so a test checks its length and not its text.
        return Req("RegisterKappaUser " + name + " " + email + " " + Secret(password) + " " + birth + " " + terms + " " +
                   status + " " + std::to_string(globalOptIn) + " " + std::to_string(thirdPartyOptIn), l);
    }
    int32_t VELD_AuthenticateManual(const std::string& email, const std::string& password, int32_t l) override {
        return Req("AuthenticateManual " + email + " " + Secret(password), l);
    }
    int32_t VELD_AuthenticateKeystoneOnly(const std::string& email, const std::string& password, const std::string& name,
                                          int32_t l) override {
        return Req("AuthenticateKeystoneOnly " + email + " " + Secret(password) + " " + name, l);
    }
    int32_t VELD_ForgotPassword(const std::string& email, int32_t l) override { return Req("ForgotPassword " + email, l); }
    bool IsNimbusUIDisabled() const override { return mbUIDisabled; }
    bool IsNimbusLogoDisabled() const override { return mbLogoDisabled; }
    bool VELD_IsLoginInProgress() override { return mbLoginInProgress; }
    // Both conditions count: a login in progress whose id is still -1 cannot be cancelled, as
    // there is no request to name.
    bool IsLoginCancellable() const override { return mbLoginInProgress && mLoginRequestId >= 0; }
    // An id left from an earlier login is hidden once none is in progress: with mLoginRequestId
    // 105 and mbLoginInProgress false the answer is -1.
    int32_t GetLoginRequestId() const override { return mbLoginInProgress ? mLoginRequestId : -1; }
    bool HasCachedFriends() override { return mbHasCachedFriends; }
    // Clears the flag as well as recording the call, so HasCachedFriends answers false straight
    // afterwards. The line has no request id.
    void ClearCachedFriendIds() override {
        mbHasCachedFriends = false;
        mRequests.push_back("ClearCachedFriendIds");
    }
    // The core's answer: the root leaves to the game and drops its logo, when a test gave one.
    void HideNimbusUI() override {
        // Recorded before the callback runs, so lines the callback causes come after it. Without a
        // callback the event line is the only effect.
        mEvents.push_back("HideNimbusUI");
        if (mHideNimbusUI) mHideNimbusUI();
    }
    bool IsNetworkAccessAvailable() override { return mbNetworkAvailable; }
    int32_t GetInvitesPollInterval() const override { return 300; }
    void VELD_UpdateLastGlobalLogoMessageId() override { mEvents.push_back("UpdateLastGlobalLogoMessageId"); }
    void VELD_QueueDelayedGameEvent(QZ::Social::SocialEvent event, int32_t requestId,
                                    const QZ::Platform::Foundation::Value& data) override {
        mEvents.push_back("delayed game " + std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }

    // The end of the telemetry upload, to the listener that asked for it.
    void FinishTrackingPost(QZ::Social::SocialEvent event = QZ::Social::SocialEvent::kTrackingPosted) {
        // The id reported is the last one given out, so call this before any other request is
        // made: a post with id 101 followed by a broker request would be reported as 102. Without
        // a post, mPostListener is -1 and normally matches no listener.
        const auto found = mListeners.find(mPostListener);
        if (found != mListeners.end()) found->second(event, mLastRequestId, QZ::Platform::Foundation::Value());
    }

    // The broker's side: listeners, queries and requests; each request is a line in mRequests
    // and gets the next id.
    void VELD_CancelRequest(int32_t requestId) override { mRequests.push_back("cancel " + std::to_string(requestId)); }
    std::optional<std::string> GetErrorMessage(int32_t requestId) override {
        // Filled by the test before it delivers a failure. A request without an entry has no
        // message, which is not the same as an empty one.
        const auto found = mErrorMessages.find(requestId);
        if (found == mErrorMessages.end()) return std::nullopt;
        return found->second;
    }
    void RemoveErrorMessage(int32_t requestId) override { mErrorMessages.erase(requestId); }
    QZ::Social::RequestEnd GetRequestEnd(int32_t requestId) override {
        const auto found = mRequestEnds.find(requestId);
        // A request the test said nothing about counts as not failed. RemoveErrorMessage leaves
        // this entry alone, so the way a request ended can still be asked once its message is
        // gone.
        return found == mRequestEnds.end() ? QZ::Social::RequestEnd::kNotFailed : found->second;
    }
    std::shared_ptr<QZ::Social::SocialUser> VELD_GetNimbusCurrentUser() override {
        if (mbSignedOut) return nullptr;
        // Without a set user each call makes a new blank one, so changes written to it are lost at
        // the next call. A test that wants them kept sets mCurrentUser, which is handed out as the
        // same shared object each time.
        return mCurrentUser ? mCurrentUser : std::make_shared<QZ::Social::SocialUser>();
    }
    // As the real core once the user signed out: no current user at all.
    bool mbSignedOut = false;
    std::string VELD_GetDeviceModel() override { return mDeviceModel; }
    // Has its own flag, separate from the one SetFacebookSignedIn writes, so calling that setter
    // does not change this answer.
    bool VELD_IsFacebookConnected() override { return mbFacebookConnected; }
    int32_t VELD_GetFriendsBadgeCounter() override { return mFriendsBadge; }
    void VELD_MarkAllChallengesAndInvitesDisplayed() override { mFriendsBadge = 0; }
    int32_t VELD_GetChallengesFeedsBadgeCounter() override { return mChallengesBadge; }
    void VELD_SetChallengesFeedsBadgeCounter(int32_t count) override { mChallengesBadge = count; }
    std::shared_ptr<QZ::Social::SocialUser> VELD_GetSocialUserByLatticeId(const std::string& id) override {
        // The first match in list order wins, and the cached object itself is returned, so a
        // change made through the result is seen by later lookups.
        for (const auto& user : mCachedUsers)
            if (user->qzmobileUserId == id) return user;
        return nullptr;
    }
    std::shared_ptr<QZ::Social::SocialUser> VELD_GetSocialUserByKeystoneId(const std::string& id) override {
        // An empty id matches nobody; without this check it would pick the first cached user whose
        // keystone id is blank.
        for (const auto& user : mCachedUsers)
            if (!id.empty() && user->keystoneId == id) return user;
        return nullptr;
    }
    std::shared_ptr<QZ::Social::GameInfo> VELD_GetCachedGameInfo(int32_t sellId) override {
        const auto found = mGameInfos.find(sellId);
        return found == mGameInfos.end() ? nullptr : found->second;
    }
    std::optional<std::string> VELD_GetGameName() override { return mGameName; }
    std::string GetUserLanguageCode() const override { return mLanguageCode; }
    std::string mLanguageCode = "en";
    bool VELD_IsGameInstalled(int32_t sellId, int32_t productId) override {
        // Both ids must be positive, but one match is enough, as mInstalled holds sell ids and
        // product ids together. With 70 in the set, (7, 70) is installed while (0, 70) is not.
        return sellId > 0 && productId > 0 && (mInstalled.count(sellId) || mInstalled.count(productId));
    }
    bool VELD_IsCurrentGame(int32_t sellId, int32_t productId) override {
        // Either id is enough: with the defaults 7 and 70, both (7, 999) and (999, 70) are the
        // current game.
        return sellId == mAppSellId || productId == mAppProductId;
    }
    int32_t GetAppSellId() override { return mAppSellId; }
    void DeleteNewsFeedsFromUser(const std::string& latticeId) override { mRequests.push_back("deleteNews " + latticeId); }
    QZ::Social::KAPPA_StringManager* sharedStringManager() override { return mpTexts; }
    int32_t VELD_GetUserFeeds(const std::optional<std::string>& ids, const QZ::Platform::Foundation::Value& categories,
                              bool global, int32_t page, int32_t size, std::optional<QZ::Platform::Foundation::Date> since,
                              int32_t listener) override {
        // Flags print as 0 or 1, and the date is written out in full, so a test comparing the
        // whole line passes a fixed date.
        return Req("GetUserFeeds " + ids.value_or("(null)") + " " + Text(categories) + " " + std::to_string(global) + " " +
                   std::to_string(page) + " " + std::to_string(size) + " " +
                   (since ? QZ::Platform::Foundation::DescribeDate(*since) : std::string("(null)")), listener);
    }
    int32_t VELD_GetChallengeFeeds(const std::optional<std::string>& ids, bool global, int32_t page, int32_t size,
                                   std::optional<QZ::Platform::Foundation::Date> since, int32_t listener) override {
        // Shows only whether a date was given, not which one, so the line stays stable when the
        // caller takes the date from the clock.
        return Req("GetChallengeFeeds " + ids.value_or("(null)") + " " + std::to_string(global) + " " + std::to_string(page) +
                   " " + std::to_string(size) + (since ? " date" : " (null)"), listener);
    }
    int32_t VELD_DeleteStory(const std::string& id, int32_t l) override { return Req("DeleteStory " + id, l); }
    int32_t VELD_GetBanners(int32_t type, int32_t l) override { return Req("GetBanners " + std::to_string(type), l); }
    int32_t VELD_GetFriendList(bool force, int32_t l) override { return Req("GetFriendList " + std::to_string(force), l); }
    int32_t VELD_IsAppUser(const QZ::Platform::Foundation::Array& ids, int32_t l) override { return Req("IsAppUser " + Text(ids), l); }
    int32_t VELD_GetSentInvites(int32_t l) override { return Req("GetSentInvites", l); }
    int32_t VELD_GetReceivedInvites(int32_t l) override { return Req("GetReceivedInvites", l); }
    int32_t VELD_GetGamesOwned(const QZ::Platform::Foundation::Array& ids, int32_t l) override { return Req("GetGamesOwned " + Text(ids), l); }
    int32_t VELD_GetUserProfile(const std::optional<std::string>& id, int32_t l) override {
        return Req("GetUserProfile " + id.value_or("(null)"), l);
    }
    int32_t VELD_GetAvatarsByUserIds(const QZ::Platform::Foundation::Array& ids, int32_t l) override {
        return Req("GetAvatarsByUserIds " + Text(ids), l);
    }
    int32_t VELD_GetDefaultAvatarGallery(int32_t l) override { return Req("GetDefaultAvatarGallery", l); }
    int32_t VELD_GetProfilePrivacy(int32_t l) override { return Req("GetProfilePrivacy", l); }
    int32_t VELD_SetProfileVisibility(int32_t v, int32_t l) override { return Req("SetProfileVisibility " + std::to_string(v), l); }
    int32_t VELD_GetEmailOptinStatus(int32_t l) override { return Req("GetEmailOptinStatus", l); }
    int32_t VELD_ChangeEmailOptinStatus(int32_t v, int32_t l) override { return Req("ChangeEmailOptinStatus " + std::to_string(v), l); }
    int32_t VELD_ChangeEmailDiscoverability(bool v, int32_t l) override { return Req("ChangeEmailDiscoverability " + std::to_string(v), l); }
    int32_t VELD_GetFacebookOptinStatus(int32_t l) override { return Req("GetFacebookOptinStatus", l); }
    int32_t VELD_ChangeFacebookOptinStatus(bool v, int32_t l) override { return Req("ChangeFacebookOptinStatus " + std::to_string(v), l); }
    int32_t VELD_GetPostStoryPrivacySettings(int32_t l) override { return Req("GetPostStoryPrivacySettings", l); }
    int32_t VELD_ChangePostStoryPrivacySettings(const QZ::Platform::Foundation::Dictionary& d, int32_t l) override {
        return Req("ChangePostStoryPrivacySettings " + Text(QZ::Platform::Foundation::Value(d)), l);
    }
    // Gives "first/last/gender/mobile", for example "A/B/1/(null)" for a profile without a number.
    // A missing profile is a lone "(null)". Both the registration and the profile change use it,
    // so the two lines can be compared.
    static std::string Profile(const std::shared_ptr<QZ::Social::IdentityUserProfile>& p) {
        return p ? p->first_name.value_or("(null)") + "/" + p->last_name.value_or("(null)") + "/" + std::to_string(p->gender) +
                       "/" + p->mobileNumber.value_or("(null)")
                 : std::string("(null)");
    }
    int32_t VELD_ChangeUserProfile(const std::shared_ptr<QZ::Social::IdentityUserProfile>& p, int32_t l) override {
        return Req("ChangeUserProfile " + Profile(p), l);
    }
    int32_t VELD_ChangePassword(const std::string& password, int32_t l) override {
        // Tells only whether a password was given. An empty one is still recorded as a request and
        // gets an id.
        return Req(std::string("ChangePassword ") + (password.empty() ? "empty" : "given"), l);
    }
    int32_t VELD_SetUserAvatar(int32_t id, int32_t l) override { return Req("SetUserAvatar " + std::to_string(id), l); }
    int32_t VELD_SearchUsersByEmails(const QZ::Platform::Foundation::Array& e, int32_t l) override { return Req("SearchUsersByEmails " + Text(e), l); }
    int32_t VELD_SearchUserByEmailOrUsername(const std::string& t, int32_t m, int32_t l) override {
        return Req("SearchUserByEmailOrUsername " + t + " " + std::to_string(m), l);
    }
    int32_t VELD_GetFacebookFriends(int32_t l) override { return Req("GetFacebookFriends", l); }
    int32_t VELD_GetGoogleContacts(const std::string& user, const std::string& password, int32_t l) override {
        return Req("GetGoogleContacts " + user + (password.empty() ? " no password" : " password given"), l);
    }
    int32_t VELD_FacebookLogin(const std::vector<std::string>& permissions, int32_t l) override {
        // The permissions follow in the caller's order, separated by spaces; an empty list leaves
        // the bare name.
        std::string line = "FacebookLogin";
        for (const auto& p : permissions) line += " " + p;
        return Req(line, l);
    }
    int32_t VELD_FacebookLogout(int32_t l) override { return Req("FacebookLogout", l); }
    int32_t VELD_RequestMessageForPost(const std::string& id, const std::string& label, const QZ::Platform::Foundation::Dictionary& v,
                                       int32_t l) override {
        return Req("RequestMessageForPost " + id + " " + label + " " + Text(QZ::Platform::Foundation::Value(v)), l);
    }
    int32_t VELD_InviteFriend(const std::string& id, int32_t source, const std::string& label,
                              const QZ::Platform::Foundation::Dictionary& push, const QZ::Platform::Foundation::Dictionary& custom,
                              int32_t l) override {
        return Req("InviteFriend " + id + " " + std::to_string(source) + " " + label + " " +
                   Text(QZ::Platform::Foundation::Value(push)) + " " + Text(QZ::Platform::Foundation::Value(custom)), l);
    }
    int32_t VELD_AcceptInvite(const std::string& id, const std::string& label, const QZ::Platform::Foundation::Dictionary& push,
                              const QZ::Platform::Foundation::Dictionary& custom, int32_t l) override {
        return Req("AcceptInvite " + id + " " + label + " " + Text(QZ::Platform::Foundation::Value(push)) + " " +
                   Text(QZ::Platform::Foundation::Value(custom)), l);
    }
    int32_t VELD_RejectInvitation(const std::string& id, int32_t l) override { return Req("RejectInvitation " + id, l); }
    int32_t VELD_DeleteFriend(const std::string& id, int32_t l) override { return Req("DeleteFriend " + id, l); }
    int32_t VELD_BlockUser(const std::string& id, int32_t l) override { return Req("BlockUser " + id, l); }
    int32_t VELD_ReportUser(const std::string& id, int32_t issue, const std::string& m, int32_t l) override {
        return Req("ReportUser " + id + " " + std::to_string(issue) + " " + m, l);
    }
    int32_t VELD_GetMessageFromTemplate(const std::string& label, const QZ::Platform::Foundation::Dictionary& v, int32_t l) override {
        return Req("GetMessageFromTemplate " + label + " " + Text(QZ::Platform::Foundation::Value(v)), l);
    }
    int32_t VELD_GetLogoMessages(const std::string& type, const QZ::Platform::Foundation::Dictionary& v, int32_t l) override {
        return Req("GetLogoMessages " + type + " " + Text(QZ::Platform::Foundation::Value(v)), l);
    }
    int32_t VELD_GetDynamicLogoMessages(int32_t l) override { return Req("GetDynamicLogoMessages", l); }
    int32_t VELD_GetNimbusDisabledMessage(int32_t l) override { return Req("GetNimbusDisabledMessage", l); }
    int32_t VELD_GetDocument(const std::string& type, int32_t l) override { return Req("GetDocument " + type, l); }
    int32_t VELD_GetRegistrationMessages(const std::string& types, int32_t l) override { return Req("GetRegistrationMessages " + types, l); }
    int32_t VELD_AnonymousLogin(int32_t l) override { return Req("AnonymousLogin", l); }
    int32_t VELD_GetGameInfo(const QZ::Platform::Foundation::Array& ids, int32_t l) override { return Req("GetGameInfo " + Text(ids), l); }

    // An answer event for the listener the request was bound to.
    void Answer(QZ::Social::SocialEvent event, int32_t requestId,
                const QZ::Platform::Foundation::Value& data = QZ::Platform::Foundation::Value()) {
        // An id without a binding goes to listener 2. Bindings are not used up, so one request can
        // be answered several times, as when a test sends progress and then the end.
        const auto bound = mBindings.find(requestId);
        const int32_t listener = bound == mBindings.end() ? 2 : bound->second;
        const auto found = mListeners.find(listener);
        // The callback runs inside this call, so its effects, new requests included, are already
        // recorded when Answer returns.
        if (found != mListeners.end()) found->second(event, requestId, data);
    }
    // The id of the request whose line begins with `prefix` (the last such), or -1.
    int32_t IdOf(const std::string& prefix) const {
        // Searches from the newest line back, and i-- > 0 tests before it decrements, so an empty
        // list ends at once without wrapping the unsigned index. With 101 "BlockUser 5" and 102
        // "BlockUser 6", the prefix "BlockUser" gives 102 and "BlockUser 5" gives 101. A match at
        // position 0 is a prefix match, so "BlockUser 5" also fits "BlockUser 55".
        for (size_t i = mRequestLines.size(); i-- > 0;)
            if (mRequestLines[i].second.rfind(prefix, 0) == 0) return mRequestLines[i].first;
        return -1;
    }

    // The core's lazy creation of the observer (made once, through the hook).
    QZ::Social::IMTXTransObserver* CheckMTXController() {
        // The factory receives this core, so the observer's calls come back to the same state.
        // Without a factory the result is null, and the store calls below use the observer
        // directly, so a test registers the factory before it drives them.
        if (!mObserver && mFactory) mObserver = mFactory(*this);
        return mObserver.get();
    }
    // The next CheckMTXController makes a new observer, while the queued and sent records stay.
    // This lets a test play a restart in the middle of a purchase.
    void DropObserver() { mObserver.reset(); }

    // The core's call orders.
    void LocaliseCatalogue(int32_t requestId) {
        bool paid = false;
        // One item that is not free is enough to need the store's product data.
        for (const auto& entry : mCatalogue) paid = paid || !entry.second->m_bFreeItem;
        // With free items only, or an empty catalogue, the list goes out at once and no observer
        // is made.
        if (!paid) return SendStoreItemList(requestId);
        auto* observer = CheckMTXController();
        // The id and the state are set before the request, because the observer may answer from
        // within requestProductData and needs to know by then what the answer is for.
        observer->setRequestId(requestId);
        observer->setM_TransState(1);
        observer->requestProductData();
    }
    void ValidateNewItems(int32_t requestId, std::vector<std::string> paid, std::vector<std::string> free) {
        // Both lists are in place before the observer starts, as it can reach them through the
        // Pending accessors. Even an empty list leaves the optional holding a value.
        mPendingNew = std::move(paid);
        mPendingFree = std::move(free);
        auto* observer = CheckMTXController();
        observer->setRequestId(requestId);
        // State 2 marks the product request as a check of new items, where LocaliseCatalogue uses
        // 1 for the same call.
        observer->setM_TransState(2);
        observer->requestProductData();
    }
    void Purchase(int32_t requestId, int32_t sellId) {
        // Set first, so that a record queued for this purchase through AddState carries the right
        // sell id.
        mCurrentPurchase.mSellId = sellId;
        auto* observer = CheckMTXController();
        observer->setM_PurchaseState(1);
        observer->setRequestId(requestId);
        const auto found = mCatalogue.find(std::to_string(sellId));
        // A sell id missing from the catalogue still gets a product name, 77 giving
        // "com.qz.mtx.77", so a test can buy without filling the catalogue. An item that is
        // present but has no identifier passes an empty text.
        observer->getProductForPurchase(found != mCatalogue.end() ? found->second->m_ProdIdentifier.value_or("")
                                                                  : "com.qz.mtx." + std::to_string(sellId));
    }
    void Restore(int32_t requestId) {
        // A count left over from an earlier restore would shift the moment at which AnswerRecord
        // reports the end, so each restore starts from zero.
        mTotalRestored = 0;
        auto* observer = CheckMTXController();
        observer->setM_RestoreState(1);
        observer->setRequestId(requestId);
        observer->restoreCompletedTransactions();
    }
    void CancelAll() {
        // Does not create an observer just to cancel: with none made there is no purchase or
        // restore to stop.
        if (!mObserver) return;
        // Moves both states from the 1 that Restore and Purchase set to 2. Records already queued
        // stay in mQueued until SendQueued decides about them.
        mObserver->setM_RestoreState(2);
        mObserver->setM_PurchaseState(2);
    }
    // The sender of queued requests: a kind 35 of an aborted restore is dropped; the others are
    // sent and held until answered.
    void SendQueued() {
        // The observer is asked for each record at sending time, so a restore cancelled after its
        // records were queued still loses them. Records of other kinds go out whatever the restore
        // state, and without an observer nothing is dropped.
        for (auto& record : mQueued) {
            if (record.mKind == QZ::Social::CoreRequestKind::kRecordRestoredPurchase && mObserver &&
                mObserver->restoreAborted()) {
                // A dropped record gets no place in mSent, so it takes no index for AnswerRecord,
                // and neither mTotalRestored nor the observer is touched.
                mEvents.push_back("dropped 35 " + record.mPurchase.mTransactionId);
                continue;
            }
            // mSent is not emptied by later calls, so an index stays valid for the whole test: two
            // records sent now and one sent later are 0, 1 and 2.
            mSent.push_back(record);
        }
        // Cleared after the loop, so a second call does not send the same records again.
        mQueued.clear();
    }
    // The server's answer to the sent record `index`: the purchase is reported from the record's
    // own values, then the observer hears of it.
    void AnswerRecord(size_t index, bool granted) {
        // A copy, so the values hold even if the observer's reaction below adds to mSent and moves
        // its elements. An index past the end throws from at() and fails the test at that point.
        const QueuedRecord record = mSent.at(index);
        if (record.mKind == QZ::Social::CoreRequestKind::kRecordPurchase) {
            // Uses the sell id and transaction id stored when the record was queued, since
            // mCurrentPurchase may belong to another purchase by now.
            mEvents.push_back("16 " + std::to_string(record.mRequestId) + " sellId=" +
                              std::to_string(record.mPurchase.mSellId) + " granted=" + (granted ? "1" : "0") +
                              " transactionId=" + record.mPurchase.mTransactionId);
        } else if (--mTotalRestored == 0) {
            // Reached only when the count falls to zero: with a total of 3, the answers lower it
            // to 2, 1 and 0, and only the third reports event 19. The total therefore has to be
            // set, through SetITotalRestoredItems, before the first answer. The grant result plays
            // no part in a restore.
            mEvents.push_back("19 " + std::to_string(record.mRequestId));
        }
        // Comes after the event line, so whatever the observer does in response is recorded behind
        // the report. It is told of refused purchases as well as granted ones.
        if (mObserver) mObserver->transactionRecorded(record.mPurchase.mTransactionId);
    }
    // The observer is not notified; it learns of this only by asking AppInBackground.
    void EnterBackground() { mbInBackground = true; }
    void EnterForeground() {
        // Cleared before the observer resumes, so AppInBackground already answers false while it
        // catches up.
        mbInBackground = false;
        if (mObserver) mObserver->resumeAfterBackground();
    }

    std::vector<std::string> TakeEvents() {
        std::vector<std::string> events;
        // Swapping empties mEvents, so each call returns only what happened since the last one.
        // mEventData is left alone and goes on growing.
        events.swap(mEvents);
        return events;
    }
    std::vector<std::string> TakeRequests() {
        std::vector<std::string> requests;
        // Empties the readable list only. mRequestLines and mBindings remain, so IdOf and Answer
        // still work for requests already taken.
        requests.swap(mRequests);
        return requests;
    }

    QZ::Social::StoreCatalogue mCatalogue;
    QZ::Social::CurrentPurchase mCurrentPurchase;
    bool mbInBackground = false;
    std::optional<std::vector<std::string>> mPendingNew;
    std::optional<std::vector<std::string>> mPendingFree;
    // 2 to the power 30, or 1073741824; a test lowers it to exercise the code for too little
    // space.
    uint64_t mFreeSpace = uint64_t(1) << 30;
    int32_t mTotalRestored = 0;
    std::vector<std::string> mLog;
    std::vector<std::string> mEvents;
    std::vector<QZ::Platform::Foundation::Value> mEventData;  // each sent event's data, in order
    std::vector<int32_t> mRemovedFromLists;
    std::vector<QueuedRecord> mQueued;
    std::vector<QueuedRecord> mSent;
    QZ::Social::MTXObserverFactory mFactory;
    QZ::Social::CatalogueHooks mCatalogueHooks;
    std::map<int32_t, QZ::Social::SocialListener> mListeners;
    std::vector<std::string> mTracking;
    int32_t mPostListener = -1;
    // The first id given out is 101, as the counter is raised before use. Broker requests and
    // telemetry uploads share it, so ids do not repeat between them.
    int32_t mLastRequestId = 100;
    std::string mDeviceId = "0123456789abcdef";
    // Empty means the data stays in mFiles; a path is joined to the key with "/", so it is given
    // without a trailing slash.
    std::string mDocumentsPath, mCachesPath;
    QZ::Social::StoreScreenHooks mStoreScreenHooks;
    bool mbStoreSupported = true;
    bool mbHasPaidItems = true;
    int32_t mNewItemsBadge = 0;
    bool mbSpaceForCatalogue = true;
    int32_t mDownloadProgress = 0;
    // Owned here although it was made with a reference to this core. Members are destroyed in
    // reverse order, so the observer goes before the catalogue and event lists above it but after
    // the members below; its destructor must not call back into those.
    std::unique_ptr<QZ::Social::IMTXTransObserver> mObserver;
    // The social session's side.
    bool mbNimbusInitialized = false;
    bool mbNimbusUserSignedIn = false;
    int32_t mCacheTime = 600;
    bool mbFacebookSignedIn = false;
    bool mbFriendLeaderboardRequested = false;
    bool mbResponseInPending = false;
    std::string mRenewAuthParams;
    std::map<std::string, QZ::Platform::Foundation::Bytes> mFiles;  // "Documents/key" or "Caches/key"
    // Not owned and returned as it is: the test keeps the object alive as long as the core may be
    // asked for it. mpTexts follows the same rule.
    QZ::Social::QZMTX_KAPPAData* mpKappaData = nullptr;
    // The broker's side.
    std::map<int32_t, int32_t> mBindings;  // request id -> listener
    std::vector<std::string> mRequests;    // request lines, cancels and news deletions, in order
    // Holds only the lines that got an id from Req, each with its id, whereas mRequests also takes
    // cancels and other lines without one.
    std::vector<std::pair<int32_t, std::string>> mRequestLines;
    std::map<int32_t, std::string> mErrorMessages;
    // How a scripted failure ended, by request id (a test sets it before it delivers the failure).
    std::map<int32_t, QZ::Social::RequestEnd> mRequestEnds;
    std::shared_ptr<QZ::Social::SocialUser> mCurrentUser;
    std::vector<std::shared_ptr<QZ::Social::SocialUser>> mCachedUsers;
    std::map<int32_t, std::shared_ptr<QZ::Social::GameInfo>> mGameInfos;
    std::string mDeviceModel = "x86_64";
    bool mbFacebookConnected = false;
    int32_t mFriendsBadge = 0;
    int32_t mChallengesBadge = 0;
    std::optional<std::string> mGameName = std::string("Zorb");
    std::set<int32_t> mInstalled;
    int32_t mAppSellId = 7;
    int32_t mAppProductId = 70;
    QZ::Social::KAPPA_StringManager* mpTexts = nullptr;
    int32_t mOpenLinkResult = 1;  // what OpenActionLink answers
    int32_t mLaunchResult = 1;    // what VELD_LaunchGame answers
    // The social interface root's side.
    bool mbUIDisabled = false;
    bool mbLogoDisabled = false;
    bool mbLoginInProgress = false;
    int32_t mLoginRequestId = -1;
    bool mbHasCachedFriends = false;
    bool mbNetworkAvailable = true;
    bool mbLoginDisabled = false;
    std::function<void()> mHideNimbusUI;

private:
    int32_t Req(const std::string& line, int32_t listener) {
        // The single place where broker requests get their ids. The line goes into two lists
        // because one is emptied by TakeRequests while the other must still serve IdOf.
        const int32_t id = ++mLastRequestId;
        mRequests.push_back(line);
        mRequestLines.emplace_back(id, line);
        mBindings[id] = listener;
        return id;
    }
    // Writes only the length, "password(6)" for six bytes, so a test can tell an empty password
    // from a given one without the text showing in its output.
    static std::string Secret(const std::string& password) { return "password(" + std::to_string(password.size()) + ")"; }
    // A text as itself, an array as "[a,b]", a dictionary as "{k=v,...}", null as "(null)".
    static std::string Text(const QZ::Platform::Foundation::Value& value) {
        // The kinds are tested one after another, and null comes first because it has no content
        // to read.
        if (value.IsNull()) return "(null)";
        if (value.IsString()) return value.String();
        if (value.IsArray()) {
            std::string out;
            // Calls itself for each element, so nested arrays and dictionaries are written out in
            // full, as in "[a,[b,c]]".
            for (const auto& element : value.GetArray()) out += (out.empty() ? "" : ",") + Text(element);
            return "[" + out + "]";
        }
        if (value.IsDictionary()) {
            std::string out;
            for (const auto& [key, element] : value.GetDictionary().Entries())
                out += (out.empty() ? "" : ",") + key.ToText() + "=" + Text(element);
            return "{" + out + "}";
        }
        // Numbers and other remaining kinds use the value's own description.
        return value.Describe();
    }
    // A text as itself, a dictionary as "key=value,...", an array as "[count]".
    static std::string Compact(const QZ::Platform::Foundation::Value& data) {
        // Arrays show only their size here, which keeps event lines short; a test that needs the
        // elements reads mEventData.
        if (data.IsString()) return data.String();
        if (data.IsArray()) return "[" + std::to_string(data.GetArray().size()) + "]";
        // What is left is read as a dictionary, so event data must be a text, an array or a
        // dictionary. Callers check for null first and leave the part out.
        std::string out;
        for (const auto& [key, value] : data.GetDictionary().Entries())
            out += (out.empty() ? "" : ",") + key.ToText() + "=" + value.Describe();
        return out;
    }
};

}  // namespace QZTest
