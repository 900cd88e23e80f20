#pragma once
// The real social core for tests at tools/fake_social_server.py: a copy of the built bundle (nibs,
// images, texts) trusting the test authority, the Foundation services over it, the view layer's
// application, the platform services and the social context, with every service at the server.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "platform/uikit/Application.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/SocialUiBundle.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

// The routes of several route files in one file, in the order given, with their starting state (a
// name the earlier file gives keeps its value, as its routes come first).
inline bool MergeRoutes(const std::string& out, const std::vector<std::string>& files) {
    std::vector<std::string> argv{Python(), "-c",
                                  "import json, sys\n"
                                  "routes, state = [], {}\n"
                                  "for name in sys.argv[2:]:\n"
                                  "    table = json.load(open(name))\n"
                                  "    routes += table['routes']\n"
                                  "    for key, value in table.get('state', {}).items(): state.setdefault(key, value)\n"
                                  "json.dump({'routes': routes, 'state': state}, open(sys.argv[1], 'w'))",
                                  out};
    argv.insert(argv.end(), files.begin(), files.end());
    return RunCommand(argv).mExitCode == 0;
}

// A device the server's fixtures know: hardware id 1234, sell id 77, game code "ZMQ".
inline std::shared_ptr<QZ::Social::CoreUserInfo> KnownDevice(const std::string& deviceId) {
    auto user = std::make_shared<QZ::Social::CoreUserInfo>();
    user->m_iHWID = 1234;
    user->m_iAppSellId = 77;
    user->m_DeviceId = deviceId;
    user->m_TempestGameCode = "ZMQ";
    return user;
}

struct CoreOnServer {
    // Bundle and Documents under dir ("bundle" and dir itself); the log's lines go to `log`.
    CoreOnServer(QZ::Platform::RunLoop& loop, const std::string& dir, std::string& log)
        : foundation(loop, {dir + "/bundle", dir, dir}), application(foundation), services(foundation), social(foundation) {
        foundation.Log().SetSink([&log](const std::string& line) { log += line + "\n"; });
        social.SetApplication(&application);
        social.SetPlatformServices(&services);
    }
    // The module started for this user without its director request, every service at base; the
    // user's hardware id stands for the director's (a record kept by an earlier run has none).
    void Start(std::shared_ptr<QZ::Social::CoreUserInfo> user, const std::string& base) {
        const int32_t hardwareId = user->m_iHWID;
        social.SetCoreUserInfo(std::move(user));
        social.CheckMTXController();
        social.GetCoreUserInfo()->m_iHWID = hardwareId;
        QZ::Social::CoreController& c = social.GetController();
        c.requestsQ.clear();
        c.mFreeSpace = uint64_t(1) << 30;
        c.mBases.mUser = c.mBases.mTempest = c.mBases.mDrm = c.mBases.mTracking = c.mBases.mZ2e = base;
    }
    // The account layer started with this account signed in (its token, no encrypted one).
    void SignIn(uint64_t keystoneId, const std::string& authToken) {
        QZ::Social::KappaAccount& account = social.GetKappaAccount();
        account.KappaInit();
        account.SetSignedIn(true);
        account.KappaSetAuthToken(authToken);
        account.Session().mKeystoneId = keystoneId;
        account.KappaGetCurrentUser()->keystoneId = std::to_string(keystoneId);
    }

    QZ::Platform::Foundation::FoundationContext foundation;
    QZ::Platform::UI::Application application;
    QZ::Platform::Services::PlatformServices services;
    QZ::Social::SocialContext social;
};

// A test on the real core at the fake social server: the server answers from route files (merged
// in order), the bundle trusts the test authority and names the friends and avatar services at
// the server, and the core starts over it with every service there.
class CoreOnServerTest : public CertScriptTest<kSocialCertScript> {
protected:
    // The server and the bundle; false when either could not be made.
    bool Serve(const std::vector<std::string>& routeFiles) {
        if (!sMade) return false;
        const std::string routes = mDir / "routes.json";
        if (!MergeRoutes(routes, routeFiles)) return false;
        mServer = std::make_unique<SocialServer>(mDir, *sDir / "local.pem", *sDir / "server.key", routes);
        if (mServer->Port() == 0) return false;
        const std::string base = mServer->Url("");
        return MakeTrustingSocialBundle(mDir / "bundle", *sDir / "root.pem",
                                        R"({"CFBundleVersion": "1.2.0", "SocialDeployment": {"friends": {"live": ")" + base +
                                            R"("}, "avatar": {"live": ")" + base + "\"}}}");
    }
    // The core over the bundle, started for this user.
    QZ::Social::SocialContext& StartCore(std::shared_ptr<QZ::Social::CoreUserInfo> user) {
        mCore = std::make_unique<CoreOnServer>(mLoop, mDir.Path(), mLog);
        mCore->Start(std::move(user), mServer->Url(""));
        return mCore->social;
    }

    TempDir mDir;
    std::unique_ptr<SocialServer> mServer;
    QZ::Platform::RunLoop mLoop;
    std::string mLog;
    std::unique_ptr<CoreOnServer> mCore;
};

}  // namespace QZTest
