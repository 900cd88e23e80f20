#include <gtest/gtest.h>

#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::UI;

// A view that records the touches that reach it, and whether it lets them go on up the chain.
class TouchRecorder : public View {
public:
    TouchRecorder(const Rect& frame, std::string name, std::vector<std::string>& log, bool passOn = false)
        : View(frame), mName(std::move(name)), mLog(log), mbPassOn(passOn) {}
    void TouchesBegan(const Touch& t) override {
        if (Note("began", t)) View::TouchesBegan(t);
    }
    void TouchesMoved(const Touch& t) override {
        if (Note("moved", t)) View::TouchesMoved(t);
    }
    void TouchesEnded(const Touch& t) override {
        if (Note("ended", t)) View::TouchesEnded(t);
    }
    void TouchesCancelled(const Touch& t) override {
        if (Note("cancelled", t)) View::TouchesCancelled(t);
    }

private:
    bool Note(const char* what, const Touch& touch) {
        const Point at = touch.LocationIn(this);
        mLog.push_back(mName + " " + what + " " + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)));
        return mbPassOn;
    }
    std::string mName;
    std::vector<std::string>& mLog;
    bool mbPassOn;
};

TEST(TouchTest, HitTestSkipsViewsThatTakeNoTouches) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto under = std::make_shared<View>(Rect::Make(0, 0, 320, 480));
    window->AddSubview(under);
    struct Case {
        const char* name;
        void (*set)(View&);
    };
    const Case cases[] = {
        {"shown", [](View&) {}},
        {"hidden", [](View& v) { v.SetHidden(true); }},
        {"transparent", [](View& v) { v.SetAlpha(0.001); }},
        {"no interaction", [](View& v) { v.SetUserInteractionEnabled(false); }},
        {"disabled control", [](View& v) { static_cast<Control&>(v).SetEnabled(false); }},
    };
    for (const Case& c : cases) {
        auto control = std::make_shared<Control>(Rect::Make(10, 10, 100, 40));
        auto inner = std::make_shared<View>(Rect::Make(5, 5, 20, 20));
        control->AddSubview(inner);
        under->AddSubview(control);
        c.set(*control);
        const bool takes = std::string(c.name) == "shown";
        EXPECT_EQ(window->HitTest({20, 20}), takes ? inner.get() : under.get()) << c.name;
        EXPECT_EQ(window->HitTest({60, 30}), takes ? static_cast<View*>(control.get()) : under.get()) << c.name;
        EXPECT_EQ(control->IsReachable(), takes) << c.name;
        control->RemoveFromSuperview();
    }
}

TEST(TouchTest, TouchesGoUpTheChainThroughTheControllerToTheSuperview) {
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    QZ::Platform::Foundation::FoundationContext foundation{
        loop, {QZ_TEST_DATA_DIR "/platform/uikit/MainBundle", dir.Path(), dir.Path()}};
    Application application{foundation};
    std::vector<std::string> log;

    class Controller : public ViewController {
    public:
        Controller(Application& app, std::vector<std::string>& log) : ViewController(app), mLog(log) {}
        void TouchesBegan(const Touch& t) override {
            mLog.push_back("controller began");
            ViewController::TouchesBegan(t);
        }
        void TouchesEnded(const Touch&) override { mLog.push_back("controller ended (kept)"); }

    protected:
        void LoadView() override { SetView(std::make_shared<View>(Rect::Make(20, 30, 200, 200))); }

    private:
        std::vector<std::string>& mLog;
    };

    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto outer = std::make_shared<TouchRecorder>(Rect::Make(0, 0, 320, 480), "outer", log);
    window->AddSubview(outer);
    auto controller = std::make_shared<Controller>(application, log);
    outer->AddSubview(controller->GetView());
    auto leaf = std::make_shared<TouchRecorder>(Rect::Make(10, 10, 50, 50), "leaf", log, true);
    controller->GetView()->AddSubview(leaf);

    EXPECT_EQ(TouchAt(*window, {40, 50}), leaf.get());
    EXPECT_EQ(log, (std::vector<std::string>{"leaf began 10,10", "controller began", "outer began 40,50",
                                             "leaf ended 10,10", "controller ended (kept)"}));

    // Once the controller is gone its view passes touches straight to its superview.
    log.clear();
    std::shared_ptr<View> view = controller->GetView();
    controller.reset();
    TouchAt(*window, {40, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"leaf began 10,10", "outer began 40,50", "leaf ended 10,10",
                                             "outer ended 40,50"}));
}

