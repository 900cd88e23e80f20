#include "graphics/IOpenGLES20ManagedImpl.h"

#include "graphics/GraphicsContextFactory.h"

#include <algorithm>
#include <new>

namespace QZ::Graphics {

namespace {

template <typename T, typename... Args>
T* Make(ICoreAllocator* allocator, Args&&... args) {
    constexpr uint32_t alignment = alignof(T) > 4 ? alignof(T) : 4;
    void* storage = allocator->Alloc(sizeof(T), "QZGraphics/IOpenGLES20ManagedImpl", 0, alignment, 0);
    return storage ? new (storage) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void Unmake(ICoreAllocator* allocator, T* object) {
    if (!object) return;
    object->~T();
    allocator->Free(object, sizeof(T));
}

bool IsAlignment(GLint value) { return value == 1 || value == 2 || value == 4 || value == 8; }

// Gives each generated GL name a handle with a new record and hands out the client names.
template <typename Record>
void WrapNames(GLNameTable<Record>& table, GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names && i < n; ++i) names[i] = table.Add(names[i], std::make_shared<Record>());
}

// Deletes the named objects known to `table`, one GL name at a time; `clear` drops the shadow's
// bindings of each. Names not known are skipped and not passed to GL.
template <typename Record, typename Clear, typename Delete>
void DeleteNames(GLNameTable<Record>& table, GLsizei n, const GLuint* names, Clear&& clear, Delete&& remove) {
    for (GLsizei i = 0; names && i < n; ++i) {
        const auto* handle = table.Find(names[i]);
        if (!handle) continue;
        const GLuint glName = handle->mGLName;
        clear(names[i]);
        table.Remove(names[i]);
        remove(glName);
    }
}

}  // namespace

IOpenGLES20ManagedImpl::IOpenGLES20ManagedImpl(ICoreAllocator* allocator) : mAllocator(allocator) {
    mImpl = Make<IOpenGLES20Impl>(allocator);
    if (!mImpl) return;
    mInner = mImpl;
    GLint units = 0;
    mImpl->glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    mState = Make<GLStateBlock20>(allocator, allocator, static_cast<uint32_t>(std::max(units, 0)), 127u);
    if (!mState) return;
    mState->Reset();
    mState->Apply(*mImpl);
}

IOpenGLES20ManagedImpl::~IOpenGLES20ManagedImpl() {
    // No GL call: the objects are left to the GL context.
    Unmake(mAllocator, mState);
    Unmake(mAllocator, mImpl);
}

void* IOpenGLES20ManagedImpl::AsInterface(const char* name) {
    return LookUpInterface(name, static_cast<IGraphicsContext*>(this), kIOpenGLES20Name,
                           static_cast<IOpenGLES20*>(this), kIOpenGLES20ManagedImplName,
                           static_cast<IOpenGLES20ManagedImplPart*>(this));
}

void IOpenGLES20ManagedImpl::DumpState() {
    if (mState) mState->Dump();
}

void IOpenGLES20ManagedImpl::AddListener(void* listener) { mListeners.push_back(listener); }

void IOpenGLES20ManagedImpl::RemoveListener(void* listener) {
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

// ---- recorded state ----------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    const GLfloat colour[4] = {red, green, blue, alpha};
    std::copy(colour, colour + 4, mState->mBlendColor);
    mInner->glBlendColor(red, green, blue, alpha);
}
void IOpenGLES20ManagedImpl::glBlendEquation(GLenum mode) {
    mState->mBlendEquationRgb = mState->mBlendEquationAlpha = mode;
    mInner->glBlendEquation(mode);
}
void IOpenGLES20ManagedImpl::glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    mState->mBlendEquationRgb = modeRGB;
    mState->mBlendEquationAlpha = modeAlpha;
    mInner->glBlendEquationSeparate(modeRGB, modeAlpha);
}
void IOpenGLES20ManagedImpl::glBlendFunc(GLenum sfactor, GLenum dfactor) {
    mState->mBlendSourceRgb = mState->mBlendSourceAlpha = sfactor;
    mState->mBlendDestinationRgb = mState->mBlendDestinationAlpha = dfactor;
    mInner->glBlendFunc(sfactor, dfactor);
}
void IOpenGLES20ManagedImpl::glBlendFuncSeparate(GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha,
                                                 GLenum dfactorAlpha) {
    mState->mBlendSourceRgb = sfactorRGB;
    mState->mBlendDestinationRgb = dfactorRGB;
    mState->mBlendSourceAlpha = sfactorAlpha;
    mState->mBlendDestinationAlpha = dfactorAlpha;
    mInner->glBlendFuncSeparate(sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha);
}
void IOpenGLES20ManagedImpl::glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    const GLfloat colour[4] = {red, green, blue, alpha};
    std::copy(colour, colour + 4, mState->mClearColor);
    mInner->glClearColor(red, green, blue, alpha);
}
void IOpenGLES20ManagedImpl::glClearDepthf(GLfloat d) {
    mState->mClearDepth = d;
    mInner->glClearDepthf(d);
}
void IOpenGLES20ManagedImpl::glClearStencil(GLint s) {
    mState->mClearStencil = s;
    mInner->glClearStencil(s);
}
void IOpenGLES20ManagedImpl::glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    const GLboolean mask[4] = {red, green, blue, alpha};
    std::copy(mask, mask + 4, mState->mColorMask);
    mInner->glColorMask(red, green, blue, alpha);
}
void IOpenGLES20ManagedImpl::glCullFace(GLenum mode) {
    mState->mCullFace = mode;
    mInner->glCullFace(mode);
}
void IOpenGLES20ManagedImpl::glDepthFunc(GLenum func) {
    mState->mDepthFunc = func;
    mInner->glDepthFunc(func);
}
void IOpenGLES20ManagedImpl::glDepthMask(GLboolean flag) {
    mState->mDepthMask = flag;
    mInner->glDepthMask(flag);
}
void IOpenGLES20ManagedImpl::glDepthRangef(GLfloat n, GLfloat f) {
    mState->mDepthRange[0] = n;
    mState->mDepthRange[1] = f;
    mInner->glDepthRangef(n, f);
}
void IOpenGLES20ManagedImpl::glDisable(GLenum cap) {
    for (int i = 0; i < 9; ++i) {
        if (GLStateBlock20::kCapabilities[i] == cap) mState->mCapabilities[i] = false;
    }
    mInner->glDisable(cap);
}
void IOpenGLES20ManagedImpl::glEnable(GLenum cap) {
    for (int i = 0; i < 9; ++i) {
        if (GLStateBlock20::kCapabilities[i] == cap) mState->mCapabilities[i] = true;
    }
    mInner->glEnable(cap);
}
void IOpenGLES20ManagedImpl::glFrontFace(GLenum mode) {
    mState->mFrontFace = mode;
    mInner->glFrontFace(mode);
}
void IOpenGLES20ManagedImpl::glHint(GLenum target, GLenum mode) {
    if (target == GL_GENERATE_MIPMAP_HINT) mState->mGenerateMipmapHint = mode;
    mInner->glHint(target, mode);
}
void IOpenGLES20ManagedImpl::glLineWidth(GLfloat width) {
    mState->mLineWidth = width;
    mInner->glLineWidth(width);
}
void IOpenGLES20ManagedImpl::glPixelStorei(GLenum pname, GLint param) {
    if (IsAlignment(param)) {
        if (pname == GL_PACK_ALIGNMENT) mState->mPackAlignment = param;
        if (pname == GL_UNPACK_ALIGNMENT) mState->mUnpackAlignment = param;
    }
    mInner->glPixelStorei(pname, param);
}
void IOpenGLES20ManagedImpl::glPolygonOffset(GLfloat factor, GLfloat units) {
    mState->mPolygonOffsetFactor = factor;
    mState->mPolygonOffsetUnits = units;
    mInner->glPolygonOffset(factor, units);
}
void IOpenGLES20ManagedImpl::glSampleCoverage(GLfloat value, GLboolean invert) {
    mState->mSampleCoverageValue = value;
    mState->mSampleCoverageInvert = invert;
    mInner->glSampleCoverage(value, invert);
}
void IOpenGLES20ManagedImpl::glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    const GLint box[4] = {x, y, width, height};
    std::copy(box, box + 4, mState->mScissor);
    mState->mScissorSet = true;
    mInner->glScissor(x, y, width, height);
}

