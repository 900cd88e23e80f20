// Alerts as the program's window meets them: the pointer and keys go through the application,
// as the program's view layer sends them, and an alert that is up holds them all.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Renderer.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextInput.h"
#include "tests/social/support/ViewChecks.h"
#include "tests/support/TestSupport.h"

namespace alert_test {

namespace UI = QZ::Platform::UI;

struct Steps final : UI::AlertViewDelegate {
    std::vector<std::string> mSteps;
    void ClickedButtonAtIndex(UI::AlertView& alert, int index) override {
        mSteps.push_back("click " + alert.ButtonTitleAtIndex(index));
    }
    void DidDismissWithButtonIndex(UI::AlertView& alert, int index) override {
        mSteps.push_back("dismiss " + alert.ButtonTitleAtIndex(index));
    }
};

// The game's window and a window over it, each covered by a button that logs its taps.
struct Screen {
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    QZ::Platform::Foundation::FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    UI::Application application{foundation};
    std::shared_ptr<UI::Window> game = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 480, 320));
    std::shared_ptr<UI::Window> over = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 480, 320));
    std::vector<std::string> taps;
    std::shared_ptr<UI::Button> overButton;

    Screen() {
        application.MakeKeyAndVisible(game);
        application.MakeKeyAndVisible(over);
        overButton = AddButton(*over, UI::Rect::Make(0, 0, 480, 160), "over");
    }
    std::shared_ptr<UI::Button> AddButton(UI::Window& window, const UI::Rect& frame, std::string name) {
        auto button = std::make_shared<UI::Button>(frame);
        button->AddTarget(nullptr, UI::ControlEvent::kTouchUpInside, [this, name](UI::Control&, uint32_t) { taps.push_back(name); });
        window.AddSubview(button);
        return button;
    }
    std::shared_ptr<UI::AlertView> Alert(UI::AlertViewDelegate& delegate, std::string cancel, std::vector<std::string> others) {
        return std::make_shared<UI::AlertView>("Title", "Message", &delegate, std::move(cancel), std::move(others));
    }
    // The middle of an alert's button, in the windows' common coordinates.
    static UI::Point ButtonPoint(const UI::AlertView& alert, int index) {
        const UI::Rect rect = alert.ButtonRect(index);
        const UI::Point inWindow = alert.ConvertTo(UI::Point{rect.MidX(), rect.MidY()}, nullptr);
        return alert.GetWindow()->ConvertToSuperview(inWindow);
    }
    bool Click(UI::Point point) {
        const bool taken = application.PointerDown(point);
        application.PointerUp(point);
        return taken;
    }
};

TEST(AlertTest, ThePointerPressesItsButtonsAndNothingUnderItHearsAnything) {
    Screen s;
    Steps steps;
    auto alert = s.Alert(steps, "Cancel", {"OK"});
    alert->Show(*s.game);  // on the lower window: it is still the one on top
    EXPECT_EQ(s.application.TopAlert(), alert.get());

    // Outside the buttons: on the other window's button, and on the game's bare window (whose
    // touches would be the game's); both taken, neither heard.
    EXPECT_TRUE(s.Click({20, 20}));
    EXPECT_TRUE(s.Click({470, 310}));
    EXPECT_TRUE(s.application.PointerWheel({20, 20}, 40));
    EXPECT_FALSE(UI::Tap(*s.overButton));
    EXPECT_TRUE(s.taps.empty());
    EXPECT_TRUE(alert->IsVisible());

    // Down on OK: drawn pressed; slid off and released elsewhere: nothing.
    const UI::Point ok = Screen::ButtonPoint(*alert, 1);
    ASSERT_TRUE(s.application.PointerDown(ok));
    EXPECT_EQ(alert->PressedButtonIndex(), 1);
    s.application.PointerMoved({ok.x, ok.y - 60});
    EXPECT_EQ(alert->PressedButtonIndex(), -1);
    s.application.PointerUp({ok.x, ok.y - 60});
    EXPECT_TRUE(alert->IsVisible());
    EXPECT_TRUE(steps.mSteps.empty());

    EXPECT_TRUE(s.Click(ok));
    EXPECT_EQ(steps.mSteps, (std::vector<std::string>{"click OK", "dismiss OK"}));
    EXPECT_FALSE(alert->IsVisible());
    EXPECT_EQ(s.application.TopAlert(), nullptr);
    // Input flows again: the window's button and the game's touches.
    EXPECT_TRUE(s.Click({20, 20}));
    EXPECT_FALSE(s.Click({470, 310}));
    EXPECT_EQ(s.taps, (std::vector<std::string>{"over"}));
}

