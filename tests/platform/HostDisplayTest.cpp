// The display module over the real renderers and graphics contexts, as the program installs them.

#include <gtest/gtest.h>

#include <vector>

#include "framework/display/Display.h"
#include "framework/display/EAGLView.h"
#include "graphics/DisplayContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "platform/shell/Screen.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

// Installs the screen bounds and the graphics context factory before Init, and shuts the display
// down before the factory is cleared. The factory setting outlives a test, hence the reset to
// null. The display holds pointers to the view, the system and the module info, so it is declared
// last and destroyed first.
class HostDisplayTest : public ::testing::Test {
protected:
    HostDisplayTest() {
        QZ::Platform::SetMainScreenBounds(16, 8);
        SetGraphicsContextFactory(&QZ::Graphics::DisplayContextFactory());
        mDisplay.Init(&mSystem, &mInfo, mSystem.GetAllocator());
    }
    ~HostDisplayTest() override {
        mDisplay.Shutdown();
        SetGraphicsContextFactory(nullptr);
    }

    QZTest::FakeSystem mSystem;
    ModuleInfo mInfo{kDisplayModuleId, 0, "Display0", "display 0", 0};
    EAGLView mView{16, 8, true};
    DisplayIos mDisplay{&mView};
};

TEST_F(HostDisplayTest, ContextTypesFollowTheViewApi) {
    ASSERT_TRUE(mDisplay.CreateView(kDisplayApiOpenGLES11));
    // On an OpenGL ES 1.1 view types 1, 3 and 5 are refused, and those refusals must not keep type
    // 2 from succeeding afterwards.
    EXPECT_FALSE(mDisplay.CreateGraphics(1)) << "needs API 1";
    EXPECT_FALSE(mDisplay.CreateGraphics(3));
    EXPECT_FALSE(mDisplay.CreateGraphics(5)) << "needs API 6";
    ASSERT_TRUE(mDisplay.CreateGraphics(2));
    // The cast is unchecked: the name asked for has to match the type it is cast to.
    auto* gl = static_cast<QZ::Graphics::IOpenGLES11*>(mDisplay.GetGraphicsInterface("QZ::Graphics::IOpenGLES11"));
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(mDisplay.GetGraphicsInterface("QZ::Graphics::IOpenGLES20"), nullptr);

    // The game's drawing reaches the view's framebuffer.
    QZ::Platform::ESRenderer* renderer = mView.GetRenderer();
    renderer->BeginRender();
    gl->glViewport(0, 0, 16, 8);
    gl->glClearColor(0, 0, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(renderer->ReadPixels(rgba, width, height));
    renderer->EndRender();
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 255}));

    // The graphics go before the view they were created on. The new view uses the other API, so
    // type 2, accepted above, is now refused.
    mDisplay.ReleaseGraphics();
    mDisplay.DestroyView();
    ASSERT_TRUE(mDisplay.CreateView(kDisplayApiOpenGLES20));
    EXPECT_FALSE(mDisplay.CreateGraphics(2)) << "an OpenGL ES 1.1 context on an OpenGL ES 2.0 view";
}

}  // namespace
