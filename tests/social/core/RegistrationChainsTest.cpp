// The registration and token chains on the virtual clock against tools/fake_social_server.py
// (tests/data/social/registration/routes.json, answering by each device's hardware id): the order
// of the uid and the IP location, the events a registration ends with, its cancel, the renewals of
// the auth token and of the game backend's key, and the Tempest ids from the cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
using Fdn::Value;
using QZTest::Show;

class RegistrationTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem", R"({"CFBundleVersion": "1.2.0"})"));
        mLoop.UseVirtualClock(1767000000);
        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mFoundation->Log().SetDebugEnabled(true);
        mServices = std::make_unique<QZ::Platform::Services::PlatformServices>(*mFoundation);
    }
    void TearDown() override { mSocial.reset(); }

    // The module started for a device of this hardware id with its own social session, every
    // service on the fake server.
    void Start(int32_t hwId) {
        mSocial.reset();
        mHeard.clear();
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mSocial->SetPlatformServices(mServices.get());
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = hwId;
        user->m_iAppSellId = 77;
        user->m_DeviceId = "DEV-" + std::to_string(hwId);
        user->m_TempestGameCode = "ZMQ";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        const std::string base = mServer.Url("");
        c.mBases.mUser = c.mBases.mTempest = c.mBases.mCipgl = c.mBases.mDrm = c.mBases.mTracking = base;
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
        });
    }
    // Ticks and socket turns until `done`.
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            mLoop.Advance(1.0 / 6);
            mLoop.RunUntil(done, 0.02);
        }
        return done();
    }
    bool Heard(int event) const {
        const std::string prefix = std::to_string(event) + " ";
        return std::any_of(mHeard.begin(), mHeard.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    bool Await(int event) {
        return Pump([&] { return Heard(event); });
    }
    // Lets the follow-ups nobody waits for finish.
    void Settle() {
        Pump([&] {
            CoreController& c = mSocial->GetController();
            return c.requestsQ.empty() && c.responseQ.empty() && !c.bRequestInPending &&
                   mSocial->GetChainedRequestManager().ChainCount() == 0;
        });
    }
    size_t Served(const std::string& request) const { return mServer.Logged("REQUEST " + request).size(); }
    // The body of the first request whose line begins with `request`.
    std::string BodyText(const std::string& request) const {
        const std::string log = mServer.Log();
        const size_t at = log.find("REQUEST " + request);
        const size_t body = at == std::string::npos ? at : log.find("\nB ", at);
        if (body == std::string::npos) return {};
        const std::string hex = log.substr(body + 3, log.find('\n', body + 3) - body - 3);
        std::string text;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return text;
    }
    Fdn::Dictionary BodyOf(const std::string& request) const {
        const auto value = Fdn::ValueFromJson(BodyText(request));
        return value.Ok() && value.value.IsDictionary() ? value.value.GetDictionary() : Fdn::Dictionary();
    }
    int32_t Register() {
        return mSocial->RegisterKappaUser("reg", "reg@x.test", "pw&1", "2000-01-01", "tos/1", "ACTIVE", true, false);
    }
    std::vector<std::string> TrackedTypes() const {
        std::vector<std::string> types;
        const auto& data = mSocial->GetCoreUserInfo()->m_TrackingData;
        if (data)
            for (const auto& [key, event] : data->Entries()) types.push_back(event["eventType"].Describe());
        return types;
    }

    QZTest::TempDir mDir;
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key",
                                 QZ_TEST_DATA_DIR "/social/registration/routes.json"};
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> mServices;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<std::string> mHeard;
    std::string mLog;
};