TEST(AlertTest, ReturnPressesTheDefaultButtonEscapeTheCancelButtonAndNoKeyReachesAFieldUnderIt) {
    struct Case {
        std::string cancel;
        std::vector<std::string> others;
        uint32_t key;
        std::vector<std::string> steps;  // empty: the alert stays up
    };
    const Case cases[] = {
        {"Cancel", {"OK"}, XK_Return, {"click OK", "dismiss OK"}},
        {"Cancel", {"OK"}, XK_KP_Enter, {"click OK", "dismiss OK"}},
        {"Cancel", {"OK"}, XK_Escape, {"click Cancel", "dismiss Cancel"}},
        {"Close", {}, XK_Return, {"click Close", "dismiss Close"}},
        // An only button, cancel or not, is Escape's too; of two other buttons neither is.
        {"", {"OK"}, XK_Escape, {"click OK", "dismiss OK"}},
        {"", {"OK", "More"}, XK_Escape, {}},
        {"Cancel", {"OK"}, XK_a, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel + " " + std::to_string(c.key));
        Screen s;
        auto field = std::make_shared<UI::TextField>(UI::Rect::Make(10, 200, 200, 30));
        s.over->AddSubview(field);
        ASSERT_TRUE(UI::Tap(*field));  // the field holds the keyboard
        Steps steps;
        auto alert = s.Alert(steps, c.cancel, c.others);
        alert->Show(*s.over);
        EXPECT_TRUE(s.application.PressKey(c.key, c.key == XK_a ? "a" : ""));
        EXPECT_EQ(steps.mSteps, c.steps);
        EXPECT_EQ(alert->IsVisible(), c.steps.empty());
        EXPECT_EQ(field->Text(), "");
        alert->DismissWithClickedButtonIndex(0, false);
        // With the alert gone the field has its keys again.
        s.application.PressKey(XK_b, "b");
        EXPECT_EQ(field->Text(), "b");
    }
}

TEST(AlertTest, TheLatestAlertIsOnTopAndTheOneUnderItTakesInputOnceItCloses) {
    Screen s;
    Steps first, second;
    // The first on a window the application shows only later (as the catalogue shows its window
    // after its alert), the second on the game's.
    auto late = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 480, 320));
    auto under = s.Alert(first, "Close", {});
    under->Show(*late);
    s.application.MakeKeyAndVisible(late);
    auto top = s.Alert(second, "Dismiss", {});
    top->Show(*s.game);
    EXPECT_EQ(s.application.VisibleAlerts(), (std::vector<const UI::View*>{under.get(), top.get()}));

    // Both alerts' buttons lie at one place: the click is the top one's.
    const UI::Point button = Screen::ButtonPoint(*top, 0);
    ASSERT_EQ(button, Screen::ButtonPoint(*under, 0));
    s.Click(button);
    EXPECT_EQ(second.mSteps, (std::vector<std::string>{"click Dismiss", "dismiss Dismiss"}));
    EXPECT_TRUE(first.mSteps.empty());
    s.Click({20, 20});
    EXPECT_TRUE(s.taps.empty());
    s.Click(button);
    EXPECT_EQ(first.mSteps, (std::vector<std::string>{"click Close", "dismiss Close"}));
    s.Click({20, 20});
    EXPECT_EQ(s.taps, (std::vector<std::string>{"over"}));
}

