// The module's start from Info.plists written by Python's plistlib: environments and their
// deployment hosts, bundle versions, the IAC configuration, one director request; then the
// failure and cancel events of the response path as golden streams.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/ISocialSession.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialSession.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;

// Starts the social module from small Info.plists and checks what it took from them, then feeds it
// answers, failures and cancels and compares the events it raises. A Bundle writes the plist,
// builds the foundation over it and then the context; callbacks, hooks and services are set on
// that context before CheckMTXController starts the module. Time is virtual, so a test moves
// queued work on by advancing the loop, running the controller or handing a record to
// ProcessResponse. The hosts below are uneven: the asset CDN names no int or stage host, which
// leaves those environments on the placeholder.
constexpr const char* kDeployment = R"("SocialDeployment": {
  "director": {"dev": "http://dev.director.test:8079", "int": "http://int.director.test:8081",
               "stage": "https://stage.director.test", "live": "https://director.test"},
  "assetCDN": {"dev": "http://dev.cdn.test/talloasset/gameasset/", "live": "http://cdn.test/talloasset/gameasset/"}})";

// A bundle whose Info.plist Python's plistlib writes from JSON members.
struct Bundle {
    // Takes the plist's members as JSON text without the outer braces, which are added here. The
    // plist has to be on disk before the foundation is built over its directory, and the
    // foundation before the context that refers to it.
    explicit Bundle(const std::string& members) {
        mkdir((dir / "bundle").c_str(), 0700);
        QZTest::WriteInfoPlist(dir / "bundle", "{" + members + "}");
        // From here time moves only when a test advances the loop, so cache times and token ages
        // come out the same on each run.
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        // The sink is set before the context exists, so what the module logs from its construction
        // on can be searched in the log member.
        foundation->Log().SetSink([this](const std::string& line) { log += line + "\n"; });
        context = std::make_unique<SocialContext>(*foundation);
    }
    // Looks the controller up through the context on each call, so it stays right in a test that
    // replaces the context. A reference kept from before the replacement would dangle.
    CoreController& controller() { return context->GetController(); }

    QZTest::TempDir dir;
    RunLoop loop;
    // Members are destroyed in reverse order: the context goes before the foundation it was built
    // on, and the foundation before its loop and directory. Keep this order when adding members.
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
    std::string log;
};

// Each row names the plist's environment and what must come of it. A "-custom" ending is cut off
// and kept as a flag: "stage-custom" gives "stage" and true. "test" keeps its name but uses the
// dev hosts, an unlisted name such as "qa" keeps its name but uses the live ones, and a plist
// without the key means "live".
TEST(CoreStartup, EnvironmentsAndTheirHosts) {
    struct Case {
        const char* mMembers;
        const char* mEnvironment;
        bool mbCustom;
        const char* mDirector;
        const char* mAsset;
    };
    const Case cases[] = {
        {R"("ServerEnvironment": "stage-custom")", "stage", true, "https://stage.director.test", kPlaceholderBase},
        {R"("ServerEnvironment": "live-custom")", "live", true, "https://director.test", "http://cdn.test/talloasset/gameasset/"},
        {R"("ServerEnvironment": "test")", "test", false, "http://dev.director.test:8079",
         "http://dev.cdn.test/talloasset/gameasset/"},
        {R"("ServerEnvironment": "int")", "int", false, "http://int.director.test:8081", kPlaceholderBase},
        {R"("ServerEnvironment": "qa")", "qa", false, "https://director.test", "http://cdn.test/talloasset/gameasset/"},
        {R"("CFBundleVersion": "1.0.0")", "live", false, "https://director.test", "http://cdn.test/talloasset/gameasset/"},
    };
    for (const Case& c : cases) {
        // A new bundle for each row, since the environment is read when a context starts.
        Bundle b(std::string(c.mMembers) + ", " + kDeployment);
        b.context->CheckMTXController();
        EXPECT_EQ(b.context->ServerEnvironment(), c.mEnvironment) << c.mMembers;
        EXPECT_EQ(b.context->IsCustomEnvironment(), c.mbCustom) << c.mMembers;
        EXPECT_EQ(b.controller().mBases.mDirector, c.mDirector) << c.mMembers;
        EXPECT_EQ(b.context->GetAssetServerURL(), c.mAsset) << c.mMembers;
        // The deployment dictionary has no entry for the user service, so its base is the
        // placeholder in every row.
        EXPECT_EQ(b.controller().mBases.mUser, kPlaceholderBase);
        EXPECT_EQ(b.controller().mBases.mServerEnvironment, c.mEnvironment);
    }
    // Without the deployment dictionary every base is the placeholder.
    Bundle bare(R"("ServerEnvironment": "live")");
    bare.context->CheckMTXController();
    EXPECT_EQ(bare.controller().mBases.mDirector, kPlaceholderBase);
    // The plist sets no cache time, so this is the default; the next test overrides it with 120.
    EXPECT_EQ(bare.context->GetCacheTime(), 3600);
}

