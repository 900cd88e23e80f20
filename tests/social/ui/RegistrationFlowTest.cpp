// The account flow over the scriptable core: the controller's screens, popups and event routing,
// the e-mail check against Python's re, the e-mail entry and sign-in screens.
#include "social/ui/RegistrationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "social/core/RegistrationMessage.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/RegistrationFlowFixture.h"
#include "tests/social/support/ViewChecks.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZTest::RegistrationFlowTypes;

TEST(RegistrationFlow, EmailCheckAgreesWithPythonsRe) {
    const std::vector<std::string> cases = {
        "first.last+tag@mail.example.com", "a@b.co", "UPPER.Case@Example.ORG", "user@localhost", "user.@example.com",
        ".user@example.com", "us..er@example.com", "user@-bad.example.com", "user@bad-.example.com",
        "user@good-label.example.com", "user name@example.com", "user@exa mple.com", " user@example.com",
        "user@example.com ", "\"quoted\"@example.com", "\"a b\"@example.com", "\"a\\ b\"@example.com",
        "\"a\\\"b\"@example.com", "user@[192.168.0.1]", "user@[256.1.1.1]", "user@[1.2.3]", "user@[IPv6:abc]",
        "user@[tag:\x01\x7f]", "user@[tag:\\\x01]", "!#$%&'*+/=?^_`{|}~-@example.com", "user@example.c",
        "user@@example.com", "@example.com", "user@", "", "é@example.com", "user@exämple.com", "a@b.c\n",
        "\"\x0b\"@example.com", std::string(64, 'x') + "@" + std::string(63, 'y') + ".com",
    };
    QZTest::TempDir dir;
    std::string hexCases;
    for (const std::string& text : cases) {
        for (unsigned char c : text) hexCases += "0123456789abcdef"[c >> 4], hexCases += "0123456789abcdef"[c & 15];
        hexCases += "\n";
    }
    ASSERT_TRUE(QZTest::WriteFileText(dir / "expression", kEmailExpression));
    ASSERT_TRUE(QZTest::WriteFileText(dir / "cases", hexCases));
    const QZTest::CommandResult python = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import re, sys\n"
         "expression = re.compile(open(sys.argv[1], encoding='latin-1').read())\n"
         "for line in open(sys.argv[2]).read().split('\\n')[:-1]:\n"
         "    text = bytes.fromhex(line).decode('utf-8')\n"
         "    print(1 if expression.fullmatch(text) else 0)\n",
         dir / "expression", dir / "cases"});
    ASSERT_EQ(python.mExitCode, 0);
    std::string ours;
    for (const std::string& text : cases) ours += RegistrationController::validateEmail(text) ? "1\n" : "0\n";
    EXPECT_EQ(ours, python.mOutput);
    EXPECT_EQ(std::string(kEmailExpression).size(), 460u);
    // The Part's own cases, spelled out.
    EXPECT_TRUE(RegistrationController::validateEmail("first.last+tag@mail.example.com"));
    EXPECT_TRUE(RegistrationController::validateEmail("user@[192.168.0.1]"));
    for (const char* refused : {"user@localhost", "user.@example.com", "user@-bad.example.com", "\"a b\"@example.com"})
        EXPECT_FALSE(RegistrationController::validateEmail(std::string(refused))) << refused;
    EXPECT_FALSE(RegistrationController::validateEmail(std::nullopt));

    // Long inputs are judged without recursion, whatever their shape.
    const std::string big(100000, 'a');
    EXPECT_FALSE(RegistrationController::validateEmail(big));
    EXPECT_TRUE(RegistrationController::validateEmail(big + "@example.com"));
    std::string labels = "a@";
    while (labels.size() < 100000) labels += "b.";
    EXPECT_FALSE(RegistrationController::validateEmail(labels + "-"));
    std::string quoted = "\"";
    while (quoted.size() < 100000) quoted += "\\x";
    EXPECT_FALSE(RegistrationController::validateEmail(quoted + "@example.com"));
    EXPECT_TRUE(RegistrationController::validateEmail(quoted + "\"@example.com"));
}

