/*
 * Keeps the values of an OpenGL ES 2.0 context and plays them back into a GL interface, for
 * instance after the context was lost. Reset writes initial values, Apply issues the recorded
 * state and rebuilds shadowed objects from their records, and Dump writes much of the plain state
 * to the tracer. Apply goes from objects that stand alone to those that refer to them: shaders
 * before programs, buffers before attribute pointers, textures and renderbuffers before
 * framebuffers. The rebuild helpers write to the GL names held in the name tables, so those must
 * already belong to the context being filled.
 */
#include "graphics/GLStateBlock20.h"

#include "core/trace/Tracer.h"
#include "graphics/GLDebugFormat.h"
#include "graphics/GLKeptImage.h"

#include <algorithm>
#include <cstdarg>

namespace QZ::Graphics {

// The unit count fixes the size of mUnits; Reset refills the units but does not resize the list.
GLStateBlock20::GLStateBlock20(ICoreAllocator* allocator, uint32_t units, uint32_t shadowFlags)
    : mAllocator(allocator), mUnits(units), mShadowFlags(shadowFlags) {
    Reset();
}

// Touches neither the object tables, the vertex attributes, the scissor box and viewport nor the
// shadow flags. A caller that wants those cleared must do so itself.
void GLStateBlock20::Reset() {
    // GL starts with dithering enabled and the other capabilities here disabled.
    for (size_t i = 0; i < 9; ++i) mCapabilities[i] = kCapabilities[i] == GL_DITHER;
    // GL's own defaults for the blend colour and equations, so that the apply can issue them.
    std::fill(mBlendColor, mBlendColor + 4, 0.0f);
    mBlendEquationRgb = mBlendEquationAlpha = GL_FUNC_ADD;
    mBlendSourceRgb = mBlendSourceAlpha = GL_ONE;
    mBlendDestinationRgb = mBlendDestinationAlpha = GL_ZERO;
    std::fill(mClearColor, mClearColor + 4, 0.0f);
    mClearDepth = 1;
    mClearStencil = 0;
    std::fill(mColorMask, mColorMask + 4, GL_TRUE);
    mCullFace = GL_BACK;
    mFrontFace = GL_CCW;
    mDepthFunc = GL_LESS;
    mDepthMask = GL_TRUE;
    mDepthRange[0] = 0;
    mDepthRange[1] = 1;
    mGenerateMipmapHint = GL_DONT_CARE;
    mLineWidth = 1;
    mPackAlignment = mUnpackAlignment = 4;
    mPolygonOffsetFactor = mPolygonOffsetUnits = 0;
    mSampleCoverageValue = 1;
    mSampleCoverageInvert = GL_FALSE;
    // Index 0 is the front face and 1 the back, the order Apply and Dump rely on.
    for (int face = 0; face < 2; ++face) {
        mStencilFunc[face] = GL_ALWAYS;
        mStencilRef[face] = 0;
        mStencilValueMask[face] = mStencilWriteMask[face] = 0xFFFFFFFFu;
        mStencilFail[face] = mStencilDepthFail[face] = mStencilDepthPass[face] = GL_KEEP;
    }
    // The order is magnify filter, minify filter, wrap S, wrap T, generate mipmap. Apply and Dump
    // read these arrays by position, so a change of order has to be made there too.
    const GLint defaults2D[5] = {GL_LINEAR, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT, GL_REPEAT, 0};
    std::copy(defaults2D, defaults2D + 5, mDefaultTexture2D);
    std::copy(defaults2D, defaults2D + 5, mDefaultTextureCube);
    for (GLTextureUnitRecord20& unit : mUnits) unit = GLTextureUnitRecord20();
    mActiveTexture = GL_TEXTURE0;
    mArrayBuffer = mElementArrayBuffer = 0;
    mFramebuffer = mRenderbuffer = 0;
    mProgram = 0;
}

namespace {

// The six cube face targets are consecutive enum values, so the face number is added to the first:
// face 3 gives GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. For a 2D texture the face is ignored. The result
// suits image uploads; binding and parameters take the record's own target.
GLenum FaceTarget(GLenum target, int face) {
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
}

// Fills one texture from its record on the active unit, then puts back the unpack alignment, the
// binding and the parameters of the texture bound before. Kind 2 replays compressed uploads and
// kind 1 sends uncompressed images; another kind gets its parameters but no images. A record whose
// target is neither 2D nor cube map is skipped, as there is nothing to bind it to.
void RebuildTexture(IOpenGLES20& gl, GLuint name, const GLTextureRecord20& record) {
    if (record.mTarget != GL_TEXTURE_2D && record.mTarget != GL_TEXTURE_CUBE_MAP) return;
    const GLenum parameters[4] = {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
    GLint alignment = 4, remembered[4] = {}, bound = 0;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The kept pixels have rows padded as the client uploaded them, so GL must read them with the
    // recorded alignment. With alignment 4, a row of three RGB pixels takes 12 bytes rather than
    // 9.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, record.mUnpackAlignment);
    // These reads come before the bind below, so they return the parameters of the texture bound
    // until now, not those of the one being rebuilt.
    for (int i = 0; i < 4; ++i) gl.glGetTexParameteriv(record.mTarget, parameters[i], &remembered[i]);
    gl.glGetIntegerv(record.mTarget == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    gl.glBindTexture(record.mTarget, name);
    const GLint values[4] = {record.mMagFilter, record.mMinFilter, record.mWrapS, record.mWrapT};
    for (int i = 0; i < 4; ++i) gl.glTexParameteri(record.mTarget, parameters[i], values[i]);
    const int faces = record.mTarget == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    if (record.mKind == 2) {
        for (int f = 0; f < faces; ++f) {
            // Uploads are replayed in list order, because a sub-image needs the whole image of its
            // level to exist and may overwrite parts of it.
            for (const GLCompressedUpload& upload : record.mUploads[f]) {
                const GLsizei size = static_cast<GLsizei>(upload.mData.Size());
                if (upload.mKind == 1) {
                    gl.glCompressedTexImage2D(FaceTarget(record.mTarget, f), upload.mLevel, upload.mFormat,
                                              upload.mWidth, upload.mHeight, 0, size, upload.mData.Data());
                } else {
                    gl.glCompressedTexSubImage2D(FaceTarget(record.mTarget, f), upload.mLevel, upload.mXOffset,
                                                 upload.mYOffset, upload.mWidth, upload.mHeight, upload.mFormat, size,
                                                 upload.mData.Data());
                }
            }
        }
    } else if (record.mKind == 1) {
        // Counts the faces that have a base image, to decide below whether a mipmap chain can be
        // generated.
        int bases = 0;
        for (int f = 0; f < faces; ++f) {
            if (!record.mBases[f].Data()) continue;
            ++bases;
            gl.glTexImage2D(FaceTarget(record.mTarget, f), 0, static_cast<GLint>(record.mFormat), record.mWidth,
                            record.mHeight, 0, record.mFormat, record.mType, record.mBases[f].Data());
        }
        // A cube map needs its six base images before GL can generate mipmaps, so five of six skip
        // this call. A 2D texture needs its single one. With no base kept, the call is skipped as
        // well.
        if (bases == faces) gl.glGenerateMipmap(record.mTarget);
        // Levels kept one by one go last, so that they replace the generated ones. Empty blocks
        // are passed over and leave whatever the chain holds at that level.
        for (int f = 0; f < faces; ++f) {
            for (size_t level = 0; level < record.mLevels[f].size(); ++level) {
                if (!record.mLevels[f][level].Data()) continue;
                // Each level halves the size, but never below 1: level 5 of a 64 by 16 texture is
                // 2 by 1, since 16 >> 5 is 0.
                gl.glTexImage2D(FaceTarget(record.mTarget, f), static_cast<GLint>(level), static_cast<GLint>(record.mFormat),
                                std::max(1, record.mWidth >> level), std::max(1, record.mHeight >> level), 0,
                                record.mFormat, record.mType, record.mLevels[f][level].Data());
            }
        }
    }
    gl.glBindTexture(record.mTarget, static_cast<GLuint>(bound));
    for (int i = 0; i < 4; ++i) gl.glTexParameteri(record.mTarget, parameters[i], remembered[i]);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Uses the array target whatever the buffer serves for, as an ES 2.0 buffer object may be filled
// through one target and bound to another later. The former array binding is put back afterwards.
void RebuildBuffer(IOpenGLES20& gl, GLuint name, const GLBufferRecord& record) {
    GLint bound = 0;
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    // Without kept bytes the store is made with size 0, whatever size the record gives.
    gl.glBufferData(GL_ARRAY_BUFFER, record.mData.Data() ? static_cast<GLsizeiptr>(record.mSize) : 0,
                    record.mData.Data(), record.mUsage);
    gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
}

// Source or binary is loaded first and the compile comes last, as it works on the source the
// shader holds at that moment. Running before the programs are rebuilt gives their links compiled
// shaders to use.
void RebuildShader(IOpenGLES20& gl, GLuint name, const GLShaderRecord& record) {
    if (!record.mSources.empty()) {
        std::vector<const GLchar*> sources;
        for (const GLKeptBlock& source : record.mSources) sources.push_back(reinterpret_cast<const GLchar*>(source.Data()));
        // With null for the lengths GL reads each source up to its terminating zero, so kept
        // blocks without lengths must include that zero.
        gl.glShaderSource(name, static_cast<GLsizei>(sources.size()), sources.data(),
                          record.mHasLengths ? record.mLengths.data() : nullptr);
    }
    if (record.mBinary.Data()) {
        gl.glShaderBinary(1, &name, record.mBinaryFormat, record.mBinary.Data(), static_cast<GLsizei>(record.mBinary.Size()));
    }
    if (record.mCompileRequested) gl.glCompileShader(name);
}

// Re-issues a uniform's kept value at its location with the setter of its type.
void IssueUniform(IOpenGLES20& gl, GLint location, const GLUniformRecord& uniform) {
    const void* data = uniform.mValues.Data();
    // A uniform with no kept value is skipped and keeps what linking gave it, which is zero unless
    // the shader says otherwise.
    if (!data || uniform.mCount <= 0) return;
    // Both pointers view the same kept bytes; the recorded type decides which view is read. mCount
    // counts array elements, not floats: two vec3 values have a count of 2 and take six floats.
    const auto* f = static_cast<const GLfloat*>(data);
    const auto* i = static_cast<const GLint*>(data);
    const GLsizei n = uniform.mCount;
    switch (uniform.mType) {
    case GL_FLOAT: gl.glUniform1fv(location, n, f); break;
    case GL_INT: gl.glUniform1iv(location, n, i); break;
    case GL_FLOAT_VEC2: gl.glUniform2fv(location, n, f); break;
    case GL_INT_VEC2: gl.glUniform2iv(location, n, i); break;
    case GL_FLOAT_VEC3: gl.glUniform3fv(location, n, f); break;
    case GL_INT_VEC3: gl.glUniform3iv(location, n, i); break;
    case GL_FLOAT_VEC4: gl.glUniform4fv(location, n, f); break;
    case GL_INT_VEC4: gl.glUniform4iv(location, n, i); break;
    case GL_FLOAT_MAT2: gl.glUniformMatrix2fv(location, n, uniform.mTranspose, f); break;
    case GL_FLOAT_MAT3: gl.glUniformMatrix3fv(location, n, uniform.mTranspose, f); break;
    case GL_FLOAT_MAT4: gl.glUniformMatrix4fv(location, n, uniform.mTranspose, f); break;
    default: break;
    }
}

}  // namespace

// Repeats the program's steps in the order GL needs: attach, bind attributes, link, validate. An
// attribute binding takes effect at the next link, so the pending ones are issued after this link
// and stay without effect on it. Uniform values come last, because linking resets them. The
// shaders must have been rebuilt by then.
void GLStateBlock20::RebuildProgram(IOpenGLES20& gl, GLuint name, GLProgramRecord& record) {
    for (GLuint shader : record.mAttached) gl.glAttachShader(name, ShaderName(shader));
    for (const auto& [attribute, index] : record.mBoundAttributes) gl.glBindAttribLocation(name, index, attribute.c_str());
    if (record.mLinkRequested) gl.glLinkProgram(name);
    if (record.mValidateRequested) gl.glValidateProgram(name);
    // A pending deletion is issued once the current program is in use again.
    for (const auto& [attribute, index] : record.mPendingAttributes) gl.glBindAttribLocation(name, index, attribute.c_str());
    // Uniform values need a linked program; using one that is not would only raise an error of
    // the rebuild's own for the client to find.
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return;
    GLint remembered = static_cast<GLint>(0xCDCDCDCDu);
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &remembered);
    // The glUniform calls write to the program in use, so this one has to be current while its
    // values are sent.
    gl.glUseProgram(name);
    // The record lists client names, resolved through the block's own uniform table; one that is
    // no longer live there is skipped.
    for (GLuint client : record.mUniforms) {
        auto* handle = mUniforms.Find(client);
        if (!handle) continue;
        // A relinked program may place its uniforms elsewhere: ask again before sending.
        if (record.mLinkRequested) {
            // A uniform's location is stored in the handle's GL name and cast back for the setter.
            // A location of -1, for a name the program does not have, becomes 0xFFFFFFFF and turns
            // into -1 again, which the glUniform calls ignore silently.
            handle->mGLName = static_cast<GLuint>(gl.glGetUniformLocation(name, handle->mRecord->mName.c_str()));
        }
        IssueUniform(gl, static_cast<GLint>(handle->mGLName), *handle->mRecord);
    }
    // Zero is no program to glIsProgram, so having had none in use ends in glUseProgram(0), as
    // does a remembered name GL does not know.
    gl.glUseProgram(gl.glIsProgram(static_cast<GLuint>(remembered)) ? static_cast<GLuint>(remembered) : 0);
}

// Plain state goes first, then objects and the bindings that name them. Kinds of object whose
// shadow flag is off are not rebuilt, but their recorded bindings are still issued. The steps
// change bindings as they go, so a new step belongs before the point where the binding it disturbs
// is set for good.
void GLStateBlock20::Apply(IOpenGLES20& gl) {
    for (int i = 0; i < 9; ++i) mCapabilities[i] ? gl.glEnable(kCapabilities[i]) : gl.glDisable(kCapabilities[i]);
    gl.glBlendColor(mBlendColor[0], mBlendColor[1], mBlendColor[2], mBlendColor[3]);
    gl.glBlendEquationSeparate(mBlendEquationRgb, mBlendEquationAlpha);
    gl.glBlendFuncSeparate(mBlendSourceRgb, mBlendDestinationRgb, mBlendSourceAlpha, mBlendDestinationAlpha);
    gl.glCullFace(mCullFace);
    gl.glFrontFace(mFrontFace);
    gl.glClearColor(mClearColor[0], mClearColor[1], mClearColor[2], mClearColor[3]);
    gl.glClearDepthf(mClearDepth);
    gl.glClearStencil(mClearStencil);
    gl.glColorMask(mColorMask[0], mColorMask[1], mColorMask[2], mColorMask[3]);
    gl.glDepthFunc(mDepthFunc);
    gl.glDepthMask(mDepthMask);
    gl.glDepthRangef(mDepthRange[0], mDepthRange[1]);
    gl.glHint(GL_GENERATE_MIPMAP_HINT, mGenerateMipmapHint);
    gl.glLineWidth(mLineWidth);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, mPackAlignment);
    // Later texture uploads change this alignment for a while, but RebuildTexture puts back the
    // value it found, so the client's setting survives.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, mUnpackAlignment);
    gl.glPolygonOffset(mPolygonOffsetFactor, mPolygonOffsetUnits);
    gl.glSampleCoverage(mSampleCoverageValue, mSampleCoverageInvert);
    // A box that was never set is not issued, which leaves GL's own starting box, the size of the
    // surface. The viewport below is treated the same way.
    if (mScissorSet) gl.glScissor(mScissor[0], mScissor[1], mScissor[2], mScissor[3]);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) gl.glStencilFuncSeparate(faces[f], mStencilFunc[f], mStencilRef[f], mStencilValueMask[f]);
    for (int f = 0; f < 2; ++f) gl.glStencilMaskSeparate(faces[f], mStencilWriteMask[f]);
    for (int f = 0; f < 2; ++f) {
        gl.glStencilOpSeparate(faces[f], mStencilFail[f], mStencilDepthFail[f], mStencilDepthPass[f]);
    }
    if (mViewportSet) gl.glViewport(mViewport[0], mViewport[1], mViewport[2], mViewport[3]);

