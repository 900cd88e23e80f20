// The account layer: its entry points and refusals, the token renewal on the virtual clock, the
// replies of tools/fake_social_server.py as a golden stream, and answers held back until the
// friend list is known.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;
using QZTest::SocialServer;
using QZTest::Show;

// A signed-in account on a bare context.
struct Offline {
    Offline() {
        loop.UseVirtualClock(1767000000);
        context.SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
        });
        context.CheckMTXController();
        context.GetController().requestsQ.clear();  // the start's director request
        context.GetCoreUserInfo()->m_iHWID = 1234;
    }
    // One completion pass; nothing queued is sent from this bare context.
    void Pass() {
        context.GetController().requestsQ.clear();
        loop.Advance(0.15);
    }
    void SignIn(const char* token = "tok") {
        account().KappaInit();
        account().SetSignedIn(true);
        account().KappaSetAuthToken(std::string(token));
        account().Session().mKeystoneId = 4242;
    }
    KappaAccount& account() { return context.GetKappaAccount(); }

    RunLoop loop;
    SocialContext context{loop};
    std::vector<std::string> heard;
};

TEST(KappaAccount, EntryPointsAndTheirRefusals) {
    Offline f;
    KappaAccount& a = f.account();
    const auto all = [&] {
        return std::vector<int32_t>{a.KappaAuthenticateWithToken("u1", "enc"), a.KappaGetAuthTokenForUid("u1", "enc"),
                                    a.KappaChangePassword("pw"), a.KappaDeleteFriend(11), a.KappaBlockUser(11),
                                    a.KappaRetrieveInvitations(), a.KappaSetProfileVisibility(4), a.KappaGetAvailableUsername("7"),
                                    a.KappaMapFacebookUser("fb"), a.KappaReportUser(11, "spam", std::nullopt)};
    };
    for (const int32_t id : all()) EXPECT_EQ(id, -1);
    EXPECT_FALSE(f.context.IsNimbusInitialized());

    // Initialised, nobody signed in: only the sign-in and public types go.
    a.KappaInit();
    f.context.UpdateLoginInProgress(true);
    a.KappaInit();  // changes nothing, not even the login counter
    EXPECT_TRUE(f.context.IsLoginInProgress());
    EXPECT_EQ(f.context.GetCoreModule(0x10000), a.Module());
    const std::vector<int32_t> signedOut = all();
    const bool needsSignIn[] = {false, false, true, true, true, true, true, false, true, true};
    for (size_t i = 0; i < signedOut.size(); ++i)
        if (needsSignIn[i])
            EXPECT_EQ(signedOut[i], -2) << i;
        else
            EXPECT_GT(signedOut[i], 0) << i;
    EXPECT_EQ(a.KappaLogout(), 0);

    // A password change needs a token that is not empty.
    f.SignIn("");
    EXPECT_EQ(a.KappaChangePassword("pw"), -2);
    EXPECT_GT(a.KappaDeleteFriend(11), 0);
    a.KappaSetAuthToken(std::string("tok"));
    for (const int32_t id : all()) EXPECT_GT(id, 0);
    EXPECT_EQ(f.context.GetNimbusAuthToken(), std::optional<std::string>("tok"));

    // Without an encrypted token: 264 at once, 163 on the next pass, both under id 0.
    f.heard.clear();
    EXPECT_EQ(a.KappaGetAuthTokenForUid("u1", ""), 0);
    ASSERT_EQ(f.heard.size(), 1u);
    EXPECT_EQ(f.heard[0].rfind("264 0 {", 0), 0u) << f.heard[0];
    EXPECT_NE(f.heard[0].find("errorCode: -1,"), std::string::npos) << f.heard[0];
    EXPECT_EQ(a.KappaAuthenticateWithToken("u1", std::nullopt), 0);
    EXPECT_EQ(f.heard.size(), 1u);
    f.Pass();
    ASSERT_EQ(f.heard.size(), 2u);
    EXPECT_EQ(f.heard[1].rfind("163 0 {", 0), 0u) << f.heard[1];
    EXPECT_NE(f.heard[1].find("errorCode: -1009,"), std::string::npos) << f.heard[1];

    // Nobody on this context: keystone id "0", an app user.
    auto user = a.KappaGetCurrentUser();
    EXPECT_EQ(user->keystoneId, std::optional<std::string>("4242"));
    EXPECT_EQ(a.KappaLogout(), 1);
    EXPECT_FALSE(a.KappaIsSignedIn());
    EXPECT_FALSE(a.KappaGetAuthToken());
    EXPECT_TRUE(a.KappaGetAuthTokenTime());  // kept
    user = f.context.GetNimbusCurrentUser();
    EXPECT_EQ(user->keystoneId, std::optional<std::string>("0"));
    EXPECT_EQ(user->is_app_user, 2);

    // After the shutdown every entry point refuses again; the friend ids start the module.
    f.SignIn();
    EXPECT_EQ(f.context.ShutdownNimbus(), 1);
    EXPECT_EQ(f.context.GetCoreModule(0x10000), nullptr);
    for (const int32_t id : all()) EXPECT_EQ(id, -1);
    f.heard.clear();
    const int32_t refused = a.KappaGetFriendIds();
    EXPECT_TRUE(a.KappaIsInitialized());
    EXPECT_TRUE(a.KappaIsSignedIn());  // the shutdown leaves the flag, but the token went
    EXPECT_GT(refused, 0);
    f.Pass();
    ASSERT_EQ(f.heard.size(), 1u);
    EXPECT_EQ(f.heard[0].rfind("273 " + std::to_string(refused) + " {", 0), 0u) << f.heard[0];
    EXPECT_NE(f.heard[0].find("errorCode: -21003"), std::string::npos);
    // The forward's refusal is a delayed 240.
    a.KappaLogout();
    const int32_t report = f.context.ReportNimbusUser(11, 3, "spam", std::nullopt);
    f.Pass();
    EXPECT_EQ(f.heard.back().rfind("240 " + std::to_string(report) + " {", 0), 0u) << f.heard.back();
}