TEST(RegistrationFlow, ScreensAndTheFinish) {
    Flow f;
    // The flow starts on the e-mail screen as listener 4.
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegEnterEmail);
    ASSERT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_EQ(f.Sub<EnterEmailViewController>()->GetView()->Superview(), f.flow.get());
    EXPECT_TRUE(f.core.mListeners.count(4));

    // Screen 0 with nobody signed in is the e-mail screen.
    f.flow->gotoScreen(kRegFinish, std::nullopt);
    EXPECT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_TRUE(f.owner.calls.empty());

    // Signed in: the owner hears whether the account is new; the screen number stays.
    f.core.mbNimbusUserSignedIn = true;
    const std::pair<std::optional<Fdn::Dictionary>, const char*> finishes[] = {
        {std::nullopt, "authenticationDone NO"},
        {Data({{"newuser", Fdn::Value("NO")}}).GetDictionary(), "authenticationDone NO"},
        {Data({{"newuser", Fdn::Value("YES")}}).GetDictionary(), "authenticationDone YES"},
    };
    for (const auto& [parameters, call] : finishes) {
        f.owner.calls.clear();
        f.flow->gotoScreen(kRegEnterEmail, std::nullopt);
        f.flow->gotoScreen(kRegFinish, parameters);
        EXPECT_EQ(f.owner.calls, std::vector<std::string>{call});
        EXPECT_EQ(f.flow->getCurrentScreen(), kRegEnterEmail);
    }
    // An owner without authenticationDone: no sub-screen and number 0.
    f.owner.missing = {Optional::kAuthenticationDone};
    f.owner.calls.clear();
    f.flow->gotoScreen(kRegFinish, std::nullopt);
    EXPECT_EQ(f.flow->getSubState(), nullptr);
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegFinish);
    EXPECT_TRUE(f.owner.calls.empty());
    EXPECT_TRUE(f.flow->Subviews().empty());

    // Funnel events of the screens that set one, with the source; unknown numbers show nothing.
    f.TakeTracking();
    f.flow->gotoScreen(kRegSignIn, std::nullopt);
    EXPECT_EQ(f.owner.calls, std::vector<std::string>{"showLogoMessageEnterPassword"});
    f.flow->gotoScreen(kRegSetupAccount, std::nullopt);
    f.flow->gotoScreen(kRegRecoverPassword, std::nullopt);
    f.flow->gotoScreen(kRegForm, std::nullopt);
    f.flow->gotoScreen(99, std::nullopt);
    EXPECT_EQ(f.flow->getSubState(), nullptr);
    EXPECT_EQ(f.TakeTracking(), (std::vector<std::string>{
                                    "track 80037 15=1 - SignIn_Screen 15=Game",
                                    "track 80037 15=1a - SetUsername_Screen 15=Game",
                                    "track 80053 15=1 - RecoverPassword_Screen 15=Game",
                                    "track 80034 15=1 - Sign-Up Screen 15=Game",
                                }));
}

TEST(RegistrationFlow, PopupsAndTheNetworkAlert) {
    Flow f;
    UI::View& screen = *f.flow->getSubState()->GetView();

    // The loading popup keeps its nib size, centred in the flow, and locks the screen.
    f.flow->showLoadingAlert("Wait", 321);
    ASSERT_NE(f.flow->LoadingPopup(), nullptr);
    const UI::Rect loading = f.flow->LoadingPopup()->GetView()->Frame();
    EXPECT_EQ(loading, UI::Rect::Make(30, (367 - 150) / 2.0, 260, 150));
    EXPECT_EQ(f.flow->mOriginalLoadingViewRect(), loading);
    EXPECT_FALSE(screen.IsUserInteractionEnabled());
    f.flow->dismissLoadingAlert();
    EXPECT_EQ(f.flow->LoadingPopup(), nullptr);
    EXPECT_TRUE(screen.IsUserInteractionEnabled());

    // Alerts: nil is the generic error; a message without a title gets text 78.
    f.flow->showAlert(std::nullopt);
    EXPECT_EQ(f.Alert(), f.Text(301) + " | " + f.Text(265));
    f.flow->showAlert(std::string("Bad"));
    EXPECT_EQ(f.Alert(), f.Text(78) + " | Bad");
    EXPECT_EQ(f.flow->Subviews().size(), 2u);  // the screen and one popup
    f.flow->showAlert(std::string("Bad"), std::string("Title"));
    EXPECT_EQ(f.Alert(), "Title | Bad");
    // A popup taller than the flow is cut to it, at its top.
    f.flow->SetFrame(UI::Rect::Make(0, 44, 320, 120));
    f.flow->showAlert(std::string("Tall"));
    EXPECT_EQ(f.flow->ErrorPopup()->GetView()->Frame(), UI::Rect::Make(20, 0, 280, 120));
    f.flow->SetFrame(UI::Rect::Make(0, 44, 320, 367));

    // The network alert names the registration form only on screen 2.
    f.TakeTracking();
    for (int32_t number : {1, 2, 3, 4, 5, 6}) {
        f.flow->gotoScreen(number, std::nullopt);
        f.flow->showGenericNetworkAlertWithErrorCode(Fdn::Value("ignored"));
    }
    f.core.mbNetworkAvailable = false;
    f.flow->showGenericNetworkAlertWithErrorCode(Fdn::Value());
    std::vector<std::string> alerts;
    for (const std::string& line : f.TakeTracking())
        if (line.find(" 80055 ") != std::string::npos) alerts.push_back(line);
    EXPECT_EQ(alerts, (std::vector<std::string>{
                          "track 80055 15=Failed to Load 15=SignIn", "track 80055 15=Failed to Load 15=Registration",
                          "track 80055 15=Failed to Load 15=SignIn", "track 80055 15=Failed to Load 15=SignIn",
                          "track 80055 15=Failed to Load 15=SignIn", "track 80055 15=Failed to Load 15=SignIn",
                          "track 80055 15=No connection 15=SignIn"}));
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(286));
    // Closed without network: the social interface is left.
    f.flow->ErrorPopup()->button1Pressed();
    EXPECT_EQ(f.flow->ErrorPopup(), nullptr);
    EXPECT_EQ(f.owner.calls.back(), "exitFromNimbus");
    EXPECT_FALSE(f.flow->networkError);
    // With network the alert only closes.
    f.core.mbNetworkAvailable = true;
    f.owner.calls.clear();
    f.flow->showGenericNetworkAlertWithErrorCode(Fdn::Value());
    f.flow->ErrorPopup()->button1Pressed();
    EXPECT_TRUE(f.owner.calls.empty());
}

