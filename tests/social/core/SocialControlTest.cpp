// The game's control of the social interface through a recording root, the links with the view
// layer's application as a scripted opener, and the request wrappers as one table.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Fdn::Value;
using QZTest::Show;

// Logs every call the core makes on it; its answers are set by the test.
class RecordingRoot final : public IKAPPAUIMainViewController {
public:
    // The log is held by reference, so the vector must outlive this root. ControlFixture meets
    // that by declaring log before the context that owns the root.
    explicit RecordingRoot(std::vector<std::string>& log) : mLog(log) {}
    // The window itself is not recorded, only whether one was given, so a null window shows up as
    // its own line.
    void setGameWindow(std::shared_ptr<UI::Window> window) override { Log(window ? "setGameWindow" : "setGameWindow nil"); }
    void setKAPPAUIMode(int32_t mode) override { Log("setKAPPAUIMode " + std::to_string(mode)); }
    void setLogoExpandedPosition(int32_t position) override { Log("setLogoExpandedPosition " + std::to_string(position)); }
    void changeLogoOrientation(int32_t orientation, bool onlyLogo) override {
        // std::to_string turns the bool into 0 or 1, so orientation 3 with onlyLogo false reads
        // "changeLogoOrientation 3 0".
        Log("changeLogoOrientation " + std::to_string(orientation) + " " + std::to_string(onlyLogo));
    }
    // Only the red component is written, with the six decimals std::to_string gives a
    // floating-point value: 0.8 becomes "0.800000". A wrong green, blue or alpha would not show in
    // the log.
    void setCustomTextColor(const UI::Color& c) override { Log("setCustomTextColor " + std::to_string(c.r)); }
    void setShowNimbusUIFirstTimeOrientation(int32_t o) override {
        Log("setShowNimbusUIFirstTimeOrientation " + std::to_string(o));
    }
    void setShowUIFullExpand(bool full) override { Log("setShowUIFullExpand " + std::to_string(full)); }
    void showLogoButton(int32_t position) override { Log("showLogoButton " + std::to_string(position)); }
    void setLogoOffset(int32_t position, float x, float y) override {
        // The int casts drop the fraction, so offsets of 10 and 20 read "10 20". Two offsets that
        // differ only after the decimal point give the same line.
        Log("setLogoOffset " + std::to_string(position) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    void setLogoPosition(int32_t position) override { Log("setLogoPosition " + std::to_string(position)); }
    void hideKappaLogo() override { Log("hideKappaLogo"); }
    // The three state queries answer from the flags below and write no line, so the expected logs
    // hold commands only and do not depend on how often the core asks.
    bool isLogoButtonShowing() override { return mbLogoShowing; }
    void kappaLogoPressed() override { Log("kappaLogoPressed"); }
    bool isKAPPAUIShowing() override { return mbUIShowing; }
    void landOnKAPPAScreen(const std::string& link) override { Log("landOnKAPPAScreen " + link); }
    void exitAndGoToGamePlay() override { Log("exitAndGoToGamePlay"); }
    void showRegistrationUI() override { Log("showRegistrationUI"); }
    bool isLogoMessageShowing() override { return mbMessageShowing; }
    void closeLogoMessage() override { Log("closeLogoMessage"); }
    void triggerGlobalLogoMessage() override { Log("triggerGlobalLogoMessage"); }
    void triggerLogoMessage(const std::string& name, const std::optional<Fdn::Dictionary>& values) override {
        // A missing dictionary is written as "nil" and a present one through Show, so absent
        // values and empty values stay distinguishable in the log.
        Log("triggerLogoMessage " + name + " " + (values ? Show(Value(*values)) : std::string("nil")));
    }
    void fetchInvites() override { Log("fetchInvites"); }
    void resume() override { Log("resume"); }
    void pause() override { Log("pause"); }

    // These flags change only when a test sets them. A command such as kappaLogoPressed leaves
    // them as they are, so a test that needs the interface to look open must say so itself.
    bool mbLogoShowing = false;
    bool mbUIShowing = false;
    bool mbMessageShowing = false;

private:
    void Log(const std::string& line) { mLog.push_back(line); }
    std::vector<std::string>& mLog;
};

// A started context over the built bundle on a virtual clock: this game is sell id 1234 and product
// id 77, its user known, the tick stopped so the test reads the queue; listener 0 and 9 recorded.
struct ControlFixture {
    // The order matters. The clock is made virtual before anything else runs, the user record is
    // in place before CheckMTXController, and the queue is cleared and the tick stopped only after
    // it. The listeners come last, so events sent during the start are not in heard.
    ControlFixture() {
        // The same instant is passed as the Date in the logo switch and telemetry calls below, so
        // those dates equal the clock's start.
        loop.UseVirtualClock(1767000000);
        foundation.Log().SetSink([](const std::string&) {});
        social.SetApplication(&application);
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 5;
        user->m_iAppSellId = 1234;
        user->m_iAppProdId = 77;
        user->m_QZUID = "u1";
        social.SetCoreUserInfo(user);
        social.CheckMTXController();
        // Leaves no request from the start behind. Tests that expect exactly one queued request,
        // or none, count from this point.
        social.GetController().requestsQ.clear();
        social.GetController().StopMTXTimer();
        // The listener number is captured by value because the loop variable is gone by the time
        // an event arrives. The captured this means the fixture must stay at its address while the
        // context can still send events.
        for (const int32_t listener : {0, 9})
            social.VELD_RegisterListener(
                [this, listener](SocialEvent event, int32_t id, const Value& data) {
                    // One line per event: listener, event number, request id, then the data if it
                    // is not null. Event 55 with id 0 and the text "/x" at listener 0 reads "0: 55
                    // 0 /x", while event 33 without data ends right after its id.
                    heard.push_back(std::to_string(listener) + ": " + std::to_string(int(event)) + " " + std::to_string(id) +
                                    (data.IsNull() ? "" : " " + Show(data)));
                },
                listener);
    }
    // The factory keeps a plain pointer to the root before handing over ownership, so the returned
    // reference is good only while the context keeps that root. The pointer is set inside the
    // factory, so CreateKappaUIMainViewController has to run it before the return. Creation can
    // itself log, as it does when a window was set earlier, so tests drain the log after this call
    // if they do not check it.
    RecordingRoot& InstallRoot() {
        social.SetKappaUIRootFactory([this](SocialContext&) {
            auto made = std::make_unique<RecordingRoot>(log);
            root = made.get();
            return made;
        });
        social.CreateKappaUIMainViewController();
        return *root;
    }
    // Returns the lines so far and leaves the list empty, so each expectation covers only what
    // happened since the previous take.
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
    std::vector<std::string> TakeHeard() { return std::exchange(heard, {}); }

    // Members are destroyed in reverse order, so social goes first and the two lists last. The
    // root and the listeners write into these lists, which therefore must stay declared above the
    // context.
    std::vector<std::string> log;
    std::vector<std::string> heard;
    // Not an owner, and null until InstallRoot has run.
    RecordingRoot* root = nullptr;
    // The loop and the temporary directory must come before foundation, whose initializer uses
    // both, and foundation in turn before application and social, which are built on it.
    QZ::Platform::RunLoop loop;
    QZTest::TempDir docs;
    Fdn::FoundationContext foundation{loop, {QZ_SOCIAL_BUNDLE_DIR, docs.Path(), docs.Path()}};
    UI::Application application{foundation};
    SocialContext social{foundation};
};

using Lines = std::vector<std::string>;

// Position 2 reaches showLogoButton, setLogoOffset and setLogoPosition, and the offsets 10 and 20
// only setLogoOffset. With full false and no link, kappaLogoPressed is absent: the logo is placed
// but the interface is not opened.
TEST(SocialControl, LogoOnlyPlacesTheLogoAndTheServerSwitchRefusesIt) {
    ControlFixture f;
    f.InstallRoot();
    f.TakeLog();
    // No colour is given, so the root receives the default, whose red component is 0.8.
    EXPECT_TRUE(f.social.ShowNimbusUI(2, 1, std::nullopt, false, std::nullopt, 10, 20));
    EXPECT_EQ(f.TakeLog(), (Lines{"setCustomTextColor 0.800000", "setKAPPAUIMode 1", "showLogoButton 2",
                                   "setLogoOffset 2 10 20", "setLogoPosition 2", "setShowNimbusUIFirstTimeOrientation 1",
                                   "setShowUIFullExpand 0"}));

    // With the logo switched off, the next call still passes on the colour and the mode, then
    // stops before any logo command and returns false. The refusal goes to listener 0 as event 124
    // with errorCode -1012.
    f.social.SetNimbusLogoDisabled(true, Fdn::Date{1767000000});
    // A red of 1 differs from the default 0.8, so the logged "1.000000" shows that a colour given
    // by the caller is used.
    EXPECT_FALSE(f.social.ShowNimbusUI(2, 1, UI::Color{1, 0, 0, 1}, false, std::nullopt, 0, 0));
    EXPECT_EQ(f.TakeLog(), (Lines{"setCustomTextColor 1.000000", "setKAPPAUIMode 1"}));
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 124 0 {errorType: , errorField: , errorCode: -1012, errorReason: Nimbus has been "
                                    "disabled by the server, errorSeverity: }"}));

