/*
 * Sends one fixed run of calls through the platform services and compares the delegate callbacks,
 * in order, with lists of expected lines. The fixture owns the loop, the foundation, the services
 * and a single recorder that stands as delegate for them, so the order across services is checked
 * too. The same run is made with the default services and with fakes put over them, which must be
 * in place before the run starts. Answers are collected by turning the loop between the calls and
 * the comparison. A last test presents mail and text composers on a view controller and answers
 * them through the same recorder.
 */
#include "platform/services/Services.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Platform::Services;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Dictionary;

// Every delegate step as a line.
struct Steps final : InterstitialDelegate, OfferWallDelegate, SocialNetworkDelegate, ContactsDelegate, ComposerDelegate {
    // One list shared by all the delegate interfaces, so a line's position shows when it came
    // relative to the other services. It is never cleared here: a test that wants an empty list
    // makes a new Fixture.
    std::vector<std::string> mLines;
    void InterstitialDidLoad() override { mLines.push_back("ad loaded"); }
    void InterstitialDidFail(int code) override { mLines.push_back("ad failed " + std::to_string(code)); }
    void InterstitialDidDismiss() override { mLines.push_back("ad dismissed"); }
    void OfferWallDidConnect() override { mLines.push_back("offers connected"); }
    void OfferWallDidFail(int code) override { mLines.push_back("offers failed " + std::to_string(code)); }
    void OfferWallDidClose() override { mLines.push_back("offers closed"); }
    void DidLogin(const std::string&) override { mLines.push_back("login"); }
    void DidNotLogin(bool cancelled) override { mLines.push_back(cancelled ? "login cancelled" : "login failed"); }
    void DidLogout() override { mLines.push_back("logout"); }
    // Only the path is kept. The loaded value is not compared, so a wrong answer body would not
    // show up in these tests.
    void RequestDidLoad(const std::string& path, const Value&) override { mLines.push_back("loaded " + path); }
    void RequestDidFail(const std::string& path, int code) override { mLines.push_back("failed " + path + " " + std::to_string(code)); }
    void DialogDidComplete(const std::string& dialog) override { mLines.push_back("dialog done " + dialog); }
    void DialogDidNotComplete(const std::string& dialog, bool cancelled) override {
        mLines.push_back("dialog " + std::string(cancelled ? "cancelled " : "failed ") + dialog);
    }
    // Records how many contacts came, not who they are; the success case expects one, "contacts
    // 1".
    void DidFetchContacts(const Value& contacts) override { mLines.push_back("contacts " + std::to_string(contacts.GetArray().size())); }
    void DidFailFetchingContacts(int code) override { mLines.push_back("contacts failed " + std::to_string(code)); }
    // The delegate is what takes the composer off the screen. Without the dismiss call here, the
    // checks that the root has no modal controller after an answer would have nothing to rely on.
    // The line is recorded first, for example "MailComposer finished 2".
    void ComposerDidFinish(QZ::Platform::UI::ViewController& composer, int result) override {
        mLines.push_back(std::string(composer.ClassName()) + " finished " + std::to_string(result));
        composer.DismissModalViewController(true);
    }
};

// Member order matters: mFoundation is built from mLoop and mDir, and mServices from mFoundation,
// and C++ initialises members in the order they are declared.
struct Fixture {
    QZTest::TempDir mDir;
    RunLoop mLoop;
    FoundationContext mFoundation{mLoop, {mDir.Path(), mDir.Path(), mDir.Path()}};
    PlatformServices mServices{mFoundation};
    Steps mSteps;

    // The order of calls is part of the tests, because the expected lines and the fakes' call
    // lines are compared as whole lists. Moving a call here means changing those lists as well.
    void DriveAll() {
        mServices.mAds->Start("ads-1", &mSteps);
        mServices.mAds->RequestInterstitial();
        // Gives the interstitial request a turn of the loop before IsReady is asked just below.
        mLoop.RunOnce(0);
        // Under the success outcome the ad is ready and gets shown, which adds "ad dismissed" and
        // one more call line. Otherwise the show is skipped.
        if (mServices.mAds->IsReady()) mServices.mAds->ShowInterstitial();
        mServices.mOfferWall->Connect("wall-1", "wall-secret-xyz", &mSteps);
        // Attribution is given no delegate, so its two calls leave no trace in mSteps; they are
        // checked through the fakes' call lines.
        mServices.mAttribution->Start("tap-1");
        mServices.mAttribution->TrackPurchase("com.qz.mtx.1", 0.99, "USD");
        // The social network takes its delegate once, ahead of its requests, where the ads, the
        // offer wall and the contacts are given theirs along with a call.
        mServices.mSocialNetwork->SetDelegate(&mSteps);
        mServices.mSocialNetwork->Authorize({"email", "publish_stream"});
        // A dictionary argument lets the fakes' log show how parameters are written out: { fields
        // = "id,name"; } over three lines. The dialog's empty Value is logged as (null).
        Dictionary fields;
        fields.Set("fields", "id,name");
        mServices.mSocialNetwork->Request("me/friends", Value(fields));
        mServices.mSocialNetwork->Dialog("feed", Value());
        mServices.mContacts->FetchContacts("bob@example.com", "hunter22", &mSteps);
        mLoop.RunOnce(0);
    }
};

