/*
 * Exercises an OpenGL ES 1.1 context that keeps a shadow of GL state and objects, against a live
 * EGL context. The fixture creates the context through a counting allocator and exposes two views
 * of it: mGl for GL calls and mManaged for the shadow. Tests set state through mGl, then compare
 * GL's answers, the shadow or drawn pixels, in two cases before and after the GL context is
 * destroyed and the objects are rebuilt. Order matters: the render target goes before the GL
 * context does, and comes back after the rebuild. Further tests cover rejected input, error order,
 * the state dump and creation under failed allocations.
 */
#include "core/trace/Tracer.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11ManagedImpl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QZ::Graphics;

namespace {

// Side in pixels of the square render target, so a frame read back from it holds 16 x 16 = 256
// pixels.
constexpr int kIOpenGLES11ManagedImplSize = 16;

// Counts what the context takes and gives back; may refuse the n-th allocation.
class CountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // Forwards to the aligned form, so an allocation is counted once whichever overload the
    // context calls.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override { return Alloc(size, name, flags, 8, 0); }
    void* Alloc(uint32_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override {
        // The counter rises before the comparison, so mFailAt = 1 refuses the first request. A
        // refused request counts in mAllocs but not in mLive.
        if (++mAllocs == mFailAt) return nullptr;
        ++mLive;
        // The size is rounded up to a multiple of 16 and 16 bytes are added: 20 becomes 48, and 0
        // still gets 16. That keeps it a multiple of an 8- or 16-byte alignment, as aligned_alloc
        // expects.
        return std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) / 16 * 16 + 16);
    }
    void Free(void* block, uint32_t) override {
        // A null block was not counted by Alloc, so it must not lower mLive either.
        if (!block) return;
        --mLive;
        std::free(block);
    }
    int mAllocs = 0;
    // The 1-based number of the request to refuse. At -1 it matches no request, because mAllocs
    // counts up from 0.
    int mFailAt = -1;
    // Blocks handed out and not yet returned; it must be 0 once the context is destroyed.
    int mLive = 0;
};

// Records what reaches Trace so that a test can compare the text. The reference counts are
// constants because the tracer lives on the test's stack and must not be deleted through Release.
class CapturingTracer : public QZ::Trace::ITracer {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* AsInterface(uint32_t) override { return nullptr; }
    int32_t Trace(const QZ::Trace::TraceHelper* helper, const char* text) override {
        mLines.push_back(text);
        // One group entry is pushed for each line, which keeps both vectors parallel. A null
        // helper or a null group name is stored as an empty string, since std::string cannot be
        // built from null.
        mGroups.push_back(helper && helper->GetGroupName() ? helper->GetGroupName() : "");
        return 0;
    }
    int32_t TraceFormatted(const QZ::Trace::TraceHelper*, const char*, va_list) override { return 0; }
    int32_t GetReserved() override { return 0; }
    void SetFlushOutput(bool) override {}
    bool GetFlushOutput() override { return false; }
    void Destroy() override {}
    std::vector<std::string> mLines;
    std::vector<std::string> mGroups;
};

// Fixture with a managed context on a live GL context and a complete render target. mEgl is a
// member, so its constructor has run before SetUp makes the first GL call.
class ManagedES11 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mEgl.Error(), "");
        mContext = CreateGraphicsContext(kContextOpenGLES11Managed, 5, &mAllocator);
        ASSERT_NE(mContext, nullptr);
        // AsInterface returns void*, so the cast is right only while the name asked for matches
        // the type cast to. Both pointers are views of mContext and end with it; TearDown releases
        // nothing but the context.
        mManaged = static_cast<IOpenGLES11ManagedImplPart*>(mContext->AsInterface(kIOpenGLES11ManagedImplName));
        mGl = static_cast<IOpenGLES11*>(mContext->AsInterface(kIOpenGLES11Name));
        ASSERT_NE(mManaged, nullptr);
        ASSERT_NE(mGl, nullptr);
        mTarget = std::make_unique<QZTest::Gles11TestTarget>(*mGl, kIOpenGLES11ManagedImplSize, kIOpenGLES11ManagedImplSize);
        ASSERT_TRUE(mTarget->Complete());
    }
    void TearDown() override {
        // The target was built through mGl, so it has to go while the context behind mGl still
        // exists.
        mTarget.reset();
        DestroyGraphicsContext(mContext, &mAllocator);
        // Checked after the destruction, when each block the context took must have been returned
        // through Free.
        EXPECT_EQ(mAllocator.mLive, 0);
    }

    // A real loss: the GL context goes with its objects; a new one is made current, the
    // context rebuilds, and the test's own target is made anew.
    void LoseAndRecreate() {
        // Dropped while the old GL context is still there, since the target's objects belong to
        // that context.
        mTarget.reset();
        ASSERT_TRUE(mEgl.LoseAndRenew()) << mEgl.Error();
        // Needs the new GL context to be current already, and must run before the target below,
        // whose calls go through mContext again. mGl and mManaged stay valid because the context
        // object itself is kept.
        RecreateContextObjects(mContext);
        mTarget = std::make_unique<QZTest::Gles11TestTarget>(*mGl, kIOpenGLES11ManagedImplSize, kIOpenGLES11ManagedImplSize);
        ASSERT_TRUE(mTarget->Complete());
    }

    // Returns the live shadow, not a copy, so a reference taken from it shows the effect of later
    // GL calls.
    const GLStateBlock11& State() { return mManaged->GetStateBlock(); }

    // Declared first, so it is destroyed last and outlives everything that returns memory to it.
    CountingAllocator mAllocator;
    QZTest::EglTestContext mEgl{1};
    // Owned by the fixture but freed by hand in TearDown, which runs before the members are
    // destroyed, so the GL context of mEgl is still alive then.
    IGraphicsContext* mContext = nullptr;
    IOpenGLES11ManagedImplPart* mManaged = nullptr;
    IOpenGLES11* mGl = nullptr;
    std::unique_ptr<QZTest::Gles11TestTarget> mTarget;
};

