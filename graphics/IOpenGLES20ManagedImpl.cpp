/*
 * Puts a shadow copy of the context's state between the client and OpenGL ES 2.0, so that objects
 * can be made again under the names the client already holds. Calls record their arguments in
 * mState, have client names turned into GL names where needed, and go on to mInner. Shadows()
 * tells which kinds of object are managed; names of the other kinds are GL's own and pass
 * unchanged. Texture uploads, shader sources and uniform values are copied into the object
 * records. RecreateObjects asks GL for new names for the kept objects and then applies the whole
 * recorded state.
 */
#include "graphics/IOpenGLES20ManagedImpl.h"

#include "graphics/GLKeptImage.h"
#include "graphics/GraphicsContextFactory.h"

#include <cstring>

#include <algorithm>
#include <new>

namespace QZ::Graphics {

namespace {

constexpr const char* kAllocationName = "QZGraphics/IOpenGLES20ManagedImpl";

using GLManaged::DeleteNames;
using GLManaged::IsName;
using GLManaged::Rename;
using GLManaged::WrapNames;

}  // namespace

// Builds the shadow state only when the base class came up with an implementation; if either step
// fails, the constructor returns early and mState stays unset. ConstructOpenGLES20ManagedImpl
// turns such a context away through Valid().
IOpenGLES20ManagedImpl::IOpenGLES20ManagedImpl(ICoreAllocator* allocator) : GLManagedContext(allocator, kAllocationName) {
    if (!mImpl) return;
    // Starts at 0 so that a query that writes nothing leaves a defined count.
    GLint units = 0;
    mImpl->glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    mImpl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mMaxTextureSize);
    // The clamp comes before the cast: a unit count of -1 would otherwise become 4294967295 as
    // uint32_t and size the unit records from that.
    mState = GLManaged::Make<GLStateBlock20>(allocator, kAllocationName, allocator, static_cast<uint32_t>(std::max(units, 0)), 127u);
    if (!mState) return;
    // Reset comes before Apply, so GL is set to the values the shadow starts with and the two
    // agree from the first call on.
    mState->Reset();
    mState->Apply(*mImpl);
}

void* IOpenGLES20ManagedImpl::AsInterface(const char* name) {
    // The result is a void pointer, so each name is paired with a pointer already cast to the
    // matching base. The bases may sit at different addresses inside the object, and a caller must
    // cast the result back to exactly the type that belongs to the name it asked for.
    return LookUpInterface(name, static_cast<IGraphicsContext*>(this), kIOpenGLES20Name,
                           static_cast<IOpenGLES20*>(this), kIOpenGLES20ManagedImplName,
                           static_cast<IOpenGLES20ManagedImplPart*>(this));
}

void IOpenGLES20ManagedImpl::DumpState() {
    // The check matters only for a context whose construction failed. The GL entry points below
    // use mState without a test and so need a context that was built completely.
    if (mState) mState->Dump();
}

// ---- recorded state ----------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    // The colour is recorded as passed; any clamping is left to GL, which clamps again when the
    // values are applied.
    const GLfloat colour[4] = {red, green, blue, alpha};
    std::copy(colour, colour + 4, mState->mBlendColor);
    mInner->glBlendColor(red, green, blue, alpha);
}
void IOpenGLES20ManagedImpl::glBlendEquation(GLenum mode) {
    // The single mode stands for both channels, so both fields are written. A later
    // glBlendEquationSeparate can then change them apart without a special case for how they were
    // set.
    mState->mBlendEquationRgb = mState->mBlendEquationAlpha = mode;
    mInner->glBlendEquation(mode);
}
void IOpenGLES20ManagedImpl::glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    mState->mBlendEquationRgb = modeRGB;
    mState->mBlendEquationAlpha = modeAlpha;
    mInner->glBlendEquationSeparate(modeRGB, modeAlpha);
}
void IOpenGLES20ManagedImpl::glBlendFunc(GLenum sfactor, GLenum dfactor) {
    // One source and one destination factor cover colour and alpha alike: glBlendFunc(GL_ONE,
    // GL_ZERO) leaves both source fields at GL_ONE and both destination fields at GL_ZERO.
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
void IOpenGLES20ManagedImpl::glDisable(GLenum cap) {
    // Looks the capability up by position, so kCapabilities and mCapabilities must keep the same
    // order and hold at least the nine entries walked here. A capability that is not in the table
    // changes no record and is still passed to GL.
    for (int i = 0; i < 9; ++i) {
        if (GLStateBlock20::kCapabilities[i] == cap) mState->mCapabilities[i] = false;
    }
    mInner->glDisable(cap);
}
void IOpenGLES20ManagedImpl::glEnable(GLenum cap) {
    // The same table walk as in glDisable; the two must cover the same entries, or a capability
    // could be switched in one direction only in the shadow.
    for (int i = 0; i < 9; ++i) {
        if (GLStateBlock20::kCapabilities[i] == cap) mState->mCapabilities[i] = true;
    }
    mInner->glEnable(cap);
}
void IOpenGLES20ManagedImpl::glHint(GLenum target, GLenum mode) {
    // The mipmap hint is the one hint with a field in the shadow; other targets go to GL
    // unrecorded.
    if (target == GL_GENERATE_MIPMAP_HINT) mState->mGenerateMipmapHint = mode;
    mInner->glHint(target, mode);
}
namespace {

// The faces a separate stencil call names: front, back, or both.
template <typename Set>
void ForFaces(GLenum face, Set&& set) {
    // Index 0 holds the front face and index 1 the back, in all the stencil arrays.
    // GL_FRONT_AND_BACK passes both tests and calls set twice; a value that is none of the three
    // calls it not at all, so the records stay as they were while GL still gets the call.
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) set(0);
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) set(1);
}

}  // namespace

