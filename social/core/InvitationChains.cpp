// The app-user, invitation, accept, invite and delete-friend chains and their starters.

#include "social/core/InvitationChains.h"

#include <algorithm>
#include <cstdlib>

#include "social/core/ChainedRequestManager.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/ProfileChains.h"
#include "social/core/SocialContext.h"
#include "social/core/StoryChains.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// Keystone ids travel as decimal texts; the account layer takes them as numbers.
uint64_t KeystoneNumber(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

// Gives the invitation held by a list entry, or null if the entry holds something else. The static
// cast checks nothing, so the class name must be tested first, and since the two subclasses report
// their own names, each has to be listed; a new subclass would be ignored until added here.
std::shared_ptr<IdentityInvite> InviteOf(const Fdn::Value& entry) {
    const auto& object = entry.GetObject();
    if (!object) return nullptr;
    const std::string_view name = object->className();
    if (name != IdentityInvite::kClassName && name != IdentitySentInvite::kClassName &&
        name != IdentityReceivedInvite::kClassName)
        return nullptr;
    return std::static_pointer_cast<IdentityInvite>(object);
}

// Turns a null user into a null Value, so the game's event carries plain nothing rather than an
// object value around a null pointer.
Fdn::Value UserValue(std::shared_ptr<SocialUser> user) { return user ? Fdn::Value(std::move(user)) : Fdn::Value(); }

// Wraps a list in the same shape as a service reply, so that a receiver can read "invitations" the
// same way whether the list came from the cache or from the network. The result code is the text
// "0", not a number.
Fdn::Value ListResult(const char* key, Fdn::Value list) {
    Fdn::Dictionary result;
    result.Set(key, std::move(list));
    result.Set("resultCode", "0");
    return Fdn::Value(std::move(result));
}

// An absent label and an empty one both mean that no push is wanted.
bool HasLabel(const PushTemplate& push) { return push.mLabel && !push.mLabel->empty(); }

// The friend hears of the invitation by push; nobody waits for the push's answer.
void SendFollowUpPush(SocialContext& context, const std::string& latticeId, const PushTemplate& push) {
    const int32_t pushId =
        context.SendPushNotificationTemplate(latticeId, push.mLabel, push.mOverrideValues, push.mCustomParams);
    context.QueueIgnoreResponse(pushId, SocialEvent(88), SocialEvent(89));
}

// The news story of a new friendship; nobody waits for its answer.
void PostFriendAcceptStory(SocialContext& context, const std::string& friendLatticeId) {
    const auto me = context.GetNimbusCurrentUser();
    const auto buddy = context.GetSocialUserByLatticeId(friendLatticeId);
    CRPostStory::Story story;
    story.ownerId = me->qzmobileUserId;
    story.category = "nimbus_info";
    story.templateLabel = "nimbus_news_friendaccept";
    story.overrideValues.Set("USERNAME", me->displayname.value_or(""));
    // A friend who is not found by the lattice id leaves USERNAME2 as an empty text; the story is
    // posted all the same.
    story.overrideValues.Set("USERNAME2", buddy ? buddy->displayname.value_or("") : std::string());
    story.actionLink = "redirozo://friends/myfriends";
    story.imageURL = me->avatar ? me->avatar->imageUrl : std::nullopt;
    context.QueueIgnoreResponse(context.PostStory(story), SocialEvent(45), SocialEvent(46));
}

}  // namespace

// --- CRIsAppUser ---

CRIsAppUser::CRIsAppUser(SocialContext& context, std::vector<std::string> latticeIds)
    : StepChain(context, 3), m_LatticeIds(std::move(latticeIds)) {
    // The test is whether a flag is cached, not what it says: an id cached as false is not asked
    // for again either. Repeated ids are asked for once, so for A, B, A with B cached the request
    // holds only A, while m_LatticeIds keeps the full list for the result.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    for (const std::string& id : m_LatticeIds)
        if (!(cache && cache->getIsAppUserWithLatticeId(id)) &&
            std::find(m_LatticeIdsToRequest.begin(), m_LatticeIdsToRequest.end(), id) == m_LatticeIdsToRequest.end())
            m_LatticeIdsToRequest.push_back(id);
    // Nothing to ask for, which includes an empty input list: the chain starts in its success
    // state and sends no request.
    if (m_LatticeIdsToRequest.empty()) {
        m_CompletedResults = UserInfoResult(std::nullopt, m_LatticeIds);
        m_State = 3;
    }
}

