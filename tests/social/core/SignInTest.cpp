// The sign-in chains against tools/fake_social_server.py (tests/data/social/signin/routes.json,
// answering by the device id and uid each scenario uses): the automatic sign-in's paths as golden
// streams of events with the server's request lines, what a sign-in leaves behind, the manual and
// user-name sign-ins, and the game backend's lookup; a server that does not answer (silent, cut, a
// 5xx) against one that refuses, and the one limit of the automatic sign-in's whole wait.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Digest.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Date;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;
using QZTest::Show;
using QZTest::SocialServer;

class SignInTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem", R"({"CFBundleVersion": "1.2.0"})"));
    }

    // A second server in a folder of its own: the sign-in's routes with `first` (routes, each
    // ending in a comma) ahead of them.
    struct OtherServer {
        explicit OtherServer(const std::string& first) {
            const auto bytes = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/signin/routes.json");
            std::string routes(bytes.begin(), bytes.end());
            routes.insert(routes.find('[') + 1, first);
            EXPECT_TRUE(QZTest::WriteFileText(mDir / "routes.json", routes));
            mServer = std::make_unique<SocialServer>(mDir, *sDir / "local.pem", *sDir / "server.key", mDir / "routes.json");
        }
        size_t Count(const std::string& text) const { return mServer->Count(text); }
        QZTest::TempDir mDir;
        std::unique_ptr<SocialServer> mServer;
    };

    // One device: its own folders, social context and session, listeners 0 and 2 recorded.
    struct Device {
        Device(SignInTest& test, const std::string& deviceId, bool socialAuth) : mTest(test) {
            const std::string folder = test.mDir / deviceId;
            mkdir(folder.c_str(), 0700);
            mFoundation = std::make_unique<FoundationContext>(
                mLoop, QZ::Platform::Foundation::FoundationPaths{test.mDir / "bundle", folder, folder});
            mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
            mFoundation->Log().SetDebugEnabled(true);
            mServices = std::make_unique<QZ::Platform::Services::PlatformServices>(*mFoundation);
            mContext = std::make_unique<SocialContext>(*mFoundation);
            auto user = std::make_shared<CoreUserInfo>();
            user->m_iHWID = 1234;
            user->m_iAppSellId = 77;
            user->m_DeviceId = deviceId;
            user->m_TempestGameCode = "ZMQ";
            mContext->SetCoreUserInfo(user);
            mContext->CheckMTXController();
            CoreController& c = mContext->GetController();
            c.requestsQ.clear();  // the start's director request
            c.mFreeSpace = uint64_t(1) << 30;
            const std::string base = test.mServer.Url("");
            c.mBases.mUser = c.mBases.mTempest = c.mBases.mDrm = c.mBases.mTracking = base;
            mCore.mpKappaData = mContext->GetKappaData();
            mSession = std::make_unique<Social_Info>(mCore, *mFoundation, *mServices);
            mContext->SetSocialInfo(mSession.get());
            mContext->SetSocialAuthEnabled(socialAuth);
            for (const int32_t listener : {kListenerGame, kListenerDataManager})
                mContext->Listeners().VELD_RegisterListener(
                    [this, listener](SocialEvent event, int32_t id, const Value& data) {
                        mStream += (listener ? "data " : "game ") + std::to_string(int(event)) + " " + std::to_string(id) +
                                   " " + Show(data) + "\n";
                        mHeard.push_back(int(event));
                    },
                    listener);
        }
        ~Device() {
            mContext->SetSocialInfo(nullptr);
            mSession.reset();
            mContext.reset();
        }
        // What StartAutoLogin does: the module, a fresh id, the chain.
        int32_t AutoLogin() {
            mContext->InitKappaModule();
            const int32_t id = mContext->getNextRequestId();
            mContext->StartAutoLoginChain(id);
            return id;
        }
        bool Await(int event) {
            return mLoop.RunUntil([&] { return std::find(mHeard.begin(), mHeard.end(), event) != mHeard.end(); }, 30);
        }
        // Lets the swallowed follow-ups (owned game, push token) finish.
        void Settle() {
            mLoop.RunUntil([&] {
                CoreController& c = mContext->GetController();
                return c.requestsQ.empty() && c.responseQ.empty() && !c.bRequestInPending &&
                       mContext->GetChainedRequestManager().ChainCount() == 0;
            }, 30);
        }
        KappaAccount& Account() { return mContext->GetKappaAccount(); }
        // Every service of the sign-in at `base` from now on.
        void UseServer(const std::string& base) {
            CoreController& c = mContext->GetController();
            c.mBases.mUser = c.mBases.mTempest = c.mBases.mDrm = c.mBases.mTracking = base;
        }
        // The automatic sign-in against the plain routes: Ann (1001) is signed in, her tokens cached.
        bool SignInAnn() {
            AutoLogin();
            const bool heard = Await(118);
            Settle();
            mStream.clear();
            mHeard.clear();
            return heard && Account().KappaIsSignedIn();
        }
        bool Heard(int event) const { return std::find(mHeard.begin(), mHeard.end(), event) != mHeard.end(); }

        SignInTest& mTest;
        RunLoop mLoop;
        std::unique_ptr<FoundationContext> mFoundation;
        std::unique_ptr<QZ::Platform::Services::PlatformServices> mServices;
        std::unique_ptr<SocialContext> mContext;
        QZTest::FakeSocialCore mCore;
        std::unique_ptr<Social_Info> mSession;
        std::string mStream;
        std::string mLog;
        std::vector<int> mHeard;
    };

    // The server's request lines since `from`, the telemetry's left out.
    std::string Requests(size_t& from) const {
        const std::string log = mServer.Log();
        std::string lines;
        for (size_t at = log.find("REQUEST ", from); at != std::string::npos; at = log.find("REQUEST ", at + 1)) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            if (line.find("/tracking/") == std::string::npos) lines += "  " + line + "\n";
        }
        from = log.size();
        return lines;
    }
    size_t Count(const std::string& text) const { return mServer.Count(text); }

    // The golden stream of a scenario. Follow-ups sent together, none waiting on another's answer,
    // reach the server in either order: the golden marks such a run of request lines with "~ " in
    // place of their indent, and the stream must hold exactly those lines there, in any order.
    // Every other line keeps its place.
    static void ExpectGolden(const std::string& stream, const char* name) {
        const auto bytes = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/signin/" + std::string(name) + ".golden");
        const std::vector<std::string> expected = Lines(std::string(bytes.begin(), bytes.end()));
        std::vector<std::string> actual = Lines(stream);
        auto together = [](const std::string& line) { return line.rfind("~ ", 0) == 0; };
        for (size_t begin = 0; begin < expected.size();) {
            size_t end = begin;
            while (end < expected.size() && together(expected[end])) ++end;
            if (end == begin) {
                ++begin;
                continue;
            }
            if (end <= actual.size()) {
                std::vector<std::string> want(expected.begin() + begin, expected.begin() + end), got;
                for (size_t at = begin; at < end; ++at)
                    got.push_back(actual[at].rfind("  ", 0) == 0 ? "~ " + actual[at].substr(2) : actual[at]);
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                if (want == got) std::copy(expected.begin() + begin, expected.begin() + end, actual.begin() + begin);
            }
            begin = end;
        }
        EXPECT_EQ(Joined(actual), Joined(expected)) << name << "\n" << stream;
    }
    // Each line with its end.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line;
        return text;
    }

    QZTest::TempDir mDir;
    SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key",
                         QZ_TEST_DATA_DIR "/social/signin/routes.json"};
};

