// Banners, tickers and in-app messages against tools/fake_social_server.py on the virtual clock
// (tests/data/social/promo/routes.json), and the in-app message's alert with its buttons,
// telemetry, link and the dismissal by the application's pause.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "social/core/Banner.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Fdn::Value;

// Each test gets its own fake server, temporary directory and virtual-clock loop, with a real
// SocialContext wired to them. A call on the context returns a request id at once, and its outcome
// comes later as a game event, which the callback stores in mHeard. Tests turn the loop until the
// event with that id appears, then compare it with the server's request log, which tells an answer
// from memory from one that was fetched.
class PromoContentTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    // The ASSERTs stop a test before its body when the certificates, the server or the bundle
    // could not be made. The rest is built from the bottom up, as the application and the social
    // context both take the foundation by reference.
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        // CacheTime is the banner cache's lifetime in seconds, kept short so that a test can step
        // past it with one Advance.
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem",
                                               R"({"CFBundleVersion": "1.2.0", "CacheTime": 60})"));
        mLoop.UseVirtualClock(1767000000);
        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([](const std::string&) {});
        mApplication = std::make_unique<UI::Application>(*mFoundation);
        // Links are recorded instead of opened, and true reports the opening as done.
        mApplication->SetUrlOpener([this](const std::string& url) {
            mOpened.push_back(url);
            return true;
        });
        mApplication->MakeKeyAndVisible(std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480)));
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mSocial->SetApplication(mApplication.get());
        auto user = std::make_shared<CoreUserInfo>();
        // With a hardware id and a user id already set, calls go straight out, with no identity
        // request in front to disturb the counts.
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        // Anything the controller queued while starting is dropped, so the server sees only what a
        // test asks for. The free space is then fixed, since queued requests are dropped when it
        // runs out, and the result must not depend on the machine's disk.
        c.requestsQ.clear();
        c.mFreeSpace = uint64_t(1) << 30;
        c.mBases.mZ2e = mServer.Url("");
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back({int(event), id, data});
        });
    }
    // The context goes before the application it holds by raw pointer. Resetting both here also
    // matters because mHeard and mOpened are declared after them and would be destroyed first,
    // while the callbacks still write to them.
    void TearDown() override {
        mSocial.reset();
        mApplication.reset();
    }

    struct Heard {
        int mEvent;
        int32_t mId;
        Value mData;
    };
    // Returns the first match, or null. The pointer leads into mHeard, so it holds only until the
    // next event is added.
    const Heard* Find(int event, int32_t id) const {
        for (const Heard& heard : mHeard)
            if (heard.mEvent == event && heard.mId == id) return &heard;
        return nullptr;
    }
    // Ticks and socket turns until `done`.
    bool Pump(const std::function<bool()>& done) {
        // At most 400 turns: 400 / 6 is about 67 s on the virtual clock, with up to 0.02 s of
        // waiting for sockets in each. A condition that already holds costs no turn and so does
        // not age the caches.
        for (int i = 0; i < 400 && !done(); ++i) {
            mLoop.Advance(1.0 / 6);
            mLoop.RunUntil(done, 0.02);
        }
        return done();
    }
    bool Await(int event, int32_t id) {
        return Pump([&] { return Find(event, id) != nullptr; });
    }
    // The query is left out of the searched text, so requests for a path count together whatever
    // their parameters.
    size_t Served(const std::string& path) const { return mServer.Logged("REQUEST GET " + path).size(); }
    // Gives -1 when no banner event (21) came for the id or its data is no Banner, so a comparison
    // fails instead of dereferencing null.
    int64_t BannerId(int32_t id) const {
        const Heard* heard = Find(21, id);
        const auto banner = heard ? heard->mData.As<Banner>(Banner::kClassName) : nullptr;
        return banner ? banner->m_iBannerId : -1;
    }

    // Declaration order matters: the server is constructed from mDir, and the foundation refers to
    // mLoop, which must outlive it.
    QZTest::TempDir mDir;
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key",
                                 QZ_TEST_DATA_DIR "/social/promo/routes.json"};
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<UI::Application> mApplication;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<Heard> mHeard;
    std::vector<std::string> mOpened;
};

