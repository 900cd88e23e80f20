/*
 * Renders small window trees into memory and probes single pixels of the result. The tests build a
 * window of views with known places and colours, call Render, and read the last drawn frame
 * through PixelAt or Pixels. Render answers whether it drew: with an unchanged tree it returns
 * false, unless a visible wheel is turning and its clock has moved. A test that expects a new
 * frame must therefore change something between two calls.
 */
#include "platform/uikit/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TableView.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::UI;

std::shared_ptr<View> Box(const Rect& frame, const Color& color) {
    auto view = std::make_shared<View>(frame);
    view->SetBackgroundColor(color);
    return view;
}

// Pixels run row by row from the top left, four bytes each: red, green, blue, alpha.
std::shared_ptr<Image> Solid(int w, int h, std::vector<uint8_t> rgba) { return Image::FromPixels(w, h, std::move(rgba)); }

// Alpha is not compared. The tolerance is for blended colours, where rounding may differ.
void ExpectColor(const Renderer& renderer, int x, int y, std::vector<int> rgb, int tolerance = 0) {
    const std::vector<uint8_t> p = renderer.PixelAt(x, y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(int(p[size_t(i)]), rgb[size_t(i)], tolerance) << "at " << x << "," << y << " channel " << i;
}

TEST(RendererTest, ProbePointsOfAFixture) {
    TextMetrics text;
    Renderer renderer(text);
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 100, 100));
    window->SetBackgroundColor(Color::White());
    window->AddSubview(Box(Rect::Make(10, 10, 20, 20), {1, 0, 0, 1}));
    auto half = Box(Rect::Make(40, 10, 20, 20), {0, 0, 1, 1});
    // Over white this leaves 255 * 0.5 = 127.5 of red and green, hence the tolerance of 1 at its
    // probe.
    half->SetAlpha(0.5);
    window->AddSubview(half);
    auto hidden = Box(Rect::Make(70, 10, 20, 20), {0, 1, 0, 1});
    hidden->SetHidden(true);
    window->AddSubview(hidden);
    // Transparent itself. Its child reaches from (20, 50) to (50, 80) in the window, but only the
    // part inside this box, up to (30, 60), may show.
    auto clip = Box(Rect::Make(10, 40, 20, 20), {1, 1, 1, 0});
    clip->SetClipsToBounds(true);
    clip->AddSubview(Box(Rect::Make(10, 10, 30, 30), {0, 0, 0, 1}));
    window->AddSubview(clip);
    // Centred on (70, 60). A quarter turn about that point makes it cover x 67 to 73 and y 45 to
    // 75, so (70, 48) lies on it, while (80, 60), which the unturned bar would cover, does not.
    auto turned = Box(Rect::Make(55, 57, 30, 6), {1, 0, 1, 1});
    turned->SetTransform(AffineTransform::Rotation(M_PI / 2));
    window->AddSubview(turned);
    auto picture = std::make_shared<ImageView>(Rect::Make(40, 70, 20, 20));
    // Red and green above blue and white; scaled up, each pixel fills a 10 by 10 square, and the
    // probes hit the middles.
    picture->SetImage(Solid(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    window->AddSubview(picture);
    auto label = std::make_shared<Label>(Rect::Make(70, 80, 20, 10));
    label->SetText("WWWWWW");
    label->SetFont(Font::BoldSystemFont(20));
    window->AddSubview(label);
    auto button = std::make_shared<Button>(Rect::Make(0, 90, 30, 10));
    button->SetBackgroundImage(Solid(1, 1, {255, 0, 0, 255}));
    button->SetBackgroundImage(Solid(1, 1, {0, 255, 0, 255}), ControlState::kHighlighted);
    window->AddSubview(button);

    ASSERT_TRUE(renderer.Render(*window));
    ExpectColor(renderer, 15, 15, {255, 0, 0});
    ExpectColor(renderer, 45, 15, {127, 127, 255}, 1);
    ExpectColor(renderer, 75, 15, {255, 255, 255});          // hidden
    ExpectColor(renderer, 25, 55, {0, 0, 0});                // inside the clip
    ExpectColor(renderer, 35, 65, {255, 255, 255});          // clipped away
    ExpectColor(renderer, 70, 48, {255, 0, 255});            // the turned bar stands upright
    ExpectColor(renderer, 80, 60, {255, 255, 255});
    ExpectColor(renderer, 45, 75, {255, 0, 0});              // the image, scaled up
    ExpectColor(renderer, 55, 75, {0, 255, 0});
    ExpectColor(renderer, 45, 85, {0, 0, 255});
    // Scans the label's frame and a margin around it for text that is too large for the frame.
    // Only red is tested: the foot of the turned bar reaches row 74, but magenta has full red and
    // so does not count as ink.
    int inkInside = 0;
    for (int y = 74; y < 100; ++y) {
        for (int x = 64; x < 100; ++x) {
            const bool inFrame = x >= 70 && x < 90 && y >= 80 && y < 90;
            const auto p = renderer.PixelAt(x, y);
            if (inFrame) inkInside += p[0] < 128;
            else EXPECT_EQ(p[0], 255) << "label ink at " << x << "," << y;
        }
    }
    // Keeps the loop from passing merely because no text was drawn.
    EXPECT_GT(inkInside, 10);
    ExpectColor(renderer, 15, 95, {255, 0, 0});
    const QZTest::TempDir dir;
    EXPECT_TRUE(renderer.WritePng(dir / "frame.png"));
    // A PNG file opens with a fixed signature whose second byte is the letter P.
    EXPECT_EQ(QZTest::ReadFileBytes(dir / "frame.png").at(1), 'P');

    // Nothing changed: nothing drawn. A state change draws again.
    EXPECT_FALSE(renderer.Render(*window));
    EXPECT_EQ(renderer.DrawCount(), 1u);
    button->SetHighlighted(true);
    EXPECT_TRUE(renderer.Render(*window));
    ExpectColor(renderer, 15, 95, {0, 255, 0});
    button->SetHighlighted(false);
    // No image was set for the disabled state, so the red one is used; at 35 percent over white,
    // green and blue come to 255 * 0.65 = 166.
    button->SetEnabled(false);
    EXPECT_TRUE(renderer.Render(*window));
    ExpectColor(renderer, 15, 95, {255, 166, 166}, 2);  // a disabled button is drawn faint
}

TEST(RendererTest, CustomViewsDrawThroughDrawRect) {
    struct Cross final : CustomView {
        using CustomView::CustomView;
        mutable int mCalls = 0;
        void DrawRect(DrawContext& context, const Rect& rect) const override {
            ++mCalls;
            (void)context;
            (void)rect;
        }
    };
    TextMetrics text;
    Renderer renderer(text);
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 10, 10));
    auto cross = std::make_shared<Cross>(Rect::Make(0, 0, 10, 10));
    window->AddSubview(cross);
    renderer.Render(*window);
    renderer.Render(*window);
    EXPECT_EQ(cross->mCalls, 1);
    // Marks the view as changed although none of its properties did, which makes the next Render
    // call DrawRect again.
    cross->SetNeedsDisplay();
    renderer.Render(*window);
    EXPECT_EQ(cross->mCalls, 2);
}

