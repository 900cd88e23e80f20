// The sign-in page beside the password reminder: in portrait, on whichever side the bars are,
// the reminder leaves the page's title and its welcome line whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/uikit/Renderer.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/ViewChecks.h"

namespace {

using namespace QZTest::KappaRootTypes;
using Fixture = QZTest::KappaRootFixture;

// Runs 16 combinations, two bar sides by eight languages, since the length of the words decides
// whether they reach the reminder. A failed ASSERT ends the whole test, so later combinations are
// not tried; a failed EXPECT lets them go on.
TEST(PasswordReminder, LeavesTheSignInTitleWholeInPortrait) {
    for (const int32_t logo : {0, 1}) {
        for (const char* language : {"en", "fr", "de", "it", "es", "ja", "ko", "zh"}) {
            SCOPED_TRACE(std::string(language) + ", logo at " + std::to_string(logo));
            // Built anew each time round, so no page, reminder or language carries over from the
            // last combination.
            Fixture f(Root::kPhonePortrait, language);
            SignInViewController* page = f.ShowSignInPage(logo);
            ASSERT_NE(page, nullptr);
            // Logo 1 must put the bars on the right and 0 must not, or one side would be tested
            // twice.
            ASSERT_EQ(f.root->barsOnTheRight(), logo == 1);
            // Without a reminder on show, the overlap checks below would prove nothing.
            ASSERT_TRUE(f.root->isLogoMessageShowing());
            const UI::View& bubble = *f.root->mLogoMessageViewController->GetView();
            UI::Window* window = f.root->GetView()->GetWindow();
            ASSERT_NE(window, nullptr);
            const UI::TextMetrics& metrics = f.application.Text();
            // Seen whole: not pushed off the screen to stay clear of the page.
            const UI::Rect shown = bubble.Frame(), screen = f.root->GetView()->Bounds();
            EXPECT_FALSE(bubble.IsHidden());
            // Touching an edge is allowed: on a screen 320 wide, a reminder at x 20 may be 300
            // wide, not 301.
            EXPECT_GE(shown.origin.x, screen.origin.x);
            EXPECT_GE(shown.origin.y, screen.origin.y);
            EXPECT_LE(shown.origin.x + shown.size.width, screen.origin.x + screen.size.width);
            EXPECT_LE(shown.origin.y + shown.size.height, screen.origin.y + screen.size.height);
            EXPECT_FALSE(QZTest::TextOverlaps(*page->m_lblPageTitle, bubble, metrics)) << "the title under the reminder";
            EXPECT_FALSE(QZTest::TextOverlaps(*page->m_lblGreeting, bubble, metrics)) << "the welcome under the reminder";
            EXPECT_FALSE(QZTest::TextOverlaps(*page->m_lblPageTitle, *page->m_BackView, metrics)) << "the title under Back";
            // Compared with an empty list, not just counted, so that a failure prints the texts
            // that were cut.
            EXPECT_EQ(QZTest::CutTexts(*page->GetView(), metrics), std::vector<std::string>{});
            // Pictures are written only when QZ_PNG_DIR is set, and for English alone: the file
            // name holds the logo's side but no language, so others would overwrite it.
            if (const char* folder = std::getenv("QZ_PNG_DIR"); folder && std::string(language) == "en") {
                UI::Renderer renderer(f.application.Text());
                std::vector<const UI::View*> windows;
                for (UI::Window* shown : f.application.VisibleWindows()) windows.push_back(shown);
                renderer.RenderWindows(windows, 320, 480);
                renderer.WritePng(std::string(folder) + "/password-reminder-bars" + std::to_string(logo) + ".png");
            }
        }
    }
}

}  // namespace
