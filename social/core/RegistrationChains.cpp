// The registration and token chains and their starters.

#include "social/core/RegistrationChains.h"

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// Reads the run loop's clock, so the chains' time stamps follow the same clock as the loop.
Fdn::Date Now(SocialContext& context) { return Fdn::Date::Now(context.GetRunLoop().GetClock()); }

// The account layer refused (module gone or nobody signed in): the chain fails with its answer.
Fdn::Value RefusedError() { return SocialContext::MakeErrorDict("", "", "-21003", "", ""); }

}  // namespace

// --- CRRegisterKappaUser ---

CRRegisterKappaUser::CRRegisterKappaUser(SocialContext& context, Fields fields, NewAccountSettings settings)
    : SignInChain(context), m_Fields(std::move(fields)), m_NewAccountSettings(std::move(settings)) {
    QZMTX_KAPPAData* cache = context.GetKappaData();
    m_Country = cache ? cache->getRegistrationCountry() : std::nullopt;
    // A cached country of at least two characters makes the location lookup unnecessary: "PT"
    // starts in state 1, while "P", an empty text or no cache at all starts in state 3, which asks
    // for the location too.
    m_State = m_Country && m_Country->size() > 1 ? 1 : 3;
}

// The location lookup can be open beside the main request, so its id is reported as well; a
// negative id means that none is open.
std::vector<int32_t> CRRegisterKappaUser::getSubRequestIds() const {
    std::vector<int32_t> ids = SignInChain::getSubRequestIds();
    if (m_IPLocationPendingRequestId >= 0) ids.push_back(m_IPLocationPendingRequestId);
    return ids;
}

// States 1, 3, 6 and 8 each send something and step to the state that waits for the answer. With a
// known country the path is 1, 2, 6, 7, 8, 9, 10; without one it is 3, 4, then 2 or 5, then 6 and
// on as before. State 10 is success, 11 failure and 12 canceled. In the waiting states a call does
// nothing, so it cannot send a request twice.
void CRRegisterKappaUser::sendNextRequest(ChainedRequestManager&) {
    switch (m_State) {
    case 1:
        m_PendingRequestId = mContext.RequestAnonUid(false);
        m_State = 2;
        break;
    // Both requests go out together; state 4 means that both answers are still open and that they
    // may come in either order.
    case 3:
        m_PendingRequestId = mContext.RequestAnonUid(false);
        m_IPLocationPendingRequestId = mContext.GetGeolocation();
        m_State = 4;
        break;
    case 6: {
        QZMTX_KAPPAModule::Registration registration;
        // The new account is registered under the anonymous uid fetched in the first step, which
        // is why state 6 is reached only after that answer.
        registration.uid = m_LatticeId;
        registration.userName = m_Fields.mUsername;
        registration.email = m_Fields.mEmail;
        registration.password = m_Fields.mPassword;
        registration.dob = m_Fields.mBirthDate;
        registration.country = m_Country;
        registration.language = m_Fields.mLanguage;
        registration.tosVersion = m_Fields.mTOSVersion;
        registration.status = m_Fields.mStatus;
        registration.globalOptin = m_Fields.mGlobalOptIn;
        registration.thirdPartyOptin = m_Fields.mThirdPartyOptIn;
        m_PendingRequestId = mContext.GetKappaAccount().KappaRegisterUser(registration);
        // State 6 is entered once, so the chain has no further use for the password and drops it
        // whether the request was accepted or refused. It must stay until the registration has
        // been filled in above.
        m_Fields.mPassword.reset();
        // A negative id means that no answer will ever come, so the chain has to fail here instead
        // of waiting in state 7. The flag for a sent registration stays false, which failureEnd()
        // relies on.
        if (m_PendingRequestId < 0) {
            m_PendingRequestId = -1;
            m_CompletedResults = RefusedError();
            m_State = 11;
            return;
        }
        m_RegistrationSent = true;
        m_State = 7;
        break;
    }
    // Signs in to the new account with the token that came in the registration's answer.
    case 8:
        m_PendingRequestId = mContext.AuthenticateEncryptedToken(m_LatticeId, m_EncryptedToken);
        m_State = 9;
        break;
    default: break;
    }
}

