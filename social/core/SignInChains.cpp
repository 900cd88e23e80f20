// The sign-in chains and the core's sign-in functions.

#include "social/core/SignInChains.h"

#include <algorithm>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

// Text of a single value. Null, arrays and dictionaries give nullopt, so a caller can tell an
// answer without the field from one with real text.
OptText ScalarText(const Fdn::Value& value) {
    if (value.IsNull() || value.IsArray() || value.IsDictionary()) return std::nullopt;
    return value.Describe();
}

namespace {

SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// The sign-in steps treat an absent token and an empty one alike.
bool NonEmpty(const OptText& text) { return text && !text->empty(); }

// Reads the run loop's clock, the same one StartAutoLoginChain measures the sign-in's wait with.
Fdn::Date Now(SocialContext& context) { return Fdn::Date::Now(context.GetRunLoop().GetClock()); }

// A push token, when one is known, goes to the server for the new uid (revoking the previous one
// when it changed); nobody waits for the answer.
void StorePushTokenFor(SocialContext& context, const OptText& uid, const OptText& previousUid) {
    const Fdn::Bytes& token = context.GetPushDeviceToken();
    if (token.empty()) return;
    // An unchanged uid names no previous one: from "7" to "12" the second argument is "7", from
    // "12" to "12" it is nullopt.
    const int32_t id = context.StorePushToken(token, uid == previousUid ? std::nullopt : previousUid);
    context.QueueIgnoreResponse(id, Ev(4), Ev(5));
}

// The anonymous user the game backend signs in with the device id.
void LoginSocialAsDevice(SocialContext& context, const OptText& latticeId) {
    Social_Info* session = context.GetSocialInfo();
    if (!session) return;
    auto user = std::make_shared<SocialUser>();
    // An anonymous user has no separate backend id at this point, so the one uid fills both
    // fields.
    user->qzmobileUserId = latticeId;
    user->tempestApplicationUserId = latticeId;
    // The logout has to come first, as after the login it would end the session just made. The
    // device id then takes the place where CRAuthenticateEncryptedToken passes an auth token.
    session->didLogoutFromSocialNetwork();
    session->didLoginToSocialNetwork(latticeId.value_or(""), context.GetVeldDeviceId(), user);
}

}  // namespace

// --- SignInChain ---

SignInChain::~SignInChain() {
    // Settles what a chain destroyed before its UncountLogin still owes, so that a dropped chain
    // does not leave a login counted as in progress. After an ordinary end the count is 0 and the
    // loop does nothing.
    for (; m_LoggingInCount > 0; --m_LoggingInCount) {
        mContext.UpdateLoginInProgress(false);
        // The flag is set by CRAutoLogin, which registers its id as the login request when it gets
        // one.
        if (mbOwesLoginRequestId) mContext.SetLoginRequestId(-1);
    }
}

// Steps run one after another, so at most one id is out. A negative id means that no step is
// waiting.
std::vector<int32_t> SignInChain::getSubRequestIds() const {
    if (m_PendingRequestId < 0) return {};
    return {m_PendingRequestId};
}

// Raises the shared in-progress count and notes it in the chain's own count, which is what the
// destructor settles from.
void SignInChain::CountLogin() {
    mContext.UpdateLoginInProgress(true);
    ++m_LoggingInCount;
}

void SignInChain::UncountLogin() {
    mContext.UpdateLoginInProgress(false);
    if (m_LoggingInCount > 0) --m_LoggingInCount;
}

// Tells whether an event belongs to the step in flight. The id must match and the chain must not
// be in finalState; then any server error is taken, and otherwise only the step's own two events.
// With id 12 pending and 263 and 264 given, 264 for id 12 is taken, while 163 for id 12 or 264 for
// id 13 is not.
bool SignInChain::WaitsFor(int32_t requestId, SocialEvent event, int32_t finalState, int first, int second) const {
    if (requestId != m_PendingRequestId || m_State == finalState) return false;
    return IsServerError(event) || event == Ev(first) || event == Ev(second);
}

// Ends the chain in the canceled state of the class that calls it. Calling it again changes
// nothing and still answers true.
bool SignInChain::CancelTo(int32_t canceledState) {
    if (m_IsCanceled) return true;
    // The sub-request is cancelled while its id is still known. The chain's own id is left out,
    // since cancelling that would name this chain and not a step of it.
    if (m_PendingRequestId != -1 && m_PendingRequestId != m_OriginalRequestId) mContext.CancelCoreRequest(m_PendingRequestId);
    m_PendingRequestId = -1;
    // Set before the base cancel, so that a complete event sent from then on takes the canceled
    // branch.
    m_State = canceledState;
    ChainedRequest::cancel();
    return true;
}

// Tells silence from refusal, which the chains treat differently: a refusal says something about
// the uid or token, silence does not.
bool SignInChain::Unanswered(int32_t requestId, SocialEvent event, const Fdn::Value& data) const {
    // An end kept for the id outranks the event, so a refused request counts as answered even when
    // it arrives as 36.
    switch (mContext.GetRequestEnd(requestId)) {
    case RequestEnd::kNoAnswer:
    case RequestEnd::kNotSent: return true;
    case RequestEnd::kRefused: return false;
    case RequestEnd::kNotFailed: break;
    }
    // No end kept for the id: a transfer that failed reaches a step as 36 (the core's kinds, and a
    // chain whose own step got no answer), 66 (the game backend's) or 110 without an answer (the
    // account service's; 110 with one is a refusal by result code).
    return event == Ev(36) || event == Ev(66) || (event == Ev(110) && !data.IsDictionary());
}

// Reports under the id the caller of the chain was given, not under that of the last step.
void SignInChain::Dispatch(SocialEvent event) { mContext.DispatchCoreEvent(event, m_OriginalRequestId, m_CompletedResults); }

// --- CRAuthenticateTempest ---

CRAuthenticateTempest::CRAuthenticateTempest(SocialContext& context, OptText latticeId, std::string authMethod,
                                             std::string authParams)
    : SignInChain(context), m_LatticeId(std::move(latticeId)), m_AuthMethod(std::move(authMethod)),
      m_AuthParams(std::move(authParams)) {
    // States 1, 3 and 5 send, and 2, 4 and 6 wait for the answer; 7 is success, 8 a refusal, 9
    // silence. A user the backend does not find is created and looked up again, so the path is
    // then 1, 2, 3, 4, 1, 2, 5, 6, 7.
    m_State = 1;
}

void CRAuthenticateTempest::sendNextRequest(ChainedRequestManager&) {
    switch (m_State) {
    case 1: m_PendingRequestId = mContext.RequestTempestUser("lattice", m_LatticeId); break;
    case 3:
        m_PendingRequestId = mContext.RequestCreateTempestUser("lattice", m_LatticeId, m_AuthMethod, m_AuthParams);
        break;
    case 5:
        m_PendingRequestId = mContext.RequestTempestToken(m_LatticeId, m_TempestUserId, m_AuthMethod, m_AuthParams);
        break;
    default: return;
    }
    // Moves from the sending state to the waiting one after it. Other states returned above, so a
    // chain that has ended keeps its state.
    ++m_State;
}

bool CRAuthenticateTempest::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    if (requestId != m_PendingRequestId) return false;
    // These two can end any step, so they are taken whatever the state; the id test above has
    // already tied them to the step in flight.
    if (event == Ev(36) || event == Ev(66)) return true;
    switch (m_State) {
    case 2: return event == Ev(275) || event == Ev(276);
    case 4: return event == Ev(277) || event == Ev(278);
    case 6: return event == Ev(279) || event == Ev(280);
    default: return false;
    }
}

