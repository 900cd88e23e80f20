#pragma once
// The Facebook side of the social module over the platform's social-network client: sign-in with
// its permission checks, the user's own row, friends, given users, the like check, stories,
// photos and permissions. One request runs at a time: an operation arriving meanwhile waits for
// the running one's outcome (the like check alone refuses), so no answer is read under another
// request's state. Every outcome goes to the delegate, the social session.
//
// The access token lives in the secret store ("FBAccessToken"), its expiry date in the user
// defaults ("FBExpirationDate"); logs never show the token.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/services/Services.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

// Outcomes of the agent; optional ones do nothing by default.
class FacebookAgentDelegate {
public:
    virtual ~FacebookAgentDelegate() = default;
    virtual void userLoggingIn() {}
    virtual void userLoggedIn(const Fdn::Value& /*row*/, const std::string& /*accessToken*/) {}
    virtual void userLogInFailed() {}
    virtual void userLogInCancelled() {}
    virtual void userLoggedOut() {}
    virtual void getFriendsFinished(const Fdn::Value& /*rows*/) {}
    virtual void getFriendsFailed() {}
    virtual void getUsersInfoFinished(const Fdn::Value& /*rows*/) {}
    virtual void getUsersInfoFailed() {}
    virtual void getLikeFinished(bool /*liked*/) {}
    virtual void getLikeFailed() {}
    // Kind 1 offline access, 0 publishing.
    virtual void askPermissionFinished(bool /*success*/, int32_t /*kind*/) {}
    virtual void askPermissionCancelled(int32_t /*kind*/) {}
    virtual void postStreamFBFinished(bool /*success*/) {}
    virtual void postStreamFBCancelled() {}
    virtual void fbDialogFailed() {}
    virtual void fbDialogCancelled() {}
    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}
    virtual void fbTokenExpired() {}
};

// The client's sign-in button: 50 x 50 points at (0, 0); a touch calls fbButtonClicked.
struct FBLoginButton {
    int32_t mType = 0;
    bool mbSignedIn = false;
    int32_t mImageUpdates = 0;  // how often its image was refreshed
};

class FacebookAgent final : private QZ::Platform::Services::SocialNetworkDelegate {
public:
    enum RequestState : int32_t {
        kNone = 0,
        kMyInfo = 1,
        kFriends = 2,
        kUsersInfo = 3,
        kAskPublish = 4,
        kAskOffline = 5,
        kPublish = 6,
        kCheckPublish = 7,
        kCheckOffline = 8,
        kLike = 10,
    };
    static constexpr const char* kAccessTokenKey = "FBAccessToken";
    static constexpr const char* kExpirationDateKey = "FBExpirationDate";

    // initWithAppId:withPermissions: (none: "read_stream", "offline_access", "publish_stream").
    FacebookAgent(QZ::Platform::Services::ISocialNetworkClient& client, Fdn::FoundationContext& foundation,
                  std::string appId, const std::optional<std::vector<std::string>>& permissions);
    ~FacebookAgent() override;
    FacebookAgent(const FacebookAgent&) = delete;
    FacebookAgent& operator=(const FacebookAgent&) = delete;

    // Not owned: its owner clears it before it goes.
    void setDelegate(FacebookAgentDelegate* delegate) { mpDelegate = delegate; }
    void setPermissions(const std::vector<std::string>& permissions) { mPermissions = permissions; }
    const std::vector<std::string>& permissions() const { return mPermissions; }

    void fbLogin();
    void fbLogout(bool silent);
    void resetUserData() { fbLogout(true); }
    void fbButtonClicked();
    FBLoginButton& getLoginButton(int32_t type);
    void fbResume();
    bool handleOpenURL(const std::string& url) { return mClient.HandleOpenUrl(url); }
    bool isConnected() const { return mClient.IsSessionValid(); }
    std::string getFBAccessToken() const { return mClient.AccessToken(); }

    bool getPermission(int32_t kind) const { return kind == 1 ? mbHasOfflinePermission : mbHasPublishPermission; }
    void askPermission(int32_t kind);
    bool userHasPermission(int32_t kind, bool requested);
    bool getMyInfo();
    bool getFriends();
    // Comma-separated ids, digits only: anything else fails at once without a query.
    bool getUsersInfo(const std::string& userIds);
    // Refused (getLikeFailed at once) while a request runs or for a page id that is not digits.
    bool getLikeResult(const std::string& pageId);
    void publishFeedDirectly(const std::string& attachment, const std::string& actionLinks);
    void publishFeed(const std::string& attachment, const std::string& actionLinks, const std::string& targetId);
    // Its answer is not reported.
    void uploadPhoto(const Fdn::Bytes& imageData);

    int32_t requestState() const { return mState; }
    bool isBusy() const { return mState != kNone || mbAuthorizing; }

private:
    // SocialNetworkDelegate
    void DidLogin(const std::string& accessToken) override;
    void DidNotLogin(bool cancelled) override;
    void DidLogout() override;
    void RequestDidLoad(const std::string& path, const Fdn::Value& result) override;
    void RequestDidFail(const std::string& path, int code) override;
    void DialogWillAppear(const std::string& dialog) override;
    void DialogWillDisappear(const std::string& dialog) override;
    void DialogDidComplete(const std::string& dialog) override;
    void DialogDidNotComplete(const std::string& dialog, bool cancelled) override;

    // Runs the operation now when no request runs, else after the running one.
    void WhenIdle(std::function<void()> operation);
    void RunWaiting();
    void Query(RequestState state, const std::string& query);
    void Authorize(const std::vector<std::string>& permissions);
    void StartMyInfo();
    void StartCheck(int32_t kind, bool requested);
    void CheckAnswered(int32_t kind, bool success, bool granted);
    void SignedIn();
    void StoreSession();
    void ScheduleExpiry();
    std::string ExpiryText() const;

    QZ::Platform::Services::ISocialNetworkClient& mClient;
    Fdn::FoundationContext& mFoundation;
    FacebookAgentDelegate* mpDelegate = nullptr;
    FBLoginButton mButton;
    std::vector<std::string> mPermissions;
    bool mbHasPublishPermission = false;
    bool mbHasOfflinePermission = false;
    int32_t mState = kNone;
    bool mbPermissionRequested = false;
    std::string mFbApplicationId;
    std::string mFbLikeId;
    bool mbIgnoreCallback = false;
    bool mbAuthorizing = false;
    QZ::Platform::RunLoop::TimerId mExpiryTimer = 0;
    std::deque<std::function<void()>> mWaiting;
};

}  // namespace QZ::Social
