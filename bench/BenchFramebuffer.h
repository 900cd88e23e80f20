#pragma once
// An off-screen colour and depth buffer bound as the frame buffer of an OpenGL ES 1.1 context, for
// the benchmarks that draw whole frames of the UI host without a window.

#include "graphics/IOpenGLES11.h"

namespace QZBench {

struct OffscreenFramebuffer {
    GLuint framebuffer = 0, colour = 0, depth = 0;
};

inline OffscreenFramebuffer BindOffscreenFramebuffer(QZ::Graphics::IOpenGLES11* gl, GLsizei width, GLsizei height) {
    GLuint framebuffer = 0, colour = 0, depth = 0;
    gl->glGenFramebuffersOES(1, &framebuffer);
    gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    gl->glGenRenderbuffersOES(1, &colour);
    gl->glBindRenderbufferOES(GL_RENDERBUFFER_OES, colour);
    gl->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
    gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colour);
    gl->glGenRenderbuffersOES(1, &depth);
    gl->glBindRenderbufferOES(GL_RENDERBUFFER_OES, depth);
    gl->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT24_OES, width, height);
    gl->glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depth);
    return {framebuffer, colour, depth};
}

inline void DeleteOffscreenFramebuffer(QZ::Graphics::IOpenGLES11* gl, OffscreenFramebuffer& buffers) {
    gl->glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    gl->glDeleteRenderbuffersOES(1, &buffers.colour);
    gl->glDeleteRenderbuffersOES(1, &buffers.depth);
    gl->glDeleteFramebuffersOES(1, &buffers.framebuffer);
}

}  // namespace QZBench
