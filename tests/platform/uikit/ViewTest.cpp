/*
 * Checks the view tree from geometry to touches and text: how frame, bounds, center and transform
 * depend on each other, how subviews follow a resize, which view a point hits, how a tap reaches a
 * button's targets, and how a tree is searched and printed. Trees are built by adding children to
 * a Window or a plain View, which then shares their ownership, while the link from child to parent
 * does not own. The last tests compare measured text with a table of expected sizes and check that
 * metrics objects do not depend on each other's lifetime.
 */
#include "platform/uikit/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/uikit/TextMetrics.h"

namespace {

using namespace QZ::Platform::UI;

TEST(ViewGeometryTest, FrameBoundsCenterAndTransformStayConsistent) {
    auto view = std::make_shared<View>();
    view->SetBounds(Rect::Make(0, 0, 100, 40));
    // The frame is derived from center and size: 160 - 100/2 = 110 and 240 - 40/2 = 220.
    view->SetCenter({160, 240});
    EXPECT_EQ(view->Frame(), Rect::Make(110, 220, 100, 40));
    // Turning happens about the center, and the frame becomes the box around the turned view: 40
    // wide and 100 high, so its origin is 160 - 20 = 140 and 240 - 50 = 190. Bounds and center
    // keep their values.
    view->SetTransform(AffineTransform::Rotation(M_PI / 2));
    EXPECT_EQ(view->Frame(), Rect::Make(140, 190, 40, 100));
    EXPECT_EQ(view->Bounds(), Rect::Make(0, 0, 100, 40));
    EXPECT_EQ(view->Center(), (Point{160, 240}));
    // The transform is reset first, so that the new frame maps straight to center and size: 10 +
    // 30/2 = 25 and 20 + 40/2 = 40.
    view->SetTransform(AffineTransform::Identity());
    view->SetFrame(Rect::Make(10, 20, 30, 40));
    EXPECT_EQ(view->Center(), (Point{25, 40}));
    EXPECT_EQ(view->Bounds().size, (Size{30, 40}));
    // Points go down and back up the hierarchy through the transform.
    auto parent = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto turned = std::make_shared<View>(Rect::Make(110, 220, 100, 40));
    turned->SetTransform(AffineTransform::Rotation(M_PI / 2));
    parent->AddSubview(turned);
    // The point lies (0, -49) from the center. Undoing the quarter turn gives (-49, 0), and adding
    // the middle of the bounds, (50, 20), gives (1, 20).
    const Point inside = turned->ConvertFromSuperview({160, 190 + 1});  // near the top of the turned frame
    EXPECT_NEAR(inside.x, 1, 1e-9);
    EXPECT_NEAR(inside.y, 20, 1e-9);
    const Point back = turned->ConvertToSuperview(inside);
    EXPECT_NEAR(back.x, 160, 1e-9);
    EXPECT_NEAR(back.y, 191, 1e-9);
    // Concat applies the left transform first: (1, 1) scales to (2, 3) and then moves to (7, 9).
    // The other order would give (12, 21).
    EXPECT_EQ(AffineTransform::Scale(2, 3).Concat(AffineTransform::Translation(5, 6)).Apply(Point{1, 1}), (Point{7, 9}));
    EXPECT_EQ(AffineTransform::Scale(2, 4).Inverted().Apply(Point{2, 4}), (Point{1, 1}));
}

// A change of a view's size moves and sizes its subviews by their masks: the flexible parts of an
// axis (margins, length) share the change in proportion to their sizes, through every level.
TEST(ViewGeometryTest, SubviewsFollowTheirSuperviewsSizeByTheirMasks) {
    namespace A = Autoresizing;
    struct Case {
        uint32_t mMask;
        // Worked example for a mask with both side margins and the width flexible: the parts are
        // 10, 100 and 190, together 300, and share 60 more, so the left margin gets 2 and the
        // width 20, giving x = 12 and width 120. With top and bottom margins flexible, 20 of 150
        // takes 4 of the 30 lost, so y = 16. A margin may turn negative, as in the row with y =
        // -10.
        Rect mFollowed;
    };
    // A 100x50 child at (10, 20) of a 300x200 view that becomes 360x170: its right margin is 190,
    // its bottom margin 130; the width grows by 60, the height shrinks by 30.
    const Case cases[] = {
        {A::kNone, Rect::Make(10, 20, 100, 50)},
        {A::kFlexibleWidth | A::kFlexibleHeight, Rect::Make(10, 20, 160, 20)},
        {A::kFlexibleLeftMargin | A::kFlexibleBottomMargin, Rect::Make(70, 20, 100, 50)},
        {A::kFlexibleRightMargin | A::kFlexibleTopMargin, Rect::Make(10, -10, 100, 50)},
        {A::kFlexibleLeftMargin | A::kFlexibleWidth | A::kFlexibleRightMargin, Rect::Make(12, 20, 120, 50)},
        {A::kFlexibleTopMargin | A::kFlexibleBottomMargin, Rect::Make(10, 16, 100, 50)},
        {A::kFlexibleTopMargin | A::kFlexibleHeight, Rect::Make(10, 20 - 30 * 20 / 70.0, 100, 50 - 30 * 50 / 70.0)},
    };
    for (const Case& c : cases) {
        // A new pair for each mask, because a resize changes the child's frame and would spoil the
        // next case's starting numbers.
        auto parent = std::make_shared<View>(Rect::Make(0, 0, 300, 200));
        auto child = std::make_shared<View>(Rect::Make(10, 20, 100, 50));
        child->SetAutoresizingMask(c.mMask);
        parent->AddSubview(child);
        // The origin moves too, which must not show in the result, as a child's frame is in its
        // parent's coordinates.
        parent->SetFrame(Rect::Make(5, 5, 360, 170));
        const Rect got = child->Frame();
        EXPECT_NEAR(got.origin.x, c.mFollowed.origin.x, 1e-9) << c.mMask;
        EXPECT_NEAR(got.origin.y, c.mFollowed.origin.y, 1e-9) << c.mMask;
        EXPECT_NEAR(got.size.width, c.mFollowed.size.width, 1e-9) << c.mMask;
        EXPECT_NEAR(got.size.height, c.mFollowed.size.height, 1e-9) << c.mMask;
    }
    // A holder filled by a list that fills it too: both follow; a move alone changes nothing.
    auto holder = std::make_shared<View>(Rect::Make(0, 0, 320, 339));
    auto list = std::make_shared<View>(Rect::Make(0, 0, 320, 339));
    auto row = std::make_shared<View>(Rect::Make(0, 0, 320, 339));
    list->SetAutoresizingMask(A::kFlexibleWidth | A::kFlexibleHeight);
    row->SetAutoresizingMask(A::kFlexibleWidth | A::kFlexibleHeight);
    holder->AddSubview(list);
    list->AddSubview(row);
    // The height drops by 59 and the row, two levels down, has to follow through the list.
    holder->SetFrame(Rect::Make(80, 40, 320, 280));
    EXPECT_EQ(row->Frame(), Rect::Make(0, 0, 320, 280));
    holder->SetFrame(Rect::Make(0, 0, 320, 280));
    // Shifting the bounds origin scrolls the content without resizing it, so the list's frame
    // stays the same.
    holder->SetBounds(Rect::Make(0, 50, 320, 280));
    EXPECT_EQ(list->Frame(), Rect::Make(0, 0, 320, 280));
    // Flexible parts of no size share the change equally; nothing shrinks below nothing.
    auto bare = std::make_shared<View>(Rect::Make(0, 0, 0, 0));
    bare->SetAutoresizingMask(A::kFlexibleLeftMargin | A::kFlexibleWidth | A::kFlexibleHeight);
    holder->AddSubview(bare);
    // The width grows by 60, and the left margin and the width, both zero, take 30 each. The
    // height loses 280 but the child's is already zero, so it stays there instead of going
    // negative.
    holder->SetFrame(Rect::Make(0, 0, 380, 0));
    EXPECT_EQ(bare->Frame(), Rect::Make(30, 0, 30, 0));
}

TEST(ViewHitTest, SkipsHiddenTransparentAndNonInteractiveViews) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto back = std::make_shared<View>(Rect::Make(0, 0, 320, 480));
    auto front = std::make_shared<View>(Rect::Make(100, 100, 50, 50));
    window->AddSubview(back);
    // Added last, so it lies on top and is asked before the view behind it.
    window->AddSubview(front);
    EXPECT_EQ(window->HitTest({120, 120}), front.get());
    front->SetHidden(true);
    EXPECT_EQ(window->HitTest({120, 120}), back.get());
    front->SetHidden(false);
    front->SetAlpha(0.005);
    EXPECT_EQ(window->HitTest({120, 120}), back.get());
    // The limit is inclusive: at 0.01 a view still takes touches, at 0.005 it does not.
    front->SetAlpha(0.01);
    EXPECT_EQ(window->HitTest({120, 120}), front.get());
    front->SetUserInteractionEnabled(false);
    EXPECT_EQ(window->HitTest({120, 120}), back.get());
    // Outside the window there is no view to hit, not even the window itself.
    EXPECT_EQ(window->HitTest({400, 120}), nullptr);
    // A label is not interactive: a touch on it goes to what lies below.
    auto label = std::make_shared<Label>(Rect::Make(0, 0, 320, 480));
    window->AddSubview(label);
    EXPECT_EQ(window->HitTest({10, 10}), back.get());
}

