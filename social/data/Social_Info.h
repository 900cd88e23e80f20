/*
 * Gathers what a social sign-in leaves behind, so that later requests can be built from it: the
 * backend session key, the provider's user, token and ids, and the filters and lists a request
 * needs. Callers fill these through setters and public fields, and the core reads them back
 * through ISocialSession, so a value has to be set before the request that uses it is built. Being
 * authenticated means that the session key is not empty; being connected takes the network flag
 * and a current user as well. The agents are owned here and report back to the same object.
 */
#pragma once
// The social session: the game backend's (Tempest) session and its renewal timer, the Facebook
// and Gmail agents, whose outcomes it turns into events for the game, and the values the core's
// backend requests read and write (friends, leaderboards, post parameters).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/services/Services.h"
#include "social/core/ISocialCore.h"
#include "social/core/ISocialSession.h"
#include "social/data/FacebookAgent.h"
#include "social/data/FacebookUser.h"
#include "social/data/GoogleAgent.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

// The delegate bases are private, so code outside the class cannot call the agents' callbacks or
// pass the session on as a delegate; it has to hand itself to an agent.
class Social_Info final : public ISocialSession, private FacebookAgentDelegate, private GoogleAgentDelegate {
public:
    // Read in two roles: appName() gives it to the core's requests and
    // getTempestSocialAuthMethod() gives it as the sign-in method, so a change here changes both.
    static constexpr const char* kAppName = "lattice";
    static constexpr const char* kPrevFbUidKey = "prevfbuid";
    // Renewal when the session's lifetime is not positive.
    static constexpr int32_t kFallbackRenewSeconds = 30;

    Social_Info(ISocialCore& core, Fdn::FoundationContext& foundation,
                QZ::Platform::Services::PlatformServices& services);
    ~Social_Info() override;
    // A copy would carry the same timer id, and two sessions could then stop one renewal timer
    // between them. The agents, held by unique_ptr, could not be copied anyway.
    Social_Info(const Social_Info&) = delete;
    Social_Info& operator=(const Social_Info&) = delete;

    // Set-up.
    void initSocial(const std::string& facebookAppId);
    void setExtPermissions(const std::optional<std::vector<std::string>>& permissions);
    // Null while no agent has been made, which is why isConnected() tests it first. Ownership
    // stays with the session: don't delete the pointer or keep it longer than the session.
    FacebookAgent* facebookAgent() { return mFacebookAgent.get(); }
    // The Gmail agent, made on first use with this session as its delegate.
    GoogleAgent& googleAgent();

    // ISocialSession: what the core's requests read.
    OptText platform() const override { return mPlatform; }
    OptText gameVersion() const override { return mGameVersion; }
    std::string appName() const override { return kAppName; }
    OptText friendsList() const override { return mFriendsList; }
    OptText currentStatType() const override { return mCurrentStatType; }
    OptText currentPeriod() const override { return mCurrentPeriod; }
    OptText achievementsUserId() const override { return mAchievementsUserId; }
    OptText achievementTypeCode() const override { return mAchievementTypeCode; }
    // None while not authenticated.
    OptText tqSessionKey() const override { return mTqSessionKey.empty() ? OptText() : OptText(mTqSessionKey); }
    OptText getSocialCurrentUserTempestId() const override;
    void setPostParams(const Fdn::Dictionary& parameters) override;
    Fdn::Bytes getParamsData() const override;
    int32_t fbLoginRequestId() const override { return mFbLoginRequestId; }