void IOpenGLES20ManagedImpl::glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    // The call without a face is recorded as one for both faces, so the shadow has one form for
    // stencil state. After glStencilFunc(GL_EQUAL, 1, 0xFF) and glStencilFuncSeparate(GL_BACK,
    // GL_ALWAYS, 0, 0xFF), index 0 still holds GL_EQUAL with reference 1 and index 1 holds
    // GL_ALWAYS with 0.
    ForFaces(GL_FRONT_AND_BACK, [&](int f) {
        mState->mStencilFunc[f] = func;
        mState->mStencilRef[f] = ref;
        mState->mStencilValueMask[f] = mask;
    });
    mInner->glStencilFunc(func, ref, mask);
}
void IOpenGLES20ManagedImpl::glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    // Only the faces named are overwritten; the other keeps what an earlier call gave it.
    ForFaces(face, [&](int f) {
        mState->mStencilFunc[f] = func;
        mState->mStencilRef[f] = ref;
        mState->mStencilValueMask[f] = mask;
    });
    mInner->glStencilFuncSeparate(face, func, ref, mask);
}
void IOpenGLES20ManagedImpl::glStencilMask(GLuint mask) {
    // This is the write mask, kept apart from the mask of glStencilFunc, which goes to
    // mStencilValueMask and only takes part in the comparison.
    ForFaces(GL_FRONT_AND_BACK, [&](int f) { mState->mStencilWriteMask[f] = mask; });
    mInner->glStencilMask(mask);
}
void IOpenGLES20ManagedImpl::glStencilMaskSeparate(GLenum face, GLuint mask) {
    ForFaces(face, [&](int f) { mState->mStencilWriteMask[f] = mask; });
    mInner->glStencilMaskSeparate(face, mask);
}
void IOpenGLES20ManagedImpl::glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    // The three operations are recorded in GL's argument order: stencil test failed, depth test
    // failed, both passed.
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
// Records the parameter with the texture bound to the active unit, or with the target's default
// texture when no record is found for the binding, and then passes it on. The float and pointer
// forms end up here too, so this is the one place where texture parameters are recorded.
void IOpenGLES20ManagedImpl::glTexParameteri(GLenum target, GLenum pname, GLint param) {
    // The slot numbers are the shared order of the fields array below and of the two
    // default-texture arrays: magnify, minify, wrap S, wrap T. A new parameter needs a place in
    // all three. Parameters without a slot keep -1 and only reach GL.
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
        // Without an active unit record the name is 0, which leads to the default texture's values
        // like an unbound target does.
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
    // The parameters kept here are enum values, which a float holds exactly: GL_LINEAR arrives as
    // 9729.0f and becomes 9729 again. GL therefore sees the integer call whichever form the client
    // used.
    glTexParameteri(target, pname, static_cast<GLint>(param));
}
void IOpenGLES20ManagedImpl::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    // A null pointer must not be read for recording, so the call goes to GL as it came. Otherwise
    // one value is enough, since each parameter recorded here is a single value.
    if (!params) return mInner->glTexParameterfv(target, pname, params);
    glTexParameteri(target, pname, static_cast<GLint>(params[0]));
}
void IOpenGLES20ManagedImpl::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    if (!params) return mInner->glTexParameteriv(target, pname, params);
    glTexParameteri(target, pname, params[0]);
}

// Stores the constant value that an attribute has while its array is disabled. All the
// glVertexAttrib forms come here with four components, filled up the way GL does it: y and z with
// 0, w with 1.
void IOpenGLES20ManagedImpl::SetAttributeValue(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    GLAttribState& attribute = Attribute(index);
    const GLfloat value[4] = {x, y, z, w};
    std::copy(value, value + 4, attribute.mValue);
}
void IOpenGLES20ManagedImpl::glVertexAttrib1f(GLuint index, GLfloat x) {
    mInner->glVertexAttrib1f(index, x);
    // The missing components are written too, not left from before: after a four-component call
    // with (1, 2, 3, 4), glVertexAttrib1f(index, 5) must leave (5, 0, 0, 1).
    SetAttributeValue(index, x, 0, 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib1fv(GLuint index, const GLfloat* v) {
    mInner->glVertexAttrib1fv(index, v);
    // GL gets the pointer first in any case; only the recording, which reads through it, depends
    // on its not being null.
    if (v) SetAttributeValue(index, v[0], 0, 0, 1);
}
void IOpenGLES20ManagedImpl::glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y) {
    mInner->glVertexAttrib2f(index, x, y);
    // For example, (0.5, 0.25) is recorded as (0.5, 0.25, 0, 1).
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
    // GL ties an attribute to the buffer bound to GL_ARRAY_BUFFER at the time of this call, and
    // later binds do not change it. The buffer is recorded per attribute for that reason; with a
    // buffer bound, pointer is an offset into it rather than an address.
    attribute.mBuffer = mState->mArrayBuffer;
}
void IOpenGLES20ManagedImpl::glEnableVertexAttribArray(GLuint index) {
    mInner->glEnableVertexAttribArray(index);
    // The switch is kept apart from the pointer and the constant value, so turning an array off
    // and on again loses neither.
    mState->mAttributeArrays[index] = true;
}
void IOpenGLES20ManagedImpl::glDisableVertexAttribArray(GLuint index) {
    mInner->glDisableVertexAttribArray(index);
    mState->mAttributeArrays[index] = false;
}

// ---- queries -----------------------------------------------------------------------------------

bool IOpenGLES20ManagedImpl::BindingQuery(GLenum pname, GLuint* value) const {
    // Answers a binding from the shadow, because GL would report its own name, which the client
    // has never seen for a managed kind. False means that GL must be asked: either the kind is not
    // managed, and GL's name is the client's name, or pname is not one of these bindings. In both
    // cases value is left untouched.
    const GLStateBlock20& s = *mState;
    const GLTextureUnitRecord20* unit = s.ActiveUnit();
    switch (pname) {
    case GL_TEXTURE_BINDING_2D:
        // Texture bindings are per unit, so the answer is the one of the active unit, or 0 if that
        // unit has no record.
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
    // A null data pointer skips the shadow and goes to GL, so nothing is written through it here.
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

// ---- objects -----------------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::glGenTextures(GLsizei n, GLuint* textures) {
    // GL fills the array first, since WrapNames needs GL's names to register them in the table.
    // For an unmanaged kind the array stays as GL wrote it.
    mInner->glGenTextures(n, textures);
    if (mState->Shadows(kShadow20Textures)) WrapNames(mState->mTextures, n, textures);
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
    // GL returns 0 when it creates nothing; that must stay 0 for the client and gets no record.
    if (!mState->Shadows(kShadow20Shaders) || name == 0) return name;
    auto record = std::make_shared<GLShaderRecord>();
    // The type is needed again when RecreateObjects calls glCreateShader for this record.
    record->mType = type;
    // What the table gives back is the client's name. The GL name stays in the handle and may
    // change on recreation while the client's does not.
    return mState->mShaders.Add(name, std::move(record));
}
GLuint IOpenGLES20ManagedImpl::glCreateProgram() {
    const GLuint name = mInner->glCreateProgram();
    // As with shaders, a 0 from GL is handed on unrecorded. The record starts empty and is filled
    // by the attach, bind, link and uniform calls.
    if (!mState->Shadows(kShadow20Programs) || name == 0) return name;
    return mState->mPrograms.Add(name, std::make_shared<GLProgramRecord>());
}

void IOpenGLES20ManagedImpl::glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (!mState->Shadows(kShadow20Textures)) return mInner->glDeleteTextures(n, textures);
    // DeleteNames is given two callbacks that work on different names: the first takes the
    // client's name and clears the shadow's bindings, the second takes the GL name and deletes the
    // object. Mixing them up would clear bindings of some other texture.
    DeleteNames(
        mState->mTextures, n, textures,
        [&](GLuint name) {
            // GL sets a deleted texture's bindings in the current context back to 0 on all units,
            // not only on the active one, so the shadow walks all its units. A stale name left
            // here would be returned by BindingQuery and used by BoundTexture.
            for (GLTextureUnitRecord20& unit : mState->mUnits) {
                if (unit.mTexture2D == name) unit.mTexture2D = 0;
                if (unit.mTextureCubeMap == name) unit.mTextureCubeMap = 0;
            }
        },
        [&](GLuint glName) { mInner->glDeleteTextures(1, &glName); });
}
void IOpenGLES20ManagedImpl::glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    if (!mState->Shadows(kShadow20Framebuffers)) return mInner->glDeleteFramebuffers(n, framebuffers);
    DeleteNames(
        mState->mFramebuffers, n, framebuffers,
        [&](GLuint name) {
            // GL goes back to framebuffer 0 when the bound one is deleted; the shadow has to
            // follow, because attachments are recorded with the framebuffer named here.
            if (mState->mFramebuffer == name) mState->mFramebuffer = 0;
        },
        [&](GLuint glName) { mInner->glDeleteFramebuffers(1, &glName); });
}
void IOpenGLES20ManagedImpl::glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    if (!mState->Shadows(kShadow20Renderbuffers)) return mInner->glDeleteRenderbuffers(n, renderbuffers);
    DeleteNames(
        mState->mRenderbuffers, n, renderbuffers,
        [&](GLuint name) {
            // Follows GL, which unbinds a deleted renderbuffer. glRenderbufferStorage finds its
            // record through this binding.
            if (mState->mRenderbuffer == name) mState->mRenderbuffer = 0;
        },
        [&](GLuint glName) { mInner->glDeleteRenderbuffers(1, &glName); });
}