TEST(ControlTest, TapSendsTouchDownThenUpInsideOnlyToReachableButtons) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto button = std::make_shared<Button>(Rect::Make(10, 10, 100, 44));
    button->SetTitle("OK");
    button->SetTitle("Pressed", ControlState::kHighlighted);
    window->AddSubview(button);
    std::vector<std::string> events;
    // Its address alone serves as the key under which the target is added and later removed; the
    // value is not used.
    const int owner = 0;
    // One target can cover several events; the handler is called once per event and receives that
    // single event, not the combined mask.
    button->AddTarget(&owner, ControlEvent::kTouchDown | ControlEvent::kTouchUpInside, [&](Control& sender, uint32_t event) {
        events.push_back((event == ControlEvent::kTouchDown ? "down:" : "up:") + static_cast<Button&>(sender).CurrentTitle());
    });
    EXPECT_TRUE(Tap(*button));
    // The titles reveal the state at each moment: the button is highlighted when touch down is
    // sent, and the highlight is already gone when touch up inside arrives.
    EXPECT_EQ(events, (std::vector<std::string>{"down:Pressed", "up:OK"}));

    events.clear();
    button->SetHidden(true);
    EXPECT_FALSE(Tap(*button));
    button->SetHidden(false);
    button->SetEnabled(false);
    EXPECT_FALSE(Tap(*button));
    // A disabled control takes no touch: the finger reaches what lies under it.
    EXPECT_EQ(window->HitTest({20, 20}), window.get());
    // Touches the spot directly, without the help of Tap; the empty event list at the end shows
    // that the disabled button did not react.
    TouchAt(*window, {20, 20});
    button->SetEnabled(true);
    // Covers the whole button, which spans y 10 to 54, so the touch lands on this view even though
    // it has no handler.
    auto cover = std::make_shared<View>(Rect::Make(0, 0, 320, 100));
    window->AddSubview(cover);
    EXPECT_FALSE(Tap(*button));
    cover->RemoveFromSuperview();
    // In no window, so there is nothing to send the touch through.
    auto detached = std::make_shared<Button>(Rect::Make(0, 0, 10, 10));
    EXPECT_FALSE(Tap(*detached));
    EXPECT_TRUE(events.empty());
    button->RemoveTargets(&owner);
    EXPECT_EQ(button->TargetCount(), 0u);
}

