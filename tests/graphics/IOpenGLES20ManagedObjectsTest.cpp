/*
 * Checks that a managed OpenGL ES 2 context keeps its own copy of what GL was given and can
 * rebuild it after the real EGL context is gone. The tests issue GL calls through mGl and read the
 * kept records through State(); LoseAndRecreate() swaps the EGL context and has the managed
 * context make its objects again. The names a test holds stay the same across a loss, while the GL
 * name stored beside each record may change. One test compares rendered pixels before and after a
 * loss, and the others look at the records directly. Anything that lives in GL outside the
 * records, such as the test target, has to be dropped before the loss and made anew after it.
 */
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES20ManagedImpl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace QZ::Graphics;

namespace {

// Side in pixels of the scene's framebuffer, its depth buffer, the viewport and the test target.
// They have to agree: the viewport is set once and serves both passes. 16 * 16 gives 256 pixels,
// the total behind the threshold of 100 in the scene test.
constexpr int kIOpenGLES20ManagedObjectsSize = 16;

// Counts the blocks that are out, so that TearDown can tell whether destroying the context gave
// back what it took. It has to outlive the context, which is created and destroyed with it.
class IOpenGLES20ManagedObjectsCountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // Forwards to the overload below with alignment 8, so a block is counted once whichever form
    // the caller uses.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override { return Alloc(size, name, flags, 8, 0); }
    void* Alloc(uint32_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override {
        ++mLive;
        // The size is rounded up to 16 and another 16 is added: 20 bytes become 32 + 16 = 48, and
        // a request for 0 bytes still asks for 16.
        return std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) / 16 * 16 + 16);
    }
    void Free(void* block, uint32_t) override {
        // Freeing null gives nothing back, so it must not lower the count.
        if (!block) return;
        --mLive;
        std::free(block);
    }
    // Allocations less frees of a non-null block. It is signed, so one free too many shows as -1
    // instead of wrapping.
    int mLive = 0;
};

// Compiles both shaders, attaches them and links. No status is read here, so a shader that fails
// to compile shows up only in what the caller checks later. With deleteShaders the shader names
// are given up at once: GL only marks an attached shader for deletion and keeps it while the
// program holds it. Passing false leaves the names alive for a test that wants to delete one
// itself.
GLuint Program(IOpenGLES20& gl, const char* vertex, const char* fragment,
               std::initializer_list<std::pair<GLuint, const char*>> attributes, bool deleteShaders = true) {
    const GLuint program = gl.glCreateProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        gl.glAttachShader(program, shader);
        if (deleteShaders) gl.glDeleteShader(shader);
    }
    // An attribute binding takes effect at the next link, so these calls have to come before
    // glLinkProgram.
    for (auto [index, name] : attributes) gl.glBindAttribLocation(program, index, name);
    gl.glLinkProgram(program);
    return program;
}

// Gives each test a fresh EGL context with a managed graphics context on top. The interface
// pointers mManaged and mGl are obtained from mContext and are not released separately. The
// allocator and the EGL context are members, so both are still there when TearDown destroys the
// graphics context.
class ManagedES20Objects : public testing::Test {
protected:
    void SetUp() override {
        // The EGL context is made by the member's constructor, which cannot fail a test by itself;
        // its error text is checked here before anything is built on it.
        ASSERT_EQ(mEgl.Error(), "");
        mContext = CreateGraphicsContext(kContextOpenGLES20Managed, 6, &mAllocator);
        ASSERT_NE(mContext, nullptr);
        mManaged = static_cast<IOpenGLES20ManagedImplPart*>(mContext->AsInterface(kIOpenGLES20ManagedImplName));
        mGl = static_cast<IOpenGLES20*>(mContext->AsInterface(kIOpenGLES20Name));
    }
    void TearDown() override {
        // The target was built on mGl, so it has to go while the graphics context still exists.
        // The allocator count is read last, when nothing should hold a block any more.
        mTarget.reset();
        DestroyGraphicsContext(mContext, &mAllocator);
        EXPECT_EQ(mAllocator.mLive, 0);
    }
    // Replaces the EGL context and has the managed context build its objects in the new one. The
    // target is released first, while the GL context it was made in is still current, so its
    // objects are not among those to be made again. A test that draws afterwards must create a new
    // target.
    void LoseAndRecreate() {
        mTarget.reset();
        ASSERT_TRUE(mEgl.LoseAndRenew()) << mEgl.Error();
        RecreateContextObjects(mContext);
    }
    // Returns the live state, not a snapshot. References the tests take to records inside it show
    // the effect of later GL calls.
    const GLStateBlock20& State() { return mManaged->GetStateBlock(); }

