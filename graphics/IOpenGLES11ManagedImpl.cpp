/*
 * Implements an OpenGL ES 1.1 context that passes GL calls to an inner context and keeps a copy of
 * the state, so that it can all be issued again to a new GL context. Setters write into mState and
 * forward to mInner; values GL transforms, such as matrices, light positions and clip planes, are
 * read back from GL. Texture uploads are also kept in the bound texture's record. RecreateObjects
 * makes new GL names and then runs Apply, which replays the record in an order that matters.
 * Shadow flags decide which kinds of object and state are kept.
 */
#include "graphics/IOpenGLES11ManagedImpl.h"

#include "core/trace/Tracer.h"
#include "graphics/GLDebugFormat.h"
#include "graphics/GLKeptImage.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

namespace QZ::Graphics {

namespace {

constexpr const char* kAllocationName = "QZGraphics/IOpenGLES11ManagedImpl";

using GLManaged::IsAlignment;

// Finds a capability's slot by linear search. The slot is also the index into mCapabilities, which
// Apply walks in step with kCapabilities, so both must keep one order and hold 22 entries. A name
// outside the table gives -1, which RecordCapability takes as nothing to store.
int CapabilityIndex(GLenum cap) {
    for (int i = 0; i < 22; ++i) {
        if (GLStateBlock11::kCapabilities[i] == cap) return i;
    }
    return -1;
}

// Reads 16.16 fixed point: 0x18000 is 98304, which gives 1.5. The factor is a power of two and
// adds no error, but large values can round, since a float holds 24 significant bits.
GLfloat FixedToFloat(GLfixed value) { return static_cast<GLfloat>(value) * (1.0f / 65536.0f); }

// Must accept exactly the names TextureParameter maps to a field. The float, fixed and vector
// forms use it to decide whether a value goes through glTexParameteri; a name accepted here
// without a field there would be forwarded but not recorded.
bool IsTextureParameter(GLenum pname) {
    return pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_WRAP_S ||
           pname == GL_TEXTURE_WRAP_T || pname == GL_GENERATE_MIPMAP;
}

GLint* TextureParameter(GLTextureParameters& parameters, GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER: return &parameters.mMagFilter;
    case GL_TEXTURE_MIN_FILTER: return &parameters.mMinFilter;
    case GL_TEXTURE_WRAP_S: return &parameters.mWrapS;
    case GL_TEXTURE_WRAP_T: return &parameters.mWrapT;
    case GL_GENERATE_MIPMAP: return &parameters.mGenerateMipmap;
    default: return nullptr;
    }
}

// UploadTexture and Apply pair these names by index with value arrays written out by hand.
// Changing the order here alone would send values to the wrong parameters.
constexpr GLenum kTextureParameterNames[5] = {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S,
                                              GL_TEXTURE_WRAP_T, GL_GENERATE_MIPMAP};

// Where a texture-environment name is kept in a unit; null for names not kept.
GLenum* EnvEnum(GLTextureUnitRecord& unit, GLenum pname) {
    // The two scales are absent because they are floats, and the environment colour because it has
    // four values; glTexEnvf and glTexEnvfv store those themselves.
    switch (pname) {
    case GL_TEXTURE_ENV_MODE: return &unit.mEnvMode;
    case GL_COMBINE_RGB: return &unit.mCombineRgb;
    case GL_COMBINE_ALPHA: return &unit.mCombineAlpha;
    case GL_SRC0_RGB: return &unit.mSourceRgb[0];
    case GL_SRC1_RGB: return &unit.mSourceRgb[1];
    case GL_SRC2_RGB: return &unit.mSourceRgb[2];
    case GL_SRC0_ALPHA: return &unit.mSourceAlpha[0];
    case GL_SRC1_ALPHA: return &unit.mSourceAlpha[1];
    case GL_SRC2_ALPHA: return &unit.mSourceAlpha[2];
    case GL_OPERAND0_RGB: return &unit.mOperandRgb[0];
    case GL_OPERAND1_RGB: return &unit.mOperandRgb[1];
    case GL_OPERAND2_RGB: return &unit.mOperandRgb[2];
    case GL_OPERAND0_ALPHA: return &unit.mOperandAlpha[0];
    case GL_OPERAND1_ALPHA: return &unit.mOperandAlpha[1];
    case GL_OPERAND2_ALPHA: return &unit.mOperandAlpha[2];
    default: return nullptr;
    }
}

// Converting a float outside the target's range is undefined in C++, so negative values, values
// from 2^32 up and NaN, which fails both comparisons, become 0. In range the fraction is cut:
// 8448.0 gives 8448, the value of GL_MODULATE.
GLenum FloatToEnum(GLfloat value) { return value >= 0 && value < 4294967296.0f ? static_cast<GLenum>(value) : 0; }

}  // namespace

// The base class supplies the inner context, whose limits then size the state block, so a GL
// context must be current. An early return leaves mState null; CreateGraphicsContext tests Valid
// before handing the context out, because the GL operations below use mState without a check.
IOpenGLES11ManagedImpl::IOpenGLES11ManagedImpl(ICoreAllocator* allocator) : GLManagedContext(allocator, kAllocationName) {
    if (!mImpl) return;
    GLint clipPlanes = 0, lights = 0, units = 0;
    mImpl->glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
    mImpl->glGetIntegerv(GL_MAX_LIGHTS, &lights);
    mImpl->glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    mImpl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mMaxTextureSize);
    // GL starts with its own largest point size; recording 0 would clamp every point.
    GLfloat pointSizeMaximum = 1;
    mImpl->glGetFloatv(GL_POINT_SIZE_MAX, &pointSizeMaximum);
    // The clamp to 0 comes before the unsigned cast; a negative count would otherwise ask for
    // billions of records.
    mState = GLManaged::Make<GLStateBlock11>(allocator, kAllocationName, allocator, static_cast<uint32_t>(std::max(clipPlanes, 0)),
                                  static_cast<uint32_t>(std::max(lights, 0)), static_cast<uint32_t>(std::max(units, 0)),
                                  pointSizeMaximum);
    if (!mState) return;
    // Issuing the block's starting values at once makes GL and the record agree before the first
    // client call, whatever state the GL context was in.
    mState->Reset();
    Apply();
}

void* IOpenGLES11ManagedImpl::AsInterface(const char* name) {
    return LookUpInterface(name, static_cast<IGraphicsContext*>(this), kIOpenGLES11Name,
                           static_cast<IOpenGLES11*>(this), kIOpenGLES11ManagedImplName,
                           static_cast<IOpenGLES11ManagedImplPart*>(this));
}

// ---- recorded state ----------------------------------------------------------------------------

GLTextureUnitRecord* IOpenGLES11ManagedImpl::ActiveUnit() {
    // The unsigned subtraction lets one comparison cover both ends. With two units GL_TEXTURE1
    // gives 1 and is accepted, GL_TEXTURE2 gives 2 and is refused, and a name below GL_TEXTURE0
    // wraps to a huge index and is refused too. Callers must handle null.
    const GLenum index = mState->mActiveTexture - GL_TEXTURE0;
    return index < mState->mUnits.size() ? &mState->mUnits[index] : nullptr;
}

// The plain setters follow this pattern: store the arguments as given, then forward them. No error
// is read here, so GL's error stays for the client, and a refused value stays in the record until
// Apply sends it again and drains the error it raises.
void IOpenGLES11ManagedImpl::glAlphaFunc(GLenum func, GLfloat ref) {
    mState->mAlphaFunc = func;
    mState->mAlphaRef = ref;
    mInner->glAlphaFunc(func, ref);
}
void IOpenGLES11ManagedImpl::glBlendFunc(GLenum sfactor, GLenum dfactor) {
    mState->mBlendSource = sfactor;
    mState->mBlendDestination = dfactor;
    mInner->glBlendFunc(sfactor, dfactor);
}
void IOpenGLES11ManagedImpl::glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    const GLfloat colour[4] = {red, green, blue, alpha};
    std::copy(colour, colour + 4, mState->mColor);
    mInner->glColor4f(red, green, blue, alpha);
}
void IOpenGLES11ManagedImpl::glLogicOp(GLenum opcode) {
    mState->mLogicOp = opcode;
    mInner->glLogicOp(opcode);
}
void IOpenGLES11ManagedImpl::glMatrixMode(GLenum mode) {
    mState->mMatrixMode = mode;
    mInner->glMatrixMode(mode);
}
void IOpenGLES11ManagedImpl::glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) {
    const GLfloat normal[3] = {nx, ny, nz};
    std::copy(normal, normal + 3, mState->mNormal);
    mInner->glNormal3f(nx, ny, nz);
}
void IOpenGLES11ManagedImpl::glPointSize(GLfloat size) {
    mState->mPointSize = size;
    mInner->glPointSize(size);
}
void IOpenGLES11ManagedImpl::glShadeModel(GLenum mode) {
    mState->mShadeModel = mode;
    mInner->glShadeModel(mode);
}
void IOpenGLES11ManagedImpl::glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    mState->mStencilFunc = func;
    mState->mStencilRef = ref;
    mState->mStencilValueMask = mask;
    mInner->glStencilFunc(func, ref, mask);
}
void IOpenGLES11ManagedImpl::glStencilMask(GLuint mask) {
    mState->mStencilWriteMask = mask;
    mInner->glStencilMask(mask);
}
void IOpenGLES11ManagedImpl::glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    mState->mStencilFail = fail;
    mState->mStencilDepthFail = zfail;
    mState->mStencilDepthPass = zpass;
    mInner->glStencilOp(fail, zfail, zpass);
}

