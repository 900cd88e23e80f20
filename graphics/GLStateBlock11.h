#pragma once
// The shadow of the state-shadowing OpenGL ES 1.1 context: every value the context was told to
// set, the texture and buffer objects it made with what was last uploaded into them, and the
// reset to GL's initial values.

#include "core/runtime/Allocator.h"
#include "graphics/GLKeptImage.h"
#include "graphics/GLNameTable.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QZ::Graphics {

// A 4x4 matrix, column-major as GL reads it.
struct GLMatrix {
    GLfloat m[16];
};

// The top of the stack last; a stack always holds at least one matrix.
struct GLMatrixStack {
    std::vector<GLMatrix> mMatrices;

    GLMatrixStack();
    GLMatrix& Top() { return mMatrices.back(); }
};

struct GLClipPlaneRecord {
    bool mEnabled = false;
    GLfloat mEquation[4] = {0, 0, 0, 0};  // in eye coordinates, as GL holds it
};

struct GLLightRecord {
    virtual ~GLLightRecord() = default;
    void Reset(uint32_t index);

    bool mEnabled = false;
    GLfloat mAmbient[4];
    GLfloat mDiffuse[4];
    GLfloat mSpecular[4];
    GLfloat mPosition[4];       // in eye coordinates, as GL holds it
    GLfloat mSpotDirection[3];  // in eye coordinates, as GL holds it
    GLfloat mSpotExponent;
    GLfloat mSpotCutoff;
    GLfloat mConstantAttenuation;
    GLfloat mLinearAttenuation;
    GLfloat mQuadraticAttenuation;
};

struct GLMaterialRecord {
    void Reset();

    GLfloat mAmbient[4];
    GLfloat mDiffuse[4];
    GLfloat mSpecular[4];
    GLfloat mEmission[4];
    GLfloat mShininess;
};

// A client array: its layout, its pointer (an offset when a buffer is bound) and the array
// buffer bound when it was set, so that it is set again with the same buffer.
struct GLArrayRecord {
    GLint mSize = 4;
    GLenum mType = GL_FLOAT;
    GLsizei mStride = 0;
    const void* mPointer = nullptr;
    GLuint mBuffer = 0;
};

struct GLTextureUnitRecord {
    void Reset();

    GLuint mBoundTexture = 0;  // a client name, or GL's when textures are not shadowed
    bool mTexture2DEnabled = false;  // GL_TEXTURE_2D is enabled per unit
    bool mCoordArrayEnabled = false;
    GLArrayRecord mCoordArray;
    GLfloat mCoords[4];
    GLint mCoordReplace;
    GLenum mEnvMode;
    GLfloat mEnvColor[4];
    GLenum mCombineRgb;
    GLenum mCombineAlpha;
    GLfloat mRgbScale;
    GLfloat mAlphaScale;
    GLenum mOperandRgb[3];
    GLenum mOperandAlpha[3];
    GLenum mSourceRgb[3];
    GLenum mSourceAlpha[3];
    GLMatrixStack mMatrices;
};

// The five parameters a texture record keeps (and the defaults of the unbound target).
struct GLTextureParameters {
    GLint mMagFilter = GL_LINEAR;
    GLint mMinFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLint mWrapS = GL_REPEAT;
    GLint mWrapT = GL_REPEAT;
    GLint mGenerateMipmap = 0;
};

struct GLTextureImageRecord {
    int mKind = 1;  // 1 a whole image, 2 a sub-image
    GLint mLevel = 0;
    GLenum mFormat = 0;
    GLint mXOffset = 0;
    GLint mYOffset = 0;
    GLsizei mWidth = 0;
    GLsizei mHeight = 0;
    GLKeptBlock mData;
};

struct GLTextureRecord {
    virtual ~GLTextureRecord() = default;

    int mStorageKind = 0;  // 0 nothing kept, 1 uncompressed levels, 2 compressed images
    GLTextureParameters mParameters;
    GLint mUnpackAlignment = 0;
    GLenum mFormat = 0;
    GLsizei mWidth = 0;
    GLsizei mHeight = 0;
    GLenum mType = 0;
    std::vector<GLKeptBlock> mLevels;  // one per level of level 0's chain; empty blocks keep nothing
    std::vector<GLTextureImageRecord> mImages;
};


// shadowFlags bits.
inline constexpr uint32_t kShadowTextures = 0x01;
inline constexpr uint32_t kShadowBuffers = 0x02;
inline constexpr uint32_t kShadowMatrices = 0x04;
inline constexpr uint32_t kShadowLights = 0x08;
inline constexpr uint32_t kShadowClipPlanes = 0x10;

