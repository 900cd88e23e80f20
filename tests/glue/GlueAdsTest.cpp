// Advertising, push notifications and logo messages of the glue over the services' fakes and a
// recording root: the interstitial's pacing by banner draws, its canvas, the banner held back
// while it shows; notifications from the background and while running; the logo messages'
// pacing with a seeded rand(); the telemetry opt-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/AnswerHeaders.h"
#include "game/GameData.h"
#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "net/game/HttpRequest.h"
#include "platform/uikit/AlertView.h"
#include "social/core/Banner.h"
#include "social/core/RegistrationMessage.h"
#include "tests/glue/GlueServicesFixture.h"

namespace {

using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;
using QZTest::Lines;
using QZTest::ServicesRun;

// A run started with the fakes, its controller's view in a 480 x 320 key window and the network
// up; the log starts empty.
struct AdsRun : ServicesRun {
    explicit AdsRun(QZTest::TempDir& dir) : ServicesRun(dir, "v1") {
        window->SetFrame({{0, 0}, {480, 320}});
        window->AddSubview(controller->GetView());
        social->GetReachability().InjectInterfaces(
            std::vector<QZ::Platform::Foundation::Reachability::Interface>{{"eth0", true, false, true}});
        glue->AppInitPlatformServices(nullptr, controller.get());
        Turn();
        Log().clear();
        platformEvents.clear();
    }
    // One turn of the run loop: the fakes answer.
    void Turn() { loop.Advance(0.01); }
    void Send(int32_t code, const Value& data = Value()) { glue->AppOnSocialEvent(SocialEvent(code), 0, data); }
    // A banner without image: its view exists, empty.
    void GiveBanner() {
        Send(22);
        Send(21, Value(std::make_shared<QZ::Social::Banner>()));
    }
};

TEST(GlueAds, PacingByBannerDraws) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    // Before the constants no draw ever requests one.
    for (int i = 0; i < 5; ++i) run.glue->AppDrawBanner(true);
    EXPECT_EQ(run.Log(), Lines{});

    // "b_st" 1: the first draw shows the pre-cached advertisement; its close pre-caches the next.
    run.glue->AppSetInterstitialStart(1);
    run.glue->AppSetInterstitialInterval(3);
    run.glue->AppDrawBanner(true);
    EXPECT_EQ(run.Log(), Lines{"ads.ShowInterstitial"});
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{12});
    EXPECT_TRUE(run.glue->State().interstitialOnScreen);
    EXPECT_FALSE(run.glue->State().logoMessagesAllowed);
    run.Turn();
    EXPECT_EQ(run.Log(), (Lines{"ads.ShowInterstitial", "ads.RequestInterstitial"}));
    EXPECT_EQ(run.platformEvents, (std::vector<int32_t>{12, 13}));
    EXPECT_TRUE(run.glue->State().logoMessagesAllowed);

    // Under the full-screen social interface the countdown stays; then every third draw.
    run.Turn();
    run.Log().clear();
    run.Send(122);
    for (int i = 0; i < 4; ++i) run.glue->AppDrawBanner(true);
    EXPECT_EQ(run.glue->State().interstitialCountdown, 2);
    run.Send(123);
    run.glue->AppDrawBanner(true);
    run.glue->AppDrawBanner(true);
    EXPECT_EQ(run.Log(), Lines{"core.HideNimbusUI"});
    run.glue->AppDrawBanner(true);
    EXPECT_EQ(run.Log(), (Lines{"core.HideNimbusUI", "ads.ShowInterstitial"}));
}

// Started without the game's view controller (as the program starts it), the banner has nowhere
// to go and is not on screen; given one, it is drawn on its view.
TEST(GlueAds, TheBannerIsOnScreenOnlyOnTheGamesView) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    ServicesRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    run.glue->AppOnSocialEvent(SocialEvent(22), 0, Value());
    run.glue->AppOnSocialEvent(SocialEvent(21), 0, Value(std::make_shared<QZ::Social::Banner>()));
    ASSERT_NE(run.glue->BannerView(), nullptr);
    run.glue->AppDrawBanner(true);
    EXPECT_FALSE(run.glue->State().bannerOnScreen);
    EXPECT_TRUE(run.glue->State().bannerWanted);
    EXPECT_EQ(run.glue->BannerView()->Superview(), nullptr);
    // Nor when an interstitial's close brings back the banner asked for.
    run.glue->AppOnInterstitialShown();
    run.glue->AppOnInterstitialClosed();
    EXPECT_FALSE(run.glue->State().bannerOnScreen);
    EXPECT_EQ(run.glue->BannerView()->Superview(), nullptr);

    run.glue->AppCreateInterstitialAd(run.controller.get());
    run.glue->AppDrawBanner(true);
    EXPECT_TRUE(run.glue->State().bannerOnScreen);
    EXPECT_EQ(run.glue->BannerView()->Superview(), run.controller->GetView().get());
}