// A fresh device: latest uid, server token, authentication, auth token, game-backend user found
// after creating it, its key; what the sign-in leaves behind.
TEST_F(SignInTest, AutomaticSignInFresh) {
    Device d(*this, "DEV-A", true);
    size_t from = 0;
    const int32_t id = d.AutoLogin();
    EXPECT_TRUE(d.mContext->IsLoginCancellable());
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    ExpectGolden(d.mStream + Requests(from), "fresh");

    KappaAccount& a = d.Account();
    EXPECT_TRUE(a.KappaIsSignedIn());
    EXPECT_EQ(a.Session().mKeystoneId, 5001u);
    EXPECT_EQ(a.Session().mLatticeId, std::optional<std::string>("1001"));
    EXPECT_EQ(a.KappaGetAuthToken(), std::optional<std::string>("auth-a"));
    EXPECT_NEAR(a.Renewer().SecondsUntilRenewal(), 1140, 30);
    EXPECT_FALSE(d.mContext->IsLoginInProgress());
    EXPECT_EQ(d.mContext->GetLoginRequestId(), -1);
    EXPECT_FALSE(d.mContext->RequestIds().Contains(id));
    EXPECT_EQ(d.mSession->getSocialCurrentUserTempestId(), std::optional<std::string>("t-a"));
    EXPECT_TRUE(d.mContext->GetKappaData()->compareLastUIDBySetOwnedGameWith("1001"));
    const std::string secrets = mDir / "DEV-A/Secrets.plist";
    struct stat info {};
    ASSERT_EQ(stat(secrets.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto secretBytes = QZTest::ReadFileBytes(secrets);
    EXPECT_NE(std::string(secretBytes.begin(), secretBytes.end()).find("enc-a2"), std::string::npos);
    const auto cacheBytes = QZTest::ReadFileBytes(mDir / "DEV-A/kappaCache");
    ASSERT_FALSE(cacheBytes.empty());
    EXPECT_EQ(std::string(cacheBytes.begin(), cacheBytes.end()).find("enc-a"), std::string::npos);
    // Neither log carries a token, the session key or the device hash.
    for (const std::string& secret : {std::string("enc-a2"), std::string("auth-a"), std::string("sk-a"),
                                      QZ::Platform::Foundation::MD5HexString("1001DEV-A")})
        EXPECT_EQ(d.mLog.find(secret), std::string::npos) << secret;
}

// The uid matches the cached one: no token request; the owned game was recorded for it already.
TEST_F(SignInTest, AutomaticSignInCached) {
    Device d(*this, "DEV-A", true);
    QZMTX_KAPPAData& cache = *d.mContext->GetKappaData();
    cache.setQzMobileID(std::string("1001"));
    cache.setEncryptedToken(std::string("enc-a2"));
    cache.updateLastUIDBySetOwnedGame(std::string("1001"));
    d.mContext->GetCoreUserInfo()->m_QZUID = "1001";
    size_t from = 0;
    d.AutoLogin();
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    ExpectGolden(d.mStream + Requests(from), "cached");
    EXPECT_EQ(Count("REQUEST GET /user/api/iphone/getEncryptedToken"), 0u);
    EXPECT_EQ(Count("REQUEST POST /drm/api/core/setOwnedGame"), 0u);
}

// Both tokens fail: an anonymous id with priority, then the error event.
TEST_F(SignInTest, AutomaticSignInBothTokensFail) {
    Device d(*this, "DEV-C", false);
    d.mContext->GetKappaData()->setQzMobileID(std::string("1000"));
    d.mContext->GetKappaData()->setEncryptedToken(std::string("enc-old"));
    size_t from = 0;
    d.AutoLogin();
    ASSERT_TRUE(d.Await(120));
    d.Settle();
    ExpectGolden(d.mStream + Requests(from), "both_tokens_fail");
    EXPECT_FALSE(d.Account().KappaIsSignedIn());
    EXPECT_EQ(*d.mContext->GetCoreUserInfo()->m_QZUID, "9003");
}

// The login switch: no latest uid, an anonymous id without priority; a changed identity is 119.
TEST_F(SignInTest, AutomaticSignInLoginDisabled) {
    Device d(*this, "DEV-D", false);
    d.mContext->SetNimbusLoginDisabled(true, Date{1});
    size_t from = 0;
    d.AutoLogin();
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    std::string golden = d.mStream + Requests(from);
    d.mStream.clear();
    d.mHeard.clear();
    d.mContext->GetCoreUserInfo()->m_QZUID = "1008";
    d.AutoLogin();
    ASSERT_TRUE(d.Await(119));
    d.Settle();
    ExpectGolden(golden + "# identity changed\n" + d.mStream + Requests(from), "login_disabled");
}

// An anonymous latest uid with social authentication goes straight to the game backend.
TEST_F(SignInTest, AutomaticSignInAnonymousSocial) {
    Device d(*this, "DEV-G", true);
    size_t from = 0;
    d.AutoLogin();
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    ExpectGolden(d.mStream + Requests(from), "anonymous_social");
}


// A cancel while the token sign-in runs: 121 to every listener, an anonymous sign-in, nothing
// from the inner chain.
TEST_F(SignInTest, CancelDuringTheTokenStep) {
    Device d(*this, "DEV-F", false);
    size_t from = 0;
    const int32_t id = d.AutoLogin();
    ASSERT_TRUE(d.mLoop.RunUntil([&] { return Count("REQUEST GET /user/api/iphone/authenticateUser") == 1; }, 30));
    d.mContext->CancelCoreRequest(id);
    ASSERT_TRUE(d.Await(111));
    d.Settle();
    ExpectGolden(d.mStream + Requests(from), "cancel");
    EXPECT_EQ(std::count(d.mHeard.begin(), d.mHeard.end(), 163) + std::count(d.mHeard.begin(), d.mHeard.end(), 164), 0);
    EXPECT_FALSE(d.mContext->IsLoginInProgress());
    EXPECT_EQ(d.mContext->GetChainedRequestManager().ChainCount(), 0u);
}

TEST_F(SignInTest, ManualAndUserNameSignIns) {
    Device d(*this, "DEV-M", false);
    // The server's switch refuses without traffic.
    d.mContext->SetNimbusLoginDisabled(true, Date{1});
    size_t from = 0;
    const int32_t refused = d.mContext->AuthenticateManual(std::string("mia@x.test"), std::string("pw"));
    ASSERT_TRUE(d.Await(163));
    EXPECT_EQ(d.mStream, "game 163 " + std::to_string(refused) +
                             " {errorType: , errorField: , errorCode: -1013, errorReason: Nimbus login disabled for this "
                             "app., errorSeverity: }\n");
    EXPECT_EQ(Requests(from), "");
    d.mContext->SetNimbusLoginDisabled(false, Date{2});

    // Success: 164 to the caller, then 129 to the game.
    d.mStream.clear();
    d.mHeard.clear();
    const int32_t manual = d.mContext->AuthenticateManual(std::string("mia@x.test"), std::string("p&ss"));
    ASSERT_TRUE(d.Await(129));
    d.Settle();
    EXPECT_EQ(d.mStream.rfind("game 164 " + std::to_string(manual) + " {userInfo: user(5002 mia mia@x.test friend 1), "
                              "resultCode: 0}\ngame 129 -1 nil\n", 0),
              0u)
        << d.mStream;
    EXPECT_EQ(Count("&email=mia@x.test&password=p%26ss&"), 1u);
    EXPECT_EQ(d.Account().Session().mKeystoneId, 5002u);
    EXPECT_EQ(d.mLog.find("p&ss"), std::string::npos);

    // A wrong password: the stage names the step.
    d.mStream.clear();
    d.mHeard.clear();
    d.mContext->AuthenticateManual(std::string("bad@x.test"), std::string("x"));
    ASSERT_TRUE(d.Await(163));
    EXPECT_NE(d.mStream.find("errorStages: [AuthenticateNimbusUser]"), std::string::npos) << d.mStream;

    // The user-name sign-in failing first passes the server's answer on, without stages.
    d.mStream.clear();
    d.mHeard.clear();
    const int32_t keystone =
        d.mContext->AuthenticateKeystoneOnly(std::string("ann@x.test"), std::string("pw"), std::string("ann"));
    ASSERT_TRUE(d.Await(163));
    EXPECT_EQ(d.mStream, "game 163 " + std::to_string(keystone) +
                             " {errorType: , errorField: , errorCode: -30001, errorReason: name taken, errorSeverity: }\n");

    // A user-name sign-in that succeeds is recorded as a manual one (80039, "Manual").
    const auto manualSignIns = [&] {
        const auto& tracked = d.mContext->GetCoreUserInfo()->m_TrackingData;
        if (!tracked) return 0L;
        return long(std::count_if(tracked->Entries().begin(), tracked->Entries().end(), [](const auto& entry) {
            return entry.second["eventType"].String() == "80039" && entry.second["eventValue01"].String() == "Manual";
        }));
    };
    const long before = manualSignIns();
    d.mStream.clear();
    d.mHeard.clear();
    d.mContext->AuthenticateKeystoneOnly(std::string("mia@x.test"), std::string("pw"), std::string("mia"));
    ASSERT_TRUE(d.Await(129)) << d.mStream;
    d.Settle();
    EXPECT_EQ(manualSignIns(), before + 1);
}

TEST_F(SignInTest, TempestUserCreatedOnceThenLookedUpAgain) {
    Device d(*this, "DEV-T", true);
    size_t from = 0;
    const int32_t id = d.mContext->AuthenticateTempest(std::string("1009"), "lattice_device", "DEV-T");
    ASSERT_TRUE(d.Await(94));
    EXPECT_NE(d.mStream.find("game 94 " + std::to_string(id) + " {"), std::string::npos) << d.mStream;
    EXPECT_NE(d.mStream.find("errorStages: [TempestGetUser]"), std::string::npos) << d.mStream;
    const std::string requests = Requests(from);
    EXPECT_EQ(Count("application=lattice&applicationUserId=1009\n"), 2u) << requests;
    EXPECT_EQ(Count("REQUEST POST /tq/users"), 1u) << requests;
}

// Ann is signed in; the automatic sign-in runs again (as at the foreground) while a server does not
// answer one of its steps: it ends with its error event, Ann signed in under her own uid with her
// session (the game backend's too, even after another person's step replaced it), no anonymous id asked for nor the game told of a sign-out; the next one signs her in.
// Silence past the limit ends the sign-in at its limit.
TEST_F(SignInTest, NoAnswerKeepsTheSignedInUser) {
    struct Case {
        const char* mName;
        const char* mRoutes;
    };
    const Case cases[] = {
        {"the game backend's key silent past the limit", R"({"path": "/tq/users/t-a/token", "stall": 30, "body": ""},)"},
        {"the auth token answered 503", R"({"path": "/user/api/core/getAuthToken", "status": 503, "body": ""},)"},
        {"the token sign-in cut", R"({"path": "/user/api/iphone/authenticateUser", "cut": 5,
                                      "body": "{\"resultCode\":0,\"encryptedToken\":\"enc-a2\"}"},)"},
        {"the latest uid silent past the limit", R"({"path": "/user/api/iphone/getLatestUid", "stall": 30, "body": ""},)"},
        {"another latest uid, then silence", R"({"path": "/user/api/iphone/getLatestUid", "headers": {"Content-Type": "application/json"},
                                                 "body": "{\"resultCode\":0,\"uid\":\"1002\",\"isAnon\":false}"},
                                                {"path": "/user/api/iphone/getEncryptedToken", "stall": 30, "body": ""},)"},
        {"another person signed in, then the game backend's key silent",
         R"({"path": "/user/api/iphone/getLatestUid", "headers": {"Content-Type": "application/json"},
             "body": "{\"resultCode\":0,\"uid\":\"1002\",\"isAnon\":false}"},
            {"path": "/user/api/iphone/getEncryptedToken", "headers": {"Content-Type": "application/json"},
             "body": "{\"resultCode\":0,\"encryptedToken\":\"enc-m\"}"},
            {"path": "/tq/users/t-m/token", "stall": 30, "body": ""},)"},
    };
    constexpr double kLimit = 3;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.mName);
        Device d(*this, "DEV-A", true);
        ASSERT_TRUE(d.SignInAnn()) << d.mStream;
        OtherServer other(each.mRoutes);
        d.UseServer(other.mServer->Url(""));
        d.mContext->GetController().dTransferLimit = kLimit;
        d.mContext->GetController().dSignInLimit = kLimit;
        const auto started = std::chrono::steady_clock::now();
        const int32_t id = d.AutoLogin();
        ASSERT_TRUE(d.Await(120)) << d.mStream << other.mServer->Log();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::duration<double>(kLimit + 2));
        d.Settle();
        EXPECT_EQ(d.mStream.rfind("game 120 " + std::to_string(id) + " {", 0), 0u) << d.mStream;
        for (const int event : {36, 111, 112, 118, 119, 121, 130}) EXPECT_FALSE(d.Heard(event)) << event << "\n" << d.mStream;
        EXPECT_NE(d.mStream.find("AutoLogin::No answer from the server."), std::string::npos) << d.mStream;
        EXPECT_TRUE(d.Account().KappaIsSignedIn());
        EXPECT_EQ(d.Account().KappaGetAuthToken(), std::optional<std::string>("auth-a"));
        EXPECT_EQ(d.mContext->GetCoreUserInfo()->m_QZUID, std::optional<std::string>("1001"));
        EXPECT_EQ(d.mContext->GetKappaData()->encryptedToken(), std::optional<std::string>("enc-a2"));
        // Her game-backend session whole, whatever a step of the sign-in had put in its place.
        EXPECT_EQ(d.mSession->tqSessionKey(), std::optional<std::string>("sk-a"));
        EXPECT_EQ(d.mSession->getApplicationUserId(), "1001");
        EXPECT_EQ(d.mSession->getTempestSocialAuthParams(), "auth-a");
        EXPECT_EQ(d.mSession->getSocialCurrentUserTempestId(), std::optional<std::string>("t-a"));
        EXPECT_EQ(d.mSession->getSocialCurrentUserAppId(), std::optional<std::string>("1001"));
        EXPECT_TRUE(d.mSession->isSocialNetworkConnected());
        EXPECT_TRUE(d.mSession->hasRenewTokenTimer());
        EXPECT_EQ(other.Count("/user/api/iphone/getAnonUid"), 0u) << other.mServer->Log();
        EXPECT_FALSE(d.mContext->IsLoginInProgress());

        // The server answers again: the next sign-in signs her in.
        d.UseServer(mServer.Url(""));
        d.mContext->GetController().dTransferLimit = 20;
        d.mStream.clear();
        d.mHeard.clear();
        d.AutoLogin();
        ASSERT_TRUE(d.Await(118)) << d.mStream;
        d.Settle();
    }
}