    // A full opening is still allowed, and tells the game nothing.
    f.social.SetNimbusLogoOrientation(3);
    EXPECT_TRUE(f.social.ShowNimbusUI(4, 1, std::nullopt, true, std::nullopt, 0, 0));
    // The first line comes from SetNimbusLogoOrientation, the rest from ShowNimbusUI. The
    // orientation 3 is remembered and replaces the 1 seen earlier in
    // setShowNimbusUIFirstTimeOrientation. showLogoButton and setLogoOffset are absent here, and
    // the press that opens the interface comes last.
    EXPECT_EQ(f.TakeLog(), (Lines{"changeLogoOrientation 3 0", "setCustomTextColor 0.800000", "setKAPPAUIMode 1",
                                   "setLogoPosition 4", "setShowNimbusUIFirstTimeOrientation 3", "setShowUIFullExpand 1",
                                   "kappaLogoPressed"}));
    EXPECT_TRUE(f.TakeHeard().empty());
}

TEST(SocialControl, ALandingLinkClearsTheFriendIdsAndLands) {
    ControlFixture f;
    f.InstallRoot();
    f.social.GetKappaData()->setCachedAllFriendsIds(TextList{"7", "8"});
    // Checked first, because the false at the end proves something only if the two ids were really
    // cached.
    ASSERT_TRUE(f.social.HasCachedFriends());
    f.TakeLog();
    EXPECT_TRUE(f.social.ShowNimbusUI(1, 1, std::nullopt, false, std::string("redirozo://feeds/invites"), 0, 0));
    // The full argument was false, yet setShowUIFullExpand gets 1: a landing link opens the
    // interface fully by itself. The landing follows the logo press, so the interface is opened
    // before it is sent to a screen.
    EXPECT_EQ(f.TakeLog(), (Lines{"setCustomTextColor 0.800000", "setKAPPAUIMode 1", "setLogoPosition 1",
                                   "setShowNimbusUIFirstTimeOrientation 1", "setShowUIFullExpand 1", "kappaLogoPressed",
                                   "landOnKAPPAScreen redirozo://feeds/invites"}));
    EXPECT_FALSE(f.social.HasCachedFriends());
}