// Shared by the five pointer setters. Only the address is stored, not the vertex data, so client
// memory must still be there when draws follow a later Apply. The buffer is kept by client name,
// which IssueArray and ApplyUnit translate when they set the pointer again.
void IOpenGLES11ManagedImpl::RecordArray(GLArrayRecord& array, GLint size, GLenum type, GLsizei stride,
                                         const void* pointer) {
    array.mSize = size;
    array.mType = type;
    array.mStride = stride;
    array.mPointer = pointer;
    // The buffer the array reads from is the one bound now.
    array.mBuffer = mState->mArrayBuffer;
}
void IOpenGLES11ManagedImpl::glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    RecordArray(mState->mVertexArray, size, type, stride, pointer);
    mInner->glVertexPointer(size, type, stride, pointer);
}
void IOpenGLES11ManagedImpl::glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    RecordArray(mState->mColorArray, size, type, stride, pointer);
    mInner->glColorPointer(size, type, stride, pointer);
}
void IOpenGLES11ManagedImpl::glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    RecordArray(mState->mNormalArray, 3, type, stride, pointer);
    mInner->glNormalPointer(type, stride, pointer);
}
void IOpenGLES11ManagedImpl::glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
    RecordArray(mState->mPointSizeArray, 1, type, stride, pointer);
    mInner->glPointSizePointerOES(type, stride, pointer);
}
// Coordinate arrays belong to the client-active unit, not to the one ActiveUnit returns. With
// GL_TEXTURE1 client-active and GL_TEXTURE0 active, the pointer is stored in mUnits[1].
void IOpenGLES11ManagedImpl::glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    const GLenum index = mState->mClientActiveTexture - GL_TEXTURE0;
    if (index < mState->mUnits.size()) RecordArray(mState->mUnits[index].mCoordArray, size, type, stride, pointer);
    mInner->glTexCoordPointer(size, type, stride, pointer);
}

void IOpenGLES11ManagedImpl::glFogf(GLenum pname, GLfloat param) {
    switch (pname) {
    case GL_FOG_MODE: mState->mFogMode = param; break;
    case GL_FOG_DENSITY: mState->mFogDensity = param; break;
    case GL_FOG_START: mState->mFogStart = param; break;
    case GL_FOG_END: mState->mFogEnd = param; break;
    default: break;
    }
    mInner->glFogf(pname, param);
}
void IOpenGLES11ManagedImpl::glFogfv(GLenum pname, const GLfloat* params) {
    if (pname == GL_FOG_COLOR && params) std::copy(params, params + 4, mState->mFogColor);
    mInner->glFogfv(pname, params);
}
void IOpenGLES11ManagedImpl::glLightModelf(GLenum pname, GLfloat param) {
    if (pname == GL_LIGHT_MODEL_TWO_SIDE) mState->mLightModelTwoSide = param;
    mInner->glLightModelf(pname, param);
}
void IOpenGLES11ManagedImpl::glLightModelfv(GLenum pname, const GLfloat* params) {
    if (pname == GL_LIGHT_MODEL_AMBIENT && params) std::copy(params, params + 4, mState->mLightModelAmbient);
    mInner->glLightModelfv(pname, params);
}
void IOpenGLES11ManagedImpl::glHint(GLenum target, GLenum mode) {
    switch (target) {
    case GL_FOG_HINT: mState->mFogHint = mode; break;
    case GL_GENERATE_MIPMAP_HINT: mState->mGenerateMipmapHint = mode; break;
    case GL_LINE_SMOOTH_HINT: mState->mLineSmoothHint = mode; break;
    case GL_PERSPECTIVE_CORRECTION_HINT: mState->mPerspectiveCorrectionHint = mode; break;
    case GL_POINT_SMOOTH_HINT: mState->mPointSmoothHint = mode; break;
    default: break;
    }
    mInner->glHint(target, mode);
}
void IOpenGLES11ManagedImpl::glPointParameterf(GLenum pname, GLfloat param) {
    switch (pname) {
    case GL_POINT_SIZE_MIN: mState->mPointSizeMin = param; break;
    case GL_POINT_SIZE_MAX: mState->mPointSizeMax = param; break;
    case GL_POINT_FADE_THRESHOLD_SIZE: mState->mPointFadeThreshold = param; break;
    default: break;
    }
    mInner->glPointParameterf(pname, param);
}
void IOpenGLES11ManagedImpl::glPointParameterfv(GLenum pname, const GLfloat* params) {
    if (params) {
        switch (pname) {
        case GL_POINT_SIZE_MIN: mState->mPointSizeMin = params[0]; break;
        case GL_POINT_SIZE_MAX: mState->mPointSizeMax = params[0]; break;
        case GL_POINT_FADE_THRESHOLD_SIZE: mState->mPointFadeThreshold = params[0]; break;
        case GL_POINT_DISTANCE_ATTENUATION: std::copy(params, params + 3, mState->mPointDistanceAttenuation); break;
        default: break;
        }
    }
    mInner->glPointParameterfv(pname, params);
}

// Stores one capability wherever it is kept. The unsigned differences act as range tests:
// GL_LIGHT3 is 0x4003, so light is 3, while plane is 0x4003 - 0x3000 = 4099, far beyond a real
// plane count. GL_BLEND lies below both bases, wraps to huge values in both, and is left to the
// table search.
void IOpenGLES11ManagedImpl::RecordCapability(GLenum cap, bool enabled) {
    const GLenum plane = cap - GL_CLIP_PLANE0;
    const GLenum light = cap - GL_LIGHT0;
    if (plane < mState->mClipPlanes.size()) mState->mClipPlanes[plane].mEnabled = enabled;
    if (light < mState->mLights.size()) mState->mLights[light].mEnabled = enabled;
    const int index = CapabilityIndex(cap);
    if (index >= 0) mState->mCapabilities[index] = enabled;
    // Texturing is switched per unit: the one flag would bring back only the last unit's.
    if (cap == GL_TEXTURE_2D) {
        if (GLTextureUnitRecord* unit = ActiveUnit()) unit->mTexture2DEnabled = enabled;
    }
}
void IOpenGLES11ManagedImpl::glEnable(GLenum cap) {
    mInner->glEnable(cap);
    RecordCapability(cap, true);
}
void IOpenGLES11ManagedImpl::glDisable(GLenum cap) {
    mInner->glDisable(cap);
    RecordCapability(cap, false);
}
// The coordinate array's switch goes to the client-active unit, matching where glTexCoordPointer
// stores the array. A unit outside the list is not recorded, though the callers still forward the
// call.
void IOpenGLES11ManagedImpl::RecordClientState(GLenum array, bool enabled) {
    switch (array) {
    case GL_VERTEX_ARRAY: mState->mVertexArrayEnabled = enabled; break;
    case GL_COLOR_ARRAY: mState->mColorArrayEnabled = enabled; break;
    case GL_NORMAL_ARRAY: mState->mNormalArrayEnabled = enabled; break;
    case GL_POINT_SIZE_ARRAY_OES: mState->mPointSizeArrayEnabled = enabled; break;
    case GL_TEXTURE_COORD_ARRAY: {
        const GLenum index = mState->mClientActiveTexture - GL_TEXTURE0;
        if (index < mState->mUnits.size()) mState->mUnits[index].mCoordArrayEnabled = enabled;
        break;
    }
    default: break;
    }
}
void IOpenGLES11ManagedImpl::glEnableClientState(GLenum array) {
    RecordClientState(array, true);
    mInner->glEnableClientState(array);
}
void IOpenGLES11ManagedImpl::glDisableClientState(GLenum array) {
    RecordClientState(array, false);
    mInner->glDisableClientState(array);
}