    IOpenGLES20ManagedObjectsCountingAllocator mAllocator;
    QZTest::EglTestContext mEgl{2};
    IGraphicsContext* mContext = nullptr;
    IOpenGLES20ManagedImplPart* mManaged = nullptr;
    IOpenGLES20* mGl = nullptr;
    std::unique_ptr<QZTest::Gles20TestTarget> mTarget;
};

const char* const kSceneVertex =
    "attribute vec3 pos; attribute vec2 uv; uniform mat4 uMatrix; varying vec2 t;"
    "void main() { t = uv; gl_Position = uMatrix * vec4(pos, 1.0); }";
// Each of the three textures contributes to the colour, so losing one can change the picture. With
// uMix at 0.375 the result is 62.5% of the 2D texture and 37.5% of the cube map, tinted, plus a
// quarter of the ETC1 texel. The cube direction has z = 1 with x and y between -1 and 1, which
// selects the +Z face.
const char* const kSceneFragment =
    "precision mediump float; uniform sampler2D s2D; uniform samplerCube sCube; uniform sampler2D sEtc;"
    "uniform float uMix; uniform vec4 uTint; varying vec2 t;"
    "void main() { vec4 a = texture2D(s2D, t); vec4 b = textureCube(sCube, vec3(t * 2.0 - 1.0, 1.0));"
    " gl_FragColor = mix(a, b, uMix) * uTint + texture2D(sEtc, t) * 0.25; }";
// Maps the quad's corners to texture coordinates: q = -1 gives 0 and q = 1 gives 1.
const char* const kShowVertex = "attribute vec2 q; varying vec2 t; void main() { t = q * 0.5 + 0.5; "
                                "gl_Position = vec4(q, 0.0, 1.0); }";
// Swaps red and blue on the way to the target. The comparison is not affected, since the pictures
// before and after a loss both pass through it.
const char* const kShowFragment = "precision mediump float; uniform sampler2D s; varying vec2 t; "
                                  "void main() { gl_FragColor = texture2D(s, t).bgra; }";

// A scene drawn into a framebuffer (texture colour, depth renderbuffer) from a vertex and an index
// buffer, sampling a mipmapped texture changed by glTexSubImage2D, a cube map and an ETC1 texture,
// then shown on the test's target by a second program.
struct IOpenGLES20ManagedObjectsScene {
    GLuint textures[4] = {};  // mipmapped, cube map, ETC1, framebuffer colour
    GLuint buffers[3] = {};   // vertices, indices, the showing quad
    // These are names given out by the managed context. They are set once in Build and used again
    // after a loss, so Draw needs no second Build.
    GLuint framebuffer = 0, depth = 0, scene = 0, show = 0;

    // Creates the objects and also leaves behind the state that Draw takes for granted: the
    // uniforms, the attribute pointers, the textures on units 1 and 2, the index buffer, the depth
    // test, the clear colour and the viewport. Draw sets none of these, so after a loss the
    // picture matches only if the managed context restores them along with the objects.
    void Build(IOpenGLES20& gl) {
        gl.glGenTextures(4, textures);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
        // Sides 8, 4, 2 and 1 make levels 0 to 3, the whole chain. The minifying filter set below
        // uses mipmaps, so GL treats the texture as incomplete, and samples it as black, if a
        // level is missing.
        for (int level = 0, side = 8; side >= 1; ++level, side /= 2) {
            std::vector<uint8_t> texels(size_t(side) * side * 4);
            // The start value differs per level and the bytes wrap at 256: byte 5 of level 2 is 60
            // + 55 = 115, and byte 24 of level 0 is 264 - 256 = 8.
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(30 * level + i * 11);
            gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        const uint8_t patch[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
        // Overwrites texels 2 to 3 across and 3 to 4 down in level 0 with red, green, blue and
        // yellow. The next call puts the green texel alone into a corner of level 2. The kept copy
        // has to take in both changes, or a rebuilt texture would show the first upload.
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 2, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, patch + 4);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        gl.glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
        for (int face = 0; face < 6; ++face) {
            const uint8_t colour[4] = {uint8_t(40 * face), uint8_t(255 - 40 * face), uint8_t(100 + face), 255};
            gl.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            colour);
        }
        gl.glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

        const uint8_t etc1[8] = {0x8F, 0x20, 0x60, 0x12, 0x5A, 0xC3, 0x0F, 0xF0};
        gl.glBindTexture(GL_TEXTURE_2D, textures[2]);
        // ETC1 packs 4 x 4 pixels into 8 bytes, so this single block is the whole image.
        gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, sizeof etc1, etc1);
        // Only level 0 exists, and GL's default minifying filter expects mipmaps. Without this
        // line the texture would be incomplete. The framebuffer's colour texture needs the same
        // setting.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        gl.glBindTexture(GL_TEXTURE_2D, textures[3]);
        // Null allocates storage without contents. Draw clears this texture before it is used, so
        // there are no pixels to bring back after a loss.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kIOpenGLES20ManagedObjectsSize, kIOpenGLES20ManagedObjectsSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glGenRenderbuffers(1, &depth);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kIOpenGLES20ManagedObjectsSize, kIOpenGLES20ManagedObjectsSize);
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[3], 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

