// The report and block popups over the bundle's nibs, in a root view, with the real keyboard
// posting its notifications as the comment field takes and gives it up.
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_UserPopups.h"

#include <gtest/gtest.h>

#include "platform/uikit/ModalKeys.h"

#include "tests/social/support/KappaUiServices.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

struct UserPopupsRoot final : IKappaScreenRoot {
    int32_t getKAPPAUIMode() override { return mode; }
    UI::Rect getMainRect() override { return UI::Rect::Make(0, 0, 320, 480); }
    double getNavBarHeight() override { return 44; }
    double getCatBarHeight() override { return 50; }
    double resizeBGImage(double y) override { return y; }
    void addSubview(const std::shared_ptr<UI::View>&) override {}
    void updateNewsBadgeCounter() override {}
    void goToFriendProfile(std::shared_ptr<SocialUser>) override {}
    int32_t mode = 0;
};

struct UserPopupsAnswers final : KAPPA_PopupReportUserViewControllerDelegate, KAPPA_PopupBlockUserViewControllerDelegate {
    void reportUserWithMessage(const std::string& message) override { calls.push_back("report [" + message + "]"); }
    void blockUser() override { calls.push_back("block"); }
    std::vector<std::string> calls;
};

struct UserPopupsFixture : QZTest::KappaUiServices {
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    // As a profile cell opens a popup: into the root's view, appearing, then named.
    template <class T>
    std::unique_ptr<T> Open(const std::string& name) {
        auto popup = std::make_unique<T>(social, application, &root, overlay);
        EXPECT_TRUE(popup->GetView()) << popup->LoadError();
        popup->delegate = &answers;
        view->AddSubview(popup->GetView());
        popup->ViewWillAppear(false);
        popup->setUserName(name);
        return popup;
    }
    void Post(const char* name) { foundation.Notifications().Post(name); }

    UserPopupsRoot root;
    UserPopupsAnswers answers;
    UI::Keyboard keyboard{foundation.Notifications()};
    // Where a screen's view sits in its window: below the navigation bar.
    std::shared_ptr<UI::View> window = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 768, 1048));
    std::shared_ptr<UI::View> view = [this] {
        auto v = std::make_shared<UI::View>(UI::Rect::Make(0, 44, 768, 1004));
        window->AddSubview(v);
        return v;
    }();
    std::shared_ptr<UI::View> overlay = [] {
        auto v = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 768, 44));
        v->SetHidden(true);
        return v;
    }();
};

TEST(UserPopups, ReportTextsKeyboardAndEmptyComment) {
    UserPopupsFixture f;
    auto popup = f.Open<KAPPA_PopupReportUserViewController>("Ann");
    ASSERT_TRUE(popup->mTitleLblView && popup->mMessageLblView && popup->mReportView && popup->mCancelView &&
                popup->mCloseView && popup->mReportText);
    EXPECT_EQ(popup->mMessageLblView->Text(), f.Text(42));
    for (uint32_t state : {UI::ControlState::kNormal, UI::ControlState::kHighlighted}) {
        EXPECT_EQ(popup->mReportView->TitleForState(state), f.Text(225));
        EXPECT_EQ(popup->mCancelView->TitleForState(state), f.Text(36));
    }
    std::string title = f.Text(226);
    ASSERT_NE(title.find("%USERNAME%"), std::string::npos);
    title.replace(title.find("%USERNAME%"), 10, "Ann");
    EXPECT_EQ(popup->mTitleLblView->Text(), title);

    // The keyboard coming up twice lifts the popup once; going down puts it back once. With room
    // above it the lift is the whole 120 points.
    UI::Rect low = popup->GetView()->Frame();
    low.origin.y = 200;
    popup->GetView()->SetFrame(low);
    const double y = popup->GetView()->Frame().origin.y;
    ASSERT_TRUE(popup->mReportText->BecomeFirstResponder(f.keyboard));
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y - 120);
    f.Post(UI::Keyboard::kWillShow);
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y - 120);
    popup->hideKeyboard();
    EXPECT_FALSE(f.keyboard.IsVisible());
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y);
    f.Post(UI::Keyboard::kWillHide);
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y);

    // Reporting with the keyboard up and nothing typed: "" reaches the delegate, the popup
    // comes down from where it was and leaves, and stops listening to the keyboard.
    ASSERT_TRUE(popup->mReportText->BecomeFirstResponder(f.keyboard));
    popup->mReportView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(f.answers.calls, std::vector<std::string>{"report []"});
    EXPECT_FALSE(f.keyboard.IsVisible());
    EXPECT_EQ(popup->GetView()->Superview(), nullptr);
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y);
    f.Post(UI::Keyboard::kWillShow);
    EXPECT_EQ(popup->GetView()->Frame().origin.y, y);

    // Opened again: the last comment is gone and typed text is what gets reported.
    f.view->AddSubview(popup->GetView());
    popup->mReportText->SetText("old");
    popup->ViewWillAppear(false);
    EXPECT_EQ(popup->mReportText->Text(), "");
    ASSERT_TRUE(popup->mReportText->BecomeFirstResponder(f.keyboard));
    popup->mReportText->TypeText("rude");
    popup->reportPressed();
    EXPECT_EQ(f.answers.calls.back(), "report [rude]");
}