void CRAuthenticateTempest::handleResponseFromRequestId(int32_t requestId, SocialEvent event, const Fdn::Value& data) {
    // Cleared before anything else, so that a second answer for the same id no longer matches and
    // the id is not listed as a sub-request.
    m_PendingRequestId = -1;
    if (Unanswered(requestId, event, data)) {
        m_CompletedResults = Fdn::Value();
        // State 9 is what sendCompleteEvent turns into event 36; the empty results show that there
        // was no answer to pass on.
        m_State = 9;
        return;
    }
    switch (m_State) {
    case 2:
        if (event == Ev(275)) {
            m_TempestUserId = ScalarText(data["tempestUserId"]);
            m_State = 5;
        } else if (m_GetUserRetryCount < 1) {
            m_State = 3;
        } else {
            ErrorStage(data, "TempestGetUser");
            m_State = 8;
        }
        return;
    case 4:
        if (event == Ev(277)) {
            ++m_GetUserRetryCount;
            // Goes back to the lookup, because the backend's user id is read only from that
            // answer.
            m_State = 1;
        } else {
            ErrorStage(data, "TempestPostUser");
            m_State = 8;
        }
        return;
    case 6:
        if (event == Ev(279)) {
            // Kept as text here and turned into a number when the renewal timer is set.
            m_SessionKeySecondsToExpiration = ScalarText(data["secondsToExpiration"]).value_or("");
            m_SessionKey = ScalarText(data["sessionKey"]).value_or("");
            m_State = 7;
        } else {
            ErrorStage(data, "TempestGetToken");
            m_State = 8;
        }
        return;
    default: return;
    }
}

// Brings the session up to date before Dispatch, so whoever hears the event finds the new key,
// user and timer, or the logout, already in place.
void CRAuthenticateTempest::sendCompleteEvent(ChainedRequestManager& manager) {
    Social_Info* session = mContext.GetSocialInfo();
    SocialEvent event = m_OriginalErrorEvent;
    if (m_State == 7) {
        event = m_OriginalSuccessEvent;
        if (session) {
            session->setTqSessionKey(m_SessionKey);
            session->didReceiveGetUserIndirectWithTempestUserID(m_TempestUserId.value_or(""), m_LatticeId.value_or(""));
            session->resetRenewTokenTimer(Fdn::Value(m_SessionKeySecondsToExpiration).IntValue());
        }
    } else {
        // A refusal and silence both drop the network login. When the automatic sign-in runs this
        // chain, it may put the earlier session back afterwards from its KeptSession.
        if (session) session->didLogoutFromSocialNetwork();
        // A chain waiting for this one learns from 36 that no answer came, and from the error
        // event that it was refused.
        if (m_State == 9) event = Ev(36);
    }
    Dispatch(event);
    // Comes after Dispatch, since the request id stays registered only until the chain holding it
    // finishes.
    finishChainedRequest(manager);
}

// --- CRAuthenticateEncryptedToken ---

CRAuthenticateEncryptedToken::CRAuthenticateEncryptedToken(SocialContext& context, OptText encryptedToken,
                                                           OptText latticeId)
    : SignInChain(context), m_EncryptedToken(std::move(encryptedToken)), m_LatticeId(std::move(latticeId)) {
    const auto& user = context.GetCoreUserInfo();
    // Remembered now, because StoreSignedInSession overwrites the uid in the core user info before
    // the push token step compares old and new.
    m_PreviousLatticeId = user ? user->m_QZUID : std::nullopt;
    // State 1 sends the encrypted token, 3 asks for an auth token with the one returned, and 5
    // signs in to the game backend; the even state after each waits. 7 is success, 8 a refusal, 9
    // silence, and in 10 neither answers nor the complete event are passed on.
    m_State = 1;
    // Counted from construction on. sendCompleteEvent takes the count back, or the destructor if
    // the chain gets no that far.
    CountLogin();
}

void CRAuthenticateEncryptedToken::sendNextRequest(ChainedRequestManager&) {
    KappaAccount& account = mContext.GetKappaAccount();
    switch (m_State) {
    case 1: m_PendingRequestId = account.KappaAuthenticateWithToken(m_LatticeId, m_EncryptedToken); break;
    case 3:
        // Without a token the service would only refuse: fail here rather than wait.
        if (!NonEmpty(m_EncryptedToken)) {
            ErrorStage(Fdn::Value(), "GetAuthToken");
            m_State = 8;
            // Returns before the increment below, which would turn 8 into 9 and report a refusal
            // as silence.
            return;
        }
        // This is the token from the first answer, not the one the chain was created with.
        m_PendingRequestId = account.KappaGetAuthTokenForUid(m_LatticeId, m_EncryptedToken);
        break;
    case 5: m_PendingRequestId = mContext.AuthenticateTempest(m_LatticeId, "lattice", m_AuthToken.value_or("")); break;
    default: return;
    }
    ++m_State;
}

bool CRAuthenticateEncryptedToken::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return WaitsFor(requestId, event, 10, 163, 164);
    case 4: return WaitsFor(requestId, event, 10, 263, 264);
    // 93 and 94 are the success and error events that AuthenticateTempest gives the chain it adds.
    case 6: return WaitsFor(requestId, event, 10, 93, 94);
    default: return false;
    }
}

void CRAuthenticateEncryptedToken::handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                                               const Fdn::Value& data) {
    if (m_State == 10) return;
    m_PendingRequestId = -1;
    // Only silence ends it with 36: a refusal, whatever event it came as, is its error event.
    if (Unanswered(requestId, event, data)) {
        m_CompletedResults = Fdn::Value();
        m_State = 9;
        return;
    }
    switch (m_State) {
    case 2:
        // Here the higher number is the success and 163 the error, the other way round from 93 and
        // 94.
        if (event == Ev(164)) {
            m_SocialUser = data["userInfo"].As<SocialUser>(SocialUser::kClassName);
            // Replaces the token sent. If the answer holds none, the next sendNextRequest ends the
            // chain in 8 without asking the service.
            m_EncryptedToken = ScalarText(data["encryptedToken"]);
            m_State = 3;
        } else {
            ErrorStage(data, "AuthenticateEncryptedToken");
            m_State = 8;
        }
        return;
    case 4:
        if (event == Ev(263)) {
            m_AuthToken = ScalarText(data["authToken"]);
            m_LatticeId = data["uid"].Describe();
            // The first answer may have brought no user, and the uid needs one to be kept in.
            if (!m_SocialUser) m_SocialUser = std::make_shared<SocialUser>();
            m_SocialUser->qzmobileUserId = m_LatticeId;
            if (mContext.IsSocialAuthEnabled()) {
                // The session is logged in before step 5, so the game backend's chain adds its key
                // and user id to a login that already exists.
                if (Social_Info* session = mContext.GetSocialInfo())
                    session->didLoginToSocialNetwork(m_LatticeId.value_or(""), m_AuthToken.value_or(""), m_SocialUser);
                m_State = 5;
            } else {
                // Without social authentication the game backend has no part in the sign-in, so
                // steps 5 and 6 are skipped.
                m_State = 7;
            }
        } else {
            ErrorStage(data, "GetAuthToken");
            m_State = 8;
        }
        return;
    case 6:
        if (event == Ev(93)) {
            m_State = 7;
        } else {
            ErrorStage(data, "AuthenticateSocial");
            m_State = 8;
        }
        return;
    default: return;
    }
}