TEST(SocialControl, TheWindowAndTheLogoMessagesReachTheRoot) {
    ControlFixture f;
    // Before the root exists the window is only kept; the root gets it when it is made.
    f.social.SetNimbusGameWindow(std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480)));
    f.social.SetNimbusLogoOrientation(2);
    // Without a root these calls must cope on their own: the two message calls answer false, and
    // ExitNimbusUI still answers 1.
    EXPECT_FALSE(f.social.DismissNimbusMessage());
    EXPECT_FALSE(f.social.IsLogoMessageDisplaying());
    EXPECT_EQ(f.social.ExitNimbusUI(), 1);
    EXPECT_TRUE(f.log.empty());
    RecordingRoot& root = f.InstallRoot();
    // Just the window is handed to the new root. The orientation 2 set above is not replayed as
    // changeLogoOrientation, which would have added a second line.
    EXPECT_EQ(f.TakeLog(), (Lines{"setGameWindow"}));

    Fdn::Dictionary values;
    values.Set("COUNT", int64_t(3));
    // The key COUNT arrives at the root as the token %COUNT%, with its value unchanged. The result
    // is -1 even though the message was passed on, so the return value cannot be read as a failure
    // here.
    EXPECT_EQ(f.social.TriggerNimbusMessage("nimbus_logo_friends", values), -1);
    EXPECT_EQ(f.social.TriggerNimbusMessage("plain", std::nullopt), -1);
    EXPECT_EQ(f.social.TriggerGlobalNimbusMessage(), -1);
    // No message is showing yet, so this answers false and does not call the root's
    // closeLogoMessage. The log below holds that line once, from the second attempt after the flag
    // is set.
    EXPECT_FALSE(f.social.DismissNimbusMessage());
    root.mbMessageShowing = true;
    EXPECT_TRUE(f.social.DismissNimbusMessage());
    f.social.SetKappaUIMode(1);
    f.social.SetNimbusLogoExpandedPosition(1);
    // One call gives two commands, in this order: exitAndGoToGamePlay first, then hideKappaLogo.
    f.social.HideNimbusUI();
    EXPECT_EQ(f.TakeLog(), (Lines{"triggerLogoMessage nimbus_logo_friends {%COUNT%: 3}", "triggerLogoMessage plain nil",
                                   "triggerGlobalLogoMessage", "closeLogoMessage", "setKAPPAUIMode 1",
                                   "setLogoExpandedPosition 1", "exitAndGoToGamePlay", "hideKappaLogo"}));
    // The logo name is optional, and an absent name counts as not dynamic.
    EXPECT_TRUE(SocialContext::IsDynamicNimbusLogo(std::string("nimbus_logo_dynamic")));
    EXPECT_FALSE(SocialContext::IsDynamicNimbusLogo(std::nullopt));
}

TEST(SocialControl, DynamicLogoMessagesWithoutADisplayNameUseText395) {
    ControlFixture f;
    // With an empty dictionary neither name can come from the game, so both tokens fall back: the
    // display name to text 395, the game name to "Game".
    f.social.SetGameNames(Fdn::Dictionary());
    const Fdn::Dictionary tokens = f.social.DynamicLogoMessageTokens();
    EXPECT_EQ(tokens.Get("%DISPLAYNAME%"), Value(f.social.sharedStringManager()->getStringWithKey(395)));
    // Keeps the comparison above meaningful: if text 395 were empty, a missing display name and a
    // working fallback would look alike.
    EXPECT_FALSE(f.social.sharedStringManager()->getStringWithKey(395).empty());
    EXPECT_EQ(tokens.Get("%GAMENAME%"), Value("Game"));

    // The request asks the messaging service for the dynamic type.
    f.social.GetDynamicLogoMessages(std::nullopt);
    // Four steps of 0.05 move the virtual clock by 0.2 seconds in all. The stop is repeated before
    // each step, so a tick started again during one step is stopped before the next.
    for (int step = 0; step < 4; ++step) {  // the chain's send pass, the tick kept from sending it
        f.social.GetController().StopMTXTimer();
        f.loop.Advance(0.05);
    }
    const auto& queue = f.social.GetController().requestsQ;
    // An assertion that ends the test, since the lines below read queue.back(), which is not
    // allowed on an empty queue.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_NE(queue.back().Get("url").String().find("getLogoMessages?"), std::string::npos);
    EXPECT_NE(queue.back().Get("url").String().find("&messageType=nimbus_logo_dynamic"), std::string::npos);
}