TEST(RegistrationFlow, EventRouting) {
    Flow f;
    // Errors close the loading popup first, whatever screen is up, and show the network alert.
    const std::pair<int32_t, Fdn::Value> errors[] = {
        {65, Fdn::Value()}, {36, Fdn::Value("timed out")},
        {110, Data({{"errorCode", Fdn::Value("-5")}, {"errorReason", Fdn::Value("down")}})}};
    for (const auto& [event, data] : errors) {
        f.flow->showLoadingAlert("Wait", 5);
        f.Event(event, data);
        EXPECT_EQ(f.flow->LoadingPopup(), nullptr) << event;
        EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(286)) << event;
        EXPECT_TRUE(f.flow->networkError);
        f.flow->ErrorPopup()->button1Pressed();
    }

    // Cancelling the loading popup cancels its request and starts again at the e-mail screen.
    f.flow->gotoScreen(kRegSignIn, std::nullopt);
    f.flow->showLoadingAlert("Wait", 77);
    f.flow->cancelLoading();
    EXPECT_NE(std::find(f.core.mRequests.begin(), f.core.mRequests.end(), "cancel 77"), f.core.mRequests.end());
    EXPECT_EQ(f.owner.calls.back(), "track 80055 User Canceled SignIn");
    EXPECT_EQ(f.flow->LoadingPopup(), nullptr);
    EXPECT_NE(f.Sub<EnterEmailViewController>(), nullptr);

    // On screen 4 the flow's own handler takes the other events.
    f.flow->gotoScreen(kRegNone, std::nullopt);
    f.owner.calls.clear();
    f.Event(164, Data({{"authenticated", Fdn::Value(true)}}));
    f.Event(118, Data({{"authenticated", Fdn::Value(1)}}));
    EXPECT_EQ(f.owner.calls, std::vector<std::string>{"authenticationDone NO"});
    f.Event(120, Data({{"resultCode", Fdn::Value("-1")}}));
    EXPECT_TRUE(f.flow->networkError);
    f.flow->ErrorPopup()->button1Pressed();
    f.Event(118, Data({{"authenticated", Fdn::Value(0)}}));
    EXPECT_NE(f.Sub<EnterEmailViewController>(), nullptr);

    // A flow that is gone ignores its listener's events.
    f.flow->RemoveFromSuperview();
    f.flow.reset();
    f.Event(65);
}

