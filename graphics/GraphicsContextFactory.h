#pragma once
// Creation of a display's graphics context by its numeric type.

#include "core/runtime/Allocator.h"
#include "graphics/GraphicsContext.h"

namespace QZ::Graphics {

enum ContextType : int {
    kContextNull = 1,               // NullGraphicsContext
    kContextOpenGLES11 = 2,         // IOpenGLES11Impl
    kContextOpenGLES11Managed = 4,  // IOpenGLES11ManagedImpl
    kContextOpenGLES20 = 5,         // IOpenGLES20Impl
    kContextOpenGLES20Managed = 6,  // IOpenGLES20ManagedImpl
};

// Whether a display set to `displayApi` may hold a context of `type`. The display API is the
// display's own code: 1 no graphics, 4 and 5 OpenGL ES 1.1, 6 OpenGL ES 2.0.
bool ContextTypeFitsDisplayApi(int type, int displayApi);

// Constructs the context of `type` in storage from `allocator` (no name, flags 0). Null when the
// type is refused (unknown, not built, or not fitting `displayApi`), when a GL context type finds
// no OpenGL ES context of its version current on this thread, or when the allocation fails.
IGraphicsContext* CreateGraphicsContext(int type, int displayApi, ICoreAllocator* allocator);

// Allocates and constructs an immediate OpenGL ES 2.0 context; null when the allocation fails.
// Defined with the context, whose GL headers cannot meet OpenGL ES 1.1's in one file.
IGraphicsContext* ConstructOpenGLES20Impl(ICoreAllocator* allocator);
// The same for the state-shadowing OpenGL ES 2.0 context, also null when its own allocations fail.
IGraphicsContext* ConstructOpenGLES20ManagedImpl(ICoreAllocator* allocator);
// The context-lost notice to a state-shadowing OpenGL ES 2.0 context; others ignore it.
void NotifyOpenGLES20ContextLost(IGraphicsContext* context);
void RecreateOpenGLES20Objects(IGraphicsContext* context);

// The display's notices to a state-shadowing context: its GL context was lost; a new one is
// current and its objects and state are to be made again. Other contexts ignore both.
void NotifyContextLost(IGraphicsContext* context);
void RecreateContextObjects(IGraphicsContext* context);

// Destroys a context made by CreateGraphicsContext and returns its storage to `allocator`.
void DestroyGraphicsContext(IGraphicsContext* context, ICoreAllocator* allocator);

}  // namespace QZ::Graphics
