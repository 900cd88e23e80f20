// The social session and its Facebook agent over the services' fakes, on a virtual clock.
#include "social/data/Social_Info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;
using QZTest::FakeOutcome;
using Answer = QZTest::FakeServices::SocialAnswer;

// The fixture starts its virtual clock here and StoreSession adds its lifetime to the same value,
// so a lifetime of -10 is an expiry ten seconds in the past.
constexpr double kSocialSessionStart = 1767000000;

// Text that does not parse fails the test with the parser's error but does not stop it; the
// result's value is returned as it is.
Value SocialSessionJson(const std::string& text) {
    const Result<Value> value = ValueFromJson(text);
    EXPECT_TRUE(value.Ok()) << value.error << " in " << text;
    return value.value;
}

// The JSON is the whole list of rows, so Row("[]") is a successful answer without rows, which is a
// different case from Fails().
Answer Row(const std::string& json) { return {FakeOutcome::kSuccess, SocialSessionJson(json)}; }
Answer Fails() { return {FakeOutcome::kFailure, Value()}; }
// The uid is a number here, while the tests expect the text "1001" back, so the row also covers
// that conversion.
const char* kOwnRow = R"([{"uid": 1001, "name": "Ann Example", "first_name": "Ann", "sex": "female"}])";

// The declaration order is the construction order: foundation takes the loop, services takes
// foundation, and info takes core, foundation and services, so a member must stay below those it
// is built from.
struct SocialSessionFixture {
    SocialSessionFixture() {
        loop.UseVirtualClock(kSocialSessionStart);
        // Debug lines are switched on so that the tests that search `log` for a token look through
        // them as well.
        foundation.Log().SetDebugEnabled(true);
        foundation.Log().SetSink([this](const std::string& line) { log.push_back(line); });
        // The log is given the secret store; the plain sign-in test expects the access token's
        // line to come out as asterisks.
        foundation.Log().SetSecretStore(&foundation.Secrets());
    }
    // Lets the fakes answer, and what their answers start.
    void Turns() {
        // One answer may start the next request, as in a sign-in's two permission checks and own
        // row, so a single step is not enough. The eight steps add up to 0.08 s, which matters to
        // tests that also count seconds.
        for (int i = 0; i < 8; ++i) loop.Advance(0.01);
    }
    // Taking empties the core's list, so a later call returns what has arrived since. The data in
    // core.mEventData can still be read afterwards.
    std::vector<std::string> Events() { return core.TakeEvents(); }
    // The index of the fake's first line holding `text`, or -1.
    int LineOf(const std::string& text) const {
        // The first match wins, so a request repeated later in a test is not found this way; such
        // tests count the lines beforehand instead.
        const auto& lines = fakes.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return int(i);
        return -1;
    }
    // Puts the token and its expiry where the agent keeps them, the secret store and the defaults.
    // It has to run before initSocial, which resumes the session from them.
    void StoreSession(double lifetime) {
        foundation.Secrets().Set(FacebookAgent::kAccessTokenKey, "stored-token");
        foundation.Defaults().SetObject(FacebookAgent::kExpirationDateKey, Value(Date{kSocialSessionStart + lifetime}));
    }
    // A signed-in Facebook session from the stored token, its sign-in events taken.
    void SignedIn() {
        StoreSession(3600);
        // Answers are used in the order of the requests: offline_access check, publish_stream
        // check, own row. The two empty lists leave both permissions ungranted, which the
        // permission test relies on.
        fakes.mSocialAnswers = {Row("[]"), Row("[]"), Row(kOwnRow)};
        info.initSocial("app-1");
        Turns();
        Events();
    }

    QZTest::TempDir dir;
    RunLoop loop;
    FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    QZ::Platform::Services::PlatformServices services{foundation};
    QZTest::FakeServices fakes{foundation, services};
    QZTest::FakeSocialCore core;
    std::vector<std::string> log;
    Social_Info info{core, foundation, services};
};