// A program's uniform handles live as long as its record.
void IOpenGLES20ManagedImpl::RemoveProgram(GLuint program) {
    // The uniforms go first, because their list belongs to the record that the last line removes
    // from the program table. The loop removes from the uniform table only, so the list it walks
    // does not change. An unknown program has no uniforms to drop.
    if (auto* handle = mState->mPrograms.Find(program)) {
        for (GLuint uniform : handle->mRecord->mUniforms) mState->mUniforms.Remove(uniform);
    }
    mState->mPrograms.Remove(program);
}

// Drops a shader's record once both conditions hold: no program has it attached and the client has
// deleted it. Callers lower mAttachCount first and must not use a handle to the shader afterwards,
// as it may be gone.
void IOpenGLES20ManagedImpl::ReleaseShaderIfUnused(GLuint shader) {
    auto* handle = mState->mShaders.Find(shader);
    if (handle && handle->mRecord->mAttachCount <= 0 && handle->mRecord->mDeletePending) {
        mState->mShaders.Remove(shader);
    }
}

// A shader still attached stays known until it is detached; GL keeps it as long.
void IOpenGLES20ManagedImpl::glDeleteShader(GLuint shader) {
    // The GL name is looked up before the record can be removed; afterwards the table could no
    // longer translate it.
    const GLuint glName = mState->ShaderName(shader);
    if (mState->Shadows(kShadow20Shaders)) {
        if (auto* handle = mState->mShaders.Find(shader)) {
            if (handle->mRecord->mAttachCount < 1) {
                mState->mShaders.Remove(shader);
            } else {
                // Only marked here. The detach that brings the count to 0 makes
                // ReleaseShaderIfUnused remove it: with a shader attached to two programs, that is
                // the second detach.
                handle->mRecord->mDeletePending = true;
            }
        }
    }
    mInner->glDeleteShader(glName);
}

// The current program stays known until another is used; GL keeps it as long.
void IOpenGLES20ManagedImpl::glDeleteProgram(GLuint program) {
    // Translated first for the same reason as in glDeleteShader: RemoveProgram below takes the
    // name out of the table.
    const GLuint glName = mState->ProgramName(program);
    if (mState->Shadows(kShadow20Programs)) {
        if (auto* handle = mState->mPrograms.Find(program)) {
            // A shared pointer of its own keeps the record alive however the table changes during
            // the steps below.
            const std::shared_ptr<GLProgramRecord> record = handle->mRecord;
            if (mState->Shadows(kShadow20Shaders)) {
                for (GLuint shader : record->mAttached) {
                    if (auto* attached = mState->mShaders.Find(shader)) {
                        // Deleting a program detaches its shaders, so each gives back the count
                        // that glAttachShader added. A shader deleted earlier and held only by
                        // this program loses its record here.
                        --attached->mRecord->mAttachCount;
                        ReleaseShaderIfUnused(shader);
                    }
                }
            }
            // Emptied so that the counts are given back only once. A program that is still current
            // keeps its record, and a second glDeleteProgram on it would otherwise lower the same
            // shaders' counts again.
            record->mAttached.clear();
            if (mState->mProgram == program) {
                record->mDeletePending = true;
            } else {
                RemoveProgram(program);
            }
        }
    }
    mInner->glDeleteProgram(glName);
}

// Writes the new name into the active unit's shadow and takes it back if the checked call reports
// that the bind did not go through. Targets other than 2D and cube map have no field in the unit
// record and are just passed on.
void IOpenGLES20ManagedImpl::glBindTexture(GLenum target, GLuint texture) {
    GLTextureUnitRecord20* unit = mState->ActiveUnit();
    GLuint* binding = !unit                             ? nullptr
                      : target == GL_TEXTURE_2D         ? &unit->mTexture2D
                      : target == GL_TEXTURE_CUBE_MAP   ? &unit->mTextureCubeMap
                                                        : nullptr;
    // Saved for the roll-back at the end; once the bind has been tried, the old name is nowhere
    // else in the shadow.
    const GLuint previous = binding ? *binding : 0;
    if (binding) {
        *binding = texture;
        auto* handle = mState->Shadows(kShadow20Textures) ? mState->mTextures.Find(texture) : nullptr;
        // A texture gets its target from its first bind and keeps it, as in GL. Later binds leave
        // mTarget alone, and glGenerateMipmap compares against it.
        if (handle && handle->mRecord->mTarget == 0) handle->mRecord->mTarget = target;
    }
    const GLuint glName = mState->TextureName(texture);
    const bool bound = mBindCheck.Run([&] { mInner->glBindTexture(target, glName); },
                                      [this] { return mInner->glGetError(); });
    // The shadow must name what GL really has bound, or later uploads and parameters would be
    // recorded with the wrong texture.
    if (!bound && binding) *binding = previous;
}