// Called from sendCompleteEvent in state 7 only, so a sign-in that fails midway leaves the cached
// token and the core user's uid as they were.
void CRAuthenticateEncryptedToken::StoreSignedInSession() {
    KappaAccount& account = mContext.GetKappaAccount();
    account.KappaSetAuthToken(m_AuthToken);
    account.KappaResetTokenRenewal();
    account.SetSignedIn(true);
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    if (cache) {
        cache->setLoginTime();
        cache->setQzMobileID(m_LatticeId);
    }
    account.Session().mLatticeId = m_LatticeId;
    // The uid needs a user info to be written to; the first sign-in may find none.
    if (!mContext.GetCoreUserInfo()) mContext.SetCoreUserInfo(std::make_shared<CoreUserInfo>());
    mContext.GetCoreUserInfo()->m_QZUID = m_LatticeId;
    if (cache) cache->setEncryptedToken(m_EncryptedToken);
    // The keystone id comes as text and is kept as a number, so "77" becomes 77. With no user it
    // is 0.
    account.Session().mKeystoneId =
        m_SocialUser ? uint64_t(Fdn::Value(m_SocialUser->keystoneId.value_or("")).LongLongValue()) : 0;
    mContext.SetFriendCountLogged(false);
    std::shared_ptr<SocialUser> user;
    if (cache) {
        // The user is written to the cache before being read back by uid below, so the result is
        // the cache's record with this answer merged in.
        if (m_SocialUser) cache->updateBasicUserInfoWithSocialUsers(Fdn::Array{Fdn::Value(m_SocialUser)});
        cache->save();
        auto users = cache->getFullSocialUserWithKeystoneIds(std::nullopt, TextList{m_LatticeId.value_or("")});
        if (!users.empty()) user = users.front();
    }
    // The Facebook user is mapped only while the session is connected and the cached record does
    // not already name it. A cached "5" with a session "5" sends nothing; a cached "6", or no
    // cached user, sends the mapping.
    if (Social_Info* session = mContext.GetSocialInfo())
        if (session->isConnected() && (!user || user->facebookId.value_or("") != session->fbuid))
            account.KappaMapFacebookUser(session->fbuid);
    StorePushTokenFor(mContext, m_LatticeId, m_PreviousLatticeId);
    // Reads the uid from the core user info, so it has to follow the assignment above.
    mContext.CheckOwnedGameForUser();
    Fdn::Dictionary results;
    // Without a cache, or without the user in it, userInfo is null and the sign-in is still a
    // success.
    results.Set("userInfo", user ? Fdn::Value(user) : Fdn::Value());
    results.Set("resultCode", "0");
    m_CompletedResults = Fdn::Value(std::move(results));
}

void CRAuthenticateEncryptedToken::sendCompleteEvent(ChainedRequestManager& manager) {
    SocialEvent event = m_OriginalErrorEvent;
    if (m_State == 7) {
        // The account, cache and core user are filled before the event goes out, and the results
        // it carries are built in here.
        StoreSignedInSession();
        event = m_OriginalSuccessEvent;
    } else if (m_State == 9) {
        event = Ev(36);
    }
    // Uncounted before Dispatch, so a listener that asks no longer finds this login in progress.
    UncountLogin();
    if (m_State != 10) Dispatch(event);
    finishChainedRequest(manager);
}

// --- CRAuthenticateManual and CRAuthenticateKeystoneOnly ---

CRAuthenticateManual::CRAuthenticateManual(SocialContext& context, OptText latticeId, OptText email, OptText password)
    : SignInChain(context), m_Email(std::move(email)), m_Password(std::move(password)), m_LatticeId(std::move(latticeId)) {
    Start();
}

// This form knows no uid at the start: m_LatticeId stays empty until the first answer brings a
// user.
CRAuthenticateManual::CRAuthenticateManual(SocialContext& context, OptText email, OptText password, OptText username,
                                           bool keystoneOnly)
    : SignInChain(context), m_Email(std::move(email)), m_Password(std::move(password)), m_Username(std::move(username)),
      mbKeystoneOnly(keystoneOnly) {
    Start();
}

// Shared by both constructors. With the login disabled the chain starts in its end state 8, with
// the error already in the results, and sends nothing.
void CRAuthenticateManual::Start() {
    if (mContext.IsNimbusLoginDisabled()) {
        m_CompletedResults = SocialContext::MakeErrorDict("", "", "-1013", "Nimbus login disabled for this app.", "");
        m_State = 8;
    } else {
        // State 1 sends the credentials and 3 runs a nested encrypted token chain with the token
        // they earned; 2 and 4 wait. 5 is success, 6 a refusal, 7 a server error, 8 login disabled
        // and 9 canceled.
        m_State = 1;
    }
    // The reset has to precede CountLogin, or it would wipe this chain's own count too.
    mContext.ResetLoginInProgress();
    CountLogin();
}

void CRAuthenticateManual::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 1) {
        // The two forms differ in this first step and in its events; both answers carry an
        // encrypted token and go on to the same second step.
        m_PendingRequestId = mbKeystoneOnly ? mContext.KappaAuthenticateKeystoneOnly(m_Email, m_Password, m_Username)
                                            : mContext.GetKappaAccount().KappaAuthenticateWithPassword(
                                                  m_LatticeId, m_Email, m_Password);
        m_Password.reset();  // sent: not kept
    } else if (m_State == 3) {
        m_PendingRequestId = mContext.AuthenticateEncryptedToken(m_LatticeId, m_EncryptedToken);
    } else {
        return;
    }
    ++m_State;
}

bool CRAuthenticateManual::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    // The first step's events depend on the form, the second step's do not: both forms wait there
    // for the nested chain.
    if (m_State == 2)
        return mbKeystoneOnly ? WaitsFor(requestId, event, 9, 289, 290) : WaitsFor(requestId, event, 9, 163, 164);
    if (m_State == 4) return WaitsFor(requestId, event, 9, 163, 164);
    return false;
}

void CRAuthenticateManual::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    // A canceled chain takes nothing more, so its state stays 9 until the complete event.
    if (m_State == 9) return;
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        // sendCompleteEvent reports this state as 36 and not as the chain's error event.
        m_State = 7;
        return;
    }
    if (m_State == 2) {
        if (event == (mbKeystoneOnly ? Ev(289) : Ev(164))) {
            m_EncryptedToken = ScalarText(data["encryptedToken"]);
            const auto user = data["userInfo"].As<SocialUser>(SocialUser::kClassName);
            // The uid is taken from the user who signed in and replaces the one the chain began
            // with. An answer without a user leaves none.
            m_LatticeId = user ? user->qzmobileUserId : std::nullopt;
            m_State = 3;
        } else if (mbKeystoneOnly) {
            // A keystone-only sign-in hands a refusal on as it came, without recording a stage.
            m_CompletedResults = data;
            m_State = 6;
        } else {
            ErrorStage(data, "AuthenticateNimbusUser");
            m_State = 6;
        }
    } else if (m_State == 4) {
        if (event == Ev(164)) {
            m_CompletedResults = data;
            m_State = 5;
        } else if (mbKeystoneOnly) {
            m_CompletedResults = data;
            m_State = 6;
        } else {
            ErrorStage(data, "AuthenticateEncryptedToken");
            m_State = 6;
        }
    }
}

void CRAuthenticateManual::sendCompleteEvent(ChainedRequestManager& manager) {
    SocialEvent event = m_OriginalErrorEvent;
    if (m_State == 5) {
        event = m_OriginalSuccessEvent;
        // A user-name sign-in is a manual one too.
        mContext.LogTrackingEvent(80039, 15, Fdn::Value("Manual"), 0, Fdn::Value(), Now(mContext));
    } else {
        // A sign-in that failed or was canceled leaves no uid behind. With the login disabled
        // nothing was tried, so whoever was there stays.
        if (m_State != 8) mContext.ClearCoreUserUid();
        if (m_State == 7) event = Ev(36);
    }
    UncountLogin();
    // A canceled chain sends no event, but its login is uncounted above and it is finished below
    // like the others.
    if (m_State != 9) {
        Dispatch(event);
        // The game is told after the chain's own event, and only if a Nimbus user is really signed
        // in by then.
        if (event == m_OriginalSuccessEvent && mContext.IsNimbusUserSignedIn()) {
            mContext.Listeners().VELD_NotifyGame(Ev(129), -1, Fdn::Value());
            mContext.RefreshAfterSignIn();
        }
    }
    finishChainedRequest(manager);
}

bool CRAuthenticateManual::cancel() {
    // The keystone-only form skips CancelTo, so state 9 is reached by the other form only.
    if (mbKeystoneOnly) return ChainedRequest::cancel();
    return CancelTo(9);
}

// --- CRAnonymousLogin ---

CRAnonymousLogin::CRAnonymousLogin(SocialContext& context) : SignInChain(context) {
    const auto& user = context.GetCoreUserInfo();
    // Kept for the push token, since the new uid replaces it in the core user info before the two
    // are compared.
    m_PreviousLatticeId = user ? user->m_QZUID : std::nullopt;
    // State 1 asks for an anonymous uid and 3 signs it in to the game backend; 2 and 4 wait. 5 is
    // success, 6 a refusal, 7 a server error.
    m_State = 1;
}