// Each step answers within the limit, but the steps together take longer: the sign-in ends at its
// one limit, sending nothing after it.
TEST_F(SignInTest, OneLimitForTheWholeSignIn) {
    OtherServer other(R"(
        {"path": "/user/api/iphone/getLatestUid", "times": 1, "stall": 2, "headers": {"Content-Type": "application/json"},
         "body": "{\"resultCode\":0,\"uid\":\"1001\",\"isAnon\":false,\"byPass\":false}"},
        {"path": "/user/api/iphone/getEncryptedToken", "stall": 2, "headers": {"Content-Type": "application/json"},
         "body": "{\"resultCode\":0,\"encryptedToken\":\"enc-a+/=\"}"},
        {"path": "/user/api/iphone/authenticateUser", "stall": 2, "headers": {"Content-Type": "application/json"},
         "body": "{\"resultCode\":-20001,\"message\":\"bad token\"}"},)");
    Device d(*this, "DEV-A", true);
    d.UseServer(other.mServer->Url(""));
    d.mContext->GetController().dTransferLimit = 3;
    d.mContext->GetController().dSignInLimit = 3;
    d.AutoLogin();
    ASSERT_TRUE(d.Await(120)) << d.mStream;
    d.Settle();
    EXPECT_NE(d.mStream.find("AutoLogin::No answer within the sign-in's limit."), std::string::npos) << d.mStream;
    EXPECT_FALSE(d.Heard(36)) << d.mStream;
    EXPECT_EQ(other.Count("/user/api/iphone/authenticateUser"), 0u) << other.mServer->Log();
    EXPECT_EQ(other.Count("/user/api/iphone/getAnonUid"), 0u) << other.mServer->Log();
    EXPECT_FALSE(d.mContext->IsLoginInProgress());
    EXPECT_EQ(d.mContext->GetChainedRequestManager().ChainCount(), 0u);
}

