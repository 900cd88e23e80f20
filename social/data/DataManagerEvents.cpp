// The data broker's listener: each answer event of the social core becomes a completion, and on
// the way the records the screens show are built.
#include <algorithm>
#include <strings.h>
#include <utility>

#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/FacebookUser.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

// Flags travel to the screens as text, not as booleans; the automatic login adds a third value,
// "2".
const Fdn::Value kFlagYes("1");
const Fdn::Value kFlagNo("0");

Fdn::Value EmptyArray() { return Fdn::Value(Fdn::Array{}); }
Fdn::Value EmptyDictionary() { return Fdn::Value(Fdn::Dictionary()); }

// Looks an entry up under both class names, so a list that holds the person's own profile object
// still yields a user. Anything else gives null, which callers skip.
std::shared_ptr<SocialUser> UserOf(const Fdn::Value& value) {
    if (auto user = value.As<SocialUser>(SocialUser::kClassName)) return user;
    return value.As<SocialUser>(KAPPA_MyProfile::kClassName);
}

// Accepts the general invite and its sent and received kinds alike; null for any other value.
std::shared_ptr<IdentityInvite> InviteOf(const Fdn::Value& value) {
    for (const char* name : {IdentityInvite::kClassName, IdentitySentInvite::kClassName, IdentityReceivedInvite::kClassName})
        if (auto invite = value.As<IdentityInvite>(name)) return invite;
    return nullptr;
}

// By display name, ascending, case-insensitive.
Fdn::Value Sorted(std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> results) {
    // The sort is stable, so people with equal names keep their order of arrival. A missing name
    // counts as "" and comes first.
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a->mDisplayName.value_or("").c_str(), b->mDisplayName.value_or("").c_str()) < 0;
    });
    Fdn::Array array;
    for (auto& result : results) array.emplace_back(std::move(result));
    return Fdn::Value(std::move(array));
}

// Both keys are set even when a list is empty, so a search without hits still has the full shape.
Fdn::Value SearchDictionary(std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> in,
                            std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> notIn) {
    Fdn::Dictionary result;
    result.Set("resultInKappa", Sorted(std::move(in)));
    result.Set("resultNotInKappa", Sorted(std::move(notIn)));
    return Fdn::Value(std::move(result));
}

}  // namespace

// is_friend 2 means a friend. 1 means no friend yet, unless the keystone id is the signed-in
// user's own, which gives kSelf; with nobody signed in it gives kCanAdd. Any other value leaves
// the status the caller passed in.
int32_t KAPPA_DataManager::FriendStatus(const SocialUser& user, int32_t current) const {
    if (user.is_friend == 2) return KAPPA_SocialUserSearchResult::kFriend;
    if (user.is_friend == 1) {
        const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
        return me && user.keystoneId == me->keystoneId ? KAPPA_SocialUserSearchResult::kSelf
                                                       : KAPPA_SocialUserSearchResult::kCanAdd;
    }
    return current;
}

// Entry point for each answer event. The event is handled first, which completes the data-layer
// call, and after that the server's own message, if there is one, is told. ServerError calls this
// method again with the request's failure event, so it has to work when nested: the inner pass
// takes the message out, and the outer one does not tell it twice.
void KAPPA_DataManager::DataManagerEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    // Read before HandleEvent, because PrivacySaveAnswered erases the id from the set.
    const bool privacyHalf = mPrivacySaveIds.count(requestId) > 0;
    // The earlier id is put back after handling, so a nested call leaves the outer event's id in
    // place.
    const int32_t answering = std::exchange(mAnsweredRequestId, requestId);
    HandleEvent(event, requestId, data);
    mAnsweredRequestId = answering;
    removePendingRequest(requestId);
    // A half of the privacy save is told by the save's end, which names the half made: its words
    // are not marked as a change not made.
    if (privacyHalf) mRefusedChangeIds.erase(requestId);
    // Asked for after HandleEvent on purpose: TellChangeFailure looks up the same message to
    // decide whether the screen should stay quiet, so it must not be removed earlier.
    if (const std::optional<std::string> message = mCore.GetErrorMessage(requestId)) {
        mCore.RemoveErrorMessage(requestId);
        // A half of the privacy save refused while the other is still out: its words wait for the
        // save's end, so the person hears the save's outcome once, the server's words over it.
        if (privacyHalf && !mPrivacySaveIds.empty()) mPrivacySaveMessages.emplace_back(requestId, *message);
        else TellServerMessage(requestId, *message);
    } else {
        mRefusedChangeIds.erase(requestId);
    }
}

void KAPPA_DataManager::TellServerMessage(int32_t requestId, const std::string& message) {
    Fdn::Dictionary result;
    result.Set("userMessage", message);
    result.Set("requestId", Fdn::Value(int64_t(requestId)));
    // The erase both tests and clears the mark, so a refused change is named with one message at
    // most.
    if (mRefusedChangeIds.erase(requestId)) result.Set(kChangeRefusedKey, Fdn::Value(true));
    handleDataLayerCallCompleted("DL_CUSTOM_SERVER_ERROR_MSG", Fdn::Value(std::move(result)));
}

// The list is emptied by the swap before anything is told, so a completion that leads to new held
// messages cannot disturb this loop.
void KAPPA_DataManager::TellHeldServerMessages() {
    std::vector<std::pair<int32_t, std::string>> held;
    held.swap(mPrivacySaveMessages);
    for (const auto& [requestId, message] : held) TellServerMessage(requestId, message);
}

// The failures listed here get their end (refused, not sent or not answered) worked out by
// HandleEvent or ServerError before their handler runs. A new kind of change needs its failure
// event in this list.
bool KAPPA_DataManager::IsChangeFailure(int32_t errorEvent) {
    // Invite, accept, decline, delete a story, block, report, remove a friend; the settings' saves.
    static constexpr int32_t kChanges[] = {101, 200, 202, 48,  208, 240, 204, 195,
                                           218, 226, 228, 238, 244, 258, 288};
    return std::find(std::begin(kChanges), std::end(kChanges), errorEvent) != std::end(kChanges);
}

