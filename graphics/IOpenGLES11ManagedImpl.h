#pragma once
// The state-shadowing OpenGL ES 1.1 context: the IOpenGLES11 interface over an owned immediate
// context, keeping a copy of the state it was told to set and of every texture and buffer it made
// with the data last uploaded, so that after the platform lost its GL context RecreateObjects
// makes the objects again and sends the whole state to the new one. It never suppresses a call:
// shadowing only records. Names of textures and buffers given to the caller are its own; GL's
// names stay inside.

#include "graphics/GLStateBlock11.h"
#include "graphics/GLManagedContext.h"
#include "graphics/IOpenGLES11.h"
#include "graphics/IOpenGLES11Impl.h"

namespace QZ::Graphics {

// Passes every operation to an inner interface; the managed context overrides those it records.
class GLES11Forwarder : public IOpenGLES11 {
public:
    QZ_GLES11_CORE_FUNCTIONS(QZ_GL_FORWARD_INLINE)
    QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GL_FORWARD_INLINE)

protected:
    IOpenGLES11* mInner = nullptr;
};

// The part answered for "QZ::Graphics::IOpenGLES11ManagedImpl": the management operations.
using IOpenGLES11ManagedImplPart = GLManagedContextPart<GLStateBlock11>;

class IOpenGLES11ManagedImpl
    : public GLManagedContext<GLES11Forwarder, IOpenGLES11Impl, GLStateBlock11, kShadowBuffers, 2> {
public:
    // Builds the owned immediate context and the shadow from `allocator`; Valid() tells whether
    // both allocations succeeded. Asks GL for its counts of clip planes, lights and texture units
    // and applies the initial state.
    explicit IOpenGLES11ManagedImpl(ICoreAllocator* allocator);

    void* AsInterface(const char* name) override;
    // Sends the shadow to the tracer, one line a trace, in the group "GLStateDump".
    void DumpState() override;

    void RecreateObjects() override;

    // Recorded state.
    void glAlphaFunc(GLenum func, GLfloat ref) override;
    void glBlendFunc(GLenum sfactor, GLenum dfactor) override;
    void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override;
    void glLogicOp(GLenum opcode) override;
    void glMatrixMode(GLenum mode) override;
    void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) override;
    void glPointSize(GLfloat size) override;
    void glShadeModel(GLenum mode) override;
    void glStencilFunc(GLenum func, GLint ref, GLuint mask) override;
    void glStencilMask(GLuint mask) override;
    void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) override;
    void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) override;
    void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) override;
    void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void glFogf(GLenum pname, GLfloat param) override;
    void glFogfv(GLenum pname, const GLfloat* params) override;
    void glLightModelf(GLenum pname, GLfloat param) override;
    void glLightModelfv(GLenum pname, const GLfloat* params) override;
    void glHint(GLenum target, GLenum mode) override;
    void glPointParameterf(GLenum pname, GLfloat param) override;
    void glPointParameterfv(GLenum pname, const GLfloat* params) override;
    void glEnable(GLenum cap) override;
    void glDisable(GLenum cap) override;
    void glEnableClientState(GLenum array) override;
    void glDisableClientState(GLenum array) override;
    void glClipPlanef(GLenum p, const GLfloat* eqn) override;
    void glLightf(GLenum light, GLenum pname, GLfloat param) override;
    void glLightfv(GLenum light, GLenum pname, const GLfloat* params) override;
    void glMaterialf(GLenum face, GLenum pname, GLfloat param) override;
    void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) override;
    void glClientActiveTexture(GLenum texture) override;
    void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) override;
    void glTexEnvf(GLenum target, GLenum pname, GLfloat param) override;
    void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) override;
    void glTexEnvi(GLenum target, GLenum pname, GLint param) override;
    void glTexEnviv(GLenum target, GLenum pname, const GLint* params) override;
    void glTexEnvx(GLenum target, GLenum pname, GLfixed param) override;
    void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) override;
    void glTexParameteri(GLenum target, GLenum pname, GLint param) override;
    void glTexParameterf(GLenum target, GLenum pname, GLfloat param) override;
    void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) override;
    void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) override;
    void glTexParameterx(GLenum target, GLenum pname, GLfixed param) override;
    void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) override;

    // Matrices.
    void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) override;
    void glLoadIdentity() override;
    void glLoadMatrixf(const GLfloat* m) override;
    void glMultMatrixf(const GLfloat* m) override;
    void glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) override;
    void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) override;
    void glScalef(GLfloat x, GLfloat y, GLfloat z) override;
    void glTranslatef(GLfloat x, GLfloat y, GLfloat z) override;
    void glPushMatrix() override;
    void glPopMatrix() override;

    // Queries.
    void glGetIntegerv(GLenum pname, GLint* data) override;

    // Objects.
    void glGenTextures(GLsizei n, GLuint* textures) override;
    void glDeleteTextures(GLsizei n, const GLuint* textures) override;
    void glBindTexture(GLenum target, GLuint texture) override;
    GLboolean glIsTexture(GLuint texture) override;
    void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLint border, GLenum format, GLenum type, const void* pixels) override;
    void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                         GLsizei height, GLenum format, GLenum type, const void* pixels) override;
    void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                GLsizei height, GLint border, GLsizei imageSize, const void* data) override;
    void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const void* data) override;

private:
    bool Shadows(uint32_t kind) const { return (mState->mShadowFlags & kind) != 0; }
    GLTextureUnitRecord* ActiveUnit();
    GLTextureRecord* BoundTextureRecord();
    GLMatrixStack* ChosenStack(GLenum* readBack);
    void AfterMatrixChange();
    void RecordCapability(GLenum cap, bool enabled);
    void RecordClientState(GLenum array, bool enabled);
    void RecordArray(GLArrayRecord& array, GLint size, GLenum type, GLsizei stride, const void* pointer);
    void IssueArray(void (IOpenGLES11::*set)(GLint, GLenum, GLsizei, const void*), const GLArrayRecord& array);

    void Apply();
    void ApplyUnderIdentityModelview(void (IOpenGLES11ManagedImpl::*step)());
    void ApplyClipPlanes();
    void ApplyLights();
    void RebuildStack(GLenum mode, const GLMatrixStack& stack);
    void ApplyUnit(uint32_t index);
    void UploadTexture(const GLNameTable<GLTextureRecord>::Handle& handle);
    void UploadBuffer(const GLNameTable<GLBufferRecord>::Handle& handle);
};

}  // namespace QZ::Graphics
