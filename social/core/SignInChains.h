#pragma once
// The sign-in chains: the automatic sign-in at start and on return from the background, the
// anonymous sign-in, the encrypted-token, password and user-name sign-ins, the game backend's
// (Tempest) authentication, and the owned-game record after a sign-in. Each runs its requests one
// after another behind one request id and delivers one final event.
//
// Neither logs a token, a password or a session key; the encrypted token is kept only in the
// secret store (through the social cache), the auth token and the session key only in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/ChainedRequest.h"

namespace QZ::Social {

class SocialContext;
class SocialUser;

using OptText = std::optional<std::string>;

// An answer's scalar value as text; none for null, lists and dictionaries.
OptText ScalarText(const QZ::Platform::Foundation::Value& value);

// The bookkeeping the sign-in chains share: the step, the request waited for, the result, and
// the login counter the chain owes back (given back when it is dropped unfinished).
class SignInChain : public ChainedRequest {
public:
    ~SignInChain() override;
    std::vector<int32_t> getSubRequestIds() const override;

    int32_t m_State = 0;
    int32_t m_PendingRequestId = -1;
    QZ::Platform::Foundation::Value m_CompletedResults;
    int32_t m_LoggingInCount = 0;

protected:
    explicit SignInChain(SocialContext& context) : mContext(context) {}
    void CountLogin();
    void UncountLogin();
    void ErrorStage(const QZ::Platform::Foundation::Value& data, const char* stage) {
        m_CompletedResults = logErrorStageInResultDictionary(data, stage);
    }
    static bool IsServerError(SocialEvent event) { return event == SocialEvent(36) || event == SocialEvent(110); }
    // The step's request failed without an answer: silence, a cut, a 5xx, or it never left.
    bool Unanswered(int32_t requestId, SocialEvent event, const QZ::Platform::Foundation::Value& data) const;
    bool WaitsFor(int32_t requestId, SocialEvent event, int32_t finalState, int first, int second) const;
    // Cancels the pending request (or the chain under it) and moves to the canceled state.
    bool CancelTo(int32_t canceledState);
    // To a chain waiting for (id, event), else to the listener bound to the id.
    void Dispatch(SocialEvent event);

    SocialContext& mContext;
    // The automatic sign-in also owes the login request id back.
    bool mbOwesLoginRequestId = false;
};

class CRAuthenticateTempest final : public SignInChain {
public:
    CRAuthenticateTempest(SocialContext& context, OptText latticeId, std::string authMethod, std::string authParams);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3 || m_State == 5; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 7; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    OptText m_LatticeId;
    OptText m_TempestUserId;
    std::string m_SessionKeySecondsToExpiration;
    std::string m_SessionKey;  // never logged
    std::string m_AuthMethod;
    std::string m_AuthParams;  // the token or device id: never logged
    int32_t m_GetUserRetryCount = 0;
};

class CRAuthenticateEncryptedToken final : public SignInChain {
public:
    CRAuthenticateEncryptedToken(SocialContext& context, OptText encryptedToken, OptText latticeId);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3 || m_State == 5; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 7; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override { return CancelTo(10); }

    OptText m_EncryptedToken;
    OptText m_AuthToken;
    OptText m_LatticeId;
    OptText m_PreviousLatticeId;
    std::shared_ptr<SocialUser> m_SocialUser;

private:
    void StoreSignedInSession();
};

// E-mail and password (or, with a user name, the account service's user-name sign-in), then the
// encrypted-token sign-in.
class CRAuthenticateManual final : public SignInChain {
public:
    // Manual: Lattice id, e-mail and password. Keystone-only: no Lattice id, and the user name.
    CRAuthenticateManual(SocialContext& context, OptText latticeId, OptText email, OptText password);
    CRAuthenticateManual(SocialContext& context, OptText email, OptText password, OptText username, bool keystoneOnly);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 5; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override;

    OptText m_EncryptedToken;
    OptText m_Email;
    OptText m_Password;  // dropped once sent
    OptText m_Username;
    OptText m_LatticeId;
    bool mbKeystoneOnly = false;

private:
    void Start();
};
using CRAuthenticateKeystoneOnly = CRAuthenticateManual;

class CRAnonymousLogin final : public SignInChain {
public:
    explicit CRAnonymousLogin(SocialContext& context);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 5; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    OptText m_LatticeId;
    OptText m_PreviousLatticeId;
};

// A sign-in that could not finish only because a server did not answer (within the one limit of
// its whole wait, or at all) keeps whoever is signed in and ends with its error event; the next
// foreground or Retry tries again. Only a refusal falls back to the cached token and an anonymous id.
class CRAutoLogin final : public SignInChain {
public:
    explicit CRAutoLogin(SocialContext& context);
    ~CRAutoLogin() override;
    bool isWaitingToSendNextRequest() const override { return m_State >= 1 && m_State <= 13 && m_State % 2 == 1; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 15; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override;
    // Stores the id and events, and names the id as the login the social interface may cancel.
    void initOriginalRequestId(int32_t requestId, SocialEvent successEvent, SocialEvent errorEvent);
    // The sign-in's whole wait ends `seconds` from now: what it has out then ends unanswered, and
    // it sends nothing more.
    void WatchWait(double seconds);

    OptText m_LatticeId;
    OptText m_PreviousLatticeId;
    OptText m_EncryptedTokenFromServer;
    QZ::Platform::Foundation::Array m_ProgressLog;
    // The sign-in ended because a server did not answer.
    bool m_LastRequestServerError = false;
    bool m_UpdateAnonymousUidPriority = true;

private:
    void logAutoLoginProgress(const std::string& line);
    void OutOfTime();
    void EndUnanswered(const QZ::Platform::Foundation::Value& data, int32_t step);
    bool mbOutOfTime = false;
    void byPassServerAutoLogin();
    void FailureTelemetry();
    OptText CachedToken() const;
    OptText CachedUid() const;
    // The signed-in person's game-backend session as it was when the sign-in began: a sign-in that
    // keeps that person puts it back whole (a step of another person's may have replaced it).
    struct KeptSession;
    std::unique_ptr<KeptSession> mKeptSession;
};

// The owned-game record for the signed-in uid; its success is remembered by the cache.
class CRSetOwnedGame final : public ChainedRequest {
public:
    explicit CRSetOwnedGame(SocialContext& context) : mContext(context) {}
    std::vector<int32_t> getSubRequestIds() const override;
    bool isWaitingToSendNextRequest() const override { return m_State == 1; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 3; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    int32_t m_State = 1;
    int32_t m_PendingRequestId = -1;
    OptText m_Uid;
    QZ::Platform::Foundation::Value m_CompletedResults;

private:
    SocialContext& mContext;
};

}  // namespace QZ::Social