// Every shadowed value, as GL answers it, with the active units restored afterwards.
std::vector<float> Snapshot(IOpenGLES11& gl) {
    // Values go in without names, in a fixed order, so two snapshots are compared by index. To
    // trace a failing index, count through the lists below: 0 to 25 are the capabilities, 26 is
    // GL_ALPHA_TEST_FUNC, 27 is GL_ALPHA_TEST_REF.
    std::vector<float> out;
    auto floats = [&](GLenum name, int count) {
        // Sixteen floats hold the largest answer, a 4 x 4 matrix. GL writes as many as the name
        // has, and count decides how many are kept, so a count too small would drop components
        // silently.
        GLfloat values[16] = {};
        gl.glGetFloatv(name, values);
        out.insert(out.end(), values, values + count);
    };
    const GLenum caps[] = {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_COLOR_MATERIAL, GL_CULL_FACE,
                           GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_LINE_SMOOTH, GL_MULTISAMPLE,
                           GL_NORMALIZE, GL_POINT_SMOOTH, GL_POINT_SPRITE_OES, GL_POLYGON_OFFSET_FILL,
                           GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
                           GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_TEXTURE_2D,
                           GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_POINT_SIZE_ARRAY_OES};
    for (GLenum cap : caps) out.push_back(gl.glIsEnabled(cap));
    // Each name is paired with its number of components. Enums and small integers survive the
    // conversion to float exactly. For matrices GL answers the top of the stack only, hence the
    // separate stack depths.
    const std::pair<GLenum, int> values[] = {
        {GL_ALPHA_TEST_FUNC, 1}, {GL_ALPHA_TEST_REF, 1}, {GL_BLEND_SRC, 1}, {GL_BLEND_DST, 1},
        {GL_CULL_FACE_MODE, 1}, {GL_FRONT_FACE, 1}, {GL_COLOR_CLEAR_VALUE, 4}, {GL_DEPTH_CLEAR_VALUE, 1},
        {GL_STENCIL_CLEAR_VALUE, 1}, {GL_CURRENT_COLOR, 4}, {GL_COLOR_WRITEMASK, 4}, {GL_DEPTH_FUNC, 1},
        {GL_DEPTH_WRITEMASK, 1}, {GL_DEPTH_RANGE, 2}, {GL_FOG_MODE, 1}, {GL_FOG_DENSITY, 1}, {GL_FOG_START, 1},
        {GL_FOG_END, 1}, {GL_FOG_COLOR, 4}, {GL_FOG_HINT, 1}, {GL_GENERATE_MIPMAP_HINT, 1},
        {GL_LINE_SMOOTH_HINT, 1}, {GL_PERSPECTIVE_CORRECTION_HINT, 1}, {GL_POINT_SMOOTH_HINT, 1},
        {GL_LIGHT_MODEL_AMBIENT, 4}, {GL_LIGHT_MODEL_TWO_SIDE, 1}, {GL_LINE_WIDTH, 1}, {GL_LOGIC_OP_MODE, 1},
        {GL_MATRIX_MODE, 1}, {GL_MODELVIEW_STACK_DEPTH, 1}, {GL_MODELVIEW_MATRIX, 16},
        {GL_PROJECTION_STACK_DEPTH, 1}, {GL_PROJECTION_MATRIX, 16}, {GL_CURRENT_NORMAL, 3},
        {GL_PACK_ALIGNMENT, 1}, {GL_UNPACK_ALIGNMENT, 1}, {GL_POINT_SIZE_MIN, 1}, {GL_POINT_SIZE_MAX, 1},
        {GL_POINT_FADE_THRESHOLD_SIZE, 1}, {GL_POINT_DISTANCE_ATTENUATION, 3}, {GL_POINT_SIZE, 1},
        {GL_POLYGON_OFFSET_FACTOR, 1}, {GL_POLYGON_OFFSET_UNITS, 1}, {GL_SAMPLE_COVERAGE_VALUE, 1},
        {GL_SAMPLE_COVERAGE_INVERT, 1}, {GL_SCISSOR_BOX, 4}, {GL_SHADE_MODEL, 1}, {GL_STENCIL_FUNC, 1},
        {GL_STENCIL_REF, 1}, {GL_STENCIL_VALUE_MASK, 1}, {GL_STENCIL_WRITEMASK, 1}, {GL_STENCIL_FAIL, 1},
        {GL_STENCIL_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_PASS, 1}, {GL_VIEWPORT, 4},
        {GL_VERTEX_ARRAY_SIZE, 1}, {GL_VERTEX_ARRAY_TYPE, 1}, {GL_VERTEX_ARRAY_STRIDE, 1},
        {GL_COLOR_ARRAY_SIZE, 1}, {GL_COLOR_ARRAY_TYPE, 1}, {GL_COLOR_ARRAY_STRIDE, 1},
        {GL_NORMAL_ARRAY_TYPE, 1}, {GL_NORMAL_ARRAY_STRIDE, 1}, {GL_POINT_SIZE_ARRAY_TYPE_OES, 1},
        {GL_POINT_SIZE_ARRAY_STRIDE_OES, 1}, {GL_ACTIVE_TEXTURE, 1}, {GL_CLIENT_ACTIVE_TEXTURE, 1}};
    for (const auto& [name, count] : values) floats(name, count);
    for (GLenum array : {GL_VERTEX_ARRAY_POINTER, GL_COLOR_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER}) {
        void* pointer = nullptr;
        gl.glGetPointerv(array, &pointer);
        // A float holds integers exactly up to 24 bits, so only the low 20 bits of the address are
        // kept. For an array that reads from a buffer, GL answers the byte offset instead of an
        // address.
        out.push_back(static_cast<float>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFF));
    }
    // The limits come from GL, so the length of the snapshot depends on the implementation;
    // callers compare the sizes before the values.
    GLint lights = 0, planes = 0, units = 0;
    gl.glGetIntegerv(GL_MAX_LIGHTS, &lights);
    gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint i = 0; i < lights; ++i) {
        out.push_back(gl.glIsEnabled(GL_LIGHT0 + i));
        for (GLenum name : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION, GL_SPOT_DIRECTION, GL_SPOT_EXPONENT,
                            GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION}) {
            // Zeroed and stored as four floats whatever the name returns, so a scalar such as
            // GL_SPOT_CUTOFF takes one value and three zeros.
            GLfloat v[4] = {};
            // GL answers positions and spot directions in eye coordinates, already transformed. A
            // rebuild that transformed them a second time would show up here.
            gl.glGetLightfv(GL_LIGHT0 + i, name, v);
            out.insert(out.end(), v, v + 4);
        }
    }
    for (GLint i = 0; i < planes; ++i) {
        out.push_back(gl.glIsEnabled(GL_CLIP_PLANE0 + i));
        GLfloat v[4] = {};
        gl.glGetClipPlanef(GL_CLIP_PLANE0 + i, v);
        out.insert(out.end(), v, v + 4);
    }
    for (GLenum name : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS}) {
        GLfloat v[4] = {};
        // Reading one face is enough, because ES 1.1 sets materials for both faces together.
        gl.glGetMaterialfv(GL_FRONT, name, v);
        out.insert(out.end(), v, v + 4);
    }
    // Per-unit state can be read only by selecting the unit, so both selectors are saved here and
    // put back at the end. Otherwise taking a snapshot would itself change the state under test.
    GLint active = 0, clientActive = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
    for (GLint u = 0; u < units; ++u) {
        // GL has two independent selectors: the texture environment and matrix follow the first,
        // the texture coordinate array follows the second.
        gl.glActiveTexture(GL_TEXTURE0 + u);
        gl.glClientActiveTexture(GL_TEXTURE0 + u);
        out.push_back(gl.glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        for (GLenum name : {GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE,
                            GL_CURRENT_TEXTURE_COORDS, GL_TEXTURE_STACK_DEPTH, GL_TEXTURE_MATRIX}) {
            floats(name, name == GL_TEXTURE_MATRIX ? 16 : name == GL_CURRENT_TEXTURE_COORDS ? 4 : 1);
        }
        for (GLenum name : {GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_COLOR, GL_COMBINE_RGB, GL_COMBINE_ALPHA, GL_RGB_SCALE,
                            GL_ALPHA_SCALE, GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB, GL_SRC0_ALPHA, GL_SRC1_ALPHA,
                            GL_SRC2_ALPHA, GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB, GL_OPERAND0_ALPHA,
                            GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA}) {
            GLfloat v[4] = {};
            gl.glGetTexEnvfv(GL_TEXTURE_ENV, name, v);
            out.insert(out.end(), v, v + 4);
        }
        GLint replace = 0;
        // The replace flag is queried under the point sprite target, not GL_TEXTURE_ENV, so it
        // cannot join the loop above.
        gl.glGetTexEnviv(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, &replace);
        out.push_back(static_cast<float>(replace));
    }
    gl.glActiveTexture(static_cast<GLenum>(active));
    gl.glClientActiveTexture(static_cast<GLenum>(clientActive));
    return out;
}