// The core's account requests: refused ones fail a pass later with "-21003"; the others queue
// their type.
TEST(KappaAccount, PublicRequestsAndTheirRefusals) {
    Offline f;
    SocialContext& c = f.context;
    struct Case {
        const char* mName;
        std::function<int32_t()> mCall;
        int mFailure;  // 0: never refused
        int mType;
    };
    const std::vector<Case> cases = {
        {"delete", [&] { return c.RequestDeleteFriend(11); }, 204, 23},
        {"invite", [&] { return c.RequestInviteFriend(11, 3); }, 101, 24},
        {"confirm", [&] { return c.RequestConfirmInvitation(12); }, 200, 25},
        {"reject", [&] { return c.RejectInvitation(12); }, 202, 26},
        {"received", [&] { return c.RequestReceivedInvites(); }, 172, 27},
        {"sent", [&] { return c.RequestSentInvites(); }, 170, 28},
        {"block", [&] { return c.BlockUser(13); }, 208, 30},
        {"unblock", [&] { return c.UnblockUser(13); }, 210, 31},
        {"facebook opt-in", [&] { return c.GetFacebookOptinStatus(); }, 216, 34},
        {"change facebook opt-in", [&] { return c.ChangeFacebookOptinStatus(true); }, 218, 35},
        {"galleries", [&] { return c.RequestAvatarGalleries(std::string("de")); }, 222, 36},
        {"e-mail opt-in", [&] { return c.GetEmailOptinStatus(); }, 174, 40},
        {"discoverability", [&] { return c.ChangeEmailDiscoverability(false); }, 226, 41},
        {"change e-mail opt-in", [&] { return c.ChangeEmailOptinStatus(4); }, 228, 42},
        {"friend visibility", [&] { return c.RequestFriendProfileVisibility("11"); }, 256, 45},
        {"visibility", [&] { return c.RequestProfileVisibility(); }, 180, 46},
        {"set visibility", [&] { return c.SetProfileVisibility(1); }, 258, 47},
        {"password", [&] { return c.ChangeKappaPassword("n3w"); }, 195, 22},
        {"report", [&] { return c.ReportNimbusUser(13, 2, "spam", std::nullopt); }, 240, 44},
        {"registered", [&] { return c.GetRegisteredUsersByEmail({Value("a@x.test")}); }, 0, 5},
        {"user name", [&] { return c.IsUsernameAvailable("ann"); }, 0, 6},
        {"search", [&] { return c.SearchUserByEmailOrUsername("ann", 0); }, 0, 9},
        {"forgot", [&] { return c.ForgotPassword("a@x.test"); }, 0, 10},
        {"document", [&] { return c.GetDocument("tos"); }, 0, 15},
        {"facebook search", [&] { return c.SearchUsersByFacebookIds({Value("fb1")}); }, 0, 33},
        {"e-mail search", [&] { return c.SearchUsersByEmails({Value("a@x.test")}); }, 0, 43},
        {"available", [&] { return c.GetAvailableUsername("4242"); }, 0, 48},
    };
    CoreController& controller = c.GetController();
    const auto queuedType = [&]() -> int {
        if (controller.requestsQ.size() != 1) return -1;
        const int type = controller.requestsQ[0].Get("moduleState").IntValue();
        controller.requestsQ.clear();
        return type;
    };
    for (const Case& test : cases) {
        f.heard.clear();
        const int32_t id = test.mCall();
        EXPECT_GT(id, 0) << test.mName;
        if (test.mFailure) {
            EXPECT_EQ(queuedType(), -1) << test.mName;
            f.Pass();
            ASSERT_EQ(f.heard.size(), 1u) << test.mName;
            EXPECT_EQ(f.heard[0].rfind(std::to_string(test.mFailure) + " " + std::to_string(id) + " {", 0), 0u) << f.heard[0];
            EXPECT_NE(f.heard[0].find("errorCode: -21003"), std::string::npos) << f.heard[0];
        } else {
            EXPECT_EQ(queuedType(), test.mType) << test.mName;
        }
    }
    // Nobody to sign out and no force: the anonymous sign-in starts nothing.
    f.heard.clear();
    const int32_t anonymous = c.AnonymousLogin(false);
    EXPECT_EQ(c.GetChainedRequestManager().ChainCount(), 1u);  // the delayed refusal only
    f.Pass();
    ASSERT_EQ(f.heard.size(), 1u);
    EXPECT_EQ(f.heard[0].rfind("112 " + std::to_string(anonymous) + " {", 0), 0u) << f.heard[0];
    f.SignIn();
    f.heard.clear();
    for (const Case& test : cases) {
        EXPECT_GT(test.mCall(), 0) << test.mName;
        EXPECT_EQ(queuedType(), test.mType) << test.mName;
    }
    // The invitation's source and the user-name namespace reach the wire.
    c.RequestInviteFriend(11, 2);
    EXPECT_EQ(controller.requestsQ[0].Get("requestHeaders")["source"].Describe(), "googlecontact");
    controller.requestsQ.clear();
    c.RequestInviteFriend(11, 7);
    EXPECT_FALSE(controller.requestsQ[0].Get("requestHeaders").GetDictionary().Contains("source"));
    controller.requestsQ.clear();
    c.IsUsernameAvailable("ann b");
    EXPECT_NE(controller.requestsQ[0].Get("url").String().find("userName=ann%20b&namespace=cem_qz_id"), std::string::npos);
    controller.requestsQ.clear();
    EXPECT_TRUE(f.heard.empty());
}

