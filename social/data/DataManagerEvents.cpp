// The data broker's listener: each answer event of the social core becomes a completion, and on
// the way the records the screens show are built.
#include <algorithm>
#include <strings.h>

#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/FacebookUser.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

const Fdn::Value kFlagYes("1");
const Fdn::Value kFlagNo("0");

Fdn::Value EmptyArray() { return Fdn::Value(Fdn::Array{}); }
Fdn::Value EmptyDictionary() { return Fdn::Value(Fdn::Dictionary()); }

std::shared_ptr<SocialUser> UserOf(const Fdn::Value& value) {
    if (auto user = value.As<SocialUser>(SocialUser::kClassName)) return user;
    return value.As<SocialUser>(KAPPA_MyProfile::kClassName);
}

std::shared_ptr<IdentityInvite> InviteOf(const Fdn::Value& value) {
    for (const char* name : {IdentityInvite::kClassName, IdentitySentInvite::kClassName, IdentityReceivedInvite::kClassName})
        if (auto invite = value.As<IdentityInvite>(name)) return invite;
    return nullptr;
}

// By display name, ascending, case-insensitive.
Fdn::Value Sorted(std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> results) {
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a->mDisplayName.value_or("").c_str(), b->mDisplayName.value_or("").c_str()) < 0;
    });
    Fdn::Array array;
    for (auto& result : results) array.emplace_back(std::move(result));
    return Fdn::Value(std::move(array));
}

Fdn::Value SearchDictionary(std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> in,
                            std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> notIn) {
    Fdn::Dictionary result;
    result.Set("resultInKappa", Sorted(std::move(in)));
    result.Set("resultNotInKappa", Sorted(std::move(notIn)));
    return Fdn::Value(std::move(result));
}

}  // namespace

int32_t KAPPA_DataManager::FriendStatus(const SocialUser& user, int32_t current) const {
    if (user.is_friend == 2) return KAPPA_SocialUserSearchResult::kFriend;
    if (user.is_friend == 1)
        return user.keystoneId == mCore.VELD_GetNimbusCurrentUser()->keystoneId ? KAPPA_SocialUserSearchResult::kSelf
                                                                               : KAPPA_SocialUserSearchResult::kCanAdd;
    return current;
}

void KAPPA_DataManager::DataManagerEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    HandleEvent(event, requestId, data);
    removePendingRequest(requestId);
    if (const std::optional<std::string> message = mCore.GetErrorMessage(requestId)) {
        Fdn::Dictionary result;
        result.Set("userMessage", *message);
        result.Set("requestId", Fdn::Value(int64_t(requestId)));
        handleDataLayerCallCompleted("DL_CUSTOM_SERVER_ERROR_MSG", Fdn::Value(std::move(result)));
        mCore.RemoveErrorMessage(requestId);
    }
}

bool KAPPA_DataManager::PrivacySaveAnswered(int32_t requestId, const Fdn::Value& failure) {
    if (!mPrivacySaveIds.erase(requestId)) return false;
    if (!failure.IsNull() && !mPrivacySaveFailure) mPrivacySaveFailure = failure;
    if (mPrivacySaveIds.empty()) {
        const Fdn::Value result = mPrivacySaveFailure.value_or(EmptyArray());
        mPrivacySaveFailure.reset();
        handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED", result);
    }
    return true;
}

