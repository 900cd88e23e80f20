#pragma once
// The account layer's request module: the maker's user, friends and avatar services reached
// through the controller's module kind (72). Each request type has a builder that fills the
// parameter dictionary and queues it; the descriptor turns a queued request into method, base,
// path, query, headers and body when the controller builds it; the reply becomes one event and
// its data (JSON of the user service, XML of the friends and avatar services) for the handler.
//
// Values entering a query are percent-encoded once (the e-mail keeps "@"), so a password or a
// token holding "&", "+" or "=" reaches the service as it was typed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialEvents.h"

namespace QZ::Social {

class SocialContext;

// The account service's request types (0-49); 7, 13, 14, 16 and 19 have no path.
enum class KappaRequestType : int32_t {
    kIsEmailRegistered = 0,
    kAuthenticateUser = 1,
    kSetUserName = 2,
    kGetAuthTokenForUid = 3,
    kGetAuthToken = 4,
    kGetRegisteredUsersByEmail = 5,
    kIsUsernameAvailable = 6,
    kGetUserInfo = 8,
    kSearchUserByEmailOrUsername = 9,
    kForgotPassword = 10,
    kSuggestUserName = 11,
    kGetUserOptinStatus = 12,
    kGetDocument = 15,
    kRegisterUser = 17,
    kMapFacebookUser = 18,
    kChangeUserOptinStatus = 20,
    kChangeUserName = 21,
    kChangeUserPassword = 22,
    kDeleteFriend = 23,
    kInviteFriend = 24,
    kConfirmInvitation = 25,
    kRejectInvitation = 26,
    kRetrieveInvitation = 27,
    kPendingFriends = 28,
    kFriendsCount = 29,
    kBlockUser = 30,
    kUnblockUser = 31,
    kBlockedFriendIds = 32,
    kSearchUserByFacebookIds = 33,
    kGetFacebookOptinStatus = 34,
    kChangeFacebookOptinStatus = 35,
    kGetAvatarGalleries = 36,
    kGetGalleryAvatars = 37,
    kGetAvatarsByUserIds = 38,
    kSetUserAvatar = 39,
    kGetEmailOptinStatus = 40,
    kChangeEmailDiscoverability = 41,
    kChangeEmailOptinStatus = 42,
    kSearchUserByEmails = 43,
    kReportUser = 44,
    kGetFriendProfileVisibility = 45,
    kGetProfileVisibility = 46,
    kSetProfileVisibility = 47,
    kGetAvailableUsername = 48,
    kGetFriendIds = 49,
};

// The module's handler: (event, request id, data, delivered later).
using KappaEventHandler = std::function<void(SocialEvent, int32_t, const QZ::Platform::Foundation::Value&, bool)>;

class QZMTX_KAPPAModule final : public MTX_Module {
public:
    // Picks the friends and avatar hosts from the Info.plist's "SocialDeployment" by the
    // "ServerEnvironment": the "int" rows for "test", "dev", "int" and "stage" (a trailing
    // "custom", with or without a "-" before it, left out), else "live".
    explicit QZMTX_KAPPAModule(SocialContext& context);

    QZ::Platform::Foundation::Dictionary CreateRequestDescriptor(int32_t requestType,
                                                                const QZ::Platform::Foundation::Value& params) override;
    void HandleResponse(int32_t requestId, int32_t requestType, const QZ::Platform::Foundation::Dictionary& reply) override;
    void HandleFailure(int32_t requestId, int32_t unused, const QZ::Platform::Foundation::Value& data) override;

    void SetHandler(KappaEventHandler handler) { mHandler = std::move(handler); }
    // Calls the handler; nothing without one.
    void CallHandler(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data, bool delayed);
    const std::string& FriendsBase() const { return mFriendsBase; }
    const std::string& AvatarBase() const { return mAvatarBase; }

    // The success and failure events of a type; (-1, -1) for a type that is never sent.
    static std::pair<SocialEvent, SocialEvent> EventsOf(int32_t requestType);