TEST(AlertTest, AnAlertThatComesUpDuringATouchCancelsIt) {
    Screen s;
    Steps steps;
    auto alert = s.Alert(steps, "OK", {});
    std::vector<std::string> events;
    s.overButton->AddTarget(nullptr, UI::ControlEvent::kTouchDown, [&](UI::Control&, uint32_t) { alert->Show(*s.over); });
    s.overButton->AddTarget(nullptr, UI::ControlEvent::kTouchCancel, [&](UI::Control&, uint32_t) { events.push_back("cancel"); });
    s.Click({20, 20});
    EXPECT_TRUE(s.taps.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
    EXPECT_TRUE(alert->IsVisible());
}

TEST(AlertTest, AlertsAreDrawnOverEveryWindowPressedButtonLit) {
    Screen s;
    // The upper window covered in opaque green; the alert lies in the window under it.
    s.overButton->SetBackgroundColor({0, 1, 0, 1});
    s.overButton->SetFrame(UI::Rect::Make(0, 0, 480, 320));
    Steps steps;
    auto alert = s.Alert(steps, "Cancel", {"OK"});
    alert->Show(*s.game);
    UI::Renderer renderer(s.application.Text());
    std::vector<const UI::View*> windows;
    for (UI::Window* window : s.application.VisibleWindows()) windows.push_back(window);
    const auto pixel = [&](UI::Point p) {
        renderer.RenderWindows(windows, 480, 320, s.application.VisibleAlerts());
        return renderer.PixelAt(int(p.x), int(p.y));
    };
    const UI::Point ok = Screen::ButtonPoint(*alert, 1);
    const UI::Point face{ok.x, ok.y - 10};  // on the button's face, clear of its title
    const std::vector<uint8_t> green{0, 255, 0, 255};
    const std::vector<uint8_t> normal = pixel(face);
    EXPECT_NE(normal, green);
    s.application.PointerDown(ok);
    const std::vector<uint8_t> pressed = pixel(face);
    EXPECT_NE(pressed, normal);
    s.application.PointerUp(ok);
    EXPECT_EQ(pixel(face), green);
}

// A modal popup in the window over the game (the report box over a profile, a link under it):
// every press in its window is the popup's; one outside its box, where it had stood before it
// moved up, does nothing, and neither the link under it nor the game hears it. The wheel turns
// nothing under it. A press outside its window is the game's. Gone or hidden, it holds nothing.
TEST(AlertTest, AModalPopupTakesEveryPressInItsWindowAndOneOutsideItsBoxDoesNothing) {
    Screen s;
    s.overButton->SetFrame(UI::Rect::Make(0, 0, 480, 320));
    s.over->SetFrame(UI::Rect::Make(0, 0, 480, 280));
    auto list = std::make_shared<UI::ScrollView>(UI::Rect::Make(0, 0, 480, 100));
    list->SetContentSize({480, 400});
    s.over->AddSubview(list);
    // The popup, from a nib as the social screens load theirs.
    struct Owner final : UI::NibOwner {
        std::vector<std::string>& taps;
        explicit Owner(std::vector<std::string>& t) : taps(t) {}
        bool SetOutlet(const std::string&, const std::shared_ptr<UI::View>&) override { return true; }
        UI::Control::Action ActionNamed(const std::string& name) override {
            return [this, name](UI::Control&, uint32_t) { taps.push_back(name); };
        }
    } owner(s.taps);
    const auto loaded = UI::LoadNibText(s.application, "popup",
                                        R"({"class": "View", "frame": [100, 150, 280, 120], "properties": {"modal": true},
                                            "children": [{"class": "Button", "frame": [20, 70, 110, 36],
                                                          "actions": [{"event": "touchUpInside", "action": "report"}]}]})",
                                        owner, UI::ViewRegistry());
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    const std::shared_ptr<UI::View> popup = loaded.value;
    s.over->AddSubview(popup);
    EXPECT_EQ(s.over->ModalView(), popup.get());

    const UI::Point report{175, 238};
    EXPECT_TRUE(s.Click(report));
    EXPECT_EQ(s.taps, (std::vector<std::string>{"report"}));
    // Moved up for the keyboard: where Report had been, nothing answers; nor on the list.
    popup->SetCenter({popup->Center().x, popup->Center().y - 120});
    EXPECT_TRUE(s.Click(report));
    EXPECT_TRUE(s.Click({20, 20}));
    EXPECT_TRUE(s.application.PointerWheel({20, 20}, 40));
    EXPECT_EQ(list->ContentOffset().y, 0);
    EXPECT_FALSE(UI::Tap(*s.overButton));
    EXPECT_EQ(s.taps, (std::vector<std::string>{"report"}));
    EXPECT_TRUE(s.Click({report.x, report.y - 120}));
    EXPECT_EQ(s.taps, (std::vector<std::string>{"report", "report"}));
    // Below the popup's window: the game's.
    EXPECT_FALSE(s.Click({20, 300}));

    popup->SetHidden(true);
    EXPECT_EQ(s.over->ModalView(), nullptr);
    EXPECT_TRUE(s.Click({20, 200}));
    EXPECT_EQ(s.taps.back(), "over");
    popup->SetHidden(false);
    popup->RemoveFromSuperview();
    EXPECT_TRUE(s.application.PointerWheel({20, 20}, 40));
    EXPECT_GT(list->ContentOffset().y, 0);
}

}  // namespace alert_test