// Until the account request has been accepted, a failure counts as nothing sent; after that the
// base class decides, because the service may have acted on the request.
RequestEnd CRRegisterKappaUser::failureEnd() const {
    return m_RegistrationSent ? SignInChain::failureEnd() : RequestEnd::kNotSent;
}

bool CRRegisterKappaUser::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    // Both pending ids are -1 while nothing is open, so a negative id must be turned away before
    // it is compared with them.
    if (m_State == 12 || requestId < 0) return false;
    if (requestId == m_IPLocationPendingRequestId)
        return (m_State == 4 || m_State == 5) && (event == Ev(283) || event == Ev(284) || event == Ev(36));
    // The location lookup was dealt with above; from here on only the main request counts, with
    // one pair of answers per waiting state. States 2 and 4 wait for the same uid, with the lookup
    // finished or still open.
    switch (m_State) {
    case 2:
    case 4: return WaitsFor(requestId, event, 12, 159, 160);
    case 7: return WaitsFor(requestId, event, 12, 247, 248);
    case 9: return WaitsFor(requestId, event, 12, 163, 164);
    default: return false;
    }
}

// Ends the lookup with a country in every case. Event 283 without a usable text is treated like a
// failed lookup, and a too short country from the cache is replaced as well.
void CRRegisterKappaUser::TakeCountry(SocialEvent event, const Fdn::Value& data) {
    m_IPLocationPendingRequestId = -1;
    const OptText country = ScalarText(data);
    if (event == Ev(283) && country) {
        m_Country = country;
        // Only a country that was really looked up is cached. The default stays inside this chain,
        // so one failed lookup does not become the remembered country.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->updateCountryCache(*country);
    } else {
        // No location is no error: the default country.
        m_Country = "PT";
    }
}

// Replaces the data of the failed uid request with an error that names the registration, since
// that is what the caller asked for.
void CRRegisterKappaUser::NoUid() {
    m_CompletedResults =
        SocialContext::MakeErrorDict("", "", "-1010", "Error getting anonymous QZMobile UID for registration", "");
    m_State = 11;
}

// Queued here, before the game hears of the sign-in: the game's login may close the screens that
// asked for them before the registration's own answer reaches them.
void CRRegisterKappaUser::SendNewAccountSettings() {
    // Taking the settings out and resetting the member first means that the chain no longer holds
    // the profile or its listeners while the requests are queued.
    NewAccountSettings settings = std::move(m_NewAccountSettings);
    m_NewAccountSettings = {};
    if (settings.mProfile) mContext.VELD_ChangeUserProfile(settings.mProfile, settings.mProfileListener);
    if (settings.mbDefaultPrivacy) {
        constexpr int32_t kEveryone = 4;
        mContext.VELD_SetProfileVisibility(kEveryone, settings.mPrivacyListener);
        mContext.VELD_ChangeEmailOptinStatus(kEveryone, settings.mPrivacyListener);
    }
}

void CRRegisterKappaUser::handleResponseFromRequestId(int32_t requestId, SocialEvent event, const Fdn::Value& data) {
    if (m_State == 12) return;
    // Must be tested before the pending id is cleared below: when the location comes first, the
    // uid request is still open and its id is still needed.
    if (requestId == m_IPLocationPendingRequestId) {
        TakeCountry(event, data);
        // The two answers meet in state 6 in either order: location first goes 4, 2, 6 and uid
        // first goes 4, 5, 6.
        m_State = m_State == 4 ? 2 : 6;
        return;
    }
    m_PendingRequestId = -1;
    switch (m_State) {
    case 2:
    case 4:
        if (event == Ev(159)) {
            m_LatticeId = ScalarText(data);
            m_State = m_State == 4 ? 5 : 6;
        } else {
            // Only a failure in state 4 can find the lookup open; in state 2 it has been answered
            // or was never sent.
            if (m_IPLocationPendingRequestId >= 0) {
                // The location still on its way must reach nobody.
                mContext.QueueIgnoreResponse(m_IPLocationPendingRequestId, Ev(283), Ev(284));
                m_IPLocationPendingRequestId = -1;
            }
            NoUid();
        }
        break;
    case 7:
        if (event == Ev(248)) {
            // Recorded as soon as the account exists, so a sign-in that fails afterwards does not
            // lose the registration.
            mContext.RecordRegistration();
            m_EncryptedToken = ScalarText(data["encryptedToken"]);
            m_State = 8;
        } else {
            m_CompletedResults = data;
            m_State = 11;
        }
        break;
    case 9:
        // The sign-in's data becomes the chain's result either way. If the sign-in fails, the
        // chain reports an error although the account has been created.
        m_CompletedResults = data;
        if (event == Ev(164)) {
            m_State = 10;
            // This setting is the chain's own doing, so its answer is marked to be ignored at
            // once; the caller hears nothing of events 225 and 226.
            const int32_t id = mContext.VELD_ChangeEmailDiscoverability(true, kListenerCore);
            mContext.QueueIgnoreResponse(id, Ev(225), Ev(226));
            SendNewAccountSettings();
        } else {
            m_State = 11;
        }
        break;
    default: break;
    }
}

