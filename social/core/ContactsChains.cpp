// The Facebook-friends, mail-contacts and Facebook-id search chains and their starters.

#include "social/core/ContactsChains.h"

#include "social/core/ChainedRequestManager.h"
#include "social/core/SocialContext.h"
#include "social/core/StepChain.h"
#include "social/data/FacebookUser.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// A copy of the answer without "userInfo", the list under `key`.
Fdn::Value ListedResults(const Fdn::Value& data, const char* key, Fdn::Array list) {
    // An answer that is no dictionary gives an empty one, so the list is still delivered. With the
    // key "friendsList", {resultCode, userInfo} becomes {resultCode, friendsList}.
    Fdn::Dictionary results = data.IsDictionary() ? data.GetDictionary() : Fdn::Dictionary();
    results.Remove("userInfo");
    results.Set(key, Fdn::Value(std::move(list)));
    return Fdn::Value(std::move(results));
}

}  // namespace

// --- The common protocol ---

std::vector<int32_t> ContactsChain::getSubRequestIds() const {
    // The id is reported only while its answer is awaited; before sending, and once
    // handleResponseFromRequestId has cleared it, the list is empty.
    if (m_State != ContactsChainState::kWaiting || m_PendingRequestId < 0) return {};
    return {m_PendingRequestId};
}

bool ContactsChain::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    // The test for `requestId >= 0` keeps a -1 from matching the -1 that stands for no pending
    // request.
    return m_State == ContactsChainState::kWaiting && requestId >= 0 && requestId == m_PendingRequestId &&
           (event == mAnswerSuccess || event == mAnswerError || StepChain::IsFailureEvent(event));
}

void ContactsChain::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    if (m_State != ContactsChainState::kWaiting) return;
    // Cleared before the answer is read, so the id is given up whichever final state follows.
    m_PendingRequestId = -1;
    // Without an answer; a refused search ends with the chain's error.
    if (StepChain::IsFailureEvent(event) && m_LastStepEnd != RequestEnd::kRefused) {
        m_State = ContactsChainState::kCompleteTimedOut;
        m_CompletedResults = Fdn::Value();
        return;
    }
    HandleAnswer(event, data);
}

void ContactsChain::Waiting(int32_t requestId) {
    // A negative id is taken as a request that did not start. The chain is then complete at once
    // with its error, since it would otherwise wait for an answer to no id.
    if (requestId < 0) {
        m_State = ContactsChainState::kCompleteError;
        return;
    }
    m_PendingRequestId = requestId;
    m_State = ContactsChainState::kWaiting;
}

void ContactsChain::sendCompleteEvent(ChainedRequestManager& manager) {
    // Runs before any event goes out, so a listener that reads the session during the event
    // already finds the new friends list.
    WillComplete();
    switch (m_State) {
    case ContactsChainState::kCompleteSuccess:
        return deliverCompleteEvent(manager, m_OriginalSuccessEvent, m_CompletedResults);
    case ContactsChainState::kCompleteTimedOut:
        return deliverCompleteEvent(manager, SocialEvent::kRequestTimedOut, Fdn::Value());
    default:
        return deliverCompleteEvent(manager, m_OriginalErrorEvent, m_CompletedResults);
    }
}

// --- CRGetFacebookFriends ---

CRGetFacebookFriends::CRGetFacebookFriends(SocialContext& context, std::vector<std::shared_ptr<FacebookUser>> friends)
    : ContactsChain(context, SocialEvent(213), SocialEvent(214)), m_FacebookFriendsResults(std::move(friends)) {}

void CRGetFacebookFriends::sendNextRequest(ChainedRequestManager&) {
    // Friends without a Facebook id are left out of the search only; HandleAnswer still lists
    // them, without an account.
    Fdn::Array ids;
    for (const auto& person : m_FacebookFriendsResults)
        if (person && person->facebookId) ids.push_back(Fdn::Value(*person->facebookId));
    Waiting(mContext.SearchUsersByFacebookIds(ids));
}

void CRGetFacebookFriends::HandleAnswer(SocialEvent event, const Fdn::Value& data) {
    // Emptied first, because WillComplete stores this list in the session whatever the outcome.
    // After an error or a time-out the session therefore gets an empty list.
    mList.clear();
    if (event != SocialEvent(213)) {
        m_State = ContactsChainState::kCompleteError;
        m_CompletedResults = Fdn::Value();
        return;
    }
    const auto accounts = UsersOf(data["userInfo"]);
    Fdn::Array list;
    for (const auto& person : m_FacebookFriendsResults) {
        if (!person) continue;
        // Works on a copy, so the friend records passed in by the caller keep their old
        // `socialUser`. The mail contacts chain below writes into the caller's records instead.
        auto copy = FacebookUser::initWithFacebookUser(*person);
        for (const auto& account : accounts)
            if (person->facebookId && account->facebookId == person->facebookId) {
                // The first account with the same Facebook id wins. Requiring an id on the friend
                // keeps two missing ids from counting as equal.
                copy->socialUser = account;
                break;
            }
        mList.push_back(copy);
        list.push_back(Fdn::Value(copy));
    }
    m_CompletedResults = ListedResults(data, "friendsList", std::move(list));
    m_State = ContactsChainState::kCompleteSuccess;
}

void CRGetFacebookFriends::WillComplete() {
    // The session keeps the matched list, and none after a failure.
    if (Social_Info* session = mContext.GetSocialInfo()) session->fbFriendsArray = mList;
}

