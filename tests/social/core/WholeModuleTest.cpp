// The whole social module against tools/fake_social_server.py (tests/data/social/module): the
// start asks the director, which names the services; the automatic sign-in, the friend list, the
// news, a banner, the store's list and a free purchase follow, then the application goes to the
// background and comes back. What the game hears and what the server was asked make one golden
// stream; the module's shutdown leaves nothing behind for LeakSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "platform/storekit/PaymentQueue.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "store/observer/MTXTransObserver.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
using Fdn::Value;

// Ends in a slash because file names are joined to it directly, as in kData + "routes.json".
const std::string kData = QZ_TEST_DATA_DIR "/social/module/";

class WholeModuleTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        // The bundle has to be written before the foundation opens it, and it carries the server's
        // address, so the port is checked first. A failed ASSERT in SetUp skips the test body, but
        // TearDown still runs.
        ASSERT_TRUE(QZTest::MakeModuleBundle(mDir / "bundle", *sDir / "root.pem", mServer.Url("")));

        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mServices = std::make_unique<QZ::Platform::Services::PlatformServices>(*mFoundation);
        mQueue = std::make_unique<QZ::Platform::Store::PaymentQueue>(*mFoundation);
        ASSERT_TRUE(mQueue->LoadScript(R"({"key": "receipt-key-w", "products": {}})").Ok());
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mSocial->SetPlatformServices(mServices.get());
        mSocial->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
        // m_iHWID is not filled in here, which lets the start step take its later value of 1234 as
        // the sign that the start went through.
        auto user = std::make_shared<CoreUserInfo>();
        user->m_DeviceId = "DEV-W";
        user->m_LangCode = "en";
        mSocial->SetCoreUserInfo(user);
        // Each event is kept twice: with its data in mStream for the golden comparison, and as a
        // short key such as "118 5" in mHeard for Await.
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mStream += "game " + std::to_string(int(event)) + " " + std::to_string(id) + " " + QZTest::Show(data) + "\n";
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
        });
    }
    // The context goes first because its callback writes to mStream and mHeard. Both are declared
    // after mSocial, so the implicit destruction would take them away before it.
    void TearDown() override { mSocial.reset(); }

    // The whole key is compared, so "16 1" does not match "16 12". The search covers everything
    // heard so far, so an event that came before the wait still counts.
    bool Await(int event, int32_t id) {
        const std::string line = std::to_string(event) + " " + std::to_string(id);
        return mLoop.RunUntil([&] { return std::find(mHeard.begin(), mHeard.end(), line) != mHeard.end(); }, 30);
    }
    // Lets the requests a step leaves behind finish.
    void Settle() {
        // The result is not checked here: requests still open after the limit let the test go on,
        // and show up as a difference in the stream.
        mLoop.RunUntil([&] {
            CoreController& c = mSocial->GetController();
            return c.requestsQ.empty() && c.responseQ.empty() && !c.bRequestInPending &&
                   mSocial->GetChainedRequestManager().ChainCount() == 0;
        }, 30);
    }
    // A step's heading, then the server's request lines since the last step (telemetry left out).
    void Step(const std::string& name) {
        // The requests found now belong to the step that is ending, so they are written before the
        // new heading.
        const std::string log = mServer.Log();
        for (size_t at = log.find("REQUEST ", mLogged); at != std::string::npos; at = log.find("REQUEST ", at + 1)) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            if (line.find("/tracking/") == std::string::npos) mStream += "  " + line + "\n";
        }
        // The mark comes from the same copy of the log that was scanned. A request logged after
        // that copy is left to the next step instead of being lost.
        mLogged = log.size();
        mStream += "# " + name + "\n";
    }

    QZTest::TempDir mDir;
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key", kData + "routes.json"};
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> mServices;
    std::unique_ptr<QZ::Platform::Store::PaymentQueue> mQueue;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<std::string> mHeard;
    std::string mStream, mLog;
    size_t mLogged = 0;
};

TEST_F(WholeModuleTest, StartSignInFriendsNewsBannerStorePurchaseAndTheLifeCycle) {
    Step("start");
    // There is no request id to wait for here, so the wait watches the user info instead.
    mSocial->CheckMTXController();
    ASSERT_TRUE(mLoop.RunUntil([&] { return mSocial->GetCoreUserInfo()->m_iHWID == 1234; }, 30)) << mServer.Log();
    Settle();

    Step("automatic sign-in");
    const int32_t login = mSocial->StartAutoLogin();
    ASSERT_TRUE(Await(118, login)) << mStream << mServer.Log();
    Settle();

    Step("friend list");
    const int32_t friends = mSocial->VELD_GetFriendList(true, kListenerGame);
    ASSERT_TRUE(Await(103, friends)) << mStream << mServer.Log();
    Settle();

    Step("news");
    const int32_t news = mSocial->VELD_GetUserFeeds(std::nullopt, Value(), false, 0, 20, std::nullopt, kListenerGame);
    ASSERT_TRUE(Await(42, news)) << mStream << mServer.Log();
    Settle();

    Step("banner");
    const int32_t banner = mSocial->VELD_GetBanners(1, kListenerGame);
    ASSERT_TRUE(Await(21, banner)) << mStream;
    Settle();

    Step("store list");
    const int32_t list = mSocial->GetAllStoreItems();
    ASSERT_TRUE(Await(7, list)) << mStream << mLog;
    Settle();

    Step("free purchase");
    const int32_t purchase = mSocial->PurchaseStoreItem(2);
    ASSERT_TRUE(Await(16, purchase)) << mStream;
    Settle();

    Step("background");
    mSocial->BackgroundCoreMain();
    Settle();
    Step("foreground");
    mSocial->ForegroundCoreMain();
    // The foreground call gives no id either, so sign-in results are counted under whatever id
    // they carry: the first is the automatic sign-in's 118, the second comes from the return to
    // the foreground.
    ASSERT_TRUE(mLoop.RunUntil([&] { return std::count_if(mHeard.begin(), mHeard.end(), [](const std::string& l) {
                                               return l.rfind("118 ", 0) == 0 || l.rfind("119 ", 0) == 0; }) == 2; }, 30))
        << mStream;
    Settle();
    // This call also collects the foreground's requests. No Step follows it, so requests sent
    // during the shutdown itself are not part of the stream.
    Step("shutdown");
    EXPECT_EQ(mSocial->ShutdownMTXController(), 1);

    const auto expected = QZTest::ReadFileBytes(kData + "scenario.golden");
    std::string stream = mStream;
    // The port can differ from run to run, so its digits are replaced before the comparison. The
    // loop ends because "PORT" contains no digits.
    for (size_t at; (at = stream.find(std::to_string(mServer.Port()))) != std::string::npos;)
        stream.replace(at, std::to_string(mServer.Port()).size(), "PORT");
    EXPECT_EQ(stream, std::string(expected.begin(), expected.end())) << stream;
    for (const char* secret : {"enc-a2", "auth-a", "sk-a"}) EXPECT_EQ(mLog.find(secret), std::string::npos) << secret;
}

}  // namespace