// The control's events for a press at (20, 20) of a 100x40 control at the window's origin, the
// finger's moves, then its release or a cancel.
TEST(TouchTest, ControlTracksTheFinger) {
    struct Case {
        std::vector<Point> moves;
        bool cancel;
        std::vector<std::string> events;
        bool highlightedAfterMoves;
    };
    const Case cases[] = {
        {{}, false, {"down", "up-inside"}, true},
        {{{30, 25}}, false, {"down", "drag-inside", "up-inside"}, true},
        {{{30, 90}}, false, {"down", "exit", "drag-outside", "up-outside"}, false},
        {{{30, 90}, {30, 20}}, false, {"down", "exit", "drag-outside", "enter", "drag-inside", "up-inside"}, true},
        {{{30, 90}, {30, 95}}, false, {"down", "exit", "drag-outside", "drag-outside", "up-outside"}, false},
        {{}, true, {"down", "cancel"}, true},
    };
    for (const Case& c : cases) {
        auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
        auto control = std::make_shared<Control>(Rect::Make(0, 0, 100, 40));
        window->AddSubview(control);
        std::vector<std::string> events;
        const std::pair<uint32_t, const char*> names[] = {
            {ControlEvent::kTouchDown, "down"},          {ControlEvent::kTouchDragInside, "drag-inside"},
            {ControlEvent::kTouchDragOutside, "drag-outside"}, {ControlEvent::kTouchDragEnter, "enter"},
            {ControlEvent::kTouchDragExit, "exit"},      {ControlEvent::kTouchUpInside, "up-inside"},
            {ControlEvent::kTouchUpOutside, "up-outside"}, {ControlEvent::kTouchCancel, "cancel"}};
        for (const auto& [event, name] : names)
            control->AddTarget(nullptr, event, [&events, name = name](Control&, uint32_t) { events.push_back(name); });
        ASSERT_TRUE(window->SendTouch(TouchPhase::kBegan, {20, 20}));
        EXPECT_TRUE(control->IsHighlighted());
        Point last{20, 20};
        for (const Point move : c.moves) {
            window->SendTouch(TouchPhase::kMoved, move);
            last = move;
        }
        EXPECT_EQ(control->IsHighlighted(), c.highlightedAfterMoves) << events.size();
        window->SendTouch(c.cancel ? TouchPhase::kCancelled : TouchPhase::kEnded, last);
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(control->IsHighlighted());
        EXPECT_FALSE(window->IsTouching());
        // Nothing reaches anyone once the touch is over.
        EXPECT_FALSE(window->SendTouch(TouchPhase::kEnded, last));
    }
}

TEST(TouchTest, OneTouchAtATimeAndAClosedWindowEndsNothingBadly) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto first = std::make_shared<Button>(Rect::Make(0, 0, 100, 40));
    auto second = std::make_shared<Button>(Rect::Make(0, 100, 100, 40));
    window->AddSubview(first);
    window->AddSubview(second);
    std::vector<std::string> events;
    first->AddTarget(nullptr, ControlEvent::kTouchCancel, [&](Control&, uint32_t) { events.push_back("first cancel"); });
    std::weak_ptr<Window> weak = window;
    second->AddTarget(nullptr, ControlEvent::kTouchUpInside, [&](Control&, uint32_t) {
        events.push_back("second up");
        window.reset();  // the action lets go of the window holding the touch
    });
    window->SendTouch(TouchPhase::kBegan, {10, 10});
    Window& raw = *window;
    raw.SendTouch(TouchPhase::kBegan, {10, 110});  // a new press cancels the touch that was on
    raw.SendTouch(TouchPhase::kEnded, {10, 110});
    EXPECT_EQ(events, (std::vector<std::string>{"first cancel", "second up"}));
    EXPECT_TRUE(weak.expired());
}