TEST(RegistrationFlow, EmailEntry) {
    Flow f;
    auto* screen = f.Sub<EnterEmailViewController>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_lblPageTitle->Text(), f.Text(260));
    EXPECT_EQ(screen->m_txfEmail->Placeholder(), f.Text(74));
    EXPECT_EQ(screen->m_btnContinue->TitleForState(UI::ControlState::kDisabled), f.Text(54));
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"GetRegistrationMessages 10,11"});

    // Two welcome messages: the later is shown and reported; the registration message is kept.
    auto message = [](int32_t id, int32_t type, const char* text) {
        auto made = std::make_shared<RegistrationMessage>();
        made->m_messageId = id;
        made->m_type = type;
        made->m_message = std::string(text);
        return Fdn::Value(made);
    };
    f.Answer(233, "GetRegistrationMessages",
             Data({{"registrationMessagesData", Fdn::Value(Fdn::Array{message(7, 10, "<p>first</p>"),
                                                                     message(11, 11, "Join us"),
                                                                     message(9, 10, "<p>second</p>")})}}));
    EXPECT_EQ(screen->m_wvMessage->Html(), "<p>second</p>");
    EXPECT_EQ(screen->messageId(), 9);
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80032 18=9 15=Game"});
    f.Answer(234, "GetRegistrationMessages");
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80032 18= 15=Game"});

    // Sign-in switched off: no look-up; a rejected address never leaves the device.
    f.core.mRequests.clear();
    f.core.mbLoginDisabled = true;
    f.EnterEmail("fan@example.com");
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(418));
    f.core.mbLoginDisabled = false;
    f.EnterEmail("fan@example");
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(195));
    EXPECT_TRUE(f.core.mRequests.empty());
    f.flow->ErrorPopup()->button1Pressed();

    // An answer after the field was emptied only closes the popup.
    f.EnterEmail("fan@example.com");
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"GetRegisteredUsersByEmail [fan@example.com]"});
    EXPECT_EQ(f.Loading(), f.Text(41));
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80033 18=9 15=Game"});
    screen->m_txfEmail->SetText("");
    f.Answer(184, "GetRegisteredUsersByEmail", Data({{"registeredUsersData", Fdn::Value(Fdn::Array{})}}));
    EXPECT_EQ(f.Loading(), "none");
    EXPECT_EQ(f.flow->getSubState(), screen);

    // A failed look-up: the network alert, on the same screen.
    f.EnterEmail("fan@example.com");
    f.Answer(183, "GetRegisteredUsersByEmail");
    EXPECT_EQ(f.Loading(), "none");
    EXPECT_TRUE(f.flow->networkError);
    f.flow->ErrorPopup()->button1Pressed();

    // No account: the form, with the address and the registration message.
    f.EnterEmail("new@example.com");
    f.Answer(184, "GetRegisteredUsersByEmail", Data({{"registeredUsersData", Fdn::Value(Fdn::Array{})}}));
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegForm);
    EXPECT_EQ(f.Param("email"), "new@example.com");
    EXPECT_EQ(f.Param("regMessage"), "Join us");

    // An account without a game id exists only at the identity service.
    const std::pair<std::shared_ptr<SocialUser>, const char*> accounts[] = {
        {Account(std::nullopt, "fan"), "1"}, {Account("0", "fan"), "1"}, {Account("501", std::nullopt), "0"}};
    for (const auto& [account, keystoneOnly] : accounts) {
        f.flow->gotoScreen(kRegEnterEmail, std::nullopt);
        f.EnterEmail("fan@example.com");
        account->displayname = std::nullopt;
        f.Answer(184, "GetRegisteredUsersByEmail", Data({{"registeredUsersData", Fdn::Value(Fdn::Array{Fdn::Value(account)})}}));
        EXPECT_EQ(f.flow->getCurrentScreen(), kRegSignIn);
        EXPECT_EQ(f.Param("isKeystoneOnly"), keystoneOnly);
        EXPECT_EQ(f.Param("displayname"), "");
        EXPECT_EQ(f.Param("keystoneId"), "k77");
        EXPECT_EQ(f.Sub<SignInViewController>()->m_lblEmailId->Text(), "fan@example.com");
    }
    // The Cancel link goes to the finish, which without a user is the e-mail screen again and
    // with one ends the flow.
    f.flow->gotoScreen(kRegEnterEmail, std::nullopt);
    auto* entry = f.Sub<EnterEmailViewController>();
    ASSERT_TRUE(entry && entry->m_lblCancelLink);
    EXPECT_EQ(entry->m_lblCancelLink->Text(), f.Text(36));
    // A click on the link's middle, as the window's pointer gives it.
    auto clickCancel = [&](EnterEmailViewController& screen) {
        const UI::Rect link = screen.m_lblCancelLink->Frame();
        UI::TouchAt(*f.owner.window,
                    screen.m_lblCancelLink->Superview()->ConvertTo(UI::Point{link.MidX(), link.MidY()}, nullptr));
    };
    clickCancel(*entry);
    EXPECT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_NE(f.Sub<EnterEmailViewController>(), entry);
    f.core.mbNimbusUserSignedIn = true;
    clickCancel(*f.Sub<EnterEmailViewController>());
    EXPECT_EQ(f.owner.calls.back(), "authenticationDone NO");
}

