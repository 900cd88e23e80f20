// The social-platform-disabled dialog over the data broker and the scriptable core.
#include "social/ui/KAPPA_NimbusDisabledDialog.h"

#include <gtest/gtest.h>

#include "platform/uikit/Renderer.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/KappaUiServices.h"
#include "tests/social/support/ViewChecks.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

struct Back final : KAPPA_NimbusDisabledDialogDelegate {
    void backToGamePressed() override { ++presses; }
    int presses = 0;
};

// Members are built in declaration order before the constructor body runs, so the dialog and the
// window both exist when the body joins them. Destruction runs in reverse: the window's reference
// goes first, then the dialog, then the delegate.
struct DisabledDialogFixture : QZTest::KappaUiServices {
    DisabledDialogFixture() {
        window->AddSubview(dialog->GetView());
        application.MakeKeyAndVisible(window);
    }
    // The server's answer: a disabled message of type 10 with this text.
    void Answer(const std::string& text) {
        auto message = std::make_shared<RegistrationMessage>();
        message->m_type = 10;
        message->m_message = text;
        Fdn::Dictionary data;
        data.Set("registrationMessagesData", Fdn::Value(Fdn::Array{Fdn::Value(message)}));
        // The answer is filed under the id the core holds for the request of that name, so both
        // tests let the view appear, which sends the request, before they call this.
        core.Answer(SocialEvent(291), core.IdOf("GetNimbusDisabledMessage"), Fdn::Value(std::move(data)));
    }
    size_t Observers() { return foundation.Notifications().ObserverCount(); }

    // Declared ahead of the dialog because the dialog's initializer takes its address; it also
    // outlives the dialog for that reason.
    Back back;
    std::unique_ptr<KAPPA_NimbusDisabledDialog> dialog =
        KAPPA_NimbusDisabledDialog::initFromNib(social, application, broker, nullptr, &back);
    std::shared_ptr<UI::Window> window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
};

TEST(DisabledDialog, ShowsTheServersMessageAndGoesBack) {
    DisabledDialogFixture f;
    ASSERT_NE(f.dialog, nullptr);
    ASSERT_TRUE(f.dialog->mUserFeedbackText && f.dialog->mBackToGame);
    // Observer counts are compared with this starting value, not with zero, so observers
    // registered by other parts of the fixture do not matter.
    const size_t before = f.Observers();
    f.dialog->ViewWillAppear(false);
    EXPECT_EQ(f.dialog->mBackToGame->CurrentTitle(), f.social.sharedStringManager()->getStringWithKey(231));
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"GetNimbusDisabledMessage"});
    EXPECT_EQ(f.Observers(), before + 1);
    f.Answer("<p>The social platform is resting.</p>");
    EXPECT_EQ(f.dialog->mUserFeedbackText->Html(), "<p>The social platform is resting.</p>");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // base URL begins with the file scheme.
    EXPECT_EQ(f.dialog->mUserFeedbackText->BaseUrl().rfind("file://", 0), 0u);
    // The observer lasts for one answer: the count rose by one on appearing and is back at its
    // start here.
    EXPECT_EQ(f.Observers(), before);
    // The button stands out from the dialog's black as a button, its title readable on it.
    UI::Renderer drawn(f.application.Text());
    ASSERT_TRUE(drawn.Render(*f.window));
    const UI::Rect button = f.dialog->mBackToGame->Frame();
    // Samples a point 3 in from the button's top left corner and one at x 5 on the same row; equal
    // colours would mean the button blends into what surrounds it.
    EXPECT_NE(drawn.PixelAt(int(button.origin.x) + 3, int(button.origin.y) + 3), drawn.PixelAt(5, int(button.origin.y) + 3));
    EXPECT_EQ(QZTest::FaintButtonTitles(*f.window, drawn), std::vector<std::string>{});
    EXPECT_TRUE(UI::Tap(*f.dialog->mBackToGame));
    EXPECT_EQ(f.back.presses, 1);
    f.dialog->resetDialogContent();
    EXPECT_EQ(f.dialog->mUserFeedbackText->Html(), "");
}

TEST(DisabledDialog, AnEmptyMessageKeepsThePageAndALateOneFindsNoDialog) {
    DisabledDialogFixture f;
    const size_t before = f.Observers();
    f.dialog->ViewWillAppear(false);
    f.Answer("");
    // The page was empty before, so the empty answer shows only in the observer count, which still
    // drops back.
    EXPECT_EQ(f.dialog->mUserFeedbackText->Html(), "");
    EXPECT_EQ(f.Observers(), before);

    // Closed before the answer: the observer goes with it, and the view leaves its window.
    f.dialog->ViewWillAppear(false);
    f.dialog->closingView();
    EXPECT_EQ(f.Observers(), before);
    EXPECT_EQ(f.dialog->GetView()->Superview(), nullptr);
    // The fixture still owns the closed dialog, so its page can be read afterwards; text there
    // would mean the late answer had reached it.
    f.Answer("<p>late</p>");
    EXPECT_EQ(f.dialog->mUserFeedbackText->Html(), "");
}

}  // namespace
