/*
 * Drives one SocialContext through its public calls and checks the delayed events it sends, the
 * request ids it holds, the settings it keeps and the objects it makes on demand. Time comes from
 * a RunLoop; where delays or ages matter, a virtual clock is moved by Advance, so the stamps
 * compared are exact and nothing really waits. Events go either to a parent chain waiting for
 * their request id or to the game's callback, and the fixture records the latter with their time.
 * The last tests use a FoundationContext over a temporary folder, because they need a log sink or
 * a file that outlives one context.
 */
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include <cmath>
#include <set>
#include <vector>

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Value;

// One event as the game's callback received it. The defaulted comparison covers the time as well,
// so an expected list checks content, order and moment together.
struct SocialContextHeard {
    int32_t event;
    int32_t requestId;
    Value data;
    // Milliseconds since the fixture's start, not since the epoch.
    int64_t atMs;
    bool operator==(const SocialContextHeard&) const = default;
};

// The loop is declared before the context because the context is built on it and must be destroyed
// first.
struct SocialContextFixture {
    SocialContextFixture() {
        // The clock has to be virtual before anything is queued. The same start value is
        // subtracted in the callback below, so the two numbers must change together.
        loop.UseVirtualClock(1767000000);
        context.SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            // A double near 1767000000 cannot hold 0.15 s exactly, so the difference is rounded:
            // an event due 0.15 s after the start is recorded as 150.
            heard.push_back({int32_t(event), id, data, std::llround((loop.GetClock().Now() - 1767000000) * 1000)});
        });
    }
    RunLoop loop;
    SocialContext context{loop};
    std::vector<SocialContextHeard> heard;
};

// A minimal parent chain that waits for a single answer: event 240 under the child's id. Once the
// answer is stored in mData it stops waiting, so a second one would not be claimed by it.
class WaitingParent final : public ChainedRequest {
public:
    explicit WaitingParent(int32_t child) : mChild(child) {}
    bool isWaitingForResponseFromRequestId(int32_t id, SocialEvent event) const override {
        return !mData && id == mChild && event == SocialEvent(240);
    }
    void handleResponseFromRequestId(int32_t, SocialEvent, const Value& data) override { mData = data; }
    int32_t mChild;
    std::optional<Value> mData;
};

TEST(SocialContext, DelayedEventsArriveAfterTheCallInOrder) {
    // Both events are queued at time 0 and are due 150 ms later. They share a stamp, so their
    // order in the list shows that the order of queueing is kept.
    SocialContextFixture f;
    const int32_t id = f.context.QueueDelayedError(SocialEvent(240), -21003);
    EXPECT_EQ(id, 1);
    f.context.QueueDelayedEvent(SocialEvent(88), 7, Value("second"));
    EXPECT_TRUE(f.heard.empty());
    // Goes well past the due time: the stamps are still 150, since the virtual clock stands at
    // each event's own due time when it is delivered. Afterwards the clock is at 500 ms.
    f.loop.Advance(0.5);
    // The numeric code given to QueueDelayedError reaches the listener as text, and the fields
    // without a value are present as empty strings, hence five entries.
    const Value error = SocialContext::MakeErrorDict("", "", "-21003", "", "");
    EXPECT_EQ(f.heard, (std::vector<SocialContextHeard>{{240, 1, error, 150}, {88, 7, Value("second"), 150}}));
    EXPECT_EQ(error.GetDictionary().Size(), 5u);
    EXPECT_EQ(error["errorType"], Value(""));

    // A delayed error reaches the parent chain waiting for it, not the game.
    f.heard.clear();
    // The parent must know its child's id before the error is queued. Ids are handed out
    // consecutively, so this call uses one up and the next one taken, inside QueueDelayedError, is
    // one higher.
    const int32_t next = f.context.getNextRequestId() + 1;
    auto parent = std::make_shared<WaitingParent>(next);
    f.context.GetChainedRequestManager().addChainedRequest(parent);
    EXPECT_EQ(f.context.QueueDelayedError(SocialEvent(240), -21003), next);
    f.loop.Advance(0.15);
    ASSERT_TRUE(parent->mData);
    EXPECT_EQ((*parent->mData)["errorCode"], Value("-21003"));
    EXPECT_TRUE(f.heard.empty());

    // A delivered event removes its request's logged server message; an ignored answer reaches
    // nobody.
    f.context.GetErrorMessageLog().logMessage(std::string("Try later"), 40);
    // A nil message is not stored, so the count below stays at one, the entry for id 40.
    f.context.GetErrorMessageLog().logMessage(std::nullopt, 41);
    EXPECT_EQ(f.context.GetErrorMessageLog().getNumMessages(), 1u);
    // Names both outcomes of request 40 that are to be swallowed. The 176 that follows is one of
    // them; the 36 sent under the same id is neither, so it still arrives.
    f.context.QueueIgnoreResponse(40, SocialEvent(175), SocialEvent(176));
    f.context.GetChainedRequestManager().handleResponseFromRequestId(40, SocialEvent(176), Value());
    f.context.SendEventToGame(SocialEvent(36), 40, Value());
    f.loop.Advance(0.15);
    // The clock stood at 500 + 150 = 650 ms when SendEventToGame was called, and the stamp is the
    // same: this path has no delay. A delayed event would have shown 800.
    EXPECT_EQ(f.heard, (std::vector<SocialContextHeard>{{36, 40, Value(), 650}}));
    EXPECT_FALSE(f.context.GetErrorMessageLog().getMessage(40));
}