// Each condition is broken in turn with the others brought into line: no root, then no logo, then
// an interface already open, then a sign-in under way. Only when the last obstacle is removed does
// the call succeed.
TEST(SocialControl, ForceShowLoginUINeedsAnOpenLogoAndNobodySigningIn) {
    ControlFixture f;
    EXPECT_FALSE(f.social.ForceShowLoginUI());  // no root
    RecordingRoot& root = f.InstallRoot();
    f.TakeLog();
    EXPECT_FALSE(f.social.ForceShowLoginUI());  // no logo on screen
    root.mbLogoShowing = true;
    root.mbUIShowing = true;
    EXPECT_FALSE(f.social.ForceShowLoginUI());  // the interface is open already
    // Closes the interface again, so the sign-in in progress is the only thing left that can cause
    // the next refusal.
    root.mbUIShowing = false;
    f.social.UpdateLoginInProgress(true);
    EXPECT_FALSE(f.social.ForceShowLoginUI());
    f.social.ResetLoginInProgress();
    // Covers all the refusals after the root was made: a refused call sends the root no command at
    // all.
    EXPECT_TRUE(f.TakeLog().empty());
    EXPECT_TRUE(f.social.ForceShowLoginUI());
    // The logo is pressed before the registration screen is requested, so the interface is open
    // when that screen is shown.
    EXPECT_EQ(f.TakeLog(), (Lines{"kappaLogoPressed", "showRegistrationUI"}));
}

TEST(SocialControl, SetCoreLanguageChangesTheRecordTextsAndLogoMessageLanguage) {
    ControlFixture f;
    KAPPA_StringManager& texts = *f.social.sharedStringManager();
    Fdn::Dictionary messages;
    messages.Set("nimbus_logo_dynamic", Value("kept in English"));
    // The messages are stored together with their language, "en". Setting "en" again keeps the one
    // entry, while changing to "de" empties the store, so texts in the old language are not shown
    // after a change.
    f.social.GetKappaData()->updateGlobalLogoMessages(messages, std::string("en"));
    f.social.SetCoreLanguage(std::string("en"));
    EXPECT_EQ(f.social.GetKappaData()->getGlobalLogoMessages().Size(), 1u);
    f.social.SetCoreLanguage(std::string("de"));
    EXPECT_TRUE(f.social.GetKappaData()->getGlobalLogoMessages().Empty());
    // The language lives in two places, the user record and the string manager, and both must
    // follow the change. Updating one alone would leave requests and on-screen texts in different
    // languages.
    EXPECT_EQ(f.social.GetCoreUserInfo()->m_LangCode, "de");
    EXPECT_EQ(texts.getLanguage(), KAPPA_StringManager::LanguageNumberForCode("de"));
    // No language means "en", for the record as well as for the texts.
    f.social.SetCoreLanguage(std::nullopt);
    EXPECT_EQ(f.social.GetUserLanguageCode(), "en");
    EXPECT_EQ(texts.getLanguage(), KAPPA_StringManager::LanguageNumberForCode("en"));
}

// --- Links ---

TEST(SocialLinks, ActionLinksByScheme) {
    ControlFixture f;
    std::vector<std::string> opened;
    // The platform's opener fails for one host (as a failed start of the desktop's opener does).
    f.application.SetUrlOpener([&](const std::string& url) {
        // The link is recorded before the answer is worked out, so a link the opener fails on is
        // listed too. That separates it from a link that was refused before reaching the opener.
        opened.push_back(url);
        return url.find("unopened.example") == std::string::npos;
    });
    f.InstallRoot();
    f.TakeLog();

    // An empty link counts as handled: the result is 1, but neither the root nor the game hears of
    // it.
    EXPECT_EQ(f.social.OpenActionLink(""), 1);
    EXPECT_TRUE(f.TakeLog().empty());
    EXPECT_TRUE(f.TakeHeard().empty());

    // This game's own scheme and text without a scheme go to the game, leaving the interface.
    EXPECT_EQ(f.social.OpenActionLink("qz1234://x"), 1);
    EXPECT_EQ(f.social.OpenActionLink("store/coins"), 1);
    EXPECT_EQ(f.TakeLog(), (Lines{"exitAndGoToGamePlay", "exitAndGoToGamePlay"}));
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 55 0 /x", "0: 55 0 store/coins"}));

    // A landing link takes the same route to its screen as in ShowNimbusUI, but without the
    // colour, mode and position commands: expand fully, press the logo, land.
    EXPECT_EQ(f.social.OpenActionLink("redirozo://profile/me"), 1);
    EXPECT_EQ(f.TakeLog(), (Lines{"setShowUIFullExpand 1", "kappaLogoPressed", "landOnKAPPAScreen redirozo://profile/me"}));

    // Web pages and the maker's games go to the platform, which answers whether it opened them;
    // other schemes a server names do not.
    f.application.InstallScheme("qz55");
    // Installing "file" makes its refusal below tell something: the link is turned down for its
    // scheme, not because the platform lacks a handler. qz56 is the opposite case, an accepted
    // form that is not installed.
    f.application.InstallScheme("file");
    const std::vector<std::pair<std::string, int32_t>> links = {
        {"https://example.com/a", 1}, {"http://example.com/b", 1}, {"qz55://go", 1},   {"qz56://go", 0},
        {"file:///x", 0},             {"javascript://alert", 0},   {"qz://x", 0},      {"https://unopened.example/", 0},
    };
    for (const auto& [link, result] : links) EXPECT_EQ(f.social.OpenActionLink(link), result) << link;
    // Four links reached the opener and three of them returned 1. The fourth, at unopened.example,
    // returned 0 because the opener failed. The refused schemes and the uninstalled qz56 are
    // missing, so they were stopped earlier.
    EXPECT_EQ(opened, (Lines{"https://example.com/a", "http://example.com/b", "qz55://go", "https://unopened.example/"}));
    EXPECT_TRUE(f.TakeHeard().empty());
}