TEST(RegistrationFlow, SignIn) {
    Flow f;
    SignInViewController& screen = f.OpenSignIn();
    EXPECT_TRUE(screen.m_txfPassword->IsSecureTextEntry());
    EXPECT_EQ(screen.m_lblGreeting->Text(), f.Text(320));
    EXPECT_EQ(screen.m_KeystoneId, "k77");
    EXPECT_FALSE(screen.ShowsBadPasswordView());

    // Local rules first; nothing is sent for a refused password.
    f.core.mRequests.clear();
    const std::pair<std::string, int32_t> refused[] = {
        {"", 186}, {"ab cd", 282}, {"abc", 187}, {std::string(17, 'p'), 187}, {"ab cdefghijklmnop", 282}};
    for (const auto& [password, text] : refused) {
        screen.m_txfPassword->SetText(password);
        screen.actionContinue();
        EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(text)) << password;
        f.flow->ErrorPopup()->button1Pressed();
    }
    EXPECT_TRUE(f.core.mRequests.empty());
    screen.m_txfPassword->SetText(std::string(16, 'p'));
    screen.actionContinue();
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"AuthenticateManual fan@example.com password(16)"});
    EXPECT_EQ(f.Loading(), f.Text(141));

    // Refusals by code.
    struct Refusal {
        int32_t code;
        const char* track;
        int32_t screen;
        std::string alert;
    };
    const Refusal refusals[] = {
        {-20090, "track 80038 15=Lockout 15=Game", kRegEnterEmail, f.Text(78) + " | " + f.Text(417)},
        {-20022, "track 80038 15=Unknown User ID 15=Game", kRegSetupAccount, "none"},  // then setup's funnel event
        {-20017, "track 80038 15=Incorrect Password 15=Game", kRegSignIn, "none"},
        {-1013, "", kRegEnterEmail, f.Text(78) + " | " + f.Text(418)},
        {-5, "", kRegSignIn, f.Text(301) + " | " + f.Text(265)},
    };
    for (const Refusal& refusal : refusals) {
        SignInViewController& signIn = f.OpenSignIn();
        signIn.m_txfPassword->SetText("secret1");
        signIn.actionContinue();
        f.TakeTracking();
        f.Answer(163, "AuthenticateManual", Data({{"errorCode", Fdn::Value(std::to_string(refusal.code))}}));
        EXPECT_EQ(f.Loading(), "none");
        EXPECT_EQ(f.flow->getCurrentScreen(), refusal.screen) << refusal.code;
        EXPECT_EQ(f.Alert(), refusal.alert) << refusal.code;
        const auto tracking = f.TakeTracking();
        EXPECT_EQ(tracking.empty() ? "" : tracking.front(), refusal.track) << refusal.code;
        if (refusal.code == -20022) {
            EXPECT_EQ(f.Param("email"), "fan@example.com");
            EXPECT_EQ(f.Param("password"), "secret1");
            EXPECT_EQ(f.Param("keystoneId"), "k77");
        }
        if (refusal.code == -20017) {
            EXPECT_TRUE(signIn.ShowsBadPasswordView());
        }
        if (refusal.code == -5) {
            EXPECT_EQ(signIn.m_txfPassword->Text(), "");
        }
        if (f.flow->ErrorPopup()) f.flow->ErrorPopup()->button1Pressed();
        f.flow->gotoScreen(kRegEnterEmail, std::nullopt);
    }
    // Leaving account setup wipes the password it was handed.
    EXPECT_EQ(f.Param("password"), "(none)");

    // Trying again from the wrong-password view.
    SignInViewController& again = f.OpenSignIn();
    again.m_txfPassword->SetText("secret1");
    again.actionContinue();
    f.Answer(163, "AuthenticateManual", Data({{"errorCode", Fdn::Value(-20017)}}));
    f.TakeTracking();
    again.actionReenterPassword();
    EXPECT_FALSE(again.ShowsBadPasswordView());
    EXPECT_EQ(again.m_txfPassword->Text(), "");
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80037 15=1 - SignIn_Screen 15=Game"});

    // Answers 164: refused, incomplete accounts, then a complete one ends the flow.
    f.core.mbNimbusUserSignedIn = true;
    const std::pair<Fdn::Value, int32_t> answers[] = {
        {Data({{"authenticated", Fdn::Value(false)}, {"userInfo", Fdn::Value(Account("501", "fan"))}}), kRegSignIn},
        {Data({{"userInfo", Fdn::Value(Account("0", "fan"))}}), kRegSetupAccount},
        {Data({{"userInfo", Fdn::Value(Account("501", ""))}}), kRegSetupAccount},
    };
    for (const auto& [data, next] : answers) {
        SignInViewController& signIn = f.OpenSignIn();
        signIn.m_txfPassword->SetText("secret1");
        signIn.actionContinue();
        f.Answer(164, "AuthenticateManual", data);
        EXPECT_EQ(f.flow->getCurrentScreen(), next);
        if (next == kRegSignIn) {
            EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(270));
        }
        if (f.flow->ErrorPopup()) f.flow->ErrorPopup()->button1Pressed();
        f.flow->gotoScreen(kRegEnterEmail, std::nullopt);
    }
    SignInViewController& last = f.OpenSignIn();
    last.m_txfPassword->SetText("secret1");
    last.actionContinue();
    f.TakeTracking();
    f.owner.calls.clear();
    f.Answer(164, "AuthenticateManual", Data({{"userInfo", Fdn::Value(Account("501", "fan"))}}));
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80037 15=2 - SignIn_Success 15=Game"});
    EXPECT_EQ(f.owner.calls, std::vector<std::string>{"authenticationDone NO"});
}