void SocialContext::StartGetFacebookFriends(const std::vector<std::shared_ptr<FacebookUser>>& friends, int32_t requestId,
                                            SocialEvent successEvent, SocialEvent errorEvent) {
    // The constructor's events, 213 and 214, are the search answers awaited; the id and events set
    // by the next call are those the caller hears at the end. They must be in place before the
    // manager gets the chain.
    auto chain = std::make_shared<CRGetFacebookFriends>(*this, friends);
    chain->initOriginalRequestId(requestId, successEvent, errorEvent);
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

// --- CRGetGoogleContacts ---

CRGetGoogleContacts::CRGetGoogleContacts(SocialContext& context, std::vector<std::shared_ptr<GoogleUser>> contacts)
    : ContactsChain(context, SocialEvent(229), SocialEvent(230)), m_GoogleContactResults(std::move(contacts)) {}

void CRGetGoogleContacts::sendNextRequest(ChainedRequestManager&) {
    // A contact without an address, or with an empty one, is not searched for but still appears in
    // the final list.
    Fdn::Array emails;
    for (const auto& contact : m_GoogleContactResults)
        if (contact && contact->email && !contact->email->empty()) emails.push_back(Fdn::Value(*contact->email));
    Waiting(mContext.SearchUsersByEmails(emails));
}

void CRGetGoogleContacts::HandleAnswer(SocialEvent event, const Fdn::Value& data) {
    // On an error the results stay as constructed, so the final error event carries a null value.
    if (event != SocialEvent(229)) {
        m_State = ContactsChainState::kCompleteError;
        return;
    }
    const auto registered = UsersOf(data["registeredUsersData"]);
    Fdn::Array list;
    for (const auto& contact : m_GoogleContactResults) {
        if (!contact) continue;
        for (const auto& account : registered)
            if (contact->email && account->email == contact->email) {
                // Written into the shared contact itself, so whoever else holds that contact sees
                // the account too. The null test on the address keeps contacts without one from
                // matching accounts without one.
                contact->socialUser = account;
                break;
            }
        list.push_back(Fdn::Value(contact));
    }
    m_CompletedResults = ListedResults(data, "contactsList", std::move(list));
    m_State = ContactsChainState::kCompleteSuccess;
}

void SocialContext::StartGetGoogleContacts(const std::vector<std::shared_ptr<GoogleUser>>& contacts, int32_t requestId,
                                           SocialEvent successEvent, SocialEvent errorEvent) {
    auto chain = std::make_shared<CRGetGoogleContacts>(*this, contacts);
    chain->initOriginalRequestId(requestId, successEvent, errorEvent);
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

// --- CRGetRegisteredUsersByFacebookId ---

CRGetRegisteredUsersByFacebookId::CRGetRegisteredUsersByFacebookId(SocialContext& context,
                                                                   std::vector<std::shared_ptr<SocialUser>> searchResults)
    : ContactsChain(context, SocialEvent(166), SocialEvent(165)), m_FBIdSearchResults(std::move(searchResults)) {}

void CRGetRegisteredUsersByFacebookId::sendNextRequest(ChainedRequestManager&) {
    // The search results give only the ids; the full records come from the user-info request, and
    // HandleAnswer joins the two by `keystoneId`.
    std::vector<std::string> ids;
    for (const auto& result : m_FBIdSearchResults)
        if (result && result->keystoneId) ids.push_back(*result->keystoneId);
    Waiting(mContext.GetUserInfos(ids, {}));
}

void CRGetRegisteredUsersByFacebookId::HandleAnswer(SocialEvent event, const Fdn::Value& data) {
    // Taken before the event is checked, because here the error event also passes the server's
    // members on, unlike the two chains above.
    Fdn::Dictionary results = data.IsDictionary() ? data.GetDictionary() : Fdn::Dictionary();
    if (event != SocialEvent(166)) {
        m_CompletedResults = Fdn::Value(std::move(results));
        m_State = ContactsChainState::kCompleteError;
        return;
    }
    const auto users = UsersOf(data["userInfo"]);
    Fdn::Array list;
    for (const auto& result : m_FBIdSearchResults) {
        if (!result) continue;
        for (const auto& user : users) {
            // There is no break after a match, so two records of one id give two entries. The test
            // for a missing id keeps a result without an id from matching a user without one.
            if (!user->keystoneId || user->keystoneId != result->keystoneId) continue;
            auto found = std::make_shared<SocialUser>();
            found->initWithSocialUser(*user);
            // Set after the copy, as initWithSocialUser would otherwise replace the Facebook id
            // that the search found the person by.
            found->facebookId = result->facebookId;
            list.push_back(Fdn::Value(found));
        }
    }
    // Replaces the raw "userInfo" with the joined list under the same key, which is where
    // CRGetFacebookFriends looks for its accounts.
    results.Set("userInfo", Fdn::Value(std::move(list)));
    m_CompletedResults = Fdn::Value(std::move(results));
    m_State = ContactsChainState::kCompleteSuccess;
}

void SocialContext::StartRegisteredUsersByFacebookId(const Fdn::Array& searchResults, int32_t requestId) {
    auto chain = std::make_shared<CRGetRegisteredUsersByFacebookId>(*this, UsersOf(Fdn::Value(searchResults)));
    // Waits for 166 or 165 but ends with 213 or 214. Those are the events CRGetFacebookFriends
    // awaits, so under a shared request id the friends chain goes on when this one completes.
    chain->initOriginalRequestId(requestId, SocialEvent(213), SocialEvent(214));
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

}  // namespace QZ::Social