void CRIsAppUser::sendNextRequest(ChainedRequestManager&) { Sent(mContext.RequestIsAppUser(m_LatticeIdsToRequest), 4); }

void CRIsAppUser::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // This path leaves m_CompletedResults alone and ends in state 5, which DeliverEnd is told to
    // treat as the time-out; an ordinary refusal ends in state 4 with an error result.
    if (IsServerError(event)) {
        m_State = 5;
        return;
    }
    if (event != Ev(106)) {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
        return;
    }
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    std::vector<std::string> appUsers;
    // A reply without a "uids" array counts as an empty list, so the ids asked for are then
    // recorded as not being app users.
    if (data["uids"].IsArray()) appUsers = TextsOf(data["uids"].GetArray());
    // Ids known as app users were not asked for: they stay app users.
    for (const std::string& id : m_LatticeIds)
        if (cache && cache->getIsAppUserWithLatticeId(id).value_or(false)) appUsers.push_back(id);
    // Whatever is left over is not an app user. With A cached as true, B cached as false and C
    // asked for and returned, appUsers becomes C, A and notAppUsers becomes B.
    std::vector<std::string> notAppUsers;
    for (const std::string& id : m_LatticeIds)
        if (std::find(appUsers.begin(), appUsers.end(), id) == appUsers.end()) notAppUsers.push_back(id);
    // The cache is updated before the result is built, because UserInfoResult is handed only the
    // ids and not the flags worked out here.
    if (cache) cache->updateIsAppUserCacheWithAppUserLatticeIds(appUsers, notAppUsers);
    m_CompletedResults = UserInfoResult(std::nullopt, m_LatticeIds);
    m_State = 3;
}

int32_t SocialContext::IsAppUser(const std::vector<std::string>& latticeIds) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRIsAppUser>(*this, latticeIds), 106, 107);
}

// --- CRGetInvites ---

CRGetInvites::CRGetInvites(SocialContext& context, bool received) : StepChain(context, 3), mbReceived(received) {
    // Without a cache, or with a null list in it, the chain stays at its first step and asks the
    // service. Only null counts as missing: a cached list that is merely empty is a valid answer
    // and completes the chain.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    if (!cache) return;
    Fdn::Value cached = received ? cache->getReceivedInvites() : cache->getSentInvites();
    if (cached.IsNull()) return;
    m_CompletedResults = ListResult("invitations", std::move(cached));
    m_State = 3;
}

bool CRGetInvites::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    return mbReceived ? Awaits(requestId, event, {171, 172}) : Awaits(requestId, event, {169, 170});
}

void CRGetInvites::sendNextRequest(ChainedRequestManager&) {
    Sent(mbReceived ? mContext.RequestReceivedInvites() : mContext.RequestSentInvites(), 5);
}

// The end states are numbered differently from CRIsAppUser: here 4 is the time-out and 5 the
// failure, matching the 4 given to DeliverEnd. The cache is written only on success, so a failed
// request leaves the earlier list in place.
void CRGetInvites::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 4;
    } else if (event == (mbReceived ? Ev(171) : Ev(169))) {
        // The service's reply is passed on whole, while the cache takes only its "invitations"
        // list; the constructor wraps that list again when it answers from the cache.
        m_CompletedResults = data;
        m_State = 3;
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
            if (mbReceived)
                cache->updateReceivedInvites(data["invitations"]);
            else
                cache->updateSentInvites(data["invitations"]);
        }
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 5;
    }
}

int32_t SocialContext::GetSentInvites() {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetInvites>(*this, false), 169, 170);
}

int32_t SocialContext::GetReceivedInvites() {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetInvites>(*this, true), 171, 172);
}

// --- CRInviteGetUserInfo ---