TEST(GlueAds, CanvasAndTheBannerHeldBack) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    run.fakes.mbAdViews = true;
    run.GiveBanner();
    run.glue->AppSetInterstitialStart(2);
    run.glue->AppSetInterstitialInterval(5);

    run.glue->AppDrawBanner(false);  // no step
    EXPECT_EQ(run.glue->State().interstitialCountdown, 1);
    run.glue->AppDrawBanner(true);
    run.glue->AppDrawBanner(false);
    EXPECT_FALSE(run.glue->State().bannerOnScreen);
    // The second draw: the advertisement, as a view on a canvas, and the banner it asked for.
    run.glue->AppDrawBanner(true);
    const auto canvas = run.glue->InterstitialCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(run.Log(), Lines{});  // nothing presented by the package
    EXPECT_TRUE(run.glue->State().interstitialOnScreen);
    EXPECT_FALSE(run.glue->State().bannerOnScreen);  // asked for, held back
    EXPECT_TRUE(run.glue->State().bannerWanted);

    // 480 x 320, black, the advertisement view, then the 30 x 30 close button at (450, 5).
    const auto view = canvas->GetView();
    EXPECT_EQ(view->Frame().size.width, 480);
    EXPECT_EQ(view->Frame().size.height, 320);
    ASSERT_EQ(view->Subviews().size(), 2u);
    EXPECT_EQ(view->Subviews()[0], canvas->adView);
    auto* close = static_cast<QZ::Platform::UI::Button*>(view->Subviews()[1].get());
    EXPECT_STREQ(close->ClassName(), "Button");
    EXPECT_EQ(close->Frame().origin.x, 450);
    EXPECT_EQ(close->Frame().origin.y, 5);
    EXPECT_EQ(close->Frame().size.width, 30);
    EXPECT_TRUE(canvas->ShouldAutorotateToInterfaceOrientation(3));
    EXPECT_FALSE(canvas->ShouldAutorotateToInterfaceOrientation(1));
    EXPECT_EQ(view->GetWindow(), run.window.get());

    // Its close button: the canvas goes, the banner comes, music again, the next one pre-cached.
    close->SendActions(QZ::Platform::UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(run.glue->InterstitialCanvas(), nullptr);
    EXPECT_FALSE(run.glue->State().interstitialOnScreen);
    EXPECT_TRUE(run.glue->State().bannerOnScreen);
    EXPECT_EQ(run.glue->BannerView()->Superview(), run.controller->GetView().get());
    EXPECT_EQ(run.platformEvents, (std::vector<int32_t>{12, 13}));
    EXPECT_EQ(run.Log(), Lines{"ads.RequestInterstitial"});
}

