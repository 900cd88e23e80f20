/*
 * Draws through an immediate ES 1.1 context and reads back pixels, errors and state to show that
 * calls reach GL. The fixture makes an EGL context, then the graphics context, then an offscreen
 * target, and takes the last two down in reverse order. Tests call through both the interface and
 * the implementing class, which share one GL state. The last two tests cover extension functions
 * the driver names and ones it does not.
 */
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11Impl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace QZ::Graphics;

namespace {

// Even, so that the half-width scissor and the 2x2 texture both split the target on a pixel edge.
constexpr int kSize = 8;

// An immediate OpenGL ES 1.1 context, made the way the display makes it, drawing into an
// offscreen target made through its own extension operations.
class ImmediateES11 : public testing::Test {
protected:
    // mEgl is built with the fixture, so its context is there before the factory asks for a
    // current one. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(mEgl.Error(), "");
        mContext = CreateGraphicsContext(kContextOpenGLES11, 5, mAllocator);
        ASSERT_NE(mContext, nullptr);
        mImpl = static_cast<IOpenGLES11Impl*>(mContext);
        // AsInterface already returns the address of the IOpenGLES11 part, so the pointer is cast
        // straight to that type and not by way of IGraphicsContext.
        mGl = static_cast<IOpenGLES11*>(mContext->AsInterface(kIOpenGLES11Name));
        ASSERT_NE(mGl, nullptr);
        mTarget = std::make_unique<QZTest::Gles11TestTarget>(*mGl, kSize, kSize);
        ASSERT_TRUE(mTarget->Complete());
    }
    void TearDown() override {
        // The target was built on *mGl, so it has to go before the context that mGl points into.
        mTarget.reset();
        DestroyGraphicsContext(mContext, mAllocator);
    }

    // The pixel at column x, row y counted from the bottom.
    uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) {
        // Rows are stored one after another: x = 4, y = 1 is index 12.
        return pixels[static_cast<size_t>(y) * kSize + x];
    }

    ICoreAllocator* const mAllocator = QZ::Allocator::GetDefaultAllocator();
    // Declared ahead of the target and released with the fixture, after TearDown, so GL calls made
    // during teardown still have a context.
    QZTest::EglTestContext mEgl{1};
    IGraphicsContext* mContext = nullptr;
    IOpenGLES11Impl* mImpl = nullptr;
    IOpenGLES11* mGl = nullptr;
    std::unique_ptr<QZTest::Gles11TestTarget> mTarget;
};

}  // namespace

TEST_F(ImmediateES11, ClearFillsTheTargetThroughEitherPart) {
    mGl->glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    mGl->glClear(GL_COLOR_BUFFER_BIT);
    for (uint32_t pixel : mTarget->ReadPixels()) ASSERT_EQ(pixel, 0xFF0000FFu);

    // Set through the class, cleared through the interface: one GL state behind both.
    mImpl->glClearColorx(0, 0x10000, 0, 0x8000);
    mGl->glClear(GL_COLOR_BUFFER_BIT);
    // Pixels hold red in the top byte and alpha in the lowest. Fixed-point 0x10000 is 1.0, giving
    // green 0xFF, and 0x8000 is 0.5, giving alpha 0x80.
    for (uint32_t pixel : mTarget->ReadPixels()) ASSERT_EQ(pixel, 0x00FF0080u);

    // glClear obeys the scissor box, so the blue clear reaches columns 0 to 3 and column 4 keeps
    // the earlier green.
    mGl->glScissor(0, 0, kSize / 2, kSize);
    mImpl->glEnable(GL_SCISSOR_TEST);
    mGl->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    mImpl->glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    EXPECT_EQ(Pixel(pixels, 0, 0), 0x0000FFFFu);
    EXPECT_EQ(Pixel(pixels, kSize / 2 - 1, kSize - 1), 0x0000FFFFu);
    EXPECT_EQ(Pixel(pixels, kSize / 2, 0), 0x00FF0080u);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateES11, TexturedQuadShowsItsTexels) {
    // 2x2 texels, bottom row first: red, green / blue, white at half alpha.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    GLuint texture = 0;
    mGl->glGenTextures(1, &texture);
    ASSERT_NE(texture, 0u);
    mGl->glBindTexture(GL_TEXTURE_2D, texture);
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter reads mipmaps. With just level 0 loaded the texture would be
    // incomplete and GL would draw as if texturing were off.
    mGl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Nearest sampling gives each texel a solid 4x4 block; linear filtering would mix colours and
    // break the exact comparison.
    mGl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    mGl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    mGl->glEnable(GL_TEXTURE_2D);

    mGl->glMatrixMode(GL_PROJECTION);
    mGl->glLoadIdentity();
    // Maps the unit square onto the whole viewport, so the quad covers every pixel.
    mGl->glOrthof(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    mGl->glMatrixMode(GL_MODELVIEW);
    mGl->glLoadIdentity();

    // Serves as both positions and texture coordinates, which puts the first texel row at the
    // bottom. GL reads client arrays at draw time, so this must outlive both draws.
    const GLfloat corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    mGl->glEnableClientState(GL_VERTEX_ARRAY);
    mGl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    mGl->glVertexPointer(2, GL_FLOAT, 0, corners);
    mGl->glTexCoordPointer(2, GL_FLOAT, 0, corners);
    mGl->glClearColor(0, 0, 0, 0);
    mGl->glClear(GL_COLOR_BUFFER_BIT);
    mGl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Pixel (5, 2) is in the lower right quarter: 0 + 1 = 1, the green texel.
            const int texel = (y < kSize / 2 ? 0 : 2) + (x < kSize / 2 ? 0 : 1);
            const uint8_t* t = texels + texel * 4;
            // Blending is still off, so the white texel's alpha of 128 is stored as it is, giving
            // 0xFFFFFF80.
            const uint32_t expected =
                uint32_t{t[0]} << 24 | uint32_t{t[1]} << 16 | uint32_t{t[2]} << 8 | t[3];
            ASSERT_EQ(Pixel(pixels, x, y), expected) << "at " << x << "," << y;
        }
    }

    // Modulated by a white vertex colour and blended over the cleared target.
    mGl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    mGl->glColor4ub(255, 255, 255, 255);
    mGl->glEnable(GL_BLEND);
    mGl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    mGl->glClear(GL_COLOR_BUFFER_BIT);
    mGl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The last pixel is the top right corner, inside the half-transparent white texel. Red becomes
    // 255 * 128 / 255 + 0 = 128, and the tolerance of 1 allows for rounding.
    const uint32_t blended = mTarget->ReadPixels()[kSize * kSize - 1];
    EXPECT_NEAR(static_cast<int>(blended >> 24), 128, 1);  // white at half alpha over black

    mGl->glDeleteTextures(1, &texture);
    EXPECT_EQ(mGl->glIsTexture(texture), GL_FALSE);
}