TEST(UserPopups, CancelAndCloseAnswerNothing) {
    UserPopupsFixture f;
    auto report = f.Open<KAPPA_PopupReportUserViewController>("Bo");
    ASSERT_TRUE(report->mReportText->BecomeFirstResponder(f.keyboard));
    report->mCloseView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_FALSE(f.keyboard.IsVisible());
    EXPECT_EQ(report->GetView()->Superview(), nullptr);

    auto block = f.Open<KAPPA_PopupBlockUserViewController>("Bo");
    ASSERT_TRUE(block->mTitleLblView && block->mMessageLblView && block->mBlockView && block->mCancelView &&
                block->mCloseView);
    block->mCancelView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(block->GetView()->Superview(), nullptr);
    EXPECT_TRUE(f.answers.calls.empty());
}

TEST(UserPopups, BlockTextsAndAnswer) {
    UserPopupsFixture f;
    auto popup = f.Open<KAPPA_PopupBlockUserViewController>("Cy");
    EXPECT_EQ(popup->mMessageLblView->Text(), f.Text(222));
    for (uint32_t state : {UI::ControlState::kNormal, UI::ControlState::kHighlighted}) {
        EXPECT_EQ(popup->mBlockView->TitleForState(state), f.Text(32));
        EXPECT_EQ(popup->mCancelView->TitleForState(state), f.Text(36));
    }
    // The block title names the user.
    EXPECT_EQ(popup->mTitleLblView->Text(),
              f.social.sharedStringManager()->getStringWithKeyAndData(33, "%USERNAME%", std::string("Cy")));
    EXPECT_NE(popup->mTitleLblView->Text().find("Cy"), std::string::npos);
    popup->mBlockView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(f.answers.calls, std::vector<std::string>{"block"});
    EXPECT_EQ(popup->GetView()->Superview(), nullptr);
}

// Both popups hold their window's presses: one outside their box reaches nothing behind them.
TEST(UserPopups, ReportAndBlockAreModal) {
    UserPopupsFixture f;
    EXPECT_TRUE(f.Open<KAPPA_PopupReportUserViewController>("Ann")->GetView()->IsModal());
    EXPECT_TRUE(f.Open<KAPPA_PopupBlockUserViewController>("Cy")->GetView()->IsModal());
}

