#pragma once
// Which of the user's Facebook friends and mail contacts have an account with the account
// service: the chains that search the account service for them and hand the friends screens the
// lists with each registered person's record attached. A Facebook-friends fetch runs two chains
// under one request id: the search's answer is completed with the full user records first.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/ChainedRequest.h"

namespace QZ::Social {

class FacebookUser;
class GoogleUser;
class SocialContext;
class SocialUser;

// "INITIALIZED", "WAITING_FOR_KAPPA_USERS" / "WAITING_FOR_USER_INFO", "COMPLETE_SUCCESS",
// "COMPLETE_ERROR"; a time-out or account failure of the request waited for ends the chain with
// event 36 without data, so no screen waits for ever.
enum class ContactsChainState { kInitialized, kWaiting, kCompleteSuccess, kCompleteError, kCompleteTimedOut };

// The common protocol: one request sent from "INITIALIZED", one answer of two events awaited.
class ContactsChain : public ChainedRequest {
public:
    bool isWaitingToSendNextRequest() const override { return m_State == ContactsChainState::kInitialized; }
    bool isComplete() const override {
        return m_State != ContactsChainState::kInitialized && m_State != ContactsChainState::kWaiting;
    }
    std::vector<int32_t> getSubRequestIds() const override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    ContactsChainState m_State = ContactsChainState::kInitialized;
    QZ::Platform::Foundation::Value m_CompletedResults;
    int32_t m_PendingRequestId = -1;

protected:
    ContactsChain(SocialContext& context, SocialEvent answerSuccess, SocialEvent answerError)
        : mContext(context), mAnswerSuccess(answerSuccess), mAnswerError(answerError) {}
    void Waiting(int32_t requestId);
    // The answer awaited (success or error event); sets the state.
    virtual void HandleAnswer(SocialEvent event, const QZ::Platform::Foundation::Value& data) = 0;
    // Before the final event (the Facebook friends go to the social session).
    virtual void WillComplete() {}

    SocialContext& mContext;
    const SocialEvent mAnswerSuccess;
    const SocialEvent mAnswerError;
};

// The Facebook friends (78 / 79): searched by Facebook id; every friend is listed, the
// registered ones with their `socialUser`.
class CRGetFacebookFriends final : public ContactsChain {
public:
    CRGetFacebookFriends(SocialContext& context, std::vector<std::shared_ptr<FacebookUser>> friends);
    void sendNextRequest(ChainedRequestManager& manager) override;

    std::vector<std::shared_ptr<FacebookUser>> m_FacebookFriendsResults;

private:
    void HandleAnswer(SocialEvent event, const QZ::Platform::Foundation::Value& data) override;
    void WillComplete() override;
    std::vector<std::shared_ptr<FacebookUser>> mList;
};

// The mail contacts (231 / 232): those with an address are searched; every contact is listed,
// the registered ones with their `socialUser`.
class CRGetGoogleContacts final : public ContactsChain {
public:
    CRGetGoogleContacts(SocialContext& context, std::vector<std::shared_ptr<GoogleUser>> contacts);
    void sendNextRequest(ChainedRequestManager& manager) override;

    std::vector<std::shared_ptr<GoogleUser>> m_GoogleContactResults;

private:
    void HandleAnswer(SocialEvent event, const QZ::Platform::Foundation::Value& data) override;
};

// A Facebook-id search's accounts with their full records (213 / 214), each carrying the
// Facebook id it was found by; every record of an id is kept.
class CRGetRegisteredUsersByFacebookId final : public ContactsChain {
public:
    CRGetRegisteredUsersByFacebookId(SocialContext& context, std::vector<std::shared_ptr<SocialUser>> searchResults);
    void sendNextRequest(ChainedRequestManager& manager) override;

    std::vector<std::shared_ptr<SocialUser>> m_FBIdSearchResults;

private:
    void HandleAnswer(SocialEvent event, const QZ::Platform::Foundation::Value& data) override;
};

}  // namespace QZ::Social