// Joins the answers to the two requests of a privacy save into one completion. It answers false
// for a request that is not one of them, and the caller then completes the call itself. A null
// failure means this half was saved. While the other half is out, the outcome is just noted; the
// last answer sends the result.
bool KAPPA_DataManager::PrivacySaveAnswered(int32_t requestId, const Fdn::Value& failure) {
    if (!mPrivacySaveIds.erase(requestId)) return false;
    // The first failure wins; a second one does not replace its reason.
    if (!failure.IsNull() && !mPrivacySaveFailure) mPrivacySaveFailure = failure;
    // With both halves saved this holds the later one, which does no harm as it is read only
    // beside a failure.
    if (failure.IsNull()) mPrivacySaveMade = requestId == mPrivacyVisibilityId ? kPrivacyVisibilityMade : kPrivacyEmailMade;
    // Either half told as a time-out makes the save's failure told.
    mbPrivacySaveTold = mbPrivacySaveTold || mbFailingAfterServerError;
    // Either half unanswered makes the whole save's outcome not known.
    mbPrivacySaveNotKnown = mbPrivacySaveNotKnown || mbOutcomeNotKnown;
    if (mPrivacySaveIds.empty()) {
        // Without a failure the result is an empty list, which the screen reads as saved.
        Fdn::Value result = mPrivacySaveFailure.value_or(EmptyArray());
        // Half made: the failure names the half the server took, which the screen tells.
        if (mPrivacySaveFailure && mPrivacySaveMade && result.IsArray()) {
            Fdn::Array parts = result.GetArray();
            // Brings the list to exactly two places, the reason and the half made. If the e-mail
            // half failed with "X" and visibility was saved, ["X"] becomes ["X",
            // kPrivacyVisibilityMade]; an empty failure list gets "" as its reason.
            if (parts.empty()) parts.emplace_back(Fdn::Value(""));
            parts.resize(1);
            parts.emplace_back(Fdn::Value(mPrivacySaveMade));
            result = Fdn::Value(std::move(parts));
        }
        // The save's state is cleared before the completion below, so nothing of this save is left
        // if the completion starts another.
        mPrivacySaveFailure.reset();
        mPrivacySaveMade = nullptr;
        // These flags describe the event being handled, while the completion has to see those of
        // the whole save. They are kept here and restored afterwards, because the callers up the
        // stack still rely on them.
        const bool failingAfterServerError = mbFailingAfterServerError, notKnown = mbOutcomeNotKnown;
        const bool refused = mbRefused, notSent = mbNotSent;
        mbFailingAfterServerError = mbPrivacySaveTold;
        mbOutcomeNotKnown = mbPrivacySaveNotKnown;
        // A half that may have been made makes the whole not known, not refused.
        if (mbOutcomeNotKnown) mbRefused = mbNotSent = false;
        mbPrivacySaveTold = mbPrivacySaveNotKnown = false;
        // These are words from the half answered first. Those of the half answered last follow
        // later, from DataManagerEventCallback, once the set of ids is empty.
        TellHeldServerMessages();
        handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED", result);
        mbFailingAfterServerError = failingAfterServerError;
        mbOutcomeNotKnown = notKnown;
        mbRefused = refused;
        mbNotSent = notSent;
    }
    return true;
}

// An answer event as its handler sees it.
struct KAPPA_DataManager::EventAnswer {
    SocialEvent event;
    int32_t requestId;
    // A reference to the caller's value, so an EventAnswer must not outlive the handler call it
    // was made for.
    const Fdn::Value& data;
    bool None() const { return data.IsNull(); }
};

namespace {

// Answers that only complete their data-layer call with a fixed result.
enum class Fixed : uint8_t { kYes, kNo, kEmptyArray, kEmptyDictionary, kEmptyText };

struct FixedAnswer {
    int32_t event;
    const char* dlName;
    Fixed result;
};

// Searched before the handler table, so an event listed in both would never reach its handler.
// Failures of reads mostly give an empty result of the type a success would give: event 43
// completes the news call with an empty list. Yes-or-no calls get a flag instead, such as "0" for
// 202.
constexpr FixedAnswer kFixedAnswers[] = {
    {22, "DL_BANNER_RETRIEVED", Fixed::kEmptyArray},
    {43, "DL_NEWS_UPDATES_RETRIEVED", Fixed::kEmptyArray},
    {47, "DL_NEWS_STORY_DELETED", Fixed::kYes},
    {67, "DL_FB_LOGIN", Fixed::kYes},
    {68, "DL_FB_LOGIN", Fixed::kNo},
    {70, "DL_FB_LOGIN", Fixed::kNo},
    {79, "DL_FRIENDS_SEARCH_RETRIEVED", Fixed::kEmptyDictionary},
    {96, "DL_GET_TEMPLATE_MESSAGE", Fixed::kEmptyText},
    {100, "DL_ADD_FRIEND_FETCHED", Fixed::kYes},
    {102, "DL_FRIENDS_RETRIEVED", Fixed::kEmptyDictionary},
    {107, "DL_FRIENDS_RETRIEVED", Fixed::kEmptyDictionary},
    {109, "DL_LOAD_AVATARS", Fixed::kNo},
    {120, "DL_AUTO_LOGIN", Fixed::kNo},
    {121, "DL_AUTO_LOGIN", Fixed::kNo},
    {143, "DL_FACEBOOK_INVITE", Fixed::kYes},
    {144, "DL_FACEBOOK_INVITE", Fixed::kNo},
    {145, "DL_FACEBOOK_INVITE", Fixed::kNo},
    {156, "DL_NEWS_CHALLENGES_RETRIEVED", Fixed::kEmptyArray},
    {170, "DL_FRIENDS_SENT_INVITES_RETRIEVED", Fixed::kEmptyArray},
    {172, "DL_FRIENDS_RECEIVED_INVITES_RETRIEVED", Fixed::kEmptyArray},
    {174, "DL_EMAIL_DISCOVERABLE_RETRIEVED", Fixed::kEmptyArray},
    {176, "DL_OWNED_GAMES_RETRIEVED", Fixed::kEmptyArray},
    {180, "DL_PROFILE_PRIVACY_RETRIEVED", Fixed::kEmptyArray},
    {192, "DL_FRIENDS_SEARCH_RETRIEVED", Fixed::kEmptyDictionary},
    {197, "DL_FETCH_HTML_DOCUMENT", Fixed::kEmptyText},
    {201, "DL_REJECT_FRIEND_FETCHED", Fixed::kYes},
    {202, "DL_REJECT_FRIEND_FETCHED", Fixed::kNo},
    {207, "DL_USER_BLOCKED", Fixed::kYes},
    {208, "DL_USER_BLOCKED", Fixed::kNo},
    {220, "DL_AVATAR_GALLERY_RETRIEVED", Fixed::kEmptyArray},
    {230, "DL_FRIENDS_SEARCH_RETRIEVED", Fixed::kEmptyDictionary},
    {239, "DL_USER_RERPORTED", Fixed::kYes},
    {240, "DL_USER_RERPORTED", Fixed::kNo},
    {286, "DL_NEWS_AUTOPOST_RETRIEVED", Fixed::kEmptyArray},
};

Fdn::Value ValueOf(Fixed result) {
    switch (result) {
        case Fixed::kYes: return kFlagYes;
        case Fixed::kNo: return kFlagNo;
        case Fixed::kEmptyArray: return EmptyArray();
        case Fixed::kEmptyDictionary: return EmptyDictionary();
        case Fixed::kEmptyText: return Fdn::Value("");
    }
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a new one left out.
    return Fdn::Value();
}

}  // namespace