TEST(ControlTest, AButtonRemovingAndReleasingItselfInItsActionStaysValid) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto button = std::make_shared<Button>(Rect::Make(10, 10, 100, 44));
    window->AddSubview(button);
    Button* raw = button.get();
    int later = 0;
    // Watches the button without keeping it alive, which a shared pointer would do.
    std::weak_ptr<View> watch = button;
    // Taking itself out of the window drops the last outside reference, yet the handler goes on to
    // use the sender. The sending side must therefore hold the button until its handlers have
    // returned.
    button->AddTarget(nullptr, ControlEvent::kTouchUpInside, [&](Control& sender, uint32_t) {
        sender.RemoveFromSuperview();  // the window held it last
        // The second target was added with this pointer as its owner, so this removes it while the
        // event is still being delivered; delivery must notice and skip it.
        sender.RemoveTargets(raw);
    });
    button->AddTarget(raw, ControlEvent::kTouchUpInside, [&](Control&, uint32_t) { ++later; });
    // From here the window is the sole owner, and the raw pointer is valid just until the tap
    // ends.
    button.reset();
    EXPECT_TRUE(Tap(*raw));
    EXPECT_EQ(later, 0);  // the second target was removed by the first
    // Whatever kept the button alive during the tap has let go of it afterwards.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(window->Subviews().empty());
}

TEST(ViewTreeTest, AViewOutlivingItsParentIsLeftWithoutOne) {
    auto child = std::make_shared<View>(Rect::Make(0, 0, 10, 10));
    {
        auto parent = std::make_shared<View>(Rect::Make(0, 0, 100, 100));
        parent->AddSubview(child);
        EXPECT_EQ(child->Superview(), parent.get());
    }
    // A dying parent has to clear this pointer in its children, since it does not own the parent
    // and would otherwise dangle.
    EXPECT_EQ(child->Superview(), nullptr);
    child->RemoveFromSuperview();  // nothing to leave, and no freed parent touched
    auto next = std::make_shared<View>(Rect::Make(0, 0, 100, 100));
    next->AddSubview(child);
    EXPECT_EQ(next->Subviews().size(), 1u);
}