// TouchRows of 44 points in a 320x220 table at (0, 40) of a window; each row has a button at its left.
struct TouchRows final : TableViewDataSource, TableViewDelegate {
    int mRows = 20;
    std::vector<std::string> mLog;
    std::vector<std::shared_ptr<Button>> mButtons;

    int NumberOfRows(TableView&, int) override { return mRows; }
    std::shared_ptr<TableViewCell> CellForRow(TableView& table, IndexPath path) override {
        auto cell = table.DequeueReusableCell("Row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>("Row");
            auto button = std::make_shared<Button>(Rect::Make(0, 0, 60, 44));
            cell->AddSubview(button);
            mButtons.push_back(button);
        }
        // The row the cell was made for, as the cells of the screens keep it.
        cell->SetTag(path.row);
        cell->TextLabel().SetText("row " + std::to_string(path.row));
        return cell;
    }
    void DidSelectRow(TableView&, IndexPath path) override { mLog.push_back("select " + std::to_string(path.row)); }
    void ScrollViewWillBeginDragging(ScrollView&) override { mLog.push_back("begin drag"); }
    void ScrollViewDidEndDragging(ScrollView& view, bool) override {
        mLog.push_back("end drag at " + std::to_string(int(view.ContentOffset().y)));
    }
};

struct TouchTableFixture {
    TouchRows rows;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect::Make(0, 40, 320, 220));
    TouchTableFixture() {
        window->AddSubview(table);
        table->SetDataSource(&rows);
        table->SetDelegate(&rows);
        table->ReloadData();
    }
    // Presses at a window point, moves the finger by dy in steps of 5 points, releases.
    void Press(Point at, double dy) {
        window->SendTouch(TouchPhase::kBegan, at);
        const int steps = int(std::abs(dy) / 5);
        for (int i = 1; i <= steps; ++i) window->SendTouch(TouchPhase::kMoved, {at.x, at.y + dy * i / steps});
        window->SendTouch(TouchPhase::kEnded, {at.x, at.y + dy});
    }
};

TEST(TouchTest, ATapOnARowHighlightsThenSelectsIt) {
    TouchTableFixture f;
    f.window->SendTouch(TouchPhase::kBegan, {200, 40 + 44 + 10});  // row 1, beside its button
    EXPECT_TRUE(f.table->CellForRow({0, 1})->IsHighlighted());
    EXPECT_TRUE(f.rows.mLog.empty());
    f.window->SendTouch(TouchPhase::kEnded, {200, 40 + 44 + 10});
    EXPECT_FALSE(f.table->CellForRow({0, 1})->IsHighlighted());
    EXPECT_TRUE(f.table->CellForRow({0, 1})->IsSelected());
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"select 1"}));

    // The button of a row takes its own tap; the row is not selected.
    f.rows.mLog.clear();
    int pressed = 0;
    for (const auto& button : f.rows.mButtons)
        button->AddTarget(nullptr, ControlEvent::kTouchUpInside, [&](Control&, uint32_t) { ++pressed; });
    TouchAt(*f.window, {20, 40 + 88 + 10});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(f.rows.mLog.empty());

    // TapRow scrolls a row out of sight into it and taps it through the same path.
    f.table->TapRow({0, 15});
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"select 15"}));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(f.table->ContentOffset().y, 16 * 44 - 220);
}

