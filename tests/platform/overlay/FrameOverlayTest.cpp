/*
 * Lays a small view-layer image over GL frames with FrameOverlay, reads the pixels back, and
 * compares the GL state before and after the drawing. One template runs the same steps for OpenGL
 * ES 1 and ES 2, first without a window and then over an X11 window. For the window the test
 * starts Xvfb and then its own program again as a child, which finds the display's name in its
 * environment and reports back through its exit code. The child also checks when an unchanged
 * frame is left unpresented.
 */
#include "platform/gl/overlay/FrameOverlay.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/EglRenderer.h"
#include "platform/uikit/Renderer.h"
#include "platform/x11/X11Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"


namespace {

using namespace QZ::Platform;

// GLES/gl.h is the ES 1 header, which lacks these names, so they are given here by value.
constexpr GLenum kCurrentProgram = 0x8B8D;
constexpr GLenum kFramebufferBinding = 0x8CA6;  // also the OES extension's
constexpr GLenum kBlendSrcRgb = 0x80C9;
constexpr GLenum kBlendDstRgb = 0x80C8;
// The boxes of ViewLayerImage cover columns 0 to 15 and 24 to 39 of rows 0 to 15, so this size
// leaves bare background to the right of them and below.
constexpr int kWidth = 48;
constexpr int kHeight = 32;

// The part of the game's state the overlay must leave alone.
struct GameState {
    GLint mTexture = 0, mBlendSrc = 0, mBlendDst = 0, mProgram = 0, mFramebuffer = 0;
    GLboolean mBlend = GL_FALSE;
    std::array<GLint, 4> mViewport{};
    std::array<GLfloat, 16> mModelview{}, mProjection{};

    // The two APIs differ in what can be asked. ES 1 has matrices and a single blend function; ES
    // 2 has programs and separate blend functions for colour and alpha. Fields that do not apply
    // stay at zero, so they are equal on both sides of a comparison.
    static GameState Read(int api) {
        GameState s;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.mTexture);
        glGetIntegerv(api == 1 ? GL_BLEND_SRC : kBlendSrcRgb, &s.mBlendSrc);
        glGetIntegerv(api == 1 ? GL_BLEND_DST : kBlendDstRgb, &s.mBlendDst);
        s.mBlend = glIsEnabled(GL_BLEND);
        glGetIntegerv(kFramebufferBinding, &s.mFramebuffer);
        glGetIntegerv(GL_VIEWPORT, s.mViewport.data());
        if (api == 1) {
            glGetFloatv(GL_MODELVIEW_MATRIX, s.mModelview.data());
            glGetFloatv(GL_PROJECTION_MATRIX, s.mProjection.data());
        } else {
            glGetIntegerv(kCurrentProgram, &s.mProgram);
        }
        return s;
    }
    // The default compares all the members, so a field added to the struct joins the check by
    // itself once Read fills it.
    bool operator==(const GameState&) const = default;
};

// A view-layer window as the program would show it: an opaque red box, a half-transparent blue
// one, nothing elsewhere.
std::vector<uint8_t> ViewLayerImage() {
    UI::TextMetrics text;
    UI::Renderer renderer(text);
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, kWidth, kHeight));
    auto red = std::make_shared<UI::View>(UI::Rect::Make(0, 0, 16, 16));
    red->SetBackgroundColor({1, 0, 0, 1});
    window->AddSubview(red);
    auto blue = std::make_shared<UI::View>(UI::Rect::Make(24, 0, 16, 16));
    blue->SetBackgroundColor({0, 0, 1, 0.5});
    window->AddSubview(blue);
    renderer.Render(*window);
    // The pixels leave as a vector of their own, since the renderer ends with this function.
    return renderer.Pixels();
}