void KAPPA_DataManager::HandleEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    auto complete = [this](const char* dlName, const Fdn::Value& result) { handleDataLayerCallCompleted(dlName, result); };
    const bool none = data.IsNull();
    switch (int32_t(event)) {
        case 21:
            if (!none) complete("DL_BANNER_RETRIEVED", Fdn::Value(Fdn::Array{data}));
            break;
        case 22: complete("DL_BANNER_RETRIEVED", EmptyArray()); break;
        case 36: {
            complete("DL_SERVER_ERROR", kFlagNo);
            if (requestIdCallbacks) {
                const int32_t errorEvent = requestIdCallbacks->Get(std::to_string(requestId)).IntValue();
                // The failure event of the request, as if it had arrived: its call is answered.
                if (errorEvent != 36) DataManagerEventCallback(SocialEvent(errorEvent), requestId, Fdn::Value());
            }
            break;
        }
        case 42:
            if (!none) NewsItems(data);
            break;
        case 43: complete("DL_NEWS_UPDATES_RETRIEVED", EmptyArray()); break;
        case 47: complete("DL_NEWS_STORY_DELETED", kFlagYes); break;
        case 48: complete("DL_NEWS_STORY_DELETED", kFlagNo); break;
        case 67: complete("DL_FB_LOGIN", kFlagYes); break;
        case 68:
        case 70: complete("DL_FB_LOGIN", kFlagNo); break;
        case 69:
        case 71:
            mFacebookLogoutRequestId = -1;
            complete("DL_FB_LOGOUT", int32_t(event) == 69 ? kFlagYes : kFlagNo);
            break;
        case 78:
            Log("FB FRiend Done");
            if (!none) SearchFromLinkedRecords(data["friendsList"], true);
            break;
        case 79: complete("DL_FRIENDS_SEARCH_RETRIEVED", EmptyDictionary()); break;
        case 95:
            if (!none) complete("DL_GET_TEMPLATE_MESSAGE", Fdn::Value(TextOfValue(data["message"]).value_or("")));
            break;
        case 96: complete("DL_GET_TEMPLATE_MESSAGE", Fdn::Value("")); break;
        case 100: complete("DL_ADD_FRIEND_FETCHED", kFlagYes); break;
        case 101: complete("DL_ADD_FRIEND_FETCHED", kFlagNo); break;
        case 102:
        case 107: complete("DL_FRIENDS_RETRIEVED", EmptyDictionary()); break;
        case 103:
            if (!none) SplitFriendList(data["friendsList"]);
            break;
        case 106: Register(mCore.VELD_GetFriendList(false, kListener), SocialEvent(102)); break;
        case 108:
            if (!none && mMyProfile) {
                for (const Fdn::Value& entry : data["userInfo"].GetArray()) {
                    const auto user = UserOf(entry);
                    if (user && user->qzmobileUserId == mMyProfile->qzmobileUserId) {
                        setUserAvatar(user->avatar);
                        break;
                    }
                }
            }
            complete("DL_LOAD_AVATARS", kFlagYes);
            break;
        case 109: complete("DL_LOAD_AVATARS", kFlagNo); break;
        case 111:
        case 112:
            mUserLogoutRequestId = -1;
            complete("DL_USER_LOGOUT", kFlagYes);
            break;
        case 118:
        case 119:
            complete("DL_AUTO_LOGIN", int32_t(event) == 118 ? kFlagYes : Fdn::Value("2"));
            mCore.VELD_GetGameInfo(Fdn::Array{Fdn::Value(std::to_string(mCore.GetAppSellId()))}, kListener);
            break;
        case 120:
        case 121: complete("DL_AUTO_LOGIN", kFlagNo); break;
        case 143: complete("DL_FACEBOOK_INVITE", kFlagYes); break;
        case 144:
        case 145: complete("DL_FACEBOOK_INVITE", kFlagNo); break;
        case 155: {
            if (none) break;
            Fdn::Array rows;
            if (!mBadgesOnlyRequest)
                for (const Fdn::Value& entry : data["challengesFeedData"].GetArray())
                    if (const auto story = entry.As<NewsFeed_Content>(NewsFeed_Content::kClassName))
                        rows.emplace_back(KAPPA_NewsFeed::FromChallengeStory(*story));
            complete("DL_NEWS_CHALLENGES_RETRIEVED", Fdn::Value(std::move(rows)));
            break;
        }
        case 156: complete("DL_NEWS_CHALLENGES_RETRIEVED", EmptyArray()); break;
        case 167:
        case 168: {
            const Fdn::Value& messages = data["logoMessagesData"];
            complete("DL_GET_LOGO_MESSAGE", messages.IsArray() ? messages : EmptyArray());
            break;
        }
        case 169: {
            if (none) break;
            Fdn::Array users, avatars;
            for (const Fdn::Value& entry : data["invitations"].GetArray()) {
                const auto invite = InviteOf(entry);
                if (!invite || !invite->user) continue;
                Log("Sent Invites: Last Login: " + invite->user->displayname.value_or("(null)") + " :: " +
                    (invite->user->lastLogin ? Fdn::DescribeDate(*invite->user->lastLogin) : "(null)"));
                users.emplace_back(invite->user);
                if (!invite->user->isAvatarFetched()) avatars.emplace_back(invite->user->keystoneId.value_or(""));
            }
            complete("DL_FRIENDS_SENT_INVITES_RETRIEVED", Fdn::Value(std::move(users)));
            RequestAvatars(avatars);
            break;
        }
        case 170: complete("DL_FRIENDS_SENT_INVITES_RETRIEVED", EmptyArray()); break;
        case 171: {
            if (none) break;
            Fdn::Array rows, avatars;
            const KAPPA_StringManager* texts = mCore.sharedStringManager();
            for (const Fdn::Value& entry : data["invitations"].GetArray()) {
                const auto invite = InviteOf(entry);
                if (!invite || !invite->user) continue;
                auto row = texts ? KAPPA_NewsFeed::FromInvitation(*invite->user, *texts) : std::make_shared<KAPPA_NewsFeed>();
                if (!texts) {
                    row->mUserName = invite->user->displayname;
                    row->mKeystoneId = invite->user->keystoneId;
                    row->mFeedType = KAPPA_NewsFeed::kFriendInvitation;
                }
                if (!invite->user->isAvatarFetched()) avatars.emplace_back(invite->user->keystoneId.value_or(""));
                rows.emplace_back(std::move(row));
            }
            complete("DL_FRIENDS_RECEIVED_INVITES_RETRIEVED", Fdn::Value(std::move(rows)));
            RequestAvatars(avatars);
            break;
        }
        case 172: complete("DL_FRIENDS_RECEIVED_INVITES_RETRIEVED", EmptyArray()); break;
        case 173:
            if (none) break;
            if (mMyProfile)
                if (const auto status = data["status"].As<IdentityEmailOptInStatus>(IdentityEmailOptInStatus::kClassName))
                    mMyProfile->emailDiscoverable = status->discoverableByEmail;
            complete("DL_EMAIL_DISCOVERABLE_RETRIEVED", EmptyArray());
            break;
        case 174: complete("DL_EMAIL_DISCOVERABLE_RETRIEVED", EmptyArray()); break;
        case 175:
            if (!none) OwnedGames(data);
            break;
        case 176: complete("DL_OWNED_GAMES_RETRIEVED", EmptyArray()); break;
        case 179:
            if (none) break;
            if (mMyProfile) mMyProfile->setPrivacy(translatePrivacyFromDataLayer(data["privacySetting"].IntValue()));
            complete("DL_PROFILE_PRIVACY_RETRIEVED", EmptyArray());
            break;
        case 180: complete("DL_PROFILE_PRIVACY_RETRIEVED", EmptyArray()); break;
        case 191:
            if (!none) SearchFromPlatformUsers(data["userInfo"], false);
            break;
        case 192:
        case 230: complete("DL_FRIENDS_SEARCH_RETRIEVED", EmptyDictionary()); break;
        // A failed save always answers a failure, an unknown one ("") when the failure carries no
        // reason (a time-out arrives so): an empty result would read as saved.
        case 195:
            complete("DL_SAVE_SETTIGNS_RETRIEVED", Fdn::Value(Fdn::Array{Fdn::Value(none ? "" : "passwordFailure")}));
            break;
        case 196: case 217: case 225: case 227: case 237: case 243: case 257: case 287:
            if (!PrivacySaveAnswered(requestId, Fdn::Value())) complete("DL_SAVE_SETTIGNS_RETRIEVED", EmptyArray());
            break;
        case 218: case 226: case 228: case 238: case 244: case 258: case 288: {
            Log("Results: " + data.Describe());
            const Fdn::Value& code = data["errorCode"];
            const Fdn::Value result = Fdn::Value(Fdn::Array{code.IsNull() ? Fdn::Value("") : code});
            if (!PrivacySaveAnswered(requestId, result)) complete("DL_SAVE_SETTIGNS_RETRIEVED", result);
            break;
        }
        case 197: complete("DL_FETCH_HTML_DOCUMENT", Fdn::Value("")); break;
        case 198: {
            const std::string content = TextOfValue(data["content"]).value_or("");
            const std::string version = TextOfValue(data["version"]).value_or("");
            const std::string kind = version.substr(0, version.find('/'));
            if (kind == "termsandconditions" || kind == "webterms") mTOSText = content;
            else if (kind == "webprivacy") mPrivacyText = content;
            complete("DL_FETCH_HTML_DOCUMENT", Fdn::Value(content));
            break;
        }
        case 199:
            resetUpdateDates();
            complete("DL_ACCEPT_FRIEND_FETCHED", kFlagYes);
            break;
        case 200: complete("DL_ACCEPT_FRIEND_FETCHED", kFlagNo); break;
        case 201: complete("DL_REJECT_FRIEND_FETCHED", kFlagYes); break;
        case 202: complete("DL_REJECT_FRIEND_FETCHED", kFlagNo); break;
        case 203:
            if (mDeleteFriendLatticeId) mCore.DeleteNewsFeedsFromUser(*mDeleteFriendLatticeId);
            resetDeleteFriendLatticeId();
            complete("DL_DELETE_FRIEND_FETCHED", kFlagYes);
            break;
        case 204:
            resetDeleteFriendLatticeId();
            complete("DL_DELETE_FRIEND_FETCHED", kFlagNo);
            break;
        case 207: complete("DL_USER_BLOCKED", kFlagYes); break;
        case 208: complete("DL_USER_BLOCKED", kFlagNo); break;
        case 215: {
            if (none) break;
            const Fdn::Value& optIn = data["facebookOptin"];
            if (mMyProfile)
                mMyProfile->facebookDiscoverable = optIn == Fdn::Value("EVERYONE") ? 2 : optIn == Fdn::Value("NO_ONE") ? 1 : 0;
            complete("DL_FACEBOOK_DISCOVERABLE_RETRIEVED", EmptyArray());
            break;
        }
        case 216:
            if (mMyProfile) mMyProfile->facebookDiscoverable = 0;
            complete("DL_FACEBOOK_DISCOVERABLE_RETRIEVED", EmptyArray());
            break;
        case 219:
            if (none) break;
            avatarGallery = data["gallery"].As<IdentityAvatarGallery>(IdentityAvatarGallery::kClassName);
            complete("DL_AVATAR_GALLERY_RETRIEVED", avatarGallery ? Fdn::Value(avatarGallery) : EmptyArray());
            break;
        case 220: complete("DL_AVATAR_GALLERY_RETRIEVED", EmptyArray()); break;
        case 229:
            if (!none) SearchFromPlatformUsers(data["registeredUsersData"], true);
            break;
        case 231:
            if (!none) SearchFromLinkedRecords(data["contactsList"], false);
            break;
        case 232: {
            Fdn::Dictionary result;
            result.Set("googleContactsError", "YES");
            complete("DL_FRIENDS_SEARCH_RETRIEVED", Fdn::Value(std::move(result)));
            break;
        }
        case 233: RegistrationMessages(data); break;
        case 234:
            Log("GetRegistrationMessagesError, resultCode(" + data["errorCode"].Describe() + ")");
            mCore.LogTrackingEvent(80032, 18, std::string(""), 15, std::nullopt, mFoundation.Now());
            complete("DL_FETCH_REGISTRATION_MSG", Fdn::Value(""));
            break;
        case 239: complete("DL_USER_RERPORTED", kFlagYes); break;
        case 240: complete("DL_USER_RERPORTED", kFlagNo); break;
        case 241: {
            if (none) break;
            const Fdn::Array& users = data["userInfo"].GetArray();
            if (!users.empty())
                if (const auto user = UserOf(users.front())) setProfileData(user->profile());
            complete("DL_USER_PROFILE_RETRIEVED", mMyProfile ? Fdn::Value(mMyProfile) : EmptyDictionary());
            break;
        }
        case 242: complete("DL_USER_PROFILE_RETRIEVED", mMyProfile ? Fdn::Value(mMyProfile) : EmptyDictionary()); break;
        case 285:
            if (none) break;
            if (mMyProfile) {
                mMyProfile->scoresNewsEnabled = data["nimbus_score"].BoolValue();
                mMyProfile->achievementsNewsEnabled = data["nimbus_achievement"].BoolValue();
                mMyProfile->gamesPlayedNewsEnabled = data["nimbus_gameplay"].BoolValue();
            }
            complete("DL_NEWS_AUTOPOST_RETRIEVED", EmptyArray());
            break;
        case 286: complete("DL_NEWS_AUTOPOST_RETRIEVED", EmptyArray()); break;
        case 291:
        case 292: {
            const Fdn::Array& messages = data["registrationMessagesData"].GetArray();
            const auto message = messages.empty() ? nullptr
                                                  : messages.front().As<RegistrationMessage>(RegistrationMessage::kClassName);
            complete("DL_FETCH_NIMBUS_DISABLED_MSG", Fdn::Value(message ? message->m_message.value_or("") : ""));
            break;
        }
        default:
            break;
    }
}