TEST(SocialLinks, LaunchAndChallengeLinks) {
    ControlFixture f;
    std::vector<std::string> opened;
    f.application.SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The source product id 77 is the running game's own, from the fixture. It stays 77 whichever
    // game is the target.
    const std::string keys = "nimbusLaunch=true&nimbusLaunchSourceAppProdId=77&nimbusLaunchSourceUI=news";

    // This game: 139 / 141 with the link, nothing opened.
    EXPECT_EQ(f.social.InitiateChallenge(std::string("a"), std::string("b"), -1, -1, "news"), 0);
    EXPECT_EQ(f.social.LaunchGameWithURL("path/x", 1, 77, "news"), 0);
    // Not installed: 140 / 142 with the product link.
    EXPECT_EQ(f.social.InitiateChallenge(std::string("a"), std::string("b"), 10, 20, "news"), 0);
    EXPECT_EQ(f.social.LaunchGameWithURL("path/x", 10, 20, "news"), 0);
    EXPECT_EQ(f.TakeHeard(),
              (Lines{"0: 139 0 qz1234://nimbus/initiateChallenge/?targetUid=b&initiatorUid=a&" + keys,
                     "0: 141 0 qz77://path/x&" + keys,
                     "0: 140 0 qz20://nimbus/initiateChallenge/?targetUid=b&initiatorUid=a&" + keys,
                     "0: 142 0 qz20://path/x&" + keys}));
    EXPECT_TRUE(opened.empty());

    // Installed by its product id only: the sell-id link fails, the product-id link opens.
    f.application.InstallScheme("qz20");
    // The ids are sell id 10 and product id 20. qz10 is not installed, so the launch goes through
    // qz20 and returns 1, while 11 and 21 have neither scheme and return 0.
    EXPECT_EQ(f.social.VELD_LaunchGame(10, 20, "news"), 1);
    EXPECT_EQ(f.social.LaunchGameWithParams(10, 20, "news", std::string("level=3")), 1);
    EXPECT_EQ(f.social.LaunchGameWithURL("p", 10, 20, "news"), 1);
    EXPECT_EQ(f.social.VELD_LaunchGame(11, 21, "news"), 0);
    EXPECT_EQ(f.social.LaunchGameWithParams(11, 21, "news", std::nullopt), 0);
    // The launch keys come first and the caller's parameters after them, as in "&level=3". The two
    // failed launches add nothing to this list.
    EXPECT_EQ(opened, (Lines{"qz20://?" + keys, "qz20://?" + keys + "&level=3", "qz20://p&" + keys}));
    // An opened link sends no event. Neither do the failed calls for 11 and 21: unlike
    // InitiateChallenge and LaunchGameWithURL, these two functions report a missing game by their
    // result alone.
    EXPECT_TRUE(f.TakeHeard().empty());

    EXPECT_TRUE(f.social.IsGameInstalled(10, 20));
    EXPECT_FALSE(f.social.IsGameInstalled(11, 21));
    // Both qz20 and qz0 are now installed, yet the next answer is false. So a first id of 20 is
    // not enough by itself, and the second id 0 is turned down for its value, not for lack of a
    // scheme.
    f.application.InstallScheme("qz0");
    EXPECT_FALSE(f.social.IsGameInstalled(20, 0));  // an id below 1 is never asked about
    // One matching id is enough, either the sell id 1234 or the product id 77; the other may be 0.
    EXPECT_TRUE(f.social.IsCurrentGame(1234, 0));
    EXPECT_TRUE(f.social.IsCurrentGame(0, 77));
    EXPECT_FALSE(f.social.IsCurrentGame(1, 2));
    EXPECT_EQ(f.social.GetCachedGameInfo(-1), nullptr);
}

TEST(SocialLinks, ShowMoreGamesEntersTheCatalogueAndHearsItClose) {
    ControlFixture f;
    std::string started;
    SocialListener callback;
    CatalogueHooks hooks;
    // Keeps the listener the core registers with the catalogue, so the test can later play the
    // catalogue's part and send an event through it.
    hooks.SetDMGEventCallback = [&](SocialListener listener) {
        callback = std::move(listener);
        return 1;
    };
    hooks.StartDMG = [&](int32_t id, int32_t hw, int32_t product, int32_t sell, const std::string& language,
                         const std::string& version, int32_t dmg, const std::string& context) {
        // Joins the arguments in the order received, so two swapped ids show up. The expected text
        // after the request id is hardware id 5, product 77, sell id 1234, language en, version
        // 1.2.3, DMG id 8 and the context.
        started = std::to_string(id) + " " + std::to_string(hw) + " " + std::to_string(product) + " " +
                  std::to_string(sell) + " " + language + " " + version + " " + std::to_string(dmg) + " " + context;
        return 1;
    };
    f.social.SetCatalogueHooks(hooks);
    f.social.GetCoreUserInfo()->m_iDMGId = 8;
    f.social.GetCoreUserInfo()->m_AppVersion = "1.2.3";
    const int32_t id = f.social.VELD_ShowMoreGames("settings", 9);
    EXPECT_EQ(started, std::to_string(id) + " 5 77 1234 en 1.2.3 8 settings");
    ASSERT_TRUE(callback);
    // The event carries the id VELD_ShowMoreGames returned, and that id leads it to listener 9,
    // the one given in the call. Listener 0 hears nothing.
    callback(SocialEvent(33), id, Value());
    EXPECT_EQ(f.TakeHeard(), (Lines{"9: 33 " + std::to_string(id)}));
}

