/*
 * Runs the managed OpenGL ES 2.0 context, which keeps a shadow of GL state and gives out object
 * names of its own, on a real EGL context. The tests act through mGl and then compare up to three
 * views: the shadow block from GetStateBlock, the answers the interface gives, and what GL itself
 * says through calls with a leading ::. One test applies the shadow to a second context to see
 * that it carries the state across. A counting allocator makes chosen allocations fail and shows
 * whether blocks are still held after the context is gone, and a capturing tracer collects the
 * state dump.
 */
#include "core/trace/Tracer.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES20ManagedImpl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace QZ::Graphics;

namespace {

constexpr int kIOpenGLES20ManagedImplSize = 8;

// Counts the blocks a context holds and can refuse one chosen allocation, so tests can check both
// leaks and failed creation.
class IOpenGLES20ManagedImplCountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // Joins the other overload with alignment 8, so both kinds of call share one count and one
    // failure point.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override { return Alloc(size, name, flags, 8, 0); }
    void* Alloc(uint32_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override {
        // Counts attempts, refused ones included, so exactly one attempt fails and later ones
        // succeed again. A refused attempt never touches mLive.
        if (++mAllocs == mFailAt) return nullptr;
        ++mLive;
        // The size is rounded up to a multiple of 16 and given 16 bytes more: 20 becomes 35 / 16 *
        // 16 + 16 = 48, and 0 still gets a real block of 16. Alignments below 8, zero among them,
        // are raised to 8.
        return std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) / 16 * 16 + 16);
    }
    void Free(void* block, uint32_t) override {
        // Freeing null must not lower mLive, or the count would no longer match the blocks handed
        // out.
        if (!block) return;
        --mLive;
        std::free(block);
    }
    int mAllocs = 0;
    // Number of the attempt to refuse, counted from 1. The default -1 never matches, because
    // mAllocs is already 1 at the first comparison.
    int mFailAt = -1;
    // Blocks handed out and not yet freed; anything but 0 after the context is destroyed is a
    // leak.
    int mLive = 0;
};

// Keeps each text passed to Trace as one entry. The test owns it on the stack, so the reference
// counts are constant and Destroy does nothing.
class IOpenGLES20ManagedImplCapturingTracer : public QZ::Trace::ITracer {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* AsInterface(uint32_t) override { return nullptr; }
    int32_t Trace(const QZ::Trace::TraceHelper*, const char* text) override {
        // Stored as a std::string, so the entry does not depend on the caller's buffer after the
        // call.
        mLines.push_back(text);
        return 0;
    }
    // Formatted traces are dropped, so the dump test sees only lines that arrive through Trace.
    int32_t TraceFormatted(const QZ::Trace::TraceHelper*, const char*, va_list) override { return 0; }
    int32_t GetReserved() override { return 0; }
    void SetFlushOutput(bool) override {}
    bool GetFlushOutput() override { return false; }
    void Destroy() override {}
    std::vector<std::string> mLines;
};

// Texture coordinates come from the position: p = -1 gives 0 and p = 1 gives 1, so a quad over the
// whole target shows the whole texture.
const char* const kVertexSource = "attribute vec2 p; varying vec2 t; void main() { t = p * 0.5 + 0.5; "
                                  "gl_Position = vec4(p, 0.0, 1.0); }";
// No test sets the sampler s, so it keeps its initial value 0 and reads texture unit 0.
const char* const kFragmentSource = "precision mediump float; uniform sampler2D s; varying vec2 t; "
                                    "void main() { gl_FragColor = texture2D(s, t); }";