TEST(FacebookAgent, PlainSignInRunsTheChecksThenTheOwnRowEvenWhenTheChecksFail) {
    SocialSessionFixture f;
    f.core.mbNimbusUserSignedIn = true;
    // This id is expected back as the second field of the sign-in event, "67 5 "; without it the
    // stored-session test sees "67 0 ".
    f.info.setFbLoginRequestId(5);
    f.info.initSocial("app-1");
    f.fakes.mSocialAnswers = {Fails(), Fails(), Row(kOwnRow)};
    f.info.facebookAgent()->fbLogin();
    f.Turns();

    const int authorize = f.LineOf("social.Authorize read_stream,offline_access,publish_stream");
    const int offline = f.LineOf("SELECT offline_access from permissions WHERE uid=me()");
    const int publish = f.LineOf("SELECT publish_stream from permissions WHERE uid=me()");
    const int own = f.LineOf("SELECT uid,name,sex,pic_square,first_name,last_name,is_app_user from user WHERE uid = me()");
    // Testing authorize against -1 is enough: each later index must be greater than the one before
    // it, so a missing line breaks the chain too.
    EXPECT_TRUE(authorize >= 0 && authorize < offline && offline < publish && publish < own)
        << authorize << " " << offline << " " << publish << " " << own;
    EXPECT_FALSE(f.info.facebookAgent()->getPermission(0));
    EXPECT_FALSE(f.info.facebookAgent()->getPermission(1));

    const auto events = f.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "setFacebookId 1001");
    // rfind with position 0 is a starts-with test; the event's remaining text is left out, and its
    // data is checked through mEventData.
    EXPECT_EQ(events[1].rfind("67 5 ", 0), 0u) << events[1];
    const Value& data = f.core.mEventData.back();
    EXPECT_EQ(data["userInfo"]["name"], Value("Ann Example"));
    const auto user = data["facebookUser"].As<FacebookUser>(FacebookUser::kClassName);
    // Stops the test when the value does not hold a FacebookUser, since the next line dereferences
    // the pointer.
    ASSERT_TRUE(user);
    EXPECT_EQ(user->facebookId, OptText("1001"));
    EXPECT_EQ(f.info.fbuid, "1001");
    EXPECT_TRUE(f.core.mbFacebookSignedIn);
    // Signing in also saves the id as the previous user's, without a call to savePrevFBUid here.
    EXPECT_EQ(f.info.loadPrevFBUid(), OptText("1001"));

    // The token is a secret: in the secret store, never in the defaults or a log line.
    EXPECT_EQ(f.foundation.Secrets().Get(FacebookAgent::kAccessTokenKey), std::optional<std::string>("fake-access-token"));
    EXPECT_TRUE(f.foundation.Defaults().ObjectForKey(FacebookAgent::kAccessTokenKey).IsNull());
    EXPECT_TRUE(f.foundation.Defaults().ObjectForKey(FacebookAgent::kExpirationDateKey).IsDate());
    for (const std::string& line : f.log) EXPECT_EQ(line.find("fake-access-token"), std::string::npos) << line;
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), "Login: Access Token: ********"), f.log.end());
}

TEST(FacebookAgent, StoredSessionResumesWithoutADialogAndExpires) {
    struct Case {
        double mLifetime;
        bool mbSignsIn;
    };
    // A lifetime of 1000 s resumes the session; -10 has run out before initSocial reads it.
    for (const Case c : {Case{1000, true}, Case{-10, false}}) {
        SocialSessionFixture f;
        f.StoreSession(c.mLifetime);
        // A granted permission may arrive as the number 1 or the text "1"; the permission dialog
        // test adds true.
        f.fakes.mSocialAnswers = {Row(R"([{"offline_access": 1}])"), Row(R"([{"publish_stream": "1"}])"), Row(kOwnRow)};
        f.info.initSocial("app-1");
        f.Turns();
        EXPECT_EQ(f.LineOf("social.Authorize"), -1);
        EXPECT_EQ(f.LineOf("social.Dialog"), -1);
        const auto events = f.Events();
        if (!c.mbSignsIn) {
            // A session that had already expired when it was loaded is dropped quietly: neither a
            // sign-in event nor the expiry event 90 is sent.
            EXPECT_TRUE(events.empty());
            EXPECT_FALSE(f.info.isConnected());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind("67 0 ", 0), 0u);
        EXPECT_TRUE(f.info.isConnected());
        EXPECT_TRUE(f.info.facebookAgent()->getPermission(0));
        EXPECT_TRUE(f.info.facebookAgent()->getPermission(1));
        // Turns has already used 0.08 s, so this reaches 999.08 s of the 1000 s lifetime and
        // nothing may be reported yet; the next second crosses it at 1000.08 s.
        f.loop.Advance(c.mLifetime - 1);
        EXPECT_TRUE(f.Events().empty());
        f.loop.Advance(1);
        EXPECT_EQ(f.Events(), std::vector<std::string>{"90 -1"});
    }
}