// Parked replies come back in order; a failed friend-id fetch delivers them as failures without
// parking them again.
TEST(KappaAccount, ParkedRepliesAndTheirRelease) {
    Offline f;
    FriendListDependentRequestMgr manager;
    std::vector<std::string> released;
    manager.setEventHandler([&](SocialEvent event, int32_t id, const Value& data, bool delayed) {
        released.push_back(std::to_string(int(event)) + "/" + std::to_string(id) + "/" + data.Describe() + (delayed ? "!" : ""));
        // A handler parking again during a release waits for the next one.
        if (id == 2 && released.size() < 4) manager.addDependentRequestWithEventId(SocialEvent(191), SocialEvent(192), 2, Value("again"));
    });
    manager.addDependentRequestWithEventId(SocialEvent(184), SocialEvent(183), 1, Value("a"));
    manager.addDependentRequestWithEventId(SocialEvent(191), SocialEvent(192), 2, Value("b"));
    manager.friendListUpdated();
    EXPECT_EQ(released, (std::vector<std::string>{"184/1/a", "191/2/b"}));
    EXPECT_EQ(manager.PendingCount(), 1u);
    manager.friendListUpdateError();
    EXPECT_EQ(released.back(), "192/2/again");

    // Signed in with no friend list: a search answer waits; a failed fetch (273) releases it as a
    // failure, with no second fetch.
    f.SignIn();
    KappaAccount& a = f.account();
    CoreController& controller = f.context.GetController();
    controller.StopMTXTimer();
    controller.requestsQ.clear();
    Dictionary reply;
    reply.Set("resultCode", 0);
    a.KappaModuleEventHandler(SocialEvent(191), 77, Value(reply), false);
    EXPECT_EQ(a.FriendListManager().PendingCount(), 1u);
    ASSERT_EQ(controller.requestsQ.size(), 1u);
    const int32_t fetch = controller.requestsQ[0].Get("requestId").IntValue();
    EXPECT_TRUE(f.heard.empty());
    a.KappaModuleEventHandler(SocialEvent(273), fetch, Value(), false);
    EXPECT_EQ(a.FriendListManager().PendingCount(), 0u);
    EXPECT_EQ(controller.requestsQ.size(), 1u);
    ASSERT_EQ(f.heard.size(), 1u);
    EXPECT_EQ(f.heard[0], "192 77 {resultCode: 0, userInfo: []}");
}