// Sets every shadowed value away from its initial one; `floats` feeds the client arrays.
void SetEverything(IOpenGLES11& gl, const GLfloat* floats, GLuint buffer) {
    // The rotation further down must land on the modelview stack, which transforms the clip planes
    // and lights.
    gl.glMatrixMode(GL_MODELVIEW);
    for (GLenum cap : GLStateBlock11::kCapabilities) {
        // Dithering and multisampling are the two capabilities GL starts enabled, so for them the
        // value away from the initial one is off.
        cap == GL_DITHER || cap == GL_MULTISAMPLE ? gl.glDisable(cap) : gl.glEnable(cap);
    }
    gl.glAlphaFunc(GL_GEQUAL, 0.25f);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glCullFace(GL_FRONT);
    gl.glFrontFace(GL_CW);
    gl.glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    gl.glClearDepthf(0.5f);
    gl.glClearStencil(3);
    gl.glRotatef(30, 0, 0, 1);  // planes and lights below are set under this matrix
    GLint planes = 0, lights = 0, units = 0;
    gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    gl.glGetIntegerv(GL_MAX_LIGHTS, &lights);
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint i = 0; i < planes; ++i) {
        // Each plane gets its own numbers, (1, 2, 3, 4) for plane 0 and (2, 2, 3, 3) for plane 1,
        // so planes restored under the wrong index are noticed.
        const GLfloat equation[4] = {1.0f + i, 2, 3, 4.0f - i};
        gl.glClipPlanef(GL_CLIP_PLANE0 + i, equation);
        // Odd planes are on and even ones off; the lights below do the reverse, which tells the
        // two groups apart.
        i % 2 ? gl.glEnable(GL_CLIP_PLANE0 + i) : gl.glDisable(GL_CLIP_PLANE0 + i);
    }
    for (GLint i = 0; i < lights; ++i) {
        const GLenum light = GL_LIGHT0 + i;
        // Shifts one component of each colour per light: light 2 has f = 0.1, so its ambient red
        // is 0.2 and its specular blue 0.8.
        const float f = 0.05f * i;
        const GLfloat ambient[4] = {0.1f + f, 0.2f, 0.3f, 1}, diffuse[4] = {0.4f, 0.5f + f, 0.6f, 1},
                      specular[4] = {0.7f, 0.8f, 0.9f - f, 1}, position[4] = {1.0f + i, 2, 3, 1},
                      direction[3] = {0, 1, -1.0f - i};
        gl.glLightfv(light, GL_AMBIENT, ambient);
        gl.glLightfv(light, GL_DIFFUSE, diffuse);
        gl.glLightfv(light, GL_SPECULAR, specular);
        gl.glLightfv(light, GL_POSITION, position);
        gl.glLightfv(light, GL_SPOT_DIRECTION, direction);
        gl.glLightf(light, GL_SPOT_EXPONENT, 2.0f + i);
        // GL accepts cutoffs from 0 to 90 degrees, or 180; with eight lights the values run from
        // 40 to 47.
        gl.glLightf(light, GL_SPOT_CUTOFF, 40.0f + i);
        gl.glLightf(light, GL_CONSTANT_ATTENUATION, 1.5f);
        gl.glLightf(light, GL_LINEAR_ATTENUATION, 0.25f);
        gl.glLightf(light, GL_QUADRATIC_ATTENUATION, 0.125f);
        i % 2 ? gl.glDisable(light) : gl.glEnable(light);
    }
    // Drops the rotation after the planes and lights were transformed by it. The current matrix no
    // longer explains their eye-space values, so replaying the original arguments under it would
    // restore something else.
    gl.glLoadIdentity();
    gl.glColor4f(0.9f, 0.8f, 0.7f, 0.6f);
    gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    gl.glDepthFunc(GL_GEQUAL);
    gl.glDepthMask(GL_FALSE);
    gl.glDepthRangef(0.25f, 0.75f);
    gl.glFogf(GL_FOG_MODE, GL_LINEAR);
    gl.glFogf(GL_FOG_DENSITY, 0.5f);
    gl.glFogf(GL_FOG_START, 2);
    gl.glFogf(GL_FOG_END, 9);
    const GLfloat fog[4] = {0.5f, 0.25f, 0.125f, 1};
    gl.glFogfv(GL_FOG_COLOR, fog);
    for (GLenum hint : {GL_FOG_HINT, GL_GENERATE_MIPMAP_HINT, GL_LINE_SMOOTH_HINT, GL_PERSPECTIVE_CORRECTION_HINT,
                        GL_POINT_SMOOTH_HINT}) {
        // All five hints start as GL_DONT_CARE. The fog hint differs from the others so that a
        // mix-up with it is visible.
        gl.glHint(hint, hint == GL_FOG_HINT ? GL_FASTEST : GL_NICEST);
    }
    const GLfloat modelAmbient[4] = {0.3f, 0.3f, 0.4f, 1};
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    gl.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1);
    gl.glLineWidth(2);
    gl.glLogicOp(GL_XOR);
    const GLfloat m1[4] = {0.1f, 0.2f, 0.3f, 1}, m2[4] = {0.4f, 0.5f, 0.6f, 1}, m3[4] = {0.7f, 0.1f, 0.2f, 1},
                  m4[4] = {0.05f, 0.06f, 0.07f, 1};
    // GL_FRONT_AND_BACK is the only face ES 1.1 accepts when a material is set.
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m1);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m2);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m3);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m4);
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12);
    // Stacks several deep.
    gl.glTranslatef(1, 2, 3);
    // The modelview stack ends three deep: the translation, then translation x scale, then that x
    // rotation. The loss test pops once and checks the middle matrix.
    gl.glPushMatrix();
    gl.glScalef(2, 3, 4);
    gl.glPushMatrix();
    gl.glRotatef(45, 1, 0, 0);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glOrthof(-2, 2, -3, 3, -4, 4);
    // One push gives two levels, the depth GL guarantees for the projection stack; the texture
    // stacks below stay within the same limit.
    gl.glPushMatrix();
    gl.glFrustumf(-1, 1, -1, 1, 1, 10);
    for (GLint u = 0; u < units; ++u) {
        gl.glActiveTexture(GL_TEXTURE0 + u);
        gl.glClientActiveTexture(GL_TEXTURE0 + u);
        gl.glMatrixMode(GL_TEXTURE);
        // The matrices differ by unit: unit 0 is moved by (0, 0.25) and scaled by (2, 1), unit 1
        // moved by (0.5, 0.25) and scaled by (2, 2).
        gl.glTranslatef(0.5f * u, 0.25f, 0);
        gl.glPushMatrix();
        gl.glScalef(2, 1.0f + u, 1);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Size, stride and address vary with the unit: unit 1 has 3 components, a stride of 16
        // bytes and starts at floats + 1. The arrays are recorded but not read, because nothing is
        // drawn here.
        gl.glTexCoordPointer(2 + u % 3, GL_FLOAT, 8 * (u + 1), floats + u);
        gl.glMultiTexCoord4f(GL_TEXTURE0 + u, 0.1f * u, 0.2f, 0.3f, 1);
        gl.glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        const GLfloat colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD_SIGNED);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_INTERPOLATE);
        gl.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
        // A 16.16 fixed-point value: 4 << 16 is 4.0. GL accepts the scales 1, 2 and 4 only.
        gl.glTexEnvx(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4 << 16);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_CONSTANT);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_TEXTURE);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_CONSTANT);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_PRIMARY_COLOR);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_ALPHA);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_ONE_MINUS_SRC_ALPHA);
        // Alpha operands can be only GL_SRC_ALPHA or its complement, whereas the RGB operands
        // above also take the colour factors.
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    }
    // Leaves both selectors on unit 1 instead of the initial unit 0, so the rebuild, which has to
    // visit the units, must also put the selection back.
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glClientActiveTexture(GL_TEXTURE1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glNormal3f(0, 1, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 2);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    gl.glPointParameterf(GL_POINT_SIZE_MIN, 2);
    gl.glPointParameterf(GL_POINT_SIZE_MAX, 20);
    gl.glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 3);
    const GLfloat attenuation[3] = {1, 0.5f, 0.25f};
    gl.glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    gl.glPointSize(5);
    gl.glPolygonOffset(1.5f, 2.5f);
    gl.glSampleCoverage(0.5f, GL_TRUE);
    gl.glScissor(1, 2, 3, 4);
    gl.glShadeModel(GL_FLAT);
    // The compare mask 0x0F and the write mask 0xF0 share no bits, so swapping them would be
    // noticed.
    gl.glStencilFunc(GL_NOTEQUAL, 5, 0x0F);
    gl.glStencilMask(0xF0);
    gl.glStencilOp(GL_INCR, GL_DECR, GL_INVERT);
    gl.glViewport(2, 3, 10, 11);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glVertexPointer(3, GL_FLOAT, 12, reinterpret_cast<const void*>(0));  // from the buffer, offset 0
    // An array keeps the buffer that was bound when its pointer was set, so the vertex array still
    // reads from it. The unbinding has to come before the next two calls, or their addresses would
    // be taken as offsets into that buffer.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glColorPointer(4, GL_UNSIGNED_BYTE, 4, floats);
    gl.glNormalPointer(GL_FLOAT, 24, floats + 2);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glEnableClientState(GL_NORMAL_ARRAY);
}