    if (Shadows(kShadow20Textures)) {
        // With texture 0 bound on unit 0, the parameters RebuildTexture saves and restores for 2D
        // textures are those of the default texture, which are issued afresh further down.
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        mTextures.ForEach([&](uint32_t, GLNameTable<GLTextureRecord20>::Handle& handle) {
            RebuildTexture(gl, handle.mGLName, *handle.mRecord);
        });
    }
    // Default textures of both targets.
    const GLenum parameters[4] = {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
    // Repeated here because the block above is skipped when textures are not shadowed. Texture 0
    // of each target must be bound for its default parameters to be set. The fifth default,
    // generate mipmap, is not sent: ES 2.0 has no such texture parameter.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < 4; ++i) gl.glTexParameteri(GL_TEXTURE_2D, parameters[i], mDefaultTexture2D[i]);
    gl.glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    for (int i = 0; i < 4; ++i) gl.glTexParameteri(GL_TEXTURE_CUBE_MAP, parameters[i], mDefaultTextureCube[i]);
    GLint units = 0;
    gl.glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // The context may have fewer units than were recorded: with 32 recorded and 16 reported, the
    // first 16 are bound. A negative answer is raised to 0 before the cast, which would otherwise
    // turn it into a huge count.
    const size_t applied = std::min(static_cast<size_t>(std::max(units, 0)), mUnits.size());
    for (size_t i = 0; i < applied; ++i) {
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        gl.glBindTexture(GL_TEXTURE_2D, TextureName(mUnits[i].mTexture2D));
        gl.glBindTexture(GL_TEXTURE_CUBE_MAP, TextureName(mUnits[i].mTextureCubeMap));
    }
    // The subtraction is unsigned, so a value below GL_TEXTURE0 wraps to a large number and fails
    // the test too. The last unit bound by the loop then stays active.
    if (mActiveTexture - GL_TEXTURE0 < applied) gl.glActiveTexture(mActiveTexture);

    if (Shadows(kShadow20Buffers)) {
        mBuffers.ForEach([&](uint32_t, GLNameTable<GLBufferRecord>::Handle& handle) {
            RebuildBuffer(gl, handle.mGLName, *handle.mRecord);
        });
    }
    // Comes after the rebuild, so that the bindings name buffers that have their contents again.
    gl.glBindBuffer(GL_ARRAY_BUFFER, BufferName(mArrayBuffer));
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BufferName(mElementArrayBuffer));
    if (Shadows(kShadow20Shaders)) {
        mShaders.ForEach([&](uint32_t, GLNameTable<GLShaderRecord>::Handle& handle) {
            RebuildShader(gl, handle.mGLName, *handle.mRecord);
        });
    }
    if (Shadows(kShadow20Programs)) {
        mPrograms.ForEach([&](uint32_t, GLNameTable<GLProgramRecord>::Handle& handle) {
            RebuildProgram(gl, handle.mGLName, *handle.mRecord);
        });
    }
    // Each RebuildProgram ends by restoring the program it found in use, so the recorded one is
    // made current once they are done.
    gl.glUseProgram(ProgramName(mProgram));
    // Deleted first, a program waiting for its deletion could not have been made current again.
    if (Shadows(kShadow20Programs)) {
        // GL only marks a program that is in use and deletes it when another takes its place, so
        // the current program keeps drawing.
        mPrograms.ForEach([&](uint32_t, GLNameTable<GLProgramRecord>::Handle& handle) {
            if (handle.mRecord->mDeletePending) gl.glDeleteProgram(handle.mGLName);
        });
    }
    if (Shadows(kShadow20Shaders)) {
        // A shader still attached to a program is likewise only marked until it is detached.
        // Deleting it before the programs were rebuilt would have left nothing to attach.
        mShaders.ForEach([&](uint32_t, GLNameTable<GLShaderRecord>::Handle& handle) {
            if (handle.mRecord->mDeletePending) gl.glDeleteShader(handle.mGLName);
        });
    }