// A version must be three numbers joined by dots. The refused ones have too few parts, a letter,
// an empty middle part, nothing at all, and one part too many; each leaves a configuration error
// as well as a log line.
TEST(CoreStartup, BundleVersionsAndSettings) {
    for (const char* version : {"1.2", "1.2.3b", "1..3", "", "1.2.3.4"}) {
        // The raw string ends in an opening quote and the appended text closes it, so 1.2 becomes
        // "CFBundleVersion": "1.2".
        Bundle b(std::string(R"("CFBundleVersion": ")") + version + "\"");
        b.context->CheckMTXController();
        EXPECT_NE(b.context->ConfigurationError(), "") << version;
        EXPECT_NE(b.log.find("BundleVersion not in #.#.# format!"), std::string::npos) << version;
    }
    // Leading zeros are allowed and the text is kept as written: "1.02.300" is not turned into
    // 1.2.300.
    Bundle good(R"("CFBundleVersion": "1.02.300", "CacheTime": 120, "DebugEnabled": true)");
    good.context->CheckMTXController();
    EXPECT_EQ(good.context->ConfigurationError(), "");
    EXPECT_EQ(*good.context->GetCoreUserInfo()->m_AppVersion, "1.02.300");
    EXPECT_EQ(*good.context->GetCoreUserInfo()->m_LangCode, "en");
    EXPECT_EQ(good.context->GetCacheTime(), 120);
    EXPECT_TRUE(good.foundation->Log().IsDebugEnabled());
    EXPECT_NE(good.log.find("VELD SDK Version: 4.3.1"), std::string::npos);
    EXPECT_NE(good.log.find("WARNING: Debug is enabled."), std::string::npos);
    // The social cache file exists after the start.
    EXPECT_TRUE(QZTest::ReadFileBytes(good.dir / "kappaCache").size() > 0);
}

// CheckMTXController may be called again and again: the first call queues the director request,
// and later ones add no second request but do restart a stopped tick.
TEST(CoreStartup, OneDirectorRequestAndTheIACConfiguration) {
    Bundle b(R"("CFBundleVersion": "1.0.0")");
    b.context->CheckMTXController();
    // An assertion, not an expectation, because the next line reads the first element.
    ASSERT_EQ(b.controller().requestsQ.size(), 1u);
    EXPECT_EQ(b.controller().requestsQ[0].Get("currState").String(), "8");
    EXPECT_TRUE(b.controller().IsTimerRunning());
    b.context->CheckMTXController();
    EXPECT_EQ(b.controller().requestsQ.size(), 1u);
    // A stopped tick is started again by the next call.
    b.controller().StopMTXTimer();
    b.context->CheckMTXController();
    EXPECT_TRUE(b.controller().IsTimerRunning());

    // -1 stands for not chosen yet. The first choice is final: giving 0 again succeeds, giving 1
    // fails, leaves 0 in place and is logged.
    EXPECT_EQ(b.context->GetIACConfiguration(), -1);
    EXPECT_TRUE(b.context->SetIACConfiguration(0));
    EXPECT_TRUE(b.context->SetIACConfiguration(0));
    EXPECT_FALSE(b.context->SetIACConfiguration(1));
    EXPECT_EQ(b.context->GetIACConfiguration(), 0);
    EXPECT_NE(b.log.find("Game can set and use only one IAC configuration"), std::string::npos);
}

