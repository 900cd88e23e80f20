// The registration form's terms in the portrait interface, on the real core against
// tools/fake_social_server.py serving the demo's social routes, worked through the application's
// pointer as the program's window hands it the mouse: the document covers the screens' column to
// its foot, so Sign Up and Cancel, which stand below the document's page, take no press while it
// is up; Done gives the form back as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/ui/EnterEmailViewController.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "tests/social/ui/InterfaceOnCore.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

class PortraitDocumentOnCoreTest : public QZTest::InterfaceOnCoreTest {
protected:
    void SetUp() override { StartInterface({QZTest::ToolPath("demobundle/social_routes.json")}); }
    // The middle of a view, in the windows' common coordinates.
    static UI::Point Middle(const UI::View& view) {
        const UI::Rect bounds = view.Bounds();
        const UI::Point inWindow = view.ConvertTo({bounds.MidX(), bounds.MidY()}, nullptr);
        const UI::Rect window = view.GetWindow() ? view.GetWindow()->Frame() : UI::Rect{};
        return {inWindow.x + window.origin.x, inWindow.y + window.origin.y};
    }
    // A click there, as the window's mouse gives it.
    void Click(UI::Point at) {
        mCore->application.PointerDown(at);
        mCore->application.PointerUp(at);
    }

};

TEST_F(PortraitDocumentOnCoreTest, TheFormsTermsTakeEveryPressUntilDone) {
    ASSERT_TRUE(mSocial->ShowNimbusUI(1, KAPPAUIMainViewController::kPhonePortrait, std::nullopt, true, std::nullopt, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return Sub<EnterEmailViewController>() != nullptr; })) << mServer->Log() << mLog;
    auto* enter = Sub<EnterEmailViewController>();
    enter->m_txfEmail->SetText("rio.ruiz@zorbmq.example");
    Click(Middle(*enter->m_btnContinue));
    ASSERT_TRUE(RunUntil([&] { return Sub<RegistrationViewController>() != nullptr; })) << mServer->Log() << mLog;
    RegistrationViewController* form = Sub<RegistrationViewController>();
    // The terms are held once the server sent them; the form at its end, Sign Up and Cancel in sight.
    ASSERT_TRUE(RunUntil([&] { return !form->m_TOSVersion.empty() && !Root()->mRegViewController->isLoading(); })) << mServer->Log();
    UI::ScrollView& scroll = *form->m_ScrollView;
    scroll.SetContentOffset({0, std::max(0.0, scroll.ContentSize().height - scroll.Bounds().size.height)});
    UI::View* const below[] = {form->m_btnSignUp.get(), form->m_btnCancel.get()};
    const UI::Rect column = Root()->mRegViewController->Frame();
    for (UI::View* button : below) {
        ASSERT_TRUE(button);
        const UI::Point at = Middle(*button);
        ASSERT_TRUE(at.y > 0 && at.y < column.MaxY()) << "not in sight: " << at.y;
    }

    // The sentence's link opens the terms.
    form->actionTOS();
    ASSERT_TRUE(form->webViewController && form->webViewController->IsViewLoaded());
    const std::shared_ptr<UI::View> page = form->webViewController->GetView();
    ASSERT_NE(page->Superview(), nullptr);
    for (UI::View* button : below) {
        SCOPED_TRACE(button == form->m_btnSignUp.get() ? "Sign Up" : "Cancel");
        Click(Middle(*button));
        // Neither checked the form nor left it: no error popup, no wait, the same page, the
        // document up.
        EXPECT_EQ(mCore->application.TopAlert(), nullptr);
        EXPECT_EQ(Root()->mRegViewController->ErrorPopup(), nullptr);
        EXPECT_FALSE(Root()->mRegViewController->isLoading());
        EXPECT_NE(page->Superview(), nullptr);
        ASSERT_EQ(Sub<RegistrationViewController>(), form) << "the form was left";
    }

    // Done: the form as it was, its buttons under the pointer again; Cancel leaves it.
    Click(Middle(*form->webViewController->m_btnDone));
    EXPECT_EQ(page->Superview(), nullptr);
    UI::Window& window = *Root()->mRegViewController->GetWindow();
    for (UI::View* button : below) {
        UI::View* hit = window.HitTest(button->ConvertTo({button->Bounds().MidX(), button->Bounds().MidY()}, nullptr));
        EXPECT_TRUE(hit && hit->IsDescendantOf(button));
    }
    Click(Middle(*form->m_btnCancel));
    EXPECT_TRUE(RunUntil([&] { return Sub<EnterEmailViewController>() != nullptr; })) << mLog;
}

}  // namespace
