#pragma once
// The registration and token chains: creating an account (an anonymous uid, the country by IP
// location when none is cached, the account, then the encrypted-token sign-in), renewing the
// account's auth token and the game backend's session key behind request id -1 (silent when they
// succeed), changing the password, and mapping Lattice ids to Tempest ids from the cache first.
//
// Passwords are dropped once sent; neither the tokens nor the session key are logged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "social/core/ISocialCore.h"
#include "social/core/SignInChains.h"

namespace QZ::Social {

struct RenewTempestTokenRequest;

class CRRegisterKappaUser final : public SignInChain {
public:
    struct Fields {
        OptText mUsername, mEmail, mPassword, mBirthDate, mLanguage, mTOSVersion, mStatus;
        bool mGlobalOptIn = false;
        bool mThirdPartyOptIn = false;
    };
    // Starts with the uid alone when a country of more than one character is cached, else asks
    // the IP location beside it. `settings` go out once the new account is signed in.
    CRRegisterKappaUser(SocialContext& context, Fields fields, NewAccountSettings settings = {});
    std::vector<int32_t> getSubRequestIds() const override;
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3 || m_State == 6 || m_State == 8; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 10; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override;
    // A registration whose earlier steps failed never left.
    RequestEnd failureEnd() const override;

    Fields m_Fields;
    NewAccountSettings m_NewAccountSettings;
    OptText m_Country;
    OptText m_LatticeId;
    OptText m_EncryptedToken;  // never logged
    int32_t m_IPLocationPendingRequestId = -1;
    bool m_RegistrationSent = false;

private:
    void TakeCountry(SocialEvent event, const QZ::Platform::Foundation::Value& data);
    void NoUid();
    void SendNewAccountSettings();
};

class CRRenewAuthToken final : public SignInChain {
public:
    CRRenewAuthToken(SocialContext& context, OptText latticeId, OptText encryptedToken);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 5; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    OptText m_LatticeId;
    OptText m_EncryptedToken;  // never logged
    OptText m_AuthToken;       // never logged
    int32_t m_RetryAttemptNumber = 0;

private:
    void Failed();
};

class CRRenewTempestToken final : public SignInChain {
public:
    CRRenewTempestToken(SocialContext& context, const RenewTempestTokenRequest& request);
    bool isWaitingToSendNextRequest() const override { return m_State == 1; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 3; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    OptText m_LatticeId;
    OptText m_TempestUserId;
    std::string m_AuthMethod;
    std::string m_AuthParams;  // never logged
    std::string m_SessionKey;  // never logged
    std::string m_SessionKeySecondsToExpiration;
};

class CRChangePassword final : public SignInChain {
public:
    CRChangePassword(SocialContext& context, OptText newPassword);
    bool isWaitingToSendNextRequest() const override { return m_State == 1 || m_State == 3; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 5; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    OptText m_NewPassword;  // dropped once the new sign-in was sent
    OptText m_Email;
};

class CRGetTempestIds final : public SignInChain {
public:
    // Complete at once when every id has a cached Tempest id.
    CRGetTempestIds(SocialContext& context, std::vector<std::string> latticeIds);
    bool isWaitingToSendNextRequest() const override { return m_State == 1; }
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    bool isComplete() const override { return m_State >= 3; }
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::vector<std::string> m_LatticeIds;
    std::vector<std::string> m_LatticeIdsToRequest;

private:
    // {"idPairs": [{"latticeId", "tempestId"}] of the ids now cached, in order, "resultCode": "0"}.
    void buildSuccessResults();
};

}  // namespace QZ::Social