// The answers that build records or change the broker's state, one function per event or family.
struct KAPPA_DataManager::EventHandlers {
    using Manager = KAPPA_DataManager;
    using Answer = EventAnswer;

    // The data is wrapped in a list of one, to match the empty list that event 22 gives.
    static void Banner(Manager& m, const Answer& a) {
        if (!a.None()) m.handleDataLayerCallCompleted("DL_BANNER_RETRIEVED", Fdn::Value(Fdn::Array{a.data}));
    }
    // Turns a general connection error into the end of the particular call that failed. The
    // request's failure event is looked up by its id as text, so request 12 is found under "12".
    // Changes go through TellChangeFailure; other requests report DL_SERVER_ERROR, unless it is
    // held, and then have their failure event replayed.
    static void ServerError(Manager& m, const Answer& a) {
        const int32_t errorEvent =
            m.requestIdCallbacks ? m.requestIdCallbacks->Get(std::to_string(a.requestId)).IntValue() : 0;
        // A change that failed is told as it ended, never as "Cannot connect": one that went out
        // unanswered may have been made, one refused or never sent was not.
        if (IsChangeFailure(errorEvent)) {
            RequestEnd end = m.mCore.GetRequestEnd(a.requestId);
            // A server error for which the core noted no end is taken as unanswered, so the person
            // is not told that the change was refused.
            if (end == RequestEnd::kNotFailed) end = RequestEnd::kNoAnswer;
            // The replay runs inside TellChangeFailure, whose mbChangeEndTold keeps HandleEvent
            // from working the end out a second time.
            m.TellChangeFailure(end, a.requestId,
                                [&] { m.DataManagerEventCallback(SocialEvent(errorEvent), a.requestId, Fdn::Value()); });
            return;
        }
        // A read of a batch still out is told once, with the batch's end: its other reads may
        // still fail one by one, each after its own wait, and the screen waits on them all.
        if (!m.HoldServerError(a.requestId)) m.handleDataLayerCallCompleted("DL_SERVER_ERROR", kFlagNo);
        if (!m.requestIdCallbacks) return;
        // The failure event of the request, as if it had arrived: its call is answered.
        if (errorEvent == 36) return;
        // Stays up for the replay, so the completions it causes can tell that the connection error
        // was already reported.
        m.mbFailingAfterServerError = true;
        m.DataManagerEventCallback(SocialEvent(errorEvent), a.requestId, Fdn::Value());
        m.mbFailingAfterServerError = false;
    }
    // How these changes ended comes with their events (HandleEvent).
    static void AcceptFailed(Manager& m, const Answer&) { m.handleDataLayerCallCompleted("DL_ACCEPT_FRIEND_FETCHED", kFlagNo); }
    static void InviteFailed(Manager& m, const Answer&) { m.handleDataLayerCallCompleted("DL_ADD_FRIEND_FETCHED", kFlagNo); }
    static void StoryNotDeleted(Manager& m, const Answer&) { m.handleDataLayerCallCompleted("DL_NEWS_STORY_DELETED", kFlagNo); }
    static void News(Manager& m, const Answer& a) {
        if (!a.None()) m.NewsItems(a.data);
    }
    // Serves success (69) and failure (71). Either way the logout is over, and its id is cleared
    // before the completion runs.
    static void FacebookLogout(Manager& m, const Answer& a) {
        m.mFacebookLogoutRequestId = -1;
        m.handleDataLayerCallCompleted("DL_FB_LOGOUT", int32_t(a.event) == 69 ? kFlagYes : kFlagNo);
    }
    static void FacebookFriends(Manager& m, const Answer& a) {
        m.Log("FB FRiend Done");
        if (!a.None()) m.SearchFromLinkedRecords(a.data["friendsList"], true);
    }
    static void TemplateMessage(Manager& m, const Answer& a) {
        if (!a.None())
            m.handleDataLayerCallCompleted("DL_GET_TEMPLATE_MESSAGE", Fdn::Value(TextOfValue(a.data["message"]).value_or("")));
    }
    // FriendsRead is called even when the answer has no data; the split, and with it the
    // completion, needs the list.
    static void Friends(Manager& m, const Answer& a) {
        m.FriendsRead();
        if (!a.None()) m.SplitFriendList(a.data["friendsList"]);
    }
    // Second half of the app check that SplitFriendList starts: once the server has answered, the
    // friends are read again and split anew.
    static void FriendListAgain(Manager& m, const Answer&) { m.ReadFriends(m.FriendsFromServer()); }
    // Takes over the picture of the signed-in person's own profile, matched by qzmobileUserId, and
    // stops at the first match. The call completes with "1" even when there is no data or no
    // match.
    static void Avatars(Manager& m, const Answer& a) {
        if (!a.None() && m.mMyProfile) {
            for (const Fdn::Value& entry : a.data["userInfo"].GetArray()) {
                const auto user = UserOf(entry);
                if (user && user->qzmobileUserId == m.mMyProfile->qzmobileUserId) {
                    m.setUserAvatar(user->avatar);
                    break;
                }
            }
        }
        m.handleDataLayerCallCompleted("DL_LOAD_AVATARS", kFlagYes);
    }
    static void UserLogout(Manager& m, const Answer&) {
        m.mUserLogoutRequestId = -1;
        m.handleDataLayerCallCompleted("DL_USER_LOGOUT", kFlagYes);
    }
    // Event 118 gives "1" and 119 gives "2"; 120 and 121 give "0" from the fixed table. The app's
    // own game info is requested after both events handled here.
    static void AutoLogin(Manager& m, const Answer& a) {
        m.handleDataLayerCallCompleted("DL_AUTO_LOGIN", int32_t(a.event) == 118 ? kFlagYes : Fdn::Value("2"));
        m.mCore.VELD_GetGameInfo(Fdn::Array{Fdn::Value(std::to_string(m.mCore.GetAppSellId()))}, kListener);
    }
    static void Challenges(Manager& m, const Answer& a) {
        if (a.None()) return;
        Fdn::Array rows;
        const std::string language = m.interfaceLanguage();
        // A badges-only request skips the rows but still completes the call, with an empty list.
        if (!m.mBadgesOnlyRequest)
            for (const Fdn::Value& entry : a.data["challengesFeedData"].GetArray())
                if (const auto story = entry.As<NewsFeed_Content>(NewsFeed_Content::kClassName))
                    rows.emplace_back(KAPPA_NewsFeed::FromChallengeStory(*story, language));
        m.handleDataLayerCallCompleted("DL_NEWS_CHALLENGES_RETRIEVED", Fdn::Value(std::move(rows)));
    }
    static void LogoMessages(Manager& m, const Answer& a) {
        // The chain's one message (an object), or an empty list without one.
        const Fdn::Value& message = a.data["logoMessagesData"];
        // A missing message becomes an empty list, so the screen receives an object or a list and
        // no null.
        m.handleDataLayerCallCompleted("DL_GET_LOGO_MESSAGE", message.IsNull() ? EmptyArray() : message);
    }
    // Invites without a user are skipped. The list is completed before the missing pictures are
    // requested, so the screen need not wait for them.
    static void SentInvites(Manager& m, const Answer& a) {
        if (a.None()) return;
        Fdn::Array users, avatars;
        for (const Fdn::Value& entry : a.data["invitations"].GetArray()) {
            const auto invite = InviteOf(entry);
            if (!invite || !invite->user) continue;
            m.Log("Sent Invites: Last Login: " + invite->user->displayname.value_or("(null)") + " :: " +
                  (invite->user->lastLogin ? Fdn::DescribeDate(*invite->user->lastLogin) : "(null)"));
            users.emplace_back(invite->user);
            if (!invite->user->isAvatarFetched()) avatars.emplace_back(invite->user->keystoneId.value_or(""));
        }
        m.handleDataLayerCallCompleted("DL_FRIENDS_SENT_INVITES_RETRIEVED", Fdn::Value(std::move(users)));
        m.RequestAvatars(avatars);
    }
    static void ReceivedInvites(Manager& m, const Answer& a) {
        if (a.None()) return;
        Fdn::Array rows, avatars;
        const KAPPA_StringManager* texts = m.mCore.sharedStringManager();
        for (const Fdn::Value& entry : a.data["invitations"].GetArray()) {
            const auto invite = InviteOf(entry);
            if (!invite || !invite->user) continue;
            // Without the string manager no texts can be built, so the row carries just the name,
            // the id and the type, enough to show who sent the invitation.
            auto row = texts ? KAPPA_NewsFeed::FromInvitation(*invite->user, *texts) : std::make_shared<KAPPA_NewsFeed>();
            if (!texts) {
                row->mUserName = invite->user->displayname;
                row->mKeystoneId = invite->user->keystoneId;
                row->mFeedType = KAPPA_NewsFeed::kFriendInvitation;
            }
            if (!invite->user->isAvatarFetched()) avatars.emplace_back(invite->user->keystoneId.value_or(""));
            rows.emplace_back(std::move(row));
        }
        m.handleDataLayerCallCompleted("DL_FRIENDS_RECEIVED_INVITES_RETRIEVED", Fdn::Value(std::move(rows)));
        m.RequestAvatars(avatars);
    }
    // The status is written into mMyProfile, and the empty list merely reports that the read has
    // ended. Event 174 completes with the same empty list, so the result does not tell success
    // from failure. Privacy, FacebookDiscoverable and Autopost deliver their values through the
    // profile in the same way.
    static void EmailDiscoverable(Manager& m, const Answer& a) {
        if (a.None()) return;
        if (m.mMyProfile)
            if (const auto status = a.data["status"].As<IdentityEmailOptInStatus>(IdentityEmailOptInStatus::kClassName))
                m.mMyProfile->emailDiscoverable = status->discoverableByEmail;
        m.handleDataLayerCallCompleted("DL_EMAIL_DISCOVERABLE_RETRIEVED", EmptyArray());
    }
    static void Games(Manager& m, const Answer& a) {
        if (!a.None()) m.OwnedGames(a.data);
    }
    static void Privacy(Manager& m, const Answer& a) {
        if (a.None()) return;
        // The server's privacy number has to be translated first, as the profile keeps its own
        // scale.
        if (m.mMyProfile) m.mMyProfile->setPrivacy(translatePrivacyFromDataLayer(a.data["privacySetting"].IntValue()));
        m.handleDataLayerCallCompleted("DL_PROFILE_PRIVACY_RETRIEVED", EmptyArray());
    }
    static void PlatformUsers(Manager& m, const Answer& a) {
        if (!a.None()) m.SearchFromPlatformUsers(a.data["userInfo"], false);
    }
    // A failed save always answers a failure, an unknown one ("") when the failure carries no
    // reason (a time-out arrives so): an empty result would read as saved.
    static void PasswordSaveFailed(Manager& m, const Answer& a) {
        m.handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED",
                                       Fdn::Value(Fdn::Array{Fdn::Value(a.None() ? "" : "passwordFailure")}));
    }
    // Shared by eight kinds of save. The null value tells PrivacySaveAnswered that this half
    // succeeded; when the request belongs to no privacy save, the call completes here with an
    // empty list, meaning saved.
    static void SettingSaved(Manager& m, const Answer& a) {
        if (!m.PrivacySaveAnswered(a.requestId, Fdn::Value())) m.handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED", EmptyArray());
    }
    // The result is a list of one: error code 400 gives [400], and an answer without a code gives
    // [""]. It is never empty, since an empty list would mean saved.
    static void SettingSaveFailed(Manager& m, const Answer& a) {
        m.Log("Results: " + a.data.Describe());
        const Fdn::Value& code = a.data["errorCode"];
        const Fdn::Value result = Fdn::Value(Fdn::Array{code.IsNull() ? Fdn::Value("") : code});
        if (!m.PrivacySaveAnswered(a.requestId, result)) m.handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED", result);
    }
    static void HtmlDocument(Manager& m, const Answer& a) {
        const std::string content = TextOfValue(a.data["content"]).value_or("");
        const std::string version = TextOfValue(a.data["version"]).value_or("");
        // The kind is the part before the first slash: "webterms/en/3" gives "webterms". Without a
        // slash find answers npos and the whole text is the kind. A document of another kind is
        // passed on but not kept.
        const std::string kind = version.substr(0, version.find('/'));
        if (kind == "termsandconditions" || kind == "webterms") m.mTOSText = content;
        else if (kind == "webprivacy") m.mPrivacyText = content;
        m.handleDataLayerCallCompleted("DL_FETCH_HTML_DOCUMENT", Fdn::Value(content));
    }
    static void FriendAccepted(Manager& m, const Answer&) {
        m.resetUpdateDates();
        m.handleDataLayerCallCompleted("DL_ACCEPT_FRIEND_FETCHED", kFlagYes);
    }
    // The lattice id was stored when the removal was requested. It has to be used for clearing
    // that person's news before it is reset; otherwise there would be nothing to find the stories
    // by.
    static void FriendDeleted(Manager& m, const Answer&) {
        if (m.mDeleteFriendLatticeId) m.mCore.DeleteNewsFeedsFromUser(*m.mDeleteFriendLatticeId);
        m.resetDeleteFriendLatticeId();
        m.handleDataLayerCallCompleted("DL_DELETE_FRIEND_FETCHED", kFlagYes);
    }
    // The id is dropped on failure too, so a later removal does not act on this person's news.
    static void FriendNotDeleted(Manager& m, const Answer&) {
        m.resetDeleteFriendLatticeId();
        m.handleDataLayerCallCompleted("DL_DELETE_FRIEND_FETCHED", kFlagNo);
    }
    static void FacebookDiscoverable(Manager& m, const Answer& a) {
        if (a.None()) return;
        const Fdn::Value& optIn = a.data["facebookOptin"];
        if (m.mMyProfile)
            m.mMyProfile->facebookDiscoverable = optIn == Fdn::Value("EVERYONE") ? 2 : optIn == Fdn::Value("NO_ONE") ? 1 : 0;
        m.handleDataLayerCallCompleted("DL_FACEBOOK_DISCOVERABLE_RETRIEVED", EmptyArray());
    }
    static void FacebookDiscoverableFailed(Manager& m, const Answer&) {
        if (m.mMyProfile) m.mMyProfile->facebookDiscoverable = 0;
        m.handleDataLayerCallCompleted("DL_FACEBOOK_DISCOVERABLE_RETRIEVED", EmptyArray());
    }
    static void AvatarGallery(Manager& m, const Answer& a) {
        if (a.None()) return;
        // Replaces the stored gallery even when the answer holds none, in which case an empty list
        // is sent.
        m.avatarGallery = a.data["gallery"].As<IdentityAvatarGallery>(IdentityAvatarGallery::kClassName);
        m.handleDataLayerCallCompleted("DL_AVATAR_GALLERY_RETRIEVED", m.avatarGallery ? Fdn::Value(m.avatarGallery) : EmptyArray());
    }
    static void EmailUsers(Manager& m, const Answer& a) {
        if (!a.None()) m.SearchFromPlatformUsers(a.data["registeredUsersData"], true);
    }
    static void Contacts(Manager& m, const Answer& a) {
        if (!a.None()) m.SearchFromLinkedRecords(a.data["contactsList"], false);
    }
    // Answers the same call as a search, but with an error key in place of the two result lists,
    // so a receiver has to look for that key first.
    static void ContactsFailed(Manager& m, const Answer&) {
        Fdn::Dictionary result;
        result.Set("googleContactsError", "YES");
        m.handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", Fdn::Value(std::move(result)));
    }
    static void Registration(Manager& m, const Answer& a) { m.RegistrationMessages(a.data); }
    // The failure is logged for tracking with an empty text where a success puts the message id.
    // The call then completes with empty text, just as when no fitting message was found.
    static void RegistrationFailed(Manager& m, const Answer& a) {
        m.Log("GetRegistrationMessagesError, resultCode(" + a.data["errorCode"].Describe() + ")");
        m.mCore.LogTrackingEvent(80032, 18, std::string(""), 15, std::nullopt, m.mFoundation.Now());
        m.handleDataLayerCallCompleted("DL_FETCH_REGISTRATION_MSG", Fdn::Value(""));
    }
    // Only the first user of the answer counts. The profile is updated before SendProfile runs,
    // because that sends mMyProfile and not the answer's data.
    static void Profile(Manager& m, const Answer& a) {
        if (a.None()) return;
        const Fdn::Array& users = a.data["userInfo"].GetArray();
        if (!users.empty())
            if (const auto user = UserOf(users.front())) m.setProfileData(user->profile());
        SendProfile(m, a);
    }
    // Also serves event 242 directly: a failed read answers with the profile already held, or an
    // empty dictionary when there is none.
    static void SendProfile(Manager& m, const Answer&) {
        m.handleDataLayerCallCompleted("DL_USER_PROFILE_RETRIEVED", m.mMyProfile ? Fdn::Value(m.mMyProfile) : EmptyDictionary());
    }
    static void Autopost(Manager& m, const Answer& a) {
        if (a.None()) return;
        if (m.mMyProfile) {
            m.mMyProfile->scoresNewsEnabled = a.data["nimbus_score"].BoolValue();
            m.mMyProfile->achievementsNewsEnabled = a.data["nimbus_achievement"].BoolValue();
            m.mMyProfile->gamesPlayedNewsEnabled = a.data["nimbus_gameplay"].BoolValue();
        }
        m.handleDataLayerCallCompleted("DL_NEWS_AUTOPOST_RETRIEVED", EmptyArray());
    }
    // Handles both 291 and 292. No list, an empty list or an entry of another class all lead to
    // empty text, so the call is completed in each case.
    static void DisabledMessage(Manager& m, const Answer& a) {
        const Fdn::Array& messages = a.data["registrationMessagesData"].GetArray();
        const auto message =
            messages.empty() ? nullptr : messages.front().As<RegistrationMessage>(RegistrationMessage::kClassName);
        m.handleDataLayerCallCompleted("DL_FETCH_NIMBUS_DISABLED_MSG", Fdn::Value(message ? message->m_message.value_or("") : ""));
    }

    // Handlers are static functions that take the manager as an argument, so a plain function
    // pointer is enough and the table can be built at compile time.
    struct Row {
        int32_t event;
        void (*handler)(Manager&, const Answer&);
    };
    // HandleEvent takes the first row that matches, so an event should stand here once and not in
    // kFixedAnswers as well. An event in neither table completes no call.
    static constexpr Row kRows[] = {
        {21, Banner},           {36, ServerError},        {42, News},
        {69, FacebookLogout},   {71, FacebookLogout},     {78, FacebookFriends},
        {95, TemplateMessage},  {103, Friends},           {106, FriendListAgain},
        {108, Avatars},         {111, UserLogout},        {112, UserLogout},
        {118, AutoLogin},       {119, AutoLogin},         {155, Challenges},
        {167, LogoMessages},    {168, LogoMessages},      {169, SentInvites},
        {171, ReceivedInvites}, {173, EmailDiscoverable}, {175, Games},
        {179, Privacy},         {191, PlatformUsers},     {195, PasswordSaveFailed},
        {196, SettingSaved},    {217, SettingSaved},      {225, SettingSaved},
        {227, SettingSaved},    {237, SettingSaved},      {243, SettingSaved},
        {257, SettingSaved},    {287, SettingSaved},      {218, SettingSaveFailed},
        {226, SettingSaveFailed}, {228, SettingSaveFailed}, {238, SettingSaveFailed},
        {244, SettingSaveFailed}, {258, SettingSaveFailed}, {288, SettingSaveFailed},
        {198, HtmlDocument},    {199, FriendAccepted},    {200, AcceptFailed},    {101, InviteFailed},    {48, StoryNotDeleted},    {203, FriendDeleted},
        {204, FriendNotDeleted}, {215, FacebookDiscoverable}, {216, FacebookDiscoverableFailed},
        {219, AvatarGallery},   {229, EmailUsers},        {231, Contacts},
        {232, ContactsFailed},  {233, Registration},      {234, RegistrationFailed},
        {241, Profile},         {242, SendProfile},     {285, Autopost},
        {291, DisabledMessage}, {292, DisabledMessage},
    };
};