// A program drawing a texture over the quad at attribute 0; its shaders are deleted once attached.
GLuint LinkedProgram(IOpenGLES20& gl, GLuint* shaders = nullptr) {
    const GLuint program = gl.glCreateProgram();
    int i = 0;
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, kVertexSource}, std::pair{GL_FRAGMENT_SHADER, kFragmentSource}}) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        gl.glAttachShader(program, shader);
        // An attached shader is only marked for deletion here and lives on until the program lets
        // go of it, so the caller has just the program to delete.
        gl.glDeleteShader(shader);
        // When given, the array must hold two names: the vertex shader comes first, then the
        // fragment shader.
        if (shaders) shaders[i++] = shader;
    }
    gl.glBindAttribLocation(program, 0, "p");
    // The link status is not checked here; a caller that draws with the program has to query it.
    gl.glLinkProgram(program);
    return program;
}

// Holds a managed context whose memory all comes from mAllocator, together with two views of it:
// mGl for GL calls and mManaged for the shadow state. Both point into mContext and are dead once
// it is destroyed.
class ManagedES20 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mEgl.Error(), "");
        mContext = CreateGraphicsContext(kContextOpenGLES20Managed, 6, &mAllocator);
        ASSERT_NE(mContext, nullptr);
        mManaged = static_cast<IOpenGLES20ManagedImplPart*>(mContext->AsInterface(kIOpenGLES20ManagedImplName));
        mGl = static_cast<IOpenGLES20*>(mContext->AsInterface(kIOpenGLES20Name));
        ASSERT_NE(mManaged, nullptr);
        ASSERT_NE(mGl, nullptr);
    }
    void TearDown() override {
        DestroyGraphicsContext(mContext, &mAllocator);
        // Checked after each test that uses the fixture, so anything a test allocates through
        // mAllocator must be freed before its body ends.
        EXPECT_EQ(mAllocator.mLive, 0);
    }
    // Passes on a reference, not a copy; a test that wants to change a block has to copy it first.
    const GLStateBlock20& State() { return mManaged->GetStateBlock(); }

    IOpenGLES20ManagedImplCountingAllocator mAllocator;
    QZTest::EglTestContext mEgl{2};
    IGraphicsContext* mContext = nullptr;
    IOpenGLES20ManagedImplPart* mManaged = nullptr;
    IOpenGLES20* mGl = nullptr;
};

