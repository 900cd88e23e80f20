// The root controller's floating logo and its messages, the message bubble's geometry, the deep
// links and the SMS and mail invitations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/services/Services.h"
#include "social/core/Banner.h"
#include "social/core/IdentityRecords.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/ViewChecks.h"

namespace {

using namespace QZTest::KappaRootTypes;
using Fixture = QZTest::KappaRootFixture;

constexpr double kPi = 3.14159265358979323846;

void ExpectRotation(const UI::AffineTransform& t, double angle) {
    const UI::AffineTransform r = UI::AffineTransform::Rotation(angle);
    EXPECT_NEAR(t.a, r.a, 1e-9);
    EXPECT_NEAR(t.b, r.b, 1e-9);
    EXPECT_NEAR(t.c, r.c, 1e-9);
    EXPECT_NEAR(t.d, r.d, 1e-9);
}

// The broker's answer to a fetch of a server message.
void Answer(Fixture& f, int32_t id, const char* type, std::optional<std::string> button,
            std::optional<std::string> link = std::nullopt) {
    auto message = std::make_shared<LogoMessage>();
    message->m_messageId = id;
    message->m_messageType = type;
    message->m_title = "Hello";
    message->m_body = "A new season starts today.";
    message->m_buttonTitle = std::move(button);
    message->m_actionLink = std::move(link);
    Fdn::Dictionary info;
    info.Set("fetchLogoMessage:overrideValues:", Fdn::Value(message));
    f.Post(21, std::move(info));
}

// A server message asked for and answered.
void Message(Fixture& f, int32_t id, const char* type, std::optional<std::string> button,
             std::optional<std::string> link = std::nullopt) {
    f.root->triggerGlobalLogoMessage();
    Answer(f, id, type, std::move(button), std::move(link));
}

TEST(KappaLogo, OffsetsPositionsAndTurning) {
    struct Case {
        int32_t mode, position;
        float x, y;
        int32_t kappaOrientation;
        int32_t storedX, storedY;
    };
    // A 44-point logo; refused offsets keep 10 and 1.
    for (const Case c : {Case{0, 1, 0, 0, 1, 10, 1}, Case{0, 4, 0, 0, 1, 0, 0}, Case{0, 2, 270, 0, 1, 10, 1},
                         Case{2, 4, 730, 0, 3, 10, 1}, Case{2, 4, 700, 0, 3, 700, 0}, Case{0, 4, 0, 440, 1, 10, 1}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.position) + " " + std::to_string(c.x));
        if (c.mode == 2) QZ::Platform::SetMainScreenBounds(768, 1024);
        Fixture f(c.mode);
        f.root->kappaOrientation = c.kappaOrientation;
        f.root->showLogoButton(c.position);
        f.root->setLogoOffset(c.position, c.x, c.y);
        EXPECT_EQ(f.root->mLogoOffsetX, c.storedX);
        EXPECT_EQ(f.root->mLogoOffsetY, c.storedY);
    }

    // A custom x of 200 on a 320-wide phone opens the interface on the right unless the side was set.
    {
        Fixture f;
        f.root->showLogoButton(4);
        f.root->setLogoOffset(4, 200, 10);
        EXPECT_EQ(f.root->mLogoPositionExpanded, 1);
        f.root->setLogoOffset(4, 300, 10);  // refused: the earlier x decides
        EXPECT_EQ(f.root->mLogoOffsetX, 200);
        EXPECT_EQ(f.root->mLogoPositionExpanded, 1);
        f.root->setLogoExpandedPosition(0);
        f.root->setLogoOffset(4, 250, 10);
        EXPECT_EQ(f.root->mLogoPositionExpanded, 0);
        f.root->setLogoPosition(4);
        f.root->showKAPPAUI();
        EXPECT_FALSE(f.root->mRightNavBar);
    }

    // Mode 1 turned to orientation 4: -pi/2, a top-left logo at (oy, H - h' - ox).
    Fixture f(Root::kPhoneLandscape);
    f.root->showLogoButton(0);
    f.root->setLogoOffset(0, 0, 0);
    f.root->setLogoPosition(0);
    f.root->changeLogoOrientation(4, true);
    ExpectRotation(f.root->mKAPPALogoIcon->Transform(), -kPi / 2);
    EXPECT_EQ(f.root->mKAPPALogoIcon->Frame(), UI::Rect::Make(1, 480 - 44 - 10, 44, 44));
    f.root->changeLogoOrientation(3, true);
    ExpectRotation(f.root->mKAPPALogoIcon->Transform(), kPi / 2);
    EXPECT_EQ(f.root->mKAPPALogoIcon->Frame(), UI::Rect::Make(320 - 44 - 1, 10, 44, 44));
    EXPECT_EQ(Root::getLogoPositionName(7), "Invalid NIMBUS_LOGO_POSITION");
}

