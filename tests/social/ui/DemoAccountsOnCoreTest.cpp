// The demo's accounts worked through the account flow on the real core, against
// tools/fake_social_server.py serving the demo's own social routes (tools/demobundle): the known
// account signs in with the password its routes hold, and with no other, and with its new password
// once it changed it; the Keystone-only address leads to the account set-up, which ends signed in;
// an unknown address leads to the registration form, which registers; the password reminder is
// sent. The addresses and the password are read from the routes: they are the fixtures' own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreUserInfo.h"
#include "social/ui/RecoverPasswordViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SetupAccountViewController.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/RegistrationFlowFixture.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using namespace QZTest::RegistrationFlowTypes;

std::string TextOf(const Fdn::Value& value) { return value.IsNull() ? std::string() : value.Describe(); }

// What the demo's routes say of their accounts: the known account's address and password (the
// sign-in that answers a user), and the address of an account that exists only at the identity
// service (found by the address check without a user id of its own).
struct DemoAccounts {
    DemoAccounts() {
        const auto bytes = QZTest::ReadFileBytes(QZTest::ToolPath("demobundle/social_routes.json"));
        const auto routes = Fdn::ValueFromJson(std::string(bytes.begin(), bytes.end()));
        if (!routes.Ok()) return;
        for (const Fdn::Value& route : routes.value["routes"].GetArray()) {
            const std::string path = TextOf(route["path"]);
            const auto answer = Fdn::ValueFromJson(TextOf(route["body"]));
            if (!answer.Ok()) continue;
            if (path == "/user/api/iphone/authenticateUser" && answer.value["user"].IsDictionary() &&
                route["query"]["password"].IsString() && mPassword.empty()) {
                mEmail = TextOf(route["query"]["email"]);
                mPassword = TextOf(route["query"]["password"]);
            }
            if (path == "/user/api/core/getRegisteredUsersByEmail")
                for (const Fdn::Value& entry : answer.value["registeredUsersData"].GetArray())
                    if (entry["uid"].IsNull() && mKeystoneOnlyEmail.empty()) mKeystoneOnlyEmail = TextOf(entry["email"]);
        }
    }
    std::string mEmail, mPassword, mKeystoneOnlyEmail;
};

class DemoAccountsOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(mAccounts.mEmail.empty() || mAccounts.mPassword.empty() || mAccounts.mKeystoneOnlyEmail.empty());
        // The game backend's sign-in, which the demo's game server answers for every account
        // with one user: here at the same server, as the core's every base is.
        const std::string backend = QZ_TEST_DATA_DIR "/social/ui/game_backend_routes.json";
        ASSERT_TRUE(Serve({QZTest::ToolPath("demobundle/social_routes.json"), backend}));
        // The demo's game: sell id 100, product 42.
        auto device = QZTest::KnownDevice("DEMO-1");
        device->m_iAppSellId = 100;
        device->m_iAppProdId = 42;
        device->m_LangCode = std::string("en");
        mSocial = &StartCore(device);
        mOwner.window->SetBackgroundColor(UI::Color::White());
        mCore->application.MakeKeyAndVisible(mOwner.window);
        mFlow = std::make_shared<RegistrationController>(*mSocial, *mSocial, mCore->application, mOwner);
        mFlow->SetFrame(UI::Rect::Make(0, 44, 320, 367));
        mFlow->delegate = &mOwner;
        mOwner.window->AddSubview(mFlow);
        mFlow->start("Game");
    }
    void TearDown() override {
        mFlow.reset();
        mOwner.window.reset();
        mCore.reset();
    }
    template <class Screen>
    Screen* Sub() {
        RegistrationScreen* screen = mFlow->getSubState();
        return screen && std::string(screen->ClassName()) == Screen::kNibName ? static_cast<Screen*>(screen) : nullptr;
    }
    bool RunUntil(const std::function<bool()>& done) { return mLoop.RunUntil(done, 30); }
    // The address typed and continued, until the screen it leads to shows.
    template <class Screen>
    Screen* Continue(const std::string& email) {
        auto* enter = Sub<EnterEmailViewController>();
        if (!enter) return nullptr;
        enter->m_txfEmail->SetText(email);
        enter->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
        return RunUntil([&] { return Sub<Screen>() != nullptr; }) ? Sub<Screen>() : nullptr;
    }
    void Login(SignInViewController& signIn, const std::string& password) {
        signIn.m_txfPassword->SetText(password);
        signIn.m_btnLogin->SendActions(UI::ControlEvent::kTouchUpInside);
    }

    DemoAccounts mAccounts;
    SocialContext* mSocial = nullptr;
    Owner mOwner;
    std::shared_ptr<RegistrationController> mFlow;
};

