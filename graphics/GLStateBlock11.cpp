/*
 * Puts the OpenGL ES 1.1 shadow state back to GL's initial values without making a GL call. The
 * block's reset writes its own fields and hands lights, the material and texture units to their
 * records' resets. The constructor sizes the lists and then runs that same reset, so a new block
 * and a reset one agree on the fields it covers.
 */
#include "graphics/GLStateBlock11.h"

#include <algorithm>
#include <cstring>

namespace QZ::Graphics {

namespace {

constexpr GLMatrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Copies as many values as the list holds, so a list must not be longer than the array; a shorter
// one leaves the tail as it was.
template <size_t N>
void Set(GLfloat (&target)[N], std::initializer_list<GLfloat> values) {
    std::copy(values.begin(), values.end(), target);
}

}  // namespace

// Starting with one identity matrix keeps Top() valid, since back() on an empty vector is
// undefined.
GLMatrixStack::GLMatrixStack() : mMatrices{kIdentity} {}

// The float fields have no initialisers, so this must run before they are read.
void GLLightRecord::Reset(uint32_t index) {
    mEnabled = false;
    Set(mAmbient, {0, 0, 0, 1});
    // Light 0 alone starts with white diffuse and specular; lights 1 and up start black.
    if (index == 0) {
        Set(mDiffuse, {1, 1, 1, 1});
        Set(mSpecular, {1, 1, 1, 1});
    } else {
        Set(mDiffuse, {0, 0, 0, 1});
        Set(mSpecular, {0, 0, 0, 1});
    }
    Set(mPosition, {0, 0, 1, 0});
    Set(mSpotDirection, {0, 0, -1});
    mSpotExponent = 0;
    // 180 is GL's special cutoff for light spread in all directions, without a cone.
    mSpotCutoff = 180;
    mConstantAttenuation = 1;
    mLinearAttenuation = 0;
    mQuadraticAttenuation = 0;
}

void GLMaterialRecord::Reset() {
    Set(mAmbient, {0.2f, 0.2f, 0.2f, 1});
    Set(mDiffuse, {0.8f, 0.8f, 0.8f, 1});
    Set(mSpecular, {0, 0, 0, 1});
    Set(mEmission, {0, 0, 0, 1});
    mShininess = 0;
}

// The unit's matrix stack is left alone here.
void GLTextureUnitRecord::Reset() {
    mBoundTexture = 0;
    mTexture2DEnabled = false;
    mCoordArrayEnabled = false;
    mCoordArray = GLArrayRecord();
    Set(mCoords, {0, 0, 0, 1});
    mCoordReplace = GL_FALSE;
    mEnvMode = GL_MODULATE;
    Set(mEnvColor, {0, 0, 0, 0});
    mCombineRgb = GL_MODULATE;
    mCombineAlpha = GL_MODULATE;
    mRgbScale = 1;
    mAlphaScale = 1;
    mOperandRgb[0] = GL_SRC_COLOR;
    mOperandRgb[1] = GL_SRC_COLOR;
    mOperandRgb[2] = GL_SRC_ALPHA;
    for (GLenum& operand : mOperandAlpha) operand = GL_SRC_ALPHA;
    const GLenum sources[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    std::copy(sources, sources + 3, mSourceRgb);
    std::copy(sources, sources + 3, mSourceAlpha);
}

// The point size maximum must be stored before the reset, which copies it into mPointSizeMax.
GLStateBlock11::GLStateBlock11(ICoreAllocator* allocator, uint32_t clipPlanes, uint32_t lights, uint32_t units,
                               GLfloat pointSizeMaximum)
    : mAllocator(allocator), mClipPlanes(clipPlanes), mLights(lights), mPointSizeMaxInitial(pointSizeMaximum),
      mUnits(units) {
    Reset();
}

void GLStateBlock11::Reset() {
    for (size_t i = 0; i < 22; ++i) {
        // Dithering and multisampling start enabled, so entries 6 and 10 become true and the other
        // 20 false.
        mCapabilities[i] = kCapabilities[i] == GL_DITHER || kCapabilities[i] == GL_MULTISAMPLE;
    }
    mAlphaFunc = GL_ALWAYS;
    mAlphaRef = 0;
    mBlendSource = GL_ONE;
    mBlendDestination = GL_ZERO;
    mCullFace = GL_BACK;
    mFrontFace = GL_CCW;
    Set(mClearColor, {0, 0, 0, 0});
    mClearDepth = 1;
    mClearStencil = 0;
    for (GLClipPlaneRecord& plane : mClipPlanes) plane = GLClipPlaneRecord();
    Set(mColor, {1, 1, 1, 1});
    std::fill(mColorMask, mColorMask + 4, GL_TRUE);
    mDepthFunc = GL_LESS;
    mDepthMask = GL_TRUE;
    Set(mDepthRange, {0, 1});
    mFogMode = static_cast<GLfloat>(GL_EXP);
    mFogDensity = 1;
    mFogStart = 0;
    mFogEnd = 1;
    Set(mFogColor, {0, 0, 0, 0});
    mFogHint = mGenerateMipmapHint = mLineSmoothHint = mPerspectiveCorrectionHint = mPointSmoothHint = GL_DONT_CARE;
    Set(mLightModelAmbient, {0.2f, 0.2f, 0.2f, 1});
    mLightModelTwoSide = 0;
    mLineWidth = 1;
    for (size_t i = 0; i < mLights.size(); ++i) mLights[i].Reset(static_cast<uint32_t>(i));
    mLogicOp = GL_COPY;
    mMaterial.Reset();
    mMatrixMode = GL_MODELVIEW;
    Set(mNormal, {0, 0, 1});
    mPackAlignment = 4;
    mUnpackAlignment = 4;
    mPointSizeMin = 0;
    mPointSizeMax = mPointSizeMaxInitial;
    mPointFadeThreshold = 1;
    Set(mPointDistanceAttenuation, {1, 0, 0});
    mPointSize = 1;
    mPolygonOffsetFactor = 0;
    mPolygonOffsetUnits = 0;
    mSampleCoverageValue = 1;
    mSampleCoverageInvert = GL_FALSE;
    mShadeModel = GL_SMOOTH;
    mStencilFunc = GL_ALWAYS;
    mStencilRef = 0;
    mStencilValueMask = 0xFFFFFFFFu;
    mStencilWriteMask = 0xFFFFFFFFu;
    mStencilFail = mStencilDepthFail = mStencilDepthPass = GL_KEEP;
    mVertexArray = mColorArray = mNormalArray = mPointSizeArray = GLArrayRecord();
    // Normals have three components and point sizes one; the record's default of 4 fits just the
    // vertex and colour arrays.
    mNormalArray.mSize = 3;
    mPointSizeArray.mSize = 1;
    mVertexArrayEnabled = mColorArrayEnabled = mNormalArrayEnabled = mPointSizeArrayEnabled = false;
    mDefaultTextureParameters = GLTextureParameters();
    for (GLTextureUnitRecord& unit : mUnits) unit.Reset();
    mActiveTexture = GL_TEXTURE0;
    mClientActiveTexture = GL_TEXTURE0;
    mArrayBuffer = 0;
    mElementArrayBuffer = 0;
}

}  // namespace QZ::Graphics