// A sign-in the server refused (an answer, not silence) says what the server said, or the generic
// error without its words, never "Cannot connect"; the page stays with what was typed, and the
// flow goes on (no network alert to leave it by).
TEST(RegistrationFlow, ARefusedSignInSaysWhatTheServerRefused) {
    for (const bool withMessage : {true, false}) {
        SCOPED_TRACE(withMessage);
        Flow f;
        SignInViewController& signIn = f.OpenSignIn();
        signIn.m_txfPassword->SetText("secret1");
        signIn.actionContinue();
        const int32_t id = f.core.IdOf("AuthenticateManual");
        f.core.mRequestEnds[id] = QZ::Social::RequestEnd::kRefused;
        if (withMessage) f.core.mErrorMessages[id] = "This account is locked for review.";
        f.core.Answer(SocialEvent(36), id);
        EXPECT_EQ(f.Loading(), "none");
        EXPECT_EQ(f.Alert(), withMessage ? f.Text(78) + " | This account is locked for review." : f.Text(301) + " | " + f.Text(265));
        EXPECT_FALSE(f.flow->networkError);
        EXPECT_FALSE(f.core.GetErrorMessage(id));
        EXPECT_EQ(f.flow->getCurrentScreen(), kRegSignIn);
        EXPECT_EQ(signIn.m_txfPassword->Text(), "secret1");
        f.core.mbNetworkAvailable = false;
        f.owner.calls.clear();
        f.flow->ErrorPopup()->button1Pressed();
        EXPECT_TRUE(f.owner.calls.empty());
        // No answer is still told as such.
        signIn.actionContinue();
        f.core.Answer(SocialEvent(36), f.core.mLastRequestId);
        EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(286));
    }
}

// Cancel on a wait of the flow (the e-mail check, the sign-in) goes back to the e-mail page with
// the address as typed; an e-mail check the server refused says the server's words, not "Cannot
// connect".
TEST(RegistrationFlow, CancelKeepsTheAddressAndARefusedCheckSaysTheServersWords) {
    for (const bool atSignIn : {false, true}) {
        SCOPED_TRACE(atSignIn ? "sign-in" : "e-mail check");
        Flow f;
        if (atSignIn) {
            SignInViewController& signIn = f.OpenSignIn();
            signIn.m_txfPassword->SetText("secret1");
            signIn.actionContinue();
        } else {
            f.EnterEmail("fan@example.com");
        }
        ASSERT_NE(f.Loading(), "none");
        f.flow->LoadingPopup()->cancelPressed();
        auto* page = f.Sub<EnterEmailViewController>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_txfEmail->Text(), "fan@example.com");
    }
    Flow f;
    f.EnterEmail("fan@example.com");
    const int32_t id = f.core.IdOf("GetRegisteredUsersByEmail");
    f.core.mRequestEnds[id] = QZ::Social::RequestEnd::kRefused;
    f.core.mErrorMessages[id] = "This address cannot be used.";
    f.core.Answer(SocialEvent(183), id);
    EXPECT_EQ(f.Loading(), "none");
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(431) + "\nThis address cannot be used.");
    EXPECT_FALSE(f.flow->networkError);
}