// The renewal's timer on the virtual clock.
TEST(KappaAccount, RenewalOnActivation) {
    QZTest::TempDir dir;
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    FoundationContext foundation(loop, {dir.Path(), dir.Path(), dir.Path()});
    foundation.Log().SetSink([](const std::string&) {});
    SocialContext context(foundation);
    context.SetCoreUserInfo(std::make_shared<CoreUserInfo>());
    context.GetCoreUserInfo()->m_QZUID = "u1";
    KappaAccount& a = context.GetKappaAccount();
    int autoLogins = 0;
    std::vector<std::string> renewals;
    a.SetHooks({[&](const std::optional<std::string>& uid, const std::string& token) {
                    renewals.push_back(uid.value_or("nil") + " " + token);
                },
                [&] { ++autoLogins; }, nullptr, nullptr});
    a.KappaInit();
    a.SetSignedIn(true);
    a.KappaSetAuthToken(std::string("tok"));

    // The wall clock may be set while the token ages: set back a day, the token still expires
    // after 1200 s; set forward with little time passed (a machine that slept), it has expired.
    const struct {
        double mAge;
        double mArmed;      // -1: the automatic sign-in instead
        double mWallShift;  // the wall clock set by this much, no time passing
    } cases[] = {{1100, 40, 0},  {1150, 50, 0},  {10, 1130, 0},         {1200, -1, 0},
                 {5000, -1, 0},  {1100, 40, -86400}, {1200, -1, -86400}, {100, -1, 3600}};
    for (const auto& c : cases) {
        a.KappaSetAuthToken(std::string("tok"));
        a.KappaStopTokenRenewal();
        loop.Advance(c.mAge);
        loop.UseVirtualClock(loop.GetClock().Now() + c.mWallShift);
        const int before = autoLogins;
        a.OnApplicationActive();
        if (c.mArmed < 0) {
            EXPECT_EQ(autoLogins, before + 1) << c.mAge << " " << c.mWallShift;
        } else {
            EXPECT_EQ(autoLogins, before) << c.mAge << " " << c.mWallShift;
            EXPECT_DOUBLE_EQ(a.Renewer().SecondsUntilRenewal(), c.mArmed) << c.mAge << " " << c.mWallShift;
        }
    }
    // Without an encrypted token the timer fires to no effect; twice reset is one timer.
    a.KappaStopTokenRenewal();
    const size_t timers = loop.TimerCount();
    a.KappaResetTokenRenewal();
    a.KappaResetTokenRenewal();
    EXPECT_EQ(loop.TimerCount(), timers + 1);
    loop.Advance(1140);
    EXPECT_TRUE(renewals.empty());
    // With one, and no login running, the renewal starts.
    context.GetKappaData()->setEncryptedToken(std::string("enc-1"));
    a.KappaResetTokenRenewal();
    context.UpdateLoginInProgress(true);
    loop.Advance(1140);
    EXPECT_TRUE(renewals.empty());
    context.ResetLoginInProgress();
    a.KappaResetTokenRenewal();
    loop.Advance(1139);
    EXPECT_TRUE(renewals.empty());
    loop.Advance(1);
    EXPECT_EQ(renewals, (std::vector<std::string>{"u1 enc-1"}));
    // A logout stops it; an activation signed out arms nothing.
    a.KappaResetTokenRenewal();
    a.KappaLogout();
    EXPECT_FALSE(a.Renewer().IsArmed());
    a.OnApplicationActive();
    EXPECT_FALSE(a.Renewer().IsArmed());
}

class KappaServerTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        const std::string base = mServer.Url("");
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem",
                                               "{\"CFBundleVersion\": \"1.2.0\", \"SocialDeployment\": {\"friends\": {\"live\": \"" +
                                                   base + "\"}, \"avatar\": {\"live\": \"" + base + "\"}}}"));
        mFoundation = std::make_unique<FoundationContext>(
            mLoop, QZ::Platform::Foundation::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([](const std::string&) {});
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        user->m_DeviceId = "DEV1";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        c.mBases.mUser = base;
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
        });
        KappaAccount& a = Account();
        a.KappaInit();
        a.SetSignedIn(true);
        a.KappaSetAuthToken(std::string("tok/authtoken/1"));
        a.Session().mKeystoneId = 4242;
    }
    KappaAccount& Account() { return mSocial->GetKappaAccount(); }
    // The event heard for the request, as "event data".
    std::string Await(int32_t requestId) {
        std::string found;
        mLoop.RunUntil([&] { return !(found = QZTest::TakeHeard(mHeard, requestId)).empty(); }, 20);
        return found;
    }
    size_t Logged(const std::string& line) const { return mServer.Count(line); }

    QZTest::TempDir mDir;
    SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key"};
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<std::string> mHeard;
};

TEST_F(KappaServerTest, RepliesAsAGoldenStream) {
    KappaAccount& a = Account();
    // The replies as the account layer builds them, without the chains that complete their users.
    a.GetHooks().mStartInviteGetUserInfo = nullptr;
    a.GetHooks().mStartRegisteredUsersByFacebookId = nullptr;
    QZMTX_KAPPAModule& m = *a.Module();
    // All queued at once, printed in the order asked.
    std::vector<std::pair<std::string, int32_t>> steps;
    const auto step = [&](const char* what, int32_t requestId) {
        EXPECT_GT(requestId, 0) << what;
        steps.emplace_back(what, requestId);
    };
    step("received invitations", a.KappaRetrieveInvitations());
    step("sent invitations", a.KappaGetPendingFriends());
    step("galleries", a.KappaGetAvatarGalleries("de_DE"));
    step("avatars", a.KappaGetGalleryAvatars(3, std::nullopt, std::nullopt));
    step("user avatars", a.KappaGetAvatarsByUserIds({"11", "12"}));
    step("facebook opt-in", a.KappaGetFacebookOptinStatus());
    step("e-mail opt-in", a.KappaGetEmailOptinStatus());
    step("block", a.KappaBlockUser(13));
    step("delete", a.KappaDeleteFriend(11));
    step("unblock, no XML", a.KappaUnblockUser(13));
    step("JSON without a result code", m.ForgotPassword("ann@x.test"));
    step("failed JSON", m.GetDocument("tos", "de"));
    step("friend visibility", a.KappaGetFriendProfileVisibility("11"));
    step("own visibility", a.KappaGetProfileVisibility());
    step("set visibility", a.KappaSetProfileVisibility(4));
    step("facebook search", m.SearchUsersByFacebookIds({Value("fb1"), Value("fb2")}));
    std::string stream;
    for (const auto& [what, requestId] : steps) stream += what + ": " + Await(requestId) + "\n";
    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/kappa_replies.golden");
    EXPECT_EQ(stream, std::string(golden.begin(), golden.end())) << stream;
    // The header carries the token without its marker; the query keeps it, encoded once.
    EXPECT_EQ(Logged("H AuthToken: tok1\n"), 11u);
    EXPECT_EQ(Logged("authToken=tok%2Fauthtoken%2F1"), 0u);
    EXPECT_EQ(Logged("REQUEST GET /friends/retrieveInvitation?appVer=1.2.0&appLang=en&keystoneId=4242\n"), 1u);
    // The received invitations are recorded for the badge.
    EXPECT_TRUE(mSocial->GetKappaData()->InvitesCached());
}