void IOpenGLES20ManagedImpl::glBindFramebuffer(GLenum target, GLuint framebuffer) {
    // The shadow holds the client's name while GL gets the translated one. Later attachment calls
    // find their record through mFramebuffer, so it must be set here and not only in GL.
    if (target == GL_FRAMEBUFFER) mState->mFramebuffer = framebuffer;
    mInner->glBindFramebuffer(target, mState->FramebufferName(framebuffer));
}

void IOpenGLES20ManagedImpl::glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    // Keeps the client's name, which glRenderbufferStorage later looks up to find the record to
    // fill.
    if (target == GL_RENDERBUFFER) mState->mRenderbuffer = renderbuffer;
    mInner->glBindRenderbuffer(target, mState->RenderbufferName(renderbuffer));
}

void IOpenGLES20ManagedImpl::glUseProgram(GLuint program) {
    if (mState->Shadows(kShadow20Programs)) {
        auto* current = mState->mPrograms.Find(mState->mProgram);
        // Carries out the removal that glDeleteProgram put off. For example, if program 5 is
        // current and deleted, it is only marked; glUseProgram(7) then drops the record of 5
        // together with its uniform handles.
        if (current && current->mRecord->mDeletePending) RemoveProgram(mState->mProgram);
    }
    mState->mProgram = program;
    mInner->glUseProgram(mState->ProgramName(program));
}

GLboolean IOpenGLES20ManagedImpl::glIsTexture(GLuint texture) {
    // The client's name has to be judged through the table: the same number may by chance be a GL
    // name of quite another texture. The lambda gives IsName the way to ask GL, and the flag tells
    // it whether the kind is managed. The four queries below work alike.
    return IsName(mState->Shadows(kShadow20Textures), mState->mTextures, texture,
                  [&](GLuint name) { return mInner->glIsTexture(name); });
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
    // Run makes the call and uses the second function to read GL's error state, and its result
    // decides whether anything is recorded. GL refuses, for one, to attach the same shader twice;
    // counting that would leave mAttachCount at 2 for a single attachment, and one detach would
    // not bring it to 0.
    const bool attached = mBindCheck.Run([&] { mInner->glAttachShader(programName, shaderName); },
                                         [this] { return mInner->glGetError(); });
    if (!attached) return;
    if (auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr) {
        // The list holds client names, which stay valid when GL's names change.
        handle->mRecord->mAttached.push_back(shader);
    }
    // The two sides are recorded independently, because programs and shaders can be managed
    // separately: the program lists the shader, and the shader counts its programs.
    if (auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr) {
        ++handle->mRecord->mAttachCount;
    }
}

void IOpenGLES20ManagedImpl::glDetachShader(GLuint program, GLuint shader) {
    const GLuint programName = mState->ProgramName(program), shaderName = mState->ShaderName(shader);
    const bool detached = mBindCheck.Run([&] { mInner->glDetachShader(programName, shaderName); },
                                         [this] { return mInner->glGetError(); });
    // A refused detach must not lower the count, or a shader marked as deleted could lose its
    // record while it is still attached.
    if (!detached) return;
    if (auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr) {
        auto& attached = handle->mRecord->mAttached;
        attached.erase(std::remove(attached.begin(), attached.end(), shader), attached.end());
    }
    if (auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr) {
        --handle->mRecord->mAttachCount;
        // Comes after the count is lowered, since this may have been the last attachment of a
        // shader already deleted. The handle may be gone after this call.
        ReleaseShaderIfUnused(shader);
    }
}