void CRAnonymousLogin::sendNextRequest(ChainedRequestManager&) {
    // The flag is true only when neither the Nimbus login nor the automatic one is disabled.
    if (m_State == 1)
        m_PendingRequestId =
            mContext.RequestAnonUid(!(mContext.IsNimbusLoginDisabled() || mContext.IsNimbusAutoLoginDisabled()));
    else if (m_State == 3)
        m_PendingRequestId = mContext.AuthenticateTempest(m_LatticeId, "lattice_device", mContext.GetVeldDeviceId());
    else
        return;
    ++m_State;
}

bool CRAnonymousLogin::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    // This chain has no canceled state: -1 equals none of its states, so that test in WaitsFor
    // does not turn anything away.
    if (m_State == 2) return WaitsFor(requestId, event, -1, 159, 160);
    if (m_State == 4) return WaitsFor(requestId, event, -1, 93, 94);
    return false;
}

void CRAnonymousLogin::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        // Drops a uid that step 2 may already have brought, so that a server error in step 4
        // reports null and not a uid that was not fully signed in.
        m_LatticeId.reset();
        m_State = 7;
        return;
    }
    if (m_State == 2) {
        if (event != Ev(159)) {
            m_State = 6;
            return;
        }
        // The answer is the uid itself, not a dictionary holding it.
        m_LatticeId = ScalarText(data);
        if (mContext.IsSocialAuthEnabled()) {
            // Gives the session an anonymous login for the game backend's chain to build on.
            LoginSocialAsDevice(mContext, m_LatticeId);
            m_State = 3;
        } else {
            m_State = 5;
        }
    } else if (m_State == 4) {
        if (event == Ev(93)) {
            m_State = 5;
        } else {
            // Takes back the login LoginSocialAsDevice made for this uid.
            if (Social_Info* session = mContext.GetSocialInfo()) session->didLogoutFromSocialNetwork();
            m_State = 6;
        }
    }
}

void CRAnonymousLogin::sendCompleteEvent(ChainedRequestManager& manager) {
    SocialEvent event = m_OriginalErrorEvent;
    if (m_State == 5) {
        event = m_OriginalSuccessEvent;
        if (!mContext.GetCoreUserInfo()) mContext.SetCoreUserInfo(std::make_shared<CoreUserInfo>());
        // The uid is stored first because CheckOwnedGameForUser reads it from here.
        mContext.GetCoreUserInfo()->m_QZUID = m_LatticeId;
        StorePushTokenFor(mContext, m_LatticeId, m_PreviousLatticeId);
        mContext.CheckOwnedGameForUser();
    } else {
        if (m_State == 7) event = Ev(36);
        mContext.ClearCoreUserUid();
    }
    // The event carries the bare uid as its data, or null when there is none.
    mContext.DispatchCoreEvent(event, m_OriginalRequestId, m_LatticeId ? Fdn::Value(*m_LatticeId) : Fdn::Value());
    finishChainedRequest(manager);
}

// --- CRAutoLogin ---

struct CRAutoLogin::KeptSession {
    // Copies what the steps may change in the session, taken when the automatic sign-in begins, so
    // that a sign-in ending in silence can be undone.
    explicit KeptSession(const Social_Info& session)
        : mUserAsIs(session.socialCurrentUser),
          mUser(session.socialCurrentUser ? session.getSocialCurrentUserByValue() : nullptr),
          mSessionKey(session.tqSessionKey().value_or("")), mApplicationUserId(session.applicationUserId),
          mAuthToken(session.socialNetworkAuthToken), mbConnected(session.socialNetworkIsConnected),
          mbRenewing(session.hasRenewTokenTimer()), mAchievements(session.achievementTypes),
          mFbFriends(session.fbFriendsArray), mFriendsFromNetwork(session.socialFriendsListFromSocialNetwork),
          mIdsToAsk(session.socialFriendApplicationIdsToAskTempest), mTempestIds(session.socialFriendTempestIds) {}

    // Whether no step of the sign-in touched the session.
    bool Untouched(const Social_Info& session) const {
        // The user is compared by pointer, so another object counts as a change even with the same
        // contents.
        return session.socialCurrentUser == mUserAsIs && session.tqSessionKey().value_or("") == mSessionKey &&
               session.applicationUserId == mApplicationUserId && session.socialNetworkAuthToken == mAuthToken &&
               session.socialNetworkIsConnected == mbConnected && session.hasRenewTokenTimer() == mbRenewing;
    }

    void RestoreTo(Social_Info& session) const {
        // An untouched session is left alone, which also lets its running renewal timer keep its
        // time; a restore could only start a new one.
        if (Untouched(session)) return;
        // The logout clears what the steps left. It precedes the assignments because afterwards it
        // would clear them too.
        session.didLogoutFromSocialNetwork();
        session.socialCurrentUser = mUser;
        session.setTqSessionKey(mSessionKey);
        session.applicationUserId = mApplicationUserId;
        session.socialNetworkAuthToken = mAuthToken;
        session.socialNetworkIsConnected = mbConnected;
        session.achievementTypes = mAchievements;
        session.fbFriendsArray = mFbFriends;
        session.socialFriendsListFromSocialNetwork = mFriendsFromNetwork;
        session.socialFriendApplicationIdsToAskTempest = mIdsToAsk;
        session.socialFriendTempestIds = mTempestIds;
        // How long the key had left is not known: it is renewed soon.
        if (mbRenewing && !mSessionKey.empty()) session.resetRenewTokenTimer(0);
    }

    // Only compared, to see whether the session still holds the same object; mUser is what
    // RestoreTo puts back.
    std::shared_ptr<SocialUser> mUserAsIs;
    std::shared_ptr<SocialUser> mUser;
    std::string mSessionKey;
    std::string mApplicationUserId;
    std::string mAuthToken;
    bool mbConnected = false;
    bool mbRenewing = false;
    std::vector<std::shared_ptr<SocialAchievement>> mAchievements;
    std::vector<std::shared_ptr<FacebookUser>> mFbFriends;
    std::optional<Fdn::Array> mFriendsFromNetwork;
    std::optional<Fdn::Array> mIdsToAsk;
    std::optional<Fdn::Array> mTempestIds;
};

// Odd states send and the next even one waits: 1 asks for the latest uid, 3 for its encrypted
// token, 5 signs in with that token, 7 with the cached one, 9 signs an anonymous uid in to the
// game backend, 11 gets an anonymous uid after a failure, 13 gets one as the sign-in itself. 15 is
// success, 16 an error, 17 canceled.
CRAutoLogin::CRAutoLogin(SocialContext& context) : SignInChain(context) {
    // Makes the destructor clear the login request id if the chain is dropped before
    // sendCompleteEvent does.
    mbOwesLoginRequestId = true;
    const auto& user = context.GetCoreUserInfo();
    // Decides at the end whether the identity changed, and is the uid put back when silence keeps
    // the user signed in.
    m_PreviousLatticeId = user ? user->m_QZUID : std::nullopt;
    // Taken before the sign-outs below, since NimbusSignOut can log this session out.
    if (const Social_Info* session = context.GetSocialInfo()) mKeptSession = std::make_unique<KeptSession>(*session);
    if (context.IsNimbusLoginDisabled()) {
        logAutoLoginProgress("AutoLogin::Nimbus Login Disabled. Force anonymous login.");
        // With the login or the automatic login disabled, the request for an anonymous uid in
        // state 13 passes false.
        m_UpdateAnonymousUidPriority = false;
        m_State = 13;
        context.NimbusSignOut();
    } else if (context.IsNimbusAutoLoginDisabled()) {
        m_UpdateAnonymousUidPriority = false;
        // Skips the question for the latest uid and goes straight to the cached token or to an
        // anonymous uid.
        byPassServerAutoLogin();
    } else {
        m_State = 1;
    }
    CountLogin();
}

// The timer's callback holds a bare pointer to this chain, so it must not outlive it.
CRAutoLogin::~CRAutoLogin() { mContext.GetRunLoop().CancelTimers(this); }