TEST(GlueAds, NotificationsFromTheBackgroundAndWhileRunning) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    run.application.SetIconBadgeNumber(3);

    // Tapped from the background: the landing page opens at once; without one nothing opens.
    run.glue->AppHandleSystemEvent(true, 0, "{}");
    EXPECT_EQ(run.application.IconBadgeNumber(), 0);
    EXPECT_EQ(run.Log(), Lines{});
    run.glue->AppHandleSystemEvent(true, 0, R"({"custom_LANDING_PAGE": "redirozo://feeds/invites"})");
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{20});
    EXPECT_EQ(run.Log(), (Lines{"root.setCustomTextColor", "root.setKAPPAUIMode 1", "root.setLogoPosition 1",
                                "root.setShowNimbusUIFirstTimeOrientation 1", "root.setShowUIFullExpand 1",
                                "root.kappaLogoPressed", "root.landOnKAPPAScreen redirozo://feeds/invites"}));

    // While running: a confirmation; "Close" leaves the game as it is, "View" opens the page.
    run.Log().clear();
    run.platformEvents.clear();
    const char* payload = R"({"aps": {"alert": "Bob challenged you"}, "custom_LANDING_PAGE": "redirozo://feeds/x"})";
    run.glue->AppHandleSystemEvent(false, 0, payload);
    auto* confirm = static_cast<QZ::Platform::UI::AlertView*>(run.window->Subviews().back().get());
    EXPECT_EQ(confirm->Title(), "Notification");
    EXPECT_EQ(confirm->Message(), "Bob challenged you");
    EXPECT_EQ(confirm->ButtonTitleAtIndex(0), "Close");
    EXPECT_EQ(confirm->ButtonTitleAtIndex(1), "View");
    confirm->TapButton(0);
    EXPECT_EQ(run.Log(), Lines{});
    EXPECT_TRUE(run.platformEvents.empty());
    run.glue->AppHandleSystemEvent(false, 0, payload);
    static_cast<QZ::Platform::UI::AlertView*>(run.window->Subviews().back().get())->TapButton(1);
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{20});
    EXPECT_EQ(run.Log().back(), "root.landOnKAPPAScreen redirozo://feeds/x");

    // Without a landing page, a plain alert; a damaged payload is an empty one.
    run.glue->AppHandleSystemEvent(false, 0, R"({"aps": {"alert": "Season ends"}})");
    auto* plain = static_cast<QZ::Platform::UI::AlertView*>(run.window->Subviews().back().get());
    EXPECT_EQ(plain->Title(), "ZORB Marquee");
    EXPECT_EQ(plain->Message(), "Season ends");
    EXPECT_EQ(plain->NumberOfButtons(), 1);
    run.glue->AppHandleSystemEvent(true, 0, "{\"custom_LANDING");
    run.glue->AppHandleSystemEvent(true, 0, nullptr);
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{20});

    // The device token goes to the core as bytes.
    run.glue->AppHandleSystemEvent(false, 1, "0a1b2c");
    EXPECT_EQ(run.social->GetPushDeviceToken(), (QZ::Platform::Foundation::Bytes{0x0a, 0x1b, 0x2c}));

    // Launched from a notification: its page opens when the game asks for it, once.
    ServicesRun launched(dir, "v1");
    QZ::Platform::Foundation::Dictionary notification;
    notification.Set("custom_LANDING_PAGE", Value("redirozo://feeds/invites"));
    QZ::Platform::Foundation::Dictionary options;
    options.Set("UIApplicationLaunchOptionsRemoteNotificationKey", Value(std::move(notification)));
    launched.glue->AppInitPlatformServices(&options, launched.controller.get());
    launched.Log().clear();
    launched.glue->AppShowPendingLandingPage();
    launched.glue->AppShowPendingLandingPage();
    EXPECT_EQ(launched.platformEvents, std::vector<int32_t>{20});
    EXPECT_EQ(std::count(launched.Log().begin(), launched.Log().end(), "root.landOnKAPPAScreen redirozo://feeds/invites"), 1);
    EXPECT_TRUE(launched.glue->State().socialUiShown);
}

// Alerts live while they are on screen: a closed notification alert or confirmation is let go by
// the time the next one shows.
TEST(GlueAds, ClosedAlertsAreLetGo) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    const char* const payloads[] = {R"({"aps": {"alert": "Season ends"}})",
                                    R"({"aps": {"alert": "Bob challenged you"}, "custom_LANDING_PAGE": "redirozo://feeds/x"})"};
    for (const char* payload : payloads) {
        std::vector<std::weak_ptr<QZ::Platform::UI::View>> closed;
        for (int i = 0; i < 3; ++i) {
            run.glue->AppHandleSystemEvent(false, 0, payload);
            const std::shared_ptr<QZ::Platform::UI::View> shown = run.window->Subviews().back();
            for (const auto& earlier : closed) EXPECT_TRUE(earlier.expired()) << payload;
            closed.push_back(shown);
            static_cast<QZ::Platform::UI::AlertView*>(shown.get())->TapButton(0);
        }
        // One still open is kept.
        run.glue->AppHandleSystemEvent(false, 0, payload);
        const std::weak_ptr<QZ::Platform::UI::View> open = run.window->Subviews().back();
        run.glue->AppHandleSystemEvent(false, 0, payload);
        EXPECT_FALSE(open.expired()) << payload;
        EXPECT_TRUE(static_cast<QZ::Platform::UI::AlertView*>(open.lock().get())->IsVisible());
    }
}