// A canceled chain sends no event but is still finished with the manager. On success the caller's
// own event goes out first, then 128, and 129 only if a user is signed in by then.
void CRRegisterKappaUser::sendCompleteEvent(ChainedRequestManager& manager) {
    const bool success = m_State == 10;
    if (m_State != 12) {
        Dispatch(success ? m_OriginalSuccessEvent : m_OriginalErrorEvent);
        if (success) {
            mContext.VELD_NotifyGame(Ev(128), -1, Fdn::Value());
            if (mContext.IsNimbusUserSignedIn()) mContext.VELD_NotifyGame(Ev(129), -1, Fdn::Value());
        }
    }
    finishChainedRequest(manager);
}

bool CRRegisterKappaUser::cancel() {
    if (m_IsCanceled) return true;
    // The lookup has an id of its own, so it is canceled separately from the main request; -1
    // means that there is nothing to cancel.
    if (m_IPLocationPendingRequestId != -1 && m_IPLocationPendingRequestId != m_OriginalRequestId)
        mContext.CancelCoreRequest(m_IPLocationPendingRequestId);
    m_IPLocationPendingRequestId = -1;
    // Once the account request went out the account may exist: the device signs in anew.
    const bool accountMayExist = m_State > 6;
    // The flag above has to be read before this call: the canceled state 12 is itself greater than
    // 6, so a later test would hold for every cancel.
    CancelTo(12);
    if (accountMayExist) mContext.AnonymousLogin(true);
    return true;
}

// --- CRRenewAuthToken ---

CRRenewAuthToken::CRRenewAuthToken(SocialContext& context, OptText latticeId, OptText encryptedToken)
    : SignInChain(context), m_LatticeId(std::move(latticeId)), m_EncryptedToken(std::move(encryptedToken)) {
    m_State = 1;
}

// State 1 asks for a new token with the encrypted one, and state 3 gives up on that and signs the
// device in anonymously. States 2 and 4 wait for the answers.
void CRRenewAuthToken::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 1) {
        m_PendingRequestId = mContext.GetKappaAccount().KappaGetAuthTokenForUid(m_LatticeId, m_EncryptedToken);
        m_State = 2;
        // A refused request gets no answer, so it is counted as a failed attempt right here. The
        // counter reaching 1 leads back to state 1 for the retry; reaching 2 leads to state 3.
        if (m_PendingRequestId < 0) {
            m_PendingRequestId = -1;
            Failed();
        }
    } else if (m_State == 3) {
        mContext.LogTrackingEvent(80054, 15, std::optional<std::string>("Automatic"), 15,
                                  std::optional<std::string>("No Data Connection"), Now(mContext));
        m_PendingRequestId = mContext.AnonymousLogin(false);
        m_State = 4;
    }
}

bool CRRenewAuthToken::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return WaitsFor(requestId, event, -1, 263, 264);
    case 4: return WaitsFor(requestId, event, -1, 111, 112);
    default: return false;
    }
}

// One retry; from the second failure on the device signs in anonymously.
void CRRenewAuthToken::Failed() { m_State = ++m_RetryAttemptNumber == 1 ? 1 : 3; }

void CRRenewAuthToken::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (m_State == 2) {
        if (event == Ev(263)) {
            m_AuthToken = ScalarText(data["authToken"]);
            m_State = 5;
        } else {
            Failed();
        }
    } else if (m_State == 4) {
        // Both end states count as a failed renewal, even when the anonymous sign-in worked,
        // because the token asked for was not renewed. They differ only in the event sent at the
        // end.
        m_State = IsServerError(event) ? 7 : 6;
    }
}