TEST_F(DemoAccountsOnCoreTest, TheKnownAccountSignsInWithItsPasswordOnlyAndWithItsNewOne) {
    SignInViewController* signIn = Continue<SignInViewController>(mAccounts.mEmail);
    ASSERT_NE(signIn, nullptr) << mServer->Log();
    Login(*signIn, mAccounts.mPassword + "x");
    ASSERT_TRUE(RunUntil([&] { return signIn->ShowsBadPasswordView(); })) << mServer->Log();
    EXPECT_FALSE(mSocial->IsNimbusUserSignedIn());

    signIn->actionReenterPassword();
    Login(*signIn, mAccounts.mPassword);
    ASSERT_TRUE(RunUntil([&] { return !mOwner.calls.empty() && mOwner.calls.back() == "authenticationDone NO"; }))
        << mServer->Log();
    ASSERT_TRUE(mSocial->IsNimbusUserSignedIn());
    const std::string uid = mSocial->GetCoreUserInfo()->m_QZUID.value_or("");
    EXPECT_FALSE(uid.empty());

    // A new password: the account signs in with it again at once and stays signed in.
    const size_t signIns = mServer->Logged("REQUEST GET /user/api/iphone/authenticateUser").size();
    mSocial->ChangePassword("goal2026");
    ASSERT_TRUE(RunUntil([&] { return mServer->Logged("REQUEST GET /user/api/iphone/authenticateUser").size() > signIns + 1; }))
        << mServer->Log();
    mLoop.RunUntil([] { return false; }, 1);
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_QZUID.value_or(""), uid);
    EXPECT_EQ(mLog.find(mAccounts.mPassword), std::string::npos);
}

TEST_F(DemoAccountsOnCoreTest, TheKeystoneOnlyAddressSetsUpItsAccountAndEndsSignedIn) {
    SignInViewController* signIn = Continue<SignInViewController>(mAccounts.mKeystoneOnlyEmail);
    ASSERT_NE(signIn, nullptr) << mServer->Log();
    Login(*signIn, mAccounts.mPassword);
    ASSERT_TRUE(RunUntil([&] { return Sub<SetupAccountViewController>() != nullptr; })) << mServer->Log();
    auto* setup = Sub<SetupAccountViewController>();
    // The server's suggestion, checked.
    ASSERT_TRUE(RunUntil([&] { return setup->UsernameOk() == true; })) << mServer->Log();
    EXPECT_FALSE(setup->m_txtUsername->Text().empty());
    setup->actionSetupAccount();
    ASSERT_TRUE(RunUntil([&] { return !mOwner.calls.empty() && mOwner.calls.back() == "authenticationDone NO"; }))
        << mServer->Log();
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());
}

TEST_F(DemoAccountsOnCoreTest, AnUnknownAddressRegistersThroughTheForm) {
    RegistrationViewController* form = Continue<RegistrationViewController>("someone.new@zorbmq.example");
    ASSERT_NE(form, nullptr) << mServer->Log();
    ASSERT_TRUE(RunUntil([&] { return !form->m_TOSVersion.empty() && form->hasOptionalFields; })) << mServer->Log();
    form->m_txfUsername->SetText("newfan");
    form->m_txfPassword->SetText("secret1");
    form->m_txfPasswordVerify->SetText("secret1");
    form->m_txfDateofBirth->SetText("30");
    if (!form->tosOn) form->tosClicked();
    form->m_txfRealname->SetText("Nia Fan");
    form->actionSignIn();
    ASSERT_TRUE(RunUntil([&] { return !mOwner.calls.empty(); })) << mServer->Log() << mLog;
    EXPECT_EQ(mOwner.calls, std::vector<std::string>{"authenticationDone YES"});
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());
}

TEST_F(DemoAccountsOnCoreTest, ThePasswordReminderIsSent) {
    SignInViewController* signIn = Continue<SignInViewController>(mAccounts.mEmail);
    ASSERT_NE(signIn, nullptr) << mServer->Log();
    signIn->actionRecoverPassword();
    ASSERT_TRUE(RunUntil([&] { return Sub<RecoverPasswordViewController>() != nullptr; }));
    auto* recover = Sub<RecoverPasswordViewController>();
    recover->actionRecoverPassword();
    ASSERT_TRUE(RunUntil([&] { return recover->m_ViewEmailSent && !recover->m_ViewEmailSent->IsHidden(); }))
        << mServer->Log();
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/core/forgotPassword").size(), 1u);
}

}  // namespace
