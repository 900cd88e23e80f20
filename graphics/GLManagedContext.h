#pragma once
// What the state-shadowing ES 1.1 and ES 2.0 contexts share: the management operations, the owned
// immediate context and shadow, the recorders of the state both versions hold under the same
// names, and the whole handling of buffers. Included after the GL header of the context's version
// (through its GLStateBlock header): the GL names used here are common to both.

#include "core/runtime/Allocator.h"
#include "graphics/GLBindCheck.h"
#include "graphics/GLKeptImage.h"
#include "graphics/GLNameTable.h"
#include "graphics/GraphicsContext.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// One forwarding override of a function list's entry: a forwarder class names its inner
// interface `mInner`.
#define QZ_GL_FORWARD_INLINE(result, name, parameters, arguments, ...) \
    result name parameters override { return mInner->name arguments; }

namespace QZ::Graphics {

namespace GLManaged {

template <typename T, typename... Args>
T* Make(ICoreAllocator* allocator, const char* allocationName, Args&&... args) {
    constexpr uint32_t alignment = alignof(T) > 4 ? alignof(T) : 4;
    void* storage = allocator->Alloc(sizeof(T), allocationName, 0, alignment, 0);
    return storage ? new (storage) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void Unmake(ICoreAllocator* allocator, T* object) {
    if (!object) return;
    object->~T();
    allocator->Free(object, sizeof(T));
}

inline bool IsAlignment(GLint value) { return value == 1 || value == 2 || value == 4 || value == 8; }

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

// GL's answer for a client name: false for a name the table does not know.
template <typename Record, typename Ask>
GLboolean IsName(bool managed, const GLNameTable<Record>& table, GLuint name, Ask&& ask) {
    if (!managed) return ask(name);
    const auto* handle = table.Find(name);
    return handle ? ask(handle->mGLName) : GL_FALSE;
}

// One generate call for every handle of a kind, the new names given out in creation order.
template <typename Record, typename Generate>
void Rename(GLNameTable<Record>& table, Generate&& generate) {
    if (table.Count() == 0) return;
    std::vector<GLuint> names(table.Count());
    generate(static_cast<GLsizei>(names.size()), names.data());
    size_t i = 0;
    table.ForEach([&](uint32_t, typename GLNameTable<Record>::Handle& handle) { handle.mGLName = names[i++]; });
}

// A compressed upload kept for the rebuild: `kind` 1 for a whole level, 2 for a part of one.
template <typename Upload>
Upload KeepCompressedUpload(ICoreAllocator* allocator, int kind, GLint level, GLenum format, GLint xoffset,
                            GLint yoffset, GLsizei width, GLsizei height, GLsizei imageSize, const void* data) {
    Upload upload;
    upload.mKind = kind;
    upload.mLevel = level;
    upload.mFormat = format;
    upload.mXOffset = xoffset;
    upload.mYOffset = yoffset;
    upload.mWidth = width;
    upload.mHeight = height;
    if (data && imageSize > 0) {
        upload.mData = GLKeptBlock(allocator, static_cast<uint64_t>(imageSize));
        if (upload.mData.Data()) std::memcpy(upload.mData.Data(), data, static_cast<size_t>(imageSize));
    }
    return upload;
}

// A whole compressed level replaces every upload kept for that level.
template <typename Upload>
void KeepCompressedLevel(std::vector<Upload>& uploads, ICoreAllocator* allocator, GLint level, GLenum format,
                         GLsizei width, GLsizei height, GLsizei imageSize, const void* data) {
    uploads.erase(std::remove_if(uploads.begin(), uploads.end(),
                                 [&](const Upload& upload) { return upload.mLevel == level; }),
                  uploads.end());
    uploads.push_back(KeepCompressedUpload<Upload>(allocator, 1, level, format, 0, 0, width, height, imageSize, data));
}

}  // namespace GLManaged

// The part answered for the managed context's interface name: the management operations.
template <typename State>
class GLManagedContextPart {
public:
    virtual ~GLManagedContextPart() = default;
    // The context never calls its listeners; the list is its owner's.
    virtual void AddListener(void* listener) = 0;
    virtual void RemoveListener(void* listener) = 0;
    // The display's notice of a lost GL context: nothing to do until RecreateObjects.
    virtual void OnContextLost() = 0;
    // After a new GL context became current: new GL names for every managed object, their kept
    // data uploaded again, and the whole shadow applied.
    virtual void RecreateObjects() = 0;
    virtual const State& GetStateBlock() const = 0;
    virtual void* GetUserWords() = 0;
};

// `Forwarder` passes every call to the owned `Impl`; `kBuffersFlag` is the shadow flag under which
// buffers are managed. The context's own class adds the rest of its recording.
template <typename Forwarder, typename Impl, typename State, uint32_t kBuffersFlag, size_t kUserWords>
class GLManagedContext : public IGraphicsContext, public GLManagedContextPart<State>, public Forwarder {
public:
    // Builds the owned immediate context; the context's own class makes the shadow.
    GLManagedContext(ICoreAllocator* allocator, const char* allocationName) : mAllocator(allocator) {
        mImpl = GLManaged::Make<Impl>(allocator, allocationName);
        this->mInner = mImpl;
    }
    ~GLManagedContext() override {
        // No GL call: the objects are left to the GL context.
        GLManaged::Unmake(mAllocator, mState);
        GLManaged::Unmake(mAllocator, mImpl);
    }
    GLManagedContext(const GLManagedContext&) = delete;
    GLManagedContext& operator=(const GLManagedContext&) = delete;