        // The indices 3, 4 and 5 are chosen by the test, not left to the linker, and the pointers
        // set below depend on them. A rebuilt program has to be linked with the same bindings. As
        // the two programs share no index, their arrays can all stay enabled at once.
        scene = Program(gl, kSceneVertex, kSceneFragment, {{3, "pos"}, {4, "uv"}});
        // The sampler of this program is never set, so it keeps its initial value 0 and reads
        // texture unit 0.
        show = Program(gl, kShowVertex, kShowFragment, {{5, "q"}});
        // The glUniform calls write to the program in use, so the scene program has to be current
        // first.
        gl.glUseProgram(scene);
        gl.glUniform1i(gl.glGetUniformLocation(scene, "s2D"), 0);
        gl.glUniform1i(gl.glGetUniformLocation(scene, "sCube"), 1);
        gl.glUniform1i(gl.glGetUniformLocation(scene, "sEtc"), 2);
        gl.glUniform1f(gl.glGetUniformLocation(scene, "uMix"), 0.375f);
        gl.glUniform4f(gl.glGetUniformLocation(scene, "uTint"), 1.0f, 0.75f, 0.5f, 1.0f);
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        // Column by column, as GL expects without transposing: a turn of 0.3 radians about z, then
        // a shift of 0.05 in x.
        const GLfloat matrix[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0.05f, 0, 0, 1};
        gl.glUniformMatrix4fv(gl.glGetUniformLocation(scene, "uMatrix"), 1, GL_FALSE, matrix);

        const GLfloat vertices[] = {-0.9f, -0.9f, 0.2f, 0, 0,  0.9f, -0.9f, -0.2f, 1, 0,
                                    -0.9f, 0.9f,  0.0f, 0, 1,  0.9f, 0.9f,  0.4f,  1, 1};
        const GLushort indices[] = {0, 1, 2, 2, 1, 3};
        const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        gl.glGenBuffers(3, buffers);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // The storage is made empty and filled by glBufferSubData, so the kept copy is right only
        // if it follows the update as well as the allocation.
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof vertices, nullptr, GL_STATIC_DRAW);
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices, vertices);
        // A vertex is five floats, 20 bytes: the position at offset 0 and the texture coordinate
        // at 12. The pointer remembers the buffer bound at the time of the call, which is why
        // binding the quad's buffer, and later none, leaves these two attributes alone.
        gl.glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        gl.glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        gl.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        gl.glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        for (GLuint index : {3u, 4u, 5u}) gl.glEnableVertexAttribArray(index);

        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
        gl.glActiveTexture(GL_TEXTURE2);
        gl.glBindTexture(GL_TEXTURE_2D, textures[2]);
        // Ends on unit 0, because Draw changes only the 2D texture of the active unit and both
        // programs read their first sampler there.
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LEQUAL);
        gl.glClearColor(0.1f, 0.2f, 0.3f, 1);
        gl.glViewport(0, 0, kIOpenGLES20ManagedObjectsSize, kIOpenGLES20ManagedObjectsSize);
    }

    void Draw(IOpenGLES20& gl, GLuint target) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glUseProgram(scene);
        // An earlier Draw left the framebuffer's own colour texture on this unit. Binding
        // textures[0] replaces it, so the pass does not sample the texture it is drawing into.
        gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
        gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
        gl.glUseProgram(show);
        gl.glBindTexture(GL_TEXTURE_2D, textures[3]);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
};