// The shadowed state as the current GL context answers it, asked of GL directly.
std::vector<float> Snapshot() {
    // The order of the values is fixed, so two snapshots can be compared index by index and the
    // test can single out values by position.
    std::vector<float> out;
    for (GLenum cap : GLStateBlock20::kCapabilities) out.push_back(::glIsEnabled(cap));
    // Each query is paired with the number of values GL writes for it, which must not exceed the
    // four slots of v.
    const std::pair<GLenum, int> values[] = {
        {GL_BLEND_COLOR, 4}, {GL_BLEND_EQUATION_RGB, 1}, {GL_BLEND_EQUATION_ALPHA, 1}, {GL_BLEND_SRC_RGB, 1},
        {GL_BLEND_DST_RGB, 1}, {GL_BLEND_SRC_ALPHA, 1}, {GL_BLEND_DST_ALPHA, 1}, {GL_COLOR_CLEAR_VALUE, 4},
        {GL_DEPTH_CLEAR_VALUE, 1}, {GL_STENCIL_CLEAR_VALUE, 1}, {GL_COLOR_WRITEMASK, 4}, {GL_CULL_FACE_MODE, 1},
        {GL_FRONT_FACE, 1}, {GL_DEPTH_FUNC, 1}, {GL_DEPTH_WRITEMASK, 1}, {GL_DEPTH_RANGE, 2},
        {GL_GENERATE_MIPMAP_HINT, 1}, {GL_LINE_WIDTH, 1}, {GL_PACK_ALIGNMENT, 1}, {GL_UNPACK_ALIGNMENT, 1},
        {GL_POLYGON_OFFSET_FACTOR, 1}, {GL_POLYGON_OFFSET_UNITS, 1}, {GL_SAMPLE_COVERAGE_VALUE, 1},
        {GL_SAMPLE_COVERAGE_INVERT, 1}, {GL_SCISSOR_BOX, 4}, {GL_STENCIL_FUNC, 1}, {GL_STENCIL_REF, 1},
        {GL_STENCIL_VALUE_MASK, 1}, {GL_STENCIL_WRITEMASK, 1}, {GL_STENCIL_FAIL, 1},
        {GL_STENCIL_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_PASS, 1}, {GL_STENCIL_BACK_FUNC, 1},
        {GL_STENCIL_BACK_REF, 1}, {GL_STENCIL_BACK_VALUE_MASK, 1}, {GL_STENCIL_BACK_WRITEMASK, 1},
        {GL_STENCIL_BACK_FAIL, 1}, {GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_BACK_PASS_DEPTH_PASS, 1},
        {GL_VIEWPORT, 4}, {GL_ACTIVE_TEXTURE, 1}};
    for (const auto& [name, count] : values) {
        GLfloat v[4] = {};
        // Masks are read as integers because a float cannot hold every 32-bit value. Only the low
        // eight bits are kept, so 0xFFFFFFFF and 0xFF both become 255 and compare equal.
        if (name == GL_STENCIL_VALUE_MASK || name == GL_STENCIL_WRITEMASK || name == GL_STENCIL_BACK_VALUE_MASK ||
            name == GL_STENCIL_BACK_WRITEMASK) {
            GLint mask = 0;
            ::glGetIntegerv(name, &mask);
            v[0] = static_cast<float>(mask & 0xFF);
        } else {
            ::glGetFloatv(name, v);
        }
        out.insert(out.end(), v, v + count);
    }
    // These are the two attributes the test below sets; a test using others has to add them here.
    for (GLuint index : {1u, 5u}) {
        GLfloat value[4] = {};
        ::glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, value);
        out.insert(out.end(), value, value + 4);
        for (GLenum name : {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_VERTEX_ATTRIB_ARRAY_TYPE,
                            GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, GL_VERTEX_ATTRIB_ARRAY_STRIDE}) {
            GLint v = 0;
            ::glGetVertexAttribiv(index, name, &v);
            out.push_back(static_cast<float>(v));
        }
        void* pointer = nullptr;
        ::glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        // The low 20 bits of the address fit a float exactly, at most 1048575, where a full
        // pointer would be rounded and different addresses could look the same.
        out.push_back(static_cast<float>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFF));
    }
    return out;
}