// These failures are handled with mbReadFailed raised, so a completion can tell an empty result
// that comes from a failed read from one that is truly empty.
bool KAPPA_DataManager::IsReadFailure(int32_t errorEvent) {
    // Searches (Facebook, platform users, e-mail users), the friend list and its app check, the
    // challenges, the sent and the received invitations, the news and a user's profile.
    static constexpr int32_t kReads[] = {79, 192, 230, 102, 107, 156, 170, 172, 43, 242};
    return std::find(std::begin(kReads), std::end(kReads), errorEvent) != std::end(kReads);
}

// The core's own record has the last word; the rules below fill in where it has none. Event 101
// with data counts as refused, and without data as unanswered. The settings' saves match neither
// list and stay kNotFailed, so HandleEvent runs them without marking an end.
RequestEnd KAPPA_DataManager::ChangeEnd(int32_t errorEvent, int32_t requestId, bool carriesData) {
    const RequestEnd end = mCore.GetRequestEnd(requestId);
    if (end != RequestEnd::kNotFailed) return end;
    // Where the core does not say. The chains of an invitation, an accept, a story's deletion and
    // a removal end with their failure event after a step's time-out too, then without data (a
    // refusal carries its error); a decline, block or report ends so only when it was refused.
    static constexpr int32_t kChainEnds[] = {101, 200, 48, 204};
    static constexpr int32_t kRefusals[] = {202, 208, 240};
    if (std::find(std::begin(kChainEnds), std::end(kChainEnds), errorEvent) != std::end(kChainEnds))
        return carriesData ? RequestEnd::kRefused : RequestEnd::kNoAnswer;
    if (std::find(std::begin(kRefusals), std::end(kRefusals), errorEvent) != std::end(kRefusals)) return RequestEnd::kRefused;
    return RequestEnd::kNotFailed;
}

