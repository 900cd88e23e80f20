#pragma once
// The data broker between the social screens and the social core. A screen observes one "DM_"
// notification and calls an operation; the operation records its calls under one batch number and
// starts the core's requests on listener 2. Each answer event completes calls by their "DL_" name
// (DataManagerEventCallback); a batch whose calls are all complete is posted once, each result
// under its call's name. Four registrations are persistent and posted again at every completion.
// Every call completes with its row's result, a failure shape when the request failed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/services/Services.h"
#include "social/core/ISocialCore.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KAPPA_SocialUserSearchResult.h"

namespace QZ::Social {

// The changes a screen offers for a person or a story.
enum class KappaChange : uint8_t { kInvite, kAccept, kDecline, kBlock, kReport, kRemove, kDeleteStory };

class KAPPA_DataCall {
public:
    static std::shared_ptr<KAPPA_DataCall> dataCallForFunction(std::string functionName, int32_t batchId,
                                                               int32_t notification);

    int32_t mBatchId = 0;
    std::string mFunctionName;  // the key of its result in the posted dictionary
    int32_t mNotificationName = 0;  // the DM index
    bool mIsComplete = false;
    // Its failure came with the server error notification (DM 36), which tells the user already.
    bool mServerErrorTold = false;
    // A change whose request went out and got no answer in time: the server may have made it.
    bool mOutcomeNotKnown = false;
    // A change the server refused, or one that never left the program: not made.
    bool mRefused = false;
    bool mNotSent = false;
    // A read completed by its failure: its result is no answer, not an empty list.
    bool mReadFailed = false;
    // The person a read of one user's state is about (a profile).
    std::optional<std::string> mSubject;
    Fdn::Value mData;
};

class KAPPA_DataManager {
public:
    static constexpr int32_t kListener = 2;
    // Set (true) in a notification's user info when a call of it failed with the server error
    // notification: the screen adds no popup of its own to "Cannot connect".
    static constexpr const char* kServerErrorToldKey = "serverErrorTold";
    static bool serverErrorTold(const Fdn::Value& userInfo) { return userInfo[kServerErrorToldKey].BoolValue(); }
    // Set (true) when a change's request went out and its answer never came: no "Cannot connect"
    // is posted for it (that reads as "not made"); the screen says the outcome is not known and
    // reads the server's state again.
    static constexpr const char* kOutcomeNotKnownKey = "outcomeNotKnown";
    static bool outcomeNotKnown(const Fdn::Value& userInfo) { return userInfo[kOutcomeNotKnownKey].BoolValue(); }
    // Set (true) when the server refused a change (the core's RequestEnd::kRefused): it was not
    // made; the screen says so with the server's message where one came, keeps what was typed and
    // offers it again.
    static constexpr const char* kRefusedKey = "refused";
    static bool refused(const Fdn::Value& userInfo) { return userInfo[kRefusedKey].BoolValue(); }
    // Set (true) when a change never left the program (RequestEnd::kNotSent): not made, as a
    // refusal, but with no server message.
    static constexpr const char* kNotSentKey = "notSent";
    // Set (true) in the server's message ({"notifyCustomServerErrorMessage": {...}}) when it is
    // the words of a change the server refused: the root says the change was not made.
    static constexpr const char* kChangeRefusedKey = "changeRefused";
    static bool notSent(const Fdn::Value& userInfo) { return userInfo[kNotSentKey].BoolValue(); }
    // The calls of the notification whose reads failed, by name: such an empty result is not the
    // server's list, so the screen keeps the list it shows.
    static constexpr const char* kReadFailedKey = "readFailed";
    static bool readFailed(const Fdn::Value& userInfo, const std::string& function) {
        for (const Fdn::Value& name : userInfo[kReadFailedKey].GetArray())
            if (name.IsString() && name.String() == function) return true;
        return false;
    }
    // A privacy save of which one request was made and the other not: its failure's second
    // element names the half made.
    static constexpr const char* kPrivacyVisibilityMade = "visibility";
    static constexpr const char* kPrivacyEmailMade = "emailOptin";
    // The failure events of the requests that change something at the server.
    static bool IsChangeFailure(int32_t errorEvent);
    // The failure events of the reads whose empty results the screens would take for lists.
    static bool IsReadFailure(int32_t errorEvent);
    enum Notification : int32_t {
        kAutoLogin = 30,
        kLoadAvatars = 33,
        kServerError = 36,
        kCustomServerErrorMessage = 37,
    };

    // Registers its event callback as listener 2 of the core.
    KAPPA_DataManager(ISocialCore& core, Fdn::FoundationContext& foundation,
                      QZ::Platform::Services::PlatformServices& services);
    ~KAPPA_DataManager();
    KAPPA_DataManager(const KAPPA_DataManager&) = delete;
    KAPPA_DataManager& operator=(const KAPPA_DataManager&) = delete;