void IOpenGLES20ManagedImpl::glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr;
    // GL lets a binding take effect only at the next link, so it waits in mPendingAttributes;
    // glLinkProgram moves it over. A second binding of the same name replaces the first.
    if (handle && name) handle->mRecord->mPendingAttributes[name] = index;
    mInner->glBindAttribLocation(mState->ProgramName(program), index, name);
}
void IOpenGLES20ManagedImpl::glCompileShader(GLuint shader) {
    if (auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr) {
        // The request is recorded, not its outcome; whether the compilation succeeded is left for
        // the client to ask GL.
        handle->mRecord->mCompileRequested = true;
    }
    mInner->glCompileShader(mState->ShaderName(shader));
}
// Keeps a copy of the source strings, because GL does not hold on to the client's memory and the
// client may free it after the call. A new call replaces the whole earlier source, as it does in
// GL.
void IOpenGLES20ManagedImpl::glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                                            const GLint* length) {
    auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shader) : nullptr;
    if (handle && string && count >= 0) {
        GLShaderRecord& record = *handle->mRecord;
        record.mSources.clear();
        record.mLengths.clear();
        // Remembers whether there was a length array at all, since an empty mLengths alone cannot
        // tell a missing array from a count of 0.
        record.mHasLengths = length != nullptr;
        for (GLsizei i = 0; i < count; ++i) {
            const char* text = string[i] ? string[i] : "";
            // By GL's rule, a missing length array or a negative entry means that the string ends
            // at its null character. With "abc" and length -1, strlen gives 3; an entry of 2 takes
            // "ab" only.
            const size_t size = length && length[i] >= 0 ? static_cast<size_t>(length[i]) : std::strlen(text);
            // One byte more than the text, for the terminator written below: the two bytes of "ab"
            // need a block of 3. A counted string need not end in a null character itself.
            GLKeptBlock block(mAllocator, size + 1);
            if (block.Data()) {
                std::memcpy(block.Data(), text, size);
                block.Data()[size] = 0;
            }
            // Pushed even if the block got no memory, so that mSources keeps one entry for each
            // string and stays in step with mLengths, which holds the lengths as the client gave
            // them.
            record.mSources.push_back(std::move(block));
            if (length) record.mLengths.push_back(length[i]);
        }
    }
    mInner->glShaderSource(mState->ShaderName(shader), count, string, length);
}
void IOpenGLES20ManagedImpl::glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryFormat,
                                            const void* binary, GLsizei length) {
    // GL needs an array of its own names, so a translated copy is made and the client's array
    // stays untouched. An unmanaged shader keeps its number, and one unknown to the managed table
    // becomes 0.
    std::vector<GLuint> names;
    for (GLsizei i = 0; shaders && i < count; ++i) {
        auto* handle = mState->Shadows(kShadow20Shaders) ? mState->mShaders.Find(shaders[i]) : nullptr;
        names.push_back(mState->Shadows(kShadow20Shaders) ? (handle ? handle->mGLName : 0) : shaders[i]);
        if (handle && binary && length > 0) {
            handle->mRecord->mBinaryFormat = binaryFormat;
            // Each shader in the list keeps its own full copy of the binary, so removing one
            // record leaves the others whole.
            handle->mRecord->mBinary = GLKeptBlock(mAllocator, static_cast<uint64_t>(length));
            if (handle->mRecord->mBinary.Data()) {
                std::memcpy(handle->mRecord->mBinary.Data(), binary, static_cast<size_t>(length));
            }
        }
    }
    mInner->glShaderBinary(count, shaders ? names.data() : nullptr, binaryFormat, binary, length);
}
void IOpenGLES20ManagedImpl::glLinkProgram(GLuint program) {
    // With programs unmanaged there is no record to bring up to date, and the client's name is
    // already GL's.
    if (!mState->Shadows(kShadow20Programs)) return mInner->glLinkProgram(program);
    auto* handle = mState->mPrograms.Find(program);
    if (!handle) return;
    mInner->glLinkProgram(handle->mGLName);
    GLProgramRecord& record = *handle->mRecord;
    // Set whether or not the link succeeds, as only the request is noted here; the status is
    // looked at next.
    record.mLinkRequested = true;
    GLint linked = GL_FALSE;
    mInner->glGetProgramiv(handle->mGLName, GL_LINK_STATUS, &linked);
    // After a failed link the bindings stay pending, so they are still there for the next attempt.
    // If the query writes nothing, linked keeps GL_FALSE and counts as failed.
    if (linked != GL_TRUE) return;
    // A successful link turns the pending bindings into the ones in force. A name that was bound
    // before gets the new index: with "pos" at 0 and pending at 2, it ends up at 2.
    for (const auto& [name, index] : record.mPendingAttributes) record.mBoundAttributes[name] = index;
    record.mPendingAttributes.clear();
}
void IOpenGLES20ManagedImpl::glValidateProgram(GLuint program) {
    if (auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr) {
        handle->mRecord->mValidateRequested = true;
    }
    mInner->glValidateProgram(mState->ProgramName(program));
}
GLint IOpenGLES20ManagedImpl::glGetAttribLocation(GLuint program, const GLchar* name) {
    auto* handle = mState->Shadows(kShadow20Programs) ? mState->mPrograms.Find(program) : nullptr;
    const GLint location = mInner->glGetAttribLocation(mState->ProgramName(program), name);
    // Locations that GL chose itself are recorded next to those the client bound, so the record
    // knows where such an attribute sits in the linked program. A negative answer means there is
    // no such attribute and is not kept.
    if (handle && name && location >= 0) handle->mRecord->mBoundAttributes[name] = static_cast<GLuint>(location);
    return location;
}
GLint IOpenGLES20ManagedImpl::glGetUniformLocation(GLuint program, const GLchar* name) {
    // A uniform handle is listed in its program's record, so both kinds must be managed; otherwise
    // the client works with GL's plain locations.
    if (!mState->Shadows(kShadow20Programs) || !mState->Shadows(kShadow20Uniforms)) {
        return mInner->glGetUniformLocation(mState->ProgramName(program), name);
    }
    auto* handle = mState->mPrograms.Find(program);
    if (!handle || !name) return -1;
    const GLint location = mInner->glGetUniformLocation(handle->mGLName, name);
    GLuint found = 0;
    // Asking twice for the same name must give the same handle, so the program's list is searched
    // before a new one is made. Without this, each query would add a record, and values set
    // through one handle would be missing from the other.
    for (GLuint uniform : handle->mRecord->mUniforms) {
        auto* known = mState->mUniforms.Find(uniform);
        if (known && known->mRecord->mName == name) found = uniform;
    }
    if (found) return static_cast<GLint>(found);
    auto record = std::make_shared<GLUniformRecord>();
    record->mProgram = program;
    record->mName = name;
    // The table pairs the client's handle with GL's location, which takes the place a GL name has
    // for other objects. UniformLocation translates back. A result of 0 means that no handle was
    // issued, and the client then gets the plain location.
    const GLuint client = mState->mUniforms.Add(static_cast<GLuint>(location), std::move(record));
    if (client == 0) return location;
    // Listed with the program so that RemoveProgram can find the handle and drop it.
    handle->mRecord->mUniforms.push_back(client);
    return static_cast<GLint>(client);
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
    // Program and location are translated separately; no record is wanted from UniformLocation,
    // hence the null pointer.
    mInner->glGetUniformfv(mState->ProgramName(program), UniformLocation(location, nullptr), params);
}
void IOpenGLES20ManagedImpl::glGetUniformiv(GLuint program, GLint location, GLint* params) {
    mInner->glGetUniformiv(mState->ProgramName(program), UniformLocation(location, nullptr), params);
}
namespace {

int AttachmentIndex(GLenum attachment) {
    // Places the three attachment points of OpenGL ES 2.0 in a framebuffer record's array. Other
    // values give -1, and callers must test for it before using it as an index.
    switch (attachment) {
    case GL_COLOR_ATTACHMENT0: return 0;
    case GL_DEPTH_ATTACHMENT: return 1;
    case GL_STENCIL_ATTACHMENT: return 2;
    default: return -1;
    }
}

}  // namespace

// An object unknown to a managed kind leaves the attachment's record as it was: GL is given
// 0xFFFFFFFF for it and refuses the call.
void IOpenGLES20ManagedImpl::glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                                    GLuint texture, GLint level) {
    auto* framebuffer = mState->Shadows(kShadow20Framebuffers) ? mState->mFramebuffers.Find(mState->mFramebuffer) : nullptr;
    const int index = AttachmentIndex(attachment);
    // Name 0 counts as known because it detaches, and names of an unmanaged kind cannot be checked
    // here.
    const bool known = texture == 0 || !mState->Shadows(kShadow20Textures) || mState->mTextures.Find(texture);
    if (framebuffer && index >= 0 && known) {
        GLFramebufferAttachment& a = framebuffer->mRecord->mAttachments[index];
        // Cleared before anything is filled in, so that a detach leaves an empty entry and a
        // texture does not inherit fields from a renderbuffer attached there before.
        a = GLFramebufferAttachment();
        if (texture != 0) {
            a.mObject = texture;
            a.mType = GL_TEXTURE;
            a.mLevel = level;
            a.mTextureTarget = textarget;
        }
    }
    mInner->glFramebufferTexture2D(target, attachment, textarget, mState->TextureName(texture), level);
}
void IOpenGLES20ManagedImpl::glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                                       GLuint renderbuffer) {
    auto* framebuffer = mState->Shadows(kShadow20Framebuffers) ? mState->mFramebuffers.Find(mState->mFramebuffer) : nullptr;
    const int index = AttachmentIndex(attachment);
    const bool known =
        renderbuffer == 0 || !mState->Shadows(kShadow20Renderbuffers) || mState->mRenderbuffers.Find(renderbuffer);
    if (framebuffer && index >= 0 && known) {
        GLFramebufferAttachment& a = framebuffer->mRecord->mAttachments[index];
        // Clearing also sets level and texture target back, which a renderbuffer does not use and
        // which an earlier texture may have left behind.
        a = GLFramebufferAttachment();
        if (renderbuffer != 0) {
            a.mObject = renderbuffer;
            a.mType = GL_RENDERBUFFER;
        }
    }
    mInner->glFramebufferRenderbuffer(target, attachment, renderbuffertarget, mState->RenderbufferName(renderbuffer));
}

