// The state-shadowing OpenGL ES 2.0 context against the immediate one on the same recorded frame:
// binds, uniform and attribute calls and small draws. Mesa's surfaceless EGL serves both,
// rendering in software.

#include "bench/BenchEgl.h"
#include "bench/BenchRatios.h"
#include "core/runtime/Allocator.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES20.h"

#include <cstdio>
#include <vector>

using namespace QZ::Graphics;

namespace {

// The sampler s is never set from the program: a uniform starts at 0 after linking, which is the
// texture unit that Frame makes active.
const char* const kVertex = "attribute vec2 p; attribute vec2 c; uniform mat4 m; varying vec2 t; "
                            "void main() { t = c; gl_Position = m * vec4(p, 0.0, 1.0); }";
const char* const kFragment = "precision mediump float; uniform sampler2D s; uniform vec4 k; varying vec2 t; "
                              "void main() { gl_FragColor = texture2D(s, t) * k; }";

struct Setup {
    IGraphicsContext* context = nullptr;
    IOpenGLES20* gl = nullptr;
    std::vector<GLuint> textures = std::vector<GLuint>(20);
    GLuint buffers[2] = {};
    GLuint program = 0, framebuffer = 0, renderbuffer = 0;
    // A location of -1 is what GL returns for an unknown uniform, and setting a uniform at -1 is
    // silently ignored.
    GLint matrix = -1, tint = -1;

    explicit Setup(int type) {
        context = CreateGraphicsContext(type, 6, QZ::Allocator::GetDefaultAllocator());
        if (!context) return;
        gl = static_cast<IOpenGLES20*>(context->AsInterface(kIOpenGLES20Name));
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glGenRenderbuffers(1, &renderbuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 32, 32);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        gl->glViewport(0, 0, 32, 32);
        program = gl->glCreateProgram();
        for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
            const GLuint shader = gl->glCreateShader(kind);
            gl->glShaderSource(shader, 1, &source, nullptr);
            gl->glCompileShader(shader);
            gl->glAttachShader(program, shader);
            // Deleting an attached shader only marks it. It lives on until the program that holds
            // it is deleted, so the destructor needn't track shaders.
            gl->glDeleteShader(shader);
        }
        // Attribute bindings take effect only at the next link, so they come before glLinkProgram.
        // Frame relies on 0 being the position and 1 the texture coordinate.
        gl->glBindAttribLocation(program, 0, "p");
        gl->glBindAttribLocation(program, 1, "c");
        gl->glLinkProgram(program);
        // Uniform locations exist only once the program is linked.
        matrix = gl->glGetUniformLocation(program, "m");
        tint = gl->glGetUniformLocation(program, "k");
        gl->glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
        const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
        for (GLuint texture : textures) {
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            // Without mipmaps the default minifying filter would leave the texture incomplete, and
            // sampling it would give black.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        }
        // Each vertex is x, y, then its two texture coordinates: four floats, or 16 bytes, with
        // the coordinates at byte 8. The quad is 0.2 wide in clip space, about 3.2 pixels of the
        // 32.
        const GLfloat quad[] = {-1, -1, 0, 0, -0.8f, -1, 1, 0, -1, -0.8f, 0, 1, -0.8f, -0.8f, 1, 1};
        gl->glGenBuffers(2, buffers);
        // Both buffers hold the same vertices, so switching between them changes the GL state but
        // not the picture.
        for (GLuint buffer : buffers) {
            gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
            gl->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        }
    }
    ~Setup() {
        if (!context) return;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // A program in use is only marked for deletion, so it is released first to let the next
        // call really delete it.
        gl->glUseProgram(0);
        gl->glDeleteProgram(program);
        gl->glDeleteBuffers(2, buffers);
        gl->glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        gl->glDeleteFramebuffers(1, &framebuffer);
        gl->glDeleteRenderbuffers(1, &renderbuffer);
        DestroyGraphicsContext(context, QZ::Allocator::GetDefaultAllocator());
    }
};

void Frame(Setup& s) {
    IOpenGLES20& gl = *s.gl;
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glUseProgram(s.program);
    gl.glActiveTexture(GL_TEXTURE0);
    // Matrices are column-major, so elements 12 and 13 are the x and y translation. The rest stays
    // the identity.
    GLfloat matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 100; ++i) {
        // Ten quads to a row, one quad width apart: quad 37 moves by (1.4, 0.6), so its lower left
        // corner lands at (0.4, -0.4). Together the 100 quads tile the clip square.
        matrix[12] = static_cast<GLfloat>(i % 10) * 0.2f;
        matrix[13] = static_cast<GLfloat>(i / 10) * 0.2f;
        // With 20 textures each serves five quads a frame, and two neighbouring quads never share
        // one.
        gl.glBindTexture(GL_TEXTURE_2D, s.textures[static_cast<size_t>(i) % s.textures.size()]);
        gl.glBindBuffer(GL_ARRAY_BUFFER, s.buffers[i % 2]);
        // The pointer call records the buffer bound at that moment, so both calls must follow the
        // bind and be repeated whenever the buffer changes. With a buffer bound, the last argument
        // is a byte offset, not an address.
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        // Only the first quad of the first frame needs these two calls. Afterwards they repeat
        // state that already holds.
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        gl.glUniformMatrix4fv(s.matrix, 1, GL_FALSE, matrix);
        gl.glUniform4f(s.tint, 1, 1, 1, (i % 4 + 1) * 0.25f);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Submits the commands without waiting for them to finish, as glFinish would.
    gl.glFlush();
}

void BM_Frame(benchmark::State& state, int type) {
    Setup setup(type);
    if (!setup.gl) {
        state.SkipWithError("no context");
        return;
    }
    // Shader compilation, uploads and teardown stay outside the timed loop, which covers only the
    // frame's calls.
    for (auto _ : state) Frame(setup);
}

}  // namespace

int main(int argc, char** argv) {
    // The context must be current before any Setup runs, since its constructor compiles shaders
    // and uploads data straight away.
    if (!QZBench::MakeEglContextCurrent(2)) {
        std::fprintf(stderr, "bench_gles20: no OpenGL ES 2.0 context\n");
        return 1;
    }
    benchmark::RegisterBenchmark("managed/frame", BM_Frame, kContextOpenGLES20Managed)->Repetitions(3);
    benchmark::RegisterBenchmark("immediate/frame", BM_Frame, kContextOpenGLES20)->Repetitions(3);
    return QZBench::RunWithRatios(argc, argv, {{"managed/", "immediate/", "immediate/managed"}});
}
