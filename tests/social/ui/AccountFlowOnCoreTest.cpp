// The account flow on the real core against tools/fake_social_server.py: an address the server
// knows leads to sign-in, its password signs the user in (an existing account, so
// `authenticationDone:` NO) with the sign-in funnel recorded in order, and a wrong password shows
// the flow's wrong-password view; a new address registers, its profile follows, and the flow ends
// with a new account.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "social/core/CoreUserInfo.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/CoreOnServer.h"
#include "social/ui/RegistrationViewController.h"
#include "tests/social/support/RegistrationFlowFixture.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using namespace QZTest::RegistrationFlowTypes;

class AccountFlowOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    // The account service's routes, before the sign-in's.
    virtual const char* AccountRoutes() const { return "routes.json"; }
    // The user's language code.
    virtual const char* Language() const { return "en"; }
    void SetUp() override {
        ASSERT_TRUE(Serve({std::string(QZ_TEST_DATA_DIR "/social/account/") + AccountRoutes(),
                           QZ_TEST_DATA_DIR "/social/signin/routes.json"}));
        auto device = QZTest::KnownDevice("DEV-B");
        device->m_LangCode = std::string(Language());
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
    // From the e-mail screen to sign-in, with the address the server knows.
    SignInViewController* SignInAs(const std::string& email, const std::string& password) {
        auto* enter = Sub<EnterEmailViewController>();
        if (!enter) return nullptr;
        enter->m_txfEmail->SetText(email);
        enter->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
        if (!mLoop.RunUntil([&] { return Sub<SignInViewController>() != nullptr; }, 20)) return nullptr;
        auto* signIn = Sub<SignInViewController>();
        signIn->m_txfPassword->SetText(password);
        signIn->m_btnLogin->SendActions(UI::ControlEvent::kTouchUpInside);
        return signIn;
    }
    // The funnel's events as the core cached them, by their count (one session, fewer than ten).
    std::vector<std::string> Funnel() {
        std::vector<std::pair<std::string, std::string>> events;
        for (const auto& [key, event] : mSocial->GetCoreUserInfo()->m_TrackingData->Entries())
            if (event["eventType"].String() == "80037") events.emplace_back(key.ToText(), event["eventValue01"].String());
        std::sort(events.begin(), events.end());
        std::vector<std::string> values;
        for (auto& [order, value] : events) values.push_back(value);
        return values;
    }

    SocialContext* mSocial = nullptr;
    Owner mOwner;
    std::shared_ptr<RegistrationController> mFlow;
};

TEST_F(AccountFlowOnCoreTest, AKnownAddressAndItsPasswordEndTheFlowSignedIn) {
    ASSERT_NE(SignInAs("mia@x.test", "secret1"), nullptr);
    ASSERT_TRUE(mLoop.RunUntil([&] { return mOwner.calls.size() == 2; }, 30)) << mServer->Log();
    EXPECT_EQ(mOwner.calls, (std::vector<std::string>{"showLogoMessageEnterPassword", "authenticationDone NO"}));
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());
    EXPECT_EQ(Funnel(), (std::vector<std::string>{"1 - SignIn_Screen", "2 - SignIn_Success"}));
    EXPECT_EQ(mServer->Logged("REQUEST POST /user/api/core/getRegisteredUsersByEmail").size(), 1u);
    const auto authentications = mServer->Logged("REQUEST GET /user/api/iphone/authenticateUser");
    // The password's sign-in, then the new account's token sign-in.
    ASSERT_EQ(authentications.size(), 2u);
    EXPECT_NE(authentications[0].find("&email=mia@x.test&"), std::string::npos);
    EXPECT_NE(authentications[1].find("&uid=1002&encryptedToken=enc-m&"), std::string::npos);
    EXPECT_EQ(mLog.find("secret1"), std::string::npos);
}

TEST_F(AccountFlowOnCoreTest, AWrongPasswordShowsTheWrongPasswordView) {
    SignInViewController* signIn = SignInAs("wes@x.test", "notmine");
    ASSERT_NE(signIn, nullptr);
    ASSERT_NE(signIn->m_viewBadPassword, nullptr);
    ASSERT_TRUE(mLoop.RunUntil([&] { return !signIn->m_viewBadPassword->IsHidden(); }, 30)) << mServer->Log();
    EXPECT_TRUE(signIn->m_viewLogin->IsHidden());
    EXPECT_EQ(Sub<SignInViewController>(), signIn);
    EXPECT_EQ(mOwner.calls, std::vector<std::string>{"showLogoMessageEnterPassword"});
    EXPECT_FALSE(mSocial->IsNimbusUserSignedIn());
    EXPECT_EQ(mLog.find("notmine"), std::string::npos);
}