    // Passing none to one of these optional setters clears the value, so a request sees it as
    // absent and not as empty text.
    void setPlatform(OptText value) { mPlatform = std::move(value); }
    void setGameVersion(OptText value) { mGameVersion = std::move(value); }
    void setFriendsList(OptText value) { mFriendsList = std::move(value); }
    void setCurrentStatType(OptText value) { mCurrentStatType = std::move(value); }
    void setCurrentPeriod(OptText value) { mCurrentPeriod = std::move(value); }
    void setAchievementsUserId(OptText value) { mAchievementsUserId = std::move(value); }
    void setAchievementTypeCode(OptText value) { mAchievementTypeCode = std::move(value); }
    // A non-empty key makes isTempestAuthenticated() true and gives tqSessionKey() a value; an
    // empty key undoes both. Neither the renewal timer nor socialNetworkIsConnected changes with
    // it.
    void setTqSessionKey(std::string key) { mTqSessionKey = std::move(key); }
    void setFbLoginRequestId(int32_t id) { mFbLoginRequestId = id; }

    // Game-backend session.
    bool isTempestAuthenticated() const { return !mTqSessionKey.empty(); }
    // With the flag and a session key but no socialCurrentUser the answer is still false, so a
    // caller that gets true can use the user pointer at once.
    bool isSocialNetworkConnected() const { return socialNetworkIsConnected && socialCurrentUser && isTempestAuthenticated(); }
    void didLoginToSocialNetwork(const std::string& appUserId, const std::string& accessToken,
                                 std::shared_ptr<SocialUser> user);
    void didLoginToSocialNetwork(const std::string& appUserId, const std::string& accessToken,
                                 const Fdn::Value& userInfo);
    bool didReceiveGetUserIndirectWithTempestUserID(const std::string& tempestUserId, const std::string& qzmId);
    // After every sign-in and renewal; a renewal ends here when it succeeds.
    void resetRenewTokenTimer(int32_t seconds);
    void stopRenewTokenTimer();
    // Timer id 0 stands for no timer, so the id must return to 0 when the timer ends, or this goes
    // on answering true.
    bool hasRenewTokenTimer() const { return mRenewTokenTimer != 0; }
    void getToken();
    // At sign-out and when a sign-in or a renewal fails (a renewal then ends).
    void didLogoutFromSocialNetwork();
    std::shared_ptr<SocialUser> getSocialCurrentUserByValue() const;
    OptText getSocialCurrentUserAppId() const;
    std::string getTempestSocialAuthMethod() const { return kAppName; }
    // A reference to the live field, not a snapshot: it changes under the caller when the token is
    // written again. Copy it if the old text is still needed, and keep it out of logs.
    const std::string& getTempestSocialAuthParams() const { return socialNetworkAuthToken; }
    const std::string& getApplicationUserId() const { return applicationUserId; }
    void clearTempestSocialUserArrays();
    void requestFriendsFromSocialNetwork() {}

    // Game-backend friends and leaderboards.
    void didReceiveFriendsList(const std::vector<std::shared_ptr<SocialUser>>& friends, const std::string& network,
                               int32_t requestId);
    void makeFriendsStatsRequest();
    Fdn::Value getLeaderboard(int32_t requestId) const;
    void setLeaderboard(const Fdn::Value& leaderboard, int32_t requestId);
    std::vector<std::string> getRequestIdsFromFriendsLeaderboardQueue() const;
    // Drops the stat type and period kept for each request id, so a reply still on its way can no
    // longer be matched through this queue.
    void clearFriendsLeaderboardQueue() { friendsLBQ.Clear(); }
    void didReceiveUserInfo(std::vector<std::shared_ptr<SocialUser>> users, const std::string& network);

    // Post parameters: setPostParams encodes each key and value once, "key=value&" each.
    void setPostParamsData(const OptText& text);

    // Facebook.
    bool isConnected() const { return mFacebookAgent && mFacebookAgent->isConnected(); }
    bool isFbFriendListFresh() const;
    void savePrevFBUid(const std::string& facebookId);
    OptText loadPrevFBUid();

    // The error dictionary of the Facebook and Gmail failure events.
    static Fdn::Value FacebookErrorDict(int32_t code);