// A one-character cached country is asked for again beside the uid; whichever answers first, the
// account is registered with the located country, then signed in: 248 to the caller, 128 and 129
// to the game.
TEST_F(RegistrationTest, TheLocationAndTheUidInEitherOrder) {
    for (const int32_t hwId : {2001, 2002}) {  // the location first, the uid first
        SCOPED_TRACE(hwId);
        Start(hwId);
        mSocial->GetKappaData()->updateCountryCache("X");
        const std::string device = "hwId=" + std::to_string(hwId) + "&";
        const size_t located = Served("GET /cipgl/api/core/getGeolocationFromRequest");
        const int32_t id = Register();
        ASSERT_TRUE(Await(129));
        Settle();
        EXPECT_EQ(Served("GET /cipgl/api/core/getGeolocationFromRequest"), located + 1);
        ASSERT_GE(mHeard.size(), 3u);
        const std::vector<std::string> last(mHeard.end() - 3, mHeard.end());
        EXPECT_EQ(last[0].rfind("248 " + std::to_string(id) + " {userInfo: user(6001 reg reg@x.test", 0), 0u) << last[0];
        EXPECT_EQ(last[1], "128 -1 nil");
        EXPECT_EQ(last[2], "129 -1 nil");
        EXPECT_EQ(mSocial->GetKappaData()->getRegistrationCountry(), std::optional<std::string>("DE"));
        EXPECT_TRUE(mSocial->GetKappaAccount().KappaIsSignedIn());
    }
    const Fdn::Dictionary body = BodyOf("POST /user/api/core/registerUser");
    EXPECT_EQ(body.Get("uid"), Value("3001"));
    EXPECT_EQ(body.Get("country"), Value("DE"));
    EXPECT_EQ(body.Get("password"), Value("pw&1"));
    EXPECT_EQ(body.Get("globalOptin"), Value(true));
    EXPECT_EQ(body.Get("thirdPartyOptin"), Value(false));
    EXPECT_EQ(body.Get("userName"), Value("reg"));
    EXPECT_EQ(Served("PUT /user/api/core/changeEmailOptinStatus"), 2u);
    EXPECT_EQ(mLog.find("pw&1"), std::string::npos);
}

// The uid failing while the location is on its way: -1010, the late location reaches nobody and
// no account is asked for.
TEST_F(RegistrationTest, TheUidFailingEndsWithoutTheLateLocation) {
    Start(2003);
    const int32_t id = Register();
    ASSERT_TRUE(Await(247));
    ASSERT_TRUE(Pump([&] { return Served("GET /cipgl/api/core/getGeolocationFromRequest") == 1; }));
    mLoop.RunUntil([] { return false; }, 0.8);
    Settle();
    EXPECT_EQ(mHeard, (std::vector<std::string>{
                          "247 " + std::to_string(id) +
                          " {errorType: , errorField: , errorCode: -1010, errorReason: Error getting anonymous QZMobile "
                          "UID for registration, errorSeverity: }"}));
    EXPECT_EQ(Served("POST /user/api/core/registerUser"), 0u);
}

// A cancel once the account request went out: no registration event, an anonymous sign-in.
TEST_F(RegistrationTest, ACancelAfterTheAccountRequestSignsInAnonymously) {
    Start(2004);
    mSocial->GetKappaData()->updateCountryCache("DE");
    const int32_t id = Register();
    ASSERT_TRUE(Pump([&] { return Served("POST /user/api/core/registerUser") == 1; }));
    EXPECT_EQ(Served("GET /cipgl/api/core/getGeolocationFromRequest"), 0u);
    mSocial->CancelCoreRequest(id);
    ASSERT_TRUE(Await(111));
    Settle();
    EXPECT_FALSE(Heard(247) || Heard(248));
    EXPECT_TRUE(Heard(130));
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_QZUID, std::optional<std::string>("3004"));
}