// --- The in-app message's alert ---

std::multiset<std::string> TrackedTypes(SocialContext& social) {
    // A multiset, because the same event type can be logged more than once and the tests count the
    // repeats: two shown alerts give 30019 twice.
    std::multiset<std::string> types;
    // Without tracking data the result is simply empty. Events of type "1" are left out because
    // the test logs one itself before it starts counting.
    if (const auto& data = social.GetCoreUserInfo()->m_TrackingData)
        for (const auto& [key, event] : data->Entries())
            if (event["eventType"].Describe() != "1") types.insert(event["eventType"].Describe());
    return types;
}

// The link decides the buttons: with one there are "No, Thanks" at index 0 and "YES" at index 1,
// without one just "Cancel" at index 0. Index 0 is therefore the declining button in both forms.
std::shared_ptr<IAMessage> Message(int64_t id, std::optional<std::string> url) {
    auto message = std::make_shared<IAMessage>();
    message->mID = id;
    message->mTitle = "Title " + std::to_string(id);
    message->mMessage = "Text";
    message->mURL = url;
    message->mBut1Title = url ? "No, Thanks" : "Cancel";
    if (url) message->mBut2Title = "YES";
    return message;
}

TEST(SocialMessages, TheAlertsButtonsTelemetryAndLink) {
    ControlFixture f;
    std::vector<std::string> opened;
    f.application.SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // A key window has to exist before a message is shown, since the alert is expected to have
    // that window as its superview.
    f.application.MakeKeyAndVisible(std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480)));
    EXPECT_FALSE(f.social.ShowCachedMessages());
    // A reference to the live queue, not a copy, so the later checks see messages leave it or
    // stay.
    auto& messages = f.social.GetCoreUserInfo()->m_Messages;
    // The first telemetry event asks for the sell id's status: not sent here.
    f.social.LogTrackingEvent(1, 0, Value(), 0, Value(), Fdn::Date{1767000000});
    // Drops the status request, so the check further down that nothing was queued starts from an
    // empty queue.
    f.social.GetController().requestsQ.clear();

    // Without a link: one button, and no link is ever opened.
    f.social.GetCoreUserInfo()->addMessage(Message(1, std::nullopt));
    EXPECT_TRUE(f.social.ShowCachedMessages());
    UI::AlertView* alert = f.social.GetMessageAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->NumberOfButtons(), 1);
    EXPECT_EQ(alert->ButtonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->Superview(), f.application.KeyWindow());
    // The tap ends the alert, so the plain pointer must not be used after this line. The message
    // leaves the queue and its id goes into the excluded ids. Events 137 and 138 mark the showing
    // and the closing, both with id -1.
    alert->TapButton(0);
    EXPECT_EQ(f.social.GetMessageAlert(), nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(f.social.GetCoreUserInfo()->m_ExcludedMessageIds, (std::vector<int64_t>{1}));
    EXPECT_EQ(TrackedTypes(f.social), (std::multiset<std::string>{"30019", "30020"}));
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 137 -1", "0: 138 -1"}));

    // "YES" logs 30021 and opens the link.
    f.social.GetCoreUserInfo()->addMessage(Message(2, std::string("https://promo.example/2")));
    f.social.ShowCachedMessages();
    ASSERT_EQ(f.social.GetMessageAlert()->NumberOfButtons(), 2);
    f.social.GetMessageAlert()->TapButton(1);
    EXPECT_EQ(opened, (Lines{"https://promo.example/2"}));
    // The set still holds the first alert's 30019 and 30020. The second alert adds another 30019
    // for being shown and 30021 for "YES", but no second 30020.
    EXPECT_EQ(TrackedTypes(f.social), (std::multiset<std::string>{"30019", "30019", "30020", "30021"}));
    EXPECT_TRUE(messages.empty());
    // Discards the second alert's events so that the pause below is checked against its own lines
    // only.
    f.TakeHeard();

    // The application's pause puts the alert away: 138, no telemetry, the message kept; it comes
    // back when the application is active again.
    f.social.GetCoreUserInfo()->addMessage(Message(3, std::string("https://promo.example/3")));
    f.social.ShowCachedMessages();
    // Taken after the alert is up, so telemetry from showing it is already counted and any growth
    // would come from the pause.
    const auto before = TrackedTypes(f.social);
    f.social.PauseCoreMain();
    EXPECT_EQ(f.social.GetMessageAlert(), nullptr);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(TrackedTypes(f.social).size(), before.size());
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 137 -1", "0: 138 -1"}));
    f.social.ResumeCoreMain();
    ASSERT_NE(f.social.GetMessageAlert(), nullptr);
    EXPECT_EQ(f.social.GetMessageAlert()->Title(), "Title 3");
    // Coming back is a new showing, so 137 is sent again. The title proves it is the kept message
    // with id 3.
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 137 -1"}));

    // Asking to show while the alert is up shows nothing new and sends nothing.
    UI::AlertView* shown = f.social.GetMessageAlert();
    f.social.GetMessage(1, true);
    // Moves the clock far enough for deferred work to run, so the checks below would also catch a
    // late alert, event or request.
    f.loop.Advance(0.5);
    EXPECT_EQ(f.social.GetMessageAlert(), shown);
    EXPECT_EQ(f.TakeHeard(), Lines{});
    EXPECT_TRUE(f.social.GetController().requestsQ.empty());
    // Asking only for the message answers the first queued one on the next pass.
    const int32_t asked = f.social.GetMessage(1, false);
    EXPECT_TRUE(f.TakeHeard().empty());
    f.loop.Advance(0.5);
    const Lines heard = f.TakeHeard();
    ASSERT_EQ(heard.size(), 1u);
    // rfind with position 0 tests for a prefix. The space after the id matters: without it id 5
    // would also match an event for id 57, and it requires that data follows.
    EXPECT_EQ(heard[0].rfind("0: 27 " + std::to_string(asked) + " ", 0), 0u) << heard[0];

    // The module's shutdown takes a shown alert off the screen, as its cancel button would.
    ASSERT_NE(f.social.GetMessageAlert(), nullptr);
    // The alert of message 3 is still up here. Shutting down closes it and sends 138 alone.
    f.social.ShutdownMTXController();
    EXPECT_EQ(f.social.GetMessageAlert(), nullptr);
    EXPECT_EQ(f.TakeHeard(), (Lines{"0: 138 -1"}));
}