TEST_F(ManagedES11, EveryShadowedValueReadsBackAfterARealLoss) {
    // Static storage gives the client arrays an address that holds for the whole test; the
    // snapshots compare its low bits.
    static GLfloat floats[64];
    GLuint buffer = 0;
    mGl->glGenBuffers(1, &buffer);
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    mGl->glBufferData(GL_ARRAY_BUFFER, 96, floats, GL_STATIC_DRAW);
    SetEverything(*mGl, floats, buffer);
    // Had GL refused a call, both snapshots would hold an initial value and agree without proving
    // anything.
    ASSERT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<float> before = Snapshot(*mGl);

    LoseAndRecreate();
    // The test's target set the viewport again: put back the one set before.
    mGl->glViewport(2, 3, 10, 11);
    const std::vector<float> after = Snapshot(*mGl);
    ASSERT_EQ(before.size(), after.size());
    // Goes on after a mismatch, so one run lists each value that was not restored.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_FLOAT_EQ(before[i], after[i]) << "value " << i;
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The vertex array reads from the buffer again, under its new GL name.
    GLint arrayBuffer = 0;
    ::glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &arrayBuffer);
    // The caller's handle stays the same across the loss while mGLName is the new GL object's
    // name. The query above goes straight to GL, so it answers that name and not the handle.
    EXPECT_EQ(static_cast<GLuint>(arrayBuffer), State().mBuffers.Find(buffer)->mGLName);
    // The lower matrices of the stacks came back too.
    GLfloat top[16], below[16];
    mGl->glMatrixMode(GL_MODELVIEW);
    mGl->glGetFloatv(GL_MODELVIEW_MATRIX, top);
    mGl->glPopMatrix();
    mGl->glGetFloatv(GL_MODELVIEW_MATRIX, below);
    // The popped matrix lacks the 45 degree rotation; equal matrices would mean that the top had
    // been copied to the level below.
    EXPECT_NE(std::memcmp(top, below, sizeof top), 0);
    // Matrices are column-major, so [0] is the x scale and [12] the x translation. The translation
    // came first, so it stays 1 and is not scaled to 2.
    EXPECT_FLOAT_EQ(below[0], 2.0f);  // translate(1, 2, 3) then scale(2, 3, 4)
    EXPECT_FLOAT_EQ(below[12], 1.0f);
}