TEST(ViewTreeTest, FindAndDump) {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto panel = std::make_shared<View>(Rect::Make(0, 20, 320, 460));
    panel->SetOutletName("panel");
    auto title = std::make_shared<Label>(Rect::Make(10, 10, 300, 30));
    // The quotes are there to show that the dump escapes them.
    title->SetText("News \"feed\"");
    title->SetFont(Font::WithName("Helvetica-Bold", 16));
    auto button = std::make_shared<Button>(Rect::Make(10, 50, 80, 44));
    button->SetTitle("Back");
    button->SetTag(22);
    button->SetEnabled(false);
    window->AddSubview(panel);
    panel->AddSubview(title);
    panel->AddSubview(button);
    EXPECT_EQ(FindByText(*window, "Back"), button.get());
    EXPECT_EQ(FindByOutlet(*window, "panel"), panel.get());
    EXPECT_EQ(window->ViewWithTag(22), button.get());
    EXPECT_EQ(button->GetWindow(), window.get());
    // Two spaces of indent per level, children in the order they were added. Tag, outlet and the
    // disabled mark appear just where they were set here, so ordinary views stay short.
    EXPECT_EQ(DumpTree(*window),
              "Window {0, 0, 320, 480}\n"
              "  View {0, 20, 320, 460} outlet=panel\n"
              "    Label {10, 10, 300, 30} text=\"News \\\"feed\\\"\" font=Helvetica-Bold/16\n"
              "    Button {10, 50, 80, 44} tag=22 disabled title=\"Back\"\n");
}

TEST(TextMetricsTest, SizesEqualPythonPangosTable) {
    TextMetrics metrics;
    ASSERT_TRUE(metrics.IsReady());
    std::ifstream table(QZ_TEST_DATA_DIR "/platform/uikit/text_sizes.txt");
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        // Splitting on the bar drops an empty last column, and a bar inside the text would shift
        // the columns; both are caught by the count of ten.
        for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 10u) << line;
        const Font font{fields[1], std::stod(fields[3]), fields[2] == "1"};
        // These are converted for every kind of row, and std::stod throws on an empty field, so
        // unused columns still need a number.
        const double width = std::stod(fields[4]), height = std::stod(fields[5]), minimum = std::stod(fields[7]);
        const auto mode = LineBreakMode(std::stoi(fields[6]));
        std::string ours;
        if (fields[0] == "line") {
            const Size size = metrics.SizeWithFont(fields[8], font);
            // The casts cut off fractions, so the table holds whole widths and heights.
            ours = std::to_string(int(size.width)) + " " + std::to_string(int(size.height));
        } else if (fields[0] == "wrap") {
            const Size size = metrics.SizeWithFont(fields[8], font, Size{width, height}, mode);
            ours = std::to_string(int(size.width)) + " " + std::to_string(int(size.height));
        } else {
            double actual = 0;
            // Remaining rows fit one line into a width by reducing the font size down to the
            // minimum; the size finally used comes back through the pointer and is compared as the
            // third number.
            const Size size = metrics.SizeWithFont(fields[8], font, minimum, &actual, width, mode);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%d %d %g", int(size.width), int(size.height), actual);
            ours = buffer;
        }
        EXPECT_EQ(ours, fields[9]) << line;
        ++rows;
    }
    // Without a floor, a missing or empty table would skip the loop and pass.
    EXPECT_GE(rows, 10);
}

// The metrics of one fonts file share their fonts within a thread: each keeps them however the
// others, or the thread that made it, end; a missing file is tried again.
TEST(TextMetricsTest, MetricsOutliveTheOthersOfTheirFileAndTheirThread) {
    const Font font{"Helvetica", 17, true};
    Size expected;
    {
        TextMetrics first;
        ASSERT_TRUE(first.IsReady());
        expected = first.SizeWithFont("Invites", font);
        // Rules out a zero width, with which the later comparisons could agree without measuring
        // anything.
        ASSERT_GT(expected.width, 0);
    }
    auto second = std::make_unique<TextMetrics>();
    auto third = std::make_unique<TextMetrics>();
    // The third object was made while the second existed and must go on measuring after it is
    // gone.
    second.reset();
    EXPECT_EQ(third->SizeWithFont("Invites", font), expected);
    std::unique_ptr<TextMetrics> made;
    // The object is created and used in a thread that has ended by the time it is used again
    // below; the join also makes reading the pointer here well ordered.
    std::thread([&] {
        made = std::make_unique<TextMetrics>();
        EXPECT_EQ(made->SizeWithFont("Invites", font), expected);
    }).join();
    EXPECT_EQ(made->SizeWithFont("Invites", font), expected);
    // Asked twice, so that a first failure is not remembered as a usable entry for the second.
    EXPECT_FALSE(TextMetrics("/nonexistent/fonts.conf").IsReady());
    EXPECT_FALSE(TextMetrics("/nonexistent/fonts.conf").IsReady());
}

}  // namespace
