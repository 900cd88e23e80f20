// The program's view layer as the window's pointer meets it: every visible window, the game's own
// among them, in window-level order.
#include "app/ViewLayer.h"

#include <gtest/gtest.h>

#include "platform/uikit/TableView.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::UI;

struct Layer {
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    QZ::Platform::Foundation::FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    Application application{foundation};
    std::shared_ptr<Window> game = std::make_shared<Window>(Rect::Make(0, 0, 480, 320));
    ZORBMQ::ViewLayer layer{application, *game};
    Layer() { application.MakeKeyAndVisible(game); }
    // A button in the window, counting its taps into `taps`.
    std::shared_ptr<Button> AddButton(Window& window, const Rect& frame, std::vector<std::string>& taps, std::string name) {
        auto button = std::make_shared<Button>(frame);
        button->AddTarget(nullptr, ControlEvent::kTouchUpInside, [&taps, name](Control&, uint32_t) { taps.push_back(name); });
        window.AddSubview(button);
        return button;
    }
    bool Click(float x, float y) {
        const bool taken = layer.PointerDown(x, y);
        layer.PointerUp(x, y);
        return taken;
    }
};

TEST(ViewLayerTest, TheGamesBubbleTakesItsClicksAndItsWindowLeavesTheRestToTheGame) {
    Layer f;
    std::vector<std::string> taps;
    f.AddButton(*f.game, Rect::Make(10, 10, 60, 40), taps, "bubble");
    EXPECT_TRUE(f.Click(30, 30));
    EXPECT_FALSE(f.Click(300, 200));  // the game window's own background: the game's touch
    EXPECT_EQ(taps, (std::vector<std::string>{"bubble"}));
}

TEST(ViewLayerTest, WindowsAreHitFromTheHighestLevelDown) {
    Layer f;
    std::vector<std::string> taps;
    auto low = std::make_shared<Window>(Rect::Make(0, 0, 480, 320));
    auto high = std::make_shared<Window>(Rect::Make(0, 0, 480, 320));
    high->SetWindowLevel(2);
    f.application.MakeKeyAndVisible(high);
    f.application.MakeKeyAndVisible(low);  // shown later, the key window, but of a lower level
    f.AddButton(*low, Rect::Make(0, 0, 100, 100), taps, "low");
    f.AddButton(*high, Rect::Make(50, 50, 100, 100), taps, "high");
    f.AddButton(*f.game, Rect::Make(0, 0, 480, 320), taps, "game");
    f.Click(75, 75);
    f.Click(25, 25);
    f.Click(300, 300);
    high->SetHidden(true);
    f.Click(75, 75);
    EXPECT_EQ(taps, (std::vector<std::string>{"high", "low", "game", "low"}));
    const std::vector<Window*> order = f.application.VisibleWindows();
    EXPECT_EQ(order, (std::vector<Window*>{f.game.get(), low.get()}));
}

// The moves of a press go to the window it began in, and the wheel to the scroll view under it.
TEST(ViewLayerTest, PointerDragsAndWheelsAScrollViewOfAWindow) {
    Layer f;
    auto scroll = std::make_shared<ScrollView>(Rect::Make(0, 0, 200, 100));
    scroll->SetContentSize({200, 1000});
    scroll->AddSubview(std::make_shared<View>(Rect::Make(0, 0, 200, 1000)));
    f.game->AddSubview(scroll);
    EXPECT_TRUE(f.layer.PointerDown(100, 90));
    EXPECT_TRUE(f.layer.PointerMoved(100, 60));
    EXPECT_TRUE(f.layer.PointerMoved(100, 30));
    EXPECT_TRUE(f.layer.PointerUp(100, 30));
    EXPECT_EQ(scroll->ContentOffset().y, 60);
    EXPECT_TRUE(f.layer.PointerWheel(100, 50, 40));
    EXPECT_EQ(scroll->ContentOffset().y, 100);
    EXPECT_FALSE(f.layer.PointerWheel(300, 50, 40));
    EXPECT_FALSE(f.layer.PointerMoved(100, 10));  // no press on
}

}  // namespace
