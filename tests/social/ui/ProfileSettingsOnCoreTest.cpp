// The profile settings screen on the real core against tools/fake_social_server.py: saving the
// real name reaches the server as one profile update carrying the split names, and the accepted
// answer shows the new name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_ProfileSettingsCells.h"
#include "social/ui/KAPPA_ProfileSettingsViewController.h"
#include "social/ui/KappaPopups.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/KappaScreenHost.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

class ProfileSettingsOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Serve({Routes()}));
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "3101";
        user->m_FacebookAppId = std::string("900100");  // as the director answers it
        mSocial = &StartCore(user);
        mCore->SignIn(6101, "auth-n");

        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        auto record = std::make_shared<IdentityUserProfile>();
        record->first_name = std::string("Nia");
        record->last_name = std::string("Fan");
        record->gender = 1;
        auto profile = std::make_shared<KAPPA_MyProfile>();
        profile->keystoneId = "6101";
        profile->setProfile(record);
        mBroker->mMyProfile = profile;

        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(*mSocial, mCore->application, mHost);
        mScreen = std::make_unique<KAPPA_ProfileSettingsViewController>(*mSocial, mCore->application, *mSocial, *mBroker,
                                                                         mPopups.get(), &mHost);
        ASSERT_NE(mScreen->GetView(), nullptr) << mScreen->LoadError();
        mScreen->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(mScreen->GetView());
        mScreen->setMMyProfile(profile);
        mScreen->ViewWillAppear(false);
        mScreen->openingView();
    }
    void TearDown() override {
        mScreen.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }
    virtual std::string Routes() const { return QZ_TEST_DATA_DIR "/social/ui/settings_routes.json"; }
    std::string Text(int32_t number) { return mSocial->sharedStringManager()->getStringWithKey(number); }
    // The privacy row opened, Private chosen and saved, until a popup answers.
    void SavePrivate() {
        mScreen->editSetting({0, KAPPA_ProfileSettingsViewController::kPrivacy});
        auto* cell = static_cast<KAPPA_ProfileSettingsEditingPrivacyCell*>(mScreen->mCurrentEditingCell.get());
        ASSERT_NE(cell, nullptr);
        cell->privateBtnPressed();
        cell->saveBtnPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer->Log() << mLog;
    }
    SocialContext* mSocial = nullptr;
    std::unique_ptr<KAPPA_DataManager> mBroker;
    QZTest::KappaScreenHost mHost{5};
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_ProfileSettingsViewController> mScreen;
};

TEST_F(ProfileSettingsOnCoreTest, SavingTheRealNameSendsOneProfileUpdateWithTheSplitNames) {
    mScreen->editSetting({0, KAPPA_ProfileSettingsViewController::kRealName});
    auto* cell = static_cast<KAPPA_ProfileSettingsEditingTextCell*>(mScreen->mCurrentEditingCell.get());
    ASSERT_NE(cell, nullptr);
    ASSERT_STREQ(cell->ClassName(), KAPPA_ProfileSettingsEditingTextCell::kClassName);
    EXPECT_EQ(cell->getValue(), "Nia Fan");
    cell->mTextFieldView->SetText("Ann Marie Smith");
    cell->saveBtnPressed();

    // The answer closes the row and the shown profile takes the new name.
    ASSERT_TRUE(mLoop.RunUntil([&] { return !mScreen->mCurrentEditingRow; }, 30)) << mServer->Log() << mLog;
    const auto updates = mServer->Logged("REQUEST POST /user/api/core/changeUserProfile");
    ASSERT_EQ(updates.size(), 1u) << mServer->Log();
    const std::string body = mServer->BodyOf("REQUEST POST /user/api/core/changeUserProfile");
    EXPECT_NE(body.find("\"firstName\":\"Ann\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"lastName\":\"Marie Smith\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"gender\":\"female\""), std::string::npos) << body;
    EXPECT_EQ(mPopups->current(), nullptr);
    EXPECT_EQ(mScreen->mMyProfile->first_name, std::optional<std::string>("Ann"));
    EXPECT_EQ(mScreen->mMyProfile->last_name, std::optional<std::string>("Marie Smith"));
}