TEST(KappaLogo, PressesAndMessages) {
    {
        // Pending invitations: the press opens the invitations tab.
        Fixture f;
        f.core.mbNimbusUserSignedIn = true;
        f.core.mFriendsBadge = 2;
        f.root->showLogoButton(0);
        f.root->kappaLogoPressed();
        EXPECT_EQ(f.root->mECurrentScreen, Root::kNews);
        EXPECT_EQ(f.root->mNewsViewController->mFeedTab, 1);
        EXPECT_EQ(f.core.mTracking.front(), "track 80041 15=Nimbus Corner Button 0=(null)");
    }
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.root->showLogoButton(1);
    f.root->setLogoPosition(1);
    Message(f, 42, "nimbus_logo_dynamic", "Go", "redirozo://profile/myprofile");
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->mLogoMessageViewController->GetView()->Superview(), f.gameWindow.get());
    std::vector<std::string> events = f.GameEvents();
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{});
    f.core.mTracking.clear();
    f.root->kappaLogoPressed();
    f.core.mTracking.resize(3);  // then the routes' own
    EXPECT_EQ(f.core.mTracking, (std::vector<std::string>{"track 80041 15=Nimbus Corner Button 0=(null)",
                                                          "track 80051 23=42 0=(null)",
                                                          "track 80041 15=Logo Message 0=(null)"}));
    EXPECT_FALSE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->mECurrentScreen, Root::kProfile);
    EXPECT_EQ(f.GameEvents(), (std::vector<std::string>{"game 133 -1 nimbus_logo_message", "game 122 -1"}));

    // A second message while one is up, and one with the logo switched off, are not shown.
    f.root->exitAndGoToGamePlay();
    Message(f, 43, "nimbus_logo_named", std::nullopt);
    Message(f, 44, "nimbus_logo_named", std::nullopt);
    f.core.mbLogoDisabled = true;
    Message(f, 45, "nimbus_logo_dynamic", std::nullopt);
    const std::vector<std::string> shown = f.core.TakeEvents();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "delayed game 131 -1 nimbus_logo_named"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "delayed game 132 -1 nimbus_logo_named"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "delayed game 132 -1 nimbus_logo_message"), 1);
    f.core.mbLogoDisabled = false;
    // Its close names the message on screen, not those refused meanwhile.
    f.root->mLogoMessageViewController->closeMessage();
    EXPECT_EQ(f.core.mTracking.back(), "track 80052 23=43 0=(null)");
    EXPECT_EQ(f.GameEvents().back(), "game 133 -1 nimbus_logo_named");

    // Neither the interface nor the logo: no bubble, no id recorded, 132.
    f.root->hideKappaLogo();
    f.core.TakeEvents();
    Message(f, 46, "nimbus_logo_named", std::nullopt);
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"delayed game 132 -1 nimbus_logo_named"});
    // A welcome back there is neither marked up nor shown: the signed-in message still comes.
    f.root->showLogoMessageWelcomeBack(nullptr);
    EXPECT_FALSE(f.root->mLocalLogoMessage);
    EXPECT_TRUE(f.root->mNeedsToShowWelcome);

    // Local messages close themselves: the welcome back after 5 s, the reminder after 10.
    f.root->showKAPPAUI();
    f.root->showLogoMessageWelcomeBack(nullptr);
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_FALSE(f.root->mNeedsToShowWelcome);
    f.loop.Advance(4.9);
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    f.loop.Advance(0.2);
    EXPECT_FALSE(f.root->isLogoMessageShowing());
    f.root->showLogoMessageEnterPassword();
    EXPECT_EQ(f.root->mLogoMessageViewController->mMessageLblView->Text(), f.Text(414));
    f.loop.Advance(9.9);
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    f.loop.Advance(0.2);
    EXPECT_FALSE(f.root->isLogoMessageShowing());
}

// A message the game asked the server for is shown when it comes, whatever local message is up
// (the welcome back, which would close by itself, or the signed-in hint): the local one gives
// way and the game hears it closed under its own type once the server's stands; its timer goes
// with it. Answers to fetches still on their way when another is asked all arrive.
TEST(KappaLogo, AServerMessageAskedForReplacesALocalOne) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.root->showLogoButton(1);
    f.root->setLogoPosition(1);
    f.root->showLogoMessageWelcomeBack(nullptr);
    ASSERT_TRUE(f.root->mLocalLogoMessage);
    f.GameEvents();
    f.loop.Advance(3);
    Message(f, 61, "zizedeveruzedizev_logo_checknews", "News");
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_FALSE(f.root->mLocalLogoMessage);
    EXPECT_EQ(f.root->mLogoMessageViewController->mTitleLblView->Text(), "Hello");
    EXPECT_EQ(f.root->mLogoMessageViewController->mButtonView->CurrentTitle(), "News");
    EXPECT_EQ(f.core.TakeEvents(), (std::vector<std::string>{"UpdateLastGlobalLogoMessageId",
                                                             "delayed game 131 -1 zizedeveruzedizev_logo_checknews",
                                                             "game 133 -1 nimbus_logo_welcomeback"}));
    // The welcome's five seconds are over: the server's message stays.
    f.loop.Advance(3);
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    f.root->closeLogoMessage();
    f.core.TakeEvents();

    // Two fetches on their way: the first answer (already shown, -1) leaves the second its place.
    f.root->triggerLogoMessage("zizedeveruzedizev_logo_myfriends", std::nullopt);
    f.root->triggerGlobalLogoMessage();
    Answer(f, -1, "zizedeveruzedizev_logo_myfriends", std::nullopt);
    Answer(f, 62, "nimbus_logo_dynamic", std::nullopt);
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->logoMessageId(), 62);
}