// Runs handle with the flags that describe how the change ended, so the completions inside it can
// read them. At most one of mbOutcomeNotKnown, mbRefused and mbNotSent is set. The two flags that
// an outer call may have raised are saved first and restored at the end.
void KAPPA_DataManager::TellChangeFailure(RequestEnd end, int32_t requestId, const std::function<void()>& handle) {
    const bool told = mbFailingAfterServerError, endTold = mbChangeEndTold;
    mbChangeEndTold = true;
    mbOutcomeNotKnown = end == RequestEnd::kNoAnswer;
    mbRefused = end == RequestEnd::kRefused;
    mbNotSent = end == RequestEnd::kNotSent;
    // The root shows the server's own message: the screen adds no popup of its own.
    if (mbRefused && mCore.GetErrorMessage(requestId)) mbFailingAfterServerError = true;
    // Has to come before handle: on the way through ServerError, the replay inside handle already
    // tells the message and looks for this mark.
    if (mbRefused) mRefusedChangeIds.insert(requestId);
    handle();
    mbOutcomeNotKnown = mbRefused = mbNotSent = false;
    mbFailingAfterServerError = told;
    mbChangeEndTold = endTold;
}

// Dispatches an event in up to three passes. A failed change or a failed read first raises its
// flags and calls this method again. The flags mbChangeEndTold and mbReadFailed then keep the same
// branch from being taken twice, so the inner call goes on to the tables.
void KAPPA_DataManager::HandleEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    const int32_t kind = int32_t(event);
    if (IsChangeFailure(kind) && !mbChangeEndTold) {
        const RequestEnd end = ChangeEnd(kind, requestId, !data.IsNull());
        if (end != RequestEnd::kNotFailed)
            return TellChangeFailure(end, requestId, [&] { HandleEvent(event, requestId, data); });
    }
    if (IsReadFailure(kind) && !mbReadFailed) {
        // Just the friend list itself counts here; 107, the failed app check, does not call
        // FriendReadFailed.
        if (kind == 102) FriendReadFailed();
        mbReadFailed = true;
        HandleEvent(event, requestId, data);
        mbReadFailed = false;
        return;
    }
    for (const FixedAnswer& row : kFixedAnswers)
        if (row.event == kind) return handleDataLayerCallCompleted(row.dlName, ValueOf(row.result));
    for (const EventHandlers::Row& row : EventHandlers::kRows)
        if (row.event == kind) return row.handler(*this, EventAnswer{event, requestId, data});
}