std::array<int, 4> Pixel(const std::vector<uint8_t>& rgba, int x, int y) {
    // Four bytes a pixel, rows from the top, always kWidth wide: for x 4 and y 28 the offset is
    // (28 * 48 + 4) * 4 = 5392.
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void ExpectNear(const std::array<int, 4>& got, const std::array<int, 4>& want, const char* where) {
    // One step either way allows for rounding: half of 255 is 127.5, which may come out as 127 or
    // 128.
    for (size_t i = 0; i < 4; ++i) EXPECT_LE(std::abs(got[i] - want[i]), 1) << where << " channel " << i;
}

template <typename Renderer>
void OverlayOverGreen(int api, unsigned long window = 0) {
    // Both APIs go through the same lines, so the trace tells which one a failure belongs to.
    SCOPED_TRACE(api);
    auto renderer = Renderer::Create();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->ResizeFromLayer(GLLayer{kWidth, kHeight, window}));
    const std::vector<uint8_t> image = ViewLayerImage();
    FrameOverlay overlay;
    // Two frames: the second reuses the uploaded image.
    for (const bool changed : {true, false}) {
        renderer->BeginRender();
        // The game's frame and some state of its own.
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_BLEND);
        // The blending, the viewport and the matrices are set to unusual values, so a state the
        // overlay changes and does not put back shows up in the comparison. They also show whether
        // it sets its own: with this viewport the boxes would land in an area of 20 by 10.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glViewport(3, 2, 20, 10);
        if (api == 1) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glScalef(0.5f, 2, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslatef(1, 2, 3);
        }
        glClearColor(0, 1, 0, 1);
        // A clear ignores the viewport, so the green fills the frame in spite of the small
        // viewport above.
        glClear(GL_COLOR_BUFFER_BIT);
        const GameState before = GameState::Read(api);

        ASSERT_TRUE(overlay.Draw(*renderer, image.data(), kWidth, kHeight, changed));
        EXPECT_EQ(eglGetCurrentContext(), renderer->GetWorkingContext());
        EXPECT_TRUE(GameState::Read(api) == before);

        std::vector<uint8_t> frame;
        uint32_t width = 0, height = 0;
        // Read before EndRender, because a swap may leave the contents of the back buffer
        // undefined.
        ASSERT_TRUE(renderer->ReadPixels(frame, width, height));
        renderer->EndRender();
        ASSERT_EQ(width, uint32_t{kWidth});
        ExpectNear(Pixel(frame, 4, 4), {255, 0, 0, 255}, "red box");
        // Blue at alpha 0.5 gives 0.5 * 255 of blue and leaves 0.5 * 255 of the green, about 128
        // each. The alpha comes to 0.5 + 0.5 * 1, so the frame stays opaque.
        ExpectNear(Pixel(frame, 30, 8), {0, 128, 128, 255}, "blue at half alpha over green");
        ExpectNear(Pixel(frame, 44, 4), {0, 255, 0, 255}, "right of the boxes");
        ExpectNear(Pixel(frame, 4, 28), {0, 255, 0, 255}, "below the boxes");
        // The box covers 0 to 15 both ways, so this pixel and the next one checked lie on either
        // side of its corner. An image shifted or scaled by a pixel would fail one of them.
        ExpectNear(Pixel(frame, 15, 15), {255, 0, 0, 255}, "the red box's last pixel");
        ExpectNear(Pixel(frame, 16, 16), {0, 255, 0, 255}, "just past it");
        glDeleteTextures(1, &texture);
    }
}

TEST(FrameOverlayTest, LaysTheViewLayerOverTheFrameOfBothApisLeavingTheGameStateAlone) {
    OverlayOverGreen<ES1Renderer>(1);
    OverlayOverGreen<ES2Renderer>(2);
}