// A scroll view or table shows its content only inside its bounds, moved by its offset: a header
// above the content (a pull-to-update header) never covers the bar above the table.
TEST(RendererTest, ScrollViewsAndTablesClipTheirContentAtItsOffset) {
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table);
        TextMetrics text;
        Renderer renderer(text);
        auto window = std::make_shared<Window>(Rect::Make(0, 0, 100, 120));
        window->SetBackgroundColor(Color::White());
        window->AddSubview(Box(Rect::Make(0, 0, 100, 40), {0, 1, 0, 1}));  // the bar above
        std::shared_ptr<ScrollView> scroll = table ? std::make_shared<TableView>(Rect::Make(0, 40, 100, 50))
                                                   : std::make_shared<ScrollView>(Rect::Make(0, 40, 100, 50));
        EXPECT_TRUE(scroll->ClipsToBounds());
        // Content rows -30 to 0 fall on window rows 10 to 40, over the bar. The scroll view is
        // added after the bar, so without clipping the header would hide it at row 20.
        scroll->AddSubview(Box(Rect::Make(0, -30, 100, 30), {1, 0, 0, 1}));  // the header
        // Falls on window rows 100 to 120, below the view's end at 90; the offset of 60 set later
        // lifts it to 40, the view's top.
        scroll->AddSubview(Box(Rect::Make(0, 60, 100, 20), {0, 0, 1, 1}));
        scroll->SetContentSize({100, 200});
        window->AddSubview(scroll);
        ASSERT_TRUE(renderer.Render(*window));
        ExpectColor(renderer, 50, 20, {0, 255, 0});
        ExpectColor(renderer, 50, 100, {255, 255, 255});  // the content below the table is cut
        scroll->SetContentOffset({0, 60});
        ASSERT_TRUE(renderer.Render(*window));
        ExpectColor(renderer, 50, 45, {0, 0, 255});
        ExpectColor(renderer, 50, 100, {255, 255, 255});
    }
}