// The password reminder that left before its ten seconds takes its timer along: a second one
// keeps its own ten seconds.
TEST(KappaLogo, AReminderThatLeftEarlyLeavesTheNextItsTime) {
    Fixture f;
    f.root->showKAPPAUI();
    f.root->showLogoMessageEnterPassword();
    f.loop.Advance(3);
    f.root->enterPasswordPageLeft();
    ASSERT_FALSE(f.root->isLogoMessageShowing());
    f.loop.Advance(2);
    f.root->showLogoMessageEnterPassword();
    f.loop.Advance(9.5);  // past the first one's ten seconds
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    f.loop.Advance(0.6);
    EXPECT_FALSE(f.root->isLogoMessageShowing());
}

// The account flow's pages take none of the game's messages: a server message asked before a
// sign-out and answered on the e-mail page would stand by the bars' logo over its Continue, and on
// the password page it would take the reminder's place. The game hears that it was not shown; once
// the pages are gone the game's messages show again.
TEST(KappaLogo, TheAccountPagesShowNoneOfTheGamesMessages) {
    Fixture f(Root::kPhoneLandscape);
    f.core.mbNimbusUserSignedIn = false;
    f.root->showLogoButton(0);
    f.root->showKAPPAUI();
    f.root->showRegistrationUI();
    ASSERT_TRUE(f.root->isRegUIShowing());
    f.core.TakeEvents();
    Message(f, 47, "nimbus_logo_dynamic", std::nullopt);
    EXPECT_FALSE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"delayed game 132 -1 nimbus_logo_message"});
    f.root->showLogoMessageWelcomeBack(nullptr);
    EXPECT_FALSE(f.root->isLogoMessageShowing());

    // The password page's reminder stays through a message's answer.
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value("ann@example.com"));
    f.root->mRegViewController->gotoScreen(kRegSignIn, parameters);
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    f.core.TakeEvents();
    Message(f, 48, "nimbus_logo_dynamic", std::nullopt);
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->mLogoMessageViewController->mMessageLblView->Text(), f.Text(414));
    EXPECT_EQ(f.core.TakeEvents(), std::vector<std::string>{"delayed game 132 -1 nimbus_logo_message"});

    f.root->exitFromNimbus();
    ASSERT_FALSE(f.root->isRegUIShowing());
    Message(f, 49, "nimbus_logo_dynamic", std::nullopt);
    EXPECT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->logoMessageId(), 49);
}

TEST(KappaLogo, WelcomeBackAfterTheUsersAvatars) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mCurrentUser = std::make_shared<SocialUser>();
    f.core.mCurrentUser->displayname = "Kim";
    f.root->showLogoButton(0);
    f.root->triggerLogoMessage("nimbus_logo_welcomeback", std::nullopt);
    EXPECT_FALSE(f.root->isLogoMessageShowing());
    Fdn::Dictionary info;
    info.Set("notifyAvatarsLoaded", Fdn::Value(true));
    f.Post(KAPPA_DataManager::kLoadAvatars, std::move(info));
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->mLogoMessageViewController->mMessageLblView->Text(),
              f.social.sharedStringManager()->getStringWithKeyAndData(357, "%USERNAME%", "Kim"));
    EXPECT_NE(f.root->mLogoMessageViewController->mMessageLblView->Text().find("Kim"), std::string::npos);
    // Shown once: a second trigger finds the welcome done.
    f.root->closeLogoMessage();
    f.root->triggerLogoMessage("nimbus_logo_welcomeback", std::nullopt);
    f.Post(KAPPA_DataManager::kLoadAvatars, Fdn::Dictionary());
    EXPECT_FALSE(f.root->isLogoMessageShowing());
}