    bool Valid() const { return mState != nullptr; }

    void AddListener(void* listener) override { mListeners.push_back(listener); }
    void RemoveListener(void* listener) override {
        mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
    }
    void OnContextLost() override {}
    const State& GetStateBlock() const override { return *mState; }
    void* GetUserWords() override { return mUserWords; }

    // Recorded state.
    void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override {
        const GLfloat colour[4] = {red, green, blue, alpha};
        std::copy(colour, colour + 4, mState->mClearColor);
        this->mInner->glClearColor(red, green, blue, alpha);
    }
    void glClearDepthf(GLfloat d) override {
        mState->mClearDepth = d;
        this->mInner->glClearDepthf(d);
    }
    void glClearStencil(GLint s) override {
        mState->mClearStencil = s;
        this->mInner->glClearStencil(s);
    }
    void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) override {
        const GLboolean mask[4] = {red, green, blue, alpha};
        std::copy(mask, mask + 4, mState->mColorMask);
        this->mInner->glColorMask(red, green, blue, alpha);
    }
    void glCullFace(GLenum mode) override {
        mState->mCullFace = mode;
        this->mInner->glCullFace(mode);
    }
    void glDepthFunc(GLenum func) override {
        mState->mDepthFunc = func;
        this->mInner->glDepthFunc(func);
    }
    void glDepthMask(GLboolean flag) override {
        mState->mDepthMask = flag;
        this->mInner->glDepthMask(flag);
    }
    void glDepthRangef(GLfloat n, GLfloat f) override {
        mState->mDepthRange[0] = n;
        mState->mDepthRange[1] = f;
        this->mInner->glDepthRangef(n, f);
    }
    void glFrontFace(GLenum mode) override {
        mState->mFrontFace = mode;
        this->mInner->glFrontFace(mode);
    }
    void glLineWidth(GLfloat width) override {
        mState->mLineWidth = width;
        this->mInner->glLineWidth(width);
    }
    void glPixelStorei(GLenum pname, GLint param) override {
        if (GLManaged::IsAlignment(param)) {
            if (pname == GL_PACK_ALIGNMENT) mState->mPackAlignment = param;
            if (pname == GL_UNPACK_ALIGNMENT) mState->mUnpackAlignment = param;
        }
        this->mInner->glPixelStorei(pname, param);
    }
    void glPolygonOffset(GLfloat factor, GLfloat units) override {
        mState->mPolygonOffsetFactor = factor;
        mState->mPolygonOffsetUnits = units;
        this->mInner->glPolygonOffset(factor, units);
    }
    void glSampleCoverage(GLfloat value, GLboolean invert) override {
        mState->mSampleCoverageValue = value;
        mState->mSampleCoverageInvert = invert;
        this->mInner->glSampleCoverage(value, invert);
    }
    void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) override {
        const GLint box[4] = {x, y, width, height};
        std::copy(box, box + 4, mState->mScissor);
        mState->mScissorSet = true;
        this->mInner->glScissor(x, y, width, height);
    }
    void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) override {
        const GLint box[4] = {x, y, width, height};
        std::copy(box, box + 4, mState->mViewport);
        mState->mViewportSet = true;
        this->mInner->glViewport(x, y, width, height);
    }
    void glActiveTexture(GLenum texture) override {
        if (texture - GL_TEXTURE0 < mState->mUnits.size()) mState->mActiveTexture = texture;
        this->mInner->glActiveTexture(texture);
    }

    GLenum glGetError() override {
        return mBindCheck.NextError([this] { return this->mInner->glGetError(); });
    }

    // Buffers: client names are handles; the data last uploaded is kept for the rebuild.
    void glGenBuffers(GLsizei n, GLuint* buffers) override {
        this->mInner->glGenBuffers(n, buffers);
        if (ShadowsBuffers()) GLManaged::WrapNames(mState->mBuffers, n, buffers);
    }
    void glDeleteBuffers(GLsizei n, const GLuint* buffers) override {
        if (!ShadowsBuffers()) return this->mInner->glDeleteBuffers(n, buffers);
        GLManaged::DeleteNames(
            mState->mBuffers, n, buffers,
            [&](GLuint name) {
                if (mState->mArrayBuffer == name) mState->mArrayBuffer = 0;
                if (mState->mElementArrayBuffer == name) mState->mElementArrayBuffer = 0;
            },
            [&](GLuint glName) { this->mInner->glDeleteBuffers(1, &glName); });
    }
    void glBindBuffer(GLenum target, GLuint buffer) override {
        GLuint* binding = target == GL_ARRAY_BUFFER           ? &mState->mArrayBuffer
                          : target == GL_ELEMENT_ARRAY_BUFFER ? &mState->mElementArrayBuffer
                                                              : nullptr;
        const GLuint previous = binding ? *binding : 0;
        if (binding) *binding = buffer;
        const GLuint glName = BufferGLName(buffer);
        const bool bound = mBindCheck.Run([&] { this->mInner->glBindBuffer(target, glName); },
                                          [this] { return this->mInner->glGetError(); });
        if (!bound && binding) *binding = previous;
    }
    GLboolean glIsBuffer(GLuint buffer) override {
        return GLManaged::IsName(ShadowsBuffers(), mState->mBuffers, buffer,
                                 [&](GLuint name) { return this->mInner->glIsBuffer(name); });
    }
    void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) override {
        if (GLBufferRecord* record = BoundBuffer(target)) {
            record->mData = GLKeptBlock();
            record->mSize = 0;
            record->mUsage = usage;
            if (size >= 0) {
                record->mSize = size;
                record->mData = GLKeptBlock(mAllocator, static_cast<uint64_t>(size));
                if (record->mData.Data()) {
                    if (data) std::memcpy(record->mData.Data(), data, static_cast<size_t>(size));
                    else std::memset(record->mData.Data(), 0, static_cast<size_t>(size));
                }
            }
        }
        this->mInner->glBufferData(target, size, data, usage);
    }
    void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) override {
        GLBufferRecord* record = BoundBuffer(target);
        // Only an update wholly inside the kept data is kept: GL refuses the others.
        if (record && record->mData.Data() && data && offset >= 0 && size >= 0 &&
            static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) <= record->mData.Size()) {
            std::memcpy(record->mData.Data() + offset, data, static_cast<size_t>(size));
        }
        this->mInner->glBufferSubData(target, offset, size, data);
    }