TEST(FacebookAgent, PublishPermissionDialogCancelledThenCompleted) {
    SocialSessionFixture f;
    f.SignedIn();
    f.info.requestId = 12;
    f.fakes.SetOutcome(FakeOutcome::kCancel);
    // Permission 0 is publish_stream and permission 1 is offline_access; the index comes back as
    // the last field of events 148, 149 and 150.
    f.info.facebookAgent()->askPermission(0);
    f.Turns();
    // Events 76 and 77 enclose the dialog and carry -1, while the cancel between them carries the
    // request id 12.
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"76 -1", "150 12 0", "77 -1"}));
    EXPECT_FALSE(f.info.facebookAgent()->getPermission(0));

    f.fakes.SetOutcome(FakeOutcome::kSuccess);
    f.fakes.mSocialAnswers = {Row(R"([{"publish_stream": true}])")};
    // The sign-in already wrote a publish_stream query, which LineOf would find first, so the new
    // lines are located by count.
    const size_t before = f.fakes.Lines().size();
    f.info.facebookAgent()->askPermission(0);
    f.Turns();
    // On success 148 follows 77, because the permission is confirmed by a query that is sent after
    // the authorization. A cancelled or failed dialog needs no query and reports before 77.
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"76 -1", "77 -1", "148 12 0"}));
    EXPECT_TRUE(f.info.facebookAgent()->getPermission(0));
    ASSERT_GE(f.fakes.Lines().size(), before + 2);
    EXPECT_EQ(f.fakes.Lines()[before], "social.Authorize publish_stream");
    EXPECT_NE(f.fakes.Lines()[before + 1].find("SELECT publish_stream"), std::string::npos);

    // Failing the dialog of another kind of request is 75; a failed offline-access dialog 149 "1".
    f.fakes.SetOutcome(FakeOutcome::kFailure);
    f.info.facebookAgent()->askPermission(1);
    f.Turns();
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"76 -1", "149 12 1", "77 -1"}));
}

TEST(FacebookAgent, StoriesSendActionLinksOnlyWhenGiven) {
    SocialSessionFixture f;
    f.SignedIn();
    f.info.requestId = 3;
    auto& agent = *f.info.facebookAgent();
    // Empty action links are left out of the request altogether instead of being sent as an empty
    // parameter.
    agent.publishFeedDirectly("{\"name\":\"Goal\"}", "");
    f.Turns();
    agent.publishFeedDirectly("{\"name\":\"Goal\"}", "[{\"text\":\"Play\"}]");
    f.Turns();
    agent.publishFeed("{\"name\":\"Goal\"}", "", "2002");
    f.Turns();
    const auto& lines = f.fakes.Lines();
    // Guards the subtractions below: the size is unsigned, so with fewer than three lines size() -
    // 3 would wrap to a huge index.
    ASSERT_GE(lines.size(), 3u);
    // Each of the three stories writes one line, so the last three lines are the bare one, the
    // linked one and the dialog, in call order.
    const std::string& bare = lines[lines.size() - 3];
    const std::string& linked = lines[lines.size() - 2];
    const std::string& dialog = lines.back();
    EXPECT_EQ(bare.rfind("social.Request stream.publish", 0), 0u);
    EXPECT_EQ(bare.find("action_links"), std::string::npos);
    EXPECT_NE(bare.find("Share on Facebook"), std::string::npos);
    EXPECT_NE(linked.find("action_links"), std::string::npos);
    EXPECT_EQ(dialog.rfind("social.Dialog stream.publish", 0), 0u);
    EXPECT_NE(dialog.find("target_id = 2002"), std::string::npos);
    // All three stories report 143 with the request id, but only the one published through the
    // dialog is enclosed by 76 and 77.
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"143 3", "143 3", "76 -1", "143 3", "77 -1"}));
}