// Each sign-in is welcomed back at the game's first asking: the automatic one, one by the form and
// a new account alike (the signed-in hint carried over the game gives way to it). A welcome that
// is not due is told as not shown, so the game goes on to the message that follows one.
TEST(KappaLogo, EachSignInIsWelcomedBackAndAWelcomeNotDueIsToldNotShown) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mCurrentUser = std::make_shared<SocialUser>();
    f.core.mCurrentUser->displayname = "Ann";
    f.root->showLogoButton(1);
    f.root->setLogoPosition(1);
    const std::string welcomeText = f.social.sharedStringManager()->getStringWithKeyAndData(357, "%USERNAME%", "Ann");
    // The game asks for the welcome back: what it hears, and whether the welcome stood.
    const auto ask = [&](bool& shown) {
        f.core.TakeEvents();
        f.root->triggerLogoMessage("nimbus_logo_welcomeback", std::nullopt);
        Fdn::Dictionary info;
        info.Set("notifyAvatarsLoaded", Fdn::Value(true));
        f.Post(KAPPA_DataManager::kLoadAvatars, std::move(info));
        shown = f.root->isLogoMessageShowing() &&
                f.root->mLogoMessageViewController->mMessageLblView->Text() == welcomeText;
        std::vector<std::string> heard;
        for (const std::string& line : f.core.TakeEvents())
            if (line.rfind("game ", 0) == 0 || line.rfind("delayed game ", 0) == 0) heard.push_back(line);
        f.root->closeLogoMessage();
        return heard;
    };
    bool shown = false;
    ask(shown);
    EXPECT_TRUE(shown) << "at start-up";
    EXPECT_EQ(ask(shown), std::vector<std::string>{"delayed game 132 -1 nimbus_logo_welcomeback"});
    EXPECT_FALSE(shown);
    for (const bool newAccount : {false, true}) {
        SCOPED_TRACE(newAccount ? "a new account" : "a sign-in by the form");
        // Signed in by the form in the interface, which the game then closes for Home.
        f.root->showKAPPAUI();
        f.root->authenticationDone(newAccount);
        if (newAccount) f.root->regSuccessPopupDismissed();
        ASSERT_TRUE(f.root->mLocalLogoMessage) << "the signed-in hint";
        f.root->exitAndGoToGamePlay();
        ask(shown);
        EXPECT_TRUE(shown);
        EXPECT_EQ(ask(shown), std::vector<std::string>{"delayed game 132 -1 nimbus_logo_welcomeback"});
    }
}

// The welcome back replaces a server message that is up, over the game or inside the interface:
// the server's bubble leaves its window with its controller, the game hears it closed, and the
// welcome's own close button works.
TEST(KappaLogo, WelcomeBackClosesTheServerBubbleFirst) {
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the interface" : "over the game");
        Fixture f;
        f.core.mbNimbusUserSignedIn = true;
        f.root->showLogoButton(0);
        f.root->setLogoOffset(0, 0, 0);
        f.root->setLogoPosition(0);
        if (inside) f.root->showKAPPAUI();
        Message(f, 9, "nimbus_logo_named", std::nullopt);
        ASSERT_TRUE(f.root->isLogoMessageShowing());
        const std::shared_ptr<UI::View> server = f.root->mLogoMessageViewController->GetView();
        const std::shared_ptr<UI::Button> serverClose = f.root->mLogoMessageViewController->mCloseButtonView;
        f.GameEvents();

        f.root->showLogoMessageWelcomeBack(nullptr);
        ASSERT_EQ(server->GetWindow(), nullptr);
        EXPECT_FALSE(UI::Tap(*serverClose));
        EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 133 -1 nimbus_logo_named"});
        ASSERT_TRUE(f.root->isLogoMessageShowing());
        EXPECT_TRUE(f.root->mLocalLogoMessage);
        auto& welcome = *f.root->mLogoMessageViewController;
        EXPECT_NE(welcome.GetView(), server);
        EXPECT_NE(welcome.GetView()->GetWindow(), nullptr);
        ASSERT_TRUE(UI::Tap(*welcome.mCloseButtonView));
        EXPECT_FALSE(f.root->isLogoMessageShowing());
        EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 133 -1 nimbus_logo_welcomeback"});
    }
}

// The password reminder that comes with the sign-in page leaves with that page: by each of the
// page's ways to another page, by its wrong-password view and with the interface. A message that
// took the reminder's place is not the page's and stays.
TEST(KappaLogo, ThePasswordReminderLeavesWithItsPage) {
    struct Case {
        const char* way;
        std::function<void(Fixture&, SignInViewController&)> leave;
    };
    const Case cases[] = {
        {"back", [](Fixture&, SignInViewController& page) { page.actionBack(); }},
        {"create account", [](Fixture&, SignInViewController& page) { page.actionCreateAccount(); }},
        {"recover password", [](Fixture&, SignInViewController& page) { page.actionRecoverPassword(); }},
        {"wrong password",
         [](Fixture& f, SignInViewController& page) {
             page.m_txfPassword->SetText("secret1");
             page.actionContinue();
             f.core.Answer(SocialEvent(163), f.core.IdOf("AuthenticateManual"),
                           QZTest::Data("errorCode", Fdn::Value(-20017)));
         }},
        {"the interface closed", [](Fixture& f, SignInViewController&) { f.root->exitFromNimbus(); }},
    };
    const auto open = [](Fixture& f) -> SignInViewController* {
        f.core.mbNimbusUserSignedIn = false;
        // The floating logo, which the bubbles inside the interface follow out over the game.
        f.root->showLogoButton(0);
        f.root->showKAPPAUI();
        f.root->showRegistrationUI();
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("ann@example.com"));
        f.root->mRegViewController->gotoScreen(kRegSignIn, parameters);
        RegistrationScreen* screen = f.root->mRegViewController->getSubState();
        return screen && std::string(screen->ClassName()) == SignInViewController::kNibName
                   ? static_cast<SignInViewController*>(screen)
                   : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Fixture f(Root::kPhoneLandscape);
        SignInViewController* page = open(f);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(f.root->isLogoMessageShowing());
        EXPECT_EQ(f.root->mLogoMessageViewController->mMessageLblView->Text(), f.Text(414));
        const std::shared_ptr<UI::View> bubble = f.root->mLogoMessageViewController->GetView();
        c.leave(f, *page);
        EXPECT_FALSE(f.root->isLogoMessageShowing());
        EXPECT_EQ(bubble->Superview(), nullptr);
    }

    Fixture f(Root::kPhoneLandscape);
    SignInViewController* page = open(f);
    ASSERT_NE(page, nullptr);
    f.root->showLogoMessageLoggedIn();
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    page->actionBack();
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    EXPECT_EQ(f.root->mLogoMessageViewController->mMessageLblView->Text(), f.Text(383));
}