// A search answer over a stale friend list waits for one friend-id fetch, then arrives with the
// friend flags; the friend count goes to telemetry once per login.
TEST_F(KappaServerTest, SearchWaitsForTheFriendList) {
    KappaAccount& a = Account();
    const auto friendCountEvents = [&] {
        size_t count = 0;
        if (const auto& data = mSocial->GetCoreUserInfo()->m_TrackingData)
            for (const auto& [key, event] : data->Entries()) count += event["eventType"].Describe() == "80040";
        return count;
    };
    EXPECT_TRUE(mSocial->GetKappaData()->isFriendListStale());
    const int32_t search = a.Module()->SearchUserByEmailOrUsername("ann", 1);
    EXPECT_EQ(Await(search),
              "191 {resultCode: 0, userInfo: [user(11 ann nil friend 2), user(13 bob nil friend 1), user(12 cy nil friend 2)]}");
    EXPECT_EQ(Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds"), 1u);
    EXPECT_EQ(Logged("REQUEST GET /user/api/core/searchUserByEmailOrUsername"), 1u);
    EXPECT_EQ(mSocial->GetKappaData()->getFriendIdList(), std::optional<TextList>(TextList{"11", "12"}));
    EXPECT_EQ(friendCountEvents(), 1u);

    // Fresh now: the next search is delivered at once; a second fetch logs no second count.
    const int32_t again = a.Module()->SearchUserByEmailOrUsername("ann", 2);
    EXPECT_NE(Await(again).find("friend 2"), std::string::npos);
    EXPECT_EQ(Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds"), 1u);
    const int32_t fetch = a.KappaGetFriendIds();
    mLoop.RunUntil([&] { return Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds") == 2; }, 20);
    mLoop.RunUntil([&] { return !mSocial->GetController().HoldsRequestId(fetch); }, 20);
    EXPECT_EQ(friendCountEvents(), 1u);
    for (const std::string& line : mHeard) EXPECT_NE(line.rfind("27", 0), 0u) << line;  // the ids reach no listener
}

}  // namespace