// Moves state through the shadow: sets it in the managed context, applies the block to a second
// context and compares what GL reports in each. Snapshots are taken after setting, of the fresh
// context's defaults, and after applying.
TEST_F(ManagedES20, EveryShadowedFieldAppliedToAFreshContextReadsBack) {
    // Only the addresses matter, since nothing is drawn. Using vertices and vertices + 2 gives the
    // two attributes different pointers.
    static const GLfloat vertices[16] = {};
    IOpenGLES20& gl = *mGl;
    // Dithering is the one capability GL starts enabled, so it is switched off while the others
    // are switched on; each then differs from its default.
    for (GLenum cap : GLStateBlock20::kCapabilities) cap == GL_DITHER ? gl.glDisable(cap) : gl.glEnable(cap);
    gl.glBlendColor(0.1f, 0.2f, 0.3f, 0.4f);
    gl.glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_ALPHA);
    gl.glClearColor(0.5f, 0.25f, 0.125f, 1);
    gl.glClearDepthf(0.5f);
    gl.glClearStencil(7);
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.glCullFace(GL_FRONT_AND_BACK);
    gl.glFrontFace(GL_CW);
    gl.glDepthFunc(GL_GREATER);
    gl.glDepthMask(GL_FALSE);
    gl.glDepthRangef(0.2f, 0.8f);
    gl.glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    gl.glLineWidth(1.5f);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    gl.glPolygonOffset(2, 3);
    gl.glSampleCoverage(0.75f, GL_TRUE);
    gl.glScissor(1, 2, 3, 4);
    // Front and back get different values here and in the mask and operation calls below, so a
    // swap of the two faces would show in the comparison.
    gl.glStencilFuncSeparate(GL_FRONT, GL_LESS, 3, 0x0F);
    gl.glStencilFuncSeparate(GL_BACK, GL_GREATER, 5, 0xF0);
    gl.glStencilMaskSeparate(GL_FRONT, 0x3C);
    gl.glStencilMaskSeparate(GL_BACK, 0xC3);
    gl.glStencilOpSeparate(GL_FRONT, GL_INCR, GL_DECR, GL_INVERT);
    gl.glStencilOpSeparate(GL_BACK, GL_ZERO, GL_INCR_WRAP, GL_DECR_WRAP);
    gl.glViewport(4, 5, 6, 7);
    gl.glActiveTexture(GL_TEXTURE3);
    gl.glVertexAttrib3f(1, 0.5f, 0.25f, 2);
    gl.glVertexAttribPointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, 12, vertices);
    gl.glEnableVertexAttribArray(1);
    gl.glVertexAttrib2f(5, 1, 2);
    gl.glVertexAttribPointer(5, 2, GL_SHORT, GL_FALSE, 8, vertices + 2);
    // Attribute 1 is left enabled and attribute 5 disabled, so both cases pass through Apply.
    gl.glDisableVertexAttribArray(5);
    ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<float> set = Snapshot();

    // Creating this context also makes it current, so from here on the :: calls and Snapshot speak
    // to it and no longer to mEgl's.
    QZTest::EglTestContext fresh(2);
    ASSERT_EQ(fresh.Error(), "");
    // Taken before anything is applied, as the baseline for the check that each value really
    // moved.
    const std::vector<float> defaults = Snapshot();
    IGraphicsContext* immediate = CreateGraphicsContext(kContextOpenGLES20, 6, &mAllocator);
    ASSERT_NE(immediate, nullptr);
    GLStateBlock20 block = State();  // applying may renew uniform locations: apply a copy
    block.Apply(*static_cast<IOpenGLES20*>(immediate->AsInterface(kIOpenGLES20Name)));
    const std::vector<float> applied = Snapshot();
    EXPECT_EQ(::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // It shares mAllocator with the fixture, so it has to be gone before TearDown counts live
    // blocks.
    DestroyGraphicsContext(immediate, &mAllocator);
    ASSERT_EQ(set.size(), applied.size());
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_FLOAT_EQ(set[i], applied[i]) << "value " << i;
        // (The stencil references, 48 and 55, read back clamped to the stencil bits: here none.)
        const bool stateValue = i < 60 && i != 48 && i != 55;
        // Without this, a field that Apply forgot could pass by matching its default. The
        // positions rest on nine capabilities: 9 plus the 39 values listed before GL_STENCIL_REF
        // gives 48, and seven more give 55 for the back reference.
        EXPECT_FALSE(stateValue && set[i] == defaults[i]) << "value " << i << " was not set off its default";
    }
    // TearDown destroys mContext, which belongs to mEgl's context, so that one must be current
    // again.
    ASSERT_TRUE(mEgl.MakeCurrent());
}