// A "UI" configuration refuses the store kinds: the request is dropped and its caller hears 36.
// The game catalogue's entries as store/ installs them: its page loaded at the start, logged in
// by the director's answer (and re-entered while shown), shut down with the module.
TEST(CoreStartup, TheCatalogueAtStartDirectorAndShutdown) {
    Bundle b(R"("CFBundleVersion": "1.2.3")");
    std::vector<std::string> calls;
    // Captured by reference in IsDMGShown, so changing it between two director answers changes
    // what the module is told.
    bool shown = false;
    CatalogueHooks hooks;
    hooks.LoadDMGCachedPage = [&] { calls.push_back("load"); };
    hooks.LoginDMG = [&](int32_t id) { calls.push_back("login " + std::to_string(id)); };
    hooks.IsDMGShown = [&] { return shown; };
    hooks.ReenterDMG = [&](int32_t hw, int32_t product, int32_t sell, const std::string& version, int32_t id) {
        calls.push_back("reenter " + std::to_string(hw) + " " + std::to_string(product) + " " + std::to_string(sell) +
                        " " + version + " " + std::to_string(id));
    };
    hooks.ShutdownDMG = [&] { calls.push_back("shutdown"); };
    // Installed before the first start, because the cached page is loaded during it. The second
    // CheckMTXController must not load it again, hence the single "load" expected below.
    b.context->SetCatalogueHooks(std::move(hooks));
    b.context->CheckMTXController();
    b.context->CheckMTXController();
    b.controller().StopMTXTimer();
    // Hands the module a finished director request as the transfer layer would: kind 8, with the
    // numbers as text and the answer as a JSON string.
    const auto director = [&](int id) {
        Dictionary record;
        record.Set("state", "8");
        record.Set("requestId", std::to_string(id));
        record.Set("response", R"({"resultCode": 0, "hwId": 41, "DMGId": 9, "sellId": 77, "productId": 55})");
        b.context->ProcessResponse(record);
    };
    director(1);
    shown = true;
    director(2);
    b.context->ShutdownMTXController();
    // The first answer finds the catalogue hidden and only logs in with the DMGId, 9. The second
    // finds it shown, so it logs in and then re-enters with hwId 41, productId 55, sellId 77, the
    // bundle version and 9. Hardware, product and sell id must keep that order.
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "login 9", "login 9", "reenter 41 55 77 1.2.3 9", "shutdown"}));
}

// The launch's InitNimbus: the account layer started, the switch kept, the game told of the
// automatic sign-in, whose chain runs under a new id.
TEST(CoreStartup, InitNimbusStartsTheAutomaticSignIn) {
    Bundle b(R"("CFBundleVersion": "1.2.3")");
    std::vector<std::string> heard;
    b.context->SetGameEventCallback([&](SocialEvent event, int32_t id, const Value& data) {
        // Data is added only when there is some, so an exact match with "117 0" also proves that
        // the event carried none.
        heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()));
    });
    b.context->CheckMTXController();
    b.controller().StopMTXTimer();
    EXPECT_TRUE(b.context->IsSocialAuthEnabled());
    EXPECT_EQ(b.context->InitNimbus(false, true), 1);
    EXPECT_FALSE(b.context->IsSocialAuthEnabled());
    EXPECT_TRUE(b.context->IsNimbusInitialized());
    EXPECT_EQ(heard, (std::vector<std::string>{"117 0"}));
    EXPECT_EQ(b.context->GetChainedRequestManager().ChainCount(), 1u);
    // A second sign-in does not replace the first: it returns an id above zero, raises one more
    // event and runs as a chain of its own beside the one InitNimbus started.
    const int32_t again = b.context->StartAutoLogin();
    EXPECT_GT(again, 0);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(b.context->GetChainedRequestManager().ChainCount(), 2u);
}

// The session clear of the account layer's start holds once the module starts after it: the
// last run's users and friend list stay gone.
TEST(CoreStartup, TheSessionClearHoldsThroughTheStart) {
    Bundle b(R"("CFBundleVersion": "1.2.3")");
    b.context->CheckMTXController();
    auto user = std::make_shared<SocialUser>();
    user->keystoneId = "k1";
    b.context->GetKappaData()->updateBasicUserInfoWithSocialUsers({Value(user)});
    b.context->GetKappaData()->setCachedAllFriendsIds(std::vector<std::string>{"k1"});
    // Has to reach the disk, since the next context shares only the foundation and its files with
    // this one.
    b.context->GetKappaData()->save();

    // The next run: the game's first call is InitNimbus, then others start the module.
    b.context = std::make_unique<SocialContext>(*b.foundation);
    // InitNimbus comes before CheckMTXController on purpose: the start that follows must not bring
    // the saved user and friend list back.
    EXPECT_EQ(b.context->InitNimbus(false, true), 1);
    b.context->CheckMTXController();
    b.controller().StopMTXTimer();
    QZMTX_KAPPAData& cache = *b.context->GetKappaData();
    EXPECT_FALSE(cache.getFriendIdList());
    EXPECT_TRUE(cache.getBasicUserInfoWithKeystoneIds({"k1"}).empty());
}