// Builds search results in two ways. A plain search makes a new result for each user, and all of
// them go into the first list. An e-mail search with an address book updates the entries already
// in contactsList, found by e-mail, and then divides the whole book, so contacts without an
// account are shown as well.
void KAPPA_DataManager::SearchFromPlatformUsers(const Fdn::Value& users, bool fromEmails) {
    const bool addressBook = fromEmails && contactsList.has_value();
    std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> in, notIn;
    Fdn::Array avatars;
    for (const Fdn::Value& entry : users.GetArray()) {
        const auto user = UserOf(entry);
        if (!user) continue;
        std::shared_ptr<KAPPA_SocialUserSearchResult> result;
        if (addressBook) {
            // The entry found is shared with contactsList, so the fields set below also change the
            // book, which the second loop relies on. A user without an e-mail or a matching
            // contact adds no result.
            if (user->email)
                result = contactsList->Get(*user->email).As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName);
        } else {
            result = std::make_shared<KAPPA_SocialUserSearchResult>();
        }
        if (result) {
            result->mDisplayName = user->displayname;
            result->mFriendStatus = FriendStatus(*user, result->mFriendStatus);
            result->mQZMobileId = user->qzmobileUserId;
            result->mKeystoneId = user->keystoneId;
            if (!addressBook) in.push_back(result);
            if (user->isAvatarFetched()) result->mPictureUrl = user->avatar->imageUrl;
        }
        // Outside the test for a result, so a picture is requested for a user who matched no
        // contact too.
        if (!user->isAvatarFetched()) avatars.emplace_back(user->keystoneId.value_or(""));
    }
    if (addressBook) {
        for (const auto& entry : contactsList->Entries()) {
            auto result = entry.second.As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName);
            if (!result) continue;
            (result->mFriendStatus == KAPPA_SocialUserSearchResult::kCanInvite ? notIn : in).push_back(result);
        }
    }
    handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", SearchDictionary(std::move(in), std::move(notIn)));
    RequestAvatars(avatars);
}