TEST(FacebookAgent, SilentLogoutSendsNo69) {
    for (const bool silent : {true, false}) {
        SocialSessionFixture f;
        f.SignedIn();
        f.info.requestId = 8;
        f.info.facebookAgent()->fbLogout(silent);
        f.Turns();
        EXPECT_EQ(f.Events(), silent ? std::vector<std::string>{} : std::vector<std::string>{"delayed 69 8"});
        // The token is removed and the session closed in both modes; silence affects the
        // reporting.
        EXPECT_FALSE(f.foundation.Secrets().Get(FacebookAgent::kAccessTokenKey));
        EXPECT_FALSE(f.info.isConnected());
        // The expiry of a session that is gone is not reported.
        f.loop.Advance(4000);
        EXPECT_TRUE(f.Events().empty());
        if (!silent) {
            EXPECT_EQ(f.info.fbuid, "");
            EXPECT_FALSE(f.info.mUser);
            EXPECT_FALSE(f.core.mbFacebookSignedIn);
        }
    }
}

TEST(FacebookAgent, OneRequestAtATimeAndOnlyDigitIds) {
    SocialSessionFixture f;
    f.info.initSocial("app-1");
    f.info.requestId = 4;
    auto& agent = *f.info.facebookAgent();
    // One answer for each request of the test, in order: the two permission checks, the own row,
    // the friends list and the page lookup. A request added in between would shift the rest.
    f.fakes.mSocialAnswers = {Row("[]"), Row("[]"), Row(kOwnRow), Row(R"([{"uid": 7, "name": "Bob"}])"),
                              Row(R"([{"page_id": 123456}])")};
    agent.fbLogin();
    agent.getFriends();  // waits for the sign-in
    EXPECT_FALSE(agent.getLikeResult("123456"));
    // The refused request reports 147 during the call itself, before the loop is advanced, and
    // does not disturb the sign-in or the waiting friends request.
    EXPECT_EQ(f.Events(), std::vector<std::string>{"147 4 errorType=Facebook Connection Error,errorCode=-1003,errorField=,errorReason=,errorSeverity="});
    f.Turns();
    const int own = f.LineOf("WHERE uid = me()");
    const int friends = f.LineOf("SELECT uid2 FROM friend");
    // The friends query may go out only after the own row was requested, although getFriends was
    // called before any answer had arrived.
    EXPECT_TRUE(own >= 0 && own < friends);
    auto events = f.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("67 ", 0), 0u);
    EXPECT_EQ(events[1].rfind("78 4 ", 0), 0u);
    EXPECT_EQ(f.info.fbFriendsArray.size(), 1u);
    EXPECT_TRUE(f.info.isFbFriendListFresh());

    // A page id given as text matches the number the answer holds.
    EXPECT_TRUE(agent.getLikeResult("123456"));
    f.Turns();
    EXPECT_EQ(f.Events(), std::vector<std::string>{"146 4 1"});

    // The line count shows that a refused id list sends nothing, which the return value alone
    // would not prove.
    const size_t lines = f.fakes.Lines().size();
    // The ids are placed as text inside "WHERE uid IN (...)", so anything other than digits and
    // separating commas, an empty list included, has to be refused before the query is built.
    EXPECT_FALSE(agent.getUsersInfo("1,2) OR (1=1"));
    EXPECT_FALSE(agent.getUsersInfo(""));
    EXPECT_FALSE(agent.getLikeResult("1 or 1"));
    EXPECT_EQ(f.fakes.Lines().size(), lines);
    EXPECT_EQ(f.Events().size(), 1u);  // 147 once; a failed users-information request reports nothing
    EXPECT_TRUE(agent.getUsersInfo("11,22"));
    // The line is there without Turns, since an idle agent sends its request during the call.
    EXPECT_NE(f.fakes.Lines().back().find("WHERE uid IN (11,22) order by first_name"), std::string::npos);
}