// Answers that need no network give their ids back after delivery, unless something holds them.
TEST(SocialContext, DelayedEventIdsDoNotLeak) {
    SocialContextFixture f;
    for (int i = 0; i < 20000; ++i) {
        const int32_t id = f.context.QueueDelayedError(SocialEvent(240), -21003);
        ASSERT_GE(id, 0) << i;
        // Delivers in batches of 100, so ids are given back while others are still being taken. A
        // negative id stops the test at the first failure.
        if (i % 100 == 99) f.loop.Advance(0.15);
    }
    f.loop.Advance(0.15);
    EXPECT_EQ(f.heard.size(), 20000u);
    EXPECT_TRUE(f.context.RequestIds().Ids().empty());

    // Held by a queued request, or by a chain under the same id: kept.
    f.context.CheckMTXController();
    // Ending that request and letting the loop run clears its id away, so that only the ids taken
    // below can remain in the final comparison.
    f.context.CancelAllCoreRequests();  // the start's director request, ended as failed
    f.loop.Advance(0.5);
    const int32_t queued = f.context.getNextRequestId();
    // The controller's queue now holds this id, so delivering an event under it must not release
    // it: the request's own answer is still to come.
    f.context.GetController().addState(QZ::Social::CoreRequestKind::kGetProfile, queued);
    f.context.QueueDelayedEvent(SocialEvent(11), queued, Value());
    const int32_t chained = f.context.getNextRequestId();
    auto parent = std::make_shared<WaitingParent>(chained);
    // Here the holder is a chain whose original request has this id. The parent also waits for the
    // same number as its child, but only for event 240, so event 11 does not satisfy it.
    parent->initOriginalRequestId(chained, SocialEvent(16), SocialEvent(17));
    f.context.GetChainedRequestManager().addChainedRequest(parent);
    f.context.QueueDelayedEvent(SocialEvent(11), chained, Value());
    // The counterexample: nothing holds this third id, so it is gone after delivery and missing
    // from the expected set.
    f.context.VELD_QueueDelayedGameEvent(SocialEvent(11), f.context.getNextRequestId(), Value());
    f.loop.Advance(0.15);
    EXPECT_EQ(f.context.RequestIds().Ids(), (std::set<int32_t>{queued, chained}));
}