// Handles Facebook friends and Google contacts, whose records may carry a linked social user. The
// link alone decides the list: with it the person gets a friend status and ids, without it the
// person can be invited. Records of another class are skipped.
void KAPPA_DataManager::SearchFromLinkedRecords(const Fdn::Value& records, bool facebook) {
    std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> in, notIn;
    for (const Fdn::Value& entry : records.GetArray()) {
        auto result = std::make_shared<KAPPA_SocialUserSearchResult>();
        std::shared_ptr<SocialUser> linked;
        if (facebook) {
            const auto user = entry.As<FacebookUser>(FacebookUser::kClassName);
            if (!user) continue;
            result->mDisplayName = user->full_name;
            result->mPictureUrl = user->pic_square;
            result->mFacebookId = user->facebookId;
            linked = user->socialUser;
        } else {
            const auto contact = entry.As<GoogleUser>(GoogleUser::kClassName);
            if (!contact) continue;
            // A contact with no title, or an empty one, is shown by e-mail address.
            result->mDisplayName = contact->title && !contact->title->empty() ? contact->title : contact->email;
            result->mPictureUrl = contact->profileIcon;
            result->mEmail = contact->email;
            result->mMobileNo = contact->mobileNumber;
            linked = contact->socialUser;
        }
        if (linked) {
            result->mFriendStatus = FriendStatus(*linked, result->mFriendStatus);
            result->mQZMobileId = linked->qzmobileUserId;
            result->mKeystoneId = linked->keystoneId;
            in.push_back(std::move(result));
        } else {
            result->mFriendStatus = KAPPA_SocialUserSearchResult::kCanInvite;
            notIn.push_back(std::move(result));
        }
    }
    handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", SearchDictionary(std::move(in), std::move(notIn)));
}