TEST_F(ManagedES20Objects, ASceneDrawsTheSameAfterARealLoss) {
    const char* extensions = reinterpret_cast<const char*>(mGl->glGetString(GL_EXTENSIONS));
    ASSERT_NE(std::strstr(extensions, "GL_OES_compressed_ETC1_RGB8_texture"), nullptr);
    IOpenGLES20ManagedObjectsScene scene;
    scene.Build(*mGl);
    mTarget = std::make_unique<QZTest::Gles20TestTarget>(*mGl, kIOpenGLES20ManagedObjectsSize, kIOpenGLES20ManagedObjectsSize);
    ASSERT_TRUE(mTarget->Complete());
    scene.Draw(*mGl, mTarget->Framebuffer());
    ASSERT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> before = mTarget->ReadPixels();
    size_t distinct = 0;
    // Adds 1 for each pixel that differs from the first. More than 100 of the 256 must differ, so
    // a blank picture, which would compare equal after any loss, cannot pass.
    for (uint32_t pixel : before) distinct += pixel != before[0];
    ASSERT_GT(distinct, 100u);

    // The second round loses a context that was itself rebuilt, so the records must still be
    // complete after serving one recreation.
    for (int round = 0; round < 2; ++round) {
        LoseAndRecreate();
        mTarget = std::make_unique<QZTest::Gles20TestTarget>(*mGl, kIOpenGLES20ManagedObjectsSize, kIOpenGLES20ManagedObjectsSize);
        ASSERT_TRUE(mTarget->Complete());
        scene.Draw(*mGl, mTarget->Framebuffer());
        EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<uint32_t> after = mTarget->ReadPixels();
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i], after[i]) << "round " << round << " pixel " << i;
    }
}