    // Fields the core's requests read and write.
    std::shared_ptr<FacebookUser> mUser;
    std::string fbAccessToken;
    std::string fbuid;
    int32_t requestId = 0;
    bool renewToken = false;
    std::vector<std::shared_ptr<FacebookUser>> fbFriendsArray;
    // No value means that no update has been recorded, so "never" needs no special date.
    std::optional<Fdn::Date> friendsLastUpdatedTime;
    std::optional<Fdn::Date> fbFriendsLastUpdatedTime;
    OptText friendId, opponentId, templateId, language;
    std::vector<std::shared_ptr<SocialUser>> friendsArray;
    OptText params;
    std::vector<std::shared_ptr<SocialAchievement>> achievementTypes;
    Fdn::Dictionary leaderboardsIndex;
    // The ids are keys in text form: request 57 sits under "57".
    Fdn::Dictionary friendsLBQ;  // request id text -> {"statType", "period"}
    Fdn::Dictionary friendsIdsQ;
    std::string socialNetworkAuthToken;  // never logged
    // No value and an empty array are different states here: nothing collected yet, against a list
    // that came out empty.
    std::optional<Fdn::Array> socialFriendsListFromSocialNetwork;
    std::optional<Fdn::Array> socialFriendApplicationIdsToAskTempest;
    std::optional<Fdn::Array> socialFriendTempestIds;
    // Shared ownership: whoever holds this pointer keeps the user object alive after the session
    // lets go of it.
    std::shared_ptr<SocialUser> socialCurrentUser;
    std::string applicationUserId;
    bool socialNetworkIsConnected = false;

private:
    // FacebookAgentDelegate
    void userLoggedIn(const Fdn::Value& row, const std::string& accessToken) override;
    // Failure and cancellation come in through separate callbacks. Permission and post results
    // differ: there a bool in the finished callback carries the failure.
    void userLogInFailed() override;
    void userLogInCancelled() override;
    void userLoggedOut() override;
    void getFriendsFinished(const Fdn::Value& rows) override;
    void getFriendsFailed() override;
    void getUsersInfoFinished(const Fdn::Value& rows) override;
    void getUsersInfoFailed() override;
    // The bool is the answer itself, not a success flag; a request that went wrong comes in
    // through getLikeFailed().
    void getLikeFinished(bool liked) override;
    void getLikeFailed() override;
    void askPermissionFinished(bool success, int32_t kind) override;
    void askPermissionCancelled(int32_t kind) override;
    void postStreamFBFinished(bool success) override;
    void postStreamFBCancelled() override;
    void fbDialogFailed() override;
    void fbDialogCancelled() override;
    void dialogWillAppear() override;
    void dialogWillDisappear() override;
    void fbTokenExpired() override;
    // GoogleAgentDelegate
    void contactsFetched(const std::vector<std::shared_ptr<GoogleUser>>& contacts) override;
    void contactsFetchedError() override;

    // The line goes to the debug log as it stands, with nothing masked, so no session key or
    // access token may be put into it.
    void Log(const std::string& line) { mFoundation.Log().Debug(line); }
    void Send(SocialEvent event, int32_t id, const Fdn::Value& data = Fdn::Value()) {
        mCore.SendEventToGame(event, id, data);
    }

    // References, not owned: the three objects behind them must outlive the session.
    ISocialCore& mCore;
    Fdn::FoundationContext& mFoundation;
    QZ::Platform::Services::PlatformServices& mServices;
    // Each agent calls back into this session as its delegate and so must not outlive it; sole
    // ownership here sees to that.
    std::unique_ptr<FacebookAgent> mFacebookAgent;
    std::unique_ptr<GoogleAgent> mGoogleAgent;
    // No value means that no permissions were set, which stays distinct from an empty list.
    std::optional<std::vector<std::string>> mPermissions;
    QZ::Platform::RunLoop::TimerId mRenewTokenTimer = 0;
    OptText mPlatform, mGameVersion, mFriendsList, mCurrentStatType, mCurrentPeriod, mAchievementsUserId,
        mAchievementTypeCode;
    std::string mTqSessionKey;  // never logged
    int32_t mFbLoginRequestId = 0;
};

}  // namespace QZ::Social