namespace alert_test {

// A modal popup holds the keys as it holds the pointer: Return and Escape press the buttons its
// nib marks for them (a hidden one is passed over for the next), typing goes to no field behind
// it but to its own field, which keeps its Return while Escape still closes; hidden, it holds
// nothing and the field behind edits again.
TEST(AlertTest, AModalPopupsMarkedButtonsTakeReturnAndEscape) {
    Screen s;
    auto behind = std::make_shared<UI::TextField>(UI::Rect::Make(10, 200, 200, 30));
    s.over->AddSubview(behind);
    ASSERT_TRUE(UI::Tap(*behind));
    struct Owner final : UI::NibOwner {
        std::vector<std::string>& taps;
        explicit Owner(std::vector<std::string>& t) : taps(t) {}
        bool SetOutlet(const std::string&, const std::shared_ptr<UI::View>&) override { return true; }
        UI::Control::Action ActionNamed(const std::string& name) override {
            return [this, name](UI::Control&, uint32_t) { taps.push_back(name); };
        }
    } owner(s.taps);
    const auto loaded = UI::LoadNibText(
        s.application, "popup",
        R"({"class": "View", "frame": [100, 20, 280, 150], "properties": {"modal": true}, "children": [
             {"class": "TextField", "frame": [20, 10, 240, 30]},
             {"class": "Button", "frame": [20, 100, 110, 36], "properties": {"keys": ["escape"]},
              "actions": [{"event": "touchUpInside", "action": "cancel"}]},
             {"class": "Button", "frame": [150, 100, 110, 36], "properties": {"keys": ["return"], "hidden": true},
              "actions": [{"event": "touchUpInside", "action": "hidden ok"}]},
             {"class": "Button", "frame": [150, 60, 110, 36], "properties": {"keys": ["return"]},
              "actions": [{"event": "touchUpInside", "action": "ok"}]}]})",
        owner, UI::ViewRegistry());
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    const std::shared_ptr<UI::View> popup = loaded.value;
    s.over->AddSubview(popup);

    EXPECT_TRUE(s.application.PressKey(0, "x"));
    EXPECT_TRUE(s.application.PressKey(XK_Return, ""));
    EXPECT_TRUE(s.application.PressKey(XK_Escape, ""));
    EXPECT_EQ(s.taps, (std::vector<std::string>{"ok", "cancel"}));
    EXPECT_EQ(behind->Text(), "");
    // Its own field: typing and Return are the field's; Escape still closes.
    auto* field = static_cast<UI::TextField*>(popup->Subviews().front().get());
    ASSERT_TRUE(UI::Tap(*field));
    s.application.PressKey(0, "y");
    s.application.PressKey(XK_Return, "");
    s.application.PressKey(XK_Escape, "");
    EXPECT_EQ(field->Text(), "y");
    EXPECT_EQ(s.taps, (std::vector<std::string>{"ok", "cancel", "cancel"}));
    popup->SetHidden(true);
    ASSERT_TRUE(UI::Tap(*behind));
    s.application.PressKey(0, "z");
    EXPECT_EQ(behind->Text(), "z");
}