// A lit, textured quad: mipmapped RGBA texture changed by glTexSubImage2D on unit 0, a paletted
// compressed texture on unit 1, vertices and indices in buffers, a light placed after a rotation.
struct Scene {
    // These are the context's handles, not GL's names. They stay usable after a loss, so Draw can
    // run again without Build.
    GLuint textures[2] = {};
    GLuint buffers[2] = {};

    void Build(IOpenGLES11& gl) {
        gl.glGenTextures(2, textures);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Uploads levels of 8, 4, 2 and 1 texels a side, the full chain that the mipmap filter
        // needs for a complete texture.
        for (int level = 0, side = 8; side >= 1; ++level, side /= 2) {
            std::vector<uint8_t> texels(size_t(side) * side * 4);
            // The pattern differs by level and wraps at 256: in level 0, byte 37 is 259 and is
            // stored as 3.
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(40 * level + i * 7);
            gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        const uint8_t patch[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        // Overwrites 2 x 2 texels at (3, 4) with red, green, blue and yellow. The rebuilt texture
        // has to contain this change too, not just the data given to glTexImage2D.
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 4, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
        gl.glEnable(GL_TEXTURE_2D);

        // 4-bit palette of 16 RGB8 entries, then 4 x 4 indexes.
        std::vector<uint8_t> paletted(16 * 3 + 8);
        // The block has 48 bytes of palette and 8 bytes for 16 four-bit indexes, 56 in all. Entry
        // i is (255 - 16i, 16i, 128), so entry 15 is (15, 240, 128).
        for (int i = 0; i < 16; ++i) {
            paletted[i * 3] = uint8_t(255 - i * 16);
            paletted[i * 3 + 1] = uint8_t(i * 16);
            paletted[i * 3 + 2] = uint8_t(128);
        }
        // Two indexes a byte, the first texel in the high half: 0x01, 0x23, up to 0xEF. Each of
        // the 16 texels therefore shows its own palette entry.
        for (int i = 0; i < 8; ++i) paletted[48 + i] = uint8_t((i * 2) << 4 | (i * 2 + 1));
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
        // This texture has a single level, so a filter without mipmaps is needed; with the default
        // one it would be incomplete and not be applied.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 4, 4, 0, GLsizei(paletted.size()),
                                  paletted.data());
        gl.glEnable(GL_TEXTURE_2D);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

        // Position, normal, texture coordinates.
        const GLfloat vertices[] = {-0.9f, -0.9f, 0, 0, 0, 1, 0, 0,  0.9f, -0.9f, 0, 0, 0, 1, 1, 0,
                                    -0.9f, 0.9f,  0, 0, 0, 1, 0, 1,  0.9f, 0.9f,  0, 0, 0, 1, 1, 1};
        const GLushort indices[] = {0, 1, 2, 2, 1, 3};
        gl.glGenBuffers(2, buffers);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // Null reserves the storage and the next call fills it, so the vertices reach the context
        // only through glBufferSubData, and the rebuild depends on that update being kept.
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof vertices, nullptr, GL_STATIC_DRAW);
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices, vertices);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        // A vertex is 8 floats, 32 bytes: position at 0, normal at 12, texture coordinates at 24.
        // With the buffer bound, these pointers are byte offsets.
        gl.glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<const void*>(0));
        gl.glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            // The coordinate array belongs to the selected client unit, so it is set once for
            // each; both units read the same coordinates.
            gl.glClientActiveTexture(unit);
            gl.glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
            gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // The arrays keep their buffer. The index buffer stays bound on purpose, since Draw passes
        // a null pointer that means offset 0 in it.
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_NORMAL_ARRAY);

        gl.glMatrixMode(GL_PROJECTION);
        gl.glOrthof(-1, 1, -1, 1, -5, 5);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glRotatef(60, 0, 1, 0);
        const GLfloat position[4] = {0, 0, 1, 0};
        const GLfloat diffuse[4] = {1, 0.9f, 0.8f, 1};
        // With w = 0 this is a direction. Rotated by 60 degrees about y, (0, 0, 1) becomes about
        // (0.87, 0, 0.5), so a quad facing z gets a diffuse factor of 0.5. Restored under the
        // identity matrix it would be 1, and the frame brighter.
        gl.glLightfv(GL_LIGHT1, GL_POSITION, position);  // lit from a side once the matrix goes
        gl.glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        gl.glLoadIdentity();
        gl.glEnable(GL_LIGHTING);
        gl.glEnable(GL_LIGHT1);
        gl.glDisable(GL_LIGHT0);
        gl.glClearColor(0.1f, 0.1f, 0.2f, 1);
    }

    void Draw(IOpenGLES11& gl) {
        // Clearing colour is enough, as the scene leaves the depth test off.
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
};