// Planes, positions and directions are kept as GL holds them, in eye coordinates, read back after
// the call: kept as given they would move under another modelview matrix when applied again.
void IOpenGLES11ManagedImpl::glClipPlanef(GLenum p, const GLfloat* eqn) {
    // The call must come first, since the query returns what it has just stored. Under a modelview
    // that translates by -5 in z, the plane (0, 0, 1, 0) is held as (0, 0, 1, 5), because the
    // object's z = 0 lies at eye z = -5. Applying that equation under an identity modelview leaves
    // it unchanged.
    mInner->glClipPlanef(p, eqn);
    const GLenum plane = p - GL_CLIP_PLANE0;
    if (Shadows(kShadowClipPlanes) && plane < mState->mClipPlanes.size() && eqn) {
        mInner->glGetClipPlanef(p, mState->mClipPlanes[plane].mEquation);
    }
}
void IOpenGLES11ManagedImpl::glLightf(GLenum light, GLenum pname, GLfloat param) {
    const GLenum index = light - GL_LIGHT0;
    if (Shadows(kShadowLights) && index < mState->mLights.size()) {
        GLLightRecord& record = mState->mLights[index];
        switch (pname) {
        case GL_SPOT_EXPONENT: record.mSpotExponent = param; break;
        case GL_SPOT_CUTOFF: record.mSpotCutoff = param; break;
        case GL_CONSTANT_ATTENUATION: record.mConstantAttenuation = param; break;
        case GL_LINEAR_ATTENUATION: record.mLinearAttenuation = param; break;
        case GL_QUADRATIC_ATTENUATION: record.mQuadraticAttenuation = param; break;
        default: break;
        }
    }
    mInner->glLightf(light, pname, param);
}
// Forwards first because position and spot direction are read back after GL has transformed them:
// a light at (0, 0, 0, 1) under a translation of -5 in z is recorded as (0, 0, -5, 1). Colours and
// scalars are not transformed, so they are taken from params.
void IOpenGLES11ManagedImpl::glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    mInner->glLightfv(light, pname, params);
    const GLenum index = light - GL_LIGHT0;
    if (!Shadows(kShadowLights) || index >= mState->mLights.size() || !params) return;
    GLLightRecord& record = mState->mLights[index];
    switch (pname) {
    case GL_AMBIENT: std::copy(params, params + 4, record.mAmbient); break;
    case GL_DIFFUSE: std::copy(params, params + 4, record.mDiffuse); break;
    case GL_SPECULAR: std::copy(params, params + 4, record.mSpecular); break;
    case GL_POSITION: mInner->glGetLightfv(light, GL_POSITION, record.mPosition); break;
    case GL_SPOT_DIRECTION: mInner->glGetLightfv(light, GL_SPOT_DIRECTION, record.mSpotDirection); break;
    case GL_SPOT_EXPONENT: record.mSpotExponent = params[0]; break;
    case GL_SPOT_CUTOFF: record.mSpotCutoff = params[0]; break;
    case GL_CONSTANT_ATTENUATION: record.mConstantAttenuation = params[0]; break;
    case GL_LINEAR_ATTENUATION: record.mLinearAttenuation = params[0]; break;
    case GL_QUADRATIC_ATTENUATION: record.mQuadraticAttenuation = params[0]; break;
    default: break;
    }
}
void IOpenGLES11ManagedImpl::glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    if (pname == GL_SHININESS) mState->mMaterial.mShininess = param;
    mInner->glMaterialf(face, pname, param);
}
void IOpenGLES11ManagedImpl::glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    GLMaterialRecord& material = mState->mMaterial;
    if (params) {
        switch (pname) {
        case GL_AMBIENT: std::copy(params, params + 4, material.mAmbient); break;
        case GL_DIFFUSE: std::copy(params, params + 4, material.mDiffuse); break;
        case GL_SPECULAR: std::copy(params, params + 4, material.mSpecular); break;
        case GL_EMISSION: std::copy(params, params + 4, material.mEmission); break;
        case GL_SHININESS: material.mShininess = params[0]; break;
        // The combined name has no field of its own; it fills both colours, which Apply sends as
        // two separate calls.
        case GL_AMBIENT_AND_DIFFUSE:
            std::copy(params, params + 4, material.mAmbient);
            std::copy(params, params + 4, material.mDiffuse);
            break;
        default: break;
        }
    }
    mInner->glMaterialfv(face, pname, params);
}

// Only a unit inside the list replaces the recorded selector. GL refuses a unit it does not have
// and keeps the old one, so the record follows GL's choice, on which glTexCoordPointer and
// RecordClientState depend.
void IOpenGLES11ManagedImpl::glClientActiveTexture(GLenum texture) {
    if (texture - GL_TEXTURE0 < mState->mUnits.size()) mState->mClientActiveTexture = texture;
    mInner->glClientActiveTexture(texture);
}
void IOpenGLES11ManagedImpl::glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    const GLenum index = target - GL_TEXTURE0;
    if (index < mState->mUnits.size()) {
        const GLfloat coords[4] = {s, t, r, q};
        std::copy(coords, coords + 4, mState->mUnits[index].mCoords);
    }
    mInner->glMultiTexCoord4f(target, s, t, r, q);
}

// The scalar forms meet here: glTexEnvi and glTexEnvx convert their value and call this, so the
// recording is in one place. Enum values survive the trip through float because they are far below
// 2^24. When the active unit is out of range, the call is forwarded and nothing is recorded.
void IOpenGLES11ManagedImpl::glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    if (GLTextureUnitRecord* unit = ActiveUnit()) {
        if (target == GL_POINT_SPRITE_OES && pname == GL_COORD_REPLACE_OES) {
            unit->mCoordReplace = static_cast<GLint>(param);
        } else if (target == GL_TEXTURE_ENV) {
            if (GLenum* value = EnvEnum(*unit, pname)) *value = FloatToEnum(param);
            if (pname == GL_RGB_SCALE) unit->mRgbScale = param;
            if (pname == GL_ALPHA_SCALE) unit->mAlphaScale = param;
        }
    }
    mInner->glTexEnvf(target, pname, param);
}
// The integer and fixed vector forms convert and end here. Only a vector can carry
// GL_TEXTURE_ENV_COLOR, for which four floats are read; the other kept names use params[0] alone.
void IOpenGLES11ManagedImpl::glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    GLTextureUnitRecord* unit = ActiveUnit();
    if (unit && params) {
        if (target == GL_POINT_SPRITE_OES && pname == GL_COORD_REPLACE_OES) {
            unit->mCoordReplace = static_cast<GLint>(params[0]);
        } else if (target == GL_TEXTURE_ENV) {
            if (GLenum* value = EnvEnum(*unit, pname)) *value = FloatToEnum(params[0]);
            if (pname == GL_RGB_SCALE) unit->mRgbScale = params[0];
            if (pname == GL_ALPHA_SCALE) unit->mAlphaScale = params[0];
            if (pname == GL_TEXTURE_ENV_COLOR) std::copy(params, params + 4, unit->mEnvColor);
        }
    }
    mInner->glTexEnvfv(target, pname, params);
}
void IOpenGLES11ManagedImpl::glTexEnvi(GLenum target, GLenum pname, GLint param) {
    glTexEnvf(target, pname, static_cast<GLfloat>(param));
}
void IOpenGLES11ManagedImpl::glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
    if (!params) return mInner->glTexEnviv(target, pname, params);
    // Only the colour has four values; reading four for another name would run past a caller's
    // single integer.
    const int count = pname == GL_TEXTURE_ENV_COLOR ? 4 : 1;
    GLfloat values[4] = {0, 0, 0, 0};
    // Integer colours map their range onto 0 to 1, as GL reads them.
    for (int i = 0; i < count; ++i) {
        // The division is done in double because a float cannot hold 2147483647 and would round it
        // to 2147483648. The largest integer gives exactly 1.0. Other names carry enums or scales
        // and are converted by value.
        values[i] = count == 4 ? static_cast<GLfloat>(static_cast<double>(params[i]) / 2147483647.0)
                               : static_cast<GLfloat>(params[i]);
    }
    glTexEnvfv(target, pname, values);
}
// The fixed-point scalars and colour are 16.16 values; the enumerated names are plain integers.
void IOpenGLES11ManagedImpl::glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
    // A scale of 0x20000 becomes 2.0, while the mode GL_MODULATE must stay 8448.0; divided by
    // 65536 it would be about 0.13, which names no mode.
    const bool fixed = pname == GL_RGB_SCALE || pname == GL_ALPHA_SCALE;
    glTexEnvf(target, pname, fixed ? FixedToFloat(param) : static_cast<GLfloat>(param));
}
void IOpenGLES11ManagedImpl::glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
    if (!params) return mInner->glTexEnvxv(target, pname, params);
    const bool colour = pname == GL_TEXTURE_ENV_COLOR;
    const bool fixed = colour || pname == GL_RGB_SCALE || pname == GL_ALPHA_SCALE;
    GLfloat values[4] = {0, 0, 0, 0};
    for (int i = 0; i < (colour ? 4 : 1); ++i) {
        values[i] = fixed ? FixedToFloat(params[i]) : static_cast<GLfloat>(params[i]);
    }
    glTexEnvfv(target, pname, values);
}

// Goes from the active unit to its bound client name and through the handle table to the record.
// Null comes back when textures are not shadowed, the active unit is out of range or the table
// does not find the name. The handle owns the record, so the pointer must not be kept past the
// texture's deletion.
GLTextureRecord* IOpenGLES11ManagedImpl::BoundTextureRecord() {
    GLTextureUnitRecord* unit = ActiveUnit();
    if (!Shadows(kShadowTextures) || !unit) return nullptr;
    auto* handle = mState->mTextures.Find(unit->mBoundTexture);
    return handle ? handle->mRecord.get() : nullptr;
}

// Parameters belong to the texture object, not to the unit, so the value goes into the bound
// texture's record, or into the default texture's parameters when there is none. UploadTexture
// issues the former again and Apply the latter. A name without a field is forwarded but not kept.
void IOpenGLES11ManagedImpl::glTexParameteri(GLenum target, GLenum pname, GLint param) {
    if (target == GL_TEXTURE_2D) {
        GLTextureRecord* record = BoundTextureRecord();
        GLTextureParameters& parameters = record ? record->mParameters : mState->mDefaultTextureParameters;
        if (GLint* value = TextureParameter(parameters, pname)) *value = param;
    }
    mInner->glTexParameteri(target, pname, param);
}
// The kept parameters go through glTexParameteri; any other (the crop rectangle's four values
// among them) is passed on as it came.
void IOpenGLES11ManagedImpl::glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    if (!IsTextureParameter(pname)) return mInner->glTexParameterf(target, pname, param);
    glTexParameteri(target, pname, static_cast<GLint>(param));
}
void IOpenGLES11ManagedImpl::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (!IsTextureParameter(pname) || !params) return mInner->glTexParameterfv(target, pname, params);
    glTexParameteri(target, pname, static_cast<GLint>(params[0]));
}
void IOpenGLES11ManagedImpl::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    if (!IsTextureParameter(pname) || !params) return mInner->glTexParameteriv(target, pname, params);
    glTexParameteri(target, pname, params[0]);
}
void IOpenGLES11ManagedImpl::glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
    if (!IsTextureParameter(pname)) return mInner->glTexParameterx(target, pname, param);
    // The fixed-point form carries these enums as plain integers, so the value is not divided by
    // 65536.
    glTexParameteri(target, pname, param);
}
void IOpenGLES11ManagedImpl::glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
    if (!IsTextureParameter(pname) || !params) return mInner->glTexParameterxv(target, pname, params);
    glTexParameteri(target, pname, params[0]);
}