// The start makes the social session itself when it has the platform services, and an activation
// with an expired account token signs in again through the account layer's hook.
TEST(CoreStartup, TheStartMakesTheSessionAndAnExpiredTokenSignsInAgain) {
    Bundle b(R"("CFBundleVersion": "1.2.3")");
    QZ::Platform::Services::PlatformServices services(*b.foundation);
    // Must come before the start, which is where the session is made.
    b.context->SetPlatformServices(&services);
    std::vector<std::string> heard;
    b.context->SetGameEventCallback([&](SocialEvent event, int32_t id, const Value&) {
        heard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
    });
    b.context->CheckMTXController();
    b.controller().StopMTXTimer();
    Social_Info* session = b.context->GetSocialInfo();
    ASSERT_NE(session, nullptr);
    // The general session and the concrete one are the same object, so a change through either is
    // seen through both.
    EXPECT_EQ(b.context->GetSocialSession(), session);
    EXPECT_EQ(session->gameVersion(), "1.2.3");
    EXPECT_FALSE(session->platform().value_or("").empty());

    KappaAccount& account = b.context->GetKappaAccount();
    account.KappaInit();
    account.SetSignedIn(true);
    account.KappaSetAuthToken(std::string("tok"));
    // After 1000 seconds 140 remain, so renewal falls due 1140 seconds after the token was set.
    // The first activation is therefore too early and raises nothing; 200 seconds more make 1200,
    // and the second one signs in again.
    b.loop.Advance(1000);
    account.OnApplicationActive();
    EXPECT_TRUE(heard.empty());
    EXPECT_DOUBLE_EQ(account.Renewer().SecondsUntilRenewal(), 140);
    b.loop.Advance(200);
    account.OnApplicationActive();
    EXPECT_EQ(heard, (std::vector<std::string>{"117 0"}));
    EXPECT_EQ(b.context->GetChainedRequestManager().ChainCount(), 1u);
}

// A refused request is stopped when the tick takes it from the queue, not when it is added. The
// caller still hears event 36 under its id, and the id is given back.
TEST(CoreStartup, RefusedKindsAreDroppedWithAnEvent) {
    Bundle b(R"("CFBundleVersion": "1.0.0", "DebugEnabled": true)");
    std::vector<std::string> heard;
    b.context->SetGameEventCallback([&](SocialEvent event, int32_t id, const Value&) {
        heard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
    });
    b.context->CheckMTXController();
    // Removes the start's director request, so the single tick below meets the request under test.
    b.controller().requestsQ.clear();
    b.context->GetCoreUserInfo()->m_iHWID = 5;
    ASSERT_TRUE(b.context->SetIACConfiguration(1));
    const int32_t id = b.context->getNextRequestId();
    b.controller().addState(CoreRequestKind::kGetAvailableItems, id);
    b.loop.Advance(CoreController::kTickSeconds);
    EXPECT_EQ(heard, (std::vector<std::string>{"36 " + std::to_string(id)}));
    EXPECT_FALSE(b.context->RequestIds().Contains(id));
    EXPECT_NE(b.log.find("not supported in the current VELD configuration"), std::string::npos);

    // Unset, the first store kind fixes "DL".
    Bundle fresh(R"("CFBundleVersion": "1.0.0")");
    fresh.context->CheckMTXController();
    // Asking whether a store kind is allowed is not a plain query: with no configuration chosen it
    // also fixes the choice to 0.
    EXPECT_TRUE(fresh.context->IsRequestAllowedByConfiguration(9, CoreRequestKind::kGetBanners));
    EXPECT_EQ(fresh.context->GetIACConfiguration(), 0);
}