TEST_F(PromoContentTest, BannersComeFromMemoryWithinTheCacheTimeForOneTypeAndLanguage) {
    const std::string path = "/z2e/api/core/getBanner";
    const int32_t first = mSocial->GetBanners(1);
    ASSERT_TRUE(Await(21, first));
    EXPECT_EQ(BannerId(first), 5);
    EXPECT_EQ(Served(path), 1u);

    // The same type again: from memory, after the caller holds its id.
    const int32_t again = mSocial->GetBanners(1);
    // Even an answer from memory is not delivered inside the call, as the caller could not yet
    // match the event to an id. It comes on a later tick, which the short Advance provides.
    EXPECT_EQ(Find(21, again), nullptr);
    mLoop.Advance(0.2);
    EXPECT_EQ(BannerId(again), 5);
    EXPECT_EQ(Served(path), 1u);

    // Another type, then another language, ask the server.
    EXPECT_TRUE(Await(21, mSocial->GetBanners(2)));
    EXPECT_EQ(Served(path), 2u);
    // Only the language changes here, the type staying 2, so the third request is due to the
    // language alone.
    mSocial->GetCoreUserInfo()->m_LangCode = "de";
    const int32_t german = mSocial->GetBanners(2);
    ASSERT_TRUE(Await(21, german));
    EXPECT_EQ(BannerId(german), 6);
    ASSERT_EQ(Served(path), 3u);
    EXPECT_NE(mServer.Logged("REQUEST GET " + path).back().find("&language=de"), std::string::npos);
    mLoop.Advance(0.2);
    EXPECT_TRUE(Await(21, mSocial->GetBanners(2)));
    EXPECT_EQ(Served(path), 3u);

    // Past the cache time (60 s here) the server is asked again.
    mLoop.Advance(61);
    EXPECT_TRUE(Await(21, mSocial->GetBanners(2)));
    EXPECT_EQ(Served(path), 4u);

    // A failure drops the language mark, so the next call asks again.
    const int32_t failed = mSocial->GetBanners(9);
    ASSERT_TRUE(Await(22, failed));
    // The server's result code arrives as text, not as a number.
    EXPECT_EQ(Find(22, failed)->mData, Value("-5"));
    EXPECT_FALSE(mSocial->GetPromoCaches().mBannerLanguage);
    EXPECT_TRUE(Await(22, mSocial->GetBanners(9)));
    // Four requests before, plus one for each of the two failed calls: a failure is not answered
    // from memory.
    EXPECT_EQ(Served(path), 6u);
}

TEST_F(PromoContentTest, TickersKeepTheirListForAnotherMaximumButNotAnotherType) {
    const std::string path = "/z2e/api/core/getTickers";
    const int32_t first = mSocial->GetTickers(1, 5);
    ASSERT_TRUE(Await(25, first));
    ASSERT_EQ(Find(25, first)->mData.GetArray().size(), 1u);
    EXPECT_EQ(Find(25, first)->mData.GetArray()[0].As<Ticker>(Ticker::kClassName)->m_Message, "Kick-off at eight");
    ASSERT_EQ(Served(path), 1u);
    EXPECT_NE(mServer.Logged("REQUEST GET " + path).back().find("&maxTickers=5"), std::string::npos);

    // Only the maximum differs from the first call, so the stored list answers and the new maximum
    // is just noted in the cache.
    const int32_t fewer = mSocial->GetTickers(1, 3);
    mLoop.Advance(0.2);
    ASSERT_NE(Find(25, fewer), nullptr);
    EXPECT_EQ(Served(path), 1u);
    EXPECT_EQ(mSocial->GetPromoCaches().mMaxTickers, 3);

    EXPECT_TRUE(Await(25, mSocial->GetTickers(2, 3)));
    EXPECT_EQ(Served(path), 2u);
}