// The social interface as the natives ask for it, and the links they open: one call a row, with
// the decisive calls it gives of the root and the core.
TEST(GlueAds, InterfaceControlAndLinks) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0",
                       std::string(QZTest::kServiceInfo) + "<key>LegalPagesHost</key><string>legal.example</string>");
    AdsRun run(dir);
    run.foundation->Defaults().SetObject("AppleLanguages", Value(QZ::Platform::Foundation::Array{Value("de-AT")}));
    auto ticker = std::make_shared<QZ::Social::Ticker>();
    ticker->m_iTickerId = 9;
    ticker->m_URL = "https://cup.example/9";
    run.Send(25, Value(QZ::Platform::Foundation::Array{Value(ticker)}));
    auto banner = std::make_shared<QZ::Social::Banner>();
    banner->m_iBannerId = 4;
    banner->m_URL = "https://shop.example/4";
    run.Send(22);
    run.Send(21, Value(banner));

    auto& glue = *run.glue;
    const struct {
        std::function<void()> call;
        Lines decisive;
    } rows[] = {
        {[&] { glue.AppShowNimbusUI(); }, {"root.showLogoButton 1"}},
        {[&] { glue.AppHideNimbusUI(); }, {"core.HideNimbusUI"}},
        {[&] { glue.AppShowAddFriends(); }, {"root.kappaLogoPressed", "root.landOnKAPPAScreen redirozo://friends/addfriends"}},
        {[&] {
             run.root->mbLogo = true;
             run.social->ResetLoginInProgress();  // the automatic sign-in gave up
             glue.AppForceLoginScreen();
         },
         {"root.showLogoButton 1", "root.kappaLogoPressed", "root.showRegistrationUI"}},
        {[&] { glue.AppOpenMoreGames(); }, {"core.ShowMoreGames Main Screen for 0"}},
        {[&] { glue.AppOpenLegalPage(0); }, {"core.OpenActionLink http://legal.example/legalapp/mobileeula/US/de/OTHER/"}},
        {[&] { glue.AppOpenLegalPage(1); }, {"core.OpenActionLink http://legal.example/legalapp/WEBPRIVACY/US/de/PC/"}},
        {[&] { glue.AppOpenLegalPage(2); }, {"core.OpenActionLink http://legal.example/legalapp/WEBTERMS/US/de/PC/"}},
        {[&] { glue.AppOpenLegalPage(3); }, {}},
        {[&] { glue.AppOpenTickerLink(8); }, {}},
        {[&] { glue.AppOpenTickerLink(9); }, {"core.OpenActionLink https://cup.example/9"}},
        {[&] { glue.AppOpenBannerLink(); }, {"core.OpenActionLink https://shop.example/4"}},
        // An interstitial takes the logo down; under it the interface is only marked wanted, and
        // its close shows it.
        {[&] {
             glue.AppOnInterstitialShown();
             glue.AppShowNimbusUI();
         },
         {"core.HideNimbusUI"}},
        {[&] { glue.AppOnInterstitialClosed(); }, {"root.showLogoButton 1"}},
    };
    const auto decisive = [](const std::string& line) {
        for (const char* kept : {"root.showLogoButton", "root.kappaLogoPressed", "root.landOnKAPPAScreen",
                                 "root.showRegistrationUI", "core."})
            if (line.rfind(kept, 0) == 0) return true;
        return false;
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        run.Log().clear();
        rows[i].call();
        Lines got;
        std::copy_if(run.Log().begin(), run.Log().end(), std::back_inserter(got), decisive);
        EXPECT_EQ(got, rows[i].decisive) << "row " << i;
    }
    EXPECT_TRUE(run.glue->State().socialUiShown);
    run.glue->AppShutdownPlatformServices(0);
    run.Flush();
    EXPECT_EQ(QZTest::StoredEvents(dir), "10002 30012 30011 20000");
}