// ---- matrices ----------------------------------------------------------------------------------

GLMatrixStack* IOpenGLES11ManagedImpl::ChosenStack(GLenum* readBack) {
    // Picks the stack that GL's matrix calls change at present and, through readBack, the name
    // that reads its top. Each unit has its own texture stack, so in GL_TEXTURE mode the active
    // unit decides. Null means nothing is to be recorded: matrices are not shadowed, the mode is
    // none of the three, or the active unit is out of range. readBack must not be used then.
    if (!Shadows(kShadowMatrices)) return nullptr;
    switch (mState->mMatrixMode) {
    case GL_MODELVIEW: *readBack = GL_MODELVIEW_MATRIX; return &mState->mModelview;
    case GL_PROJECTION: *readBack = GL_PROJECTION_MATRIX; return &mState->mProjection;
    case GL_TEXTURE: {
        GLTextureUnitRecord* unit = ActiveUnit();
        *readBack = GL_TEXTURE_MATRIX;
        return unit ? &unit->mMatrices : nullptr;
    }
    default: return nullptr;
    }
}

// Copies the new top from GL instead of multiplying here, so the record holds GL's own result,
// rounding included. It must run after the forwarded call. Each change costs a GL query, but only
// while matrices are shadowed.
void IOpenGLES11ManagedImpl::AfterMatrixChange() {
    GLenum readBack = 0;
    if (GLMatrixStack* stack = ChosenStack(&readBack)) mInner->glGetFloatv(readBack, stack->Top().m);
}

void IOpenGLES11ManagedImpl::glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    mInner->glFrustumf(l, r, b, t, n, f);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glLoadIdentity() {
    mInner->glLoadIdentity();
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glLoadMatrixf(const GLfloat* m) {
    mInner->glLoadMatrixf(m);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glMultMatrixf(const GLfloat* m) {
    mInner->glMultMatrixf(m);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    mInner->glOrthof(l, r, b, t, n, f);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    mInner->glRotatef(angle, x, y, z);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glScalef(GLfloat x, GLfloat y, GLfloat z) {
    mInner->glScalef(x, y, z);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    mInner->glTranslatef(x, y, z);
    AfterMatrixChange();
}
void IOpenGLES11ManagedImpl::glPushMatrix() {
    mInner->glPushMatrix();
    GLenum readBack = 0;
    if (GLMatrixStack* stack = ChosenStack(&readBack)) {
        const GLMatrix top = stack->Top();
        stack->mMatrices.push_back(top);
    }
}
// The uncovered matrix was recorded before its push, so dropping the top is enough. The last
// matrix stays: GL answers that pop with GL_STACK_UNDERFLOW and keeps it too, and
// AfterMatrixChange needs a top to write to.
void IOpenGLES11ManagedImpl::glPopMatrix() {
    mInner->glPopMatrix();
    GLenum readBack = 0;
    GLMatrixStack* stack = ChosenStack(&readBack);
    if (stack && stack->mMatrices.size() > 1) stack->mMatrices.pop_back();
}

// ---- queries -----------------------------------------------------------------------------------

void IOpenGLES11ManagedImpl::glGetIntegerv(GLenum pname, GLint* data) {
    // The client knows shadowed textures and buffers by client names, so these bindings are
    // answered from the record; GL would return its own names. The rebuilding methods below save
    // and restore bindings through mInner instead and so work with GL's names.
    if (data && pname == GL_TEXTURE_BINDING_2D && Shadows(kShadowTextures)) {
        const GLTextureUnitRecord* unit = ActiveUnit();
        *data = static_cast<GLint>(unit ? unit->mBoundTexture : 0);
        return;
    }
    if (data && Shadows(kShadowBuffers) && (pname == GL_ARRAY_BUFFER_BINDING || pname == GL_ELEMENT_ARRAY_BUFFER_BINDING)) {
        *data = static_cast<GLint>(pname == GL_ARRAY_BUFFER_BINDING ? mState->mArrayBuffer : mState->mElementArrayBuffer);
        return;
    }
    mInner->glGetIntegerv(pname, data);
}

// ---- textures ----------------------------------------------------------------------------------

void IOpenGLES11ManagedImpl::glGenTextures(GLsizei n, GLuint* textures) {
    // GL writes its names first and WrapNames then works on the same array, so the order cannot be
    // swapped. Without shadowing the client holds GL's own names, and glBindTexture passes them on
    // untranslated.
    mInner->glGenTextures(n, textures);
    if (Shadows(kShadowTextures)) GLManaged::WrapNames(mState->mTextures, n, textures);
}

// DeleteNames gets two actions. One takes a client name and clears it from the units, as GL itself
// reverts bindings of a deleted texture to 0; the other takes a GL name and deletes the object.
// Without the first, ApplyUnit would later look up a name that is gone.
void IOpenGLES11ManagedImpl::glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (!Shadows(kShadowTextures)) return mInner->glDeleteTextures(n, textures);
    GLManaged::DeleteNames(
        mState->mTextures, n, textures,
        [&](GLuint name) {
            for (GLTextureUnitRecord& unit : mState->mUnits) {
                if (unit.mBoundTexture == name) unit.mBoundTexture = 0;
            }
        },
        [&](GLuint glName) { mInner->glDeleteTextures(1, &glName); });
}

// Records the client's name but binds the translated one. The binding is written before the call
// and put back if the check reports failure, since later uploads and parameters find their record
// through mBoundTexture and would otherwise change the wrong texture's copy. Targets other than
// GL_TEXTURE_2D leave the unit's record alone.
void IOpenGLES11ManagedImpl::glBindTexture(GLenum target, GLuint texture) {
    GLTextureUnitRecord* unit = target == GL_TEXTURE_2D ? ActiveUnit() : nullptr;
    const GLuint previous = unit ? unit->mBoundTexture : 0;
    if (unit) unit->mBoundTexture = texture;
    const GLuint glName = Shadows(kShadowTextures) ? mState->mTextures.Translate(texture) : texture;
    const bool bound = mBindCheck.Run([&] { mInner->glBindTexture(target, glName); },
                                      [this] { return mInner->glGetError(); });
    if (!bound && unit) unit->mBoundTexture = previous;
}

GLboolean IOpenGLES11ManagedImpl::glIsTexture(GLuint texture) {
    return GLManaged::IsName(Shadows(kShadowTextures), mState->mTextures, texture,
                             [&](GLuint name) { return mInner->glIsTexture(name); });
}

// Keeps a copy of an uncompressed image before passing it on. Level 0 defines the chain: it drops
// what was kept so far, and StartKeptChain gets the new format, type and size. Other levels go
// into their own block of that chain, so level 0 has to be uploaded first for them to be kept.
void IOpenGLES11ManagedImpl::glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                          GLsizei height, GLint border, GLenum format, GLenum type,
                                          const void* pixels) {
    GLTextureRecord* record = target == GL_TEXTURE_2D ? BoundTextureRecord() : nullptr;
    if (record && level >= 0) {
        record->mStorageKind = 1;
        if (level == 0) {
            record->mLevels.clear();
            record->mImages.clear();
            StartKeptChain(*record, record->mLevels, format, type, width, height);
        }
        // A level is kept only where it fits level 0's chain: GL refuses the others.
        const uint32_t bytesPerPixel = KeptBytesPerPixel(record->mFormat, record->mType);
        const size_t index = static_cast<size_t>(level);
        if (index < record->mLevels.size() && format == record->mFormat && type == record->mType &&
            bytesPerPixel > 0) {
            const KeptLevelLayout layout =
                KeptLevel(static_cast<uint32_t>(record->mWidth), static_cast<uint32_t>(record->mHeight),
                          static_cast<uint32_t>(level), bytesPerPixel, static_cast<uint32_t>(record->mUnpackAlignment));
            GLKeptBlock& block = record->mLevels[index];
            // The old copy goes before the new size is checked, so a level that does not fit or
            // cannot be allocated ends up empty instead of holding outdated pixels. UploadTexture
            // skips empty levels.
            block = GLKeptBlock();
            if (static_cast<int64_t>(layout.mWidth) == width && static_cast<int64_t>(layout.mHeight) == height) {
                block = GLKeptBlock(mAllocator, layout.mSize);
                if (block.Data()) {
                    // Cleared first so that bytes the copy leaves alone, such as padding at row
                    // ends, have a fixed value.
                    std::memset(block.Data(), 0, static_cast<size_t>(block.Size()));
                    // Two alignments meet here: the client's rows follow the unpack alignment set
                    // now, the kept rows the one in the record, through layout. At 3 bytes per
                    // pixel a row of 5 pixels takes 15 bytes, padded to 16 under alignment 4 and
                    // left at 15 under alignment 1.
                    CopyKeptSubImage(block.Data(), layout, 0, 0, width, height, bytesPerPixel, pixels,
                                     static_cast<uint32_t>(mState->mUnpackAlignment));
                }
            }
        }
    }
    mInner->glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

// Patches the kept copy so that a rebuilt texture includes later partial updates. Format and type
// must be those of the kept chain, because its bytes are laid out for them, and the level must
// have a slot in it.
void IOpenGLES11ManagedImpl::glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                             GLsizei width, GLsizei height, GLenum format, GLenum type,
                                             const void* pixels) {
    GLTextureRecord* record = target == GL_TEXTURE_2D ? BoundTextureRecord() : nullptr;
    if (record && record->mStorageKind == 1 && format == record->mFormat && type == record->mType && level >= 0 &&
        static_cast<size_t>(level) < record->mLevels.size()) {
        GLKeptBlock& block = record->mLevels[static_cast<size_t>(level)];
        const uint32_t bytesPerPixel = KeptBytesPerPixel(format, type);
        const KeptLevelLayout layout =
            KeptLevel(static_cast<uint32_t>(record->mWidth), static_cast<uint32_t>(record->mHeight),
                      static_cast<uint32_t>(level), bytesPerPixel, static_cast<uint32_t>(record->mUnpackAlignment));
        // An empty block means the level was not kept, and another size means the layout does not
        // describe it. Either way the copy is left out and the GL call still goes ahead.
        if (block.Data() && block.Size() == layout.mSize) {
            CopyKeptSubImage(block.Data(), layout, xoffset, yoffset, width, height, bytesPerPixel, pixels,
                             static_cast<uint32_t>(mState->mUnpackAlignment));
        }
    }
    mInner->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

// Compressed data is kept as uploaded and replayed later. The first compressed image switches the
// record to kind 2 and drops the pixel levels, because UploadTexture rebuilds a texture from one
// kind only.
void IOpenGLES11ManagedImpl::glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat,
                                                    GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                                                    const void* data) {
    GLTextureRecord* record = target == GL_TEXTURE_2D ? BoundTextureRecord() : nullptr;
    if (record) {
        if (record->mStorageKind != 2) {
            record->mLevels.clear();
            record->mStorageKind = 2;
        }
        GLManaged::KeepCompressedLevel(record->mImages, mAllocator, level, internalformat, width, height, imageSize,
                                       data);
    }
    mInner->glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
}

// Appended as kind 2, a sub-image: UploadTexture replays mImages in order, and each part must land
// on the image uploaded before it. On a texture without compressed storage the part is not kept.
void IOpenGLES11ManagedImpl::glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                       GLsizei width, GLsizei height, GLenum format,
                                                       GLsizei imageSize, const void* data) {
    GLTextureRecord* record = target == GL_TEXTURE_2D ? BoundTextureRecord() : nullptr;
    if (record && record->mStorageKind == 2) {
        record->mImages.push_back(GLManaged::KeepCompressedUpload<GLTextureImageRecord>(
            mAllocator, 2, level, format, xoffset, yoffset, width, height, imageSize, data));
    }
    mInner->glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
}