// In the landscape layout the password reminder points at the category bar's logo, at the foot of
// the sign-in page: with the bar on either side (a logo on the left or the right of the game) and in
// every shipped language, both links stay in sight beside it, apart from the texts around them,
// and a finger on either text reaches its page.
TEST(KappaLogo, ThePasswordReminderLeavesTheSignInLinksFree) {
    struct Link {
        const char* name;
        std::shared_ptr<UnderlinedLabel> SignInViewController::*label;
        int32_t screen;
    };
    const Link links[] = {{"forgot password", &SignInViewController::m_btnForgotPassword, kRegRecoverPassword},
                          {"create account", &SignInViewController::m_btnCreateAccount, kRegEnterEmail}};
    for (const int32_t logo : {0, 1}) {
        for (const char* language : {"en", "fr", "de", "it", "es", "ja", "ko", "zh"}) {
            for (const Link& link : links) {
                SCOPED_TRACE(std::string(language) + ", " + link.name + ", logo at " + std::to_string(logo));
                Fixture f(Root::kPhoneLandscape, language);
                f.root->showLogoButton(logo);
                f.root->setLogoPosition(logo);
                f.root->showKAPPAUI();
                ASSERT_EQ(f.root->mRightNavBar, logo == 1);
                ASSERT_EQ(f.root->mCatBar->GetView()->Frame().origin.x > 240, logo == 1);
                Fdn::Dictionary parameters;
                parameters.Set("email", Fdn::Value("ann@example.com"));
                f.root->mRegViewController->gotoScreen(kRegSignIn, parameters);
                auto* page = static_cast<SignInViewController*>(f.root->mRegViewController->getSubState());
                ASSERT_TRUE(f.root->isLogoMessageShowing());
                UI::View& bubble = *f.root->mLogoMessageViewController->GetView();
                UI::Window* window = f.root->GetView()->GetWindow();
                ASSERT_NE(window, nullptr);
                const UI::TextMetrics& metrics = f.application.Text();
                EXPECT_EQ(QZTest::CutTexts(*window, metrics), std::vector<std::string>{});
                const UnderlinedLabel& label = *(page->*link.label);
                EXPECT_FALSE(QZTest::TextOverlaps(label, bubble, metrics)) << "under the reminder";
                for (const auto& other : {page->m_lblPassword, page->m_lblAllowText})
                    EXPECT_FALSE(QZTest::TextOverlaps(label, *other, metrics)) << other->Text();
                // The finger on the middle of the drawn text meets the link's button.
                const UI::Rect text = QZTest::ViewCheckDetail::TextLine(label, metrics.SizeWithFont(label.Text(), label.GetFont()));
                const UI::Point middle{text.MidX(), text.MidY()};
                UI::View* hit = window->HitTest(middle);
                ASSERT_NE(hit, nullptr);
                EXPECT_FALSE(hit->IsDescendantOf(&bubble)) << "the reminder takes the tap";
                EXPECT_STREQ(hit->ClassName(), "Button");
                UI::TouchAt(*window, middle);
                EXPECT_EQ(f.root->mRegViewController->getCurrentScreen(), link.screen);
            }
        }
    }
}