// The renderer's context changes when the display rebuilds it: the overlay follows.
TEST(FrameOverlayTest, FollowsANewRenderer) {
    const std::vector<uint8_t> image = ViewLayerImage();
    FrameOverlay overlay;
    for (int round = 0; round < 2; ++round) {
        auto renderer = ES2Renderer::Create();
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(renderer->ResizeFromLayer(GLLayer{kWidth, kHeight, 0}));
        renderer->BeginRender();
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The image is passed as unchanged although this renderer has not seen it. The overlay
        // outlives the renderer of the first round, so it has to notice the new context by itself
        // and upload again.
        ASSERT_TRUE(overlay.Draw(*renderer, image.data(), kWidth, kHeight, false));
        std::vector<uint8_t> frame;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(renderer->ReadPixels(frame, width, height));
        ExpectNear(Pixel(frame, 4, 4), {255, 0, 0, 255}, "red box");
        renderer->EndRender();
    }
}

// The window's surface, in a process of its own (the EGL display is one per process) on an Xvfb
// of the test's own.
constexpr const char* kDisplayVariable = "QZ_OVERLAY_TEST_DISPLAY";

TEST(FrameOverlayTest, LaysTheViewLayerOverAWindowUnderXvfb) {
    QZTest::TempDir dir;
    QZTest::XvfbServer server(dir / "fb", "320x240x24");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    char self[4096];
    // readlink does not end the text with a zero, so one byte is held back for it and written
    // below. The link leads to the running program, so the child is the same build.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    // Appended, not a chain of + on temporaries, which gcc 12 at -O2 takes for out-of-bounds copies.
    std::string variable = kDisplayVariable;
    variable += '=';
    variable += server.Display();
    // The filter names the other suite, so the child does not run this test and start a child of
    // its own.
    const pid_t child = QZTest::SpawnProcess({self, "--gtest_filter=FrameOverlayWindowTest.*"}, {variable});
    ASSERT_GT(child, 0);
    // A gtest program exits with 0 when no test failed, so a failure in the child fails this test
    // too. The guard bounds the wait for a child that hangs.
    EXPECT_EQ(QZTest::ReapProcess(child, QZTest::kHangGuard), 0);
}

// A window's frame that shows just what the window shows already is not presented again, until
// the window's contents are said to be lost.
void StillFramesOverWindow(unsigned long window) {
    auto renderer = ES1Renderer::Create();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->ResizeFromLayer(GLLayer{kWidth, kHeight, window}));
    // Draws one frame of a single colour, red for 1 and blue for 0, and tells whether it was held
    // back as the same as the one shown.
    const auto still = [&](float red) {
        renderer->BeginRender();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(red, 0, 1 - red, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer->EndRender();
        return renderer->LastFrameStill();
    };
    EXPECT_FALSE(still(1)) << "the first frame";
    EXPECT_TRUE(still(1));
    EXPECT_TRUE(still(1));
    EXPECT_FALSE(still(0)) << "a frame that changed";
    EXPECT_TRUE(still(0));
    // This holds for one frame only: the next one is presented though nothing changed, and the one
    // after it is still again.
    renderer->PresentNextFrame();
    EXPECT_FALSE(still(0)) << "the window's contents lost";
    EXPECT_TRUE(still(0));
    // The size is the same as before, but the resize alone is enough for the next frame to be
    // presented.
    ASSERT_TRUE(renderer->ResizeFromLayer(GLLayer{kWidth, kHeight, window}));
    EXPECT_FALSE(still(0)) << "a resized window";
}

// Runs only in the child started above.
TEST(FrameOverlayWindowTest, OverTheWindowSurface) {
    const char* display = std::getenv(kDisplayVariable);
    if (!display) GTEST_SKIP() << "run by LaysTheViewLayerOverAWindowUnderXvfb";
    // The window stays open through the three calls below. Each makes a renderer of its own and
    // drops it on return, which matters because EGL allows one surface at a time on a window.
    auto window = X11Window::Open(display, kWidth, kHeight, "overlay");
    ASSERT_TRUE(window);
    OverlayOverGreen<ES1Renderer>(1, window->GetNativeWindow());
    OverlayOverGreen<ES2Renderer>(2, window->GetNativeWindow());
    StillFramesOverWindow(window->GetNativeWindow());
}


}  // namespace