// ---- recreation --------------------------------------------------------------------------------

void IOpenGLES11ManagedImpl::RecreateObjects() {
    // Names come first: Apply binds textures and buffers by the GL names in the handles, and those
    // of a lost context mean nothing in the new one. The new context must already be current.
    IOpenGLES11& gl = *mInner;
    if (Shadows(kShadowTextures)) {
        GLManaged::Rename(mState->mTextures, [&](GLsizei n, GLuint* names) { gl.glGenTextures(n, names); });
    }
    if (Shadows(kShadowBuffers)) {
        GLManaged::Rename(mState->mBuffers, [&](GLsizei n, GLuint* names) { gl.glGenBuffers(n, names); });
    }
    Apply();
}

// Runs one step with an identity modelview matrix. GL transforms clip planes, light positions and
// spot directions by the modelview as they are set, and the recorded values are already in eye
// coordinates, so any other matrix would move them a second time. The old top is saved and loaded
// again instead of pushed, which needs no free stack level.
void IOpenGLES11ManagedImpl::ApplyUnderIdentityModelview(void (IOpenGLES11ManagedImpl::*step)()) {
    IOpenGLES11& gl = *mInner;
    GLint mode = GL_MODELVIEW;
    gl.glGetIntegerv(GL_MATRIX_MODE, &mode);
    gl.glMatrixMode(GL_MODELVIEW);
    GLfloat saved[16];
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, saved);
    gl.glLoadIdentity();
    (this->*step)();
    // The saved matrix must go back while modelview is still the current mode, so a step must not
    // change the mode.
    gl.glLoadMatrixf(saved);
    gl.glMatrixMode(static_cast<GLenum>(mode));
}

// The limit is asked again because a context made after a loss may offer fewer planes than the
// record holds; the smaller count is used. Call it only through ApplyUnderIdentityModelview, since
// the equations are in eye coordinates.
void IOpenGLES11ManagedImpl::ApplyClipPlanes() {
    IOpenGLES11& gl = *mInner;
    GLint count = 0;
    gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &count);
    for (size_t i = 0; i < std::min(static_cast<size_t>(std::max(count, 0)), mState->mClipPlanes.size()); ++i) {
        const GLClipPlaneRecord& plane = mState->mClipPlanes[i];
        const GLenum name = GL_CLIP_PLANE0 + static_cast<GLenum>(i);
        plane.mEnabled ? gl.glEnable(name) : gl.glDisable(name);
        gl.glClipPlanef(name, plane.mEquation);
    }
}

// Like ApplyClipPlanes, relies on the identity modelview and on the smaller of the two counts.
// Parameters are issued for disabled lights too, so that a light enabled later has its recorded
// values.
void IOpenGLES11ManagedImpl::ApplyLights() {
    IOpenGLES11& gl = *mInner;
    GLint count = 0;
    gl.glGetIntegerv(GL_MAX_LIGHTS, &count);
    for (size_t i = 0; i < std::min(static_cast<size_t>(std::max(count, 0)), mState->mLights.size()); ++i) {
        const GLLightRecord& light = mState->mLights[i];
        const GLenum name = GL_LIGHT0 + static_cast<GLenum>(i);
        light.mEnabled ? gl.glEnable(name) : gl.glDisable(name);
        gl.glLightfv(name, GL_AMBIENT, light.mAmbient);
        gl.glLightfv(name, GL_DIFFUSE, light.mDiffuse);
        gl.glLightfv(name, GL_SPECULAR, light.mSpecular);
        gl.glLightfv(name, GL_POSITION, light.mPosition);
        gl.glLightfv(name, GL_SPOT_DIRECTION, light.mSpotDirection);
        gl.glLightf(name, GL_SPOT_EXPONENT, light.mSpotExponent);
        gl.glLightf(name, GL_SPOT_CUTOFF, light.mSpotCutoff);
        gl.glLightf(name, GL_CONSTANT_ATTENUATION, light.mConstantAttenuation);
        gl.glLightf(name, GL_LINEAR_ATTENUATION, light.mLinearAttenuation);
        gl.glLightf(name, GL_QUADRATIC_ATTENUATION, light.mQuadraticAttenuation);
    }
}

// Replaces a GL stack by the recorded one in the same order, so that the client's later pops
// uncover the matrices it pushed. The current mode is read from GL and restored. For GL_TEXTURE it
// changes the active unit's stack, so ApplyUnit selects the unit first.
void IOpenGLES11ManagedImpl::RebuildStack(GLenum mode, const GLMatrixStack& stack) {
    IOpenGLES11& gl = *mInner;
    GLint remembered = GL_MODELVIEW;
    gl.glGetIntegerv(GL_MATRIX_MODE, &remembered);
    gl.glMatrixMode(mode);
    const GLenum depthName = mode == GL_MODELVIEW    ? GL_MAX_MODELVIEW_STACK_DEPTH
                             : mode == GL_PROJECTION ? GL_MAX_PROJECTION_STACK_DEPTH
                                                     : GL_MAX_TEXTURE_STACK_DEPTH;
    GLint depth = 0;
    gl.glGetIntegerv(depthName, &depth);
    // Errors raised here are the rebuild's own, not the caller's.
    for (GLint i = 0; i < depth; ++i) {
        // Popping until GL reports an underflow empties the stack without knowing its depth: three
        // deep, two pops succeed and the third fails. The depth limit bounds the loop.
        gl.glPopMatrix();
        if (gl.glGetError() == GL_STACK_UNDERFLOW) break;
    }
    // Each matrix is loaded over the top, and a push then makes room for the next. For A, B, C the
    // calls are load A, push, load B, push, load C; the break after the last load avoids a surplus
    // level. An overflow ends the rebuild with the levels that fit.
    for (size_t i = 0; i < stack.mMatrices.size(); ++i) {
        gl.glLoadMatrixf(stack.mMatrices[i].m);
        if (i + 1 == stack.mMatrices.size()) break;
        gl.glPushMatrix();
        if (gl.glGetError() == GL_STACK_OVERFLOW) break;
    }
    gl.glMatrixMode(static_cast<GLenum>(remembered));
}

// Serves the vertex and colour arrays, whose pointer functions share a signature. The normal and
// point-size functions take no size, so Apply writes those out itself.
void IOpenGLES11ManagedImpl::IssueArray(void (IOpenGLES11::*set)(GLint, GLenum, GLsizei, const void*),
                                        const GLArrayRecord& array) {
    // An array read from a buffer is set again with that buffer bound: its pointer is an offset,
    // 0 included.
    if (!array.mPointer && !array.mBuffer) return;
    // GL ties the buffer bound at this moment to the array. The binding is left changed, which is
    // why Apply sets the client's array buffer only after the arrays.
    mInner->glBindBuffer(GL_ARRAY_BUFFER, BufferGLName(array.mBuffer));
    (mInner->*set)(array.mSize, array.mType, array.mStride, array.mPointer);
}