// Builds the session without FakeServices, so the platform services give their own answer. The
// sign-in must then end in the failure event 68 with the login's id, not hang without an event.
TEST(FacebookAgent, ProductionSignInEndsIn68) {
    QZTest::TempDir dir;
    RunLoop loop;
    loop.UseVirtualClock(kSocialSessionStart);
    FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    QZ::Platform::Services::PlatformServices services{foundation};
    QZTest::FakeSocialCore core;
    Social_Info info(core, foundation, services);
    info.setFbLoginRequestId(2);
    info.initSocial("app-1");
    info.facebookAgent()->fbLogin();
    loop.Advance(0.01);
    const auto events = core.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("68 2 ", 0), 0u);
}

TEST(SocialSession, RenewalTimerOnTheVirtualClock) {
    struct Case {
        int32_t mLifetime;
        double mRenewAfter;
    };
    // A lifetime above 60 s renews 60 s early: 1200 gives 1140 and 61 gives 1. A lifetime of
    // exactly 60 is used whole, as subtracting would leave no delay, and zero or a negative
    // lifetime waits 30 s.
    for (const Case c : {Case{1200, 1140}, Case{60, 60}, Case{61, 1}, Case{0, 30}, Case{-5, 30}}) {
        SocialSessionFixture f;
        f.info.resetRenewTokenTimer(c.mLifetime);
        // Stopping half a second short and then stepping onto the due time pins the delay from
        // both sides.
        f.loop.Advance(c.mRenewAfter - 0.5);
        EXPECT_TRUE(f.Events().empty()) << c.mLifetime;
        f.loop.Advance(0.5);
        EXPECT_EQ(f.Events().size(), 1u) << c.mLifetime;
        EXPECT_TRUE(f.info.renewToken);
        EXPECT_FALSE(f.info.hasRenewTokenTimer());
    }

    // A second reset leaves one timer.
    SocialSessionFixture f;
    f.info.resetRenewTokenTimer(1200);
    // The second lifetime is due after 40 s and the first would be after 1140 s. The 2000 s below
    // covers both, so a timer left behind would show up as a second event.
    f.info.resetRenewTokenTimer(100);
    EXPECT_EQ(f.loop.TimerCount(), 1u);
    f.loop.Advance(2000);
    EXPECT_EQ(f.Events().size(), 1u);
}

TEST(SocialSession, RenewalMethodAndHeldBackSignInFailures) {
    for (const bool signedIn : {false, true}) {
        SocialSessionFixture f;
        f.core.mbNimbusUserSignedIn = signedIn;
        f.info.didLoginToSocialNetwork("app-9", "social-token", std::make_shared<SocialUser>());
        f.info.setTqSessionKey("key");
        // The Tempest id comes first and the Lattice id second, as the renew line below shows:
        // lattice=4242, tempest=t-9.
        ASSERT_TRUE(f.info.didReceiveGetUserIndirectWithTempestUserID("t-9", "4242"));
        f.info.getToken();
        // Whether a user is signed in decides the renewal method: "lattice" when one is,
        // "lattice_device" otherwise. getToken also starts the renewing state that the steps below
        // depend on.
        EXPECT_EQ(f.Events(), std::vector<std::string>{std::string("renew lattice=4242 tempest=t-9 method=") +
                                                       (signedIn ? "lattice" : "lattice_device") + " id=-1 events=115/116 keep"});
        EXPECT_EQ(f.core.mRenewAuthParams, "social-token");

        // While renewing, Facebook sign-in failures and cancels are held back.
        f.info.initSocial("app-1");
        f.fakes.SetOutcome(FakeOutcome::kFailure);
        f.info.facebookAgent()->fbLogin();
        f.Turns();
        f.fakes.SetOutcome(FakeOutcome::kCancel);
        f.info.facebookAgent()->fbLogin();
        f.Turns();
        EXPECT_TRUE(f.Events().empty());

        // The renewal ends (the core resets the timer, or signs out on failure): reported again.
        if (signedIn) f.info.resetRenewTokenTimer(1200);
        else f.info.didLogoutFromSocialNetwork();
        EXPECT_FALSE(f.info.renewToken);
        f.info.facebookAgent()->fbLogin();
        f.Turns();
        const auto events = f.Events();
        ASSERT_EQ(events.size(), 1u);
        // The fake is still set to cancel, so this login reports the cancel event 70; the id is 0
        // because no login id was set.
        EXPECT_EQ(events[0], "70 0");
        for (const std::string& line : f.log) EXPECT_EQ(line.find("social-token"), std::string::npos) << line;
    }
}

