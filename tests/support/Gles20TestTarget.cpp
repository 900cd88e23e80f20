/*
 * Gives tests an offscreen colour buffer to draw into and packs its contents into integers. The
 * constructor leaves its framebuffer bound with the viewport over the whole target. ReadPixels
 * reads whatever framebuffer is bound, so this one must still be bound when it is called.
 */
#include "graphics/IOpenGLES20.h"
#include "tests/support/EglTestContext.h"

namespace QZTest {

Gles20TestTarget::Gles20TestTarget(QZ::Graphics::IOpenGLES20& gl, int width, int height)
    : mGl(gl), mWidth(width), mHeight(height) {
    mGl.glGenFramebuffers(1, &mFramebuffer);
    mGl.glGenRenderbuffers(1, &mRenderbuffer);
    mGl.glBindRenderbuffer(GL_RENDERBUFFER, mRenderbuffer);
    mGl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    mGl.glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    mGl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mRenderbuffer);
    // An id still at zero means no framebuffer was generated, and the status would then describe
    // the default one.
    mComplete = mFramebuffer != 0 && mGl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    mGl.glViewport(0, 0, width, height);
}

Gles20TestTarget::~Gles20TestTarget() {
    mGl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mGl.glDeleteRenderbuffers(1, &mRenderbuffer);
    mGl.glDeleteFramebuffers(1, &mFramebuffer);
}

std::vector<uint32_t> Gles20TestTarget::ReadPixels() {
    std::vector<uint8_t> bytes(static_cast<size_t>(mWidth) * mHeight * 4);
    mGl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    mGl.glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<uint32_t> pixels(bytes.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Red lands in the top byte and alpha in the lowest, so the bytes FF 80 00 FF become
        // 0xFF8000FF whatever the machine's byte order.
        pixels[i] = uint32_t{bytes[i * 4]} << 24 | uint32_t{bytes[i * 4 + 1]} << 16 |
                    uint32_t{bytes[i * 4 + 2]} << 8 | bytes[i * 4 + 3];
    }
    return pixels;
}

}  // namespace QZTest