// An alert grows with its text up to the screen's height (the game's window turned onto a
// landscape frame too) and scrolls beyond: the wheel anywhere and a finger's drag over its text
// bring every line into sight; its buttons stay at its bottom and press.
TEST(AlertTest, GrowsWithItsTextAndScrollsBeyondTheScreen) {
    const std::string sentence = "The store took your payment, but the server refused its record. ";
    struct Case {
        const char* name;
        int sentences;
        bool turned;
    };
    for (const Case& c : {Case{"one line", 0, false}, Case{"a few lines", 3, false}, Case{"more than the screen", 14, false},
                          Case{"more than the turned screen", 14, true}}) {
        SCOPED_TRACE(c.name);
        Screen s;
        if (c.turned) {
            // As the program turns the game's window: portrait bounds shown on a landscape screen.
            s.game->SetBounds(UI::Rect::Make(0, 0, 320, 480));
            s.game->SetCenter({240, 160});
            s.game->SetTransform(UI::AffineTransform::Rotation(-3.14159265358979323846 / 2));
        }
        std::string message;
        for (int i = 0; i < c.sentences; ++i) message += sentence;
        message += "Transaction 1000000042.";
        Steps steps;
        auto alert = std::make_shared<UI::AlertView>("", message, &steps, "", std::vector<std::string>{"OK"});
        alert->Show(*s.game);
        const double height = alert->Bounds().size.height;
        EXPECT_EQ(alert->Bounds().size.width, UI::AlertView::kWidth);
        EXPECT_EQ(QZTest::CutTexts(*s.game, s.application.Text()), std::vector<std::string>{});
        UI::ScrollView* scroll = alert->MessageScrollView();
        if (c.sentences == 0) {
            EXPECT_EQ(height, UI::AlertView::kMinimumHeight);
        } else if (c.sentences < 10) {
            EXPECT_GT(height, UI::AlertView::kMinimumHeight);
            EXPECT_EQ(scroll, nullptr);
        } else {
            EXPECT_EQ(height, 320 - 16);
            ASSERT_NE(scroll, nullptr);
            const double last = scroll->MaxOffset().y;
            ASSERT_GT(last, 0);
            EXPECT_TRUE(s.application.PointerWheel({20, 20}, 10000));
            EXPECT_EQ(scroll->ContentOffset().y, last);
            // A finger on the text, down the screen: the earlier lines come back.
            const UI::Point top = s.game->ConvertToSuperview(
                scroll->ConvertTo(UI::Point{scroll->Bounds().MidX(), scroll->Bounds().MinY() + 10}, nullptr));
            ASSERT_TRUE(s.application.PointerDown(top));
            for (int step = 1; step <= 8; ++step) s.application.PointerMoved({top.x, top.y + 25 * step});
            s.application.PointerUp({top.x, top.y + 200});
            EXPECT_LT(scroll->ContentOffset().y, last);
            EXPECT_TRUE(steps.mSteps.empty());
        }
        ASSERT_TRUE(s.Click(Screen::ButtonPoint(*alert, 0)));
        EXPECT_EQ(steps.mSteps, (std::vector<std::string>{"click OK", "dismiss OK"}));
    }
}

}  // namespace alert_test