TEST(TouchTest, ADragScrollsInsteadOfTappingAndRubberBandsPastTheEnds) {
    TouchTableFixture f;
    int buttonEvents = 0, cancels = 0;
    for (const auto& button : f.rows.mButtons) {
        button->AddTarget(nullptr, ControlEvent::kTouchUpInside | ControlEvent::kTouchUpOutside,
                          [&](Control&, uint32_t) { ++buttonEvents; });
        button->AddTarget(nullptr, ControlEvent::kTouchCancel, [&](Control&, uint32_t) { ++cancels; });
    }
    // From a row's button: 100 points up. The content follows the finger; the button is cancelled.
    f.Press({20, 200}, -100);
    EXPECT_EQ(f.table->ContentOffset().y, 100);
    EXPECT_EQ(buttonEvents, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"begin drag", "end drag at 100"}));

    // From a row, a short wobble within the slop still taps it.
    f.rows.mLog.clear();
    f.Press({200, 100}, 5);
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"select 3"}));

    // Down past the top: the content moves by half the travel past the end, the delegate reads
    // it (a pull-to-update's -65), then it settles back at the top.
    f.rows.mLog.clear();
    f.table->SetContentOffset({0, 0});
    f.Press({200, 60}, 130);
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"begin drag", "end drag at -65"}));
    EXPECT_EQ(f.table->ContentOffset().y, 0);

    // Past the bottom likewise.
    f.rows.mLog.clear();
    const double end = 20 * 44 - 220;
    f.table->SetContentOffset({0, end - 10});
    f.Press({200, 250}, -50);
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"begin drag", "end drag at " + std::to_string(int(end + 20))}));
    EXPECT_EQ(f.table->ContentOffset().y, end);

    // A table whose rows fit still bounces; a plain scroll view whose content fits does not drag.
    f.rows.mRows = 2;
    f.table->ReloadData();
    f.rows.mLog.clear();
    f.Press({200, 60}, 40);
    EXPECT_EQ(f.rows.mLog, (std::vector<std::string>{"begin drag", "end drag at -20"}));
    auto plain = std::make_shared<ScrollView>(Rect::Make(0, 300, 320, 100));
    plain->SetContentSize({320, 100});
    f.window->AddSubview(plain);
    f.Press({100, 350}, 40);
    EXPECT_EQ(plain->ContentOffset().y, 0);
    EXPECT_FALSE(plain->IsDragging());
}

TEST(TouchTest, TheWheelScrollsTheScrollViewUnderThePointerWithinItsEnds) {
    TouchTableFixture f;
    EXPECT_TRUE(f.window->ScrollWheel({100, 100}, 40));
    EXPECT_EQ(f.table->ContentOffset().y, 40);
    EXPECT_TRUE(f.window->ScrollWheel({100, 100}, -100));
    EXPECT_EQ(f.table->ContentOffset().y, 0);
    EXPECT_FALSE(f.window->ScrollWheel({100, 100}, -40));  // at the top already
    EXPECT_FALSE(f.window->ScrollWheel({100, 400}, 40));   // no scroll view there
    EXPECT_TRUE(f.rows.mLog.empty());                       // no drag: no pull-to-update
}

TEST(TouchTest, ContentInsetsWidenTheRangeOfTheOffset) {
    TouchTableFixture f;
    f.table->SetContentInset({60, 0, 50, 0});
    f.table->SetContentOffset({0, -100});
    EXPECT_EQ(f.table->ContentOffset().y, -60);
    f.table->SetContentOffset({0, 5000});
    EXPECT_EQ(f.table->ContentOffset().y, 20 * 44 - 220 + 50);
}

// TouchRows deleted keep the others' cells, and the cells the index paths they were made with.
TEST(TouchTest, DeleteRowsKeepsTheCellsOfTheRowsThatStay) {
    TouchTableFixture f;
    f.rows.mRows = 6;
    f.table->ReloadData();
    std::vector<TableViewCell*> before;
    for (int row = 0; row < 6; ++row) before.push_back(f.table->CellForRow({0, row}));
    ASSERT_EQ(f.table->VisibleCellCount(), 5u);  // 220 points: rows 0 to 4
    f.table->TapRow({0, 3});
    f.rows.mRows = 5;
    f.table->DeleteRows({{0, 0}});
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(f.table->CellForRow({0, row}), before[size_t(row) + 1]) << row;
        EXPECT_EQ(f.table->CellForRow({0, row})->Tag(), row + 1) << row;
        EXPECT_EQ(f.table->CellForRow({0, row})->Frame().origin.y, row * 44) << row;
    }
    // The row that came into sight was asked for.
    EXPECT_EQ(f.table->CellForRow({0, 4})->Tag(), 4);
    ASSERT_TRUE(f.table->IndexPathForSelectedRow());
    EXPECT_EQ(f.table->IndexPathForSelectedRow()->row, 2);
    EXPECT_TRUE(f.table->CellForRow({0, 2})->IsSelected());
}

}  // namespace