namespace {

// The faces a separate stencil call names: front, back, or both.
template <typename Set>
void ForFaces(GLenum face, Set&& set) {
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) set(0);
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) set(1);
}

}  // namespace

void IOpenGLES20ManagedImpl::glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    ForFaces(GL_FRONT_AND_BACK, [&](int f) {
        mState->mStencilFunc[f] = func;
        mState->mStencilRef[f] = ref;
        mState->mStencilValueMask[f] = mask;
    });
    mInner->glStencilFunc(func, ref, mask);
}
void IOpenGLES20ManagedImpl::glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    ForFaces(face, [&](int f) {
        mState->mStencilFunc[f] = func;
        mState->mStencilRef[f] = ref;
        mState->mStencilValueMask[f] = mask;
    });
    mInner->glStencilFuncSeparate(face, func, ref, mask);
}
void IOpenGLES20ManagedImpl::glStencilMask(GLuint mask) {
    ForFaces(GL_FRONT_AND_BACK, [&](int f) { mState->mStencilWriteMask[f] = mask; });
    mInner->glStencilMask(mask);
}
void IOpenGLES20ManagedImpl::glStencilMaskSeparate(GLenum face, GLuint mask) {
    ForFaces(face, [&](int f) { mState->mStencilWriteMask[f] = mask; });
    mInner->glStencilMaskSeparate(face, mask);
}
void IOpenGLES20ManagedImpl::glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    ForFaces(GL_FRONT_AND_BACK, [&](int f) {
        mState->mStencilFail[f] = fail;
        mState->mStencilDepthFail[f] = zfail;
        mState->mStencilDepthPass[f] = zpass;
    });
    mInner->glStencilOp(fail, zfail, zpass);
}
void IOpenGLES20ManagedImpl::glStencilOpSeparate(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
    ForFaces(face, [&](int f) {
        mState->mStencilFail[f] = sfail;
        mState->mStencilDepthFail[f] = dpfail;
        mState->mStencilDepthPass[f] = dppass;
    });
    mInner->glStencilOpSeparate(face, sfail, dpfail, dppass);
}
void IOpenGLES20ManagedImpl::glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    const GLint box[4] = {x, y, width, height};
    std::copy(box, box + 4, mState->mViewport);
    mState->mViewportSet = true;
    mInner->glViewport(x, y, width, height);
}
void IOpenGLES20ManagedImpl::glActiveTexture(GLenum texture) {
    if (texture - GL_TEXTURE0 < mState->mUnits.size()) mState->mActiveTexture = texture;
    mInner->glActiveTexture(texture);
}