// A switch changes only when the new stamp is strictly later than the one it holds. After "on" at
// 1000, both 999 and an equal 1000 are ignored, and 1000.5 turns it off.
TEST(SocialContext, ServerSwitchesKeepTheLatestStamp) {
    RunLoop loop;
    SocialContext context(loop);
    using QZ::Platform::Foundation::Date;
    EXPECT_FALSE(context.IsNimbusLoginDisabled());
    context.SetNimbusLoginDisabled(true, Date{1000});
    context.SetNimbusLoginDisabled(false, Date{999});
    context.SetNimbusLoginDisabled(false, Date{1000});
    EXPECT_TRUE(context.IsNimbusLoginDisabled());
    context.SetNimbusLoginDisabled(false, Date{1000.5});
    EXPECT_FALSE(context.IsNimbusLoginDisabled());
    context.SetNimbusLogoDisabled(true, Date{5});
    EXPECT_TRUE(context.IsNimbusLogoDisabled());
    EXPECT_FALSE(context.IsNimbusUIDisabled());
    EXPECT_FALSE(context.IsNimbusAutoLoginDisabled());
    context.ClearServerSwitches();
    EXPECT_FALSE(context.IsNimbusLogoDisabled());
    // Stamp 1 is older than the 5 used before, yet it takes effect: clearing the switches forgets
    // their stamps too.
    context.SetNimbusLogoDisabled(true, Date{1});
    EXPECT_TRUE(context.IsNimbusLogoDisabled());
}

// The name is looked up in the user's language, then in English, then taken from what the
// dictionary has. The user record is shared, not copied, so changing its language after
// SetCoreUserInfo changes the next lookup, and clearing the uid shows in the test's own pointer.
TEST(SocialContext, GameNamesAndUserRecord) {
    RunLoop loop;
    SocialContext context(loop);
    EXPECT_FALSE(context.GetGameName());
    QZ::Platform::Foundation::Dictionary names;
    names.Set("fr", "Le Jeu");
    names.Set("en", "The Game");
    context.SetGameNames(names);
    EXPECT_EQ(context.GetGameName(), "The Game");
    auto user = std::make_shared<CoreUserInfo>();
    user->m_LangCode = "fr";
    user->m_QZUID = "42";
    context.SetCoreUserInfo(user);
    EXPECT_EQ(context.GetGameName(), "Le Jeu");
    user->m_LangCode = "de";
    EXPECT_EQ(context.GetGameName(), "The Game");
    QZ::Platform::Foundation::Dictionary other;
    other.Set("it", "Il Gioco");
    context.SetGameNames(other);
    EXPECT_EQ(context.GetGameName(), "Il Gioco");
    QZ::Platform::Foundation::Dictionary numbers;
    // The entry exists but is not text, so there is no name at all.
    numbers.Set("it", 5);
    context.SetGameNames(numbers);
    EXPECT_FALSE(context.GetGameName());
    context.ClearCoreUserUid();
    EXPECT_FALSE(user->m_QZUID);
}

TEST(SocialContext, LoginCounter) {
    RunLoop loop;
    SocialContext context(loop);
    // An end without a start must not take the count below zero. If it did, the calls below would
    // give -1 + 1 + 1 - 1 = 0 and the sign-in would wrongly count as finished; from zero they
    // leave 1.
    context.UpdateLoginInProgress(false);
    EXPECT_FALSE(context.IsLoginInProgress());
    context.UpdateLoginInProgress(true);
    context.UpdateLoginInProgress(true);
    context.UpdateLoginInProgress(false);
    EXPECT_TRUE(context.IsLoginInProgress());
    EXPECT_FALSE(context.IsLoginCancellable());
    // Zero is a valid request id. A sign-in in progress is cancellable only once its id is known.
    context.SetLoginRequestId(0);
    EXPECT_TRUE(context.IsLoginCancellable());
    context.ResetLoginInProgress();
    EXPECT_FALSE(context.IsLoginCancellable());
}