// The constructor does not know the request id yet, so the context learns here which request is
// the login.
void CRAutoLogin::initOriginalRequestId(int32_t requestId, SocialEvent successEvent, SocialEvent errorEvent) {
    ChainedRequest::initOriginalRequestId(requestId, successEvent, errorEvent);
    mContext.SetLoginRequestId(requestId);
}

void CRAutoLogin::WatchWait(double seconds) {
    QZ::Platform::RunLoop& loop = mContext.GetRunLoop();
    // Drops a limit set earlier, so that at most one runs for the chain.
    loop.CancelTimers(this);
    loop.PerformAfter(seconds, [this] { OutOfTime(); }, this);
}

namespace {

// The stage a step of the automatic sign-in records when it fails; `step` is the state that sends
// its request or the one that waits for it.
const char* StageOfStep(int32_t step) {
    // A sending state and its waiting state share a name because a step can end before it is sent
    // as well as while it waits: 3 and 4 both give "GetEncryptedToken". States 5 to 8 fall to the
    // default.
    switch (step) {
    case 1:
    case 2: return "GetLatestUid";
    case 3:
    case 4: return "GetEncryptedToken";
    case 9:
    case 10: return "AuthenticateSocial";
    case 11:
    case 12:
    case 13:
    case 14: return "GetAnonQZMobileUId";
    default: return "AuthenticateEncryptedToken";
    }
}

}  // namespace

// Ends the whole sign-in when its limit passes, whichever step it is in and however deep in a
// nested chain the open request lies.
void CRAutoLogin::OutOfTime() {
    // The timer may still fire for a chain that has already ended.
    if (isComplete() || m_IsCanceled) return;
    logAutoLoginProgress("AutoLogin::No answer within the sign-in's limit.");
    // Set before any request is ended, so that the failures that follow are handled as past the
    // limit and no further step is sent.
    mbOutOfTime = true;
    // What it has out or queued ends as a transfer without an answer would: the chain waiting for
    // it hears the failure, and each ends in turn up to this one.
    CoreController& controller = mContext.GetController();
    ChainedRequestManager& chains = mContext.GetChainedRequestManager();
    // Picks out requests of this chain and of the chains nested under it, leaving everyone else's
    // alone.
    const auto ofThis = [&](int32_t id) { return chains.IsInChainTree(id, m_OriginalRequestId); };
    bool ending = false;
    for (const int32_t id : controller.NetworkObjectIds())
        if (ofThis(id))
            if (CoreNetwork* transfer = controller.GetNetworkObject(id)) {
                transfer->Abort();
                ending = true;
            }
    // Requests still queued have no transfer to abort, so they are taken from the queue and ended
    // separately.
    std::vector<Fdn::Dictionary> queued =
        controller.TakeQueued([&](const Fdn::Dictionary& record) { return ofThis(record.Get("requestId").IntValue()); });
    // Has to be read before the records are moved away on the next line.
    ending = ending || !queued.empty();
    mContext.EndDroppedRequests(std::move(queued));
    // An answer in hand is taken for what it is; the chain sends nothing after it.
    if (ending || (m_PendingRequestId >= 0 && controller.HasResponseFor(m_PendingRequestId))) return;
    // Nothing out: a chain under it between two steps is cancelled, and this one ends here.
    if (m_PendingRequestId != -1 && m_PendingRequestId != m_OriginalRequestId) mContext.CancelCoreRequest(m_PendingRequestId);
    // A late answer to the cancelled request no longer matches, so it cannot move the chain on
    // from its end state.
    m_PendingRequestId = -1;
    EndUnanswered(Fdn::Value(), m_State);
    chains.checkDelayTimerCreation();
}

// The one way the chain ends in silence. The caller passes the step, as the stage's name depends
// on it and the state is overwritten here. The flag tells this 16 from a refusal's, and no
// sign-out is made, so sendCompleteEvent can keep the current user.
void CRAutoLogin::EndUnanswered(const Fdn::Value& data, int32_t step) {
    logAutoLoginProgress("AutoLogin::No answer from the server. Try again later.");
    ErrorStage(data, StageOfStep(step));
    m_LastRequestServerError = true;
    m_State = 16;
}

// Each line goes to the main log at once and is also collected for the results, where
// sendCompleteEvent puts them under "log".
void CRAutoLogin::logAutoLoginProgress(const std::string& line) {
    mContext.CoreMainLog(line);
    m_ProgressLog.push_back(Fdn::Value(line));
}

// Asked of the cache at each use, so a step sees the token as it stands then. No cache reads as no
// token.
OptText CRAutoLogin::CachedToken() const {
    const QZMTX_KAPPAData* cache = mContext.GetKappaData();
    return cache ? cache->encryptedToken() : std::nullopt;
}

OptText CRAutoLogin::CachedUid() const {
    const QZMTX_KAPPAData* cache = mContext.GetKappaData();
    return cache ? cache->qzMobileID() : std::nullopt;
}

// Chooses between the cached token and an anonymous uid without the server's word on the latest
// uid. Called from the constructor and from the latest uid's answer.
void CRAutoLogin::byPassServerAutoLogin() {
    const std::string reason = mContext.IsNimbusAutoLoginDisabled() ? "Nimbus AutoLogin Disabled" : "Bypass true";
    if (NonEmpty(CachedToken())) {
        logAutoLoginProgress("AutoLogin::" + reason + ". Authenticate with cached token, and cached uid (" +
                             CachedUid().value_or("(null)") + ")");
        // The cached token goes with the cached uid, so this replaces any uid the server named.
        m_LatticeId = CachedUid();
        m_State = 7;
    } else {
        logAutoLoginProgress("AutoLogin::" + reason + ". No cached token. Get anonymous id.");
        m_State = 13;
        // With no token there is nobody to sign in again, so a user still signed in is signed out
        // before the anonymous uid is asked for.
        mContext.NimbusSignOut();
    }
}

// Signs the user out as well as logging the failure. It therefore belongs to refusals and is not
// called when a step ends in silence.
void CRAutoLogin::FailureTelemetry() {
    mContext.LogTrackingEvent(80054, 15, Fdn::Value("Automatic"), 15, Fdn::Value("Server Error"), Now(mContext));
    mContext.NimbusSignOut();
}

void CRAutoLogin::sendNextRequest(ChainedRequestManager&) {
    // A step that succeeded past the limit has moved the state on, for instance to 3; the chain
    // then ends with that state's stage and sends nothing.
    if (mbOutOfTime) return EndUnanswered(Fdn::Value(), m_State);
    switch (m_State) {
    case 1: m_PendingRequestId = mContext.RequestLatestUidForLogin(); break;
    case 3: m_PendingRequestId = mContext.RequestEncryptedToken(m_LatticeId); break;
    case 5: m_PendingRequestId = mContext.AuthenticateEncryptedToken(m_LatticeId, m_EncryptedTokenFromServer); break;
    case 7: m_PendingRequestId = mContext.AuthenticateEncryptedToken(m_LatticeId, CachedToken()); break;
    case 9: m_PendingRequestId = mContext.AuthenticateTempest(m_LatticeId, "lattice_device", mContext.GetVeldDeviceId()); break;
    // Always asks with true, unlike state 13, whose flag depends on what is disabled.
    case 11: m_PendingRequestId = mContext.RequestAnonUid(true); break;
    case 13: m_PendingRequestId = mContext.RequestAnonUid(m_UpdateAnonymousUidPriority); break;
    default: return;
    }
    ++m_State;
}

bool CRAutoLogin::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return WaitsFor(requestId, event, 17, 161, 162);
    case 4: return WaitsFor(requestId, event, 17, 261, 262);
    // Both wait for a nested encrypted token chain and differ only in which token it was given.
    case 6:
    case 8: return WaitsFor(requestId, event, 17, 163, 164);
    case 10: return WaitsFor(requestId, event, 17, 93, 94);
    case 12:
    case 14: return WaitsFor(requestId, event, 17, 159, 160);
    default: return false;
    }
}