protected:
    // Level 0 starts a texture's kept chain anew (`levels` already emptied): the upload's format,
    // type and size and the unpack alignment now are the record's. GL refuses sides past its
    // limit: nothing of such a texture is kept.
    template <typename TextureRecord>
    void StartKeptChain(TextureRecord& record, std::vector<GLKeptBlock>& levels, GLenum format, GLenum type,
                        GLsizei width, GLsizei height) {
        record.mUnpackAlignment = mState->mUnpackAlignment;
        record.mFormat = format;
        record.mWidth = width;
        record.mHeight = height;
        record.mType = type;
        if (width > 0 && height > 0 && width <= mMaxTextureSize && height <= mMaxTextureSize) {
            levels.resize(MipLevelCount(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
        }
    }

    bool ShadowsBuffers() const { return (mState->mShadowFlags & kBuffersFlag) != 0; }
    GLuint BufferGLName(GLuint clientName) const {
        return ShadowsBuffers() ? mState->mBuffers.Translate(clientName) : clientName;
    }
    GLBufferRecord* BoundBuffer(GLenum target) {
        if (!ShadowsBuffers()) return nullptr;
        const GLuint bound = target == GL_ARRAY_BUFFER           ? mState->mArrayBuffer
                             : target == GL_ELEMENT_ARRAY_BUFFER ? mState->mElementArrayBuffer
                                                                 : 0;
        auto* handle = mState->mBuffers.Find(bound);
        return handle ? handle->mRecord.get() : nullptr;
    }

    ICoreAllocator* mAllocator;
    Impl* mImpl = nullptr;
    State* mState = nullptr;
    GLBindCheck mBindCheck;
    std::vector<void*> mListeners;
    uint32_t mUserWords[kUserWords] = {};
    GLint mMaxTextureSize = 0;
};

}  // namespace QZ::Graphics
