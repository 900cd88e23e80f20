#include "graphics/GraphicsContextFactory.h"

#include "graphics/GLPlatform.h"
#include "graphics/IOpenGLES11Impl.h"
#include "graphics/IOpenGLES11ManagedImpl.h"

#include <new>

namespace QZ::Graphics {

namespace {

template <typename Context, typename... Args>
IGraphicsContext* Construct(ICoreAllocator* allocator, Args... args) {
    constexpr uint32_t alignment = alignof(Context) > 4 ? alignof(Context) : 4;
    void* storage = allocator->Alloc(sizeof(Context), nullptr, 0, alignment, 0);
    return storage ? new (storage) Context(args...) : nullptr;
}

}  // namespace

bool ContextTypeFitsDisplayApi(int type, int displayApi) {
    switch (type) {
    case kContextNull:
        return displayApi == 1;
    case kContextOpenGLES11:
    case kContextOpenGLES11Managed:
        return displayApi == 4 || displayApi == 5;
    case kContextOpenGLES20:
    case kContextOpenGLES20Managed:
        return displayApi == 6;
    default:
        return false;
    }
}

IGraphicsContext* CreateGraphicsContext(int type, int displayApi, ICoreAllocator* allocator) {
    if (!allocator || !ContextTypeFitsDisplayApi(type, displayApi)) return nullptr;
    switch (type) {
    case kContextNull:
        return Construct<NullGraphicsContext>(allocator);
    case kContextOpenGLES11:
        // The context reads its extensions from the current GL context: without one it would
        // stand for nothing.
        if (CurrentGLESVersion() != 1) return nullptr;
        return Construct<IOpenGLES11Impl>(allocator);
    case kContextOpenGLES11Managed: {
        if (CurrentGLESVersion() != 1) return nullptr;
        auto* context = static_cast<IOpenGLES11ManagedImpl*>(Construct<IOpenGLES11ManagedImpl>(allocator, allocator));
        // Without its own immediate context and shadow it could neither draw nor record.
        if (context && !context->Valid()) {
            DestroyGraphicsContext(context, allocator);
            return nullptr;
        }
        return context;
    }
    case kContextOpenGLES20:
        // Any version from 2 on serves OpenGL ES 2.0 (Mesa answers a 2.0 request with 3.2).
        if (CurrentGLESVersion() < 2) return nullptr;
        return ConstructOpenGLES20Impl(allocator);
    case kContextOpenGLES20Managed:
        if (CurrentGLESVersion() < 2) return nullptr;
        return ConstructOpenGLES20ManagedImpl(allocator);
    default:
        return nullptr;
    }
}

void DestroyGraphicsContext(IGraphicsContext* context, ICoreAllocator* allocator) {
    if (!context) return;
    // Every context's IGraphicsContext part is its first base, so it starts the storage.
    context->~IGraphicsContext();
    allocator->Free(context, 0);
}

void NotifyContextLost(IGraphicsContext* context) {
    void* part = context ? context->AsInterface(kIOpenGLES11ManagedImplName) : nullptr;
    if (part) static_cast<IOpenGLES11ManagedImplPart*>(part)->OnContextLost();
    NotifyOpenGLES20ContextLost(context);
}

void RecreateContextObjects(IGraphicsContext* context) {
    void* part = context ? context->AsInterface(kIOpenGLES11ManagedImplName) : nullptr;
    if (part) static_cast<IOpenGLES11ManagedImplPart*>(part)->RecreateObjects();
    RecreateOpenGLES20Objects(context);
}

}  // namespace QZ::Graphics
