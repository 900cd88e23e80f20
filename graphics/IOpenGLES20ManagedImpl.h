/*
 * Declares a context layered over another in which the client works with names of its own. A call
 * that sets state is recorded as well as passed on, a call that names an object has the name
 * translated on its way in, and a call that returns names has them translated on the way out. Data
 * given to textures, renderbuffers and uniforms is kept, because RecreateObjects needs it to build
 * the objects again. Texture and uniform calls carry no object name, so their data belongs to
 * whatever texture is bound or program is in use, and the bindings must be recorded first.
 */
#pragma once
// The state-shadowing OpenGL ES 2.0 context: the IOpenGLES20 interface over an owned immediate
// context, keeping a shadow of the state it was told to set and handles for the objects it made.
// The client never sees a GL name of a managed kind: it is given the handle's client name, which
// stays valid for the object's life. Every call is forwarded; shadowing only records.

#include "graphics/GLStateBlock20.h"
#include "graphics/GLManagedContext.h"
#include "graphics/IOpenGLES20.h"
#include "graphics/IOpenGLES20Impl.h"

namespace QZ::Graphics {

// Passes every operation to an inner interface; the managed context overrides those it records
// or whose names it translates.
class GLES20Forwarder : public IOpenGLES20 {
public:
    // Expanding the shared lists keeps the forwarders in step with the interface. A newly listed
    // function that takes a texture, framebuffer, renderbuffer, shader or program name also needs
    // an override in the managed context, or the client's name would reach GL untranslated.
    QZ_GLES20_CORE_FUNCTIONS(QZ_GL_FORWARD_INLINE)
    QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GL_FORWARD_INLINE)

protected:
    // Nothing in this class sets it, so a derived class must do so before the first forwarded
    // call.
    IOpenGLES20* mInner = nullptr;
};

// The part answered for "QZ::Graphics::IOpenGLES20ManagedImpl": the management operations.
using IOpenGLES20ManagedImplPart = GLManagedContextPart<GLStateBlock20>;