    for (const auto& [index, attribute] : mAttributes) {
        GLint remembered = 0;
        gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &remembered);
        // glVertexAttribPointer takes the buffer bound at the time of the call along with the
        // pointer. Each attribute therefore binds its own buffer first, and the client's array
        // binding is put back after it.
        gl.glBindBuffer(GL_ARRAY_BUFFER, BufferName(attribute.mBuffer));
        gl.glVertexAttrib4fv(index, attribute.mValue);
        gl.glVertexAttribPointer(index, attribute.mSize, attribute.mType, attribute.mNormalized, attribute.mStride,
                                 attribute.mPointer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(remembered));
    }
    // The enabled flags live in a map of their own, so an array can be switched on or off without
    // a recorded pointer.
    for (const auto& [index, enabled] : mAttributeArrays) {
        enabled ? gl.glEnableVertexAttribArray(index) : gl.glDisableVertexAttribArray(index);
    }
    // Each renderbuffer is bound for its own storage.
    if (Shadows(kShadow20Renderbuffers)) {
        mRenderbuffers.ForEach([&](uint32_t, GLNameTable<GLRenderbufferRecord>::Handle& handle) {
            const GLRenderbufferRecord& record = *handle.mRecord;
            // A renderbuffer without a positive size has no storage to restore. The return leaves
            // the lambda for this one object, and the walk goes on with the next.
            if (record.mWidth <= 0 || record.mHeight <= 0) return;
            gl.glBindRenderbuffer(GL_RENDERBUFFER, handle.mGLName);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, record.mFormat, record.mWidth, record.mHeight);
        });
    }
    if (Shadows(kShadow20Framebuffers)) {
        const GLenum points[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        // Runs after textures and renderbuffers have their storage back, as attaching refers to
        // those objects by their GL names. The entries of mAttachments follow the order of the
        // points above: colour, depth, stencil. An attachment of another type leaves its point as
        // it is.
        mFramebuffers.ForEach([&](uint32_t, GLNameTable<GLFramebufferRecord>::Handle& handle) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, handle.mGLName);
            for (int i = 0; i < 3; ++i) {
                const GLFramebufferAttachment& a = handle.mRecord->mAttachments[i];
                if (a.mType == GL_TEXTURE) {
                    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, points[i], a.mTextureTarget, TextureName(a.mObject), a.mLevel);
                } else if (a.mType == GL_RENDERBUFFER) {
                    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, points[i], GL_RENDERBUFFER, RenderbufferName(a.mObject));
                }
            }
        });
    }
    // The bound framebuffer and renderbuffer come back too, so that drawing goes where it went.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, FramebufferName(mFramebuffer));
    // The rebuild above leaves the last renderbuffer bound, so the recorded one has to be bound
    // again here.
    gl.glBindRenderbuffer(GL_RENDERBUFFER, RenderbufferName(mRenderbuffer));
}