TEST(SocialSession, GameBackendSessionAndLatticeTempestPair) {
    SocialSessionFixture f;
    QZ::Social::SocialContext context(f.foundation);
    f.core.mpKappaData = &context.CreateKappaData();
    // The pair is refused while nobody is logged in to the social network, and accepted below once
    // the login and the session key are in place.
    EXPECT_FALSE(f.info.didReceiveGetUserIndirectWithTempestUserID("t-1", "500"));
    f.info.didLoginToSocialNetwork("app-1", "tok", SocialSessionJson(R"({"username": "ann", "keystoneId": "77"})"));
    EXPECT_EQ(f.info.getSocialCurrentUserAppId(), OptText("app-1"));
    // Logging in alone does not count as connected; the test sees it only after the session key
    // and the id pair have been added.
    EXPECT_FALSE(f.info.isSocialNetworkConnected());
    f.info.setTqSessionKey("session");
    EXPECT_TRUE(f.info.didReceiveGetUserIndirectWithTempestUserID("t-1", "500"));
    EXPECT_TRUE(f.info.isSocialNetworkConnected());
    // The accepted pair is stored in two places: the Kappa data, looked up by the Lattice id
    // "500", and the current user's tempestUserId.
    EXPECT_EQ(f.core.mpKappaData->getLatticeIdTempestIdMapping("500"), OptText("t-1"));
    EXPECT_EQ(f.info.getSocialCurrentUserByValue()->tempestUserId, OptText("t-1"));

    // Leaves a timer pending so that the logout has one to remove; otherwise it could still ask
    // for a renewal after the user has gone.
    f.info.resetRenewTokenTimer(600);
    f.info.didLogoutFromSocialNetwork();
    EXPECT_FALSE(f.info.isSocialNetworkConnected());
    EXPECT_FALSE(f.info.hasRenewTokenTimer());
    EXPECT_FALSE(f.info.tqSessionKey());
    EXPECT_EQ(f.info.getApplicationUserId(), "");
    EXPECT_FALSE(f.info.getSocialCurrentUserAppId());
}

// A missing id and an empty or non-positive one can be told apart here, which the friends test
// depends on.
std::shared_ptr<SocialUser> Friend(OptText appId, OptText tempestId) {
    auto user = std::make_shared<SocialUser>();
    user->tempestApplicationUserId = std::move(appId);
    user->tempestUserId = std::move(tempestId);
    return user;
}

