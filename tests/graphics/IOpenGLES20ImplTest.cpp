/*
 * Runs the immediate OpenGL ES 2.0 context on a real EGL context and checks interface lookup, a
 * shader draw read back as pixels, extension calls, bind checking and refused creation. The
 * fixture brings its layers up in order: EGL context, graphics context from the factory, then an
 * offscreen target drawn through the same IOpenGLES20 pointer the tests use. Calls written with a
 * leading :: go straight to GL, so a test can compare the interface's answer with GL's own.
 */
#include "graphics/GLBindCheck.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES20Impl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace QZ::Graphics;

namespace {

// Width and height of the target in pixels. It is even, so a quad ending at clip x = 0 ends
// exactly between columns 3 and 4.
constexpr int kIOpenGLES20ImplSize = 8;

const char* const kVertexShader = R"(
attribute vec2 aPosition;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }
)";
const char* const kFragmentShader = R"(
precision mediump float;
uniform vec4 uColour;
void main() { gl_FragColor = uColour; }
)";

// An immediate OpenGL ES 2.0 context made as the display makes it, drawing into an offscreen
// target made through its own operations.
class ImmediateES20 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mEgl.Error(), "");
        mContext = CreateGraphicsContext(kContextOpenGLES20, 6, mAllocator);
        ASSERT_NE(mContext, nullptr);
        mGl = static_cast<IOpenGLES20*>(mContext->AsInterface(kIOpenGLES20Name));
        ASSERT_NE(mGl, nullptr);
        mTarget = std::make_unique<QZTest::Gles20TestTarget>(*mGl, kIOpenGLES20ImplSize, kIOpenGLES20ImplSize);
        ASSERT_TRUE(mTarget->Complete());
    }
    void TearDown() override {
        // The target was built on mGl, which is part of mContext, so it has to go first.
        mTarget.reset();
        DestroyGraphicsContext(mContext, mAllocator);
    }

    // Returns the shader even when it does not compile; the EXPECT only records the failure. The
    // null length array means source must be null-terminated, and the caller deletes the shader.
    GLuint Shader(GLenum kind, const char* source) {
        const GLuint shader = mGl->glCreateShader(kind);
        mGl->glShaderSource(shader, 1, &source, nullptr);
        mGl->glCompileShader(shader);
        GLint compiled = 0;
        mGl->glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE);
        return shader;
    }

    ICoreAllocator* const mAllocator = QZ::Allocator::GetDefaultAllocator();
    QZTest::EglTestContext mEgl{2};
    IGraphicsContext* mContext = nullptr;
    IOpenGLES20* mGl = nullptr;
    std::unique_ptr<QZTest::Gles20TestTarget> mTarget;
};

TEST_F(ImmediateES20, PartsAreFoundByName) {
    // SetUp casts the pointer from AsInterface straight to the wanted type, so each name must give
    // the address of its own base inside the object. The casts below produce those addresses for
    // comparison.
    auto* impl = static_cast<IOpenGLES20Impl*>(mContext);
    EXPECT_EQ(mContext->AsInterface(kIGraphicsContextName), static_cast<IGraphicsContext*>(impl));
    EXPECT_EQ(mContext->AsInterface(kIOpenGLES20ImplName), static_cast<IOpenGLES20ImplPart*>(impl));
    EXPECT_EQ(mContext->AsInterface(kIOpenGLES20Name), static_cast<IOpenGLES20*>(impl));
    EXPECT_EQ(mContext->AsInterface(kIOpenGLES11Name), nullptr);
    EXPECT_EQ(mContext->AsInterface(kIOpenGLES20ManagedImplName), nullptr);
    EXPECT_EQ(mContext->AsInterface(nullptr), nullptr);
    // Only a display of OpenGL ES 2.0 holds one.
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20, 5, mAllocator), nullptr);
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11, 6, mAllocator), nullptr);
}

TEST_F(ImmediateES20, ShaderDrawsAUniformColouredQuadFromABuffer) {
    const GLuint program = mGl->glCreateProgram();
    const GLuint vertex = Shader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = Shader(GL_FRAGMENT_SHADER, kFragmentShader);
    mGl->glAttachShader(program, vertex);
    mGl->glAttachShader(program, fragment);
    // Must precede the link, since a location takes effect only at the next one. A sole attribute
    // would commonly land at 0, so reading 3 back shows that the call reached GL.
    mGl->glBindAttribLocation(program, 3, "aPosition");
    mGl->glLinkProgram(program);
    GLint linked = 0;
    mGl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    EXPECT_EQ(mGl->glGetAttribLocation(program, "aPosition"), 3);

    // The left half of the target.
    const float quad[] = {-1, -1, 0, -1, -1, 1, 0, 1};
    GLuint buffer = 0;
    mGl->glGenBuffers(1, &buffer);
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    mGl->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    mGl->glUseProgram(program);
    mGl->glUniform4f(mGl->glGetUniformLocation(program, "uColour"), 1.0f, 0.0f, 1.0f, 1.0f);
    // With a buffer bound, the null pointer means offset 0 into it, and stride 0 means packed
    // pairs of floats, 8 bytes a vertex.
    mGl->glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    mGl->glEnableVertexAttribArray(3);
    mGl->glClearColor(0, 0, 0, 0);
    mGl->glClear(GL_COLOR_BUFFER_BIT);
    mGl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    for (int y = 0; y < kIOpenGLES20ImplSize; ++y) {
        for (int x = 0; x < kIOpenGLES20ImplSize; ++x) {
            // Clip x from -1 to 0 covers columns 0 to 3 of 8. There uColour (1, 0, 1, 1) reads
            // back as 0xFF00FFFF, red in the top byte and alpha in the lowest; the other columns
            // keep the clear value 0.
            ASSERT_EQ(pixels[y * kIOpenGLES20ImplSize + x], x < kIOpenGLES20ImplSize / 2 ? 0xFF00FFFFu : 0u) << x << "," << y;
        }
    }

    // The mapped buffer is the one just filled.
    void* mapped = mGl->glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    ASSERT_NE(mapped, nullptr);
    void* pointer = nullptr;
    // The query has to come before the unmap, after which the pointer would be null.
    mGl->glGetBufferPointervOES(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER_OES, &pointer);
    EXPECT_EQ(pointer, mapped);
    EXPECT_EQ(mGl->glUnmapBufferOES(GL_ARRAY_BUFFER), GL_TRUE);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    mGl->glDeleteBuffers(1, &buffer);
    mGl->glDeleteProgram(program);
    mGl->glDeleteShader(vertex);
    mGl->glDeleteShader(fragment);
}