// Only state 5 is a success. It hands the token to the account and the session directly and
// dispatches no event of its own; the other two end states each dispatch one.
void CRRenewAuthToken::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 5) {
        KappaAccount& account = mContext.GetKappaAccount();
        account.KappaSetAuthToken(m_AuthToken);
        account.KappaResetTokenRenewal();
        Social_Info* session = mContext.GetSocialInfo();
        // The session is told only of a token that differs from the one it holds, which avoids a
        // second login with the same token. An absent token is compared as an empty text.
        if (mContext.IsSocialAuthEnabled() && session && m_AuthToken.value_or("") != session->getTempestSocialAuthParams())
            session->didLoginToSocialNetwork(m_LatticeId.value_or(""), m_AuthToken.value_or(""),
                                             mContext.GetNimbusCurrentUser());
        mContext.CoreMainLog("*** AuthToken Renewal SUCCESS.");
    } else if (m_State == 7) {
        mContext.DispatchCoreEvent(Ev(36), m_OriginalRequestId, Fdn::Value());
    } else {
        mContext.CoreMainLog("*** AuthToken Renewal ERROR!");
        mContext.DispatchCoreEvent(m_OriginalErrorEvent, m_OriginalRequestId,
                                   SocialContext::MakeErrorDict("", "", "", "", ""));
    }
    finishChainedRequest(manager);
}

// --- CRRenewTempestToken ---

CRRenewTempestToken::CRRenewTempestToken(SocialContext& context, const RenewTempestTokenRequest& request)
    : SignInChain(context), m_LatticeId(request.mLatticeId), m_TempestUserId(request.mTempestUserId),
      m_AuthMethod(request.mAuthMethod), m_AuthParams(request.mAuthParams) {
    m_State = 1;
}

// One request and no retry: any other state than 1 sends nothing, and the first accepted answer
// ends the chain.
void CRRenewTempestToken::sendNextRequest(ChainedRequestManager&) {
    if (m_State != 1) return;
    m_PendingRequestId = mContext.RequestTempestToken(m_LatticeId, m_TempestUserId, m_AuthMethod, m_AuthParams);
    m_State = 2;
}

bool CRRenewTempestToken::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    if (m_State != 2 || requestId != m_PendingRequestId) return false;
    // Four answers end the wait: 279 is the success, 280 and 66 are failures whose data is kept,
    // and 36 is the server error, which is reported without data.
    return event == Ev(279) || event == Ev(280) || event == Ev(66) || event == Ev(36);
}

void CRRenewTempestToken::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (event == Ev(36)) {
        m_CompletedResults = Fdn::Value();
        m_State = 5;
    } else if (event == Ev(279)) {
        // Members that are missing from the answer become empty texts, so the completion step
        // needs no check for absent values.
        m_SessionKeySecondsToExpiration = ScalarText(data["secondsToExpiration"]).value_or("");
        m_SessionKey = ScalarText(data["sessionKey"]).value_or("");
        m_State = 3;
    } else {
        m_CompletedResults = data;
        m_State = 4;
    }
}

void CRRenewTempestToken::sendCompleteEvent(ChainedRequestManager& manager) {
    Social_Info* session = mContext.GetSocialInfo();
    if (m_State == 3) {
        if (session) {
            // The key is set before the timer is started again for it. The remaining seconds
            // arrive as text and are turned into a number through Value, so "3600" gives 3600.
            session->setTqSessionKey(m_SessionKey);
            session->resetRenewTokenTimer(Fdn::Value(m_SessionKeySecondsToExpiration).IntValue());
        }
        mContext.CoreMainLog("*** TempestToken Renewal SUCCESS.");
    } else {
        mContext.CoreMainLog(m_State == 4 ? "*** TempestToken Renewal ERROR!"
                                          : "*** TempestToken Renewal ERROR! Server error!");
        // Either kind of failure logs the session out, and does so before the event goes out, so a
        // handler of that event already meets a session that was told of the logout. Success only
        // logs a line and dispatches nothing.
        if (session) session->didLogoutFromSocialNetwork();
        Dispatch(m_State == 5 ? Ev(36) : m_OriginalErrorEvent);
    }
    finishChainedRequest(manager);
}

// --- CRChangePassword ---