// Issues one unit's state with that unit selected. Both selectors are moved, as
// glClientActiveTexture governs the coordinate array and glActiveTexture the binding, environment
// and texture matrix. index must be below both mUnits.size() and the context's unit count, which
// Apply's loop ensures.
void IOpenGLES11ManagedImpl::ApplyUnit(uint32_t index) {
    IOpenGLES11& gl = *mInner;
    const GLTextureUnitRecord& unit = mState->mUnits[index];
    GLint active = GL_TEXTURE0, clientActive = GL_TEXTURE0, units = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    const GLenum name = GL_TEXTURE0 + index;
    gl.glActiveTexture(name);
    gl.glClientActiveTexture(name);
    gl.glBindTexture(GL_TEXTURE_2D,
                     Shadows(kShadowTextures) ? mState->mTextures.Translate(unit.mBoundTexture) : unit.mBoundTexture);
    unit.mTexture2DEnabled ? gl.glEnable(GL_TEXTURE_2D) : gl.glDisable(GL_TEXTURE_2D);
    unit.mCoordArrayEnabled ? gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY)
                            : gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (unit.mCoordArray.mPointer || unit.mCoordArray.mBuffer) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, BufferGLName(unit.mCoordArray.mBuffer));
        gl.glTexCoordPointer(unit.mCoordArray.mSize, unit.mCoordArray.mType, unit.mCoordArray.mStride,
                             unit.mCoordArray.mPointer);
    }
    gl.glMultiTexCoord4f(name, unit.mCoords[0], unit.mCoords[1], unit.mCoords[2], unit.mCoords[3]);
    gl.glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, unit.mCoordReplace);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(unit.mEnvMode));
    gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, unit.mEnvColor);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(unit.mCombineRgb));
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, static_cast<GLint>(unit.mCombineAlpha));
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, unit.mRgbScale);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, unit.mAlphaScale);
    // Three RGB names are followed by three alpha ones, so i = 4 pairs GL_OPERAND1_ALPHA with
    // mOperandAlpha[4 - 3]. The sources below use the same order.
    const GLenum operands[6] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB,
                                GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
    const GLenum sources[6] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB, GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
    for (int i = 0; i < 6; ++i) {
        gl.glTexEnvi(GL_TEXTURE_ENV, operands[i], static_cast<GLint>(i < 3 ? unit.mOperandRgb[i] : unit.mOperandAlpha[i - 3]));
    }
    for (int i = 0; i < 6; ++i) {
        gl.glTexEnvi(GL_TEXTURE_ENV, sources[i], static_cast<GLint>(i < 3 ? unit.mSourceRgb[i] : unit.mSourceAlpha[i - 3]));
    }
    // Has to come before the selectors are restored, because the stack it changes is the active
    // unit's.
    if (Shadows(kShadowMatrices)) RebuildStack(GL_TEXTURE, unit.mMatrices);
    // At least one unit is assumed, even if the query gave 0. With a limit of 2, a remembered
    // GL_TEXTURE3 falls back to GL_TEXTURE0, so no invalid unit is selected.
    const GLuint limit = static_cast<GLuint>(std::max(units, 1));
    gl.glActiveTexture(static_cast<GLuint>(active) - GL_TEXTURE0 < limit ? static_cast<GLenum>(active) : GL_TEXTURE0);
    gl.glClientActiveTexture(static_cast<GLuint>(clientActive) - GL_TEXTURE0 < limit ? static_cast<GLenum>(clientActive)
                                                                                      : GL_TEXTURE0);
}

// Fills one GL texture from its record, then puts back the binding, the five parameters of the
// texture bound on entry and the unpack alignment. Apply calls it with unit 0 active.
// handle.mRecord must not be null. A record of neither storage kind gets its parameters but no
// image.
void IOpenGLES11ManagedImpl::UploadTexture(const GLNameTable<GLTextureRecord>::Handle& handle) {
    IOpenGLES11& gl = *mInner;
    const GLTextureRecord& record = *handle.mRecord;
    GLint alignment = 4, boundName = 0;
    GLint remembered[5] = {};
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    for (int i = 0; i < 5; ++i) gl.glGetTexParameteriv(GL_TEXTURE_2D, kTextureParameterNames[i], &remembered[i]);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundName);
    // The kept rows are padded to the record's alignment, so GL must read them with the same one.
    // A value that is no alignment is skipped, since GL would refuse it.
    if (IsAlignment(record.mUnpackAlignment)) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, record.mUnpackAlignment);
    gl.glBindTexture(GL_TEXTURE_2D, handle.mGLName);
    const GLint parameters[5] = {record.mParameters.mMagFilter, record.mParameters.mMinFilter,
                                 record.mParameters.mWrapS, record.mParameters.mWrapT,
                                 record.mParameters.mGenerateMipmap};
    // Parameters go before images: with GL_GENERATE_MIPMAP on, OpenGL ES 1.1 builds the smaller
    // levels when level 0 is uploaded, so setting it afterwards would leave them out.
    for (int i = 0; i < 5; ++i) gl.glTexParameteri(GL_TEXTURE_2D, kTextureParameterNames[i], parameters[i]);
    if (record.mStorageKind == 2) {
        for (const GLTextureImageRecord& image : record.mImages) {
            const GLsizei size = static_cast<GLsizei>(image.mData.Size());
            if (image.mKind == 1) {
                gl.glCompressedTexImage2D(GL_TEXTURE_2D, image.mLevel, image.mFormat, image.mWidth, image.mHeight, 0,
                                          size, image.mData.Data());
            } else {
                gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, image.mLevel, image.mXOffset, image.mYOffset,
                                             image.mWidth, image.mHeight, image.mFormat, size, image.mData.Data());
            }
        }
    } else if (record.mStorageKind == 1) {
        for (size_t i = 0; i < record.mLevels.size(); ++i) {
            // A null pointer would make GL define the level with undefined contents, so a level
            // without kept data is left out.
            if (!record.mLevels[i].Data()) continue;
            // Each level halves the base size, but not below 1: for a 64 by 16 base, level 5 is 64
            // >> 5 = 2 wide, and 16 >> 5 = 0 becomes 1 high.
            const GLsizei width = std::max(1, record.mWidth >> i);
            const GLsizei height = std::max(1, record.mHeight >> i);
            gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(record.mFormat), width, height, 0,
                            record.mFormat, record.mType, record.mLevels[i].Data());
        }
    }
    // The bind comes first because glTexParameteri acts on the bound texture; the other way round,
    // the remembered values would overwrite those of the texture just built.
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundName));
    for (int i = 0; i < 5; ++i) gl.glTexParameteri(GL_TEXTURE_2D, kTextureParameterNames[i], remembered[i]);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Index buffers are filled through GL_ARRAY_BUFFER as well, since in OpenGL ES 1.1 the target
// names a binding point and not a kind of buffer. The arrays Apply has set by then refer to the
// buffer object, not to its contents, so the data may arrive after them.
void IOpenGLES11ManagedImpl::UploadBuffer(const GLNameTable<GLBufferRecord>::Handle& handle) {
    IOpenGLES11& gl = *mInner;
    const GLBufferRecord& record = *handle.mRecord;
    GLint bound = 0;
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    gl.glBindBuffer(GL_ARRAY_BUFFER, handle.mGLName);
    // A record without kept data gets size 0, so that the size does not claim bytes that are not
    // there.
    gl.glBufferData(GL_ARRAY_BUFFER, record.mData.Data() ? record.mSize : 0, record.mData.Data(), record.mUsage);
    gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
}

