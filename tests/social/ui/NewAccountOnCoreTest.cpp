// A new account's optional fields on the real core against tools/fake_social_server.py serving the
// demo's social routes, with the social interface as the program has it. The game logs in as
// soon as it sees a signed-in user and closes the interface then (the glue's AppIsUserLoggedIn,
// then AppHideNimbusUI), which comes before the registration's answer reaches the form: the
// profile and the default privacy still reach the server, and the new profile reads them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/EnterEmailViewController.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "social/ui/KAPPA_ProfileCells.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "tests/social/ui/InterfaceOnCore.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

class NewAccountOnCoreTest : public QZTest::InterfaceOnCoreTest {
protected:
    void SetUp() override {
        // The game backend's sign-in, which the demo's game server answers for every account.
        const std::string backend = QZ_TEST_DATA_DIR "/social/ui/game_backend_routes.json";
        // The three optional fields: a real name, a phone number, a gender.
        const std::string optional = mDir / "optional_fields.json";
        ASSERT_TRUE(QZTest::WriteFileText(
            optional, R"({"routes": [{"path": "/z2e/api/core/getOptionalRegistrationFields", "headers": {"Content-Type":)"
                      R"( "application/json"}, "body": "{\"resultCode\": 0, \"optionalRegistrationFields\": [{\"fieldId\": 1,)"
                      R"( \"fieldType\": 1, \"label\": \"Real name\", \"position\": 1, \"screenType\": 1}, {\"fieldId\": 2,)"
                      R"( \"fieldType\": 2, \"label\": \"Phone\", \"position\": 2, \"screenType\": 1}, {\"fieldId\": 3,)"
                      R"( \"fieldType\": 3, \"label\": \"Gender\", \"position\": 3, \"screenType\": 1}]}"}]})"));
        StartInterface({optional, QZTest::ToolPath("demobundle/social_routes.json"), backend},
                       [this](SocialEvent event, int32_t, const Fdn::Value&) { mHeard.push_back(int32_t(event)); });
    }
    // The game's frame: once a user is signed in and no sign-in runs, its login closes the interface.
    bool GameFrame() {
        if (!mGameLoggedIn && mSocial->IsNimbusUserSignedIn() && !mSocial->IsLoginInProgress()) {
            mGameLoggedIn = true;
            mClosedBeforeRegistrationEnded = std::find(mHeard.begin(), mHeard.end(), 128) == mHeard.end();
            mSocial->HideNimbusUI();
        }
        return false;
    }
    // The server's requests whose line holds `part`, with their bodies.
    std::vector<std::string> Sent(const std::string& part) {
        std::vector<std::string> found;
        const std::vector<std::string> lines = mServer->Logged("");
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("REQUEST ", 0) != 0 || lines[i].find(part) == std::string::npos) continue;
            // The body's line ("B" and its hexadecimal) follows the headers.
            std::string body;
            for (size_t next = i + 1; next < lines.size() && lines[next] != "END"; ++next) {
                if (lines[next].rfind("B ", 0) != 0) continue;
                const std::string hex = lines[next].substr(2);
                for (size_t at = 0; at + 1 < hex.size(); at += 2) body += char(std::stoi(hex.substr(at, 2), nullptr, 16));
            }
            found.push_back(lines[i] + (body.empty() ? "" : " " + body));
        }
        return found;
    }

    std::vector<int32_t> mHeard;
    bool mGameLoggedIn = false, mClosedBeforeRegistrationEnded = false;
};