// Return presses the button drawn as the default, Escape cancels, as on the other popups: the
// block, a destructive question, draws its Cancel as the default; the report its Report (Return
// typed in the comment stays the comment's). Exactly one button bears the default face.
TEST(UserPopups, ReturnPressesTheButtonDrawnAsTheDefaultAndEscapeCancels) {
    struct Case {
        const char* name;
        bool report;
        uint32_t key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"block, Return", false, UI::kReturnKey, {}},
        {"block, Escape", false, UI::kEscapeKey, {}},
        {"report, Return", true, UI::kReturnKey, {"report [He cheated]"}},
        {"report, Escape", true, UI::kEscapeKey, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserPopupsFixture f;
        UI::Window window(UI::Rect::Make(0, 0, 320, 480));
        std::unique_ptr<KappaUserPopup> popup;
        UI::Button *action = nullptr, *cancel = nullptr;
        if (c.report) {
            auto report = f.Open<KAPPA_PopupReportUserViewController>("Ann");
            report->setComment("He cheated");
            action = report->mReportView.get();
            cancel = report->mCancelView.get();
            popup = std::move(report);
        } else {
            auto block = f.Open<KAPPA_PopupBlockUserViewController>("Cy");
            action = block->mBlockView.get();
            cancel = block->mCancelView.get();
            popup = std::move(block);
        }
        ASSERT_TRUE(action && cancel);
        window.AddSubview(popup->GetView());
        UI::Button* drawnDefault = c.report ? action : cancel;
        UI::Button* other = c.report ? cancel : action;
        EXPECT_NE(drawnDefault->BackgroundImageForState(UI::ControlState::kNormal), nullptr);
        EXPECT_EQ(other->BackgroundImageForState(UI::ControlState::kNormal), nullptr);
        EXPECT_TRUE(UI::KeyEquivalents(*drawnDefault) & UI::kReturnKey);
        EXPECT_FALSE(UI::KeyEquivalents(*other) & UI::kReturnKey);
        EXPECT_TRUE(UI::KeyEquivalents(*cancel) & UI::kEscapeKey);
        ASSERT_TRUE(UI::PressModalKey(window, c.key));
        EXPECT_EQ(f.answers.calls, c.calls);
        EXPECT_EQ(popup->GetView()->Superview(), nullptr);
    }
}

TEST(UserPopups, TabletCoversTheNavigationBarAndStaysPut) {
    UserPopupsFixture f;
    f.root.mode = 2;
    auto report = f.Open<KAPPA_PopupReportUserViewController>("Di");
    const UI::Rect frame = report->GetView()->Frame();
    EXPECT_FALSE(f.overlay->IsHidden());
    EXPECT_EQ(frame.size.height, f.view->Bounds().size.height);
    ASSERT_TRUE(report->mReportText->BecomeFirstResponder(f.keyboard));
    EXPECT_EQ(report->GetView()->Frame(), frame);
    report->cancelPressed();
    EXPECT_TRUE(f.overlay->IsHidden());

    auto block = f.Open<KAPPA_PopupBlockUserViewController>("Di");
    EXPECT_FALSE(f.overlay->IsHidden());
    EXPECT_EQ(block->GetView()->Frame().size.height, f.view->Bounds().size.height);
    block->blockPressed();
    EXPECT_TRUE(f.overlay->IsHidden());

    // A phone never shows the overlay.
    f.root.mode = 0;
    auto phone = f.Open<KAPPA_PopupBlockUserViewController>("Di");
    EXPECT_TRUE(f.overlay->IsHidden());
}

TEST(UserPopups, FreedWhileUpLeavesNothingBehind) {
    UserPopupsFixture f;
    auto popup = f.Open<KAPPA_PopupReportUserViewController>("Ed");
    ASSERT_TRUE(popup->mReportText->BecomeFirstResponder(f.keyboard));
    std::weak_ptr<UI::View> view = popup->GetView();
    popup.reset();
    // No observer left to call into the freed popup, and its view (whose buttons act on it) is gone.
    f.Post(UI::Keyboard::kWillShow);
    f.Post(UI::Keyboard::kWillHide);
    EXPECT_TRUE(f.view->Subviews().empty());
    EXPECT_FALSE(f.keyboard.IsVisible());
}

}  // namespace
