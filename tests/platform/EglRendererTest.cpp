/*
 * Draws through real OpenGL ES contexts with no window and checks the results by reading pixels
 * and the current EGL context back. One templated routine runs the same frame for both APIs:
 * create, resize, clear, read back, destroy. The other tests cover which context is current when a
 * second renderer dies or a working context is in use.
 */
#include "platform/gl/EglRenderer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "platform/gl/EglConnection.h"

namespace {

using QZ::Platform::EglRenderer;
using QZ::Platform::GLLayer;

void Clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A failed ASSERT returns from this function only, so the test still goes on to the other API.
template <typename Renderer>
void CheckFrames(const char* name) {
    SCOPED_TRACE(name);
    auto renderer = Renderer::Create();
    ASSERT_TRUE(renderer) << "no OpenGL ES context on the surfaceless display";
    EXPECT_EQ(eglGetCurrentContext(), renderer->GetMainContext());

    // A second size replaces the first, depth buffer included (the framebuffer stays complete).
    EXPECT_TRUE(renderer->ResizeFromLayer(GLLayer{64, 32, 0}));
    EXPECT_TRUE(renderer->ResizeFromLayer(GLLayer{20, 40, 0}));
    EXPECT_EQ(renderer->GetBackingWidth(), 20);
    EXPECT_EQ(renderer->GetBackingHeight(), 40);

    renderer->BeginRender();
    glViewport(0, 0, 20, 40);
    glClearColor(0, 0, 0, 1);
    // The whole framebuffer turns black first, which gives the bottom half a known colour to
    // compare.
    glClear(GL_COLOR_BUFFER_BIT);
    // Only the top half turns red: the read pixels come top row first.
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom, so y 20 to 39 is the upper half of the 40 rows. glClear
    // obeys the scissor box, not the viewport.
    glScissor(0, 20, 20, 20);
    Clear(1, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(renderer->ReadPixels(rgba, width, height));
    renderer->EndRender();
    ASSERT_EQ(width, 20u);
    ASSERT_EQ(height, 40u);
    ASSERT_EQ(rgba.size(), 20u * 40u * 4u);
    const uint8_t* top = rgba.data();
    // The last pixel, row 39 and column 19: byte (780 + 19) * 4 = 3196 of 3200.
    const uint8_t* bottom = rgba.data() + (39 * 20 + 19) * 4;
    EXPECT_EQ((std::vector<uint8_t>{top[0], top[1], top[2], top[3]}), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<uint8_t>{bottom[0], bottom[1], bottom[2], bottom[3]}),
              (std::vector<uint8_t>{0, 0, 0, 255}));
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(depthBits, 16);

    // Destroyed while current: no context is left current.
    renderer.reset();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(EglRendererTest, OffscreenFramebufferOfBothApis) {
    CheckFrames<QZ::Platform::ES1Renderer>("OpenGL ES 1.1");
    CheckFrames<QZ::Platform::ES2Renderer>("OpenGL ES 2.0");
}

TEST(EglRendererTest, DestroyingAnotherRendererKeepsTheCurrentOne) {
    auto first = QZ::Platform::ES1Renderer::Create();
    auto second = QZ::Platform::ES2Renderer::Create();
    ASSERT_TRUE(first && second);
    // Create leaves its own context current, so the first renderer has to take over from the
    // second before that one is destroyed.
    first->BeginRender();
    second.reset();
    EXPECT_EQ(eglGetCurrentContext(), first->GetMainContext());
}

TEST(EglRendererTest, SecondaryThreadDrawsThroughASharedContext) {
    auto renderer = QZ::Platform::ES1Renderer::Create();
    ASSERT_TRUE(renderer);
    renderer->InitSecondaryThread();
    EXPECT_NE(renderer->GetWorkingContext(), renderer->GetMainContext());
    EXPECT_EQ(eglGetCurrentContext(), renderer->GetWorkingContext());
    EXPECT_TRUE(renderer->ResizeFromLayer(GLLayer{8, 8, 0}));
    // Both contexts go with the renderer.
    renderer.reset();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

}  // namespace