TEST_F(ManagedES11, ALitTexturedQuadDrawsTheSameAfterARealLoss) {
    Scene scene;
    scene.Build(*mGl);
    scene.Draw(*mGl);
    ASSERT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> before = mTarget->ReadPixels();
    // The frame shows the texels, lit: not a flat colour.
    size_t distinct = 0;
    // Counts the pixels that differ from the first one, a corner outside the quad showing the
    // clear colour. The quad spans 0.9 of the view and covers 14 x 14 = 196 pixel centres, so more
    // than 100 is reachable only if it was drawn.
    for (uint32_t pixel : before) distinct += pixel != before[0];
    ASSERT_GT(distinct, 100u);

    LoseAndRecreate();
    // Build is not called again: textures, buffers, arrays, matrices and lights must all come from
    // what the context kept.
    scene.Draw(*mGl);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> after = mTarget->ReadPixels();
    ASSERT_EQ(before.size(), after.size());
    // Compares exactly, without a tolerance, and stops at the first pixel that differs.
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i], after[i]) << "pixel " << i;
}

TEST_F(ManagedES11, PartEdgeCases) {
    GLuint names[2] = {};
    mGl->glGenTextures(2, names);
    EXPECT_NE(names[0], 0u);
    EXPECT_NE(names[0], names[1]);
    // The name GL itself uses for the texture, looked up under the handle the caller was given;
    // the two need not be equal.
    const GLuint firstGL = State().mTextures.Find(names[0])->mGLName;

    // The handle binds GL's name; glGetIntegerv answers the handle.
    mGl->glBindTexture(GL_TEXTURE_2D, names[0]);
    GLint answered = 0, inGL = 0;
    mGl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &answered);
    ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &inGL);
    EXPECT_EQ(static_cast<GLuint>(answered), names[0]);
    EXPECT_EQ(static_cast<GLuint>(inGL), firstGL);

    // A value that is not a handle binds 0xFFFFFFFF and is recorded; glIsTexture does not ask GL.
    mGl->glBindTexture(GL_TEXTURE_2D, 4242);
    ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &inGL);
    EXPECT_EQ(static_cast<GLuint>(inGL), 0xFFFFFFFFu);
    mGl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &answered);
    EXPECT_EQ(answered, 4242);
    EXPECT_EQ(mGl->glIsTexture(4242), GL_FALSE);
    EXPECT_EQ(mGl->glIsTexture(names[1]), GL_FALSE);  // generated, never bound: GL knows no object yet
    mGl->glBindTexture(GL_TEXTURE_2D, names[0]);
    EXPECT_EQ(mGl->glIsTexture(names[0]), GL_TRUE);

    // 100 x 60 keeps 7 levels; level 3 is 12 x 7, rows padded to the alignment.
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<uint8_t> pixels(100 * 60 * 4, 9);
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 100, 60, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const GLTextureRecord& record = *State().mTextures.Find(names[0])->mRecord;
    // The longer side decides: 100, 50, 25, 12, 6, 3, 1 makes seven levels, while the height runs
    // 60, 30, 15, 7, 3, 1, 1.
    EXPECT_EQ(record.mLevels.size(), 7u);
    mGl->glTexImage2D(GL_TEXTURE_2D, 3, GL_RGB, 12, 7, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(record.mLevels[3].Size(), 7u * 36);  // 12 x 3 = 36 bytes a row, already aligned
    // A level that does not fit the chain is not kept: it leaves GL's texture incomplete, as its
    // absence does.
    mGl->glTexImage2D(GL_TEXTURE_2D, 2, GL_RGB, 24, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Level 2 of this chain would be 25 x 15, so the 24 x 16 image does not fit.
    EXPECT_EQ(record.mLevels[2].Data(), nullptr);
    mGl->glTexImage2D(GL_TEXTURE_2D, 9, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Level 9 lies past the last level, 6, and must not make the list grow.
    EXPECT_EQ(record.mLevels.size(), 7u);
    // A width-3 RGB level has rows of 12 bytes at alignment 4.
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // Three RGB texels take 9 bytes, padded to 12; two rows make 24. Redefining level 0 changed
    // the size of the same record.
    EXPECT_EQ(record.mLevels[0].Size(), 24u);
    for (uint64_t i = 0; i < record.mLevels[0].Size(); ++i) EXPECT_EQ(record.mLevels[0].Data()[i], 0);  // null keeps zeros
    // A sub-image of another type is forwarded and not kept; one outside the level neither.
    const uint8_t two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, two);
    // Columns 2 and 3 are asked for in a level 3 texels wide, so 2 + 2 > 3 and the kept bytes must
    // stay zero.
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, two);
    for (uint64_t i = 0; i < record.mLevels[0].Size(); ++i) EXPECT_EQ(record.mLevels[0].Data()[i], 0);
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, two);
    // Row 1 starts at byte 12 and texel 1 is 3 bytes further, so the texel occupies bytes 15 to 17
    // and takes the values 1, 2 and 3.
    EXPECT_EQ(record.mLevels[0].Data()[12 + 3], 1);
    EXPECT_EQ(record.mLevels[0].Data()[12 + 5], 3);
    // The rejected uploads left errors in GL, and each call returns one of them. They are drained
    // so that later checks see only their own.
    while (mGl->glGetError() != GL_NO_ERROR) {
    }

    // glTexParameterf with 9729.0 records GL_LINEAR in the bound texture's record.
    mGl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.0f);
    EXPECT_EQ(record.mParameters.mMinFilter, GL_LINEAR);

    // Deleting a texture bound to unit 1 leaves the unit without one.
    mGl->glActiveTexture(GL_TEXTURE1);
    mGl->glBindTexture(GL_TEXTURE_2D, names[1]);
    mGl->glDeleteTextures(1, &names[1]);
    // GL itself unbinds a deleted texture, so the shadow has to follow, or it would still name a
    // handle that is gone.
    EXPECT_EQ(State().mUnits[1].mBoundTexture, 0u);
    EXPECT_EQ(State().mTextures.Find(names[1]), nullptr);
    mGl->glActiveTexture(GL_TEXTURE0);

    // State cases.
    mGl->glEnable(GL_FOG);
    mGl->glEnable(GL_FOG);
    // Enabling twice must leave the flag set rather than toggle it. Slot 7 is the one read for
    // GL_FOG.
    EXPECT_TRUE(State().mCapabilities[7]);
    mGl->glColor4x(0, 0x10000, 0, 0x10000);
    EXPECT_FLOAT_EQ(State().mColor[0], 1.0f);  // the fixed-point call is not shadowed
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
    // GL allows alignments of 1, 2, 4 and 8 only. The refused 3 must leave the recorded 8 in
    // place, while the error still reaches the caller.
    EXPECT_EQ(State().mUnpackAlignment, 8);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    const GLfloat density = 0.5f;
    mGl->glFogfv(GL_FOG_DENSITY, &density);
    // The density given through the vector form is not recorded: the shadow keeps the initial 1,
    // not 0.5.
    EXPECT_FLOAT_EQ(State().mFogDensity, 1.0f);
    // The texture matrix of the active unit, not the modelview.
    mGl->glActiveTexture(GL_TEXTURE1);
    mGl->glMatrixMode(GL_TEXTURE);
    mGl->glTranslatef(0.5f, 0, 0);
    // The back of the vector is the top of the stack, and m[12] is the x translation. The two
    // checks below show that the call touched no other stack.
    EXPECT_FLOAT_EQ(State().mUnits[1].mMatrices.mMatrices.back().m[12], 0.5f);
    EXPECT_FLOAT_EQ(State().mModelview.mMatrices.back().m[12], 0.0f);
    EXPECT_FLOAT_EQ(State().mUnits[0].mMatrices.mMatrices.back().m[12], 0.0f);
    // Popping a stack of one leaves it; push then pop restores it.
    mGl->glPopMatrix();
    // GL refuses to pop the last matrix and raises an error, which is drained below; the shadow
    // must keep its single matrix as well.
    EXPECT_EQ(State().mUnits[1].mMatrices.mMatrices.size(), 1u);
    mGl->glPushMatrix();
    EXPECT_EQ(State().mUnits[1].mMatrices.mMatrices.size(), 2u);
    mGl->glPopMatrix();
    EXPECT_EQ(State().mUnits[1].mMatrices.mMatrices.size(), 1u);
    EXPECT_FLOAT_EQ(State().mUnits[1].mMatrices.mMatrices.back().m[12], 0.5f);
    while (mGl->glGetError() != GL_NO_ERROR) {
    }
    // Fixed-point environment scalars are 16.16 values.
    mGl->glTexEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 2 << 16);
    EXPECT_FLOAT_EQ(State().mUnits[1].mRgbScale, 2.0f);
    // In 16.16 form 0x8000 is 0.5, 0x10000 is 1 and 0x4000 is 0.25.
    const GLfixed colour[4] = {0x8000, 0x10000, 0, 0x4000};
    mGl->glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    EXPECT_FLOAT_EQ(State().mUnits[1].mEnvColor[0], 0.5f);
    EXPECT_FLOAT_EQ(State().mUnits[1].mEnvColor[3], 0.25f);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ManagedES11, BindCheckTakesBackARefusedBindAndKeepsErrorsInOrder) {
    GLuint textures[2] = {};
    mGl->glGenTextures(2, textures);
    // The first bind fixes a texture's target. This one becomes a cube map, which makes a later
    // bind to GL_TEXTURE_2D fail.
    mGl->glBindTexture(GL_TEXTURE_CUBE_MAP_OES, textures[1]);
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // An error pending before a good bind comes back first.
    mGl->glEnable(0xFFFF);
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // The older error must come back exactly once, not lost and not repeated.
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A refused bind keeps the previous binding and its error reaches the caller.
    mGl->glBindTexture(GL_TEXTURE_2D, textures[1]);
    GLint bound = 0;
    mGl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The recorded binding must return to the texture GL still has bound; otherwise later uploads
    // would be recorded against the wrong one.
    EXPECT_EQ(static_cast<GLuint>(bound), textures[0]);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Buffers: a bind of an unknown name goes to 0xFFFFFFFF, which Mesa accepts.
    mGl->glBindBuffer(GL_ARRAY_BUFFER, 77);
    mGl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 77);
    EXPECT_EQ(mGl->glIsBuffer(77), GL_FALSE);
}