// In portrait the reminder points at the top bar's logo, on either side: the sign-in page's Back
// stays out from under it for its ten seconds, and a tap on it goes back to the e-mail page.
TEST(KappaLogo, ThePortraitPasswordReminderLeavesBackFree) {
    for (const int32_t logo : {0, 1}) {
        SCOPED_TRACE("logo at " + std::to_string(logo));
        Fixture f(Root::kPhonePortrait);
        SignInViewController* page = f.ShowSignInPage(logo);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(f.root->isLogoMessageShowing());
        const UI::View& bubble = *f.root->mLogoMessageViewController->GetView();
        UI::Window* window = f.root->GetView()->GetWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_FALSE(page->m_BackView->Subviews().empty());
        UI::View& back = *page->m_BackView->Subviews().front();
        const UI::Rect backFrame = UI::Rect::Make(back.ConvertTo({0, 0}, nullptr).x, back.ConvertTo({0, 0}, nullptr).y,
                                                  back.Bounds().size.width, back.Bounds().size.height);
        const UI::Rect bubbleFrame = UI::Rect::Make(bubble.ConvertTo({0, 0}, nullptr).x, bubble.ConvertTo({0, 0}, nullptr).y,
                                                    bubble.Bounds().size.width, bubble.Bounds().size.height);
        const bool apart = backFrame.MaxX() <= bubbleFrame.MinX() || bubbleFrame.MaxX() <= backFrame.MinX() ||
                           backFrame.MaxY() <= bubbleFrame.MinY() || bubbleFrame.MaxY() <= backFrame.MinY();
        EXPECT_TRUE(apart) << "Back " << UI::Describe(backFrame) << " under the reminder " << UI::Describe(bubbleFrame);
        UI::TouchAt(*window, {backFrame.MidX(), backFrame.MidY()});
        EXPECT_EQ(f.root->mRegViewController->getCurrentScreen(), kRegEnterEmail);
    }
}

TEST(KappaLogo, BubbleGeometry) {
    Fixture f;
    ASSERT_NE(f.root->GetView(), nullptr);
    auto make = [&](int32_t style, std::optional<std::string> title, std::optional<std::string> button,
                    std::optional<std::string> link) {
        KAPPA_LogoMessageParams params;
        params.mTitle = std::move(title);
        params.mMessage = "One line";
        params.mButtonTitle = std::move(button);
        params.mImageLinkUrl = std::move(link);
        params.mArrowStyle = style;
        params.mParentView = f.root->GetView();
        return KAPPA_LogoMessageViewController::createLogoMessageViewController(f.social, f.application, params);
    };
    for (const int32_t style : {1, 2}) {
        SCOPED_TRACE(style);
        auto full = make(style, "Title", "Go", std::nullopt);
        ASSERT_NE(full, nullptr);
        const UI::Size content = full->mInternalContentView->Frame().size;
        EXPECT_EQ(full->mBackgroundView->Bounds().size.width, content.width + (style == 1 ? 36 : 24));
        EXPECT_EQ(full->mBackgroundView->Bounds().size.height, content.height + 30);
        EXPECT_EQ(full->GetView()->Bounds().size, full->mBackgroundView->Bounds().size);
        // The button sits 2 below the message and ends the content.
        const UI::Rect message = full->mMessageLblView->Frame(), button = full->mButtonView->Frame();
        EXPECT_EQ(button.origin.y, message.origin.y + message.size.height + 2);
        EXPECT_EQ(content.height, button.origin.y + button.size.height);

        // No title, no button: the text moves up to the title's place and ends the bubble.
        auto bare = make(style, std::nullopt, std::nullopt, std::nullopt);
        const UI::Rect text = bare->mMessageLblView->Frame();
        EXPECT_EQ(text.origin.y, bare->mTitleLblView->Frame().origin.y);
        EXPECT_EQ(bare->mInternalContentView->Frame().size.height, text.origin.y + text.size.height);
        EXPECT_TRUE(bare->mButtonView->IsHidden());
        // The text never runs under the close button, on the title's line or below it.
        for (const auto& bubble : {full, bare}) {
            const UI::Rect m = bubble->mMessageLblView->Frame(), close = bubble->mCloseButtonView->Frame();
            EXPECT_FALSE(m.MinX() < close.MaxX() && close.MinX() < m.MaxX() && m.MinY() < close.MaxY() && close.MinY() < m.MaxY())
                << "message x " << m.MinX() << ".." << m.MaxX() << ", close x " << close.MinX() << ".." << close.MaxX();
        }
    }
    // Style 1 without an image narrows the content by the image column; the image reopens it.
    auto waiting = make(1, "Title", std::nullopt, "https://img.example/a.png");
    auto withImage = make(1, "Title", std::nullopt, std::nullopt);
    const double column = waiting->mLeftShiftWidth;
    EXPECT_GT(column, 0);
    EXPECT_EQ(waiting->mInternalContentView->Frame().size.width, 200 - column);
    EXPECT_EQ(waiting->mMessageLblView->Frame().origin.x, 48 - column);
    Fdn::Dictionary answer;
    answer.Set("image", Fdn::Value(std::make_shared<UIImage>(f.application.ImageNamed("logo_button.png"))));
    waiting->iconUrlDoneLoading(answer);
    EXPECT_EQ(waiting->mInternalContentView->Frame().size.width, 200);
    EXPECT_EQ(waiting->mMessageLblView->Frame().origin.x, 48);
    EXPECT_EQ(withImage->mInternalContentView->Frame().size.width, 200 - column);

    // A top-left bubble over the game turned to orientation 3: +pi/2, and (-dx, -dy) becomes (dy, -dx).
    auto over = make(2, "Title", std::nullopt, std::nullopt);
    over->placeLogoMessageAtAnchorPoint({100, 100}, 20, 0, 3, false);
    ExpectRotation(over->GetView()->Transform(), kPi / 2);
    const UI::Size size = over->mBackgroundView->Bounds().size, original = over->mOriginalBoundsFromXib.size;
    const double dx = over->mOriginalOffsetToArrow.x * size.width / original.width;
    const double dy = size.height / 2 - (original.height / 2 - over->mOriginalOffsetToArrow.y) + 20;
    EXPECT_NEAR(over->GetView()->Center().x, 100 - dy, 1e-9);
    EXPECT_NEAR(over->GetView()->Center().y, 100 + dx, 1e-9);
    // Inside the interface the bubble is not turned, and its arrow points to the right corner.
    over->placeLogoMessageAtAnchorPoint({100, 100}, 20, 1, 3, true);
    EXPECT_NEAR(over->GetView()->Center().x, 100 - dx, 1e-9);
    EXPECT_NEAR(over->GetView()->Center().y, 100 + dy, 1e-9);
    EXPECT_EQ(over->mBackgroundView->Transform().a, 1);
}