TEST(SocialSession, FriendsListsForTheStatisticsRequests) {
    SocialSessionFixture f;
    f.info.didLoginToSocialNetwork("app-0", "tok", Friend("app-0", "77"));
    f.core.mbFriendLeaderboardRequested = true;

    // No friend with a Tempest id: the own id alone, without a comma.
    f.info.didReceiveFriendsList({Friend("app-1", "0"), Friend("app-2", "-3")}, "kappa", 6);
    EXPECT_EQ(f.info.friendsList(), OptText("77"));
    ASSERT_EQ(f.core.mQueued.size(), 1u);
    EXPECT_EQ(f.core.mQueued[0].mKind, CoreRequestKind::kGetTempestFriendsLeaderboard);
    EXPECT_EQ(f.core.mQueued[0].mRequestId, 6);
    EXPECT_FALSE(f.core.mbFriendLeaderboardRequested);

    // Friends lacking their Tempest ids are looked up first.
    f.core.mQueued.clear();
    f.info.didReceiveFriendsList({Friend("app-1", std::nullopt), Friend("app-2", "501"), Friend("app-3", "")}, "kappa", 7);
    // The lookup list holds application ids, not Tempest ids. A missing id and an empty one both
    // put a friend on it, while app-2 already has 501 and is skipped.
    EXPECT_EQ(f.info.friendsList(), OptText("app-1,app-3"));
    ASSERT_EQ(f.core.mQueued.size(), 1u);
    EXPECT_EQ(f.core.mQueued[0].mKind, CoreRequestKind::kGetTempestFriendIds);

    // Then the queued leaderboards each get their statistics request.
    f.core.mQueued.clear();
    f.info.friendsArray = {Friend("app-1", "502"), Friend("app-2", "501")};
    f.info.friendsLBQ.Set("21", SocialSessionJson(R"({"statType": "goals", "period": "week"})"));
    f.info.friendsLBQ.Set("22", SocialSessionJson(R"({"statType": "wins", "period": "all"})"));
    EXPECT_EQ(f.info.getRequestIdsFromFriendsLeaderboardQueue(), (std::vector<std::string>{"21", "22"}));
    f.info.makeFriendsStatsRequest();
    // The own id leads, then the friends follow in array order, so 502 stays before 501: the list
    // is not sorted.
    EXPECT_EQ(f.info.friendsList(), OptText("77,502,501"));
    ASSERT_EQ(f.core.mQueued.size(), 2u);
    // The requests keep the queue's order, 21 then 22, and the current statistic type is left at
    // that of the last one, "wins".
    EXPECT_EQ(f.core.mQueued[1].mRequestId, 22);
    EXPECT_EQ(f.info.currentStatType(), OptText("wins"));
    EXPECT_TRUE(f.info.friendsLBQ.Empty());
}

TEST(SocialSession, LeaderboardUsersByRank) {
    SocialSessionFixture f;
    // The scores cover a number beyond 32 bits and a number given as text; both must arrive as
    // integers.
    f.info.setLeaderboard(SocialSessionJson(R"({
        "app-1": {"tempestUserId": "t1", "value": 5000000000, "rank": 2, "metadata": "m1"},
        "app-2": {"tempestUserId": "t2", "value": "7", "rank": 1}})"),
                          9);
    // The same id the leaderboard was stored under, 9, so the users that arrive next are joined
    // with it.
    f.info.requestId = 9;
    f.core.mbResponseInPending = true;
    f.info.didReceiveUserInfo({Friend("app-1", std::nullopt), Friend("app-3", std::nullopt), Friend("app-2", std::nullopt)},
                              "kappa");
    ASSERT_EQ(f.Events().size(), 1u);
    const Array& users = f.core.mEventData.back()["leaderkey"].GetArray();
    // app-3 has no leaderboard entry and is dropped. The other two are ordered by rank, not by
    // arrival: app-2 with rank 1 comes before app-1 with rank 2.
    ASSERT_EQ(users.size(), 2u);
    const auto first = users[0].As<SocialUser>(SocialUser::kClassName);
    const auto second = users[1].As<SocialUser>(SocialUser::kClassName);
    EXPECT_EQ(first->tempestUserId, OptText("t2"));
    EXPECT_EQ(first->score, 7);
    EXPECT_EQ(second->score, 5000000000LL);
    EXPECT_EQ(second->metaData, OptText("m1"));
    // The stored leaderboard is used up once its users have been delivered.
    EXPECT_TRUE(f.info.getLeaderboard(9).IsNull());
    EXPECT_FALSE(f.core.mbResponseInPending);
}

TEST(SocialSession, PreviousFacebookIdSurvivesOnlyWhenWhole) {
    SocialSessionFixture f;
    EXPECT_FALSE(f.info.loadPrevFBUid());
    f.info.savePrevFBUid("100200300");
    EXPECT_EQ(f.info.loadPrevFBUid(), OptText("100200300"));
    // Covers a plausible header with a broken body, plain text and a single zero byte. The last
    // needs the count constructor, because "\0" passed as a C string would be empty.
    for (const std::string& damaged : std::vector<std::string>{"bplist00garbage", "not an archive", std::string(1, '\0')}) {
        // Writes over the saved file behind the session's back, so loading has to notice the
        // damage and return no id, not part of one.
        f.core.mFiles["Documents/prevfbuid"] = Bytes(damaged.begin(), damaged.end());
        EXPECT_FALSE(f.info.loadPrevFBUid());
    }
    EXPECT_EQ(f.log.back(), "Exception unarchiving 'prevfbuid'!");
}