// Divides friends by whether they have the app. is_app_user 2 means yes, another nonzero value
// means no, and 0 means not known yet. An unknown friend without a qzmobileUserId cannot be asked
// about and counts as not having it.
void KAPPA_DataManager::SplitFriendList(const Fdn::Value& friends) {
    Fdn::Array has, dontHave, avatars, toCheck;
    for (const Fdn::Value& entry : friends.GetArray()) {
        const auto user = UserOf(entry);
        if (!user) continue;
        if (!user->isAvatarFetched()) avatars.emplace_back(user->keystoneId.value_or(""));
        if (user->is_app_user != 0) (user->is_app_user == 2 ? has : dontHave).emplace_back(user);
        else if (!user->qzmobileUserId) dontHave.emplace_back(user);
        else toCheck.emplace_back(*user->qzmobileUserId);
    }
    // One unknown friend is enough to hold the result back: with four friends known and one
    // unknown, that one id is checked and nothing is completed. The lists built here are dropped,
    // since event 106 has the friends read and split again. If the check fails, 107 completes the
    // call with an empty dictionary.
    if (!toCheck.empty()) {
        Register(mCore.VELD_IsAppUser(toCheck, kListener), SocialEvent(107));
    } else {
        Fdn::Dictionary result;
        result.Set("resultHas", Fdn::Value(std::move(has)));
        result.Set("resultDontHave", Fdn::Value(std::move(dontHave)));
        handleDataLayerCallCompleted("DL_FRIENDS_RETRIEVED", Fdn::Value(std::move(result)));
    }
    RequestAvatars(avatars);
}

// Turns stories into rows and completes the call before asking for owned games and pictures, so
// those later requests do not delay the news.
void KAPPA_DataManager::NewsItems(const Fdn::Value& data) {
    Fdn::Array rows, avatars;
    const std::string language = interfaceLanguage();
    for (const Fdn::Value& entry : data["newsFeedData"].GetArray()) {
        const auto story = entry.As<NewsFeed_Content>(NewsFeed_Content::kClassName);
        if (!story) continue;
        auto row = KAPPA_NewsFeed::FromFeedStory(*story, language);
        // A picture is requested only for an author the core already knows, who has no picture yet
        // and has a keystone id to ask with.
        if (row->mLatticeId)
            if (const auto user = mCore.VELD_GetSocialUserByLatticeId(*row->mLatticeId))
                if (!user->isAvatarFetched() && user->keystoneId && !user->keystoneId->empty())
                    avatars.emplace_back(*user->keystoneId);
        rows.emplace_back(std::move(row));
    }
    handleDataLayerCallCompleted("DL_NEWS_UPDATES_RETRIEVED", Fdn::Value(std::move(rows)));
    fetchOwnedGames();
    RequestAvatars(avatars);
    // The pending date becomes the last update date once the news has arrived. A failed read goes
    // through the fixed table instead and leaves the old date standing.
    newsFeedLastUpdateDate = newsFeedLastUpdateDatePending;
    newsFeedLastUpdateDatePending.reset();
}

// Answers with the games of the first user that qualifies, and returns at once so the call is
// completed a single time.
void KAPPA_DataManager::OwnedGames(const Fdn::Value& data) {
    const Fdn::Array& users = data["userInfo"].GetArray();
    // Signed out, nobody is left out: the first user answers.
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    for (const Fdn::Value& entry : users) {
        const auto user = UserOf(entry);
        if (!user) continue;
        // With several users in the answer the signed-in person is passed over, so a comparison
        // yields the other person's games. A lone user is always taken, which lets people see
        // their own.
        if (users.size() > 1 && me && user->qzmobileUserId == me->qzmobileUserId) continue;
        Fdn::Array games;
        for (const auto& game : user->gamesOwned.value_or(GameList{})) games.emplace_back(game);
        handleDataLayerCallCompleted("DL_OWNED_GAMES_RETRIEVED", Fdn::Value(std::move(games)));
        return;
    }
    // No user qualifies: the call still gets its answer.
    handleDataLayerCallCompleted("DL_OWNED_GAMES_RETRIEVED", EmptyArray());
}

void KAPPA_DataManager::RegistrationMessages(const Fdn::Value& data) {
    const Fdn::Array& messages = data["registrationMessagesData"].GetArray();
    Log("Event_GetRegistrationMessagesDone, resultCode(" + data["resultCode"].Describe() + ")");
    Log("Event_GetRegistrationMessagesDone, messageArray(" + std::to_string(messages.size()) + ")");
    // -1 stands for no message of type 10. In that case the call completes with empty text below,
    // and "-1" is what the tracking event carries.
    int32_t messageId = -1;
    for (const Fdn::Value& entry : messages) {
        const auto message = entry.As<RegistrationMessage>(RegistrationMessage::kClassName);
        if (!message || message->m_type != 10) continue;
        handleDataLayerCallCompleted("DL_FETCH_REGISTRATION_MSG", Fdn::Value(message->m_message.value_or("")));
        messageId = message->m_messageId;
    }
    if (messageId == -1) handleDataLayerCallCompleted("DL_FETCH_REGISTRATION_MSG", Fdn::Value(""));
    mCore.LogTrackingEvent(80032, 18, std::to_string(messageId), 15, std::nullopt, mFoundation.Now());
}

}  // namespace QZ::Social