    // The DM name of an index ("" outside 0-39); the call name a DL name completes (none for others).
    static std::string getNotificationTypeAsString(int32_t index);
    static std::optional<std::string> getCallbackNameFromNotificationName(const std::string& dlName);
    static bool IsPersistent(int32_t notification);
    int32_t getDeviceType() const { return mDeviceType; }

    // Changes whose outcome is not known. A change that went out and got no answer (its wait
    // timed out, its connection was cut, a 5xx, or the person stopped waiting once it had left)
    // marks its target pending until a read of the server that was asked after it succeeded:
    // every screen that offers a change for that target shows it pending and offers nothing
    // meanwhile. One that was made, refused or never sent leaves nothing pending.
    bool isPending(KappaChange change, const std::string& target) const;
    // Any change of a person (keystone id) pending: the screens offer none for him.
    bool isPersonPending(const std::string& keystoneId) const;
    bool hasPending(KappaChange change) const;
    // The next read of the friend list asks the server; the friend ids kept stay until it answers,
    // and a read that fails leaves them as they were.
    void ReadFriendsFromServer() { mFriendsFromServer = true; }

    // Call bookkeeping.
    void handleDataLayerCallCompleted(const std::string& dlName, const Fdn::Value& result);
    void dispatchEventIfBatchComplete(int32_t batchId);
    void checkAndRemoveNotification(const std::optional<std::string>& dlName);
    void registerRequestWithErrorCallback(int32_t requestId, int32_t errorEvent);
    void removePendingRequest(int32_t requestId) {
        mPendingRequests.erase(requestId);
        mRequestBatches.erase(requestId);
    }
    void cancelAllPendingNetworkRequests();

    // The core's answers on listener 2.
    void DataManagerEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data);

    // Operations.
    void fetchNewsUpdatesBatch();
    void fetchNewsUpdates();
    void fetchBanner(int32_t bannerType);
    void fetchNewsInvitesBatch(bool badgesOnly);
    void fetchNewsChallenges();
    void fetchReceivedInvites();
    void fetchMyFriendsBatch();
    void fetchMyFriends();
    void fetchSentInvites();
    void fetchProfileBatch(const std::shared_ptr<SocialUser>& user);
    void fetchUserProfile();
    void fetchOwnedGames();
    void fetchAvatarGallery();
    void fetchProfilePrivacy();
    void fetchEmailDiscoverable();
    void fetchFBDiscoverable();
    void fetchPostStoryPrivacySettings();
    void saveProfileSettings(int32_t type, const Fdn::Dictionary& values);
    void fetchSearchFriendsResult(int32_t network, const Fdn::Dictionary& parameters);
    void fetchTemplateMessage(const std::string& templateLabel, const std::optional<Fdn::Dictionary>& parameters);
    void fetchLogoMessage(const std::optional<std::string>& messageType, const Fdn::Dictionary& overrideValues);
    void deleteFriend(const std::shared_ptr<SocialUser>& user);
    void addFriend(const KAPPA_SocialUserSearchResult& result);
    void acceptFriend(const std::string& keystoneId);
    void rejectFriend(const std::string& keystoneId);
    void deleteStory(const std::string& newsFeedId);
    void fetchDocument(const std::string& documentType);
    void blockUser(const std::string& keystoneId);
    void reportUser(const std::string& keystoneId, const std::string& message);
    void fbLogin();
    void fbLogout();
    void inviteFacebookFriend(const KAPPA_SocialUserSearchResult& result);
    void userLogout();
    void fetchRegistrationMessage();
    void fetchNimbusDisabledMessage();
    // Persistent registrations.
    void notifyAutoLoginDone() { RegisterPersistent("notifyAutoLoginDone", "DL_AUTO_LOGIN", kAutoLogin); }
    void notifyAvatarsLoaded() { RegisterPersistent("notifyAvatarsLoaded", "DL_LOAD_AVATARS", kLoadAvatars); }
    void notifyServerError() { RegisterPersistent("notifyServerError", "DL_SERVER_ERROR", kServerError); }
    void notifyCustomServerErrorMessage() {
        RegisterPersistent("notifyCustomServerErrorMessage", "DL_CUSTOM_SERVER_ERROR_MSG", kCustomServerErrorMessage);
    }