// Every kind's failure without an answer, and every kind's cancel, as (event, id, data) lines.
TEST(CoreStartup, FailureAndCancelEvents) {
    Bundle b(R"("CFBundleVersion": "1.0.0")");
    std::string stream;
    b.context->SetGameEventCallback([&](SocialEvent event, int32_t id, const Value& data) {
        stream += std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()) + "\n";
    });
    b.context->CheckMTXController();
    b.controller().requestsQ.clear();
    // A known value, so the check after the failures can show that they reset it to -1.
    b.context->GetCoreUserInfo()->m_iHWID = 5;
    auto product = std::make_shared<MTXProduct>();
    product->m_iSellId = 501;
    // The catalogue is keyed by the sell id as text; the cancel records below name this product by
    // the same "501".
    b.context->GetStoreCatalogue()["501"] = product;
    b.context->RestoredItems().push_back(Value("restored-1"));
    b.controller().iTotalRestoredItems = 1;

    stream += "# failures\n";
    // The kind doubles as the request id, so each golden line shows which kind raised it: an event
    // for kind 17 ends in id 17. The cancels add 1000, giving 1017.
    for (int kind = 1; kind <= 78; ++kind) {
        if (kind == 2 || kind == 7 || kind == 9 || kind == 53 || kind == 71 || (kind >= 62 && kind <= 64)) continue;
        // Set anew on each pass, or the 26 given to kind 28 would still stand for kind 29 and
        // those after it.
        b.controller().iReturnState = (kind == 28) ? 26 : 0;
        Dictionary failure;
        failure.Set("state", std::to_string(kind));
        failure.Set("requestId", std::to_string(kind));
        failure.Set("error", "1");
        failure.Set("download", "1");  // a failure wins
        const size_t before = stream.size();
        b.context->ProcessResponse(failure);
        // A kind that raises nothing is written as a dash and its number, so silence is part of
        // the golden text and a new or lost event shows up as a difference.
        if (stream.size() == before) stream += "- " + std::to_string(kind) + "\n";
    }
    EXPECT_EQ(b.context->GetCoreUserInfo()->m_iHWID, -1);
    // The uid request fails silently only while the director waits for it.
    b.controller().iReturnState = 8;
    Dictionary uid;
    uid.Set("state", "3");
    uid.Set("requestId", "300");
    uid.Set("error", "1");
    b.context->ProcessResponse(uid);
    b.controller().iReturnState = 0;

    stream += "# cancels\n";
    b.context->SetFacebookLoginWaiting(true);
    for (int kind = 1; kind <= 78; ++kind) {
        if (kind == 2 || kind == 7 || kind == 9 || kind == 12 || kind == 53 || kind == 71 || (kind >= 62 && kind <= 64))
            continue;
        // A transfer to a base nobody named: it stays listed until it is cancelled.
        Dictionary record;
        record.Set("url", std::string(kPlaceholderBase) + "/x");
        record.Set("currState", std::to_string(kind));
        record.Set("requestId", std::to_string(1000 + kind));
        record.Set("sellId", "501");
        record.Set("requestType", "GET");
        b.controller().SendQueuedRequest(record);
        // Proves the transfer is listed before it is cancelled; otherwise the check after the
        // cancel would pass without testing anything.
        ASSERT_NE(b.controller().GetNetworkObject(1000 + kind), nullptr);
        // Still out: its refusal has not come back yet.
        b.controller().responseQ.clear();
        const size_t before = stream.size();
        b.context->CancelCoreRequest(1000 + kind);
        EXPECT_EQ(b.controller().GetNetworkObject(1000 + kind), nullptr);
        if (stream.size() == before) stream += "- " + std::to_string(kind) + "\n";
    }
    b.controller().responseQ.clear();

    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/failure_events.golden");
    // The whole stream is printed on a mismatch, so it can be compared with the golden file line
    // by line.
    EXPECT_EQ(stream, std::string(golden.begin(), golden.end())) << stream;
}

// Cancelling everything keeps the login and the Facebook login.
TEST(CoreStartup, CancelAllKeepsTheLogins) {
    Bundle b(R"("CFBundleVersion": "1.0.0")");
    QZTest::FakeSocialSession session;
    b.context->SetSocialSession(&session);
    b.context->CheckMTXController();
    // Three ids are taken. This one and the Facebook login's are only reserved and have no queued
    // request here; the third belongs to a request that the cancel must drop.
    const int32_t login = b.context->getNextRequestId();
    b.context->SetLoginRequestId(login);
    session.mFbLoginRequestId = b.context->getNextRequestId();
    const int32_t other = b.context->getNextRequestId();
    b.controller().addState(CoreRequestKind::kGetProfile, other);
    // Any state but 0 would do: it lets the check below show that the cancel clears it.
    b.controller().iReturnState = 34;
    b.context->CancelAllCoreRequests();
    EXPECT_TRUE(b.controller().requestsQ.empty());
    EXPECT_EQ(b.controller().iReturnState, 0);
    EXPECT_FALSE(b.controller().bRequestInPending);
    // The dropped requests (the start's director and the profile) end as failed transfers on the
    // next ticks, which give their ids back.
    EXPECT_EQ(b.controller().responseQ.size(), 2u);
    while (!b.controller().responseQ.empty()) b.controller().Run();
    // Comparing the full set shows both sides at once: the two login ids survive, and those of the
    // director and profile requests are free again.
    EXPECT_EQ(b.context->RequestIds().Ids(), (std::set<int32_t>{login, session.mFbLoginRequestId}));
}

}  // namespace