void IOpenGLES20ManagedImpl::glTexParameteri(GLenum target, GLenum pname, GLint param) {
    int slot = -1;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER: slot = 0; break;
    case GL_TEXTURE_MIN_FILTER: slot = 1; break;
    case GL_TEXTURE_WRAP_S: slot = 2; break;
    case GL_TEXTURE_WRAP_T: slot = 3; break;
    default: break;
    }
    if (slot >= 0) {
        const GLTextureUnitRecord20* unit = mState->ActiveUnit();
        const GLuint bound = !unit ? 0 : target == GL_TEXTURE_2D ? unit->mTexture2D : unit->mTextureCubeMap;
        auto* handle = mState->Shadows(kShadow20Textures) ? mState->mTextures.Find(bound) : nullptr;
        if (handle) {
            GLTextureRecord20& record = *handle->mRecord;
            GLint* fields[4] = {&record.mMagFilter, &record.mMinFilter, &record.mWrapS, &record.mWrapT};
            *fields[slot] = param;
        } else {
            (target == GL_TEXTURE_2D ? mState->mDefaultTexture2D : mState->mDefaultTextureCube)[slot] = param;
        }
    }
    mInner->glTexParameteri(target, pname, param);
}
void IOpenGLES20ManagedImpl::glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    glTexParameteri(target, pname, static_cast<GLint>(param));
}
void IOpenGLES20ManagedImpl::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (!params) return mInner->glTexParameterfv(target, pname, params);
    glTexParameteri(target, pname, static_cast<GLint>(params[0]));
}
void IOpenGLES20ManagedImpl::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    if (!params) return mInner->glTexParameteriv(target, pname, params);
    glTexParameteri(target, pname, params[0]);
}