    // Immediate queries.
    bool isUserLoggedIn() { return mCore.IsNimbusUserSignedIn(); }
    bool isFBLoggedIn() { return mCore.VELD_IsFacebookConnected(); }
    int32_t fetchNewsInvitesBadgeCount() { return mCore.VELD_GetFriendsBadgeCounter(); }
    void resetNewsInvitesBadgeCount() { mCore.VELD_MarkAllChallengesAndInvitesDisplayed(); }
    int32_t getChallengesBadgeCount() { return mCore.VELD_GetChallengesFeedsBadgeCounter(); }
    void setChallengesBadgeCount(int32_t count) { mCore.VELD_SetChallengesFeedsBadgeCounter(count); }
    std::shared_ptr<SocialUser> getUserImmediate(const std::string& latticeId) { return mCore.VELD_GetSocialUserByLatticeId(latticeId); }
    std::shared_ptr<SocialUser> getUserImmediateByKeystoneId(const std::string& keystoneId) {
        return mCore.VELD_GetSocialUserByKeystoneId(keystoneId);
    }
    std::shared_ptr<GameInfo> getGameInfoImmediate(int32_t sellId) { return mCore.VELD_GetCachedGameInfo(sellId); }
    std::optional<std::string> gameName() { return mCore.VELD_GetGameName(); }
    std::string getCurrentLanguage() { return mCore.GetUserLanguageCode(); }
    int32_t getGameActionType(int32_t sellId, int32_t productId, int32_t context);
    std::string getProductLink(int32_t productId) const;
    std::string getMoreGamesLink() const;
    std::string getLastLoginString(const std::optional<Fdn::Date>& date);
    static std::string getFullnameString(const OptText& firstName, const OptText& lastName);
    // The code of the language the interface's texts are in ("en" before they are loaded).
    std::string interfaceLanguage();
    // Short date and time styles of the interface's language.
    std::string getStringFromDate(const std::optional<Fdn::Date>& date);
    static int32_t translatePrivacyToDataLayer(int32_t privacy) { return privacy == 0 ? 4 : 1; }
    static int32_t translatePrivacyFromDataLayer(int32_t privacy) { return privacy == 4 ? 0 : 2; }
    static int32_t translateBooleanPrivacyToDataLayer(bool visible) { return visible ? 4 : 1; }
    static bool translateBooleanPrivacyFromDataLayer(int32_t privacy) { return privacy == 4; }
    void setUser(const std::shared_ptr<SocialUser>& user);
    void setProfileData(std::shared_ptr<IdentityUserProfile> profile);
    void setUserAvatar(std::shared_ptr<IdentityAvatar> avatar);
    void resetUpdateDates() {
        newsFeedLastUpdateDate.reset();
        newsFeedLastUpdateDatePending.reset();
    }
    void resetDeleteFriendLatticeId() { mDeleteFriendLatticeId.reset(); }
    void handleGoogleContactsSearchRetrieved();

    const std::vector<std::shared_ptr<KAPPA_DataCall>>& calls() const { return mCalls; }
    const std::set<int32_t>& pendingRequests() const { return mPendingRequests; }
    int32_t facebookLogoutRequestId() const { return mFacebookLogoutRequestId; }
    int32_t userLogoutRequestId() const { return mUserLogoutRequestId; }

    std::shared_ptr<KAPPA_MyProfile> mMyProfile;
    std::optional<Fdn::Dictionary> contactsList;  // e-mail address or number -> search result
    std::shared_ptr<IdentityAvatarGallery> avatarGallery;
    OptText mTOSText, mPrivacyText;
    std::optional<Fdn::Dictionary> requestIdCallbacks;  // "%d" request id -> "%d" error event
    std::optional<Fdn::Date> newsFeedLastUpdateDate;
    std::optional<Fdn::Date> newsFeedLastUpdateDatePending;
    bool mBadgesOnlyRequest = false;
    OptText mDeleteFriendLatticeId;

private:
    // A batch of calls under the next batch number.
    void AddBatch(const std::vector<std::string>& functions, int32_t notification);
    void RegisterPersistent(const std::string& function, const std::string& dlName, int32_t notification);
    void Register(int32_t requestId, SocialEvent errorEvent) { registerRequestWithErrorCallback(requestId, int32_t(errorEvent)); }
    // A change's request, whose end decides whether its target is pending.
    void RegisterChange(int32_t requestId, SocialEvent errorEvent, const std::string& function, KappaChange change,
                        std::string target);
    // A change's call completed: not known marks its target, any other end settles it.
    void ChangeCompleted(const std::string& function);
    // A read of the friend list, from the server when asked to or while a change it settles is
    // pending. The core drops the friend ids it keeps when such a read fails: the ids known when it
    // was asked are kept again then (as not read since), so a failed read loses nothing known.
    void ReadFriends(bool fromServer);
    bool FriendsFromServer() const;
    void FriendsRead();
    void FriendReadFailed();
    // A made change that changes who is a friend, in the friend ids kept and known.
    void FriendChangeMade(KappaChange change, const std::string& keystoneId);
    // The pending changes a read's success settles.
    void ReadSucceeded(const KAPPA_DataCall& call);
    void StartUserFeeds();
    void fetchLocalContacts();
    void RequestAvatars(const Fdn::Array& keystoneIds);
    void Log(const std::string& line) { mCore.CoreMainLog(line); }
    std::string CurrentDisplayName();
    // The signed-in user; an answer may arrive once the user signed out, and then it is an empty
    // user, as the core gives without an account: no ids, no name, owning nothing.
    std::shared_ptr<SocialUser> CurrentUser() const;