TEST_F(ManagedES20, PartEdgeCases) {
    GLint answer = -1;
    // A fresh context answers its bindings without asking GL, even when GL was changed behind it.
    GLuint raw = 0;
    ::glGenBuffers(1, &raw);
    ::glBindBuffer(GL_ARRAY_BUFFER, raw);
    for (GLenum query : {GL_CURRENT_PROGRAM, GL_ARRAY_BUFFER_BINDING, GL_FRAMEBUFFER_BINDING}) {
        // Reset each time, so a query that writes nothing fails instead of passing on the previous
        // answer.
        answer = -1;
        mGl->glGetIntegerv(query, &answer);
        EXPECT_EQ(answer, 0) << query;
    }
    GLfloat asFloat = -1;
    mGl->glGetFloatv(GL_ARRAY_BUFFER_BINDING, &asFloat);
    EXPECT_EQ(asFloat, 0.0f);
    // The name raw came from GL directly and was never given out by this context, so it is unknown
    // here although GL has it.
    EXPECT_EQ(mGl->glIsBuffer(raw), GL_FALSE);
    EXPECT_EQ(mGl->glIsTexture(1), GL_FALSE);

    // Generated names are the context's own, and bind GL's objects.
    GLuint textures[2] = {};
    mGl->glGenTextures(2, textures);
    // The table entry ties the context's name to GL's name; the two need not be equal, so the
    // checks below ask GL for one and the interface for the other.
    const GLuint firstGL = State().mTextures.Find(textures[0])->mGLName;
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &answer);
    EXPECT_EQ(static_cast<GLuint>(answer), firstGL);
    mGl->glGetFloatv(GL_TEXTURE_BINDING_2D, &asFloat);
    EXPECT_EQ(asFloat, static_cast<GLfloat>(textures[0]));
    EXPECT_EQ(mGl->glIsTexture(textures[0]), GL_TRUE);
    // The record learns its target from the first bind; a newly generated name has none to speak
    // of in GL either.
    EXPECT_EQ(State().mTextures.Find(textures[0])->mRecord->mTarget, static_cast<GLenum>(GL_TEXTURE_2D));
    // glTexParameterf truncates into the bound texture's record; unbound, into the defaults.
    mGl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.9f);
    // 9729.9 truncates to 9729, which is GL_LINEAR; rounding would have given 9730.
    EXPECT_EQ(State().mTextures.Find(textures[0])->mRecord->mMinFilter, GL_LINEAR);
    mGl->glBindTexture(GL_TEXTURE_2D, 0);
    const GLfloat clamp = GL_CLAMP_TO_EDGE;
    mGl->glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &clamp);
    // Slot 2 of the defaults holds the S wrap mode. With texture 0 bound there is no record to
    // write to.
    EXPECT_EQ(State().mDefaultTexture2D[2], GL_CLAMP_TO_EDGE);

    // A value never given out binds 0xFFFFFFFF and is kept as given.
    mGl->glBindBuffer(GL_ARRAY_BUFFER, 4242);
    ::glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &answer);
    EXPECT_EQ(static_cast<GLuint>(answer), 0xFFFFFFFFu);
    mGl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &answer);
    EXPECT_EQ(answer, 4242);

    // Values the shadow refuses are still forwarded.
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
    // GL takes only 1, 2, 4 or 8, so the shadow stays at its default 4, and the error checked next
    // shows that the call still reached GL.
    EXPECT_EQ(State().mUnpackAlignment, 4);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // One past the last shadowed unit. GL's error also shows that the shadow has no fewer units
    // than GL accepts.
    mGl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(State().mUnits.size()));
    EXPECT_EQ(State().mActiveTexture, static_cast<GLenum>(GL_TEXTURE0));
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    mGl->glVertexAttrib2f(5, 1, 2);
    const GLAttribState& five = State().mAttributes.at(5);
    // A constant value fills the missing parts with 0 and 1 but leaves the array description, size
    // 4 and GL_FLOAT, at its defaults.
    EXPECT_EQ(five.mSize, 4);
    EXPECT_EQ(five.mType, static_cast<GLenum>(GL_FLOAT));
    EXPECT_EQ(std::vector<float>(five.mValue, five.mValue + 4), (std::vector<float>{1, 2, 0, 1}));
    mGl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    mGl->glStencilOpSeparate(GL_BACK, GL_ZERO, GL_INCR, GL_DECR);
    // Index 0 is the front face and index 1 the back, so the separate call must change only the
    // second.
    EXPECT_EQ(State().mStencilFail[0], static_cast<GLenum>(GL_KEEP));
    EXPECT_EQ(State().mStencilDepthPass[1], static_cast<GLenum>(GL_DECR));

    // Shaders and programs: deleted while in use, they stay known until released.
    GLuint shaders[2] = {};
    // LinkedProgram has already deleted both shaders, so only their attachment to this program
    // keeps them known.
    const GLuint program = LinkedProgram(*mGl, shaders);
    EXPECT_NE(State().mPrograms.Find(program), nullptr);
    ASSERT_NE(State().mShaders.Find(shaders[0]), nullptr);  // deleted while attached: pending
    EXPECT_TRUE(State().mShaders.Find(shaders[0])->mRecord->mDeletePending);
    EXPECT_EQ(State().mShaders.Find(shaders[0])->mRecord->mAttachCount, 1);
    mGl->glUseProgram(program);
    // The program is in use, so it stays known until glUseProgram(0). Its deleted shaders are
    // dropped from the shadow at once, without waiting for that.
    mGl->glDeleteProgram(program);
    EXPECT_EQ(State().mShaders.Find(shaders[0]), nullptr);  // released with the program's deletion
    ASSERT_NE(State().mPrograms.Find(program), nullptr);
    EXPECT_EQ(mGl->glIsProgram(program), GL_TRUE);
    mGl->glGetIntegerv(GL_CURRENT_PROGRAM, &answer);
    EXPECT_EQ(static_cast<GLuint>(answer), program);
    mGl->glUseProgram(0);
    EXPECT_EQ(State().mPrograms.Find(program), nullptr);
    EXPECT_EQ(mGl->glIsProgram(program), GL_FALSE);

    // Deleting the bound buffer clears the binding; a deleted handle is unknown.
    GLuint buffer = 0;
    mGl->glGenBuffers(1, &buffer);
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    mGl->glDeleteBuffers(1, &buffer);
    mGl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(mGl->glIsBuffer(buffer), GL_FALSE);
    // The same pointer is added twice and removed once. No result is checked here; the live count
    // in TearDown covers memory still held at destruction.
    mManaged->AddListener(this);
    mManaged->AddListener(this);
    mManaged->RemoveListener(this);
    mGl->glDeleteTextures(2, textures);
    ::glDeleteBuffers(1, &raw);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ManagedES20, AGeneratedTextureDrawsItself) {
    // A local, so it is destroyed at the end of the body, before TearDown destroys the context it
    // was built on.
    QZTest::Gles20TestTarget target(*mGl, kIOpenGLES20ManagedImplSize, kIOpenGLES20ManagedImplSize);
    ASSERT_TRUE(target.Complete());
    const GLuint program = LinkedProgram(*mGl);
    GLint linked = 0;
    mGl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    GLuint textures[2] = {};
    mGl->glGenTextures(2, textures);
    // One texel each, opaque red and opaque blue, so the colour on the target tells which texture
    // was really bound.
    const uint8_t colours[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    for (int i = 0; i < 2; ++i) {
        mGl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        // A filter without mipmaps, so sampling uses only the level 0 uploaded next.
        mGl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours[i]);
    }
    const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    mGl->glUseProgram(program);
    // No array buffer is bound, so GL reads quad from client memory at each draw; the array must
    // outlive the loop below.
    mGl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    mGl->glEnableVertexAttribArray(0);
    for (int i = 0; i < 2; ++i) {
        mGl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        mGl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Red (255, 0, 0, 255) packs to 0xFF0000FF and blue (0, 0, 255, 255) to 0x0000FFFF, red in
        // the top byte.
        const uint32_t expected = i == 0 ? 0xFF0000FFu : 0x0000FFFFu;
        for (uint32_t pixel : target.ReadPixels()) ASSERT_EQ(pixel, expected) << i;
    }
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // With the program no longer in use, the deletion below takes effect at once.
    mGl->glUseProgram(0);
    mGl->glDeleteProgram(program);
    mGl->glDeleteTextures(2, textures);
}

