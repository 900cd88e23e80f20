#pragma once
// The shadow of the state-shadowing OpenGL ES 2.0 context: the pipeline state the client last
// set, the texture-unit and vertex-attribute state, the current bindings and the context's object
// handles of the seven managed kinds, with the reset to GL's defaults, the apply and the dump.

#include "core/runtime/Allocator.h"
#include "graphics/GLKeptImage.h"
#include "graphics/GLNameTable.h"
#include "graphics/IOpenGLES20.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QZ::Graphics {

// The records behind the handles. What they keep of the objects' data is filled in by the calls
// that upload it.
// A compressed upload, kept in call order.
struct GLCompressedUpload {
    int mKind = 1;  // 1 an image, 2 a sub-image
    GLint mLevel = 0;
    GLenum mFormat = 0;
    GLint mXOffset = 0;
    GLint mYOffset = 0;
    GLsizei mWidth = 0;
    GLsizei mHeight = 0;
    GLKeptBlock mData;
};

struct GLTextureRecord20 {
    virtual ~GLTextureRecord20() = default;

    GLenum mTarget = 0;  // the first target the texture was bound to
    int mKind = 0;       // 0 nothing kept, 1 uncompressed images, 2 compressed uploads
    GLint mMagFilter = GL_LINEAR;
    GLint mMinFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLint mWrapS = GL_REPEAT;
    GLint mWrapT = GL_REPEAT;
    GLint mUnpackAlignment = 4;
    GLenum mFormat = 0;
    GLsizei mWidth = 0;
    GLsizei mHeight = 0;
    GLenum mType = 0;
    // Per face (a 2D texture uses face 0): the level-0 image glGenerateMipmap made its base, the
    // kept levels, the compressed uploads.
    GLKeptBlock mBases[6];
    std::vector<GLKeptBlock> mLevels[6];
    std::vector<GLCompressedUpload> mUploads[6];
};

struct GLFramebufferAttachment {
    GLuint mObject = 0;  // client name
    GLenum mType = 0;    // 0, GL_TEXTURE or GL_RENDERBUFFER
    GLint mLevel = 0;
    GLenum mTextureTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
};
struct GLFramebufferRecord {
    GLFramebufferAttachment mAttachments[3];  // colour 0, depth, stencil
};
struct GLRenderbufferRecord {
    GLenum mFormat = 0;
    GLsizei mWidth = 0;
    GLsizei mHeight = 0;
};
struct GLShaderRecord {
    std::vector<GLKeptBlock> mSources;  // each NUL-terminated
    std::vector<GLint> mLengths;
    bool mHasLengths = false;
    GLenum mBinaryFormat = 0;
    GLKeptBlock mBinary;
    GLenum mType = 0;
    int mAttachCount = 0;
    bool mDeletePending = false;
    bool mCompileRequested = false;
};
struct GLProgramRecord {
    std::vector<GLuint> mAttached;  // client names of the attached shaders
    std::vector<GLuint> mUniforms;  // client names of its uniform handles
    std::map<std::string, GLuint> mBoundAttributes;
    std::map<std::string, GLuint> mPendingAttributes;
    bool mDeletePending = false;
    bool mLinkRequested = false;
    bool mValidateRequested = false;
};
// A uniform handle's GL name is the location GL gave (0xFFFFFFFF for -1).
struct GLUniformRecord {
    GLuint mProgram = 0;  // client name of its program
    GLenum mType = 0;     // 0 until a value is set
    GLKeptBlock mValues;
    GLsizei mCount = 0;
    GLboolean mTranspose = GL_FALSE;
    std::string mName;
};

struct GLTextureUnitRecord20 {
    GLuint mTexture2D = 0;
    GLuint mTextureCubeMap = 0;
};

struct GLAttribState {
    GLuint mBuffer = 0;  // client name of the array buffer bound when the pointer was set
    GLint mSize = 4;
    GLenum mType = GL_FLOAT;
    GLboolean mNormalized = GL_FALSE;
    GLsizei mStride = 0;
    const void* mPointer = nullptr;
    GLfloat mValue[4] = {0, 0, 0, 1};
};

// shadowFlags bits of the OpenGL ES 2.0 context.
inline constexpr uint32_t kShadow20Textures = 0x01;
inline constexpr uint32_t kShadow20Buffers = 0x02;
inline constexpr uint32_t kShadow20Programs = 0x04;
inline constexpr uint32_t kShadow20Shaders = 0x08;
inline constexpr uint32_t kShadow20Uniforms = 0x10;
inline constexpr uint32_t kShadow20Framebuffers = 0x20;
inline constexpr uint32_t kShadow20Renderbuffers = 0x40;

