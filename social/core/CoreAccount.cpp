// The social core's forwards to the account layer.

#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

KappaAccount& SocialContext::GetKappaAccount() {
    if (!mKappaAccount) mKappaAccount = std::make_unique<KappaAccount>(*this);
    return *mKappaAccount;
}

void SocialContext::InitKappaModule() { GetKappaAccount().KappaInit(); }

bool SocialContext::IsNimbusInitialized() const { return mKappaAccount && mKappaAccount->KappaIsInitialized(); }

bool SocialContext::IsNimbusUserSignedIn() const { return mKappaAccount && mKappaAccount->KappaIsSignedIn(); }

std::shared_ptr<SocialUser> SocialContext::GetNimbusCurrentUser() { return GetKappaAccount().KappaGetCurrentUser(); }

std::optional<std::string> SocialContext::GetNimbusAuthToken() const {
    return mKappaAccount ? mKappaAccount->KappaGetAuthToken() : std::nullopt;
}

void SocialContext::ClearNimbusCache() { GetKappaAccount().KappaClearCache(); }

int SocialContext::ShutdownNimbus() {
    GetKappaAccount().KappaShutdown();
    return 1;
}

int32_t SocialContext::ReportNimbusUser(uint64_t keystoneId, int32_t /*issue*/, const std::string& message,
                                        const std::optional<std::string>& country) {
    const int32_t requestId = GetKappaAccount().KappaReportUser(keystoneId, message, country);
    return requestId < 0 ? QueueDelayedError(SocialEvent(240), -21003) : requestId;
}

}  // namespace QZ::Social