// Writes the record to GL through mInner, so nothing is recorded again on the way. Textures are
// filled before the units bind them, and the client's active units and buffer bindings are set
// late because earlier steps disturb them. The names in the handle tables must be valid in the
// current context, so after a loss RecreateObjects renews them before calling this.
void IOpenGLES11ManagedImpl::Apply() {
    IOpenGLES11& gl = *mInner;
    GLStateBlock11& s = *mState;
    for (int i = 0; i < 22; ++i) s.mCapabilities[i] ? gl.glEnable(s.kCapabilities[i]) : gl.glDisable(s.kCapabilities[i]);
    gl.glAlphaFunc(s.mAlphaFunc, s.mAlphaRef);
    gl.glBlendFunc(s.mBlendSource, s.mBlendDestination);
    gl.glCullFace(s.mCullFace);
    gl.glFrontFace(s.mFrontFace);
    gl.glClearColor(s.mClearColor[0], s.mClearColor[1], s.mClearColor[2], s.mClearColor[3]);
    gl.glClearDepthf(s.mClearDepth);
    gl.glClearStencil(s.mClearStencil);
    if (Shadows(kShadowClipPlanes)) ApplyUnderIdentityModelview(&IOpenGLES11ManagedImpl::ApplyClipPlanes);
    gl.glColor4f(s.mColor[0], s.mColor[1], s.mColor[2], s.mColor[3]);
    gl.glColorMask(s.mColorMask[0], s.mColorMask[1], s.mColorMask[2], s.mColorMask[3]);
    gl.glDepthFunc(s.mDepthFunc);
    gl.glDepthMask(s.mDepthMask);
    gl.glDepthRangef(s.mDepthRange[0], s.mDepthRange[1]);
    gl.glFogf(GL_FOG_MODE, s.mFogMode);
    gl.glFogf(GL_FOG_DENSITY, s.mFogDensity);
    gl.glFogf(GL_FOG_START, s.mFogStart);
    gl.glFogf(GL_FOG_END, s.mFogEnd);
    gl.glFogfv(GL_FOG_COLOR, s.mFogColor);
    gl.glHint(GL_FOG_HINT, s.mFogHint);
    gl.glHint(GL_GENERATE_MIPMAP_HINT, s.mGenerateMipmapHint);
    gl.glHint(GL_LINE_SMOOTH_HINT, s.mLineSmoothHint);
    gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, s.mPerspectiveCorrectionHint);
    gl.glHint(GL_POINT_SMOOTH_HINT, s.mPointSmoothHint);
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.mLightModelAmbient);
    gl.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, s.mLightModelTwoSide);
    gl.glLineWidth(s.mLineWidth);
    if (Shadows(kShadowLights)) ApplyUnderIdentityModelview(&IOpenGLES11ManagedImpl::ApplyLights);
    gl.glLogicOp(s.mLogicOp);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, s.mMaterial.mAmbient);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, s.mMaterial.mDiffuse);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s.mMaterial.mSpecular);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, s.mMaterial.mEmission);
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, s.mMaterial.mShininess);
    // RebuildStack restores the mode it finds, so setting the client's mode here is enough to
    // leave it in place, also after the texture stacks in ApplyUnit.
    gl.glMatrixMode(s.mMatrixMode);
    if (Shadows(kShadowMatrices)) {
        RebuildStack(GL_MODELVIEW, s.mModelview);
        RebuildStack(GL_PROJECTION, s.mProjection);
    }
    gl.glNormal3f(s.mNormal[0], s.mNormal[1], s.mNormal[2]);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, s.mPackAlignment);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, s.mUnpackAlignment);
    gl.glPointParameterf(GL_POINT_SIZE_MIN, s.mPointSizeMin);
    gl.glPointParameterf(GL_POINT_SIZE_MAX, s.mPointSizeMax);
    gl.glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, s.mPointFadeThreshold);
    gl.glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, s.mPointDistanceAttenuation);
    gl.glPointSize(s.mPointSize);
    gl.glPolygonOffset(s.mPolygonOffsetFactor, s.mPolygonOffsetUnits);
    gl.glSampleCoverage(s.mSampleCoverageValue, s.mSampleCoverageInvert);
    // Until a box is recorded as set, GL keeps its own, which starts at the size of the surface;
    // the recorded numbers would replace it. The viewport below is handled the same way.
    if (s.mScissorSet) gl.glScissor(s.mScissor[0], s.mScissor[1], s.mScissor[2], s.mScissor[3]);
    gl.glShadeModel(s.mShadeModel);
    gl.glStencilFunc(s.mStencilFunc, s.mStencilRef, s.mStencilValueMask);
    gl.glStencilMask(s.mStencilWriteMask);
    gl.glStencilOp(s.mStencilFail, s.mStencilDepthFail, s.mStencilDepthPass);
    if (s.mViewportSet) gl.glViewport(s.mViewport[0], s.mViewport[1], s.mViewport[2], s.mViewport[3]);

    IssueArray(&IOpenGLES11::glVertexPointer, s.mVertexArray);
    IssueArray(&IOpenGLES11::glColorPointer, s.mColorArray);
    if (s.mNormalArray.mPointer || s.mNormalArray.mBuffer) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, BufferGLName(s.mNormalArray.mBuffer));
        gl.glNormalPointer(s.mNormalArray.mType, s.mNormalArray.mStride, s.mNormalArray.mPointer);
    }
    if (s.mPointSizeArray.mPointer || s.mPointSizeArray.mBuffer) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, BufferGLName(s.mPointSizeArray.mBuffer));
        gl.glPointSizePointerOES(s.mPointSizeArray.mType, s.mPointSizeArray.mStride, s.mPointSizeArray.mPointer);
    }
    s.mVertexArrayEnabled ? gl.glEnableClientState(GL_VERTEX_ARRAY) : gl.glDisableClientState(GL_VERTEX_ARRAY);
    s.mColorArrayEnabled ? gl.glEnableClientState(GL_COLOR_ARRAY) : gl.glDisableClientState(GL_COLOR_ARRAY);
    s.mNormalArrayEnabled ? gl.glEnableClientState(GL_NORMAL_ARRAY) : gl.glDisableClientState(GL_NORMAL_ARRAY);
    s.mPointSizeArrayEnabled ? gl.glEnableClientState(GL_POINT_SIZE_ARRAY_OES)
                             : gl.glDisableClientState(GL_POINT_SIZE_ARRAY_OES);

    if (Shadows(kShadowTextures)) {
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glClientActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        s.mTextures.ForEach([&](uint32_t, GLNameTable<GLTextureRecord>::Handle& handle) { UploadTexture(handle); });
    }
    // Texture 0 is bound so that these parameters reach the default texture. The two calls are
    // repeated here for the case where textures are not shadowed and the branch above was skipped.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    const GLTextureParameters& defaults = s.mDefaultTextureParameters;
    const GLint parameters[5] = {defaults.mMagFilter, defaults.mMinFilter, defaults.mWrapS, defaults.mWrapT,
                                 defaults.mGenerateMipmap};
    for (int i = 0; i < 5; ++i) gl.glTexParameteri(GL_TEXTURE_2D, kTextureParameterNames[i], parameters[i]);
    GLint units = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // Only units that both the context and the record have are applied: with 4 recorded and 2
    // offered, units 0 and 1.
    const uint32_t applied = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(std::max(units, 0)), s.mUnits.size()));
    for (uint32_t i = 0; i < applied; ++i) ApplyUnit(i);
    // If the recorded unit was not applied, unit 0 stays active, because ApplyUnit returns to the
    // unit it found.
    if (s.mActiveTexture - GL_TEXTURE0 < applied) gl.glActiveTexture(s.mActiveTexture);
    gl.glClientActiveTexture(s.mClientActiveTexture - GL_TEXTURE0 < applied ? s.mClientActiveTexture : GL_TEXTURE0);

    if (Shadows(kShadowBuffers)) {
        s.mBuffers.ForEach([&](uint32_t, GLNameTable<GLBufferRecord>::Handle& handle) { UploadBuffer(handle); });
        // UploadBuffer returns to the binding it found, which is whatever the last array left, so
        // both client bindings are set after the loop. A name the table does not find is bound as
        // 0.
        gl.glBindBuffer(GL_ARRAY_BUFFER, s.mBuffers.Find(s.mArrayBuffer) ? s.mBuffers.Translate(s.mArrayBuffer) : 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER,
                        s.mBuffers.Find(s.mElementArrayBuffer) ? s.mBuffers.Translate(s.mElementArrayBuffer) : 0);
    } else {
        gl.glBindBuffer(GL_ARRAY_BUFFER, s.mArrayBuffer);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.mElementArrayBuffer);
    }
    // Errors raised here are the apply's own (a value GL refused when it was first set is refused
    // again): the caller saw them then and must not see them twice.
    for (int i = 0; i < 8 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// ---- dump --------------------------------------------------------------------------------------

namespace {

// Formats one line into a 256-byte buffer and hands it to the tracer. The tracer is fetched once
// per writer; if there is none, the text is formatted and dropped.
class DumpWriter {
public:
    DumpWriter() : mTracer(QZ::Trace::GetTracer()) {}

    // The variadic call checks no types: each argument must suit its @ code. Arrays arrive as
    // pointers to their first element and floats as double.
    void operator()(const char* format, ...) {
        char line[256];
        va_list args;
        va_start(args, format);
        GLDebugFormatV(line, sizeof line, format, args);
        va_end(args);
        if (mTracer) mTracer->Trace(Helper(), line);
    }

private:
    static QZ::Trace::TraceHelper* Helper() {
        static QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindTrace, "GLStateDump", 0,
                                             {__FILE__, __LINE__, "DumpState"});
        return &helper;
    }
    QZ::Trace::ITracer* mTracer;
};

double D(GLfloat value) { return static_cast<double>(value); }

// One line per matrix from the bottom of the stack up, so the current matrix comes last.
void DumpStack(DumpWriter& out, const GLMatrixStack& stack) {
    for (const GLMatrix& matrix : stack.mMatrices) out("@16fl\n", matrix.m);
}

}  // namespace

