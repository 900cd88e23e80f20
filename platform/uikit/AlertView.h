#pragma once
// Alerts, activity indicators and progress views, and animations, which the headless layer
// applies at once and logs. An alert is modal as on the phone: while it is up it takes every
// touch and key of the application (see Application), is drawn over every window, and its
// buttons take the finger where they are drawn. It is as tall as its text needs, up to the
// screen's height; a longer message scrolls.

#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class AlertView;
class ScrollView;
class TextMetrics;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void WillPresentAlertView(AlertView&) {}
    virtual void ClickedButtonAtIndex(AlertView&, int) {}
    virtual void DidDismissWithButtonIndex(AlertView&, int) {}
};

class AlertView : public View {
public:
    // Button 0 is the cancel button when there is one, then the others in order.
    AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelTitle,
              std::vector<std::string> otherTitles);
    const char* ClassName() const override { return "AlertView"; }

    const std::string& Title() const { return mTitle; }
    const std::string& Message() const { return mMessage; }
    int NumberOfButtons() const { return int(mButtons.size()); }
    std::string ButtonTitleAtIndex(int index) const;
    int CancelButtonIndex() const { return mbHasCancel ? 0 : -1; }
    int FirstOtherButtonIndex() const { return mButtons.size() > (mbHasCancel ? 1u : 0u) ? (mbHasCancel ? 1 : 0) : -1; }
    int AddButtonWithTitle(const std::string& title);

    // Shown over the window, centred; the application that shows the window takes it as its
    // latest alert.
    void Show(Window& window);
    bool IsVisible() const { return mbVisible; }
    // The user's tap on a button: the delegate hears the click, then the dismissal; an index out
    // of range is ignored.
    void TapButton(int index);
    void DismissWithClickedButtonIndex(int index, bool animated);
    // The keys: Return presses the default button (the first other one, else cancel), Escape the
    // cancel button, or the only button of an alert that has one. False when the alert has no
    // such button.
    bool PressDefaultButton();
    bool PressCancelButton();

    // The platform's smallest alert, and the height of its title's and its buttons' rows.
    static constexpr double kWidth = 284, kMinimumHeight = 140, kRowHeight = kMinimumHeight / 3;
    // Sizes the alert to its text: its title's row, its whole message and its buttons' row, never
    // less tall than the smallest alert nor taller than `maxHeight`; a message that the tallest
    // alert cannot hold scrolls in its place (a finger's drag or the wheel). Show does it with
    // its application's text metrics and the screen's height.
    void LayOut(const TextMetrics& metrics, double maxHeight);
    // Where the message is drawn, in the alert's bounds: between the title's row (when there is
    // a title) and the buttons' row.
    Rect MessageRect() const;
    // The scroll view that carries a message taller than its room, else null.
    ScrollView* MessageScrollView() const { return mpMessageScroll.get(); }
    // The wheel over the alert: its message scrolls by `dy` points. True when it moved.
    bool ScrollMessage(double dy);
    // Where button `index` is drawn, in the alert's bounds: one row at the bottom, the buttons
    // side by side.
    Rect ButtonRect(int index) const;
    // The button under the finger while it is down inside it, else -1 (drawn pressed).
    int PressedButtonIndex() const { return mPressed; }
    // A press on a button tracks it; a release inside the button it started on taps it. Touches
    // elsewhere on the alert (or, as it is modal, anywhere) end here.
    void TouchesBegan(const Touch& touch) override;
    void TouchesMoved(const Touch& touch) override;
    void TouchesEnded(const Touch& touch) override;
    void TouchesCancelled(const Touch& touch) override;
    AlertView* AsAlertView() override { return this; }

    void DescribeProperties(std::string& out) const override;

private:
    int ButtonAt(Point point) const;

    std::string mTitle, mMessage;
    AlertViewDelegate* mpDelegate;
    bool mbHasCancel;
    std::vector<std::string> mButtons;
    bool mbVisible = false;
    int mTracked = -1;  // the button the finger went down on
    int mPressed = -1;
    std::shared_ptr<ScrollView> mpMessageScroll;
};

// The platform's numbering: a large white wheel, a small white one, a small grey one.
enum class ActivityIndicatorStyle { kWhiteLarge = 0, kWhite = 1, kGray = 2 };

class ActivityIndicatorView : public View {
public:
    using View::View;
    const char* ClassName() const override { return "ActivityIndicatorView"; }
    void StartAnimating();
    void StopAnimating();
    bool IsAnimating() const { return mbAnimating; }
    void SetHidesWhenStopped(bool hides) { mbHidesWhenStopped = hides; }
    ActivityIndicatorStyle Style() const { return mStyle; }
    void SetStyle(ActivityIndicatorStyle style) { mStyle = style; }
    void DescribeProperties(std::string& out) const override;

private:
    bool mbAnimating = false;
    bool mbHidesWhenStopped = true;
    ActivityIndicatorStyle mStyle = ActivityIndicatorStyle::kWhite;
};

class ProgressView : public View {
public:
    using View::View;
    const char* ClassName() const override { return "ProgressView"; }
    double Progress() const { return mProgress; }
    void SetProgress(double progress) { mProgress = progress < 0 || progress != progress ? 0 : progress > 1 ? 1 : progress; }
    void DescribeProperties(std::string& out) const override;

private:
    double mProgress = 0;
};

// Runs the changes at once, logs "animate NAME DURATION", then the completion with true.
class Animations {
public:
    void Animate(const std::string& name, double duration, const std::function<void()>& changes,
                 const std::function<void(bool)>& completion = {});
    const std::vector<std::string>& Log() const { return mLog; }

private:
    std::vector<std::string> mLog;
};

}  // namespace QZ::Platform::UI