CRChangePassword::CRChangePassword(SocialContext& context, OptText newPassword)
    : SignInChain(context), m_NewPassword(std::move(newPassword)) {
    // The e-mail is taken when the chain is made, since the sign-in after the change needs it;
    // without a current user it stays absent.
    const std::shared_ptr<SocialUser> user = context.GetNimbusCurrentUser();
    if (user) m_Email = user->email;
    m_State = 1;
}

// Two steps: change the password, then sign in again with the stored e-mail and the new password.
void CRChangePassword::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 1) {
        m_PendingRequestId = mContext.ChangeKappaPassword(m_NewPassword.value_or(""));
        m_State = 2;
    } else if (m_State == 3) {
        m_PendingRequestId = mContext.AuthenticateManual(m_Email, m_NewPassword);
        // The new password is needed by both steps, so it can be dropped only after the second
        // request has been made.
        m_NewPassword.reset();
        m_State = 4;
    }
}

bool CRChangePassword::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return WaitsFor(requestId, event, -1, 195, 196);
    case 4: return WaitsFor(requestId, event, -1, 163, 164);
    default: return false;
    }
}

void CRChangePassword::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 7;
    } else if (m_State == 2) {
        if (event == Ev(196)) {
            // This is the result the caller gets in the end; the sign-in that follows in state 4
            // does not write over it.
            m_CompletedResults = data;
            m_State = 3;
        } else {
            // Turns the service's reply into the error form that callers expect; a reply that is
            // no dictionary is passed on as a null pointer.
            m_CompletedResults = SocialContext::KappaReplyErrorDict(data.IsDictionary() ? &data.GetDictionary() : nullptr);
            m_State = 6;
        }
    } else if (m_State == 4) {
        // The password is changed whatever the new sign-in gives; the result stays the change's.
        m_State = 5;
    }
}

void CRChangePassword::sendCompleteEvent(ChainedRequestManager& manager) {
    // State 5 gives the success event, state 7 the server error 36, and whatever else is left the
    // error event.
    Dispatch(m_State == 5 ? m_OriginalSuccessEvent : m_State == 7 ? Ev(36) : m_OriginalErrorEvent);
    finishChainedRequest(manager);
}

// --- CRGetTempestIds ---

CRGetTempestIds::CRGetTempestIds(SocialContext& context, std::vector<std::string> latticeIds)
    : SignInChain(context), m_LatticeIds(std::move(latticeIds)) {
    QZMTX_KAPPAData* cache = context.GetKappaData();
    // Only ids without a cached mapping are asked for; without a cache that is all of them. With A
    // cached and B not, the request holds B alone, while the result is still built for A and B.
    for (const std::string& id : m_LatticeIds)
        if (!cache || !cache->getLatticeIdTempestIdMapping(id)) m_LatticeIdsToRequest.push_back(id);
    // When nothing is left to ask, which includes an empty list, the chain is complete from the
    // start and sends no request.
    if (m_LatticeIdsToRequest.empty()) {
        buildSuccessResults();
        m_State = 3;
    } else {
        m_State = 1;
    }
}

void CRGetTempestIds::sendNextRequest(ChainedRequestManager&) {
    if (m_State != 1) return;
    m_PendingRequestId = mContext.RequestTempestIdsByLatticeIds(m_LatticeIdsToRequest);
    m_State = 2;
}

bool CRGetTempestIds::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    return m_State == 2 && WaitsFor(requestId, event, -1, 104, 105);
}

void CRGetTempestIds::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (event == Ev(104)) {
        // The answer goes into the cache first because the results are then read back from there.
        // Reversing these steps would leave out the ids that were just fetched.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData(); cache && data["idPairs"].IsArray())
            cache->updateLatticeIdTempestIdMapWithArray(data["idPairs"].GetArray());
        buildSuccessResults();
        m_State = 3;
    } else {
        // A time-out or account failure ends the lookup as the server's error does.
        m_CompletedResults = IsServerError(event) ? Fdn::Value() : data;
        m_State = IsServerError(event) ? 5 : 4;
    }
}