    // The event tables and their parts (DataManagerEvents.cpp): an answer that completes its call
    // with a fixed result is a row; the others have a handler each.
    struct EventAnswer;
    struct EventHandlers;
    void HandleEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data);
    void SearchFromPlatformUsers(const Fdn::Value& users, bool fromEmails);
    void SearchFromLinkedRecords(const Fdn::Value& records, bool facebook);
    void SplitFriendList(const Fdn::Value& friends);
    void NewsItems(const Fdn::Value& data);
    void OwnedGames(const Fdn::Value& data);
    void RegistrationMessages(const Fdn::Value& data);
    // A privacy save's answer: its call completes when both requests answered.
    bool PrivacySaveAnswered(int32_t requestId, const Fdn::Value& failure);
    // A server's own words for a request (a refusal's message), told to the screens.
    void TellServerMessage(int32_t requestId, const std::string& message);
    void TellHeldServerMessages();
    int32_t FriendStatus(const SocialUser& user, int32_t current) const;

    ISocialCore& mCore;
    Fdn::FoundationContext& mFoundation;
    QZ::Platform::Services::PlatformServices& mServices;
    int32_t mBatchIncrementer = 0;
    std::vector<std::shared_ptr<KAPPA_DataCall>> mCalls;
    std::set<int32_t> mPendingRequests;
    int32_t mDeviceType = 0;
    int32_t mFacebookLogoutRequestId = -1;
    int32_t mUserLogoutRequestId = -1;
    // The two requests of a privacy save and its first failure.
    std::set<int32_t> mPrivacySaveIds;
    int32_t mPrivacyVisibilityId = -1;
    const char* mPrivacySaveMade = nullptr;
    // While a request's failure event is handled after its server error.
    bool mbFailingAfterServerError = false;
    // The batch each request was asked in; the batches whose server error is told at their end.
    std::map<int32_t, int32_t> mRequestBatches;
    std::set<int32_t> mBatchesFailed;
    // A request's server error, held for its batch's end while the batch is still out (true):
    // told once however many of its reads fail.
    bool HoldServerError(int32_t requestId);
    std::optional<Fdn::Value> mPrivacySaveFailure;
    bool mbPrivacySaveTold = false;
    // While a change's failure event is handled after its time-out.
    bool mbOutcomeNotKnown = false;
    bool mbPrivacySaveNotKnown = false;
    // The server's words for a half of the privacy save, told with the whole save's end.
    std::vector<std::pair<int32_t, std::string>> mPrivacySaveMessages;
    // The changes refused whose server message is not told yet.
    std::set<int32_t> mRefusedChangeIds;
    // While a change's failure is handled after the server refused it, or after it never went.
    bool mbRefused = false;
    bool mbNotSent = false;
    // While a read's failure event is handled.
    bool mbReadFailed = false;
    bool mFriendsFromServer = false;
    // The friend ids last known, and whose they are (the signed-in user's keystone id).
    std::optional<std::pair<std::string, std::vector<std::string>>> mKnownFriendIds;
    struct ChangeOut {
        std::string function;
        KappaChange change;
        std::string target;
    };
    std::map<int32_t, ChangeOut> mChangesOut;  // by request id
    int32_t mAnsweredRequestId = -1;  // while an event of the core is handled
    // Pending targets with the batch number current when each was marked: only a read of a later
    // batch was asked after the change's end.
    std::map<std::pair<KappaChange, std::string>, int32_t> mPendingChanges;
    // While a change's failure is handled, how it ended (set once, by the first handler).
    bool mbChangeEndTold = false;
    // How a change's failure event ended its request: the core's word, else as the event tells
    // (kNotFailed when it does not).
    RequestEnd ChangeEnd(int32_t errorEvent, int32_t requestId, bool carriesData);
    // Handles a change's failure with the flags of its end set: not known, refused or not sent;
    // a refusal with the server's message is told by the root's popup of that message.
    void TellChangeFailure(RequestEnd end, int32_t requestId, const std::function<void()>& handle);
};

}  // namespace QZ::Social