class RegistrationOnCoreTest : public AccountFlowOnCoreTest {
protected:
    const char* AccountRoutes() const override { return "register_routes.json"; }
    // The form of a new address, once its terms and optional rows arrived.
    RegistrationViewController* Form(const std::string& email) {
        auto* enter = Sub<EnterEmailViewController>();
        if (!enter) return nullptr;
        enter->m_txfEmail->SetText(email);
        enter->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
        if (!mLoop.RunUntil([&] { return Sub<RegistrationViewController>() != nullptr; }, 20)) return nullptr;
        auto* form = Sub<RegistrationViewController>();
        if (!mLoop.RunUntil([&] { return !form->m_TOSVersion.empty() && form->hasOptionalFields; }, 20)) return nullptr;
        return form;
    }
};

class FrenchRegistrationOnCoreTest : public RegistrationOnCoreTest {
protected:
    const char* Language() const override { return "fr"; }
};

// The form's own words come from the text table of the user's language; the optional rows'
// caption and hint are the server's, asked for in that language.
TEST_F(FrenchRegistrationOnCoreTest, TheFormReadsInTheUsersLanguage) {
    RegistrationViewController* form = Form("newfan@x.test");
    ASSERT_NE(form, nullptr) << mServer->Log();
    EXPECT_EQ(form->m_lblRealname->Text(), "Nom");
    EXPECT_EQ(form->m_lblRealnameInfo->Text(), "le vrai");
    // The example name in the field is the table's.
    EXPECT_EQ(form->m_txfRealname->Placeholder(), mSocial->sharedStringManager()->getStringWithKey(129));
    EXPECT_NE(form->m_txfRealname->Placeholder(), "John Smith");
    KAPPA_StringManager& texts = *mSocial->sharedStringManager();
    EXPECT_EQ(texts.getLanguage(), 3);
    EXPECT_EQ(form->m_lblPassword->Text(), texts.getStringWithKey(183));  // "KAPPA_LOGIN_PASSWORD_STR"
    EXPECT_EQ(form->m_lblPassword->Text(), "Mot de passe");
    const auto asked = mServer->Logged("REQUEST GET /z2e/api/core/getOptionalRegistrationFields");
    ASSERT_EQ(asked.size(), 1u) << mServer->Log();
    EXPECT_NE(asked[0].find("&language=fr&"), std::string::npos) << asked[0];
}

TEST_F(RegistrationOnCoreTest, TheFormReadsInEnglishByDefault) {
    RegistrationViewController* form = Form("newfan@x.test");
    ASSERT_NE(form, nullptr) << mServer->Log();
    EXPECT_EQ(form->m_lblRealname->Text(), "Name");
    EXPECT_EQ(form->m_lblRealnameInfo->Text(), "real");
    EXPECT_EQ(form->m_lblPassword->Text(), "Password");
}

TEST_F(RegistrationOnCoreTest, ANewAddressRegistersWithItsProfileAndEndsWithANewAccount) {
    auto* enter = Sub<EnterEmailViewController>();
    ASSERT_NE(enter, nullptr);
    enter->m_txfEmail->SetText("newfan@x.test");
    enter->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
    ASSERT_TRUE(mLoop.RunUntil([&] { return Sub<RegistrationViewController>() != nullptr; }, 20)) << mServer->Log();
    auto* form = Sub<RegistrationViewController>();
    // The terms' version and the optional rows come from the server.
    ASSERT_TRUE(mLoop.RunUntil([&] { return !form->m_TOSVersion.empty() && form->hasOptionalFields; }, 20)) << mServer->Log();
    form->m_txfUsername->SetText("newfan");
    form->m_txfPassword->SetText("secret1");
    form->m_txfPasswordVerify->SetText("secret1");
    form->m_txfDateofBirth->SetText("30");
    if (!form->tosOn) form->tosClicked();
    form->m_txfRealname->SetText("Nia Fan");
    form->actionSignIn();

    ASSERT_TRUE(mLoop.RunUntil([&] { return mOwner.calls.size() == 1; }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mOwner.calls, std::vector<std::string>{"authenticationDone YES"});
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());
    // The account, then the profile update carrying the split name, at the server.
    const auto registered = mServer->Logged("REQUEST POST /user/api/core/registerUser");
    ASSERT_EQ(registered.size(), 1u) << mServer->Log();
    const auto profile = mServer->Logged("REQUEST POST /user/api/core/changeUserProfile");
    ASSERT_EQ(profile.size(), 1u) << mServer->Log();
    const std::string log = mServer->Log();
    EXPECT_LT(log.find("REQUEST POST /user/api/core/registerUser"), log.find("REQUEST POST /user/api/core/changeUserProfile"));
    const std::string body = mServer->BodyOf("REQUEST POST /user/api/core/changeUserProfile");
    EXPECT_NE(body.find("Nia"), std::string::npos) << body;
    EXPECT_NE(body.find("Fan"), std::string::npos) << body;
    EXPECT_EQ(mLog.find("secret1"), std::string::npos);
}

}  // namespace