// The e-mail page's welcome, the server's page of plain text, reads on the dark page: its text at
// 4.5:1 or better against what is drawn behind it.
TEST(RegistrationFlow, TheWelcomeReadsOnTheDarkPage) {
    Flow f;
    auto* screen = f.Sub<EnterEmailViewController>();
    ASSERT_NE(screen, nullptr);
    auto message = std::make_shared<RegistrationMessage>();
    message->m_messageId = 31;
    message->m_type = 10;
    message->m_message = std::string("<p><b>Welcome to Zorb Marquee!</b> Sign in to play with your friends.</p>");
    f.Answer(233, "GetRegistrationMessages", Data({{"registrationMessagesData", Fdn::Value(Fdn::Array{Fdn::Value(message)})}}));
    UI::Renderer renderer(f.application.Text());
    ASSERT_TRUE(renderer.Render(*f.owner.window));
    if (const char* folder = std::getenv("QZ_PNG_DIR")) renderer.WritePng(std::string(folder) + "/email-page-welcome.png");
    const UI::WebView& welcome = *screen->m_wvMessage;
    // The bottom right corner of the welcome's box: below its two lines, the page.
    const UI::Point behind = welcome.ConvertTo({welcome.Bounds().size.width - 2, welcome.Bounds().size.height - 2}, nullptr);
    const std::vector<uint8_t> p = renderer.PixelAt(int(behind.x), int(behind.y));
    const UI::Color& ink = welcome.TextColor();
    EXPECT_GE(QZTest::ContrastRatio({ink.r, ink.g, ink.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0}), 4.5);
    const UI::Color& link = welcome.LinkColor();
    EXPECT_GE(QZTest::ContrastRatio({link.r, link.g, link.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0}), 4.5);
}

TEST(RegistrationFlow, SignInLinksAndTitle) {
    Flow f;
    SignInViewController& screen = f.OpenSignIn();
    // A centred title that reaches the back button ends 2 points left of it; else it keeps its
    // nib frame.
    UI::Label& title = *screen.m_lblPageTitle;
    const double width =
        f.application.Text().SizeWithFont(f.Text(259), title.GetFont(), {250, 24}, title.GetLineBreakMode()).width;
    const double right = std::floor(4 + 125 + width / 2);
    for (const double back : {right - 20, right + 1}) {
        screen.m_BackView->SetFrame(UI::Rect::Make(back, 6, 56, 30));
        screen.ViewWillAppear(false);
        EXPECT_EQ(title.Frame(), UI::Rect::Make(back < right ? 4 + (back - right - 2) : 4, 8, 250, 24)) << back;
    }
    EXPECT_FALSE(screen.m_BackView->Subviews().empty());

    screen.actionRecoverPassword();
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegRecoverPassword);
    EXPECT_EQ(f.Param("email"), "fan@example.com");
    // Create Account starts again with another address: the e-mail field empty.
    f.OpenSignIn().actionCreateAccount();
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegEnterEmail);
    ASSERT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_EQ(f.Sub<EnterEmailViewController>()->m_txfEmail->Text(), "");
    // Back keeps the address typed in the e-mail field, from the password page and the form.
    f.OpenSignIn().actionBack();
    ASSERT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_EQ(f.Sub<EnterEmailViewController>()->m_txfEmail->Text(), "fan@example.com");
    Fdn::Dictionary address;
    address.Set("email", Fdn::Value("new@example.com"));
    f.flow->gotoScreen(kRegForm, address);
    ASSERT_NE(f.Sub<RegistrationViewController>(), nullptr);
    f.Sub<RegistrationViewController>()->actionBack();
    ASSERT_NE(f.Sub<EnterEmailViewController>(), nullptr);
    EXPECT_EQ(f.Sub<EnterEmailViewController>()->m_txfEmail->Text(), "new@example.com");
}