namespace {

// Formats one line into a fixed buffer of 256 bytes and hands it to the tracer; without a tracer
// the text is dropped. The arguments are untyped, so each must match its code in the format
// string, which the compiler does not check. The static helper is built once, on the first call,
// and shared by all lines.
void Line(const char* format, ...) {
    static QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindTrace, "GLStateDump", 0,
                                         {__FILE__, __LINE__, "DumpState"});
    char line[256];
    va_list args;
    va_start(args, format);
    GLDebugFormatV(line, sizeof line, format, args);
    va_end(args);
    if (QZ::Trace::ITracer* tracer = QZ::Trace::GetTracer()) tracer->Trace(&helper, line);
}

// A float passed through an ellipsis becomes a double anyway; this makes the conversion visible at
// the call.
double D(GLfloat value) { return static_cast<double>(value); }

}  // namespace

// Reads the shadow alone and asks GL nothing, so it shows what was recorded even without a current
// context. Codes with a count, such as @4cf, are given an array, which arrives as a pointer to its
// first element; codes without one are given the value itself.
void GLStateBlock20::Dump() const {
    Line("GL_BLEND_COLOR: @4cf\n", mBlendColor);
    Line("GL_BLEND_SRC_RGB: @en\n", mBlendSourceRgb);
    Line("GL_BLEND_DST_RGB: @en\n", mBlendDestinationRgb);
    Line("GL_BLEND_SRC_ALPHA: @en\n", mBlendSourceAlpha);
    Line("GL_BLEND_DST_ALPHA: @en\n", mBlendDestinationAlpha);
    Line("GL_BLEND_EQUATION_RGB: @en\n", mBlendEquationRgb);
    Line("GL_BLEND_EQUATION_ALPHA: @en\n", mBlendEquationAlpha);
    Line("GL_COLOR_CLEAR_VALUE: @4cf\n", mClearColor);
    Line("GL_DEPTH_CLEAR_VALUE: @cf\n", D(mClearDepth));
    Line("GL_STENCIL_CLEAR_VALUE: @in\n", mClearStencil);
    // The write mask is printed once, as the booleans it holds.
    Line("GL_CULL_FACE: @en\n", mCullFace);
    Line("GL_FRONT_FACE: @en\n", mFrontFace);
    Line("GL_DEPTH_FUNC: @en\n", mDepthFunc);
    Line("GL_DEPTH_WRITEMASK: @en\n", static_cast<unsigned>(mDepthMask));
    Line("GL_DEPTH_RANGE: @2cf\n", mDepthRange);
    Line("GL_GENERATE_MIPMAP_HINT: @en\n", mGenerateMipmapHint);
    Line("GL_LINE_WIDTH: @fl\n", D(mLineWidth));
    Line("GL_PACK_ALIGNMENT: @in\n", mPackAlignment);
    Line("GL_UNPACK_ALIGNMENT: @in\n", mUnpackAlignment);
    Line("GL_POLYGON_OFFSET_FACTOR: @fl\n", D(mPolygonOffsetFactor));
    Line("GL_POLYGON_OFFSET_UNITS: @fl\n", D(mPolygonOffsetUnits));
    Line("GL_COLOR_WRITEMASK: @4bo\n", mColorMask);
    Line("GL_SAMPLE_COVERAGE_VALUE: @cf\n", D(mSampleCoverageValue));
    Line("GL_SAMPLE_COVERAGE_INVERT: @bo\n", static_cast<int>(mSampleCoverageInvert));
    // Printed whether or not a box was ever set; mScissorSet is not shown.
    Line("GL_SCISSOR_BOX: @4in\n", mScissor);
    Line("GL_STENCIL_FUNC: @en\n", mStencilFunc[0]);
    Line("GL_STENCIL_REF: @in\n", mStencilRef[0]);
    Line("GL_STENCIL_VALUE_MASK: @ui\n", mStencilValueMask[0]);
    Line("GL_STENCIL_WRITEMASK: @ui\n", mStencilWriteMask[0]);
    Line("GL_STENCIL_FAIL: @en\n", mStencilFail[0]);
    Line("GL_STENCIL_PASS_DEPTH_FAIL: @en\n", mStencilDepthFail[0]);
    Line("GL_STENCIL_PASS_DEPTH_PASS: @en\n", mStencilDepthPass[0]);
    Line("GL_STENCIL_BACK_FUNC: @en\n", mStencilFunc[1]);
    Line("GL_STENCIL_BACK_REF: @in\n", mStencilRef[1]);
    Line("GL_STENCIL_BACK_VALUE_MASK: @ui\n", mStencilValueMask[1]);
    Line("GL_STENCIL_BACK_WRITEMASK: @ui\n", mStencilWriteMask[1]);
    Line("GL_STENCIL_BACK_FAIL: @en\n", mStencilFail[1]);
    Line("GL_STENCIL_BACK_PASS_DEPTH_FAIL: @en\n", mStencilDepthFail[1]);
    Line("GL_STENCIL_PASS_DEPTH_PASS: @en\n", mStencilDepthPass[1]);
    Line("GL_VIEWPORT: @4in\n", mViewport);
    // Both passes use the same labels: the first five lines are the 2D defaults, the next five the
    // cube map's.
    for (const GLint* defaults : {mDefaultTexture2D, mDefaultTextureCube}) {
        Line("GL_TEXTURE_MAG_FILTER: @en\n", defaults[0]);
        Line("GL_TEXTURE_MIN_FILTER: @en\n", defaults[1]);
        Line("GL_TEXTURE_WRAP_S: @en\n", defaults[2]);
        Line("GL_TEXTURE_WRAP_T: @en\n", defaults[3]);
        Line("GL_GENERATE_MIPMAP: @en\n", defaults[4]);
    }
    // The lines carry no unit number, so units are told apart by order: the third pair belongs to
    // unit 2.
    for (const GLTextureUnitRecord20& unit : mUnits) {
        Line("GL_TEXTURE_BINDING_2D: @in\n", unit.mTexture2D);
        Line("GL_TEXTURE_BINDING_CUBE_MAP: @in\n", unit.mTextureCubeMap);
    }
    Line("GL_ACTIVE_TEXTURE: @en\n", mActiveTexture);
    Line("GL_ARRAY_BUFFER: @ui\n", mArrayBuffer);
    Line("GL_ELEMENT_ARRAY_BUFFER: @ui\n", mElementArrayBuffer);
}

}  // namespace QZ::Graphics