CRInviteGetUserInfo::CRInviteGetUserInfo(SocialContext& context, const Fdn::Array& invites)
    : StepChain(context, 3), m_Invites(invites) {
    // The answer's id is the asking chain's; it is given back once the answer was delivered.
    removeRequestIdOnFinish(false);
    // Entries without a user or a keystone id are left out of the request but stay in m_Invites,
    // so they still appear in the result.
    for (const Fdn::Value& entry : m_Invites)
        if (auto invite = InviteOf(entry); invite && invite->user && invite->user->keystoneId)
            m_InviteKeystoneIds.push_back(*invite->user->keystoneId);
}

void CRInviteGetUserInfo::sendNextRequest(ChainedRequestManager&) { Sent(mContext.GetUserInfos(m_InviteKeystoneIds, {}), 4); }

void CRInviteGetUserInfo::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 5;
        return;
    }
    // For user records 166 is the success and 165 the error, the reverse of pairs such as 199 and
    // 200, where the lower number is the success.
    if (event != Ev(166)) {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
        return;
    }
    // Puts the full user record in place of the partial one. InviteOf returns the very object the
    // entry holds, so assigning its user changes the list without writing to the entry. The test
    // of user->keystoneId is needed because two absent ids would compare equal. Invitations for
    // which no record came back keep the user they had.
    for (auto& user : UsersOf(data["userInfo"])) {
        for (const Fdn::Value& entry : m_Invites) {
            auto invite = InviteOf(entry);
            if (invite && invite->user && user->keystoneId && invite->user->keystoneId == user->keystoneId) {
                invite->user = user;
                break;
            }
        }
    }
    // Sorts by display name, with entries lacking an invitation or a user first. Two such entries
    // compare as equal, which keeps the ordering consistent as the sort requires, and being stable
    // it leaves equal names in their earlier order.
    std::stable_sort(m_Invites.begin(), m_Invites.end(), [](const Fdn::Value& a, const Fdn::Value& b) {
        const auto first = InviteOf(a), second = InviteOf(b);
        if (!first || !first->user) return second && second->user;
        if (!second || !second->user) return false;
        return first->user->compareDisplayname(*second->user) < 0;
    });
    m_CompletedResults = ListResult("invitations", Fdn::Value(m_Invites));
    m_State = 3;
}

// The id is released last, since the delivery above it still answers under that id.
void CRInviteGetUserInfo::sendCompleteEvent(ChainedRequestManager& manager) {
    // A failure of any kind reaches the invitation chains as a time-out: they have no other.
    if (m_State == 3)
        Deliver(manager, m_OriginalSuccessEvent);
    else
        deliverCompleteEvent(manager, SocialEvent::kRequestTimedOut, m_CompletedResults);
    mContext.ReleaseUnheldRequestId(m_OriginalRequestId);
}

// Uses the caller's existing request id instead of obtaining one through StartChain, so the
// completed list arrives as the answer to the request already being waited for.
void SocialContext::StartInviteGetUserInfo(const Fdn::Array& invites, int32_t requestId, SocialEvent successEvent) {
    auto chain = std::make_shared<CRInviteGetUserInfo>(*this, invites);
    chain->initOriginalRequestId(requestId, successEvent, SocialEvent::kRequestTimedOut);
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

// --- CRAcceptInvite ---

CRAcceptInvite::CRAcceptInvite(SocialContext& context, std::string friendKeystoneId, PushTemplate push)
    : FollowUpChain(context, 7), m_FriendKeystoneId(std::move(friendKeystoneId)), m_Push(std::move(push)) {}

// Only the confirmation may fail the chain, so it alone goes through Sent with failure state 8.
// The later steps use FollowUp: in state 3 an id of 42 is stored and moves the chain to 4, while a
// negative id jumps to 7, success.
void CRAcceptInvite::sendNextRequest(ChainedRequestManager&) {
    switch (m_State) {
    case 1:
        return Sent(mContext.RequestConfirmInvitation(KeystoneNumber(m_FriendKeystoneId)), 8);
    case 3:
        return FollowUp(mContext.GetUserInfos({m_FriendKeystoneId}, {}));
    default: {
        auto me = mContext.GetNimbusCurrentUser();
        return FollowUp(mContext.GetAvatarsByUserIds({me && me->keystoneId ? *me->keystoneId : std::string()}));
    }
    }
}

// The default case is state 6, the wait for the own avatar.
bool CRAcceptInvite::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return Awaits(requestId, event, {199, 200});
    case 4: return Awaits(requestId, event, {165, 166});
    default: return Awaits(requestId, event, {108, 109});
    }
}