TEST_F(ManagedES11, DumpStateTracesOneLinePerValue) {
    CapturingTracer tracer;
    QZ::Trace::SetTracer(&tracer);
    mContext->DumpState();
    // Cleared before the first assertion that could leave the test, because the global pointer
    // must not outlive the tracer on this stack.
    QZ::Trace::SetTracer(nullptr);
    ASSERT_FALSE(tracer.mLines.empty());
    // The first and last lines pin both the order of the dump and its format of name, colon, value
    // and newline.
    EXPECT_EQ(tracer.mLines.front(), "GL_ALPHA_TEST_FUNC: GL_ALWAYS\n");
    EXPECT_EQ(tracer.mLines.back(), "GL_ELEMENT_ARRAY_BUFFER: 0\n");
    for (const std::string& group : tracer.mGroups) EXPECT_EQ(group, "GLStateDump");
    auto has = [&](const std::string& line) {
        return std::find(tracer.mLines.begin(), tracer.mLines.end(), line) != tracer.mLines.end();
    };
    EXPECT_TRUE(has("GL_COLOR_CLEAR_VALUE: {0f, 0f, 0f, 0f}\n"));
    EXPECT_TRUE(has("GL_FOG_MODE: GL_EXP\n"));
    EXPECT_TRUE(has("GL_COLOR_WRITEMASK: {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}\n"));
    // The initial mask has all 32 bits set and is printed unsigned, 2^32 - 1 rather than -1.
    EXPECT_TRUE(has("GL_STENCIL_VALUE_MASK: 4294967295\n"));
    EXPECT_TRUE(has("GL_TEXTURE_MIN_FILTER: GL_NEAREST_MIPMAP_LINEAR\n"));
    EXPECT_TRUE(has("@16fl\n") == false);
    // An identity matrix, written as 16 values on one line.
    EXPECT_TRUE(has("{1f, 0f, 0f, 0f, 0f, 1f, 0f, 0f, 0f, 0f, 1f, 0f, 0f, 0f, 0f, 1f}\n"));
    for (const std::string& line : tracer.mLines) {
        EXPECT_EQ(line.back(), '\n');
        // An @ would be a format mark, such as @16fl, that was not replaced by its value.
        EXPECT_EQ(line.find('@'), std::string::npos) << line;
    }
}