TEST(KappaLinks, RoutesOfTheLinks) {
    struct Case {
        const char* link;
        bool signedIn;
        int32_t screen;  // -1 the account flow
    };
    for (const Case c : {Case{"redirozo://profile%2Fsettings", true, Root::kProfile},
                         Case{"redirozo://feeds/updates", true, Root::kNews},
                         Case{"redirozo://login", true, Root::kFriends}, Case{"redirozo://login", false, -1},
                         Case{"redirozo://nowhere", true, Root::kFriends}}) {
        SCOPED_TRACE(c.link);
        Fixture f;
        f.core.mbNimbusUserSignedIn = c.signedIn;
        f.core.mbHasCachedFriends = true;
        f.root->landOnKAPPAScreen(c.link);
        if (c.screen < 0) {
            EXPECT_TRUE(f.root->isRegUIShowing());
        }
        else EXPECT_EQ(f.root->mECurrentScreen, c.screen);
    }
    {
        // Settings with a profile: the settings screen.
        Fixture f;
        f.core.mbNimbusUserSignedIn = true;
        f.broker.mMyProfile = std::make_shared<KAPPA_MyProfile>();
        f.broker.mMyProfile->setProfile(std::make_shared<IdentityUserProfile>());
        f.root->landOnKAPPAScreen("redirozo://profile%2Fsettings");
        EXPECT_EQ(f.root->mECurrentScreen, Root::kSettings);
    }
    // A link during a sign-in waits for its success.
    Fixture f;
    f.core.mbLoginInProgress = true;
    f.root->landOnKAPPAScreen("redirozo://profile/myprofile");
    EXPECT_EQ(f.root->mLandingPageURL, "redirozo://profile/myprofile");
    EXPECT_EQ(f.root->mECurrentScreen, Root::kNone);
    f.core.mbLoginInProgress = false;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mbHasCachedFriends = true;
    f.AutoLogin("1");
    EXPECT_EQ(f.root->mECurrentScreen, Root::kProfile);
    EXPECT_FALSE(f.root->mLandingPageURL.has_value());
}

TEST(KappaLinks, InvitationsBySmsAndMail) {
    struct Availability final : QZ::Platform::Services::IComposerAvailability {
        bool CanSendMail() const override { return mail; }
        bool CanSendText() const override { return text; }
        bool mail = false, text = false;
    };
    Fixture f;
    auto owned = std::make_unique<Availability>();
    Availability& availability = *owned;
    f.services.mComposers = std::move(owned);
    f.core.mbNimbusUserSignedIn = true;
    f.root->showKAPPAUI();

    f.root->openSMSClient("5551234567", std::nullopt);
    ASSERT_NE(f.root->PopupManager().current(), nullptr);
    EXPECT_EQ(f.root->PopupManager().current()->mMessageLblView->Text(), f.Text(342));
    f.root->closeAllPopupMessages();
    f.root->openEmailClient("a@b.example", std::nullopt);
    EXPECT_EQ(f.root->PopupManager().current()->mMessageLblView->Text(), f.Text(343));
    f.root->closeAllPopupMessages();
    EXPECT_EQ(f.root->ModalViewController(), nullptr);

    availability.text = availability.mail = true;
    f.root->openSMSClient("5551234567", std::nullopt);
    auto* sms = static_cast<QZ::Platform::Services::SmsComposer*>(f.root->ModalViewController());
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(f.root->composingMailorSMS);
    EXPECT_EQ(sms->Recipients(), std::vector<std::string>{"5551234567"});
    // Without a text the invitation is plain text, not markup.
    EXPECT_EQ(sms->Body(), f.Text(390) + "\n" + f.Text(356));
    EXPECT_FALSE(sms->IsHtml());
    sms->Answer(QZ::Platform::Services::SmsComposer::kSent);
    EXPECT_FALSE(f.root->composingMailorSMS);
    // A contact without a number: no blank recipient.
    f.root->openSMSClient("", std::nullopt);
    sms = static_cast<QZ::Platform::Services::SmsComposer*>(f.root->ModalViewController());
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(sms->Recipients().empty());
    sms->Answer(QZ::Platform::Services::SmsComposer::kSent);
    EXPECT_EQ(f.root->ModalViewController(), nullptr);
    EXPECT_EQ(f.root->PopupManager().current(), nullptr);

    f.root->openEmailClient("", std::nullopt);
    auto* mail = static_cast<QZ::Platform::Services::MailComposer*>(f.root->ModalViewController());
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->Recipients().empty());
    EXPECT_EQ(mail->Subject(), f.Text(411));
    EXPECT_TRUE(mail->IsHtml());
    EXPECT_EQ(mail->Body(), f.root->BuildJoinInviteHTML());
    EXPECT_EQ(mail->Body().rfind(" <!DOCTYPE html><html><head><title></title></head><body><h1>" + f.Text(390) + "</h1><p>", 0),
              0u);
    EXPECT_NE(mail->Body().find("/prodsearch/images/logo.gif\""), std::string::npos);
    mail->Answer(QZ::Platform::Services::MailComposer::kFailed);
    // The generic error popup.
    ASSERT_NE(f.root->PopupManager().current(), nullptr);
    EXPECT_EQ(f.root->PopupManager().ErrorCount(), 1u);
}