struct GLStateBlock11 {
    // The capabilities glEnable and glDisable record, in apply order.
    static constexpr GLenum kCapabilities[22] = {
        GL_ALPHA_TEST,     GL_BLEND,          GL_COLOR_LOGIC_OP,        GL_COLOR_MATERIAL,
        GL_CULL_FACE,      GL_DEPTH_TEST,     GL_DITHER,                GL_FOG,
        GL_LIGHTING,       GL_LINE_SMOOTH,    GL_MULTISAMPLE,           GL_NORMALIZE,
        GL_POINT_SMOOTH,   GL_POINT_SPRITE_OES, GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL,
        GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,
        GL_STENCIL_TEST,   GL_TEXTURE_2D};

    GLStateBlock11(ICoreAllocator* allocator, uint32_t clipPlanes, uint32_t lights, uint32_t units,
                   GLfloat pointSizeMaximum);

    // GL's initial values, but for the matrix stacks, the object lists, the scissor box, the
    // viewport and shadowFlags.
    void Reset();

    ICoreAllocator* mAllocator;
    bool mCapabilities[22];
    GLenum mAlphaFunc;
    GLfloat mAlphaRef;
    GLenum mBlendSource;
    GLenum mBlendDestination;
    GLenum mCullFace;
    GLenum mFrontFace;
    GLfloat mClearColor[4];
    GLfloat mClearDepth;
    GLint mClearStencil;
    std::vector<GLClipPlaneRecord> mClipPlanes;
    GLfloat mColor[4];
    GLboolean mColorMask[4];
    GLenum mDepthFunc;
    GLboolean mDepthMask;
    GLfloat mDepthRange[2];
    GLfloat mFogMode;
    GLfloat mFogDensity;
    GLfloat mFogStart;
    GLfloat mFogEnd;
    GLfloat mFogColor[4];
    GLenum mFogHint;
    GLenum mGenerateMipmapHint;
    GLenum mLineSmoothHint;
    GLenum mPerspectiveCorrectionHint;
    GLenum mPointSmoothHint;
    GLfloat mLightModelAmbient[4];
    GLfloat mLightModelTwoSide;
    GLfloat mLineWidth;
    std::vector<GLLightRecord> mLights;
    GLenum mLogicOp;
    GLMaterialRecord mMaterial;
    GLenum mMatrixMode;
    GLMatrixStack mModelview;
    GLMatrixStack mProjection;
    GLfloat mNormal[3];
    GLint mPackAlignment;
    GLint mUnpackAlignment;
    GLfloat mPointSizeMin;
    GLfloat mPointSizeMax;
    GLfloat mPointSizeMaxInitial;  // GL's own maximum, read at construction
    GLfloat mPointFadeThreshold;
    GLfloat mPointDistanceAttenuation[3];
    GLfloat mPointSize;
    GLfloat mPolygonOffsetFactor;
    GLfloat mPolygonOffsetUnits;
    GLfloat mSampleCoverageValue;
    GLboolean mSampleCoverageInvert;
    GLint mScissor[4] = {0, 0, 0, 0};
    bool mScissorSet = false;
    GLenum mShadeModel;
    GLenum mStencilFunc;
    GLint mStencilRef;
    GLuint mStencilValueMask;
    GLuint mStencilWriteMask;
    GLenum mStencilFail;
    GLenum mStencilDepthFail;
    GLenum mStencilDepthPass;
    GLint mViewport[4] = {0, 0, 0, 0};
    bool mViewportSet = false;
    GLArrayRecord mVertexArray;
    GLArrayRecord mColorArray;
    GLArrayRecord mNormalArray;
    GLArrayRecord mPointSizeArray;
    bool mVertexArrayEnabled;
    bool mColorArrayEnabled;
    bool mNormalArrayEnabled;
    bool mPointSizeArrayEnabled;
    GLNameTable<GLTextureRecord> mTextures;
    GLTextureParameters mDefaultTextureParameters;
    std::vector<GLTextureUnitRecord> mUnits;
    GLenum mActiveTexture;
    GLenum mClientActiveTexture;
    GLNameTable<GLBufferRecord> mBuffers;
    GLuint mArrayBuffer;
    GLuint mElementArrayBuffer;
    uint32_t mShadowFlags = 31;
};

}  // namespace QZ::Graphics