void IOpenGLES20ManagedImpl::SetAttributeValue(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    GLAttribState& attribute = Attribute(index);
    const GLfloat value[4] = {x, y, z, w};
    std::copy(value, value + 4, attribute.mValue);
}
void IOpenGLES20ManagedImpl::glVertexAttrib1f(GLuint index, GLfloat x) {
    mInner->glVertexAttrib1f(index, x);
    SetAttributeValue(index, x, 0, 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib1fv(GLuint index, const GLfloat* v) {
    mInner->glVertexAttrib1fv(index, v);
    if (v) SetAttributeValue(index, v[0], 0, 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y) {
    mInner->glVertexAttrib2f(index, x, y);
    SetAttributeValue(index, x, y, 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib2fv(GLuint index, const GLfloat* v) {
    mInner->glVertexAttrib2fv(index, v);
    if (v) SetAttributeValue(index, v[0], v[1], 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z) {
    mInner->glVertexAttrib3f(index, x, y, z);
    SetAttributeValue(index, x, y, z, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib3fv(GLuint index, const GLfloat* v) {
    mInner->glVertexAttrib3fv(index, v);
    if (v) SetAttributeValue(index, v[0], v[1], v[2], 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    mInner->glVertexAttrib4f(index, x, y, z, w);
    SetAttributeValue(index, x, y, z, w);
}
void IOpenGLES20ManagedImpl::glVertexAttrib4fv(GLuint index, const GLfloat* v) {
    mInner->glVertexAttrib4fv(index, v);
    if (v) SetAttributeValue(index, v[0], v[1], v[2], v[3]);
}
void IOpenGLES20ManagedImpl::glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                                   GLsizei stride, const void* pointer) {
    mInner->glVertexAttribPointer(index, size, type, normalized, stride, pointer);
    GLAttribState& attribute = Attribute(index);
    attribute.mSize = size;
    attribute.mType = type;
    attribute.mNormalized = normalized;
    attribute.mStride = stride;
    attribute.mPointer = pointer;
    attribute.mBuffer = mState->mArrayBuffer;
}
void IOpenGLES20ManagedImpl::glEnableVertexAttribArray(GLuint index) {
    mInner->glEnableVertexAttribArray(index);
    mState->mAttributeArrays[index] = true;
}
void IOpenGLES20ManagedImpl::glDisableVertexAttribArray(GLuint index) {
    mInner->glDisableVertexAttribArray(index);
    mState->mAttributeArrays[index] = false;
}

// ---- queries -----------------------------------------------------------------------------------

bool IOpenGLES20ManagedImpl::BindingQuery(GLenum pname, GLuint* value) const {
    const GLStateBlock20& s = *mState;
    const GLTextureUnitRecord20* unit = s.ActiveUnit();
    switch (pname) {
    case GL_TEXTURE_BINDING_2D:
        if (!s.Shadows(kShadow20Textures)) return false;
        *value = unit ? unit->mTexture2D : 0;
        return true;
    case GL_TEXTURE_BINDING_CUBE_MAP:
        if (!s.Shadows(kShadow20Textures)) return false;
        *value = unit ? unit->mTextureCubeMap : 0;
        return true;
    case GL_ARRAY_BUFFER_BINDING:
        if (!s.Shadows(kShadow20Buffers)) return false;
        *value = s.mArrayBuffer;
        return true;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        if (!s.Shadows(kShadow20Buffers)) return false;
        *value = s.mElementArrayBuffer;
        return true;
    case GL_CURRENT_PROGRAM:
        if (!s.Shadows(kShadow20Programs)) return false;
        *value = s.mProgram;
        return true;
    case GL_FRAMEBUFFER_BINDING:
        if (!s.Shadows(kShadow20Framebuffers)) return false;
        *value = s.mFramebuffer;
        return true;
    case GL_RENDERBUFFER_BINDING:
        if (!s.Shadows(kShadow20Renderbuffers)) return false;
        *value = s.mRenderbuffer;
        return true;
    default:
        return false;
    }
}

void IOpenGLES20ManagedImpl::glGetIntegerv(GLenum pname, GLint* data) {
    GLuint value = 0;
    if (data && BindingQuery(pname, &value)) {
        *data = static_cast<GLint>(value);
        return;
    }
    mInner->glGetIntegerv(pname, data);
}

// A binding answers the client name as a float, as GL converts integer state.
void IOpenGLES20ManagedImpl::glGetFloatv(GLenum pname, GLfloat* data) {
    GLuint value = 0;
    if (data && BindingQuery(pname, &value)) {
        *data = static_cast<GLfloat>(value);
        return;
    }
    mInner->glGetFloatv(pname, data);
}

GLenum IOpenGLES20ManagedImpl::glGetError() {
    return mBindCheck.NextError([this] { return mInner->glGetError(); });
}

// ---- objects -----------------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::glGenTextures(GLsizei n, GLuint* textures) {
    mInner->glGenTextures(n, textures);
    if (mState->Shadows(kShadow20Textures)) WrapNames(mState->mTextures, n, textures);
}
void IOpenGLES20ManagedImpl::glGenBuffers(GLsizei n, GLuint* buffers) {
    mInner->glGenBuffers(n, buffers);
    if (mState->Shadows(kShadow20Buffers)) WrapNames(mState->mBuffers, n, buffers);
}
void IOpenGLES20ManagedImpl::glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    mInner->glGenFramebuffers(n, framebuffers);
    if (mState->Shadows(kShadow20Framebuffers)) WrapNames(mState->mFramebuffers, n, framebuffers);
}
void IOpenGLES20ManagedImpl::glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    mInner->glGenRenderbuffers(n, renderbuffers);
    if (mState->Shadows(kShadow20Renderbuffers)) WrapNames(mState->mRenderbuffers, n, renderbuffers);
}
GLuint IOpenGLES20ManagedImpl::glCreateShader(GLenum type) {
    const GLuint name = mInner->glCreateShader(type);
    if (!mState->Shadows(kShadow20Shaders) || name == 0) return name;
    auto record = std::make_shared<GLShaderRecord>();
    record->mType = type;
    return mState->mShaders.Add(name, std::move(record));
}
GLuint IOpenGLES20ManagedImpl::glCreateProgram() {
    const GLuint name = mInner->glCreateProgram();
    if (!mState->Shadows(kShadow20Programs) || name == 0) return name;
    return mState->mPrograms.Add(name, std::make_shared<GLProgramRecord>());
}

void IOpenGLES20ManagedImpl::glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (!mState->Shadows(kShadow20Textures)) return mInner->glDeleteTextures(n, textures);
    DeleteNames(
        mState->mTextures, n, textures,
        [&](GLuint name) {
            for (GLTextureUnitRecord20& unit : mState->mUnits) {
                if (unit.mTexture2D == name) unit.mTexture2D = 0;
                if (unit.mTextureCubeMap == name) unit.mTextureCubeMap = 0;
            }
        },
        [&](GLuint glName) { mInner->glDeleteTextures(1, &glName); });
}
void IOpenGLES20ManagedImpl::glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    if (!mState->Shadows(kShadow20Buffers)) return mInner->glDeleteBuffers(n, buffers);
    DeleteNames(
        mState->mBuffers, n, buffers,
        [&](GLuint name) {
            if (mState->mArrayBuffer == name) mState->mArrayBuffer = 0;
            if (mState->mElementArrayBuffer == name) mState->mElementArrayBuffer = 0;
        },
        [&](GLuint glName) { mInner->glDeleteBuffers(1, &glName); });
}
void IOpenGLES20ManagedImpl::glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    if (!mState->Shadows(kShadow20Framebuffers)) return mInner->glDeleteFramebuffers(n, framebuffers);
    DeleteNames(
        mState->mFramebuffers, n, framebuffers,
        [&](GLuint name) {
            if (mState->mFramebuffer == name) mState->mFramebuffer = 0;
        },
        [&](GLuint glName) { mInner->glDeleteFramebuffers(1, &glName); });
}
void IOpenGLES20ManagedImpl::glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    if (!mState->Shadows(kShadow20Renderbuffers)) return mInner->glDeleteRenderbuffers(n, renderbuffers);
    DeleteNames(
        mState->mRenderbuffers, n, renderbuffers,
        [&](GLuint name) {
            if (mState->mRenderbuffer == name) mState->mRenderbuffer = 0;
        },
        [&](GLuint glName) { mInner->glDeleteRenderbuffers(1, &glName); });
}

void IOpenGLES20ManagedImpl::ReleaseShaderIfUnused(GLuint shader) {
    auto* handle = mState->mShaders.Find(shader);
    if (handle && handle->mRecord->mAttachCount <= 0 && handle->mRecord->mDeletePending) {
        mState->mShaders.Remove(shader);
    }
}

// A shader still attached stays known until it is detached; GL keeps it as long.
void IOpenGLES20ManagedImpl::glDeleteShader(GLuint shader) {
    const GLuint glName = mState->ShaderName(shader);
    if (mState->Shadows(kShadow20Shaders)) {
        if (auto* handle = mState->mShaders.Find(shader)) {
            if (handle->mRecord->mAttachCount < 1) {
                mState->mShaders.Remove(shader);
            } else {
                handle->mRecord->mDeletePending = true;
            }
        }
    }
    mInner->glDeleteShader(glName);
}

// The current program stays known until another is used; GL keeps it as long.
void IOpenGLES20ManagedImpl::glDeleteProgram(GLuint program) {
    const GLuint glName = mState->ProgramName(program);
    if (mState->Shadows(kShadow20Programs)) {
        if (auto* handle = mState->mPrograms.Find(program)) {
            const std::shared_ptr<GLProgramRecord> record = handle->mRecord;
            if (mState->Shadows(kShadow20Shaders)) {
                for (GLuint shader : record->mAttached) {
                    if (auto* attached = mState->mShaders.Find(shader)) {
                        --attached->mRecord->mAttachCount;
                        ReleaseShaderIfUnused(shader);
                    }
                }
            }
            record->mAttached.clear();
            if (mState->mProgram == program) {
                record->mDeletePending = true;
            } else {
                mState->mPrograms.Remove(program);
            }
        }
    }
    mInner->glDeleteProgram(glName);
}

void IOpenGLES20ManagedImpl::glBindTexture(GLenum target, GLuint texture) {
    GLTextureUnitRecord20* unit = mState->ActiveUnit();
    GLuint* binding = !unit                             ? nullptr
                      : target == GL_TEXTURE_2D         ? &unit->mTexture2D
                      : target == GL_TEXTURE_CUBE_MAP   ? &unit->mTextureCubeMap
                                                        : nullptr;
    const GLuint previous = binding ? *binding : 0;
    if (binding) {
        *binding = texture;
        auto* handle = mState->Shadows(kShadow20Textures) ? mState->mTextures.Find(texture) : nullptr;
        if (handle && handle->mRecord->mTarget == 0) handle->mRecord->mTarget = target;
    }
    const GLuint glName = mState->TextureName(texture);
    const bool bound = mBindCheck.Run([&] { mInner->glBindTexture(target, glName); },
                                      [this] { return mInner->glGetError(); });
    if (!bound && binding) *binding = previous;
}

void IOpenGLES20ManagedImpl::glBindBuffer(GLenum target, GLuint buffer) {
    GLuint* binding = target == GL_ARRAY_BUFFER           ? &mState->mArrayBuffer
                      : target == GL_ELEMENT_ARRAY_BUFFER ? &mState->mElementArrayBuffer
                                                          : nullptr;
    const GLuint previous = binding ? *binding : 0;
    if (binding) *binding = buffer;
    const GLuint glName = mState->BufferName(buffer);
    const bool bound = mBindCheck.Run([&] { mInner->glBindBuffer(target, glName); },
                                      [this] { return mInner->glGetError(); });
    if (!bound && binding) *binding = previous;
}

void IOpenGLES20ManagedImpl::glBindFramebuffer(GLenum target, GLuint framebuffer) {
    if (target == GL_FRAMEBUFFER) mState->mFramebuffer = framebuffer;
    mInner->glBindFramebuffer(target, mState->FramebufferName(framebuffer));
}

void IOpenGLES20ManagedImpl::glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    if (target == GL_RENDERBUFFER) mState->mRenderbuffer = renderbuffer;
    mInner->glBindRenderbuffer(target, mState->RenderbufferName(renderbuffer));
}