// The storage belongs to the renderbuffer bound in the shadow.
void IOpenGLES20ManagedImpl::glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width,
                                                   GLsizei height) {
    auto* handle = mState->Shadows(kShadow20Renderbuffers) ? mState->mRenderbuffers.Find(mState->mRenderbuffer) : nullptr;
    if (handle && target == GL_RENDERBUFFER) {
        // Only the description is kept, not the contents; a later call for the same renderbuffer
        // replaces it, as GL replaces the storage.
        handle->mRecord->mFormat = internalformat;
        handle->mRecord->mWidth = width;
        handle->mRecord->mHeight = height;
    }
    mInner->glRenderbufferStorage(target, internalformat, width, height);
}

// ---- texture and buffer data ---------------------------------------------------------------------

GLTextureRecord20* IOpenGLES20ManagedImpl::BoundTexture(GLenum target, int* face) {
    // Finds the record of the texture that an upload target refers to, with the face its image
    // belongs to. Null means that nothing is to be kept: no unit record, textures not managed, an
    // unknown target, or no record for the bound name. The pointer belongs to the table's record
    // and should not be held after the texture is deleted.
    const GLTextureUnitRecord20* unit = mState->ActiveUnit();
    if (!unit || !mState->Shadows(kShadow20Textures)) return nullptr;
    GLuint bound = 0;
    if (target == GL_TEXTURE_2D) {
        bound = unit->mTexture2D;
        *face = 0;
    } else if (target == GL_TEXTURE_CUBE_MAP) {
        bound = unit->mTextureCubeMap;
        *face = 0;
    } else if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        // All six faces belong to the one texture bound as a cube map. The face targets are
        // consecutive enum values, so subtracting the first gives 0 to 5;
        // GL_TEXTURE_CUBE_MAP_POSITIVE_Y, for instance, gives 2.
        bound = unit->mTextureCubeMap;
        *face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    } else {
        return nullptr;
    }
    auto* handle = mState->mTextures.Find(bound);
    return handle ? handle->mRecord.get() : nullptr;
}

void IOpenGLES20ManagedImpl::glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                          GLsizei height, GLint border, GLenum format, GLenum type,
                                          const void* pixels) {
    int face = 0;
    // GL takes images for the single faces only, whereas BoundTexture would answer the whole cube
    // map with face 0; it is sorted out here so that nothing is recorded for it.
    GLTextureRecord20* record = target == GL_TEXTURE_CUBE_MAP ? nullptr : BoundTexture(target, &face);
    if (record && level >= 0) {
        // The kinds set here are 1 for plain pixel uploads and 2 for compressed ones. The
        // sub-image calls and glGenerateMipmap check it before they touch what is kept.
        record->mKind = 1;
        std::vector<GLKeptBlock>& levels = record->mLevels[face];
        // A new level 0 starts the image over: the old levels, the base kept by glGenerateMipmap
        // and the compressed uploads of this face no longer fit it. This must happen before the
        // format and size are read from the record below.
        if (level == 0) {
            levels.clear();
            record->mBases[face] = GLKeptBlock();
            record->mUploads[face].clear();
            StartKeptChain(*record, levels, format, type, width, height);
        }
        const size_t index = static_cast<size_t>(level);
        const uint32_t bytesPerPixel = KeptBytesPerPixel(record->mFormat, record->mType);
        // After a new level 0 the list has just what StartKeptChain gave it. A level beyond its
        // end still reaches GL but is not kept.
        if (index < levels.size()) {
            // The old block goes before the new image is examined, so an image that does not fit
            // leaves the level empty instead of showing outdated pixels.
            levels[index] = GLKeptBlock();
            const KeptLevelLayout layout =
                KeptLevel(static_cast<uint32_t>(record->mWidth), static_cast<uint32_t>(record->mHeight),
                          static_cast<uint32_t>(level), bytesPerPixel, static_cast<uint32_t>(record->mUnpackAlignment));
            // Kept only where it fits level 0's chain, as GL's complete texture has it.
            if (bytesPerPixel > 0 && format == record->mFormat && type == record->mType &&
                static_cast<int64_t>(layout.mWidth) == width && static_cast<int64_t>(layout.mHeight) == height) {
                // Reached only by an image of the size its level has in the chain: over a 256 x
                // 128 level 0, level 2 must be 64 x 32, and a 32 x 32 image is passed to GL
                // without being kept.
                levels[index] = GLKeptBlock(mAllocator, layout.mSize);
                if (levels[index].Data()) {
                    // Zeroed first so that bytes the copy does not write, such as padding at the
                    // end of rows, have a defined value.
                    std::memset(levels[index].Data(), 0, static_cast<size_t>(layout.mSize));
                    // Two row alignments meet here. The layout uses the one in the texture's
                    // record, while the last argument is the client's current setting and
                    // describes the incoming pixels. Three RGB pixels of one byte per channel take
                    // 9 bytes, for instance, but 12 per row at an alignment of 4.
                    CopyKeptSubImage(levels[index].Data(), layout, 0, 0, width, height, bytesPerPixel, pixels,
                                     static_cast<uint32_t>(mState->mUnpackAlignment));
                }
            }
        }
    }
    mInner->glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

void IOpenGLES20ManagedImpl::glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                             GLsizei height, GLenum format, GLenum type, const void* pixels) {
    int face = 0;
    GLTextureRecord20* record = target == GL_TEXTURE_CUBE_MAP ? nullptr : BoundTexture(target, &face);
    // The kept pixels can only be patched by data of the same format and type; anything else goes
    // to GL alone.
    if (record && record->mKind == 1 && format == record->mFormat && type == record->mType && level >= 0) {
        std::vector<GLKeptBlock>& levels = record->mLevels[face];
        const size_t index = static_cast<size_t>(level);
        const uint32_t bytesPerPixel = KeptBytesPerPixel(format, type);
        const KeptLevelLayout layout =
            KeptLevel(static_cast<uint32_t>(record->mWidth), static_cast<uint32_t>(record->mHeight),
                      static_cast<uint32_t>(level), bytesPerPixel, static_cast<uint32_t>(record->mUnpackAlignment));
        // A level 0 turned into a generated-mipmap base is kept again as the level it is updated as.
        if (index == 0 && !levels.empty() && !levels[0].Data() && record->mBases[face].Data()) {
            // Copied, not moved: the base stays in place, while level 0 gets pixels of its own for
            // the update below. The next glGenerateMipmap then makes the updated level the new
            // base.
            levels[0] = GLKeptBlock(mAllocator, record->mBases[face].Size());
            if (levels[0].Data()) {
                std::memcpy(levels[0].Data(), record->mBases[face].Data(), static_cast<size_t>(record->mBases[face].Size()));
            }
        }
        // The sizes must agree because the copy goes by layout, not by the block's own size. A
        // level that was never kept has no data and is passed over.
        if (index < levels.size() && levels[index].Data() && levels[index].Size() == layout.mSize) {
            CopyKeptSubImage(levels[index].Data(), layout, xoffset, yoffset, width, height, bytesPerPixel, pixels,
                             static_cast<uint32_t>(mState->mUnpackAlignment));
        }
    }
    mInner->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void IOpenGLES20ManagedImpl::glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat,
                                                    GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                                                    const void* data) {
    int face = 0;
    GLTextureRecord20* record = target == GL_TEXTURE_CUBE_MAP ? nullptr : BoundTexture(target, &face);
    if (record) {
        record->mKind = 2;
        // Compressed data goes into the face's upload list rather than into mLevels, since it
        // cannot be laid out by bytes per pixel.
        GLManaged::KeepCompressedLevel(record->mUploads[face], mAllocator, level, internalformat, width, height,
                                       imageSize, data);
    }
    mInner->glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
}

