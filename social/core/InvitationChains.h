#pragma once
// The friends chains behind the friends screens and the game's friend functions: app-user checks,
// the invitations sent and received (with their users' records completed), accepting an
// invitation, inviting a friend (unblocking a user who blocked the invitation first) and removing
// a friend. The checks answer from the social cache what it holds fresh; a chain that finds
// everything cached completes at creation and delivers on the manager's next completion pass.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

class SocialUser;

// Whether users have this game (106 / 107): only ids whose flag is not cached are asked for.
// 1 ask, 2 wait; 3 success, 4 failure, 5 time-out.
class CRIsAppUser final : public StepChain {
public:
    CRIsAppUser(SocialContext& context, std::vector<std::string> latticeIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {106, 107});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 3, 5); }

    std::vector<std::string> m_LatticeIds;
    std::vector<std::string> m_LatticeIdsToRequest;
};

// The invitations the user sent (169 / 170) or received (171 / 172), from the cache while it is
// fresh. 1 ask, 2 wait; 3 success, 4 time-out, 5 failure.
class CRGetInvites final : public StepChain {
public:
    CRGetInvites(SocialContext& context, bool received);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 3, 4); }

    const bool mbReceived;
};

// Completes the users of an invitations answer before it reaches the invitation chains: runs
// under the answer's request id and ends with the answer's event, or 36 on any failure.
// 1 records, 2 wait; 3 success, 4 failure, 5 time-out.
class CRInviteGetUserInfo final : public StepChain {
public:
    CRInviteGetUserInfo(SocialContext& context, const QZ::Platform::Foundation::Array& invites);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {165, 166});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    QZ::Platform::Foundation::Array m_Invites;
    std::vector<std::string> m_InviteKeystoneIds;
};

// The push template sent to a friend after an accepted or made invitation.
struct PushTemplate {
    std::optional<std::string> mLabel;
    QZ::Platform::Foundation::Dictionary mOverrideValues;
    QZ::Platform::Foundation::Dictionary mCustomParams;
};

// A chain whose later steps only follow a success up: a step that cannot start ends the chain in
// success, keeping the result.
class FollowUpChain : public StepChain {
protected:
    using StepChain::StepChain;
    void FollowUp(int32_t requestId) {
        if (requestId < 0) {
            m_State = mFirstEndState;
            return;
        }
        m_PendingRequestId = requestId;
        ++m_State;
    }
};

// Accepts an invitation (199 / 200), then tells the friend by push and posts the news story; once
// the confirmation succeeded, a failed follow-up still ends in success (and event 135).
// 1 confirm, 2 wait; 3 friend's record, 4 wait; 5 own avatar, 6 wait; 7 success, 8 failure (a
// time-out included: the error event with its data).
class CRAcceptInvite final : public FollowUpChain {
public:
    CRAcceptInvite(SocialContext& context, std::string friendKeystoneId, PushTemplate push);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_FriendKeystoneId;
    std::string m_FriendLatticeId;
    PushTemplate m_Push;
};

// Invites a user (100 / 101); an invitation refused because the user is blocked (22011) unblocks
// the user and is sent once more; then tells the friend by push (and the game by event 134).
// 1 invite, 2 wait; 3 unblock, 4 wait; 5 friend's record, 6 wait; 7 success, 8 failure (a
// time-out included: the error event with its data).
class CRInviteFriend final : public FollowUpChain {
public:
    static constexpr int32_t kBlockedErrorCode = 22011;

    CRInviteFriend(SocialContext& context, std::string friendKeystoneId, int32_t friendSource, PushTemplate push);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_friendKeystoneId;
    int32_t m_friendSource = 0;  // 1 mobile, 2 Google contact, 3 Facebook
    PushTemplate m_push;
    // A second refusal after an unblock ends the chain rather than unblocking for ever.
    bool mbUnblocked = false;
};

// Removes a friend (203 / 204) and tells the game (136) whom.
// 1 delete, 2 wait; 3 success, 4 failure (a time-out included: the error event with its data).
class CRDeleteFriend final : public StepChain {
public:
    CRDeleteFriend(SocialContext& context, std::string friendKeystoneId)
        : StepChain(context, 3), m_FriendKeystoneId(std::move(friendKeystoneId)) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {203, 204});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_FriendKeystoneId;
    std::shared_ptr<SocialUser> m_RemovedFriend;
};

}  // namespace QZ::Social