class IOpenGLES20ManagedImpl
    : public GLManagedContext<GLES20Forwarder, IOpenGLES20Impl, GLStateBlock20, kShadow20Buffers, 6> {
public:
    // Builds the owned immediate context and the shadow from `allocator` (Valid() tells whether
    // both allocations succeeded), then applies GL's defaults.
    explicit IOpenGLES20ManagedImpl(ICoreAllocator* allocator);

    // The result is untyped, so the caller must cast it to exactly the interface it named; a cast
    // from void* adjusts no address between base classes.
    void* AsInterface(const char* name) override;
    // Sends the shadow to the tracer, one line a trace, in the group "GLStateDump".
    void DumpState() override;

    // New objects may get different GL names and uniform locations; clients do not notice, since
    // they hold only handles. Order matters: a program must be linked before its uniforms can be
    // looked up and set, and a texture must exist before a framebuffer can attach it.
    void RecreateObjects() override;

    // Recorded state.
    void glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override;
    // GL defines this as setting the RGB and alpha equations together, so the record must match
    // that of the separate form called with the same mode twice.
    void glBlendEquation(GLenum mode) override;
    void glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) override;
    void glBlendFunc(GLenum sfactor, GLenum dfactor) override;
    void glBlendFuncSeparate(GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha) override;
    void glDisable(GLenum cap) override;
    void glEnable(GLenum cap) override;
    void glHint(GLenum target, GLenum mode) override;
    void glStencilFunc(GLenum func, GLint ref, GLuint mask) override;
    // GL_FRONT_AND_BACK changes both faces, which is also what the form without a face does.
    void glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) override;
    void glStencilMask(GLuint mask) override;
    void glStencilMaskSeparate(GLenum face, GLuint mask) override;
    void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) override;
    void glStencilOpSeparate(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) override;
    // Filters and wrap modes belong to the bound texture, not to the context, so they follow the
    // texture when it is bound elsewhere.
    void glTexParameteri(GLenum target, GLenum pname, GLint param) override;
    void glTexParameterf(GLenum target, GLenum pname, GLfloat param) override;
    void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) override;
    void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) override;
    // GL fills missing components with 0, 0 and 1: glVertexAttrib1f(2, 0.5) makes attribute 2
    // (0.5, 0, 0, 1).
    void glVertexAttrib1f(GLuint index, GLfloat x) override;
    void glVertexAttrib1fv(GLuint index, const GLfloat* v) override;
    void glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y) override;
    void glVertexAttrib2fv(GLuint index, const GLfloat* v) override;
    void glVertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z) override;
    void glVertexAttrib3fv(GLuint index, const GLfloat* v) override;
    void glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) override;
    void glVertexAttrib4fv(GLuint index, const GLfloat* v) override;
    // GL captures the GL_ARRAY_BUFFER binding at this call, and with a buffer bound the pointer is
    // a byte offset into it. The pointer therefore means nothing without the buffer that was bound
    // at the time.
    void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                               const void* pointer) override;
    void glEnableVertexAttribArray(GLuint index) override;
    void glDisableVertexAttribArray(GLuint index) override;

    // Queries.
    void glGetIntegerv(GLenum pname, GLint* data) override;
    // Object names can be asked for as floats too; a float holds whole numbers exactly only up to
    // 16777216.
    void glGetFloatv(GLenum pname, GLfloat* data) override;

    // Objects: generating, binding, using, deleting, asking.
    void glGenTextures(GLsizei n, GLuint* textures) override;
    void glGenFramebuffers(GLsizei n, GLuint* framebuffers) override;
    void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) override;
    GLuint glCreateShader(GLenum type) override;
    GLuint glCreateProgram() override;
    // GL ignores zero and unknown names here, and deleting a bound texture turns its binding back
    // to 0.
    void glDeleteTextures(GLsizei n, const GLuint* textures) override;
    void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) override;
    void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) override;
    // GL only marks a shader that is still attached; it lives until the last program lets go of
    // it.
    void glDeleteShader(GLuint shader) override;
    // A program in use likewise survives until it stops being current.
    void glDeleteProgram(GLuint program) override;
    void glBindTexture(GLenum target, GLuint texture) override;
    // Name 0 is the default framebuffer, not an object with a handle.
    void glBindFramebuffer(GLenum target, GLuint framebuffer) override;
    void glBindRenderbuffer(GLenum target, GLuint renderbuffer) override;
    void glUseProgram(GLuint program) override;
    GLboolean glIsTexture(GLuint texture) override;
    GLboolean glIsFramebuffer(GLuint framebuffer) override;
    GLboolean glIsRenderbuffer(GLuint renderbuffer) override;
    GLboolean glIsShader(GLuint shader) override;
    GLboolean glIsProgram(GLuint program) override;

    // Calls naming objects of managed kinds: the names are translated.
    void glAttachShader(GLuint program, GLuint shader) override;
    void glDetachShader(GLuint program, GLuint shader) override;
    void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) override;
    void glCompileShader(GLuint shader) override;
    void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length) override;
    void glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryFormat, const void* binary,
                        GLsizei length) override;
    // Linking resets uniforms to zero and may move their locations; attribute bindings made
    // earlier take effect only now.
    void glLinkProgram(GLuint program) override;
    void glValidateProgram(GLuint program) override;
    GLint glGetAttribLocation(GLuint program, const GLchar* name) override;
    GLint glGetUniformLocation(GLuint program, const GLchar* name) override;
    void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type,
                           GLchar* name) override;
    void glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                            GLenum* type, GLchar* name) override;
    // The names come back from GL, so they are translated in the opposite direction, to client
    // names.
    void glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) override;
    void glGetProgramiv(GLuint program, GLenum pname, GLint* params) override;
    void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) override;
    void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) override;
    void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) override;
    void glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) override;
    void glGetUniformfv(GLuint program, GLint location, GLfloat* params) override;
    void glGetUniformiv(GLuint program, GLint location, GLint* params) override;
    void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                GLint level) override;
    void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                   GLuint renderbuffer) override;

    // Object data kept for the rebuild.
    void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels) override;
    // The client's memory need only last for the call, so kept pixels must be copied. Rows follow
    // GL_UNPACK_ALIGNMENT: at the default of 4, three RGB byte pixels take 9 bytes padded to 12.
    void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const void* pixels) override;
    void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const void* data) override;
    void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const void* data) override;
    void glGenerateMipmap(GLenum target) override;
    void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) override;

    // Uniforms: locations are handles of the context; values are kept.
    void glUniform1f(GLint location, GLfloat v0) override;
    void glUniform1fv(GLint location, GLsizei count, const GLfloat* value) override;
    // Samplers are set this way too; the value is a texture unit, not a texture name, and needs no
    // translation.
    void glUniform1i(GLint location, GLint v0) override;
    void glUniform1iv(GLint location, GLsizei count, const GLint* value) override;
    void glUniform2f(GLint location, GLfloat v0, GLfloat v1) override;
    void glUniform2fv(GLint location, GLsizei count, const GLfloat* value) override;
    void glUniform2i(GLint location, GLint v0, GLint v1) override;
    void glUniform2iv(GLint location, GLsizei count, const GLint* value) override;
    void glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2) override;
    void glUniform3fv(GLint location, GLsizei count, const GLfloat* value) override;
    void glUniform3i(GLint location, GLint v0, GLint v1, GLint v2) override;
    void glUniform3iv(GLint location, GLsizei count, const GLint* value) override;
    void glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) override;
    void glUniform4fv(GLint location, GLsizei count, const GLfloat* value) override;
    void glUniform4i(GLint location, GLint v0, GLint v1, GLint v2, GLint v3) override;
    void glUniform4iv(GLint location, GLsizei count, const GLint* value) override;
    void glUniformMatrix2fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) override;
    // Each matrix is 9 floats, so a count of 2 reads 18.
    void glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) override;
    void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) override;

private:
    // The index is not checked here; callers must keep it within mAttributes.
    GLAttribState& Attribute(GLuint index) { return mState->mAttributes[index]; }
    void SetAttributeValue(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
    bool BindingQuery(GLenum pname, GLuint* value) const;
    void ReleaseShaderIfUnused(GLuint shader);
    void RemoveProgram(GLuint program);
    // Image calls name one cube face while parameter calls name the whole cube. GL's face targets
    // are consecutive: GL_TEXTURE_CUBE_MAP_NEGATIVE_Y is POSITIVE_X + 3.
    GLTextureRecord20* BoundTexture(GLenum target, int* face);
    // The GL location for a client's location, and its record when it is one of the handles.
    GLint UniformLocation(GLint location, GLUniformRecord** record);
    // The values are untyped, so type and count must give their size: GL_FLOAT_VEC3 with a count
    // of 2 is 24 bytes.
    void KeepUniform(GLint location, GLenum type, GLsizei count, GLboolean transpose, const void* values);

};

}  // namespace QZ::Graphics