// Here the managed context checks its own binds: a refused bind must leave the shadow alone, and
// glGetError must still return both old and new errors.
TEST_F(ManagedES20, BindCheck) {
    GLuint buffer = 0;
    mGl->glGenBuffers(1, &buffer);
    mGl->glEnable(0xFFFF);  // pending before a good bind, it survives it
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint answer = 0;
    mGl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &answer);
    EXPECT_EQ(static_cast<GLuint>(answer), buffer);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLuint textures[2] = {};
    mGl->glGenTextures(2, textures);
    // The first bind fixes the texture as a cube map, which makes the later bind to GL_TEXTURE_2D
    // fail.
    mGl->glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    mGl->glBindTexture(GL_TEXTURE_2D, textures[1]);  // refused: a cube map
    mGl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &answer);
    // Had the shadow been updated before the bind was known to succeed, this would answer
    // textures[1].
    EXPECT_EQ(static_cast<GLuint>(answer), textures[0]);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ManagedES20, DumpStateOfAFreshContext) {
    IOpenGLES20ManagedImplCapturingTracer tracer;
    QZ::Trace::SetTracer(&tracer);
    mContext->DumpState();
    // The tracer is a local, so the global pointer must be cleared before it goes out of scope.
    QZ::Trace::SetTracer(nullptr);
    // The opening lines of the dump, compared character for character and in order. Values print
    // as the dump names them: the default blend equation appears as a hexadecimal number, a depth
    // mask of 1 as GL_ONE, and a full mask as unsigned decimal.
    const std::vector<std::string> head = {
        "GL_BLEND_COLOR: {0f, 0f, 0f, 0f}\n", "GL_BLEND_SRC_RGB: GL_ONE\n", "GL_BLEND_DST_RGB: GL_ZERO\n",
        "GL_BLEND_SRC_ALPHA: GL_ONE\n", "GL_BLEND_DST_ALPHA: GL_ZERO\n", "GL_BLEND_EQUATION_RGB: (GLenum)0x8006\n",
        "GL_BLEND_EQUATION_ALPHA: (GLenum)0x8006\n", "GL_COLOR_CLEAR_VALUE: {0f, 0f, 0f, 0f}\n",
        "GL_DEPTH_CLEAR_VALUE: 1f\n", "GL_STENCIL_CLEAR_VALUE: 0\n", "GL_CULL_FACE: GL_BACK\n",
        "GL_FRONT_FACE: GL_CCW\n", "GL_DEPTH_FUNC: GL_LESS\n", "GL_DEPTH_WRITEMASK: GL_ONE\n",
        "GL_DEPTH_RANGE: {0f, 1f}\n", "GL_GENERATE_MIPMAP_HINT: GL_DONT_CARE\n", "GL_LINE_WIDTH: 1f\n",
        "GL_PACK_ALIGNMENT: 4\n", "GL_UNPACK_ALIGNMENT: 4\n", "GL_POLYGON_OFFSET_FACTOR: 0f\n",
        "GL_POLYGON_OFFSET_UNITS: 0f\n", "GL_COLOR_WRITEMASK: {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}\n",
        "GL_SAMPLE_COVERAGE_VALUE: 1f\n", "GL_SAMPLE_COVERAGE_INVERT: GL_FALSE\n", "GL_SCISSOR_BOX: {0, 0, 0, 0}\n",
        "GL_STENCIL_FUNC: GL_ALWAYS\n", "GL_STENCIL_REF: 0\n", "GL_STENCIL_VALUE_MASK: 4294967295\n",
        "GL_STENCIL_WRITEMASK: 4294967295\n", "GL_STENCIL_FAIL: GL_KEEP\n", "GL_STENCIL_PASS_DEPTH_FAIL: GL_KEEP\n",
        "GL_STENCIL_PASS_DEPTH_PASS: GL_KEEP\n", "GL_STENCIL_BACK_FUNC: GL_ALWAYS\n", "GL_STENCIL_BACK_REF: 0\n",
        "GL_STENCIL_BACK_VALUE_MASK: 4294967295\n", "GL_STENCIL_BACK_WRITEMASK: 4294967295\n",
        "GL_STENCIL_BACK_FAIL: GL_KEEP\n", "GL_STENCIL_BACK_PASS_DEPTH_FAIL: GL_KEEP\n",
        "GL_STENCIL_PASS_DEPTH_PASS: GL_KEEP\n", "GL_VIEWPORT: {0, 0, 0, 0}\n", "GL_TEXTURE_MAG_FILTER: GL_LINEAR\n",
        "GL_TEXTURE_MIN_FILTER: GL_NEAREST_MIPMAP_LINEAR\n", "GL_TEXTURE_WRAP_S: GL_REPEAT\n",
        "GL_TEXTURE_WRAP_T: GL_REPEAT\n", "GL_GENERATE_MIPMAP: GL_ZERO\n"};
    // Stops the test before the indexing below could run past the end. With the 45 lines of head
    // and 8 units, for example, the dump has 45 + 5 + 16 + 3 = 69 lines.
    ASSERT_GE(tracer.mLines.size(), head.size() + 5 + 2 * State().mUnits.size() + 3);
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(tracer.mLines[i], head[i]) << i;
    const size_t units = State().mUnits.size();
    EXPECT_EQ(tracer.mLines.size(), head.size() + 5 + 2 * units + 3);
    for (size_t u = 0; u < units; ++u) {
        // Each unit has two lines after the five that follow head, so unit u starts at 50 + 2 * u.
        EXPECT_EQ(tracer.mLines[head.size() + 5 + 2 * u], "GL_TEXTURE_BINDING_2D: 0\n");
        EXPECT_EQ(tracer.mLines[head.size() + 6 + 2 * u], "GL_TEXTURE_BINDING_CUBE_MAP: 0\n");
    }
    const size_t end = tracer.mLines.size();
    EXPECT_EQ(tracer.mLines[end - 3], "GL_ACTIVE_TEXTURE: GL_TEXTURE0\n");
    EXPECT_EQ(tracer.mLines[end - 2], "GL_ARRAY_BUFFER: 0\n");
    EXPECT_EQ(tracer.mLines[end - 1], "GL_ELEMENT_ARRAY_BUFFER: 0\n");
}