// The window is hidden as the sign-in's limit nearly ran out and shown again: the sign-in started
// at the foreground has half a limit however little was left, enough for a server that answers
// again, its first answer slowly, to sign the user in.
TEST_F(SignInTest, ASignInRestartedLateInItsWaitHasHalfALimit) {
    constexpr double kLimit = 16;
    OtherServer other(R"(
        {"path": "/user/api/iphone/getLatestUid", "times": 1, "stall": 30, "body": ""},
        {"path": "/user/api/iphone/getLatestUid", "times": 1, "stall": 2, "headers": {"Content-Type": "application/json"},
         "body": "{\"resultCode\":0,\"uid\":\"1001\",\"isAnon\":false,\"byPass\":false}"},)");
    Device d(*this, "DEV-A", true);
    d.UseServer(other.mServer->Url(""));
    d.mContext->GetController().dTransferLimit = kLimit;
    d.mContext->GetController().dSignInLimit = kLimit;
    d.mContext->SetLastDirectorAnswer(Date::Now(d.mLoop.GetClock()));
    const auto started = std::chrono::steady_clock::now();
    d.mContext->StartAutoLogin();
    ASSERT_TRUE(d.mLoop.RunUntil([&] { return other.Count("REQUEST GET /user/api/iphone/getLatestUid") == 1; }, 30));
    // About a second of the limit left: less than the slow answer takes.
    d.mLoop.RunUntil([&] { return std::chrono::steady_clock::now() - started > std::chrono::duration<double>(kLimit - 1); }, 30);
    ASSERT_FALSE(d.Heard(120)) << d.mStream;
    d.mContext->BackgroundCoreMain();
    d.mContext->ForegroundCoreMain();
    ASSERT_TRUE(d.mLoop.RunUntil([&] { return d.Heard(118) || d.Heard(120) || d.Heard(36); }, 30)) << d.mStream;
    d.Settle();
    EXPECT_TRUE(d.Heard(118)) << d.mStream << other.mServer->Log();
    EXPECT_TRUE(d.Account().KappaIsSignedIn());
}

