// The friends, invitation, Facebook-friends and contacts chains end to end against
// tools/fake_social_server.py (tests/data/social/friends/routes.json, the game backend's user list
// in tempest_routes.json) over TLS on the virtual
// clock: the requests as the server logged them and the events the chains end with. The social
// session's Facebook and contacts agents run over the services' fakes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/ProfileChains.h"
#include "social/core/SocialContext.h"
#include "social/core/SocialInfoChains.h"
#include "social/data/FacebookUser.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZTest::Show;
using QZTest::SocialServer;

Value Json(const std::string& text) {
    const auto value = QZ::Platform::Foundation::ValueFromJson(text);
    EXPECT_TRUE(value.Ok()) << text;
    return value.value;
}

class FriendsChainsServerTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/friends/routes.json",
                           QZ_TEST_DATA_DIR "/social/friends/tempest_routes.json"}));
        mLoop.UseVirtualClock(1767000000);
        mCore = std::make_unique<QZTest::CoreOnServer>(mLoop, mDir.Path(), mLog);
        mFakes = std::make_unique<QZTest::FakeServices>(mCore->foundation, mCore->services);
        auto user = QZTest::KnownDevice("DEV1");
        user->m_iAppProdId = 88;
        user->m_QZUID = "u1";
        user->m_LangCode = "de";
        mCore->Start(user, mServer->Url(""));
        mSocial = &mCore->social;
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
            mHeardData.push_back(data);
        });
    }
    // Signed in with a friend list fresh from the server.
    void SignIn() {
        mCore->SignIn(4242, "tok1");
        Cache().setCachedAllFriendsIds(std::vector<std::string>{"21"});
    }
    QZMTX_KAPPAData& Cache() { return *mSocial->GetKappaData(); }
    Social_Info& Session() { return *mSocial->GetSocialInfo(); }
    // Real time for the sockets, virtual time for the timers, until `done` or 20 real seconds.
    bool Run(const std::function<bool()>& done) {
        return mLoop.RunUntil(
            [&] {
                if (done()) return true;
                mLoop.Advance(0.05);
                return done();
            },
            20);
    }
    // The first event heard for the request, as "event data" (taken); "" when none came in time.
    std::string Await(int32_t requestId) {
        const std::string infix = " " + std::to_string(requestId) + " ";
        std::string found;
        Run(
            [&] {
                for (size_t i = 0; i < mHeard.size(); ++i)
                    if (const size_t at = mHeard[i].find(infix); at != std::string::npos && at < 4) {
                        found = mHeard[i].substr(0, at) + " " + mHeard[i].substr(at + infix.size());
                        mLastData = mHeardData[i];
                        mHeard.erase(mHeard.begin() + i);
                        mHeardData.erase(mHeardData.begin() + i);
                        return true;
                    }
                return false;
            });
        return found;
    }
    size_t Logged(const std::string& line) const { return mServer->Logged(line).size(); }
    // The body of the first request logged whose line begins so, as JSON.
    Value LoggedBody(const std::string& request) const { return Json(mServer->BodyOf(request)); }

    std::unique_ptr<QZTest::FakeServices> mFakes;
    SocialContext* mSocial = nullptr;
    std::vector<std::string> mHeard;
    std::vector<Value> mHeardData;
    Value mLastData;
};