TEST(SocialContext, ModuleValues) {
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    SocialContext context(loop);
    EXPECT_EQ(context.GetInvitesPollInterval(), 300);
    // Zero is not accepted as an interval; the 300 stays in force.
    context.SetInvitesPollInterval(0);
    EXPECT_EQ(context.GetInvitesPollInterval(), 300);
    context.SetInvitesPollInterval(45);
    EXPECT_EQ(context.GetInvitesPollInterval(), 45);
    // With no answer recorded yet, the director counts as stale. Afterwards the limit is
    // inclusive: 299.5 s is still fresh, exactly 300 s is not.
    EXPECT_TRUE(context.IsDirectorAnswerStale());
    context.SetLastDirectorAnswer(QZ::Platform::Foundation::Date::Now(loop.GetClock()));
    loop.Advance(299.5);
    EXPECT_FALSE(context.IsDirectorAnswerStale());
    loop.Advance(0.5);
    EXPECT_TRUE(context.IsDirectorAnswerStale());
    EXPECT_TRUE(context.HasPaidStoreItems());
    EXPECT_FALSE(context.IsFriendCountLogged());
    EXPECT_TRUE(context.IsInviteFollowUpEnabled());

    using Interface = QZ::Platform::Foundation::Reachability::Interface;
    // The expected type is "N" for no network, "W" for eth0 or wlan0 and "G" for wwan0. With wwan0
    // and wlan0 both present "W" wins, whatever their order; lo alone is no network, and an
    // unreadable list gives "N" even when it contains a usable eth0.
    struct Case {
        std::vector<Interface> interfaces;
        bool unreadable;
        const char* type;
    };
    const Interface lo{"lo", true, true, true};
    const std::vector<Case> cases = {
        {{lo}, false, "N"},
        {{lo, {"eth0", true, false, true}}, false, "W"},
        {{lo, {"wwan0", true, false, true}}, false, "G"},
        {{lo, {"wwan0", true, false, true}, {"wlan0", true, false, true}}, false, "W"},
        {{lo, {"eth0", false, false, true}}, false, "N"},
        {{lo, {"eth0", true, false, true}}, true, "N"},
    };
    for (const Case& c : cases) {
        context.GetReachability().InjectInterfaces(c.interfaces, c.unreadable);
        EXPECT_EQ(context.IsNetworkAccessAvailable(), std::string(c.type) != "N") << c.type;
        EXPECT_EQ(context.NetworkAccessType(), c.type);
    }
    EXPECT_EQ(context.getCarrierName(), "000000");
    // Each of the two codes is padded to three digits, "31" to "031" and "4" to "004", and then
    // joined. Without a carrier the result is six zeros.
    context.GetReachability().InjectCarrier(QZ::Platform::Foundation::Reachability::Carrier{"31", "4", "KPN"});
    EXPECT_EQ(context.getCarrierName(), "031004");
}

// The debug switch's lines: an id removed that was never registered, a nil error message.
TEST(SocialContext, DebugLinesOnlyWhileTheSwitchIsOn) {
    QZTest::TempDir dir;
    RunLoop loop;
    QZ::Platform::Foundation::FoundationContext foundation(loop, {dir.Path(), dir.Path(), dir.Path()});
    std::vector<std::string> lines;
    foundation.Log().SetSink([&](const std::string& line) { lines.push_back(line); });
    SocialContext context(foundation);
    // The same calls run with the switch off and on, so the results that do not concern the log,
    // such as the stored message, are shown not to depend on it.
    for (const bool debug : {false, true}) {
        lines.clear();
        foundation.Log().SetDebugEnabled(debug);
        const int32_t id = context.getNextRequestId();
        context.RemoveNetworkRequestId(id);
        // The first removal is of a registered id and logs nothing; only this repeat produces the
        // line.
        context.RemoveNetworkRequestId(id);
        context.GetErrorMessageLog().logMessage(std::nullopt, id);
        context.GetErrorMessageLog().logMessage(std::string("shown"), id);
        EXPECT_EQ(context.GetErrorMessageLog().getMessage(id), std::optional<std::string>("shown"));
        // A keyed file never saved loads as nothing, its load line logged all the same.
        EXPECT_FALSE(context.LoadDataForKey("neverSaved", false).has_value());
        const std::vector<std::string> expected = {
            "Attempt to remove non-existent requestId " + std::to_string(id) + " from controller!",
            "Attempt to log nil error message!", "Data Loaded -- Key: neverSaved"};
        EXPECT_EQ(lines, debug ? expected : std::vector<std::string>{});
    }
}