void CRAutoLogin::handleResponseFromRequestId(int32_t requestId, SocialEvent event, const Fdn::Value& data) {
    if (m_State == 17) return;
    m_PendingRequestId = -1;
    // Silence is no refusal: the step's end says nothing of the uid or the tokens. Past the limit
    // whatever did not succeed ends the sign-in too.
    const bool succeeded = event == Ev(161) || event == Ev(261) || event == Ev(164) || event == Ev(93) || event == Ev(159);
    // The state is still the waiting one, so it names the right stage. Past the limit a 163 in
    // state 6 ends here and does not fall back to the cached token, while a 164 is still taken.
    if (Unanswered(requestId, event, data) || (mbOutOfTime && !succeeded)) return EndUnanswered(data, m_State);
    switch (m_State) {
    case 2: {
        if (event != Ev(161)) {
            logAutoLoginProgress("AutoLogin::Error getting latest uid.");
            ErrorStage(data, "GetLatestUid");
            m_State = 16;
            // A refusal here signs the user out and fetches no anonymous uid, as the chain is
            // already in its end state.
            FailureTelemetry();
            return;
        }
        if (data["byPass"].BoolValue() || mContext.IsNimbusAutoLoginDisabled()) {
            // The setting is read again because it may have changed since the constructor, which
            // would not have chosen state 1 with it on.
            if (mContext.IsNimbusAutoLoginDisabled()) m_UpdateAnonymousUidPriority = false;
            byPassServerAutoLogin();
            return;
        }
        m_LatticeId = ScalarText(data["uid"]);
        if (data["isAnon"].BoolValue()) {
            // Has to come before LoginSocialAsDevice, whose login this sign-out would end.
            mContext.NimbusSignOut();
            if (mContext.IsSocialAuthEnabled()) {
                logAutoLoginProgress("AutoLogin::Got LatestUID. Anonymous, skip to AuthenticateSocial");
                LoginSocialAsDevice(mContext, m_LatticeId);
                m_State = 9;
            } else {
                logAutoLoginProgress("AutoLogin::Got LatestUID. Anonymous. SocialAuthentication not enabled. Done.");
                m_CompletedResults = data;
                // The uid named by the server is enough here: without social authentication an
                // anonymous user has nothing more to sign in to.
                m_State = 15;
            }
            return;
        }
        // A cached token is used only for the uid it was cached with. Latest "12" and cached "12"
        // go to 7; latest "15" with cached "12" goes to 3.
        if (CachedUid() == m_LatticeId && NonEmpty(CachedToken())) {
            logAutoLoginProgress("AutoLogin::Got LatestUID.  UID matches cached. Attempting authentication with cached token.");
            m_State = 7;
        } else {
            logAutoLoginProgress(
                "AutoLogin::Got LatestUID.  UID doesn't match cached or no cached token. Requesting encrypted token.");
            m_State = 3;
        }
        return;
    }
    case 4:
        m_EncryptedTokenFromServer = ScalarText(data["encryptedToken"]);
        // A success event with an empty token is treated like a failure, as step 5 would have
        // nothing to sign in with.
        if (event == Ev(261) && NonEmpty(m_EncryptedTokenFromServer)) {
            logAutoLoginProgress("AutoLogin::Got non-empty encrypted token. Authenticating.");
            m_State = 5;
        } else if (NonEmpty(CachedToken())) {
            logAutoLoginProgress("AutoLogin::Failed getting encrypted token. Authenticate with cached token, and cached uid (" +
                                 CachedUid().value_or("(null)") + ")");
            // The uid is switched to the cached one because the token about to be sent is not that
            // of the latest uid.
            m_LatticeId = CachedUid();
            m_State = 7;
        } else {
            logAutoLoginProgress("AutoLogin::Failed getting encrypted token. No cached token.");
            ErrorStage(data, "GetEncryptedToken");
            // State 11 still gets the player an anonymous uid, but the chain ends as an error
            // afterwards.
            m_State = 11;
            FailureTelemetry();
        }
        return;
    case 6:
        if (event == Ev(164)) {
            logAutoLoginProgress("AutoLogin::AUTHENTICATED with server encrypted token.");
            m_CompletedResults = data;
            m_State = 15;
        } else if (NonEmpty(CachedToken())) {
            logAutoLoginProgress("AutoLogin::Failed server token authentication. Authenticate with cached token.");
            m_State = 7;
        } else {
            logAutoLoginProgress("AutoLogin::Failed server token authentication. No cached token. Error.");
            ErrorStage(data, "AuthenticateEncryptedToken");
            m_State = 11;
            FailureTelemetry();
        }
        return;
    case 8:
        // Kept for success and failure alike; on failure the stage is recorded from them below.
        m_CompletedResults = data;
        if (event == Ev(164)) {
            logAutoLoginProgress("AutoLogin::AUTHENTICATED with cached token.");
            m_State = 15;
        } else {
            logAutoLoginProgress("AutoLogin::Failed authentication with cached token. Error.");
            m_State = 11;
            ErrorStage(m_CompletedResults, "AuthenticateEncryptedToken");
            FailureTelemetry();
        }
        return;
    case 10:
        if (event == Ev(93)) {
            logAutoLoginProgress("AutoLogin::Authenticated social with anonymous UID.");
            m_CompletedResults = data;
            m_State = 15;
        } else {
            logAutoLoginProgress("AutoLogin::Error authenticating social with anonymous UID.");
            ErrorStage(data, "AuthenticateSocial");
            // Ends at once, with no further request for a uid: the one in hand is already
            // anonymous.
            m_State = 16;
        }
        return;
    case 12:
    case 14:
        if (event == Ev(159)) {
            logAutoLoginProgress("AutoLogin::Got an anonymous UID.");
            m_LatticeId = ScalarText(data);
            if (!mContext.GetCoreUserInfo()) mContext.SetCoreUserInfo(std::make_shared<CoreUserInfo>());
            // Stored before the two calls below; the owned game check reads the uid from here.
            mContext.GetCoreUserInfo()->m_QZUID = m_LatticeId;
            StorePushTokenFor(mContext, m_LatticeId, m_PreviousLatticeId);
            mContext.CheckOwnedGameForUser();
            // The same answer ends differently by the way it was asked for. From 13 the anonymous
            // uid is the sign-in's result; from 11 it follows a failed sign-in, which is still
            // reported as an error.
            if (m_State == 14) {
                m_CompletedResults = data;
                m_State = 15;
            } else {
                m_State = 16;
            }
        } else {
            logAutoLoginProgress("AutoLogin::Error getting an anonymous UID.");
            ErrorStage(m_CompletedResults, "GetAnonQZMobileUId");
            m_State = 16;
        }
        return;
    default: return;
    }
}