TEST_F(FriendsChainsServerTest, FriendListAppUsersAndInvitations) {
    SignIn();
    // A friend list younger than 1200 s: only the friends' records are asked for.
    EXPECT_EQ(Await(mSocial->GetFriendList(false)), "103 {friendsList: [user(21 dee nil friend 2)], resultCode: 0}");
    EXPECT_EQ(Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds"), 0u);
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/getUserInfo"), 1u);

    // Forced: the ids first (the records are cached now), sorted without regard to case, and
    // both invitation caches dropped.
    Cache().updateSentInvites(Value(Array{Value("31")}));
    Cache().updateReceivedInvites(Value(Array{Value("23")}));
    EXPECT_EQ(Await(mSocial->GetFriendList(true)),
              "103 {friendsList: [user(21 dee nil friend 2), user(22 Eve nil friend 2)], resultCode: 0}");
    EXPECT_EQ(Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds"), 1u);
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/getUserInfo"), 1u);
    EXPECT_TRUE(Cache().getSentInvites().IsNull());
    EXPECT_TRUE(Cache().getReceivedInvites().IsNull());

    // App users: all cached asks nothing; otherwise only the unknown ids are asked for, and an
    // app user the answer does not name stays one.
    Cache().updateIsAppUserCacheWithLatticeId(std::string("2021"), true);
    Cache().updateIsAppUserCacheWithLatticeId(std::string("2022"), false);
    EXPECT_EQ(Await(mSocial->IsAppUser({"2021", "2022"})).rfind("106 {userInfo: [", 0), 0u);
    EXPECT_EQ(Logged("REQUEST POST /drm/api/core/isAppUser"), 0u);
    EXPECT_EQ(Await(mSocial->IsAppUser({"2021", "2023", "2024"})).rfind("106 {userInfo: [", 0), 0u);
    const Value asked = LoggedBody("REQUEST POST /drm/api/core/isAppUser");
    EXPECT_EQ(Show(asked), "{clientApiVersion: 1.0.2, hwId: 1234, productId: 88, uids: [2023, 2024]}");
    EXPECT_EQ(Cache().getIsAppUserWithLatticeId("2021"), std::optional<bool>(true));
    EXPECT_EQ(Cache().getIsAppUserWithLatticeId("2023"), std::optional<bool>(false));
    EXPECT_EQ(Cache().getIsAppUserWithLatticeId("2024"), std::optional<bool>(true));

    // Received invitations with their users' records, sorted by name; the user the records
    // answer lacks keeps the invitation (nameless, first). A second look reads the cache.
    const std::string invitations =
        "171 {invitations: [IdentityReceivedInvite(23), IdentityReceivedInvite(21), IdentityReceivedInvite(22)], "
        "resultCode: 0}";
    EXPECT_EQ(Await(mSocial->GetReceivedInvites()), invitations);
    EXPECT_EQ(Await(mSocial->GetReceivedInvites()), invitations);
    EXPECT_EQ(Logged("REQUEST GET /friends/retrieveInvitation"), 1u);
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/getUserInfo"), 2u);

    // The server refuses the sent invitations' records: the chain's own error with the refusal,
    // never an error event of the records' own, nor a time-out.
    EXPECT_EQ(Await(mSocial->GetSentInvites()),
              "170 {errorType: , errorField: , errorCode: -20001, errorReason: no users, errorSeverity: }");
    EXPECT_EQ(Logged("REQUEST GET /friends/user/4242/pendingfriends"), 1u);
}

TEST_F(FriendsChainsServerTest, InviteAcceptAndDelete) {
    SignIn();
    // Refused as blocked (22011): unblocked, invited again, accepted: one 100 and one 134; the
    // friend hears of it by push, whose answer nobody hears.
    Dictionary values;
    values.Set("NAME", "Ann");
    const int32_t invite = mSocial->InviteFriend("51", 1, std::string("nimbus_push_invite"), values, {});
    EXPECT_EQ(Await(invite), "100 {error: 0}");
    EXPECT_EQ(Await(-1), "134 user(51 Fay nil friend 1)");
    EXPECT_EQ(Logged("REQUEST GET /friends/inviteFriend?appVer=1.2.0&appLang=de&keystoneId=4242&friendId=51"), 2u);
    EXPECT_EQ(Logged("REQUEST GET /friends/unblockUser?appVer=1.2.0&appLang=de&keystoneId=4242&friendId=51"), 1u);
    EXPECT_EQ(Logged("H source: mobile"), 2u);
    ASSERT_TRUE(Run([&] { return Logged("REQUEST POST /z2e/api/iphone/sendPushNotificationTemplateByUid") == 1; }));
    const Value push = LoggedBody("REQUEST POST /z2e/api/iphone/sendPushNotificationTemplateByUid");
    EXPECT_EQ(Show(push["targetUserId"]) + " " + Show(push["templateCode"]) + " " + Show(push["overrideValues"]),
              "2051 nimbus_push_invite [{name: NAME, value: Ann}]");

    // Still refused after the unblock: the refusal ends the chain; no second unblock.
    EXPECT_EQ(Await(mSocial->InviteFriend("52", 3, std::nullopt, {}, {})),
              "101 {errorType: , errorField: , errorCode: 22011, errorReason: , errorSeverity: }");
    EXPECT_EQ(Logged("REQUEST GET /friends/unblockUser?appVer=1.2.0&appLang=de&keystoneId=4242&friendId=52"), 1u);

    // Accepted: the friend hears of it by push, and the news tell of the new friendship.
    EXPECT_EQ(Await(mSocial->AcceptInvite("21", std::string("nimbus_push_accept"), {}, {})), "199 {error: 0}");
    EXPECT_EQ(Await(-1), "135 user(21 dee nil friend 2)");
    const std::string posted = "REQUEST POST /z2e/api/core/postStory";
    ASSERT_TRUE(Run([&] { return Logged(posted) == 1; }));
    const Value story = LoggedBody(posted);
    // (the user's own record is not cached here: no name of the user's own)
    EXPECT_EQ(Show(story["storyTemplateLabel"]) + " " + Show(story["overrideValues"]) + " " + Show(story["actionLinks"]),
              "nimbus_news_friendaccept [{name: USERNAME, value: }, {name: USERNAME2, value: dee}] "
              "[{action: goto, link: redirozo://friends/myfriends}]");
    EXPECT_EQ(Logged("REQUEST POST /z2e/api/iphone/sendPushNotificationTemplateByUid"), 2u);

    // An accepted invitation whose friend cannot be looked up still succeeds, and the game hears
    // of the new friend.
    const int32_t accept = mSocial->AcceptInvite("41", std::string("nimbus_push_accept"), {}, {});
    EXPECT_EQ(Await(accept), "199 {error: 0}");
    EXPECT_EQ(Await(-1), "135 user(41 nil nil friend 1)");
    EXPECT_EQ(Logged("REQUEST GET /friends/confirmInvitation?appVer=1.2.0&appLang=de&keystoneId=4242&friendId=41"), 1u);
    EXPECT_EQ(Logged("REQUEST GET /avatar/user/4242/avatars"), 1u);  // the first acceptance's only

    // A removed friend is told to the game.
    EXPECT_EQ(Await(mSocial->DeleteFriend("51")), "203 {error: 0}");
    EXPECT_EQ(Await(-1), "136 user(51 Fay nil friend 1)");
    EXPECT_EQ(mHeard, std::vector<std::string>());  // no second 100 or 134
    EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
}

// A chain running under a request id that waits for one event of it and keeps what it got.
class EventWaiter final : public ChainedRequest {
public:
    EventWaiter(int32_t requestId, SocialEvent event) : ChainedRequest(requestId, event, event), mRequestId(requestId), mEvent(event) {}
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return mGot.empty() && requestId == mRequestId && event == mEvent;
    }
    void handleResponseFromRequestId(int32_t, SocialEvent event, const Value& data) override {
        mGot = std::to_string(int(event)) + " " + Show(data);
    }
    bool isComplete() const override { return !mGot.empty(); }
    void sendCompleteEvent(ChainedRequestManager& manager) override { finishChainedRequest(manager); }

    const int32_t mRequestId;
    const SocialEvent mEvent;
    std::string mGot;
};

// The session's friend list: on success it goes to the session, which asks the game backend for
// the friends' ids under the chain's id; on failure the requests waiting for the friends
// leaderboard get the error event (a chain waiting for one of them first), and their queue empties.
TEST_F(FriendsChainsServerTest, SessionFriendListToTheSessionOrItsLeaderboardRequests) {
    SignIn();
    const auto Start = [&] {
        // The ids given are not used: the list is the signed-in user's.
        return StartChain(*mSocial, std::make_shared<CRSocialInfoGetFriendInfo>(*mSocial, IdList{"99"}, IdList{"2099"}),
                          80, 81);
    };
    const int32_t listed = Start();
    EXPECT_EQ(Await(listed), "103 {friendsList: [user(21 dee nil friend 2)]}");
    EXPECT_NE(mServer->BodyOf("REQUEST POST /tq/userlist").find("applicationUserIds=2021"), std::string::npos);
    ASSERT_EQ(Session().friendsArray.size(), 1u);
    EXPECT_EQ(Session().friendsArray[0]->tempestUserId, std::optional<std::string>("t-21"));
    EXPECT_EQ(Session().requestId, listed);
    EXPECT_FALSE(mSocial->RequestIds().Contains(listed));
    EXPECT_EQ(mHeard, std::vector<std::string>());

    // The friends' records fail.
    Cache().setCachedAllFriendsIds(std::vector<std::string>{"41"});
    Dictionary stat;
    stat.Set("statType", "goals");
    stat.Set("period", "week");
    for (const int32_t id : {mSocial->getNextRequestId(), mSocial->getNextRequestId()})
        Session().friendsLBQ.Set(std::to_string(id), Value(stat));
    const std::vector<std::string> queued = Session().getRequestIdsFromFriendsLeaderboardQueue();
    ASSERT_EQ(queued.size(), 2u);
    const int32_t heardByGame = std::stoi(queued[0]), heardByChain = std::stoi(queued[1]);
    auto waiter = std::make_shared<EventWaiter>(heardByChain, SocialEvent(81));
    mSocial->GetChainedRequestManager().addChainedRequest(waiter);
    const int32_t failed = Start();
    const std::string error = "81 {errorType: , errorField: , errorCode: -20001, errorReason: no users, errorSeverity: }";
    EXPECT_EQ(Await(heardByGame), error);
    EXPECT_EQ(waiter->mGot, error);
    EXPECT_TRUE(Session().friendsLBQ.Empty());
    EXPECT_EQ(mHeard, std::vector<std::string>());  // nothing under the chain's own id
    EXPECT_EQ(mServer->Logged("REQUEST POST /tq/userlist").size(), 1u);
    ASSERT_TRUE(Run([&] { return mSocial->GetChainedRequestManager().ChainCount() == 0; }));
    for (const int32_t id : {failed, heardByGame, heardByChain}) EXPECT_FALSE(mSocial->RequestIds().Contains(id)) << id;
}

TEST_F(FriendsChainsServerTest, FacebookFriendsAndContacts) {
    // Contacts fetched before the account layer starts reach the game at once, unsearched.
    mFakes->mContactsFeed = Json(R"([{"title": "Ann", "email": "ann@mail.example"}, {"title": "Bob"},
                                     {"title": "Cy", "email": "cy@mail.example"}])");
    const int32_t early = mSocial->GetGoogleContacts("me@gmail.com", "pw");
    EXPECT_EQ(Await(early).rfind("231 {contactsList: [", 0), 0u);
    EXPECT_EQ(mLastData["contactsList"].GetArray().size(), 3u);
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/searchUserByEmails"), 0u);

    // Signed in: the contacts with an address are searched; all are listed, Cy with his account.
    SignIn();
    EXPECT_EQ(Await(mSocial->GetGoogleContacts("me@gmail.com", "pw")).rfind("231 {", 0), 0u);
    const Value searched = LoggedBody("REQUEST POST /user/api/core/searchUserByEmails");
    EXPECT_EQ(Show(searched["emails"]), "[ann@mail.example, cy@mail.example]");
    std::vector<std::string> matched;
    for (const Value& entry : mLastData["contactsList"].GetArray()) {
        auto contact = entry.As<GoogleUser>(GoogleUser::kClassName);
        ASSERT_TRUE(contact);
        matched.push_back(contact->title.value_or("") + ":" +
                          (contact->socialUser ? contact->socialUser->keystoneId.value_or("") : "-"));
    }
    EXPECT_EQ(matched, (std::vector<std::string>{"Ann:-", "Bob:-", "Cy:61"}));

    // A search whose transfer fails (as one timed out does) ends with 36 and no data.
    EXPECT_EQ(Await(mSocial->GetGoogleContacts("me@gmail.com", "pw")), "36 nil");

    // Facebook friends through the Facebook agent: none registered, every friend listed bare.
    const char* friends = R"([{"uid": 7, "name": "Bob"}, {"uid": 8, "name": "Cy"}, {"uid": 9, "name": "Dan"}])";
    mFakes->mSocialAnswers = {{QZTest::FakeOutcome::kSuccess, Json("[]")},
                              {QZTest::FakeOutcome::kSuccess, Json("[]")},
                              {QZTest::FakeOutcome::kSuccess, Json(R"([{"uid": 1001, "name": "Ann Example"}])")},
                              {QZTest::FakeOutcome::kSuccess, Json(friends)},
                              {QZTest::FakeOutcome::kSuccess, Json(friends)}};
    Session().initSocial("app-1");
    Session().facebookAgent()->fbLogin();
    ASSERT_TRUE(Run([&] { return Session().mUser != nullptr; }));
    // The event and each friend as "facebook id:account" ("-" for none).
    const auto FriendsMatched = [&](int32_t requestId) {
        std::string line = Await(requestId).substr(0, 2);
        for (const Value& entry : mLastData["friendsList"].GetArray()) {
            auto person = entry.As<FacebookUser>(FacebookUser::kClassName);
            line += " " + (person ? person->facebookId.value_or("") + ":" +
                                        (person->socialUser ? person->socialUser->keystoneId.value_or("") : "-")
                                  : "?");
        }
        return line;
    };
    EXPECT_EQ(FriendsMatched(mSocial->GetFacebookFriends()), "78 7:- 8:- 9:-");
    const Value facebookIds = LoggedBody("REQUEST POST /user/api/core/searchUserByFacebookIds");
    EXPECT_EQ(Show(facebookIds["facebookIds"]), "[7, 8, 9]");

    // One account found by two Facebook ids gives two records, one for each friend.
    Session().fbFriendsLastUpdatedTime.reset();
    EXPECT_EQ(FriendsMatched(mSocial->GetFacebookFriends()), "78 7:51 8:51 9:-");
    ASSERT_EQ(Session().fbFriendsArray.size(), 3u);
    EXPECT_EQ(Session().fbFriendsArray[1]->socialUser->facebookId, std::optional<std::string>("8"));

    // A failed search is a failure (79), and the session keeps no friends.
    mFakes->mSocialAnswers = {{QZTest::FakeOutcome::kSuccess, Json(R"([{"uid": 10, "name": "Eli"}])")}};
    Session().fbFriendsLastUpdatedTime.reset();
    EXPECT_EQ(Await(mSocial->GetFacebookFriends()), "79 nil");
    EXPECT_TRUE(Session().fbFriendsArray.empty());
    EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
}

}  // namespace