// Prints the record without a GL call, so it needs no current context and shows what Apply would
// issue, not what GL holds. The textures' and buffers' own records are not printed. mState is null
// when construction stopped early, and nothing is traced then.
void IOpenGLES11ManagedImpl::DumpState() {
    if (!mState) return;
    const GLStateBlock11& s = *mState;
    DumpWriter out;
    out("GL_ALPHA_TEST_FUNC: @en\n", s.mAlphaFunc);
    out("GL_ALPHA_TEST_REF: @cf\n", D(s.mAlphaRef));
    out("GL_BLEND_SRC: @en\n", s.mBlendSource);
    out("GL_BLEND_DST: @en\n", s.mBlendDestination);
    out("GL_CULL_FACE: @en\n", s.mCullFace);
    out("GL_FRONT_FACE: @en\n", s.mFrontFace);
    out("GL_COLOR_CLEAR_VALUE: @4cf\n", s.mClearColor);
    out("GL_DEPTH_CLEAR_VALUE: @cf\n", D(s.mClearDepth));
    out("GL_STENCIL_CLEAR_VALUE: @in\n", s.mClearStencil);
    // Planes, and the lights further down, are printed in eye coordinates as recorded; they carry
    // no number, so their order is the index.
    for (const GLClipPlaneRecord& plane : s.mClipPlanes) out(" @4fl\n", plane.mEquation);
    out("GL_CURRENT_COLOR: @4cf\n", s.mColor);
    out("GL_DEPTH_FUNC: @en\n", s.mDepthFunc);
    out("GL_DEPTH_WRITEMASK: @en\n", static_cast<unsigned>(s.mDepthMask));
    out("GL_DEPTH_RANGE: @2cf\n", s.mDepthRange);
    out("GL_FOG_MODE: @en\n", FloatToEnum(s.mFogMode));
    out("GL_FOG_DENSITY: @fl\n", D(s.mFogDensity));
    out("GL_FOG_START: @fl\n", D(s.mFogStart));
    out("GL_FOG_END: @fl\n", D(s.mFogEnd));
    out("GL_FOG_COLOR: @4fl\n", s.mFogColor);
    out("GL_FOG_HINT: @en\n", s.mFogHint);
    out("GL_GENERATE_MIPMAP_HINT: @en\n", s.mGenerateMipmapHint);
    out("GL_LINE_SMOOTH_HINT: @en\n", s.mLineSmoothHint);
    out("GL_PERSPECTIVE_CORRECTION_HINT: @en\n", s.mPerspectiveCorrectionHint);
    out("GL_POINT_SMOOTH_HINT: @en\n", s.mPointSmoothHint);
    out("GL_LIGHT_MODEL_AMBIENT: @4fl\n", s.mLightModelAmbient);
    out("GL_LIGHT_MODEL_TWO_SIDE: @fl\n", D(s.mLightModelTwoSide));
    out("GL_LINE_WIDTH: @fl\n", D(s.mLineWidth));
    for (const GLLightRecord& light : s.mLights) {
        out("GL_AMBIENT: @4fl\n", light.mAmbient);
        out("GL_DIFFUSE: @4fl\n", light.mDiffuse);
        out("GL_SPECULAR: @4fl\n", light.mSpecular);
        out("GL_POSITION: @4fl\n", light.mPosition);
        out("GL_SPOT_DIRECTION: @3fl\n", light.mSpotDirection);
        out("GL_SPOT_EXPONENT: @fl\n", D(light.mSpotExponent));
        out("GL_SPOT_CUTOFF: @fl\n", D(light.mSpotCutoff));
        out("GL_CONSTANT_ATTENUATION: @fl\n", D(light.mConstantAttenuation));
        out("GL_LINEAR_ATTENUATION: @fl\n", D(light.mLinearAttenuation));
        out("GL_QUADRATIC_ATTENUATION: @fl\n", D(light.mQuadraticAttenuation));
    }
    out("GL_LOGIC_OP_MODE: @en\n", s.mLogicOp);
    out("GL_AMBIENT: @4fl\n", s.mMaterial.mAmbient);
    out("GL_DIFFUSE: @4fl\n", s.mMaterial.mDiffuse);
    out("GL_SPECULAR: @4fl\n", s.mMaterial.mSpecular);
    out("GL_EMISSION: @4fl\n", s.mMaterial.mEmission);
    out("GL_SHININESS: @fl\n", D(s.mMaterial.mShininess));
    out("GL_MATRIX_MODE: @en\n", s.mMatrixMode);
    DumpStack(out, s.mModelview);
    DumpStack(out, s.mProjection);
    out("GL_CURRENT_NORMAL: @3fl\n", s.mNormal);
    out("GL_PACK_ALIGNMENT: @in\n", s.mPackAlignment);
    out("GL_UNPACK_ALIGNMENT: @in\n", s.mUnpackAlignment);
    out("GL_POINT_SIZE_MIN: @fl\n", D(s.mPointSizeMin));
    out("GL_POINT_SIZE_MAX: @fl\n", D(s.mPointSizeMax));
    out("GL_POINT_FADE_THRESHOLD_SIZE: @fl\n", D(s.mPointFadeThreshold));
    out("GL_POINT_DISTANCE_ATTENUATION: @3fl\n", s.mPointDistanceAttenuation);
    out("GL_POINT_SIZE: @fl\n", D(s.mPointSize));
    out("GL_POLYGON_OFFSET_FACTOR: @fl\n", D(s.mPolygonOffsetFactor));
    out("GL_POLYGON_OFFSET_UNITS: @fl\n", D(s.mPolygonOffsetUnits));
    out("GL_COLOR_WRITEMASK: @4bo\n", s.mColorMask);
    out("GL_SAMPLE_COVERAGE_VALUE: @cf\n", D(s.mSampleCoverageValue));
    out("GL_SAMPLE_COVERAGE_INVERT: @bo\n", static_cast<int>(s.mSampleCoverageInvert));
    out("GL_SCISSOR_BOX: @4in\n", s.mScissor);
    out("GL_SHADE_MODEL: @en\n", s.mShadeModel);
    out("GL_STENCIL_FUNC: @en\n", s.mStencilFunc);
    out("GL_STENCIL_REF: @in\n", s.mStencilRef);
    out("GL_STENCIL_VALUE_MASK: @ui\n", s.mStencilValueMask);
    out("GL_STENCIL_WRITEMASK: @ui\n", s.mStencilWriteMask);
    out("GL_STENCIL_FAIL: @en\n", s.mStencilFail);
    out("GL_STENCIL_PASS_DEPTH_FAIL: @en\n", s.mStencilDepthFail);
    out("GL_STENCIL_PASS_DEPTH_PASS: @en\n", s.mStencilDepthPass);
    out("GL_VIEWPORT: @4in\n", s.mViewport);
    out("GL_VERTEX_ARRAY_SIZE: @in\n", s.mVertexArray.mSize);
    out("GL_VERTEX_ARRAY_TYPE: @en\n", s.mVertexArray.mType);
    out("GL_VERTEX_ARRAY_STRIDE: @si\n", s.mVertexArray.mStride);
    out("GL_VERTEX_ARRAY_BUFFER_BINDING: @pt\n", s.mVertexArray.mPointer);
    out("GL_COLOR_ARRAY_SIZE: @in\n", s.mColorArray.mSize);
    out("GL_COLOR_ARRAY_TYPE: @en\n", s.mColorArray.mType);
    out("GL_COLOR_ARRAY_STRIDE: @si\n", s.mColorArray.mStride);
    out("GL_COLOR_ARRAY_BUFFER_BINDING: @pt\n", s.mColorArray.mPointer);
    out("GL_NORMAL_ARRAY_TYPE: @en\n", s.mNormalArray.mType);
    out("GL_NORMAL_ARRAY_STRIDE: @si\n", s.mNormalArray.mStride);
    out("GL_NORMAL_ARRAY_BUFFER_BINDING: @pt\n", s.mNormalArray.mPointer);
    out("GL_POINT_SIZE_ARRAY_TYPE_OES: @en\n", s.mPointSizeArray.mType);
    out("GL_POINT_SIZE_ARRAY_STRIDE_OES: @si\n", s.mPointSizeArray.mStride);
    out("GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES: @pt\n", s.mPointSizeArray.mPointer);
    const GLTextureParameters& defaults = s.mDefaultTextureParameters;
    out("GL_TEXTURE_MAG_FILTER: @en\n", defaults.mMagFilter);
    out("GL_TEXTURE_MIN_FILTER: @en\n", defaults.mMinFilter);
    out("GL_TEXTURE_WRAP_S: @en\n", defaults.mWrapS);
    out("GL_TEXTURE_WRAP_T: @en\n", defaults.mWrapT);
    out("GL_GENERATE_MIPMAP: @en\n", defaults.mGenerateMipmap);
    // Units come in index order without a number; a GL_TEXTURE_BINDING_2D line starts each one.
    // The binding is the name the client gave, which can differ from GL's.
    for (const GLTextureUnitRecord& unit : s.mUnits) {
        out("GL_TEXTURE_BINDING_2D: @in\n", unit.mBoundTexture);
        out("GL_TEXTURE_COORD_ARRAY: @pt\n", unit.mCoordArray.mPointer);
        out("GL_TEXTURE_COORD_ARRAY_SIZE: @in\n", unit.mCoordArray.mSize);
        out("GL_TEXTURE_COORD_ARRAY_TYPE: @en\n", unit.mCoordArray.mType);
        out("GL_TEXTURE_COORD_ARRAY_STRIDE: @si\n", unit.mCoordArray.mStride);
        out("GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING: @pt\n", unit.mCoordArray.mPointer);
        out("GL_CURRENT_TEXTURE_COORDS: @4fl\n", unit.mCoords);
        out("GL_COORD_REPLACE_OES: @bo\n", unit.mCoordReplace);
        out("GL_TEXTURE_ENV_MODE: @en\n", unit.mEnvMode);
        out("GL_TEXTURE_ENV_COLOR: @4fl\n", unit.mEnvColor);
        out("GL_COMBINE_RGB: @en\n", unit.mCombineRgb);
        out("GL_COMBINE_ALPHA: @en\n", unit.mCombineAlpha);
        out("GL_RGB_SCALE: @fl\n", D(unit.mRgbScale));
        out("GL_ALPHA_SCALE: @fl\n", D(unit.mAlphaScale));
        out("GL_OPERAND0_RGB: @en\n", unit.mOperandRgb[0]);
        out("GL_OPERAND1_RGB: @en\n", unit.mOperandRgb[1]);
        out("GL_OPERAND2_RGB: @en\n", unit.mOperandRgb[2]);
        out("GL_OPERAND0_ALPHA: @en\n", unit.mOperandAlpha[0]);
        out("GL_OPERAND1_ALPHA: @en\n", unit.mOperandAlpha[1]);
        out("GL_OPERAND2_ALPHA: @en\n", unit.mOperandAlpha[2]);
        out("GL_SRC0_RGB: @en\n", unit.mSourceRgb[0]);
        out("GL_SRC1_RGB: @en\n", unit.mSourceRgb[1]);
        out("GL_SRC2_RGB: @en\n", unit.mSourceRgb[2]);
        out("GL_SRC0_ALPHA: @en\n", unit.mSourceAlpha[0]);
        out("GL_SRC1_ALPHA: @en\n", unit.mSourceAlpha[1]);
        out("GL_SRC2_ALPHA: @en\n", unit.mSourceAlpha[2]);
        DumpStack(out, unit.mMatrices);
    }
    out("GL_ACTIVE_TEXTURE: @en\n", s.mActiveTexture);
    out("GL_CLIENT_ACTIVE_TEXTURE: @en\n", s.mClientActiveTexture);
    out("GL_ARRAY_BUFFER: @ui\n", s.mArrayBuffer);
    out("GL_ELEMENT_ARRAY_BUFFER: @ui\n", s.mElementArrayBuffer);
}

}  // namespace QZ::Graphics