void IOpenGLES20ManagedImpl::glUseProgram(GLuint program) {
    if (mState->Shadows(kShadow20Programs)) {
        auto* current = mState->mPrograms.Find(mState->mProgram);
        if (current && current->mRecord->mDeletePending) mState->mPrograms.Remove(mState->mProgram);
    }
    mState->mProgram = program;
    mInner->glUseProgram(mState->ProgramName(program));
}

namespace {

template <typename Record, typename Ask>
GLboolean IsName(bool managed, const GLNameTable<Record>& table, GLuint name, Ask&& ask) {
    if (!managed) return ask(name);
    const auto* handle = table.Find(name);
    return handle ? ask(handle->mGLName) : GL_FALSE;
}

}  // namespace

GLboolean IOpenGLES20ManagedImpl::glIsTexture(GLuint texture) {
    return IsName(mState->Shadows(kShadow20Textures), mState->mTextures, texture,
                  [&](GLuint name) { return mInner->glIsTexture(name); });
}
GLboolean IOpenGLES20ManagedImpl::glIsBuffer(GLuint buffer) {
    return IsName(mState->Shadows(kShadow20Buffers), mState->mBuffers, buffer,
                  [&](GLuint name) { return mInner->glIsBuffer(name); });
}
GLboolean IOpenGLES20ManagedImpl::glIsFramebuffer(GLuint framebuffer) {
    return IsName(mState->Shadows(kShadow20Framebuffers), mState->mFramebuffers, framebuffer,
                  [&](GLuint name) { return mInner->glIsFramebuffer(name); });
}
GLboolean IOpenGLES20ManagedImpl::glIsRenderbuffer(GLuint renderbuffer) {
    return IsName(mState->Shadows(kShadow20Renderbuffers), mState->mRenderbuffers, renderbuffer,
                  [&](GLuint name) { return mInner->glIsRenderbuffer(name); });
}
GLboolean IOpenGLES20ManagedImpl::glIsShader(GLuint shader) {
    return IsName(mState->Shadows(kShadow20Shaders), mState->mShaders, shader,
                  [&](GLuint name) { return mInner->glIsShader(name); });
}
GLboolean IOpenGLES20ManagedImpl::glIsProgram(GLuint program) {
    return IsName(mState->Shadows(kShadow20Programs), mState->mPrograms, program,
                  [&](GLuint name) { return mInner->glIsProgram(name); });
}

