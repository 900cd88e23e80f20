// Cancel on a report's wait, on the real core against tools/fake_social_server.py with the server
// silent past the transfer limit: during the report the popup says the wait was stopped (its text
// not offered again); during the country lookup before it, that the report was not sent, its text
// kept for the next box. The
// report's late end (its step timing out after the cancel) does not replace those words.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/KappaScreenHost.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

class ReportCancelOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void TearDown() override {
        if (mCore) mCore->foundation.Notifications().RemoveObservers(this);
        mScreen.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }
    std::string Text(int32_t n) { return mSocial->sharedStringManager()->getStringWithKey(n); }

    SocialContext* mSocial = nullptr;
    std::unique_ptr<KAPPA_DataManager> mBroker;
    QZTest::KappaScreenHost mHost{4};
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_ProfileFriendViewController> mScreen;
};

struct Case {
    bool countryKnown;  // else the country lookup goes first
    const char* asked;  // the request the server is silent on
    const char* path;
};

class ReportCancelCases : public ReportCancelOnCoreTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReportCancelCases, TheStoppedWaitKeepsItsWordsWhenTheReportEndsLate) {
    const Case& c = GetParam();
    {
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/ui/report_stalled_routes.json", QZ_TEST_DATA_DIR "/social/ui/profile_routes.json"}));
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "3101";
        mSocial = &StartCore(user);
        mSocial->GetController().mBases.mProduct = mSocial->GetController().mBases.mCipgl = mServer->Url("");
        mSocial->GetController().dTransferLimit = 1;
        mCore->SignIn(6101, "auth-n");
        if (c.countryKnown) {
            QZMTX_KAPPAData* cache = mSocial->GetKappaData();
            ASSERT_NE(cache, nullptr);
            cache->updateCountryCache("DE");
        }
        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(*mSocial, mCore->application, mHost);
        // Every end of a report the screens could hear, as the broker tells it.
        int reportEnds = 0;
        mCore->foundation.Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(29),
                                                      [&](const QZ::Platform::Foundation::Notification&) { ++reportEnds; });

        auto dee = std::make_shared<SocialUser>();
        dee->keystoneId = "21";
        dee->qzmobileUserId = "2021";
        dee->displayname = "Dee";
        dee->is_friend = 2;
        mScreen = std::make_unique<KAPPA_ProfileFriendViewController>(*mSocial, mCore->application, *mSocial, *mBroker,
                                                                       mPopups.get(), &mHost);
        ASSERT_NE(mScreen->GetView(), nullptr) << mScreen->LoadError();
        mScreen->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(mScreen->GetView());
        mScreen->setMCurrentUser(dee);
        mScreen->ViewWillAppear(false);
        mScreen->openingView();
        ASSERT_TRUE(mLoop.RunUntil([&] { return mScreen->mProfileBanner != nullptr; }, 30)) << mServer->Log() << mLog;
        mScreen->switchLayout();
        auto* row = static_cast<KAPPA_ProfileFriendInfoExpandedCell*>(mScreen->mMainTableView->CellForRow({0, 0}));
        ASSERT_NE(row, nullptr);
        row->reportPressed();
        ASSERT_NE(row->popupReportUserViewController, nullptr);
        row->popupReportUserViewController->setComment("He cheated");
        row->popupReportUserViewController->reportPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return !mServer->Logged(c.asked).empty(); }, 30)) << mServer->Log() << mLog;
        ASSERT_NE(mPopups->mPopupMessageViewController(), nullptr);
        mPopups->mPopupMessageViewController()->cancelPressed();
        const std::string told = Text(c.countryKnown ? 424 : 432);
        ASSERT_NE(mPopups->current(), nullptr);
        EXPECT_EQ(mPopups->current()->mMessageLblView->Text(), told);
        // Not sent: the text stays for the next box; perhaps filed: not offered again with it.
        EXPECT_EQ(mScreen->unsentReport(), c.countryKnown ? "" : "He cheated");

        // The stalled step's time-out reaches the core after the cancel, and its answer after that.
        const auto answered = [&] {
            for (const std::string& line : mServer->Logged("ANSWER "))
                if (line.find(c.path) != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(mLoop.RunUntil(answered, 30)) << mServer->Log() << mLog;
        mLoop.RunUntil([] { return false; }, 0.5);
        ASSERT_NE(mPopups->current(), nullptr);
        EXPECT_EQ(mPopups->current()->mMessageLblView->Text(), told) << mLog;
        EXPECT_EQ(mPopups->ErrorCount(), 1u);
        EXPECT_EQ(reportEnds, 0);
        EXPECT_LE(mServer->Logged("REQUEST POST /user/api/core/reportUser").size(), 1u) << mServer->Log();
        // Cancelled during the lookup, the report never went.
        if (!c.countryKnown) {
            EXPECT_TRUE(mServer->Logged("REQUEST POST /user/api/core/reportUser").empty()) << mServer->Log();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReportCancel, ReportCancelCases,
                         ::testing::Values(Case{false, "REQUEST GET /cipgl/api/core/getGeolocationFromRequest",
                                                "/cipgl/api/core/getGeolocationFromRequest"},
                                           Case{true, "REQUEST POST /user/api/core/reportUser", "/user/api/core/reportUser"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.countryKnown ? std::string("DuringTheReport") : std::string("DuringTheCountryLookup");
                         });

}  // namespace