// The device id is the one the module's start reads from "mtxprods", even when it is the first
// thing asked of a new run.
TEST(SocialContext, TheDeviceIdIsTheStoredOne) {
    QZTest::TempDir dir;
    RunLoop loop;
    QZ::Platform::Foundation::FoundationContext foundation(loop, {dir.Path(), dir.Path(), dir.Path()});
    foundation.Log().SetSink([](const std::string&) {});
    {
        // The inner scope destroys the first context before the second is made, so the id can pass
        // between them only through the folder they share.
        SocialContext first(foundation);
        first.CheckMTXController();
        first.GetCoreUserInfo()->m_DeviceId = "233533342F2DSTORED";
        first.SaveProductsCache();
    }
    SocialContext second(foundation);
    // Asked without CheckMTXController first: the getter itself has to bring in the stored id
    // rather than make a new one.
    EXPECT_EQ(second.GetVeldDeviceId(), "233533342F2DSTORED");
}

// The root controller is made through social/ui's hook, once, and only when asked for.
TEST(SocialContext, TheRootComesFromItsHookOnce) {
    // Implements the interface with empty methods; only its constructor matters, counting how many
    // roots are made.
    struct Root final : QZ::Social::IKAPPAUIMainViewController {
        explicit Root(int& made) { ++made; }
        void setGameWindow(std::shared_ptr<QZ::Platform::UI::Window>) override {}
        void setKAPPAUIMode(int32_t) override {}
        void setLogoExpandedPosition(int32_t) override {}
        void changeLogoOrientation(int32_t, bool) override {}
        void setCustomTextColor(const QZ::Platform::UI::Color&) override {}
        void setShowNimbusUIFirstTimeOrientation(int32_t) override {}
        void setShowUIFullExpand(bool) override {}
        void showLogoButton(int32_t) override {}
        void setLogoOffset(int32_t, float, float) override {}
        void setLogoPosition(int32_t) override {}
        void hideKappaLogo() override {}
        bool isLogoButtonShowing() override { return false; }
        void kappaLogoPressed() override {}
        bool isKAPPAUIShowing() override { return false; }
        void landOnKAPPAScreen(const std::string&) override {}
        void exitAndGoToGamePlay() override {}
        void showRegistrationUI() override {}
        bool isLogoMessageShowing() override { return false; }
        void closeLogoMessage() override {}
        void triggerGlobalLogoMessage() override {}
        void triggerLogoMessage(const std::string&, const std::optional<QZ::Platform::Foundation::Dictionary>&) override {}
        void fetchInvites() override {}
        void resume() override {}
        void pause() override {}
    };
    RunLoop loop;
    SocialContext context(loop);
    EXPECT_EQ(context.CreateKappaUIMainViewController(), nullptr);  // no hook: no root
    int made = 0;
    context.SetKappaUIRootFactory([&made](SocialContext&) { return std::make_unique<Root>(made); });
    // Setting the hook makes nothing, and this getter does not either. Only the create call runs
    // the hook; later calls return the same object, which the context owns, and the earlier
    // attempt without a hook does not block it.
    EXPECT_EQ(context.GetKappaUIMainViewController(), nullptr);
    auto* root = context.CreateKappaUIMainViewController();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(context.CreateKappaUIMainViewController(), root);
    EXPECT_EQ(context.GetKappaUIMainViewController(), root);
    EXPECT_EQ(made, 1);
}

}  // namespace