void CRAcceptInvite::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // The friend's record is needed both for the push and for the story, so it is fetched if
    // either is wanted. With a label but follow-ups disabled the states run 1, 2, 3, 4, 7: the
    // push goes out and the story is left out.
    const bool followUps = HasLabel(m_Push) || mContext.IsInviteFollowUpEnabled();
    if (m_State == 2) {
        m_CompletedResults = data;
        // Everything but 199 ends here, a time-out included, with the answer's data kept as the
        // result of the error event.
        if (event != Ev(199)) {
            m_State = 8;
            return;
        }
        // The cached list still contains the invitation just accepted, so it is dropped and the
        // next CRGetInvites asks the service again.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->clearReceivedInvites();
        m_State = followUps ? 3 : 7;
        return;
    }
    // The confirmation succeeded: what follows does not change the result.
    if (m_State == 4) {
        const auto users = event == Ev(166) ? UsersOf(data["userInfo"]) : std::vector<std::shared_ptr<SocialUser>>();
        if (users.empty()) {
            m_State = 7;
            return;
        }
        // Only one id was asked for, so the first record is the friend's. The lattice id is kept
        // in a member because the story is posted a step later, when this answer is gone.
        m_FriendLatticeId = users.front()->qzmobileUserId.value_or("");
        if (HasLabel(m_Push)) SendFollowUpPush(mContext, m_FriendLatticeId, m_Push);
        m_State = mContext.IsInviteFollowUpEnabled() ? 5 : 7;
        return;
    }
    // A failed avatar request only costs the story; the chain ends in success either way.
    if (event == Ev(108)) PostFriendAcceptStory(mContext, m_FriendLatticeId);
    m_State = 7;
}

// The caller gets its answer before the game is notified, and a failure sends no game event. The
// event's user is null when the friend is not among the known users.
void CRAcceptInvite::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State != 7) return Deliver(manager, m_OriginalErrorEvent);
    Deliver(manager, m_OriginalSuccessEvent);
    mContext.VELD_NotifyGame(Ev(135), -1, UserValue(mContext.GetSocialUserByKeystoneId(m_FriendKeystoneId)));
}

int32_t SocialContext::AcceptInvite(const std::string& friendKeystoneId, const std::optional<std::string>& templateLabel,
                                    const Fdn::Dictionary& overrideValues, const Fdn::Dictionary& customParams) {
    CheckMTXController();
    return StartChain(*this,
                      std::make_shared<CRAcceptInvite>(*this, friendKeystoneId,
                                                       PushTemplate{templateLabel, overrideValues, customParams}),
                      199, 200);
}

// --- CRInviteFriend ---

CRInviteFriend::CRInviteFriend(SocialContext& context, std::string friendKeystoneId, int32_t friendSource,
                               PushTemplate push)
    : FollowUpChain(context, 7), m_friendKeystoneId(std::move(friendKeystoneId)), m_friendSource(friendSource),
      m_push(std::move(push)) {}

// State 1 can be reached twice, the second time after an unblock. The unblock uses Sent with state
// 8, because without it the invitation has not been made; only the lookup in state 5 is a
// follow-up that cannot fail the chain.
void CRInviteFriend::sendNextRequest(ChainedRequestManager&) {
    switch (m_State) {
    case 1:
        return Sent(mContext.RequestInviteFriend(KeystoneNumber(m_friendKeystoneId), m_friendSource), 8);
    case 3:
        return Sent(mContext.UnblockUser(KeystoneNumber(m_friendKeystoneId)), 8);
    default:
        return FollowUp(mContext.GetUserInfos({m_friendKeystoneId}, {}));
    }
}