TEST_F(ManagedES20Objects, KeptData) {
    GLuint textures[3] = {};
    mGl->glGenTextures(3, textures);
    mGl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    std::vector<uint8_t> pixels(256 * 128 * 4, 7);
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The reference is kept while more images are uploaded, so the checks below also depend on the
    // record staying in place.
    const GLTextureRecord20& record = *State().mTextures.Find(textures[0])->mRecord;
    // Sides 256, 128 and so on down to 1 make nine levels, which get their places as soon as level
    // 0 is defined. Level 0 takes 256 * 128 * 4 = 131072 bytes, and level 3 below is 32 x 16, so
    // 2048.
    EXPECT_EQ(record.mLevels[0].size(), 9u);
    EXPECT_EQ(record.mLevels[0][0].Size(), 131072u);
    mGl->glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(record.mLevels[0][3].Size(), 2048u);
    // A sub-image of another format is forwarded and not kept; one outside the level neither.
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 3, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // 31 + 2 = 33 goes one texel past the level's width of 32. The next two start far outside it
    // and at a negative x.
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 3, 31, 15, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 3, 1000, 1000, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    mGl->glTexSubImage2D(GL_TEXTURE_2D, 3, -1, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (uint64_t i = 0; i < record.mLevels[0][3].Size(); ++i) ASSERT_EQ(record.mLevels[0][3].Data()[i], 7);
    // glGenerateMipmap moves level 0 to the base; a second keeps it.
    mGl->glGenerateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(record.mBases[0].Size(), 131072u);
    EXPECT_EQ(record.mLevels[0][0].Data(), nullptr);
    // Generating mipmaps replaces the levels above 0, so the level 3 uploaded earlier no longer
    // counts and its copy is dropped.
    EXPECT_EQ(record.mLevels[0][3].Data(), nullptr);
    mGl->glGenerateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(record.mBases[0].Size(), 131072u);
    // A 3-pixel RGB level at alignment 4 has rows of 12 bytes.
    mGl->glBindTexture(GL_TEXTURE_2D, textures[1]);
    mGl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // A row of 9 bytes is padded to 12, and two rows make 24, with the padding of the last row
    // included.
    EXPECT_EQ(State().mTextures.Find(textures[1])->mRecord->mLevels[0][0].Size(), 24u);
    // Sides past GL's limit keep nothing (GL refuses them).
    while (mGl->glGetError() != GL_NO_ERROR) {
    }
    // 65536 * 65536 * 3 is three times 2 to the 32nd, which would come out as 0 in 32-bit
    // arithmetic. The errors were drained just before, so the one read below belongs to this call.
    mGl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0x10000, 0x10000, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(State().mTextures.Find(textures[1])->mRecord->mLevels[0].empty());
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Two compressed images of one level keep the second.
    const uint8_t etc1[8] = {};
    mGl->glBindTexture(GL_TEXTURE_2D, textures[2]);
    mGl->glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 8, etc1);
    mGl->glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 8, etc1);
    EXPECT_EQ(State().mTextures.Find(textures[2])->mRecord->mUploads[0].size(), 1u);

    // Buffers: updates only inside the kept block.
    GLuint buffer = 0;
    mGl->glGenBuffers(1, &buffer);
    mGl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    mGl->glBufferData(GL_ARRAY_BUFFER, 16, pixels.data(), GL_DYNAMIC_DRAW);
    const uint8_t nine[32] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The 16-byte block is missed in different ways: 8 + 16 ends at 24, two entries have a
    // negative offset or size, 16 begins right at the end, and the last is far beyond.
    for (auto [offset, size] : {std::pair<GLintptr, GLsizeiptr>{8, 16}, {-1, 4}, {0, -1}, {16, 1}, {1 << 20, 4}}) {
        mGl->glBufferSubData(GL_ARRAY_BUFFER, offset, size, nine);
    }
    const GLBufferRecord& kept = *State().mBuffers.Find(buffer)->mRecord;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(kept.mData.Data()[i], 7);
    // 12 + 4 ends exactly at 16, the last range that still fits, so this update is kept.
    mGl->glBufferSubData(GL_ARRAY_BUFFER, 12, 4, nine);
    EXPECT_EQ(kept.mData.Data()[12], 9);
    EXPECT_EQ(kept.mUsage, static_cast<uint32_t>(GL_DYNAMIC_DRAW));

    // Renderbuffer storage is the bound renderbuffer's; attachments to unknown objects keep
    // the attachment as it was.
    GLuint framebuffer = 0, renderbuffer = 0;
    mGl->glGenFramebuffers(1, &framebuffer);
    mGl->glGenRenderbuffers(1, &renderbuffer);
    mGl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    mGl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 2);
    EXPECT_EQ(State().mRenderbuffers.Find(renderbuffer)->mRecord->mWidth, 4);
    mGl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    mGl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    // 777 was never generated. The depth attachment made one line above has to survive the refused
    // call.
    mGl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 777);
    mGl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + 1, GL_TEXTURE_2D, textures[0], 0);
    const GLFramebufferRecord& attached = *State().mFramebuffers.Find(framebuffer)->mRecord;
    EXPECT_EQ(attached.mAttachments[1].mObject, renderbuffer);
    EXPECT_EQ(attached.mAttachments[1].mType, static_cast<GLenum>(GL_RENDERBUFFER));
    EXPECT_EQ(attached.mAttachments[0].mType, 0u);
    while (mGl->glGetError() != GL_NO_ERROR) {
    }
    mGl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(ManagedES20Objects, ProgramsShadersAndUniforms) {
    const GLuint program = Program(*mGl, kShowVertex, kShowFragment, {{5, "q"}}, false);
    const GLProgramRecord& record = *State().mPrograms.Find(program)->mRecord;
    // Linking moves a waiting binding to the bound ones. The shaders were not deleted here,
    // because one of them is deleted later while still attached.
    EXPECT_EQ(record.mBoundAttributes.at("q"), 5u);
    EXPECT_TRUE(record.mPendingAttributes.empty());
    // A binding made after the link waits for the next one; a failed link keeps it waiting.
    mGl->glBindAttribLocation(program, 6, "q");
    EXPECT_EQ(record.mPendingAttributes.at("q"), 6u);
    const GLuint empty = mGl->glCreateProgram();
    mGl->glBindAttribLocation(empty, 1, "x");
    mGl->glLinkProgram(empty);
    EXPECT_EQ(State().mPrograms.Find(empty)->mRecord->mPendingAttributes.at("x"), 1u);

    // Uniform handles: one per name, even one GL does not know.
    const GLint s1 = mGl->glGetUniformLocation(program, "s");
    EXPECT_EQ(mGl->glGetUniformLocation(program, "s"), s1);
    const GLint unknown = mGl->glGetUniformLocation(program, "nothing");
    EXPECT_NE(unknown, -1);
    // 0xFFFFFFFF is GL's -1 for a name it does not have. It is kept in the record, while the
    // caller gets a handle other than -1. An unknown program, as in the next check, gets no handle
    // at all.
    EXPECT_EQ(State().mUniforms.Find(static_cast<GLuint>(unknown))->mGLName, 0xFFFFFFFFu);
    EXPECT_EQ(mGl->glGetUniformLocation(4242, "s"), -1);
    mGl->glUseProgram(program);
    mGl->glUniform1f(unknown, 0.5f);
    const GLUniformRecord& uniform = *State().mUniforms.Find(static_cast<GLuint>(unknown))->mRecord;
    EXPECT_EQ(uniform.mType, static_cast<GLenum>(GL_FLOAT));
    EXPECT_EQ(uniform.mCount, 1);
    EXPECT_EQ(uniform.mValues.Size(), 4u);
    const GLfloat matrices[32] = {};
    mGl->glUniformMatrix4fv(unknown, 2, GL_FALSE, matrices);
    // Two matrices of 16 floats take 2 * 16 * 4 = 128 bytes. The new value replaces the single
    // float stored before, type included.
    EXPECT_EQ(uniform.mValues.Size(), 128u);
    EXPECT_EQ(uniform.mType, static_cast<GLenum>(GL_FLOAT_MAT4));
    // A location that is not a handle goes to GL as it is and keeps nothing.
    mGl->glUniform1i(-1, 3);
    mGl->glUniform1i(9999, 3);
    while (mGl->glGetError() != GL_NO_ERROR) {
    }

    // Sources are kept with exactly the lengths given.
    const GLuint shader = mGl->glCreateShader(GL_VERTEX_SHADER);
    const char* parts[2] = {"void main() { gl_Position = vec4(0.0); }////", "ignored"};
    // The first 40 characters end at the closing brace, so the slashes after it must not be kept.
    // The second string has length 0 and is kept as an empty, terminated string.
    const GLint lengths[2] = {40, 0};
    mGl->glShaderSource(shader, 2, parts, lengths);
    const GLShaderRecord& source = *State().mShaders.Find(shader)->mRecord;
    ASSERT_EQ(source.mSources.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.mSources[0].Data())), std::string(parts[0], 40));
    EXPECT_EQ(source.mSources[1].Data()[0], 0);
    mGl->glDeleteShader(shader);
    EXPECT_EQ(State().mShaders.Find(shader), nullptr);

    // Renaming in creation order, and a shader deleted while attached made, attached and deleted
    // again after the programs.
    GLuint textures[3] = {};
    mGl->glGenTextures(3, textures);
    GLuint attached[4] = {};
    GLsizei count = 0;
    mGl->glGetAttachedShaders(program, 4, &count, attached);
    ASSERT_EQ(count, 2);
    std::vector<GLuint> shaderNames;
    State().mShaders.ForEach([&](uint32_t name, auto&) { shaderNames.push_back(name); });
    ASSERT_EQ(shaderNames.size(), 2u);
    // The program still holds this shader, so GL only marks it for deletion. Recreation has to
    // repeat that order: deleted before being attached, the shader would be gone.
    mGl->glDeleteShader(shaderNames[0]);
    LoseAndRecreate();
    GLuint previous = 0;
    for (GLuint texture : textures) {
        // The order of recreation is read off the GL names, which must rise in the order the
        // textures were generated. Starting from 0 also demands that each one has a name.
        const GLuint glName = State().mTextures.Find(texture)->mGLName;
        EXPECT_GT(glName, previous);
        previous = glName;
    }
    count = 0;
    mGl->glGetAttachedShaders(program, 4, &count, attached);
    EXPECT_EQ(count, 2);
    GLint deleted = GL_FALSE;
    ::glGetShaderiv(State().mShaders.Find(shaderNames[0])->mGLName, GL_DELETE_STATUS, &deleted);
    EXPECT_EQ(deleted, GL_TRUE);
    GLint linked = GL_FALSE;
    mGl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // Still 5, although a binding to 6 has been waiting since the last link. Recreation has to
    // link with the bindings in force at that link, not with the pending ones.
    EXPECT_EQ(mGl->glGetAttribLocation(program, "q"), 5);
    GLint current = 0;
    ::glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), State().mPrograms.Find(program)->mGLName);
    // GL keeps a program that is in use when it is deleted, and with it the attached shaders. It
    // is released first so that the counts below can drop.
    mGl->glUseProgram(0);
    mGl->glDeleteProgram(program);
    mGl->glDeleteProgram(empty);
    EXPECT_EQ(State().mShaders.Count(), 1u);  // the shader never deleted stays
    EXPECT_EQ(State().mUniforms.Count(), 0u);
    EXPECT_EQ(mGl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