// A highlighted label draws in its highlighted text colour, and in its text colour without one.
TEST(RendererTest, AHighlightedLabelDrawsInItsHighlightedColour) {
    TextMetrics text;
    Renderer renderer(text);
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 60, 30));
    window->SetBackgroundColor(Color::White());
    auto label = std::make_shared<Label>(Rect::Make(0, 0, 60, 30));
    label->SetText("\u2588\u2588\u2588");  // full blocks: solid ink in the middle
    label->SetFont(Font::SystemFont(24));
    label->SetTextColor({1, 0, 0, 1});
    window->AddSubview(label);
    // Renders first so that the pixel shows the label's latest state. The answer is ignored, since
    // a step may leave nothing new to draw.
    auto middle = [&] {
        renderer.Render(*window);
        const std::vector<uint8_t> p = renderer.PixelAt(15, 15);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(middle(), (std::vector<int>{255, 0, 0}));
    label->SetHighlighted(true);
    EXPECT_EQ(middle(), (std::vector<int>{255, 0, 0}));  // no highlighted colour: the text colour
    // The label is already highlighted when this colour arrives, so setting it has to bring a
    // redraw by itself.
    label->SetHighlightedTextColor({0, 0, 1, 1});
    EXPECT_EQ(middle(), (std::vector<int>{0, 0, 255}));
    label->SetHighlighted(false);
    EXPECT_EQ(middle(), (std::vector<int>{255, 0, 0}));
}

// A pressed button shows its pressed face, or, without one, its face darkened where it is drawn;
// the window around it stays as it was.
TEST(RendererTest, APressedButtonDarkensAFaceWithoutItsOwnPressedImage) {
    TextMetrics text;
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 60, 20));
    window->SetBackgroundColor(Color::White());
    auto plain = std::make_shared<Button>(Rect::Make(0, 0, 20, 20));
    // Stretched to 20 points, the opaque pixel covers x 0 to 10 and the clear one 10 to 20; the
    // probes at 5 and 15 are in their middles.
    plain->SetBackgroundImage(Solid(2, 1, {200, 100, 0, 255, 0, 0, 0, 0}));  // right half transparent
    auto own = std::make_shared<Button>(Rect::Make(30, 0, 20, 20));
    own->SetBackgroundImage(Solid(1, 1, {255, 0, 0, 255}));
    own->SetBackgroundImage(Solid(1, 1, {0, 255, 0, 255}), ControlState::kHighlighted);
    window->AddSubview(plain);
    window->AddSubview(own);
    Renderer up(text), down(text);
    ASSERT_TRUE(up.Render(*window));
    ExpectColor(up, 5, 10, {200, 100, 0});
    plain->SetHighlighted(true);
    own->SetHighlighted(true);
    ASSERT_TRUE(down.Render(*window));
    // The face is taken to 65 percent: 200 becomes 130 and 100 becomes 65.
    ExpectColor(down, 5, 10, {130, 65, 0}, 2);
    ExpectColor(down, 15, 10, {255, 255, 255});  // the transparent half shows the window, not a shadow
    ExpectColor(down, 40, 10, {0, 255, 0});
}

// A turning wheel moves on with the run loop's clock, a still screen draws once however long it
// stays, and so does a wheel that is stopped or hidden.
TEST(RendererTest, ATurningWheelMovesWithTheClockAndNothingElseDoes) {
    TextMetrics text;
    QZ::Platform::RunLoop loop;
    // Time now moves only through Advance, so the frames do not depend on how fast the test runs.
    loop.UseVirtualClock(1767000000);
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 60, 60));
    window->SetBackgroundColor({0.1, 0.1, 0.2, 1});
    auto wheel = std::make_shared<ActivityIndicatorView>(Rect::Make(5, 5, 50, 50));
    wheel->SetStyle(ActivityIndicatorStyle::kWhiteLarge);
    window->AddSubview(wheel);
    Renderer renderer(text);
    renderer.SetClock(loop.GetClock());
    const char* folder = std::getenv("QZ_PNG_DIR");

    wheel->StartAnimating();
    ASSERT_TRUE(renderer.Render(*window));
    const std::vector<uint8_t> first = renderer.Pixels();
    if (folder) renderer.WritePng(std::string(folder) + "/wheel-1.png");
    EXPECT_FALSE(renderer.Render(*window));  // no time went by
    loop.Advance(0.1);
    ASSERT_TRUE(renderer.Render(*window));
    EXPECT_NE(renderer.Pixels(), first);
    if (folder) renderer.WritePng(std::string(folder) + "/wheel-2.png");

    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "stopped");
        if (hide) {
            wheel->StartAnimating();
            wheel->SetHidden(true);
        } else {
            wheel->StopAnimating();
            // Stopping hides the wheel, so it is shown again here; otherwise this case would only
            // repeat the hidden one.
            wheel->SetHidden(false);
        }
        // Takes up the state change made above, so that draws counted from here on could come only
        // from the clock.
        renderer.Render(*window);
        const uint64_t draws = renderer.DrawCount();
        // Twelve steps of 0.05 make 0.6 seconds, six times the step that made the turning wheel
        // redraw.
        for (int i = 0; i < 12; ++i) {
            loop.Advance(0.05);
            EXPECT_FALSE(renderer.Render(*window));
        }
        EXPECT_EQ(renderer.DrawCount(), draws);
    }
}

}  // namespace