// --- Wrappers ---

TEST(SocialFunctions, EveryWrapperBindsItsOperationsRequestToTheListener) {
    using K = CoreRequestKind;
    struct Row {
        const char* mName;
        std::function<int32_t(SocialContext&, int32_t)> mCall;
        // The kind the operation queues, else the event it delivers on the next pass, else (0)
        // the chain it starts under the id.
        std::optional<K> mKind;
        // A value of -1 fits none of the branches below, so for such a row only the positive id
        // and the listener mapping are checked.
        int mEvent = 0;
    };
    // Some of the row functions capture these two by reference, so they must live as long as the
    // table.
    const Fdn::Array ids{Value("5")};
    const Fdn::Dictionary none;
    // Nobody is signed in: the account layer's refusals answer their failure events later.
    const std::vector<Row> rows = {
        {"GetGeolocation", [](SocialContext& c, int32_t l) { return c.VELD_GetGeolocation(l); }, K::kGetGeolocationFromRequest},
        {"GetSwitchesBasedOnSellId", [](SocialContext& c, int32_t l) { return c.VELD_GetSwitchesBasedOnSellId(l); }, K::kGetSwitchesBasedOnSellId},
        {"GetAvailableUsername", [](SocialContext& c, int32_t l) { return c.VELD_GetAvailableUsername("9", l); }, K::kApiCall},
        {"DeleteStory", [](SocialContext& c, int32_t l) { return c.VELD_DeleteStory("n1", l); }, {}, 0},
        {"SetUserAvatar", [](SocialContext& c, int32_t l) { return c.VELD_SetUserAvatar(3, l); }, {}, 0},
        {"GetDefaultAvatarGallery", [](SocialContext& c, int32_t l) { return c.VELD_GetDefaultAvatarGallery(l); }, {}, 0},
        {"GetAvatarsByUserIds", [&](SocialContext& c, int32_t l) { return c.VELD_GetAvatarsByUserIds(ids, l); }, {}, 0},
        {"RejectInvitation", [](SocialContext& c, int32_t l) { return c.VELD_RejectInvitation("9", l); }, {}, 202},
        {"AcceptInvite", [&](SocialContext& c, int32_t l) { return c.VELD_AcceptInvite("9", "t", none, none, l); }, {}, 200},
        {"DeleteFriend", [](SocialContext& c, int32_t l) { return c.VELD_DeleteFriend("9", l); }, {}, 204},
        {"ChangeFacebookOptinStatus", [](SocialContext& c, int32_t l) { return c.VELD_ChangeFacebookOptinStatus(true, l); }, {}, 218},
        {"GetEmailOptinStatus", [](SocialContext& c, int32_t l) { return c.VELD_GetEmailOptinStatus(l); }, {}, 174},
        {"ChangeEmailOptinStatus", [](SocialContext& c, int32_t l) { return c.VELD_ChangeEmailOptinStatus(4, l); }, {}, 228},
        {"ChangeEmailDiscoverability", [](SocialContext& c, int32_t l) { return c.VELD_ChangeEmailDiscoverability(true, l); }, {}, 226},
        {"GetFacebookOptinStatus", [](SocialContext& c, int32_t l) { return c.VELD_GetFacebookOptinStatus(l); }, {}, 216},
        {"GetGamesOwned", [&](SocialContext& c, int32_t l) { return c.VELD_GetGamesOwned(ids, l); }, {}, 0},
        {"GetGameInfo", [&](SocialContext& c, int32_t l) { return c.VELD_GetGameInfo(ids, l); }, {}, 0},
        {"GetUserProfile", [](SocialContext& c, int32_t l) { return c.VELD_GetUserProfile("9", l); }, {}, 0},
        {"GetNimbusDisabledMessage", [](SocialContext& c, int32_t l) { return c.VELD_GetNimbusDisabledMessage(l); }, {}, 0},
        {"GetSentInvites", [](SocialContext& c, int32_t l) { return c.VELD_GetSentInvites(l); }, {}, 170},
        {"GetReceivedInvites", [](SocialContext& c, int32_t l) { return c.VELD_GetReceivedInvites(l); }, {}, 172},
        {"GetStoreItemsByCategory", [](SocialContext& c, int32_t l) { return c.VELD_GetStoreItemsByCategory("3", l); }, K::kGetAvailableItems},
        {"GetOwnedStoreItems", [](SocialContext& c, int32_t l) { return c.VELD_GetOwnedStoreItems(l); }, K::kGetAvailableItems},
        {"GetNewStoreItems", [](SocialContext& c, int32_t l) { return c.VELD_GetNewStoreItems(l); }, K::kGetAvailableItems},
        {"BlockUser", [](SocialContext& c, int32_t l) { return c.VELD_BlockUser("9", l); }, {}, 208},
        {"GetBanners", [](SocialContext& c, int32_t l) { return c.VELD_GetBanners(2, l); }, K::kGetBanner},
        {"GetDynamicLogoMessages", [](SocialContext& c, int32_t l) { return c.VELD_GetDynamicLogoMessages(l); }, {}, 0},
        {"GetLogoMessages", [&](SocialContext& c, int32_t l) { return c.VELD_GetLogoMessages("t", none, l); }, {}, 0},
        {"GetChallengeFeeds", [](SocialContext& c, int32_t l) { return c.VELD_GetChallengeFeeds("u1", true, 1, 10, std::nullopt, l); }, {}, 0},
        {"GetUserFeeds", [](SocialContext& c, int32_t l) { return c.VELD_GetUserFeeds("u1", Value(), true, 1, 10, std::nullopt, l); }, {}, 0},
        {"SetProfileVisibility", [](SocialContext& c, int32_t l) { return c.VELD_SetProfileVisibility(4, l); }, {}, 258},
        {"GetProfilePrivacy", [](SocialContext& c, int32_t l) { return c.VELD_GetProfilePrivacy(l); }, {}, 0},
        {"ReportUser", [](SocialContext& c, int32_t l) { return c.VELD_ReportUser("9", 1, "m", l); }, {}, 0},
        {"GetDocument", [](SocialContext& c, int32_t l) { return c.VELD_GetDocument("tos", l); }, K::kApiCall},
        {"IsUsernameAvailable", [](SocialContext& c, int32_t l) { return c.VELD_IsUsernameAvailable("x", l); }, K::kApiCall},
        {"GetRegistrationMessages", [](SocialContext& c, int32_t l) { return c.VELD_GetRegistrationMessages("1,2", l); }, K::kGetRegistrationMessages},
        {"GetRegisteredUsersByEmail", [&](SocialContext& c, int32_t l) { return c.VELD_GetRegisteredUsersByEmail(ids, l); }, K::kApiCall},
        {"GetOptionalRegistrationFields", [](SocialContext& c, int32_t l) { return c.VELD_GetOptionalRegistrationFields("1", l); }, K::kGetOptionalRegistrationFields},
        {"ChangePassword", [](SocialContext& c, int32_t l) { return c.VELD_ChangePassword("pw", l); }, {}, 195},
        {"ForgotPassword", [](SocialContext& c, int32_t l) { return c.VELD_ForgotPassword("a@b.c", l); }, K::kApiCall},
        {"SearchUsersByEmails", [&](SocialContext& c, int32_t l) { return c.VELD_SearchUsersByEmails(ids, l); }, K::kApiCall},
        {"SearchUserByEmailOrUsername", [](SocialContext& c, int32_t l) { return c.VELD_SearchUserByEmailOrUsername("x", 1, l); }, K::kApiCall},
        {"InviteFriend", [&](SocialContext& c, int32_t l) { return c.VELD_InviteFriend("9", 1, "t", none, none, l); }, {}, 101},
        {"ForcePostTrackingEvents", [](SocialContext& c, int32_t l) { return c.VELD_ForcePostTrackingEvents(l); }, {}, -1},
    };
    for (const Row& row : rows) {
        // Each row gets its own fixture, so a queue entry, a chain or an event left by one wrapper
        // cannot satisfy the check of the next, and a chain count of exactly 1 is possible.
        ControlFixture f;
        const int32_t id = row.mCall(f.social, 9);
        ASSERT_GT(id, 0) << row.mName;
        // Checked straight after the call, before the loop advances: the mapping must exist before
        // an answer can arrive, or that answer could not find its listener.
        EXPECT_TRUE(f.social.Listeners().VELD_IsRequestMapped(id)) << row.mName;
        if (row.mKind) {
            bool queued = false;
            // Searches the whole queue rather than its last entry, and wants the id and the kind
            // on the same record. A matching kind under another id does not count.
            for (const auto& record : f.social.GetController().requestsQ)
                queued |= record.Get("requestId").IntValue() == id && record.Get("currState").IntValue() == int(*row.mKind);
            EXPECT_TRUE(queued) << row.mName;
            // Its events reach the listener given.
            f.social.SendEventToGame(SocialEvent(36), id, Value());
            EXPECT_EQ(f.TakeHeard(), (Lines{"9: 36 " + std::to_string(id)})) << row.mName;
        } else if (row.mEvent == 0) {
            EXPECT_EQ(f.social.GetChainedRequestManager().ChainCount(), 1u) << row.mName;
        } else if (row.mEvent > 0) {
            f.loop.Advance(0.5);
            const Lines heard = f.TakeHeard();
            // Ends the test if nothing arrived, because heard.front() below may not be used on an
            // empty list.
            ASSERT_FALSE(heard.empty()) << row.mName;
            const std::string prefix = "9: " + std::to_string(row.mEvent) + " " + std::to_string(id);
            // Compares one character beyond the prefix, which must be a space. For event 202 and
            // id 1 that accepts "9: 202 1 {...}" but not "9: 202 12 ...", and it fails for an
            // event without data, whose line stops at the id.
            EXPECT_EQ(heard.front().substr(0, prefix.size() + 1), prefix + " ") << row.mName << ": " << heard.front();
        }
    }
}

}  // namespace