// Settles who is signed in, then picks the event, then tells whoever waits, and only after that
// informs the game or starts an anonymous login.
void CRAutoLogin::sendCompleteEvent(ChainedRequestManager& manager) {
    const auto& user = mContext.GetCoreUserInfo();
    // Silence keeps whoever is signed in, under their own uid (the latest uid's answer may have
    // named another), before anyone hears the end; the error event is the chain's own.
    const bool keepSignedIn = m_State == 16 && m_LastRequestServerError && mContext.IsNimbusUserSignedIn();
    // Undone before the uid is read for the log lines below, so they name the user who stays.
    if (keepSignedIn && user) user->m_QZUID = m_PreviousLatticeId;
    if (keepSignedIn && mKeptSession)
        if (Social_Info* session = mContext.GetSocialInfo()) mKeptSession->RestoreTo(*session);
    const std::string uid = user && user->m_QZUID ? *user->m_QZUID : std::string("(null)");
    SocialEvent event = m_OriginalErrorEvent;
    if (m_State == 15) {
        // No previous uid, "0" or the same uid is a plain success. A previous "12" with a new "15"
        // is reported as 119, so listeners learn that the identity changed.
        if (!m_PreviousLatticeId || *m_PreviousLatticeId == "0" || m_PreviousLatticeId == m_LatticeId) {
            logAutoLoginProgress("AutoLogin::Sending AutoLogin success event. uid(" + uid + ")");
            event = m_OriginalSuccessEvent;
        } else {
            logAutoLoginProgress("AutoLogin::Sending AutoLogin success-IDENTITY CHANGED event. prevUid(" +
                                 *m_PreviousLatticeId + ") currentUid(" + m_LatticeId.value_or("(null)") + ")");
            event = Ev(119);
        }
        // An anonymous sign-in succeeds too but is not tracked as an automatic one.
        if (mContext.IsNimbusUserSignedIn())
            mContext.LogTrackingEvent(80039, 15, Fdn::Value("Automatic"), 0, Fdn::Value(), Now(mContext));
    } else if (m_State == 17) {
        logAutoLoginProgress("AutoLogin::AutoLogin CANCELED. Forcing logout.");
    } else {
        logAutoLoginProgress("AutoLogin::Sending AutoLogin error event. uid(" + uid + ")");
    }
    UncountLogin();
    // Cleared before the event goes out, so its receivers no longer find this request registered
    // as the login.
    mContext.SetLoginRequestId(-1);
    if (m_CompletedResults.IsNull()) m_CompletedResults = Fdn::Value(Fdn::Dictionary());
    // The log can only be added to a dictionary. Null results become an empty one first, while an
    // anonymous uid, which is plain text, goes out without a log.
    if (m_CompletedResults.IsDictionary()) m_CompletedResults.MutableDictionary().Set("log", m_ProgressLog);
    if (m_State == 17) {
        // Being forced, this starts an anonymous login whatever the sign-out inside it answers.
        mContext.AnonymousLogin(true);
        mContext.GetKappaAccount().KappaStopTokenRenewal();
        mContext.Listeners().VELD_BroadcastEvent(Ev(121), m_OriginalRequestId, m_CompletedResults);
    } else {
        // A chain waiting for this login takes the result directly; without one it is broadcast to
        // the listeners.
        if (manager.isChainedRequestWaitingforResponseFromRequestId(m_OriginalRequestId, event))
            manager.handleResponseFromRequestId(m_OriginalRequestId, event, m_CompletedResults);
        else
            mContext.Listeners().VELD_BroadcastEvent(event, m_OriginalRequestId, m_CompletedResults);
        // Read after the event has gone out, so it takes in what its receivers did.
        const bool signedIn = mContext.IsNimbusUserSignedIn();
        if (m_State == 15 && signedIn) {
            mContext.Listeners().VELD_NotifyGame(Ev(129), -1, Fdn::Value());
            mContext.RefreshAfterSignIn();
        } else if (m_State == 16 && signedIn) {
            mContext.LogTrackingEvent(80054, 15, Fdn::Value("Automatic"), 15, Fdn::Value("No Data Connection"),
                                      Now(mContext));
            // A user kept through silence stays signed in. One still signed in after any other
            // error is replaced by an anonymous login.
            if (!keepSignedIn) mContext.AnonymousLogin(true);
        } else if (m_State == 16) {
            // With nobody signed in there is no token left to renew.
            mContext.GetKappaAccount().KappaStopTokenRenewal();
        }
    }
    finishChainedRequest(manager);
}

bool CRAutoLogin::cancel() {
    // Keeps a second cancel from adding its line to the log again.
    if (m_IsCanceled) return true;
    logAutoLoginProgress("AutoLogin::AutoLogin CANCEL received.");
    // In state 17 sendCompleteEvent forces an anonymous login and broadcasts 121 in place of the
    // error event.
    return CancelTo(17);
}

// --- CRSetOwnedGame ---

std::vector<int32_t> CRSetOwnedGame::getSubRequestIds() const {
    if (m_PendingRequestId < 0) return {};
    return {m_PendingRequestId};
}

void CRSetOwnedGame::sendNextRequest(ChainedRequestManager&) {
    const auto& user = mContext.GetCoreUserInfo();
    // Noted when the request is sent, so the answer is recorded for the uid it was asked for even
    // if the user changes meanwhile.
    m_Uid = user ? user->m_QZUID : std::nullopt;
    // The request gets an id of its own; the chain's id stays for the event sent at the end.
    m_PendingRequestId = mContext.QueueSetOwnedGame(mContext.getNextRequestId());
    m_State = 2;
}

bool CRSetOwnedGame::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    return m_State == 2 && requestId == m_PendingRequestId &&
           (event == Ev(36) || event == Ev(110) || event == Ev(245) || event == Ev(246));
}

void CRSetOwnedGame::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = data;
    if (event == Ev(245)) {
        // Recorded on success only. CheckOwnedGameForUser then skips this uid, while after a
        // failure it asks again.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->updateLastUIDBySetOwnedGame(m_Uid);
        m_State = 3;
    } else {
        m_State = 4;
    }
}

void CRSetOwnedGame::sendCompleteEvent(ChainedRequestManager& manager) {
    mContext.DispatchCoreEvent(m_State == 3 ? m_OriginalSuccessEvent : m_OriginalErrorEvent, m_OriginalRequestId,
                               m_CompletedResults);
    finishChainedRequest(manager);
}

// --- The core's sign-in functions ---

int32_t SocialContext::RequestLatestUidForLogin() {
    // Comes before the first use of mController, here and in the request functions below. The id
    // returned is what a chain waits for.
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->addState(CoreRequestKind::kGetLatestUidForLogin, requestId);
    return requestId;
}

int32_t SocialContext::RequestEncryptedToken(const OptText& uid) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // A missing uid becomes the same text in the parameter and in the hash, so the two agree.
    const std::string text = uid.value_or("(null)");
    mController->paramsDictionary.Set("uid", text);
    // The hash covers the uid followed directly by the device id: "12" and "ab" are hashed as
    // "12ab".
    mController->paramsDictionary.Set("udidHash", MD5HexString(text + GetVeldDeviceId()));
    mController->addState(CoreRequestKind::kGetEncryptedToken, requestId);
    return requestId;
}

int32_t SocialContext::RequestTempestUser(const std::string& application, const OptText& applicationUserId) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("application", application);
    // A missing uid is sent as empty text, so the parameter is always there.
    mController->paramsDictionary.Set("applicationUserId", applicationUserId.value_or(""));
    mController->addState(CoreRequestKind::kGetTempestUser, requestId);
    return requestId;
}

int32_t SocialContext::RequestCreateTempestUser(const std::string& application, const OptText& applicationUserId,
                                                const std::string& authMethod, const std::string& authParams) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("application", application);
    mController->paramsDictionary.Set("applicationUserId", applicationUserId.value_or(""));
    // CRAuthenticateTempest passes the same method and parameters to RequestTempestToken later, so
    // the user is created with what it then signs in with.
    mController->paramsDictionary.Set("authMethod", authMethod);
    mController->paramsDictionary.Set("authParams", authParams);
    mController->addState(CoreRequestKind::kCreateTempestUser, requestId);
    return requestId;
}

int32_t SocialContext::RequestTempestToken(const OptText& latticeUserId, const OptText& tempestUserId,
                                           const std::string& authMethod, const std::string& authParams) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("latticeUserId", latticeUserId.value_or(""));
    mController->paramsDictionary.Set("tempestUserId", tempestUserId.value_or(""));
    mController->paramsDictionary.Set("authMethod", authMethod);
    mController->paramsDictionary.Set("authParams", authParams);
    mController->addState(CoreRequestKind::kGetTempestToken, requestId);
    return requestId;
}

namespace {

int32_t AddChain(SocialContext& context, std::shared_ptr<ChainedRequest> chain, int32_t successEvent,
                 int32_t errorEvent) {
    const int32_t requestId = context.getNextRequestId();
    // The chain gets its id and events before the manager holds it, so it can report whenever it
    // ends.
    chain->initOriginalRequestId(requestId, SocialEvent(successEvent), SocialEvent(errorEvent));
    context.GetChainedRequestManager().addChainedRequest(std::move(chain));
    return requestId;
}

}  // namespace

int32_t SocialContext::AuthenticateTempest(const OptText& latticeId, const std::string& authMethod,
                                           const std::string& authParams) {
    CheckMTXController();
    return AddChain(*this, std::make_shared<CRAuthenticateTempest>(*this, latticeId, authMethod, authParams), 93, 94);
}