// The store's observer as the core's hooks reach it: it notes when its kept callbacks replay.
struct ReplayObserver final : IMTXTransObserver {
    explicit ReplayObserver(IMTXStoreCore& core) : mCore(core) {}
    int32_t requestId() const override { return 0; }
    void setRequestId(int32_t) override {}
    int32_t m_RestoreState() const override { return 0; }
    void setM_RestoreState(int32_t) override {}
    int32_t m_TransState() const override { return 0; }
    void setM_TransState(int32_t) override {}
    int32_t m_PurchaseState() const override { return 0; }
    void setM_PurchaseState(int32_t) override {}
    bool restoreAborted() const override { return false; }
    void requestProductData() override {}
    void getProductForPurchase(const std::string&) override {}
    void restoreCompletedTransactions() override {}
    void transactionRecorded(const std::string&) override {}
    void resumeAfterBackground() override { mReplays.push_back(mCore.AppInBackground()); }
    IMTXStoreCore& mCore;
    std::vector<bool> mReplays;  // whether the core was still in the background
};

// Entering the background ends the running sign-in without an event and sends nothing; entering
// the foreground starts a telemetry session with 10004, asks the director again once its answer
// is 300 s old, signs in anew and then replays the observer's kept callbacks.
TEST_F(SignInTest, BackgroundThenForeground) {
    Device d(*this, "DEV-A", true);
    d.mContext->GetController().mBases.mDirector = mServer.Url("");
    std::vector<bool>* replays = nullptr;
    d.mContext->SetMTXObserverFactory([&](IMTXStoreCore& core) {
        auto observer = std::make_unique<ReplayObserver>(core);
        replays = &observer->mReplays;
        return observer;
    });
    d.mContext->GetStoreCatalogue()["1"] = std::make_shared<MTXProduct>();
    d.mContext->StartMTXStore();
    ASSERT_NE(replays, nullptr);
    d.AutoLogin();
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    d.mContext->SetLastDirectorAnswer(Date::Now(d.mLoop.GetClock()));

    // A second sign-in is running when the application leaves.
    size_t from = 0;
    Requests(from);
    d.mStream.clear();
    d.mHeard.clear();
    d.AutoLogin();
    d.mContext->BackgroundCoreMain();
    EXPECT_TRUE(d.mContext->AppInBackground());
    EXPECT_FALSE(d.mContext->IsLoginInProgress());
    EXPECT_EQ(d.mContext->GetLoginRequestId(), -1);
    EXPECT_EQ(d.mContext->GetChainedRequestManager().ChainCount(), 0u);
    d.mLoop.RunUntil([] { return false; }, 1.5);
    EXPECT_EQ(d.mStream, "");
    EXPECT_EQ(Requests(from), "");
    const std::string oldSession = d.mContext->TrackingSessionId();

    // Within 300 s of the director's answer no director request; then a new sign-in.
    d.mContext->ForegroundCoreMain();
    EXPECT_FALSE(d.mContext->AppInBackground());
    EXPECT_EQ(*replays, std::vector<bool>{false});
    EXPECT_NE(d.mContext->TrackingSessionId(), oldSession);
    const auto& tracked = *d.mContext->GetCoreUserInfo()->m_TrackingData;
    EXPECT_TRUE(std::any_of(tracked.Entries().begin(), tracked.Entries().end(), [&](const auto& entry) {
        return entry.first.ToText() == "10004-1-" + d.mContext->TrackingSessionId();
    }));
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    EXPECT_EQ(d.mStream.rfind("game 117 0 nil\ngame 118 ", 0), 0u) << d.mStream;
    EXPECT_EQ(Count("getDirectionByBundle"), 0u);

    // With the answer 300 s old the director is asked again before the sign-in's requests.
    Requests(from);
    d.mContext->BackgroundCoreMain();
    d.mContext->SetLastDirectorAnswer(Date{Date::Now(d.mLoop.GetClock()).mSince1970 - 300});
    d.mHeard.clear();
    d.mContext->ForegroundCoreMain();
    ASSERT_TRUE(d.Await(118));
    d.Settle();
    EXPECT_EQ(Count("REQUEST GET /director/api/iphone/getDirectionByBundle"), 1u);
    EXPECT_LT(mServer.Log().find("getDirectionByBundle", from), mServer.Log().find("getLatestUid", from));
    EXPECT_EQ(*replays, (std::vector<bool>{false, false}));
}

}  // namespace