// A call made before the user id is known waits for the uid request, then goes out with its own
// parameters, and none is left behind for a later request.
TEST_F(PromoContentTest, ACallWaitingForTheUidKeepsItsParameters) {
    CoreController& c = mSocial->GetController();
    // SetUp points only the promo base at the server; the uid request uses this one.
    c.mBases.mUser = mServer.Url("");
    struct Case {
        std::function<int32_t()> call;
        int event;
        const char* path;
        std::vector<const char*> query;
    };
    // The closing "&" in the ticker row ties the match to the whole value: type=10 would not pass
    // for type=1.
    const Case cases[] = {
        {[&] { return mSocial->GetBanners(1); }, 21, "/z2e/api/core/getBanner", {"&type=1"}},
        {[&] { return mSocial->GetTickers(1, 3); }, 25, "/z2e/api/core/getTickers", {"&type=1&", "&maxTickers=3"}},
        {[&] { return mSocial->GetMessage(1, false); }, 27, "/z2e/api/core/getMessage", {"&type=1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        // Cleared in every round, so that each call has to wait for a uid request of its own. The
        // count is taken beforehand because the log keeps the earlier rounds' requests.
        mSocial->GetCoreUserInfo()->m_QZUID.reset();
        const size_t uids = Served("/user/api/iphone/getLatestUid");
        const int32_t id = k.call();
        ASSERT_TRUE(Await(k.event, id));
        EXPECT_EQ(Served("/user/api/iphone/getLatestUid"), uids + 1);
        const auto asked = mServer.Logged("REQUEST GET " + std::string(k.path));
        ASSERT_EQ(asked.size(), 1u);
        for (const char* part : k.query) EXPECT_NE(asked.back().find(part), std::string::npos) << asked.back();
        EXPECT_TRUE(c.paramsDictionary.Empty());
    }
}

TEST_F(PromoContentTest, MessagesAreFetchedQueuedShownAndExcluded) {
    const std::string path = "/z2e/api/core/getMessage";
    // With false the message is only fetched: event 27 hands it to the caller and it joins the
    // user's queue without an alert.
    const int32_t asked = mSocial->GetMessage(1, false);
    ASSERT_TRUE(Await(27, asked));
    const auto message = Find(27, asked)->mData.As<IAMessage>(IAMessage::kClassName);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->mTitle, "New kits");
    EXPECT_EQ(message->mBut1Title, "No, Thanks");
    EXPECT_EQ(message->mBut2Title, "YES");
    ASSERT_EQ(mSocial->GetCoreUserInfo()->m_Messages.size(), 1u);

    // A queued message is shown without asking the server; "YES" opens its link.
    mHeard.clear();
    // The queued message was fetched for type 1 but is shown for type 2: the queue is used before
    // the type matters.
    mSocial->GetMessage(2, true);
    UI::AlertView* alert = mSocial->GetMessageAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Title(), "New kits");
    ASSERT_EQ(alert->NumberOfButtons(), 2);
    EXPECT_EQ(Served(path), 1u);
    // Button 1 is the second one, "YES", since indexes start at 0. The tap also takes the message
    // off the queue.
    alert->TapButton(1);
    EXPECT_EQ(mOpened, (std::vector<std::string>{"https://promo.example/kits"}));
    EXPECT_TRUE(mSocial->GetCoreUserInfo()->m_Messages.empty());

    // With the queue empty the server is asked, without the finished id, and the answer is shown.
    const int32_t shown = mSocial->GetMessage(2, true);
    // Waits for the alert rather than an event, because a message that is shown is not also handed
    // over through event 27.
    ASSERT_TRUE(Pump([&] { return mSocial->GetMessageAlert() != nullptr; }));
    ASSERT_EQ(Served(path), 2u);
    EXPECT_NE(mServer.Logged("REQUEST GET " + path).back().find("&excludeIds=42&"), std::string::npos);
    EXPECT_EQ(mSocial->GetMessageAlert()->Title(), "Welcome");
    EXPECT_EQ(mSocial->GetMessageAlert()->NumberOfButtons(), 1);
    EXPECT_EQ(Find(27, shown), nullptr);
    std::vector<int> events;
    // (The first telemetry event's status request fails here: its 36 is left out.)
    for (const Heard& heard : mHeard)
        if (heard.mEvent != 36) events.push_back(heard.mEvent);
    // 137 comes with each of the two alerts and 138 with the tap between them; the second alert is
    // never tapped, so no other 138 follows.
    EXPECT_EQ(events, (std::vector<int>{137, 138, 137}));
}

}  // namespace