int32_t SocialContext::AuthenticateEncryptedToken(const OptText& latticeId, const OptText& encryptedToken) {
    InitKappaModule();
    // The constructor takes the token first and the uid second. Both are OptText, so swapping them
    // would still compile.
    return AddChain(*this, std::make_shared<CRAuthenticateEncryptedToken>(*this, encryptedToken, latticeId), 164, 163);
}

int32_t SocialContext::AuthenticateManual(const OptText& email, const OptText& password) {
    InitKappaModule();
    // The uid of whoever is signed in now goes along with the credentials; it may be absent.
    const OptText uid = mCoreUserInfo ? mCoreUserInfo->m_QZUID : std::nullopt;
    CoreMainLog("QZ UID -- " + uid.value_or("(null)"));
    return AddChain(*this, std::make_shared<CRAuthenticateManual>(*this, uid, email, password), 164, 163);
}

int32_t SocialContext::AuthenticateKeystoneOnly(const OptText& email, const OptText& password, const OptText& username) {
    InitKappaModule();
    // The fourth argument picks the keystone-only constructor. Three texts alone would pick the
    // one that reads the first as a uid.
    return AddChain(*this, std::make_shared<CRAuthenticateManual>(*this, email, password, username, true), 164, 163);
}

// The single request that the keystone-only chain sends as its first step, whereas
// AuthenticateKeystoneOnly starts the chain.
int32_t SocialContext::KappaAuthenticateKeystoneOnly(const OptText& email, const OptText& password,
                                                     const OptText& username) {
    InitKappaModule();
    return GetKappaAccount().KappaSetUserName(email, password, username);
}

int32_t SocialContext::AnonymousLogin(bool force) {
    // The sign-out runs in either case, as it is evaluated before force. If it answers 0 and the
    // login is not forced, no chain starts and the caller gets the id of a queued error.
    if (!NimbusSignOut() && !force) return QueueDelayedError(SocialEvent(112), -21003);
    const int32_t requestId = AddChain(*this, std::make_shared<CRAnonymousLogin>(*this), 111, 112);
    mListeners.VELD_NotifyGame(SocialEvent(130), -1, Fdn::Value());
    return requestId;
}

// Does without AddChain because the caller brings the request id, and because the limit has to be
// set on the chain before it is handed over.
void SocialContext::StartAutoLoginChain(int32_t requestId) {
    auto chain = std::make_shared<CRAutoLogin>(*this);
    chain->initOriginalRequestId(requestId, SocialEvent(118), SocialEvent(120));
    // One limit for the sign-in's whole wait, however many requests it sends. One started again at
    // the foreground keeps what was left of the one the background cut, but at least half a limit:
    // time for its whole chain with a server that answers again.
    const double limit = GetController().dSignInLimit;
    double seconds = limit;
    // With a limit of 30, 20 seconds left give 20, 4 left give 15, and with nothing kept the whole
    // 30 apply.
    if (mSignInWaitLeft) seconds = std::max(*mSignInWaitLeft, limit / 2);
    // Used up by this start, so a later sign-in gets the whole limit unless another wait is cut.
    mSignInWaitLeft.reset();
    // As if the wait had begun a whole limit before it ends, for a later hide and show.
    mSignInWaitStart = Fdn::Date::Now(mRunLoop.GetClock()).mSince1970 - (limit - seconds);
    chain->WatchWait(seconds);
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

int SocialContext::NimbusSignOut() {
    // The network session is logged out only while connected; the account's logout below runs
    // regardless and its result is the answer AnonymousLogin tests.
    if (mpSocialInfo && mpSocialInfo->isSocialNetworkConnected()) mpSocialInfo->didLogoutFromSocialNetwork();
    return GetKappaAccount().KappaLogout();
}

void SocialContext::CheckOwnedGameForUser() {
    const std::string uid = mCoreUserInfo && mCoreUserInfo->m_QZUID ? *mCoreUserInfo->m_QZUID : std::string();
    QZMTX_KAPPAData* cache = GetKappaData();
    // The uid has already been recorded after a successful request, so nothing is sent. Without a
    // cache there is no record and each call asks.
    if (cache && cache->compareLastUIDBySetOwnedGameWith(uid)) return;
    const int32_t requestId = SetOwnedGame();
    // No caller waits for this chain, so its two events are marked to be ignored.
    QueueIgnoreResponse(requestId, SocialEvent(245), SocialEvent(246));
    // The cached list of owned games is cleared for the uid only when a new request has been made
    // for it.
    if (cache) cache->clearGamesOwned(uid);
}

int32_t SocialContext::SetOwnedGame() {
    CheckMTXController();
    return AddChain(*this, std::make_shared<CRSetOwnedGame>(*this), 245, 246);
}

// Takes the id from the caller, so CRSetOwnedGame can wait for the very request it queues. Missing
// user info is sent as 0 or empty text, which keeps each key in the body.
int32_t SocialContext::QueueSetOwnedGame(int32_t requestId) {
    CheckMTXController();
    Fdn::Dictionary body;
    body.Set("clientApiVersion", "1.0.2");
    body.Set("hwId", std::to_string(mCoreUserInfo ? mCoreUserInfo->m_iHWID : 0));
    body.Set("uid", mCoreUserInfo && mCoreUserInfo->m_QZUID ? *mCoreUserInfo->m_QZUID : std::string());
    body.Set("sellId", std::to_string(mCoreUserInfo ? mCoreUserInfo->m_iAppSellId : 0));
    body.Set("buildId", mCoreUserInfo && mCoreUserInfo->m_AppVersion ? *mCoreUserInfo->m_AppVersion : std::string());
    const auto json = Fdn::ValueToJson(Fdn::Value(std::move(body)));
    // If the body cannot be written as JSON the parameter is empty text, and the request is queued
    // all the same.
    mController->paramsDictionary.Set("params", json.Ok() ? json.value : std::string());
    mController->addState(CoreRequestKind::kSetOwnedGame, requestId);
    return requestId;
}

int32_t SocialContext::GetGamesOwnedPrivate(const std::vector<std::string>& uids) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    std::string joined;
    // Only for the log line: "1" and "2" give "1,2".
    for (const std::string& uid : uids) joined += (joined.empty() ? "" : ",") + uid;
    CoreMainLog("GetGamesOwnedPrivate = " + joined);
    // A single uid is sent as bare text with its own request kind. Several uids, or none, go as a
    // JSON body with a list.
    if (uids.size() == 1) {
        mController->paramsDictionary.Set("params", uids.front());
        mController->addState(CoreRequestKind::kGetOwnedGamesById, requestId);
    } else {
        Fdn::Dictionary body;
        body.Set("clientApiVersion", "1.0.2");
        body.Set("hwId", std::to_string(mCoreUserInfo ? mCoreUserInfo->m_iHWID : 0));
        Fdn::Array list;
        for (const std::string& uid : uids) list.push_back(Fdn::Value(uid));
        body.Set("uids", std::move(list));
        const auto json = Fdn::ValueToJson(Fdn::Value(std::move(body)));
        mController->paramsDictionary.Set("params", json.Ok() ? json.value : std::string());
        mController->addState(CoreRequestKind::kPostOwnedGamesById, requestId);
    }
    return requestId;
}

void SocialContext::RefreshAfterSignIn() {
    if (IsNimbusUserSignedIn()) {
        const std::shared_ptr<SocialUser> user = GetNimbusCurrentUser();
        // The games are fetched only if they have not been already, and only for a user whose uid
        // is known, since the request is made by uid.
        if (user && !user->isGamesOwnedFetched() && NonEmpty(user->qzmobileUserId)) {
            const int32_t requestId = GetGamesOwnedPrivate({*user->qzmobileUserId});
            QueueIgnoreResponse(requestId, SocialEvent(175), SocialEvent(176));
        }
    }
    // Invites are fetched only while the logo button or the interface is on screen to show them.
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController())
        if (root->isLogoButtonShowing() || root->isKAPPAUIShowing()) root->fetchInvites();
}

}  // namespace QZ::Social