void IOpenGLES20ManagedImpl::glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                       GLsizei width, GLsizei height, GLenum format,
                                                       GLsizei imageSize, const void* data) {
    int face = 0;
    GLTextureRecord20* record = target == GL_TEXTURE_CUBE_MAP ? nullptr : BoundTexture(target, &face);
    if (record && record->mKind == 2) {
        // Compressed parts are not merged into a kept level but added to the list. Their order
        // matters, because a later part may cover an earlier one.
        record->mUploads[face].push_back(GLManaged::KeepCompressedUpload<GLCompressedUpload>(
            mAllocator, 2, level, format, xoffset, yoffset, width, height, imageSize, data));
    }
    mInner->glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
}

// Reduces the kept pixels to the base image of each face, since GL works out the other levels from
// it. This applies to plain uploads only, and mTarget must match, because BoundTexture also
// accepts single faces, for which mipmaps cannot be generated.
void IOpenGLES20ManagedImpl::glGenerateMipmap(GLenum target) {
    int face = 0;
    GLTextureRecord20* record = BoundTexture(target, &face);
    if (record && record->mKind == 1 && record->mTarget == target &&
        (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP)) {
        for (int f = 0; f < (target == GL_TEXTURE_CUBE_MAP ? 6 : 1); ++f) {
            std::vector<GLKeptBlock>& levels = record->mLevels[f];
            // If level 0 holds nothing, the base stays as it is, so calling this twice in a row
            // does not lose it. If glTexSubImage2D has filled level 0 again since, those newer
            // pixels replace the old base.
            if (!levels.empty() && levels[0].Data()) record->mBases[f] = std::move(levels[0]);
            // The blocks are emptied but the list keeps its length, which glTexSubImage2D relies
            // on to put level 0 back.
            for (GLKeptBlock& level : levels) level = GLKeptBlock();
        }
    }
    mInner->glGenerateMipmap(target);
}

// ---- uniforms ----------------------------------------------------------------------------------

GLint IOpenGLES20ManagedImpl::UniformLocation(GLint location, GLUniformRecord** record) {
    // Cleared before the early returns, so a caller that asked for a record gets null unless a
    // handle was found.
    if (record) *record = nullptr;
    // -1 and values that are not the context's handles go to GL as they came.
    if (!mState->Shadows(kShadow20Uniforms) || location <= 0) return location;
    auto* handle = mState->mUniforms.Find(static_cast<GLuint>(location));
    if (!handle) return location;
    if (record) *record = handle->mRecord.get();
    // The table's GL name is the location GL gave for the uniform, stored unsigned and turned back
    // here.
    return static_cast<GLint>(handle->mGLName);
}

namespace {

uint32_t UniformElementSize(GLenum type) {
    // Gives the bytes for one array element, four per component: GL_FLOAT_MAT3 has 9 floats, hence
    // 36, and GL_FLOAT_MAT2 has 4, as many as a vec4. These are the client's packed values,
    // without any padding between columns.
    switch (type) {
    case GL_FLOAT: case GL_INT: return 4;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: return 8;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: return 12;
    case GL_FLOAT_VEC4: case GL_INT_VEC4: case GL_FLOAT_MAT2: return 16;
    case GL_FLOAT_MAT3: return 36;
    case GL_FLOAT_MAT4: return 64;
    default: return 0;
    }
}

}  // namespace

void IOpenGLES20ManagedImpl::KeepUniform(GLint location, GLenum type, GLsizei count, GLboolean transpose,
                                         const void* values) {
    GLUniformRecord* record = nullptr;
    // Called for the record only; the translated location is worked out again by the caller for
    // GL. A location without a handle has no record, so its values are not kept.
    UniformLocation(location, &record);
    if (!record || !values || count <= 0) return;
    // Multiplied in 64 bits, so a large count cannot overflow. Three elements of GL_FLOAT_VEC4
    // give 16 * 3 = 48 bytes.
    const uint64_t size = uint64_t{UniformElementSize(type)} * static_cast<uint64_t>(count);
    record->mType = type;
    record->mCount = count;
    record->mTranspose = transpose;
    // A block that is big enough is used again, so values set repeatedly do not allocate each
    // time. It may be larger than the current value; mType and mCount say how much of it counts.
    if (record->mValues.Size() < size) record->mValues = GLKeptBlock(mAllocator, size);
    if (record->mValues.Data()) {
        std::memcpy(record->mValues.Data(), values, static_cast<size_t>(size));
    } else {
        // Without memory for the values, type and count go back to 0, so the record does not
        // announce data it does not have.
        record->mType = 0;
        record->mCount = 0;
    }
}

// Defines a vector setter: the client's handle first selects the record that keeps the values, and
// is then translated for GL. The macro's name parameter is both the method defined and the one
// called on mInner, so the two cannot drift apart.
#define QZ_UNIFORM_VECTOR(name, type, element, kind)                                        \
    void IOpenGLES20ManagedImpl::name(GLint location, GLsizei count, const element* value) { \
        KeepUniform(location, kind, count, GL_FALSE, value);                                  \
        mInner->name(UniformLocation(location, nullptr), count, value);                       \
    }