bool CRInviteFriend::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return Awaits(requestId, event, {100, 101});
    case 4: return Awaits(requestId, event, {209, 210});
    default: return Awaits(requestId, event, {165, 166});
    }
}

void CRInviteFriend::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (m_State == 6) {
        // The invitation is made: the push is a courtesy.
        const auto users = event == Ev(166) ? UsersOf(data["userInfo"]) : std::vector<std::shared_ptr<SocialUser>>();
        // A non-empty text from value_or also proves that the id is present, which the dereference
        // in the next line relies on.
        if (HasLabel(m_push) && !users.empty() && !users.front()->qzmobileUserId.value_or("").empty())
            SendFollowUpPush(mContext, *users.front()->qzmobileUserId, m_push);
        m_State = 7;
        return;
    }
    if (m_State == 4) {
        // The invitation is sent again from state 1. If the unblock fails instead, its own answer
        // becomes the result, not the refusal that led to it.
        if (event == Ev(209)) {
            m_State = 1;
            return;
        }
        m_CompletedResults = data;
        m_State = 8;
        return;
    }
    // What remains is state 2, the invitation's answer. The error code is turned into text and
    // then into a number, so it matches whether it arrives as a number or as text. A blocked user
    // takes the states 1, 2, 3, 4, 1, 2, 5, 6, 7; a second 22011 finds mbUnblocked set and ends in
    // 8 with that refusal as the result.
    if (event == Ev(100)) {
        m_CompletedResults = data;
        // The friend's record is requested even when no push label was given; the label is checked
        // only when the record arrives.
        m_State = 5;
    } else if (!mbUnblocked && Fdn::Value(data["errorCode"].Describe()).IntValue() == kBlockedErrorCode) {
        mbUnblocked = true;
        m_State = 3;
    } else {
        m_CompletedResults = data;
        m_State = 8;
    }
}

void CRInviteFriend::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State != 7) return Deliver(manager, m_OriginalErrorEvent);
    Deliver(manager, m_OriginalSuccessEvent);
    mContext.VELD_NotifyGame(Ev(134), -1, UserValue(mContext.GetSocialUserByKeystoneId(m_friendKeystoneId)));
}

int32_t SocialContext::InviteFriend(const std::string& friendKeystoneId, int32_t friendSource,
                                    const std::optional<std::string>& templateLabel,
                                    const Fdn::Dictionary& overrideValues, const Fdn::Dictionary& customParams) {
    CheckMTXController();
    return StartChain(*this,
                      std::make_shared<CRInviteFriend>(*this, friendKeystoneId, friendSource,
                                                       PushTemplate{templateLabel, overrideValues, customParams}),
                      100, 101);
}

// --- CRDeleteFriend ---

void CRDeleteFriend::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.RequestDeleteFriend(KeystoneNumber(m_FriendKeystoneId)), 4);
}

void CRDeleteFriend::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = data;
    if (event != Ev(203)) {
        m_State = 4;
        return;
    }
    // The friend is looked up before the cached friend ids are cleared and is held in a member,
    // because event 136 goes out only later, from sendCompleteEvent.
    m_RemovedFriend = mContext.GetSocialUserByKeystoneId(m_FriendKeystoneId);
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->clearCachedAllFriendsIds();
    m_State = 3;
}

// The result is delivered first; the game hears of the removal only on success, with a null user
// if the lookup found nobody.
void CRDeleteFriend::sendCompleteEvent(ChainedRequestManager& manager) {
    Deliver(manager, m_State == 3 ? m_OriginalSuccessEvent : m_OriginalErrorEvent);
    if (m_State == 3) mContext.VELD_NotifyGame(Ev(136), -1, UserValue(m_RemovedFriend));
}

int32_t SocialContext::DeleteFriend(const std::string& friendKeystoneId) {
    InitKappaModule();
    return StartChain(*this, std::make_shared<CRDeleteFriend>(*this, friendKeystoneId), 203, 204);
}

}  // namespace QZ::Social