struct GLStateBlock20 {
    // The capabilities glEnable and glDisable record, in apply order.
    static constexpr GLenum kCapabilities[9] = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_DITHER,
                                                GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                                                GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST};

    GLStateBlock20(ICoreAllocator* allocator, uint32_t units, uint32_t shadowFlags);

    // GL's defaults for every field that has one; lists, maps, boxes and shadowFlags stay.
    void Reset();
    // Issues the whole block to `gl`, names of managed kinds translated to GL's, and rebuilds
    // every managed object from its record. Uniform handles of relinked programs take the
    // locations GL gives them again.
    void Apply(IOpenGLES20& gl);
    // One trace per line, in the group "GLStateDump".
    void Dump() const;

    void RebuildProgram(IOpenGLES20& gl, GLuint name, GLProgramRecord& record);
    bool Shadows(uint32_t kind) const { return (mShadowFlags & kind) != 0; }
    GLuint TextureName(GLuint client) const { return Shadows(kShadow20Textures) ? mTextures.Translate(client) : client; }
    GLuint BufferName(GLuint client) const { return Shadows(kShadow20Buffers) ? mBuffers.Translate(client) : client; }
    GLuint ProgramName(GLuint client) const { return Shadows(kShadow20Programs) ? mPrograms.Translate(client) : client; }
    GLuint ShaderName(GLuint client) const { return Shadows(kShadow20Shaders) ? mShaders.Translate(client) : client; }
    GLuint FramebufferName(GLuint client) const {
        return Shadows(kShadow20Framebuffers) ? mFramebuffers.Translate(client) : client;
    }
    GLuint RenderbufferName(GLuint client) const {
        return Shadows(kShadow20Renderbuffers) ? mRenderbuffers.Translate(client) : client;
    }
    GLTextureUnitRecord20* ActiveUnit() {
        const GLenum index = mActiveTexture - GL_TEXTURE0;
        return index < mUnits.size() ? &mUnits[index] : nullptr;
    }
    const GLTextureUnitRecord20* ActiveUnit() const { return const_cast<GLStateBlock20*>(this)->ActiveUnit(); }

    ICoreAllocator* mAllocator;
    bool mCapabilities[9];
    GLfloat mBlendColor[4];
    GLenum mBlendEquationRgb;
    GLenum mBlendEquationAlpha;
    GLenum mBlendSourceRgb;
    GLenum mBlendDestinationRgb;
    GLenum mBlendSourceAlpha;
    GLenum mBlendDestinationAlpha;
    GLfloat mClearColor[4];
    GLfloat mClearDepth;
    GLint mClearStencil;
    GLboolean mColorMask[4];
    GLenum mCullFace;
    GLenum mFrontFace;
    GLenum mDepthFunc;
    GLboolean mDepthMask;
    GLfloat mDepthRange[2];
    GLenum mGenerateMipmapHint;
    GLfloat mLineWidth;
    GLint mPackAlignment;
    GLint mUnpackAlignment;
    GLfloat mPolygonOffsetFactor;
    GLfloat mPolygonOffsetUnits;
    GLfloat mSampleCoverageValue;
    GLboolean mSampleCoverageInvert;
    GLint mScissor[4] = {0, 0, 0, 0};
    bool mScissorSet = false;
    GLenum mStencilFunc[2];  // front, back
    GLint mStencilRef[2];
    GLuint mStencilValueMask[2];
    GLuint mStencilWriteMask[2];
    GLenum mStencilFail[2];
    GLenum mStencilDepthFail[2];
    GLenum mStencilDepthPass[2];
    GLint mViewport[4] = {0, 0, 0, 0};
    bool mViewportSet = false;
    GLNameTable<GLTextureRecord20> mTextures;
    // Default-texture parameters, 2D then cube map: magnification, minification, wrap S, wrap T,
    // generate mipmap.
    GLint mDefaultTexture2D[5];
    GLint mDefaultTextureCube[5];
    std::vector<GLTextureUnitRecord20> mUnits;
    GLenum mActiveTexture;
    GLNameTable<GLBufferRecord> mBuffers;
    GLuint mArrayBuffer;
    GLuint mElementArrayBuffer;
    GLNameTable<GLFramebufferRecord> mFramebuffers;
    GLuint mFramebuffer;
    GLNameTable<GLRenderbufferRecord> mRenderbuffers;
    GLuint mRenderbuffer;
    GLNameTable<GLProgramRecord> mPrograms;
    GLuint mProgram;
    GLNameTable<GLShaderRecord> mShaders;
    GLNameTable<GLUniformRecord> mUniforms;
    std::map<GLuint, GLAttribState> mAttributes;
    std::map<GLuint, bool> mAttributeArrays;
    uint32_t mShadowFlags;
};

}  // namespace QZ::Graphics