void CRGetTempestIds::buildSuccessResults() {
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    Fdn::Array pairs;
    // Walks the full list as given, so the pairs keep the caller's order and a repeated id gives a
    // repeated pair. An id still without a mapping is left out, so there may be fewer pairs than
    // ids.
    for (const std::string& id : m_LatticeIds) {
        const OptText tempestId = cache ? cache->getLatticeIdTempestIdMapping(id) : std::nullopt;
        if (!tempestId) continue;
        Fdn::Dictionary pair;
        pair.Set("latticeId", id);
        pair.Set("tempestId", *tempestId);
        pairs.push_back(Fdn::Value(std::move(pair)));
    }
    Fdn::Dictionary results;
    results.Set("idPairs", std::move(pairs));
    results.Set("resultCode", "0");
    m_CompletedResults = Fdn::Value(std::move(results));
}

void CRGetTempestIds::sendCompleteEvent(ChainedRequestManager& manager) {
    // State 3 gives the success event, 5 the server error 36 and 4 the error event with the
    // service's data.
    deliverCompleteEvent(manager, m_State == 3 ? m_OriginalSuccessEvent : m_State == 5 ? Ev(36) : m_OriginalErrorEvent,
                         m_CompletedResults);
}

// --- Starters ---

namespace {

int32_t AddChain(SocialContext& context, std::shared_ptr<ChainedRequest> chain, int32_t requestId,
                 SocialEvent successEvent, SocialEvent errorEvent) {
    // The id and events are set before the manager takes the chain, because a chain can be
    // complete from the start, as an id lookup served by the cache is, and must then know what to
    // report.
    chain->initOriginalRequestId(requestId, successEvent, errorEvent);
    context.GetChainedRequestManager().addChainedRequest(std::move(chain));
    return requestId;
}

}  // namespace

int32_t SocialContext::RegisterKappaUser(const std::string& userName, const std::string& email,
                                         const std::string& password, const std::string& birthDate,
                                         const std::string& termsVersion, const std::string& status, bool globalOptIn,
                                         bool thirdPartyOptIn, const NewAccountSettings& settings) {
    InitKappaModule();
    // The fields are filled by position, so this order must match the order in the struct. The
    // language is absent when there is no core user info.
    CRRegisterKappaUser::Fields fields{userName, email, password, birthDate,
                                       mCoreUserInfo ? mCoreUserInfo->m_LangCode : std::nullopt,
                                       termsVersion, status, globalOptIn, thirdPartyOptIn};
    // The success event comes first and has the higher number here (248, then 247); GetTempestIds
    // has it the other way round (104, then 105), so the order cannot be told from the numbers.
    return AddChain(*this, std::make_shared<CRRegisterKappaUser>(*this, std::move(fields), settings), getNextRequestId(),
                    Ev(248), Ev(247));
}

int32_t SocialContext::ChangePassword(const std::string& newPassword) {
    CheckMTXController();
    return AddChain(*this, std::make_shared<CRChangePassword>(*this, newPassword), getNextRequestId(), Ev(196), Ev(195));
}

int32_t SocialContext::GetTempestIds(const std::vector<std::string>& latticeIds) {
    CheckMTXController();
    return AddChain(*this, std::make_shared<CRGetTempestIds>(*this, latticeIds), getNextRequestId(), Ev(104), Ev(105));
}

void SocialContext::StartRenewAuthToken(const std::optional<std::string>& latticeId, const std::string& encryptedToken) {
    auto chain = std::make_shared<CRRenewAuthToken>(*this, latticeId, encryptedToken);
    // Id -1 is never registered: nothing to give back.
    chain->removeRequestIdOnFinish(false);
    AddChain(*this, std::move(chain), -1, Ev(113), Ev(114));
}

void SocialContext::StartRenewTempestToken(const RenewTempestTokenRequest& request) {
    auto chain = std::make_shared<CRRenewTempestToken>(*this, request);
    // The caller brings its own request id and events, and therefore also decides whether the id
    // is given back when the chain finishes.
    chain->removeRequestIdOnFinish(request.mbRemoveRequestIdOnFinish);
    AddChain(*this, std::move(chain), request.mRequestId, request.mSuccessEvent, request.mErrorEvent);
}

void SocialContext::RecordRegistration() {
    // Nothing is tracked without an attribution service or while user logging is disabled.
    if (mpAttribution && !IsUserLoggingDisabled()) mpAttribution->TrackEvent("registration", Fdn::Value(""));
}

}  // namespace QZ::Social
