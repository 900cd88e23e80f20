// The friend-list and profile-visibility chains and their starters.

#include "social/core/FriendListChains.h"

#include <algorithm>
#include <cctype>

#include "social/core/ChainedRequestManager.h"
#include "social/core/KappaAccount.h"
#include "social/core/ProfileChains.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// The cast matters because std::tolower is undefined for negative char values, which UTF-8 bytes
// above 127 can be. An absent name becomes the empty text.
std::string Lowered(const std::optional<std::string>& text) {
    std::string lowered = text.value_or("");
    for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

// --- CRGetFriendList ---

CRGetFriendList::CRGetFriendList(SocialContext& context, bool forceRefresh) : StepChain(context, 5) {
    QZMTX_KAPPAData* cache = context.GetKappaData();
    // A fresh cached list skips the id request, but the friends' records are still fetched.
    // Without a cache the ids are requested as if forced.
    if (!forceRefresh && cache && !cache->isFriendListStale()) {
        m_FriendIds = cache->getFriendIdList().value_or(std::vector<std::string>());
        m_State = 3;
    }
}

void CRGetFriendList::sendNextRequest(ChainedRequestManager&) {
    // Only states 1 and 3 send: the first asks for the ids, the other for the records of those
    // ids, passed as keystone ids.
    if (m_State == 1) return Sent(mContext.GetKappaAccount().KappaGetFriendIds(), 6);
    Sent(mContext.GetUserInfos(m_FriendIds, {}), 6);
}

void CRGetFriendList::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 7;
    } else if (event == SocialEvent(274)) {
        // An answer that is not an array counts as having no friends, and the chain goes on to the
        // records instead of failing.
        m_FriendIds = data.IsArray() ? TextsOf(data.GetArray()) : std::vector<std::string>();
        // The cached invites are dropped only when ids were really fetched; a start from the
        // cached list leaves them alone.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
            cache->clearSentInvites();
            cache->clearReceivedInvites();
        }
        m_State = 3;
    } else if (event == SocialEvent(166)) {
        auto friends = UsersOf(data["userInfo"]);
        // Sorts by display name regardless of ASCII case, with equal names left in the order
        // received: "bob", "Anna", "anna" becomes "Anna", "anna", "bob". Friends without a name
        // come first.
        std::stable_sort(friends.begin(), friends.end(),
                         [](const auto& a, const auto& b) { return Lowered(a->displayname) < Lowered(b->displayname); });
        Fdn::Array list;
        for (auto& user : friends) list.push_back(Fdn::Value(user));
        Fdn::Dictionary result;
        // CRGetUserFeeds reads the friends under this same key, so the two must change together.
        result.Set("friendsList", Fdn::Value(std::move(list)));
        result.Set("resultCode", "0");
        m_CompletedResults = Fdn::Value(std::move(result));
        m_State = 5;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 6;
    }
}

// 5 is the success state and 7 the time-out; the remaining end, 6, is the failure.
void CRGetFriendList::sendCompleteEvent(ChainedRequestManager& manager) { DeliverEnd(manager, 5, 7); }

int32_t SocialContext::GetFriendList(bool forceRefresh) {
    InitKappaModule();
    // 103 and 102 are also what CRGetUserFeeds waits for in state 2.
    return StartChain(*this, std::make_shared<CRGetFriendList>(*this, forceRefresh), 103, 102);
}

// --- CRCheckProfileVisibility ---

CRCheckProfileVisibility::CRCheckProfileVisibility(SocialContext& context, std::string keystoneId)
    : StepChain(context, 3), m_KeystoneId(std::move(keystoneId)) {
    QZMTX_KAPPAData* cache = context.GetKappaData();
    // A visibility found in the cache leads straight to success without a request. No result is
    // prepared here, since sendCompleteEvent builds it.
    if (cache && cache->getProfileVisibilityWithKeystoneId(m_KeystoneId)) m_State = 3;
}

void CRCheckProfileVisibility::sendNextRequest(ChainedRequestManager&) {
    // A refusal arrives as a delayed 256 on the id answered.
    Sent(mContext.RequestFriendProfileVisibility(m_KeystoneId), 4);
}

void CRCheckProfileVisibility::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // A time-out gets no state of its own: everything except 255 becomes an error result in state
    // 4.
    if (event != SocialEvent(255)) {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
        return;
    }
    // The answer goes into the cache only and is not kept as the chain's result. This is done
    // before state 3 is set, so the success path finds the cache updated.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
        cache->updateProfileVisibilityCacheWithKeystoneId(m_KeystoneId, data["profileVisible"]);
    m_State = 3;
}

void CRCheckProfileVisibility::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 3) {
        // Built from the keystone id alone, so a cached visibility and a fetched one are delivered
        // through the same path.
        m_CompletedResults = UserInfoResult(std::vector<std::string>{m_KeystoneId}, std::nullopt);
        return Deliver(manager, m_OriginalSuccessEvent);
    }
    Deliver(manager, m_OriginalErrorEvent);
}

int32_t SocialContext::CheckProfileVisibility(const std::string& keystoneId) {
    CheckMTXController();
    // The chain reports with the same codes, 255 and 256, as the request it waits for.
    return StartChain(*this, std::make_shared<CRCheckProfileVisibility>(*this, keystoneId), 255, 256);
}

}  // namespace QZ::Social
