#pragma once
// The chains that read and change what the account service knows of users: a user's profile, the
// signed-in user's story privacy, basic records for lists of ids, avatars, the default avatar
// gallery, the user's own avatar and reports of abusive users. Each answers from the social cache
// whatever it holds fresh and asks the server only for the rest; a chain that finds everything
// cached completes at creation and delivers on the manager's next completion pass.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/core/StepChain.h"

namespace QZ::Social {

class IdentityAvatarGallery;

using IdList = std::vector<std::string>;

// Basic user records (events 166 / 165): only the ids the cache lacks are asked for; the result
// covers every id asked for.
class CRGetUserInfos final : public StepChain {
public:
    CRGetUserInfos(SocialContext& context, IdList keystoneIds, IdList latticeIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {165, 166});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    IdList m_UserKeystoneIds;
    IdList m_UserLatticeIds;
    IdList m_UserToRequestKeystoneIds;
    IdList m_UserToRequestLatticeIds;
};

// A user's profile (241 / 242) with its visibility: whichever the cache lacks is asked for, both
// at once when both are missing. 1 both, 2 wait; 3 profile, 4 wait; 5 visibility, 6 wait;
// 7 success, 8 failure, 9 time-out, 10 cancelled.
class CRGetUserProfile final : public StepChain {
public:
    CRGetUserProfile(SocialContext& context, std::string keystoneId);
    std::vector<int32_t> getSubRequestIds() const override;
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override;

    std::string m_KeystoneId;
    int32_t m_PendingRequestIdForVisibility = -1;
    int32_t m_PendingRequestIdForProfile = -1;

private:
    // The step still in flight after the other failed: its answer is swallowed.
    void IgnoreOpenSteps();
    void End(int32_t state, QZ::Platform::Foundation::Value results);
};

// The signed-in user's story privacy (179 / 180): "4" for everyone, else "1".
class CRGetProfilePrivacy final : public StepChain {
public:
    explicit CRGetProfilePrivacy(SocialContext& context) : StepChain(context, 3) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {179, 180});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;
};

// The avatars of users (108 / 109), asked only for those whose avatar is not cached.
class CRGetAvatarsByUserIds final : public StepChain {
public:
    CRGetAvatarsByUserIds(SocialContext& context, IdList keystoneIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {108, 109});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    IdList m_KeystoneIds;
    IdList m_KeystoneIdsToRequest;
};

// The gallery of that name for the user's locale, with its avatars (219 / 220).
class CRGetDefaultAvatarGallery final : public StepChain {
public:
    CRGetDefaultAvatarGallery(SocialContext& context, std::string galleryName);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_DefaultGalleryName;
    std::shared_ptr<IdentityAvatarGallery> m_AvatarGallery;
};

// The signed-in user's avatar (237 / 238).
class CRSetUserAvatar final : public StepChain {
public:
    CRSetUserAvatar(SocialContext& context, int32_t avatarId) : StepChain(context, 3), m_AvatarId(avatarId) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {237, 238});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    int32_t m_AvatarId = -1;
};

// A report of an abusive user (239 / 240), with the country of the reporter's IP address ("PT"
// when the lookup says it cannot find it). A lookup without an answer ends the chain with its
// failure: the report was never sent.
class CRReportUser final : public StepChain {
public:
    CRReportUser(SocialContext& context, std::string keystoneId, int32_t customerServiceIssue, std::string message);
    void sendNextRequest(ChainedRequestManager& manager) override;
    RequestEnd failureEnd() const override;
    // The report follows the country lookup.
    bool changeStepAhead() const override { return !m_ReportSent; }
    bool changeStepOut() const override { return m_ReportSent; }
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_KeystoneId;
    int32_t m_CustomerServiceIssue = 0;  // stays with the chain: no request carries it
    std::string m_Message;
    std::optional<std::string> m_Country;
    bool m_ReportSent = false;
};

// Hands the chain its fresh request id and events and gives it to the manager; answers the id.
int32_t StartChain(SocialContext& context, std::shared_ptr<ChainedRequest> chain, int32_t successEvent,
                   int32_t errorEvent);

}  // namespace QZ::Social