// The privacy save's two requests, the server taking the visibility and refusing the e-mail part:
// the popup says which part was made, the row stays open with Private, and Save sends both again.
TEST_F(ProfileSettingsOnCoreTest, APrivacySaveMadeInPartSaysWhichPart) {
    ASSERT_NO_FATAL_FAILURE(SavePrivate());
    KAPPA_PopupErrorMessageViewController& popup = *mPopups->current();
    EXPECT_EQ(popup.mTitleLblView->Text(), Text(78));
    EXPECT_EQ(popup.mMessageLblView->Text(), Text(425));
    ASSERT_TRUE(mScreen->mCurrentEditingRow);
    EXPECT_EQ(mServer->Logged("REQUEST POST /friends/user/6101/visibility").size(), 1u) << mServer->Log();
    EXPECT_EQ(mServer->Logged("REQUEST PUT /user/api/core/changeEmailOptinStatus").size(), 1u) << mServer->Log();

    ASSERT_TRUE(UI::Tap(*popup.mButton1View));
    auto* cell = static_cast<KAPPA_ProfileSettingsEditingPrivacyCell*>(mScreen->mCurrentEditingCell.get());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getPrivacy(), 2);
    cell->saveBtnPressed();
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mServer->Logged("REQUEST POST /friends/user/6101/visibility").size(), 2u) << mServer->Log();
    EXPECT_EQ(mServer->Logged("REQUEST PUT /user/api/core/changeEmailOptinStatus").size(), 2u) << mServer->Log();
}

// The privacy save's first request refused with the server's words, the e-mail part made: the
// words are told with the save's end, not while the e-mail part is still out, so the person gets
// one answer (the server's words over which part was made) that one button closes.
class PrivacyRefusalOnCoreTest : public ProfileSettingsOnCoreTest {
protected:
    std::string Routes() const override { return QZ_TEST_DATA_DIR "/social/ui/settings_visibility_refused_routes.json"; }
    void TearDown() override {
        if (mCore) mCore->foundation.Notifications().RemoveObservers(this);
        ProfileSettingsOnCoreTest::TearDown();
    }
};

TEST_F(PrivacyRefusalOnCoreTest, TheServersWordsComeWithTheSavesEnd) {
    // As the root shows them.
    mBroker->notifyCustomServerErrorMessage();
    mCore->foundation.Notifications().AddObserver(
        this, KAPPA_DataManager::getNotificationTypeAsString(KAPPA_DataManager::kCustomServerErrorMessage),
        [this](const Fdn::Notification& notification) { mPopups->queueError(notification.mUserInfo.GetDictionary()); });
    ASSERT_NO_FATAL_FAILURE(SavePrivate());
    EXPECT_EQ(mPopups->mPopupMessageViewController(), nullptr) << "the server's words came while the save was out";
    EXPECT_EQ(mPopups->current()->mMessageLblView->Text(), "Privacy changes are closed for now");
    EXPECT_EQ(mServer->Logged("REQUEST PUT /user/api/core/changeEmailOptinStatus").size(), 1u) << mServer->Log();
    mPopups->closePopupErrorMessage();
    EXPECT_EQ(mPopups->current(), nullptr);
    ASSERT_TRUE(mScreen->mCurrentEditingRow);
    auto* cell = static_cast<KAPPA_ProfileSettingsEditingPrivacyCell*>(mScreen->mCurrentEditingCell.get());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getPrivacy(), 2);
}

// No Facebook client on this platform: "Sign in to Facebook", clicked, says so in an error popup
// whose button closes it; the link still offers to sign in.
TEST_F(ProfileSettingsOnCoreTest, SigningInToFacebookSaysFacebookCannotBeReached) {
    mScreen->editSetting({0, KAPPA_ProfileSettingsViewController::kFacebook});
    auto* cell = static_cast<KAPPA_ProfileSettingsEditingFacebookCell*>(mScreen->mCurrentEditingCell.get());
    ASSERT_NE(cell, nullptr);
    ASSERT_STREQ(cell->ClassName(), KAPPA_ProfileSettingsEditingFacebookCell::kClassName);
    // The link's text lies under its button: clicked where the text is drawn.
    const UI::Rect link = cell->mLogin->Bounds();
    ASSERT_NE(UI::TouchAt(*mHost.window, cell->mLogin->ConvertTo({link.MidX(), link.MidY()}, nullptr)), nullptr);
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mLog;
    KAPPA_PopupErrorMessageViewController& popup = *mPopups->current();
    EXPECT_EQ(popup.mTitleLblView->Text(), Text(78));
    EXPECT_EQ(popup.mMessageLblView->Text(), Text(407));
    ASSERT_TRUE(UI::Tap(*popup.mButton1View));
    EXPECT_EQ(mPopups->current(), nullptr);
    EXPECT_FALSE(cell->mLoggedIn);
    EXPECT_EQ(cell->mLogin->Text(), Text(138));
}

}  // namespace