// No fakes here, so these are the answers of the services as PlatformServices builds them. Six
// lines come back: code -1 where a callback carries a code, and "failed" rather than "cancelled"
// where it carries a flag. There is no "ad dismissed", as the ad was never shown.
TEST(ServicesTest, ProductionDefaultsReportNotAvailable) {
    Fixture f;
    f.DriveAll();
    EXPECT_EQ(f.mSteps.mLines, (std::vector<std::string>{"ad failed -1", "offers failed -1", "login failed", "failed me/friends -1",
                                                          "dialog failed feed", "contacts failed -1"}));
    EXPECT_FALSE(f.mServices.mSocialNetwork->HandleOpenUrl("fb123://authorize"));
    EXPECT_FALSE(f.mServices.mAddressBook->IsAuthorized());
    EXPECT_FALSE(f.mServices.mComposers->CanSendMail());
    EXPECT_FALSE(f.mServices.mComposers->CanSendText());
}

TEST(ServicesTest, FakesThroughSuccessCancelAndFailure) {
    struct Case {
        QZTest::FakeOutcome mOutcome;
        std::vector<std::string> mSteps;
    };
    // Cancelling is told by code 0 or by the cancelled flag, failure by 500, or 403 for contacts.
    // Success has seven lines instead of six because the ad is both loaded and dismissed.
    const Case cases[] = {
        {QZTest::FakeOutcome::kSuccess, {"ad loaded", "ad dismissed", "offers connected", "login", "loaded me/friends", "dialog done feed", "contacts 1"}},
        {QZTest::FakeOutcome::kCancel, {"ad failed 0", "offers failed 0", "login cancelled", "failed me/friends 0", "dialog cancelled feed", "contacts failed 0"}},
        {QZTest::FakeOutcome::kFailure, {"ad failed 500", "offers failed 500", "login failed", "failed me/friends 500", "dialog failed feed", "contacts failed 403"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Built from the fixture's services before DriveAll, so that the calls made there reach
        // the fakes and are logged.
        QZTest::FakeServices fakes(f.mFoundation, f.mServices);
        fakes.SetOutcome(c.mOutcome);
        f.DriveAll();
        // One turn more than the default test takes, so that answers still waiting after DriveAll
        // are recorded before the comparison.
        f.mLoop.RunOnce(0);
        EXPECT_EQ(f.mSteps.mLines, c.mSteps);
        // The calls are the same for the three outcomes, apart from showing the ad, which depends
        // on its having loaded.
        std::vector<std::string> calls = {"ads.Start ads-1", "ads.RequestInterstitial"};
        if (c.mOutcome == QZTest::FakeOutcome::kSuccess) calls.push_back("ads.ShowInterstitial");
        calls.insert(calls.end(), {"offerwall.Connect wall-1 secret given", "attribution.Start tap-1",
                                   "attribution.TrackPurchase com.qz.mtx.1 0.99 USD", "social.Authorize email,publish_stream",
                                   "social.Request me/friends {\n    fields = \"id,name\";\n}", "social.Dialog feed (null)",
                                   "contacts.FetchContacts bob@example.com password given"});
        EXPECT_EQ(fakes.Lines(), calls);
        // Checks the log for the password and for the start of the offer wall secret, apart from
        // the exact comparison above, so this still holds if the wording of the lines is changed
        // along with the list.
        for (const std::string& line : fakes.Lines()) {
            EXPECT_EQ(line.find("hunter22"), std::string::npos);
            EXPECT_EQ(line.find("wall-secret"), std::string::npos);
        }
    }
}

TEST(ServicesTest, EachComposerIsPresentedAnsweredAndDismissedOnce) {
    Fixture f;
    QZTest::FakeServices fakes(f.mFoundation, f.mServices);
    QZ::Platform::UI::Application application(f.mFoundation);
    auto root = std::make_shared<QZ::Platform::UI::ViewController>(application);
    auto window = std::make_shared<QZ::Platform::UI::Window>(QZ::Platform::UI::Rect::Make(0, 0, 320, 480));
    // The root's view is the window's one subview. The count at the end of the test is still 1,
    // which shows that the dismissed composers left no view behind.
    window->AddSubview(root->GetView());
    ASSERT_TRUE(f.mServices.mComposers->CanSendMail());
    auto mail = std::make_shared<MailComposer>(application, &f.mSteps);
    mail->SetRecipients({"friend@example.com"});
    mail->SetSubject("Join me");
    mail->SetBody("<b>Play</b>", true);
    root->PresentModalViewController(mail, true);
    EXPECT_EQ(root->ModalViewController(), mail.get());
    // Answering leads to ComposerDidFinish, which records the result and dismisses the composer,
    // so the second answer must add no line and the root must have no modal controller afterwards.
    mail->Answer(MailComposer::kSent);
    mail->Answer(MailComposer::kFailed);  // answered once only
    EXPECT_EQ(root->ModalViewController(), nullptr);
    auto sms = std::make_shared<SmsComposer>(application, &f.mSteps);
    sms->SetRecipients({"0123456789"});
    sms->SetBody("Join me");
    root->PresentModalViewController(sms, true);
    sms->Answer(SmsComposer::kCancelled);
    EXPECT_EQ(root->ModalViewController(), nullptr);
    EXPECT_EQ(f.mSteps.mLines, (std::vector<std::string>{"MailComposer finished 2", "SmsComposer finished 0"}));
    EXPECT_EQ(window->Subviews().size(), 1u);
    EXPECT_EQ(f.mServices.mAddressBook->Contacts().GetArray()[0]["name"].String(), "Ann Example");
}

}  // namespace