// A legal page lives on the build's legal-pages server: without "LegalPagesHost" none opens.
TEST(GlueAds, LegalPagesNeedTheirServer) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    for (int32_t page = 0; page < 3; ++page) run.glue->AppOpenLegalPage(page);
    EXPECT_EQ(run.Log(), Lines{});
}

// The level a "New_level" answer header reaches goes to the install-attribution package, unless
// the user opted out of tracking.
TEST(GlueAds, AReachedLevelIsToldToTheAttributionPackage) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    run.glue->Install();
    GameData data;
    GameData::SetInstance(&data);
    const auto levelUp = [&](int32_t level) {
        data.level = level;
        HttpRequest answer(HttpRequest::kKindGet, "/answer", nullptr, 75, nullptr, 1, true, 1, false, nullptr, 0);
        answer.AddResponseHeader("New_level", "500,200,10,2,1,8");
        AnswerHeaders::Apply(nullptr, &answer);
    };
    levelUp(9);
    const auto told = [&] {
        Lines lines;
        std::copy_if(run.Log().begin(), run.Log().end(), std::back_inserter(lines),
                     [](const std::string& line) { return line.rfind("attribution.", 0) == 0; });
        return lines;
    };
    EXPECT_EQ(told(), Lines{"attribution.TrackEvent LevelReached {\n    level = 10;\n}"});
    run.Log().clear();
    run.glue->AppSetLoggingDisabled(true);
    levelUp(10);
    EXPECT_EQ(told(), Lines{});
    GameData::SetInstance(nullptr);
}

TEST(GlueAds, LogoMessagesAndTheOptOut) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0", QZTest::kServiceInfo);
    AdsRun run(dir);
    run.glue->AppSetGoldCoinsReward(5);
    run.glue->AppSetMatchCreditsReward(3);
    // Interval 7: seven calls count down, the eighth shows the message rand() picks.
    for (int i = 0; i < 7; ++i) run.glue->AppShowLogoMessage();
    EXPECT_EQ(run.Log(), Lines{});
    std::srand(11);
    const bool odd = std::rand() % 2 != 0;
    const bool second = std::rand() % 2 != 0;
    std::srand(11);
    run.glue->AppShowLogoMessage();
    // Without an app-user record: check news or my friends, else add friends.
    const std::string expected = odd ? (second ? "zizedeveruzedizev_logo_checknews1" : "zizedeveruzedizev_logo_myfriends")
                                     : "zizedeveruzedizev_logo_addfriends";
    EXPECT_EQ(run.Log(), Lines{"root.triggerLogoMessage " + expected});
    EXPECT_EQ(run.glue->State().logoMessageCountdown, 7);

    // Signed in at the login: the welcome back comes first, once.
    run.Log().clear();
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    run.glue->AppResetTransferState();
    // As the end of a login that signed the user in leaves it.
    const_cast<QZ::Glue::GlueState&>(run.glue->State()).signedInAtLogin = true;
    run.glue->AppShowLogoMessage();
    run.glue->AppShowLogoMessage();
    EXPECT_EQ(run.Log(), Lines{"root.triggerLogoMessage nimbus_logo_welcomeback"});
    // Its end shows the global message and holds the others back.
    run.Send(133, Value("nimbus_logo_welcomeback"));
    EXPECT_EQ(run.Log().back(), "root.triggerGlobalLogoMessage");
    EXPECT_FALSE(run.glue->State().logoMessagesAllowed);

    // With a record at 0 invites, an even draw offers the three-friends reward.
    run.Send(132);
    for (int i = 0; i < 6; ++i) run.glue->AppShowLogoMessage();
    unsigned seed = 1;
    for (;; ++seed) {
        std::srand(seed);
        if (std::rand() % 2 == 0) break;
    }
    std::srand(seed);
    run.glue->AppShowLogoMessage();
    EXPECT_EQ(run.Log().back(), "root.triggerLogoMessage zizedeveruzedizev_logo_3friends {\n    \"%VC%\" = \"3 match credits\";\n}");

    // Opting out logs 30024, then nothing more.
    run.glue->AppSetLoggingDisabled(true);
    EXPECT_TRUE(run.glue->AppIsLoggingDisabled());
    run.glue->AppTrackEvent0(30099);
    run.glue->AppShutdownPlatformServices(0);
    run.Flush();
    EXPECT_EQ(QZTest::StoredEvents(dir), "10002 30024");
}

}  // namespace