// The auth token's renewal: silent on success, re-armed for 1140 s; after two failures 80054,
// the sign-out, an anonymous sign-in and then 114; 36 when the service cannot be reached.
TEST_F(RegistrationTest, AuthTokenRenewal) {
    const auto signedIn = [&](const char* uid) {
        mSocial->GetCoreUserInfo()->m_QZUID = uid;
        KappaAccount& a = mSocial->GetKappaAccount();
        a.KappaInit();
        a.SetSignedIn(true);
        a.KappaSetAuthToken(std::string("auth-old"));
        mSocial->GetKappaData()->setEncryptedToken(std::string("enc-x"));
        a.KappaResetTokenRenewal();
    };
    Start(2101);
    signedIn("4001");
    mLoop.Advance(1140);
    ASSERT_TRUE(Pump([&] { return mSocial->GetKappaAccount().KappaGetAuthToken() == std::optional<std::string>("auth-new"); }));
    Settle();
    EXPECT_TRUE(mHeard.empty()) << mHeard.front();
    EXPECT_NEAR(mSocial->GetKappaAccount().Renewer().SecondsUntilRenewal(), 1140, 10);
    EXPECT_EQ(mServer.Logged("REQUEST GET /user/api/core/getAuthToken").size(), 1u);
    EXPECT_EQ(mLog.find("auth-new"), std::string::npos);

    Start(2102);
    signedIn("4002");
    mLoop.Advance(1140);
    ASSERT_TRUE(Await(114));
    Settle();
    EXPECT_EQ(mServer.Logged("REQUEST GET /user/api/core/getAuthToken?appVer=1.2.0&appLang=en&hwId=2102").size(), 2u);
    EXPECT_FALSE(mSocial->GetKappaAccount().KappaIsSignedIn());
    // The anonymous sign-in's own event went to the renewal, which waited for it.
    EXPECT_EQ(mHeard, (std::vector<std::string>{
                          "130 -1 nil", "114 -1 {errorType: , errorField: , errorCode: , errorReason: , errorSeverity: }"}));
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_QZUID, std::optional<std::string>("9402"));
    const std::vector<std::string> tracked = TrackedTypes();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "80054"), tracked.end());

    // Nothing answers: the renewal ends with 36.
    Start(2103);
    mSocial->GetController().mBases.mUser = "https://127.0.0.1:1";
    signedIn("4003");
    mLoop.Advance(1140);
    ASSERT_TRUE(Await(36));
    EXPECT_EQ(mHeard.back(), "36 -1 nil");
}

// After the game backend's sign-in the id pair is cached and the key is renewed 60 s before it
// expires, silently; a refused renewal ends the social session with 116. Tempest ids come from
// the cache first: all cached, no request; an id the server does not know is left out.
TEST_F(RegistrationTest, GameBackendKeyRenewalAndTempestIds) {
    Start(2201);
    Social_Info& session = *mSocial->GetSocialInfo();
    // As the anonymous sign-in does before the backend's.
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = "5001";
    session.didLoginToSocialNetwork("5001", "DEV-2201", user);
    mSocial->AuthenticateTempest(std::string("5001"), "lattice_device", "DEV-2201");
    ASSERT_TRUE(Await(93));
    EXPECT_EQ(mSocial->GetKappaData()->getLatticeIdTempestIdMapping("5001"), std::optional<std::string>("t-5"));
    EXPECT_EQ(Served("GET /tq/users/t-5/token"), 1u);
    mLoop.Advance(1130);
    EXPECT_EQ(Served("GET /tq/users/t-5/token"), 1u);
    mLoop.Advance(10);
    ASSERT_TRUE(Pump([&] { return Served("GET /tq/users/t-5/token") == 2; }));
    Settle();
    EXPECT_TRUE(session.isTempestAuthenticated());
    EXPECT_TRUE(session.hasRenewTokenTimer());
    ASSERT_EQ(mHeard.size(), 1u);
    EXPECT_EQ(mHeard[0].rfind("93 ", 0), 0u) << mHeard[0];
    EXPECT_EQ(mLog.find("sk-5"), std::string::npos);

    mHeard.clear();
    const int32_t cached = mSocial->GetTempestIds({"5001"});
    Pump([&] { return Heard(104); });
    EXPECT_EQ(mHeard, std::vector<std::string>{"104 " + std::to_string(cached) +
                                               " {idPairs: [{latticeId: 5001, tempestId: t-5}], resultCode: 0}"});
    EXPECT_EQ(Served("POST /tq/userlist"), 0u);
    mHeard.clear();
    const int32_t asked = mSocial->GetTempestIds({"5003", "5002", "5001"});
    ASSERT_TRUE(Await(104));
    EXPECT_EQ(mHeard, std::vector<std::string>{"104 " + std::to_string(asked) +
                                               " {idPairs: [{latticeId: 5002, tempestId: t-52}, {latticeId: 5001, "
                                               "tempestId: t-5}], resultCode: 0}"});
    EXPECT_NE(BodyText("POST /tq/userlist").find("&applicationUserIds=5003%2C5002&"), std::string::npos)
        << BodyText("POST /tq/userlist");

    // The backend refuses the next renewal.
    mHeard.clear();
    session.socialCurrentUser->tempestUserId = "t-6";
    session.getToken();
    ASSERT_TRUE(Await(116));
    EXPECT_FALSE(session.isTempestAuthenticated());
    EXPECT_EQ(mHeard.back().rfind("116 -1 {", 0), 0u) << mHeard.back();
}