TEST_F(ImmediateES11, ResultsAndErrorsComeStraightFromGl) {
    // Compares the pointers, not the text, so the context must return GL's own string and not a
    // copy.
    EXPECT_EQ(mGl->glGetString(GL_VERSION), ::glGetString(GL_VERSION));
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(mGl->glGetString(GL_VERSION)),
                           "OpenGL ES-CM 1.1", 16), 0);

    mGl->glEnable(0x1234);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Reading the error clears it, so the second read finds none.
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    mGl->glLineWidth(-1.0f);
    EXPECT_EQ(mImpl->glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));

    GLint viewport[4] = {};
    mGl->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kSize);
    GLfixed width = 0;
    // 0x20000 is 2.0 in 16.16 fixed point and must come back unchanged.
    mGl->glLineWidthx(0x20000);
    mGl->glGetFixedv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 0x20000);
}

TEST_F(ImmediateES11, NamedExtensionsReachGl) {
    // Mesa names GL_OES_query_matrix.
    mGl->glMatrixMode(GL_MODELVIEW);
    mGl->glLoadIdentity();
    mGl->glScalef(2.0f, 3.0f, 4.0f);
    GLfixed mantissa[16] = {};
    GLint exponent[16] = {};
    // A result of zero means that no matrix component was invalid.
    EXPECT_EQ(mGl->glQueryMatrixxOES(mantissa, exponent), 0u);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The diagonal sits at indices 0, 5, 10 and 15, so index 5 holds the y scale. Each value is
    // mantissa / 65536 times two to the exponent: 98304 with exponent 1 would be 1.5 * 2 = 3.
    EXPECT_DOUBLE_EQ(std::ldexp(mantissa[5] / 65536.0, exponent[5]), 3.0);
    EXPECT_DOUBLE_EQ(std::ldexp(mantissa[15] / 65536.0, exponent[15]), 1.0);
}

TEST_F(ImmediateES11, UnnamedExtensionsAreNeverCalled) {
    // Mesa does not name GL_OES_matrix_palette, yet glvnd still hands out an entry point, one
    // that raises GL_INVALID_OPERATION.
    ASSERT_FALSE(HasGLExtension(reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS)),
                                "GL_OES_matrix_palette"));
    mGl->glCurrentPaletteMatrixOES(0);
    mGl->glLoadPaletteFromModelViewMatrixOES();
    // No error shows that neither call reached the driver's entry point.
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    auto raw = reinterpret_cast<PFNGLCURRENTPALETTEMATRIXOESPROC>(
        eglGetProcAddress("glCurrentPaletteMatrixOES"));
    ASSERT_NE(raw, nullptr);
    // Calling the raw entry point directly does raise the error, which proves that the check above
    // would have noticed a call getting through.
    raw(0);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}