TEST_F(ManagedES11, HostileSizesAndUpdatesOutsideKeptBlocksWriteNothingOutside) {
    GLuint texture = 0, buffer = 0;
    mGl->glGenTextures(1, &texture);
    mGl->glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t pixels[64] = {};
    // Each entry breaks the 4 x 4 level in its own way: x + width = 5, a negative x, y + height =
    // 5, an origin far outside, a negative width, a size larger than the level, and levels 9 and
    // -1, which do not exist.
    const struct {
        GLint level, x, y;
        GLsizei width, height;
    } updates[] = {{0, 3, 0, 2, 1}, {0, -1, 0, 1, 1}, {0, 0, 3, 1, 2}, {0, 1000, 1000, 2, 2},
                   {0, 0, 0, -4, 2}, {0, 0, 0, 5, 5}, {9, 0, 0, 1, 1}, {-1, 0, 0, 1, 1}};
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (const auto& u : updates) {
        mGl->glTexSubImage2D(GL_TEXTURE_2D, u.level, u.x, u.y, u.width, u.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Hostile sizes: negative, and far past GL's limit; GL refuses them and nothing is kept. (Sizes and offsets
    // near the integer limit and paletted images of a negative size are left out: Mesa's own
    // checks overflow on them.)
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -5, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // 65536 x 65536 x 4 bytes is 2^34, which would wrap to 0 in 32-bit arithmetic and look like a
    // tiny block.
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0x10000, 0x10000, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The refused uploads also drop the 4 x 4 level kept before them.
    EXPECT_TRUE(State().mTextures.Find(texture)->mRecord->mLevels.empty());

    mGl->glGenBuffers(1, &buffer);
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    mGl->glBufferData(GL_ARRAY_BUFFER, 16, pixels, GL_STATIC_DRAW);
    // Against 16 bytes: an end at 24, a negative offset, a negative size, a start exactly at the
    // end, and an offset far past it.
    const struct {
        GLintptr offset;
        GLsizeiptr size;
    } writes[] = {{8, 16}, {-1, 4}, {0, -1}, {16, 1}, {1 << 20, 32}};
    for (const auto& w : writes) mGl->glBufferSubData(GL_ARRAY_BUFFER, w.offset, w.size, pixels);
    mGl->glBufferData(GL_ARRAY_BUFFER, -8, pixels, GL_STATIC_DRAW);
    // A negative size keeps no block, and the 16 bytes stored earlier are gone too.
    EXPECT_EQ(State().mBuffers.Find(buffer)->mRecord->mData.Data(), nullptr);
    while (mGl->glGetError() != GL_NO_ERROR) {
    }
}

// Runs without the fixture, because each round needs its own allocator and expects no context to
// come back.
TEST(ManagedES11Creation, FailedAllocationsGiveNoContext) {
    QZTest::EglTestContext egl(1);
    ASSERT_EQ(egl.Error(), "");
    // Creation makes three allocations, as the count further down confirms, so this refuses each
    // of them in turn.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        CountingAllocator allocator;
        allocator.mFailAt = failAt;
        EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11Managed, 5, &allocator), nullptr) << failAt;
        // What was taken before the refusal must be returned: with failAt = 3, the first two
        // blocks.
        EXPECT_EQ(allocator.mLive, 0);
    }
    CountingAllocator allocator;
    IGraphicsContext* context = CreateGraphicsContext(kContextOpenGLES11Managed, 4, &allocator);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(allocator.mAllocs, 3);  // the context, its immediate context, its shadow
    // Uses the same allocator, so the final count of live blocks also covers this failed creation.
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11Managed, 6, &allocator), nullptr);
    DestroyGraphicsContext(context, &allocator);
    EXPECT_EQ(allocator.mLive, 0);
}

}  // namespace