// A form body the session renders from a dictionary (the game backend's new user) reaches the
// server equal, under parse_qs, to the dictionary given.
TEST_F(RegistrationTest, TheSessionsFormBodyReachesTheServerAsGiven) {
    Start(2301);
    mSocial->AuthenticateTempest(std::string("u 1&2=3"), "lattice_device", "DEV-2301");
    ASSERT_TRUE(Await(93));
    const std::string body = BodyText("POST /tq/users");
    const auto parsed = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sys, json, urllib.parse as u\n"
         "sys.stdout.write(json.dumps(u.parse_qs(sys.argv[1], keep_blank_values=True), sort_keys=True))",
         body});
    EXPECT_EQ(parsed.mOutput, R"({"application": ["lattice"], "applicationUserId": ["u 1&2=3"], "game": ["ZMQ"]})")
        << body;
}

// A password change signs in again with the new password and answers the change's result; a
// refused change passes the server's error on and signs in no more. The password is in no log.
TEST_F(RegistrationTest, PasswordChangeSignsInAgain) {
    for (const char* uid : {"3101", "3102"}) {
        SCOPED_TRACE(uid);
        Start(uid == std::string("3101") ? 2401 : 2402);
        mSocial->GetCoreUserInfo()->m_QZUID = uid;
        KappaAccount& a = mSocial->GetKappaAccount();
        a.KappaInit();
        a.SetSignedIn(true);
        a.KappaSetAuthToken(std::string("auth-old"));
        auto me = std::make_shared<SocialUser>();
        me->qzmobileUserId = uid;
        me->keystoneId = "6101";
        me->email = "pat@x.test";
        mSocial->GetKappaData()->updateBasicUserInfoWithSocialUsers({Value(me)});
        const int32_t id = mSocial->VELD_ChangePassword("n3w&pw", kListenerGame);
        ASSERT_TRUE(Pump([&] { return Heard(195) || Heard(196); }));
        Settle();
        if (uid == std::string("3101")) {
            EXPECT_EQ(mHeard.front(), "129 -1 nil");
            EXPECT_EQ(mHeard.back(), "196 " + std::to_string(id) + " {resultCode: 0}");
        } else {
            EXPECT_EQ(mHeard, std::vector<std::string>{"195 " + std::to_string(id) +
                                                       " {errorType: , errorField: , errorCode: -20010, errorReason: "
                                                       "too weak, errorSeverity: }"});
        }
    }
    EXPECT_EQ(mServer.Logged("REQUEST PUT /user/api/core/changeUserPassword").size(), 2u);
    EXPECT_EQ(mServer.Logged("REQUEST GET /user/api/iphone/authenticateUser").size(), 2u);  // by e-mail, by token
    EXPECT_NE(mServer.Log().find("&email=pat@x.test&password=n3w%26pw&"), std::string::npos);
    EXPECT_EQ(mLog.find("n3w&pw"), std::string::npos);
}

}  // namespace
