// The state-shadowing OpenGL ES 1.1 context against the immediate one on the same recorded frame
// (a UI-like frame of 200 textured quads over 100 live textures), and its binds with 1000 live
// textures against 10. Mesa's surfaceless EGL serves both, rendering in software.

#include "bench/BenchEgl.h"
#include "bench/BenchRatios.h"
#include "core/runtime/Allocator.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"

#include <cstdio>
#include <vector>

using namespace QZ::Graphics;

namespace {

// A context of `type` drawing into a small framebuffer of its own, with `textures` live textures.
struct Setup {
    // Both pointers stay null when the context can't be created. The benchmarks test gl before
    // using it, and the destructor tests context.
    IGraphicsContext* context = nullptr;
    IOpenGLES11* gl = nullptr;
    std::vector<GLuint> textures;
    GLuint framebuffer = 0, renderbuffer = 0;

    // Issues GL calls at once, so an EGL context must already be current, which main sees to
    // before it runs the benchmarks.
    Setup(int type, int textureCount) {
        context = CreateGraphicsContext(type, 5, QZ::Allocator::GetDefaultAllocator());
        if (!context) return;
        gl = static_cast<IOpenGLES11*>(context->AsInterface(kIOpenGLES11Name));
        gl->glGenFramebuffersOES(1, &framebuffer);
        gl->glGenRenderbuffersOES(1, &renderbuffer);
        gl->glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
        // The 32 by 32 storage matches the viewport below and the projection in Frame, so one unit
        // there is one pixel. Change all three together.
        gl->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 32, 32);
        gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
        gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                         renderbuffer);
        gl->glViewport(0, 0, 32, 32);
        textures.resize(static_cast<size_t>(textureCount));
        gl->glGenTextures(textureCount, textures.data());
        // On a little-endian machine the bytes lie in memory as R, G, B, A: opaque red, green and
        // blue, then white at about half alpha, which gives blending something to do.
        const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
        for (GLuint texture : textures) {
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            // The default minifying filter needs mipmaps. Only level 0 is uploaded, so without
            // this line the texture would be incomplete and wouldn't be applied.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        }
    }
    // The GL objects go first, since the calls go through gl, an interface obtained from the
    // context that is destroyed last.
    ~Setup() {
        if (!context) return;
        gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        gl->glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        gl->glDeleteFramebuffersOES(1, &framebuffer);
        gl->glDeleteRenderbuffersOES(1, &renderbuffer);
        DestroyGraphicsContext(context, QZ::Allocator::GetDefaultAllocator());
    }
};

// The UI's frame: a projection, blending, then 200 small quads each with its texture and colour.
void Frame(IOpenGLES11& gl, const std::vector<GLuint>& textures) {
    // Client arrays are read at draw time, so this must outlive each draw. The corners come in
    // strip order, two triangles making one quad.
    static const GLfloat coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    GLfloat quad[8];
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrthof(0, 32, 0, 32, -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glEnable(GL_TEXTURE_2D);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glTexCoordPointer(2, GL_FLOAT, 0, coords);
    for (int i = 0; i < 200; ++i) {
        // Sixteen quads to a row, each 2 by 2 pixels: quad 37 starts at x = 5 * 2 = 10, y = 2 * 2
        // = 4. The last, 199, starts at (14, 24), so all stay inside the viewport.
        const GLfloat x = static_cast<GLfloat>(i % 16) * 2, y = static_cast<GLfloat>(i / 16) * 2;
        const GLfloat corners[8] = {x, y, x + 2, y, x, y + 2, x + 2, y + 2};
        // Every quad reuses the same address with new contents, so an unchanged pointer in
        // glVertexPointer doesn't mean unchanged vertices.
        std::copy(corners, corners + 8, quad);
        // With 100 textures each is bound twice a frame and neighbouring quads never share one, so
        // no bind repeats the previous one. The list must not be empty, because its size is the
        // divisor.
        gl.glBindTexture(GL_TEXTURE_2D, textures[static_cast<size_t>(i) % textures.size()]);
        gl.glColor4f(1, 1, 1, (i % 4 + 1) * 0.25f);
        gl.glVertexPointer(2, GL_FLOAT, 0, quad);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    gl.glFlush();
}

void BM_Frame(benchmark::State& state, int type) {
    Setup setup(type, 100);
    if (!setup.gl) {
        state.SkipWithError("no context");
        return;
    }
    // State carries over between iterations: from the second frame on, calls such as
    // glEnable(GL_BLEND) set what already holds.
    for (auto _ : state) Frame(*setup.gl, setup.textures);
}

void BM_Binds(benchmark::State& state, int liveTextures) {
    Setup setup(kContextOpenGLES11Managed, liveTextures);
    if (!setup.gl) {
        state.SkipWithError("no context");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        setup.gl->glBindTexture(GL_TEXTURE_2D, setup.textures[i]);
        // Seven shares no factor with 10 or 1000, so the walk visits every texture before
        // repeating: with 10 it goes 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. The modulo is taken only on
        // wrapping.
        i = i + 7 < setup.textures.size() ? i + 7 : (i + 7) % setup.textures.size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!QZBench::MakeEglContextCurrent(1)) {
        std::fprintf(stderr, "bench_gles11: no OpenGL ES 1.1 context\n");
        return 1;
    }
    benchmark::RegisterBenchmark("managed/frame", BM_Frame, kContextOpenGLES11Managed)->Repetitions(3);
    benchmark::RegisterBenchmark("immediate/frame", BM_Frame, kContextOpenGLES11)->Repetitions(3);
    benchmark::RegisterBenchmark("live1000/binds", BM_Binds, 1000)->Repetitions(3);
    benchmark::RegisterBenchmark("live10/binds", BM_Binds, 10)->Repetitions(3);
    // The prefixes must match the names registered above. The trailing slash matters, as
    // "live1000" also begins with "live10".
    return QZBench::RunWithRatios(argc, argv,
                                  {{"managed/", "immediate/", "immediate/managed"}, {"live1000/", "live10/", "live10/live1000"}});
}