// The account pages as drawn on the interface's dark background: the sign-in page's and the
// form's Back in one tone from end to end, as every other Back, the sign-in title clear of it, and
// the form's terms sentence light like the texts around it.
TEST(RegistrationFlow, TheAccountPagesBackTitleAndTermsReadOnTheDarkPage) {
    const auto color = [](const QZTest::RenderedWindow& png, double x, double y) {
        const auto p = png.renderer.PixelAt(int(x), int(y));
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (const bool form : {false, true}) {
        SCOPED_TRACE(form ? "form" : "sign-in");
        Flow f;
        f.owner.window->SetBackgroundColor(UI::Color{0x0b / 255.0, 0x3d / 255.0, 0x5c / 255.0, 1});
        UI::View* back = nullptr;
        UI::Label* title = nullptr;
        RegistrationViewController* screen = nullptr;
        if (form) {
            Fdn::Dictionary address;
            address.Set("email", Fdn::Value("fan@example.com"));
            f.flow->gotoScreen(kRegForm, address);
            f.Answer(236, "GetOptionalRegistrationFields");
            screen = f.Sub<RegistrationViewController>();
            ASSERT_NE(screen, nullptr);
            back = screen->m_BackView.get();
            title = screen->m_lblPageTitle.get();
            UI::ScrollView& scroll = *screen->m_ScrollView;
            scroll.SetContentOffset({0, std::max(0.0, scroll.ContentSize().height - scroll.Bounds().size.height)});
        } else {
            SignInViewController& signIn = f.OpenSignIn();
            back = signIn.m_BackView.get();
            title = signIn.m_lblPageTitle.get();
        }
        ASSERT_TRUE(back && title);
        QZTest::RenderedWindow png(f.application.Text(), *f.owner.window, form ? "account_form_end" : "account_signin");
        // Back's face above its title: the left cap, the middle and the right cap alike.
        const auto inWindow = [](const UI::View& view) {
            const UI::Point origin = view.ConvertTo({view.Bounds().MinX(), view.Bounds().MinY()}, nullptr);
            return UI::Rect::Make(origin.x, origin.y, view.Bounds().size.width, view.Bounds().size.height);
        };
        const UI::Rect face = inWindow(*back);
        const std::vector<int> middle = color(png, face.MidX(), face.MinY() + 3);
        EXPECT_EQ(color(png, face.MinX() + 3, face.MinY() + 3), middle);
        EXPECT_EQ(color(png, face.MaxX() - 3, face.MinY() + 3), middle);
        // The title's white letters end well before Back.
        const UI::Rect row = inWindow(*title);
        int lastWhite = -1;
        for (int y = int(row.MinY()); y < int(row.MaxY()); ++y)
            for (int x = int(row.MinX()); x < int(face.MinX()); ++x) {
                const auto p = png.renderer.PixelAt(x, y);
                if (p[0] > 0xE0 && p[1] > 0xE0 && p[2] > 0xE0) lastWhite = std::max(lastWhite, x);
            }
        ASSERT_GE(lastWhite, 0) << "no title drawn";
        EXPECT_GE(face.MinX() - lastWhite, 8) << "the title touches Back";
        if (!form) continue;
        // The terms sentence's plain words in light grey, none in the dark grey of a light page.
        const UI::Rect terms = inWindow(*screen->m_TOSWebView);
        int light = 0, dark = 0;
        for (int y = int(terms.MinY()); y < int(terms.MaxY()); ++y)
            for (int x = int(terms.MinX()); x < int(terms.MaxX()); ++x) {
                const auto p = png.renderer.PixelAt(x, y);
                if (p[0] != p[1] || p[1] != p[2]) continue;  // the background, the links
                light += p[0] > 0xC0;
                dark += p[0] >= 0x50 && p[0] <= 0x70;
            }
        EXPECT_GT(light, 40);
        EXPECT_LT(dark, light / 4);
    }
}

// The note under the account pages (text 376) says what a new account's privacy is, in every
// shipped language; it is not the label of the settings' switch (410, 253), which a note alone
// under Cancel would read as.
TEST(RegistrationFlow, TheSearchableNoteIsNoSwitchLabel) {
    for (const char* language : {"en", "fr", "de", "it", "es", "ja", "ko", "zh"}) {
        SCOPED_TRACE(language);
        Flow f(language);
        const KAPPA_StringManager& texts = *f.social.sharedStringManager();
        const std::string note = texts.getStringWithKey(376);
        EXPECT_FALSE(note.empty());
        EXPECT_NE(note, texts.getStringWithKey(410));
        EXPECT_NE(note, texts.getStringWithKey(253));
    }
}

TEST(RegistrationFlow, EmailScreenWithLoadingPopupGoldenAndRendered) {
    Flow f;
    f.EnterEmail("fan@example.com");
    ASSERT_NE(f.flow->LoadingPopup(), nullptr);
    QZTest::ExpectGoldenTree(*f.owner.window, "registration_email_loading");
    QZTest::RenderedWindow png(f.application.Text(), *f.owner.window, "registration_email_loading");
    const UI::Rect popup = f.flow->LoadingPopup()->GetView()->Frame();
    png.Probe(5, 44 + 5, {30, 40, 56});                                                  // the screen's background
    png.Probe(int(popup.origin.x) + 130, 44 + int(popup.origin.y) + 60, {0x3d, 0x56, 0x6e});  // the popup's middle
    png.Probe(100, 44 + 40 + 196 + 30, {230, 125, 33});                                 // continue, below the popup
}

}  // namespace