TEST_F(ImmediateES20, ResultsAreGLsOwnAndUnnamedExtensionsDoNothing) {
    for (GLenum name : {GL_VERSION, GL_EXTENSIONS, GL_RENDERER}) {
        // Compares addresses, not text: the interface must pass on GL's own string.
        EXPECT_EQ(mGl->glGetString(name), ::glGetString(name));
    }
    // Mesa names none of these: each answers zero and leaves GL without an error.
    const char* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    // With this extension present the tiling calls would reach the driver, so the test stops here
    // rather than check another case.
    ASSERT_EQ(std::strstr(extensions, "GL_QCOM_tiled_rendering"), nullptr);
    mGl->glStartTilingQCOM(0, 0, 1, 1, 0);
    mGl->glEndTilingQCOM(0);
    EXPECT_EQ(mGl->glIsFenceNV(1), GL_FALSE);
    // A marker value, to show that the call leaves its output untouched.
    GLuint fence = 77;
    mGl->glGenFencesNV(1, &fence);
    EXPECT_EQ(fence, 77u);
    EXPECT_EQ(mGl->glExtIsProgramBinaryQCOM(1), GL_FALSE);
    mGl->glResolveMultisampleFramebufferAPPLE();
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A named one reaches GL.
    ASSERT_NE(std::strstr(extensions, "GL_OES_vertex_array_object"), nullptr);
    GLuint array = 0;
    mGl->glGenVertexArraysOES(1, &array);
    EXPECT_NE(array, 0u);
    // A generated name counts as a vertex array only once it has been bound, so the query below
    // needs this.
    mGl->glBindVertexArrayOES(array);
    EXPECT_EQ(mGl->glIsVertexArrayOES(array), GL_TRUE);
    mGl->glBindVertexArrayOES(0);
    mGl->glDeleteVertexArraysOES(1, &array);
}

TEST_F(ImmediateES20, BindCheckKeepsEarlierErrorsAndFailsOnlyOnItsOwn) {
    // Run reports whether its own bind succeeded; NextError then gives the errors, oldest first,
    // and GL_NO_ERROR when none are left.
    GLBindCheck check;
    auto getError = [&] { return mGl->glGetError(); };
    GLuint textures[2] = {};
    mGl->glGenTextures(2, textures);

    // An error left pending comes back first; the good bind itself succeeds.
    mGl->glEnable(0xFFFF);
    EXPECT_TRUE(check.Run([&] { mGl->glBindTexture(GL_TEXTURE_2D, textures[0]); }, getError));
    EXPECT_EQ(check.NextError(getError), static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(check.NextError(getError), static_cast<uint32_t>(GL_NO_ERROR));

    // Mesa binds any unused name, even 0xFFFFFFFF, without error.
    EXPECT_TRUE(check.Run([&] { mGl->glBindTexture(GL_TEXTURE_2D, 0xFFFFFFFFu); }, getError));

    // A cube-map texture refused at GL_TEXTURE_2D: the call fails and its error follows the one
    // pending before it.
    mGl->glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
    // Gives GL_TEXTURE_2D a known binding, which the refused bind must leave in place.
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    mGl->glEnable(0xFFFF);
    EXPECT_FALSE(check.Run([&] { mGl->glBindTexture(GL_TEXTURE_2D, textures[1]); }, getError));
    GLint bound = 0;
    mGl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), textures[0]);
    // The older error must neither be taken for the bind's failure nor hide the one the bind
    // raised.
    EXPECT_EQ(check.NextError(getError), static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(check.NextError(getError), static_cast<uint32_t>(GL_INVALID_OPERATION));
    EXPECT_EQ(check.NextError(getError), static_cast<uint32_t>(GL_NO_ERROR));
    mGl->glDeleteTextures(2, textures);
}

// A plain TEST, because the fixture's mEgl would already have made an ES 2.0 context current.
TEST(ImmediateES20Creation, NeedsAnOpenGLES2ContextCurrent) {
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20, 6, allocator), nullptr);  // none current
    QZTest::EglTestContext es1(1);
    ASSERT_EQ(es1.Error(), "");
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20, 6, allocator), nullptr);
}

}  // namespace