// ---- translated calls --------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::glAttachShader(GLuint program, GLuint shader) {
    const GLuint programName = mState->ProgramName(program), shaderName = mState->ShaderName(shader);
    const bool attached = mBindCheck.Run([&] { mInner->glAttachShader(programName, shaderName); },
                                         [this] { return mInner->glGetError(); });
    if (!attached) return;
    if (auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr) {
        handle->mRecord->mAttached.push_back(shader);
    }
    if (auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr) {
        ++handle->mRecord->mAttachCount;
    }
}

void IOpenGLES20ManagedImpl::glDetachShader(GLuint program, GLuint shader) {
    const GLuint programName = mState->ProgramName(program), shaderName = mState->ShaderName(shader);
    const bool detached = mBindCheck.Run([&] { mInner->glDetachShader(programName, shaderName); },
                                         [this] { return mInner->glGetError(); });
    if (!detached) return;
    if (auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr) {
        auto& attached = handle->mRecord->mAttached;
        attached.erase(std::remove(attached.begin(), attached.end(), shader), attached.end());
    }
    if (auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr) {
        --handle->mRecord->mAttachCount;
        ReleaseShaderIfUnused(shader);
    }
}

void IOpenGLES20ManagedImpl::glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    mInner->glBindAttribLocation(mState->ProgramName(program), index, name);
}
void IOpenGLES20ManagedImpl::glCompileShader(GLuint shader) { mInner->glCompileShader(mState->ShaderName(shader)); }
void IOpenGLES20ManagedImpl::glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                                            const GLint* length) {
    mInner->glShaderSource(mState->ShaderName(shader), count, string, length);
}
void IOpenGLES20ManagedImpl::glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryFormat,
                                            const void* binary, GLsizei length) {
    std::vector<GLuint> names;
    for (GLsizei i = 0; shaders && i < count; ++i) names.push_back(mState->ShaderName(shaders[i]));
    mInner->glShaderBinary(count, shaders ? names.data() : nullptr, binaryFormat, binary, length);
}
void IOpenGLES20ManagedImpl::glLinkProgram(GLuint program) { mInner->glLinkProgram(mState->ProgramName(program)); }
void IOpenGLES20ManagedImpl::glValidateProgram(GLuint program) {
    mInner->glValidateProgram(mState->ProgramName(program));
}
GLint IOpenGLES20ManagedImpl::glGetAttribLocation(GLuint program, const GLchar* name) {
    return mInner->glGetAttribLocation(mState->ProgramName(program), name);
}
GLint IOpenGLES20ManagedImpl::glGetUniformLocation(GLuint program, const GLchar* name) {
    return mInner->glGetUniformLocation(mState->ProgramName(program), name);
}
void IOpenGLES20ManagedImpl::glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                               GLint* size, GLenum* type, GLchar* name) {
    mInner->glGetActiveAttrib(mState->ProgramName(program), index, bufSize, length, size, type, name);
}
void IOpenGLES20ManagedImpl::glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                                GLint* size, GLenum* type, GLchar* name) {
    mInner->glGetActiveUniform(mState->ProgramName(program), index, bufSize, length, size, type, name);
}
void IOpenGLES20ManagedImpl::glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count,
                                                  GLuint* shaders) {
    mInner->glGetAttachedShaders(mState->ProgramName(program), maxCount, count, shaders);
}
void IOpenGLES20ManagedImpl::glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    mInner->glGetProgramiv(mState->ProgramName(program), pname, params);
}
void IOpenGLES20ManagedImpl::glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    mInner->glGetProgramInfoLog(mState->ProgramName(program), bufSize, length, infoLog);
}
void IOpenGLES20ManagedImpl::glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    mInner->glGetShaderiv(mState->ShaderName(shader), pname, params);
}
void IOpenGLES20ManagedImpl::glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    mInner->glGetShaderInfoLog(mState->ShaderName(shader), bufSize, length, infoLog);
}
void IOpenGLES20ManagedImpl::glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) {
    mInner->glGetShaderSource(mState->ShaderName(shader), bufSize, length, source);
}
void IOpenGLES20ManagedImpl::glGetUniformfv(GLuint program, GLint location, GLfloat* params) {
    mInner->glGetUniformfv(mState->ProgramName(program), location, params);
}
void IOpenGLES20ManagedImpl::glGetUniformiv(GLuint program, GLint location, GLint* params) {
    mInner->glGetUniformiv(mState->ProgramName(program), location, params);
}
void IOpenGLES20ManagedImpl::glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                                    GLuint texture, GLint level) {
    mInner->glFramebufferTexture2D(target, attachment, textarget, mState->TextureName(texture), level);
}
void IOpenGLES20ManagedImpl::glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                                       GLuint renderbuffer) {
    mInner->glFramebufferRenderbuffer(target, attachment, renderbuffertarget, mState->RenderbufferName(renderbuffer));
}

// ---- creation through the factory ----------------------------------------------------------------

IGraphicsContext* ConstructOpenGLES20ManagedImpl(ICoreAllocator* allocator) {
    constexpr uint32_t alignment = alignof(IOpenGLES20ManagedImpl) > 4 ? alignof(IOpenGLES20ManagedImpl) : 4;
    void* storage = allocator->Alloc(sizeof(IOpenGLES20ManagedImpl), nullptr, 0, alignment, 0);
    if (!storage) return nullptr;
    auto* context = new (storage) IOpenGLES20ManagedImpl(allocator);
    if (!context->Valid()) {
        DestroyGraphicsContext(context, allocator);
        return nullptr;
    }
    return context;
}

void NotifyOpenGLES20ContextLost(IGraphicsContext* context) {
    void* part = context ? context->AsInterface(kIOpenGLES20ManagedImplName) : nullptr;
    if (part) static_cast<IOpenGLES20ManagedImplPart*>(part)->OnContextLost();
}

}  // namespace QZ::Graphics