TEST_F(NewAccountOnCoreTest, TheOptionalFieldsReachTheNewProfileThoughTheGameClosesTheInterfaceAtTheSignIn) {
    ASSERT_TRUE(mSocial->ShowNimbusUI(1, 1, std::nullopt, true, std::nullopt, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return Sub<EnterEmailViewController>() != nullptr; })) << mServer->Log() << mLog;
    auto* enter = Sub<EnterEmailViewController>();
    enter->m_txfEmail->SetText("rio.ruiz@zorbmq.example");
    enter->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
    ASSERT_TRUE(RunUntil([&] { return Sub<RegistrationViewController>() != nullptr; })) << mServer->Log() << mLog;
    RegistrationViewController* form = Sub<RegistrationViewController>();
    ASSERT_TRUE(RunUntil([&] { return !form->m_TOSVersion.empty() && form->hasOptionalFields && form->m_txfPhoneNumber &&
                                    form->m_BtnGenderFemale; }))
        << mServer->Log();
    form->m_txfUsername->SetText("rioruiz");
    form->m_txfPassword->SetText("secret1");
    form->m_txfPasswordVerify->SetText("secret1");
    form->m_txfDateofBirth->SetText("30");
    if (!form->tosOn) form->tosClicked();
    form->m_txfRealname->SetText("Rio Ruiz");
    form->m_txfPhoneNumber->SetText("0123456789");
    form->genderFemaleClicked();
    form->actionSignIn();

    // The game closes the interface, and the flow with its form, before the registration ends.
    ASSERT_TRUE(RunUntil([&] { return GameFrame() || std::find(mHeard.begin(), mHeard.end(), 129) != mHeard.end(); }))
        << mServer->Log() << mLog;
    ASSERT_TRUE(mGameLoggedIn);
    EXPECT_TRUE(mClosedBeforeRegistrationEnded);
    EXPECT_FALSE(Root()->isKAPPAUIShowing());
    EXPECT_EQ(Root()->mRegViewController, nullptr);

    // The profile with the typed values, and the default privacy, at the server.
    ASSERT_TRUE(RunUntil([&] {
        return !Sent("POST /user/api/core/changeUserProfile").empty() && !Sent("POST /friends/user/5101/visibility").empty() &&
               Sent("/user/api/core/changeEmailOptinStatus").size() >= 2;
    })) << mServer->Log();
    const std::string profile = Sent("POST /user/api/core/changeUserProfile").front();
    for (const char* part : {"\"firstName\":\"Rio\"", "\"lastName\":\"Ruiz\"", "\"gender\":\"female\"",
                             "\"mobileNumber\":\"(012) 345-6789\"", "\"uid\":\"1101\""})
        EXPECT_NE(profile.find(part), std::string::npos) << part << " in " << profile;
    EXPECT_NE(Sent("POST /friends/user/5101/visibility").front().find(" Everyone"), std::string::npos)
        << Sent("POST /friends/user/5101/visibility").front();
    EXPECT_EQ(Sent("&keystoneUid=5101&visible=EVERYONE&").size(), 1u) << mServer->Log();

    // Opened again, the own profile shows them.
    ASSERT_TRUE(mSocial->ShowNimbusUI(1, 1, std::nullopt, true, std::nullopt, 0, 0));
    Root()->goToProfile();
    const auto details = [&] {
        std::vector<std::string> shown;
        KAPPA_ProfileViewController* screen = Root()->mProfileViewController.get();
        // The own profile's info row, on top: expanded, or compact once switched.
        UI::TableViewCell* row = screen ? screen->mMainTableView->CellForRow({0, 0}) : nullptr;
        const bool info = row && (std::string(row->ClassName()) == KAPPA_ProfileInfoExpandedCell::kClassName ||
                                  std::string(row->ClassName()) == KAPPA_ProfileInfoCell::kClassName);
        auto* cell = info ? static_cast<KAPPA_ProfileBaseInfoCell*>(row) : nullptr;
        for (int32_t i = 0; cell && i < cell->mNumEntries; ++i) shown.push_back(cell->mEntries[size_t(i)]->mDataLbl->Text());
        return shown;
    };
    const std::string female = mSocial->sharedStringManager()->getStringWithKey(88);  // "KAPPA_PROFILE_SETTINGS_FEMALE_STR"
    EXPECT_TRUE(RunUntil([&] {
        const auto shown = details();
        return std::find(shown.begin(), shown.end(), "Rio Ruiz") != shown.end() &&
               std::find(shown.begin(), shown.end(), female) != shown.end() &&
               std::find(shown.begin(), shown.end(), "(012) 345-6789") != shown.end();
    })) << testing::PrintToString(details()) << mServer->Log();
}

}  // namespace