TEST(SocialSession, GmailContactsAsEvents) {
    SocialSessionFixture f;
    f.info.requestId = 4;
    // An empty password is refused during the call with event 232, and no service is asked.
    f.info.googleAgent().getContacts("ann@gmail.com", "");
    EXPECT_EQ(f.Events(), std::vector<std::string>{"232 4 errorType=Facebook Connection Error,errorCode=-1008,errorField=,errorReason=,errorSeverity="});
    EXPECT_TRUE(f.fakes.Lines().empty());

    f.info.googleAgent().getContacts("ann@gmail.com", "pw");
    f.Turns();
    auto events = f.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("231 4 contactsList=", 0), 0u);
    EXPECT_EQ(f.core.mEventData.back()["contactsList"].GetArray().size(), 1u);

    // Once Nimbus is initialized the same call is handed to the core, along with the success and
    // failure events 231 and 232, and the session sends no contacts event itself.
    f.core.mbNimbusInitialized = true;
    f.info.googleAgent().getContacts("ann@gmail.com", "pw");
    f.Turns();
    EXPECT_EQ(f.Events(), std::vector<std::string>{"googleContacts 1 id=4 events=231/232"});
}

TEST(SocialSession, PostParametersDecodeToTheDictionaryGiven) {
    SocialSessionFixture f;
    f.info.setPostParams(Dictionary());
    EXPECT_FALSE(f.info.params);
    Dictionary given;
    // The samples hold what form encoding can confuse: '&', '=' and '%' in values and a key,
    // multi-byte UTF-8, a '+' that must not turn into a space, and a literal "%41" that must not
    // turn into "A".
    given.Set("message", "Tom & Jerry = 100% fun");
    given.Set("a&b=c", "x");
    given.Set("name", "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC");
    given.Set("plus", "1+1 %41");
    given.Set("score", Value(int64_t(42)));
    f.info.setPostParams(given);
    f.info.setPostParams(Dictionary());  // an empty dictionary keeps them
    const Bytes data = f.info.getParamsData();
    const std::string text(data.begin(), data.end());
    EXPECT_EQ(text.back(), '&');

    Dictionary request;
    // The encoded text is decoded by a separate Python tool, so an error made alike in encoding
    // and decoding on the C++ side cannot hide.
    request.Set("queries", Value(Array{Value(text)}));
    ASSERT_TRUE(QZTest::WriteFileText(f.dir / "request.json", ValueToJson(Value(request)).value));
    const QZTest::CommandResult run =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("url_text_oracle.py"), f.dir / "request.json"});
    ASSERT_EQ(run.mExitCode, 0);
    const Result<Value> answer = ValueFromJson(run.mOutput);
    ASSERT_TRUE(answer.Ok()) << answer.error;
    const Value& decoded = answer.value["queries"].GetArray().at(0);
    // An equal count rules out lost or split parameters, and also an extra empty one caused by the
    // trailing '&'.
    ASSERT_EQ(decoded.GetDictionary().Size(), given.Size()) << text;
    for (const auto& [key, value] : given.Entries()) {
        const std::string expected = value.IsString() ? value.String() : value.Describe();
        // The decoder gives a list for each key; exactly one entry means the key was sent once.
        // The score is compared by its described text because it was not given as a string.
        EXPECT_EQ(decoded[key], Value(Array{Value(expected)})) << key.ToText();
    }

    f.info.setPostParamsData(std::nullopt);
    EXPECT_EQ(f.info.params, OptText(text));
    // Text given this way replaces the parameters as it stands, without being encoded again; no
    // value, as above, keeps the earlier ones.
    f.info.setPostParamsData(std::string("a=1&"));
    EXPECT_EQ(f.info.getParamsData(), (Bytes{'a', '=', '1', '&'}));
}

}  // namespace