// Each line pairs a setter with the GL type that gives its element size, so name and type must
// agree: GL_FLOAT_VEC3 with glUniform2fv would read 12 bytes where the client passed 8.
QZ_UNIFORM_VECTOR(glUniform1fv, float, GLfloat, GL_FLOAT)
QZ_UNIFORM_VECTOR(glUniform1iv, int, GLint, GL_INT)
QZ_UNIFORM_VECTOR(glUniform2fv, float, GLfloat, GL_FLOAT_VEC2)
QZ_UNIFORM_VECTOR(glUniform2iv, int, GLint, GL_INT_VEC2)
QZ_UNIFORM_VECTOR(glUniform3fv, float, GLfloat, GL_FLOAT_VEC3)
QZ_UNIFORM_VECTOR(glUniform3iv, int, GLint, GL_INT_VEC3)
QZ_UNIFORM_VECTOR(glUniform4fv, float, GLfloat, GL_FLOAT_VEC4)
QZ_UNIFORM_VECTOR(glUniform4iv, int, GLint, GL_INT_VEC4)
#undef QZ_UNIFORM_VECTOR

#define QZ_UNIFORM_MATRIX(name, kind)                                                                        \
    void IOpenGLES20ManagedImpl::name(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) { \
        KeepUniform(location, kind, count, transpose, value);                                                \
        mInner->name(UniformLocation(location, nullptr), count, transpose, value);                           \
    }
QZ_UNIFORM_MATRIX(glUniformMatrix2fv, GL_FLOAT_MAT2)
QZ_UNIFORM_MATRIX(glUniformMatrix3fv, GL_FLOAT_MAT3)
QZ_UNIFORM_MATRIX(glUniformMatrix4fv, GL_FLOAT_MAT4)
#undef QZ_UNIFORM_MATRIX

void IOpenGLES20ManagedImpl::glUniform1f(GLint location, GLfloat v0) { glUniform1fv(location, 1, &v0); }
// The scalar forms pass one element to the vector forms, so values are recorded in one way only.
// The address of the parameter is good enough, as KeepUniform copies the bytes during the call.
void IOpenGLES20ManagedImpl::glUniform1i(GLint location, GLint v0) { glUniform1iv(location, 1, &v0); }
void IOpenGLES20ManagedImpl::glUniform2f(GLint location, GLfloat v0, GLfloat v1) {
    // The components are gathered into an array because separate parameters need not lie next to
    // each other in memory.
    const GLfloat v[2] = {v0, v1};
    glUniform2fv(location, 1, v);
}
void IOpenGLES20ManagedImpl::glUniform2i(GLint location, GLint v0, GLint v1) {
    const GLint v[2] = {v0, v1};
    glUniform2iv(location, 1, v);
}
void IOpenGLES20ManagedImpl::glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2) {
    const GLfloat v[3] = {v0, v1, v2};
    glUniform3fv(location, 1, v);
}
void IOpenGLES20ManagedImpl::glUniform3i(GLint location, GLint v0, GLint v1, GLint v2) {
    const GLint v[3] = {v0, v1, v2};
    glUniform3iv(location, 1, v);
}
void IOpenGLES20ManagedImpl::glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) {
    const GLfloat v[4] = {v0, v1, v2, v3};
    glUniform4fv(location, 1, v);
}
void IOpenGLES20ManagedImpl::glUniform4i(GLint location, GLint v0, GLint v1, GLint v2, GLint v3) {
    const GLint v[4] = {v0, v1, v2, v3};
    glUniform4iv(location, 1, v);
}

// ---- recreation --------------------------------------------------------------------------------

void IOpenGLES20ManagedImpl::RecreateObjects() {
    IOpenGLES20& gl = *mInner;
    GLStateBlock20& s = *mState;
    if (s.Shadows(kShadow20Textures)) Rename(s.mTextures, [&](GLsizei n, GLuint* names) { gl.glGenTextures(n, names); });
    if (s.Shadows(kShadow20Buffers)) Rename(s.mBuffers, [&](GLsizei n, GLuint* names) { gl.glGenBuffers(n, names); });
    if (s.Shadows(kShadow20Framebuffers)) {
        Rename(s.mFramebuffers, [&](GLsizei n, GLuint* names) { gl.glGenFramebuffers(n, names); });
    }
    if (s.Shadows(kShadow20Renderbuffers)) {
        Rename(s.mRenderbuffers, [&](GLsizei n, GLuint* names) { gl.glGenRenderbuffers(n, names); });
    }
    if (s.Shadows(kShadow20Shaders)) {
        // Shaders are made one by one and not through Rename, because each needs the type noted at
        // its creation.
        s.mShaders.ForEach([&](uint32_t, GLNameTable<GLShaderRecord>::Handle& handle) {
            handle.mGLName = gl.glCreateShader(handle.mRecord->mType);
        });
    }
    if (s.Shadows(kShadow20Programs)) {
        s.mPrograms.ForEach([&](uint32_t, GLNameTable<GLProgramRecord>::Handle& handle) {
            // Only the empty program is created here, and its new name replaces the old one in the
            // handle.
            handle.mGLName = gl.glCreateProgram();
        });
    }
    // Last, because the recorded state refers to objects: by now the handles already hold the new
    // GL names.
    s.Apply(gl);
}

// ---- creation through the factory ----------------------------------------------------------------

IGraphicsContext* ConstructOpenGLES20ManagedImpl(ICoreAllocator* allocator) {
    // At least 4, even if the class itself would need less.
    constexpr uint32_t alignment = alignof(IOpenGLES20ManagedImpl) > 4 ? alignof(IOpenGLES20ManagedImpl) : 4;
    void* storage = allocator->Alloc(sizeof(IOpenGLES20ManagedImpl), nullptr, 0, alignment, 0);
    if (!storage) return nullptr;
    // Placement new builds the object in the allocator's storage, so it must not be freed with
    // plain delete. The failure path below shows the matching way: DestroyGraphicsContext with the
    // same allocator.
    auto* context = new (storage) IOpenGLES20ManagedImpl(allocator);
    // A context can exist without its implementation or shadow state. It is destroyed here, so the
    // caller gets either a usable context or null, and has nothing to release in the second case.
    if (!context->Valid()) {
        DestroyGraphicsContext(context, allocator);
        return nullptr;
    }
    return context;
}

void RecreateOpenGLES20Objects(IGraphicsContext* context) {
    // Asked for by name, so a null context or one of another kind leads to no call at all.
    void* part = context ? context->AsInterface(kIOpenGLES20ManagedImplName) : nullptr;
    // The cast must name the very type that AsInterface cast to before returning a void pointer;
    // going by way of IGraphicsContext could yield a wrong address.
    if (part) static_cast<IOpenGLES20ManagedImplPart*>(part)->RecreateObjects();
}

void NotifyOpenGLES20ContextLost(IGraphicsContext* context) {
    void* part = context ? context->AsInterface(kIOpenGLES20ManagedImplName) : nullptr;
    // Only passes the news on to the context's own handling; the objects are made again
    // separately, through RecreateOpenGLES20Objects.
    if (part) static_cast<IOpenGLES20ManagedImplPart*>(part)->OnContextLost();
}

}  // namespace QZ::Graphics