TEST(ManagedES20Creation, FailedAllocationsGiveNoContext) {
    QZTest::EglTestContext egl(2);
    ASSERT_EQ(egl.Error(), "");
    // Creation must make at least three allocations for each round to fail. Whichever one is
    // refused, those made before it have to be given back.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        // A new allocator each round, so the attempts are counted from 1 again.
        IOpenGLES20ManagedImplCountingAllocator allocator;
        allocator.mFailAt = failAt;
        EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20Managed, 6, &allocator), nullptr) << failAt;
        EXPECT_EQ(allocator.mLive, 0);
    }
    IOpenGLES20ManagedImplCountingAllocator allocator;
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20Managed, 5, &allocator), nullptr);
    IGraphicsContext* context = CreateGraphicsContext(kContextOpenGLES20Managed, 6, &allocator);
    ASSERT_NE(context, nullptr);
    // A managed context answers neither to the immediate implementation's name nor to the ES 1.1
    // managed one.
    EXPECT_EQ(context->AsInterface(kIOpenGLES20ImplName), nullptr);
    EXPECT_EQ(context->AsInterface(kIOpenGLES11ManagedImplName), nullptr);
    DestroyGraphicsContext(context, &allocator);
    EXPECT_EQ(allocator.mLive, 0);
    // This makes an ES 1 context current, so it comes after the managed context has been
    // destroyed.
    QZTest::EglTestContext es1(1);
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES20Managed, 6, &allocator), nullptr);
}

}  // namespace