void KAPPA_DataManager::SearchFromPlatformUsers(const Fdn::Value& users, bool fromEmails) {
    const bool addressBook = fromEmails && contactsList.has_value();
    std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> in, notIn;
    Fdn::Array avatars;
    for (const Fdn::Value& entry : users.GetArray()) {
        const auto user = UserOf(entry);
        if (!user) continue;
        std::shared_ptr<KAPPA_SocialUserSearchResult> result;
        if (addressBook) {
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

void KAPPA_DataManager::NewsItems(const Fdn::Value& data) {
    Fdn::Array rows, avatars;
    for (const Fdn::Value& entry : data["newsFeedData"].GetArray()) {
        const auto story = entry.As<NewsFeed_Content>(NewsFeed_Content::kClassName);
        if (!story) continue;
        auto row = KAPPA_NewsFeed::FromFeedStory(*story);
        if (row->mLatticeId)
            if (const auto user = mCore.VELD_GetSocialUserByLatticeId(*row->mLatticeId))
                if (!user->isAvatarFetched() && user->keystoneId && !user->keystoneId->empty())
                    avatars.emplace_back(*user->keystoneId);
        rows.emplace_back(std::move(row));
    }
    handleDataLayerCallCompleted("DL_NEWS_UPDATES_RETRIEVED", Fdn::Value(std::move(rows)));
    fetchOwnedGames();
    RequestAvatars(avatars);
    newsFeedLastUpdateDate = newsFeedLastUpdateDatePending;
    newsFeedLastUpdateDatePending.reset();
}

void KAPPA_DataManager::OwnedGames(const Fdn::Value& data) {
    const Fdn::Array& users = data["userInfo"].GetArray();
    const OptText current = mCore.VELD_GetNimbusCurrentUser()->qzmobileUserId;
    for (const Fdn::Value& entry : users) {
        const auto user = UserOf(entry);
        if (!user) continue;
        if (users.size() > 1 && user->qzmobileUserId == current) continue;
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