    // Builders: each fills the type's parameters and queues it, answering the request id (0 for
    // the immediate answers of types 1 and 3 without an encrypted token). Keystone ids are the
    // unsigned 64-bit numbers of the account service; tokens may be absent.
    using OptText = std::optional<std::string>;
    int32_t AuthenticateWithToken(const OptText& uid, const OptText& encryptedToken, const std::string& deviceId);
    int32_t AuthenticateWithPassword(const OptText& uid, const OptText& email, const OptText& password,
                                     const std::string& deviceId);
    int32_t SetUserName(const OptText& uid, const OptText& email, const OptText& password, const OptText& userName);
    int32_t GetAuthTokenForUid(const OptText& uid, const OptText& encryptedToken);
    int32_t GetRegisteredUsersByEmail(const QZ::Platform::Foundation::Array& emails);
    int32_t IsUsernameAvailable(const OptText& userName, const OptText& nameSpace);
    int32_t GetUserInfo(const QZ::Platform::Foundation::Array& keystoneIds, const QZ::Platform::Foundation::Array& uids);
    int32_t SearchUserByEmailOrUsername(const std::string& searchText, int32_t page);
    int32_t ForgotPassword(const OptText& email);
    int32_t GetDocument(const OptText& documentType, const OptText& language);
    struct Registration {
        OptText uid, userName, email, password, dob, country, language, tosVersion, status;
        bool globalOptin = false;
        bool thirdPartyOptin = false;
    };
    int32_t RegisterUser(const Registration& registration);
    int32_t MapFacebookUser(const OptText& uid, const OptText& facebookId, const OptText& token);
    int32_t ChangeUserPassword(const OptText& uid, const OptText& newPassword, const OptText& token);
    int32_t DeleteFriend(uint64_t keystoneId, uint64_t friendId, const OptText& token);
    int32_t InviteFriend(uint64_t keystoneId, uint64_t friendId, const OptText& comment, const OptText& emailTemplate,
                         const OptText& source, const OptText& token);
    int32_t ConfirmInvitation(uint64_t keystoneId, uint64_t inviterId, const std::string& emailTemplate,
                              const OptText& token);
    int32_t RejectInvitation(uint64_t keystoneId, uint64_t inviterId, const OptText& token);
    int32_t RetrieveInvitations(uint64_t keystoneId, const OptText& token);
    int32_t GetPendingFriends(uint64_t keystoneId, const OptText& token);
    int32_t BlockUser(uint64_t keystoneId, uint64_t otherId, const OptText& token);
    int32_t UnblockUser(uint64_t keystoneId, uint64_t otherId, const OptText& token);
    int32_t SearchUsersByFacebookIds(const QZ::Platform::Foundation::Array& facebookIds);
    int32_t GetFacebookOptinStatus(uint64_t keystoneId);
    int32_t ChangeFacebookOptinStatus(uint64_t keystoneId, bool discoverable, const OptText& token);
    int32_t GetAvatarGalleries(const OptText& locale, const OptText& token);
    // Without sizes the three sizes 0, 1 and 2 are asked for.
    int32_t GetGalleryAvatars(int32_t galleryId, const std::optional<QZ::Platform::Foundation::Array>& sizes,
                              const OptText& status, const OptText& token);
    int32_t GetAvatarsByUserIds(const std::vector<std::string>& keystoneIds, const OptText& token);
    int32_t SetUserAvatar(int64_t avatarId, const std::string& keystoneId, const OptText& token);
    int32_t GetEmailOptinStatus(uint64_t keystoneId);
    int32_t ChangeEmailDiscoverability(uint64_t keystoneId, bool discoverable, const OptText& token);
    int32_t ChangeEmailOptinStatus(uint64_t keystoneId, int32_t visible, const OptText& token);
    int32_t SearchUsersByEmails(const QZ::Platform::Foundation::Array& emails);
    int32_t ReportUser(const std::string& keystoneId, uint64_t targetId, const OptText& message, const OptText& country,
                       const OptText& language, const OptText& token);
    int32_t GetFriendProfileVisibility(uint64_t keystoneId, const std::string& friendKeystoneId, const OptText& token);
    int32_t GetProfileVisibility(uint64_t keystoneId, const OptText& token);
    int32_t SetProfileVisibility(uint64_t keystoneId, int32_t visible, const OptText& token);
    int32_t GetAvailableUsername(const OptText& keystoneUid);
    int32_t GetFriendIds(uint64_t keystoneId, const OptText& token);

private:
    int32_t Queue(KappaRequestType type, QZ::Platform::Foundation::Dictionary params);
    // A ready query under "params", with the token when one is given (even an absent one).
    int32_t QueueQuery(KappaRequestType type, std::string query, const std::optional<OptText>& token = std::nullopt);
    // The reply's data per type and the event it gives.
    QZ::Platform::Foundation::Value BuildReplyData(int32_t requestType, const QZ::Platform::Foundation::Dictionary& reply,
                                                   int32_t& code);

    SocialContext& mContext;
    KappaEventHandler mHandler;
    std::string mFriendsBase;
    std::string mAvatarBase;
};

}  // namespace QZ::Social