// The logo with its badge and a server message's bubble over a flat game frame.
// The signed-in hint, whether made inside the interface before it closed or after, is drawn over
// the game at the floating logo: the root's view, its first holder, leaves the windows with the
// interface. Without a floating logo the hint closes with the interface.
TEST(KappaLogo, TheSignedInHintIsSeenOverTheGame) {
    for (const int step : {0, 1, 2}) {
        SCOPED_TRACE(step);
        Fixture f;
        f.core.mbNimbusUserSignedIn = true;
        if (step != 2) {
            f.root->showLogoButton(0);
            f.root->setLogoOffset(0, 0, 0);
            f.root->setLogoPosition(0);
        }
        f.root->showKAPPAUI();
        if (step != 1) f.root->showLogoMessageLoggedIn();
        f.root->exitAndGoToGamePlay();
        if (step == 1) f.root->showLogoMessageLoggedIn();
        if (step == 2) {
            EXPECT_FALSE(f.root->isLogoMessageShowing());
            EXPECT_FALSE(f.root->mLocalLogoMessage);
            continue;
        }
        ASSERT_TRUE(f.root->isLogoMessageShowing());
        EXPECT_TRUE(f.root->mLocalLogoMessage);
        auto& bubble = *f.root->mLogoMessageViewController;
        EXPECT_EQ(bubble.GetView()->GetWindow(), f.gameWindow.get());
        EXPECT_EQ(bubble.mMessageLblView->Text(), f.Text(383));
        // Drawn: the bubble's dark face beside the logo, on the game's green.
        QZTest::RenderedWindow drawn(f.application.Text(), *f.gameWindow, "logo_hint");
        const UI::Rect frame = bubble.GetView()->Frame();
        drawn.Probe(int(frame.origin.x) + 4, int(frame.origin.y + frame.size.height / 2), {0x2d, 0x34, 0x36});
        // The arrow's tip at the logo's centre, 20 points below it.
        const UI::Rect logo = f.root->mKAPPALogoIcon->Frame();
        EXPECT_LT(frame.origin.y, logo.MaxY() + 20);
        EXPECT_GT(frame.MaxY(), logo.MaxY());
    }
}

TEST(KappaLogo, TreeDumpAndRenderedBubble) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mFriendsBadge = 2;
    f.root->showLogoButton(0);
    f.root->setLogoOffset(0, 0, 0);
    f.root->setLogoPosition(0);
    Message(f, 7, "nimbus_logo_named", "Play");
    ASSERT_TRUE(f.root->isLogoMessageShowing());
    QZTest::ExpectGoldenTree(*f.gameWindow, "logo_message");

    QZTest::RenderedWindow drawn(f.application.Text(), *f.gameWindow, "logo_message");
    auto probe = [&](int x, int y, std::vector<int> rgb) { drawn.Probe(x, y, std::move(rgb)); };
    const UI::Rect logo = f.root->mKAPPALogoIcon->Frame();
    probe(int(logo.origin.x) + 4, int(logo.origin.y) + 40, {0xe8, 0x43, 0x93});  // the logo
    probe(int(logo.origin.x) + 40, int(logo.origin.y) + 8, {0xc0, 0x39, 0x2b});  // its badge, "2"
    const UI::Rect bubble = f.root->mLogoMessageViewController->GetView()->Frame();
    probe(int(bubble.origin.x) + 4, int(bubble.origin.y + bubble.size.height / 2), {0x2d, 0x34, 0x36});  // the bubble
    probe(int(bubble.origin.x) + 150, int(bubble.origin.y + bubble.size.height) - 18, {0x00, 0xb8, 0x94});  // its button
    probe(300, 460, {0x33, 0x99, 0x33});  // the game's frame
}

}  // namespace
