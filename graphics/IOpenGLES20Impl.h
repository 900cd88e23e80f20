#pragma once
// The immediate OpenGL ES 2.0 context: every operation calls the platform's function of the same
// name with the same arguments and hands back its result. It keeps no GL state; errors stay in GL
// for the caller's own glGetError.

#include "graphics/GLPlatform.h"
#include "graphics/GraphicsContext.h"
#include "graphics/IOpenGLES20.h"

namespace QZ::Graphics {

// The part answered for the class's own name; the immediate context has nothing to add to it.
class IOpenGLES20ImplPart {
public:
    virtual ~IOpenGLES20ImplPart() = default;
};

class IOpenGLES20Impl : public IGraphicsContext, public IOpenGLES20ImplPart, public IOpenGLES20 {
public:
    // Takes the extension entry points named by the OpenGL ES context current on this thread;
    // with none current, every extension operation does nothing and answers zero.
    IOpenGLES20Impl();
    IOpenGLES20Impl(const IOpenGLES20Impl&) = delete;
    IOpenGLES20Impl& operator=(const IOpenGLES20Impl&) = delete;

    void* AsInterface(const char* name) override;
    void DumpState() override {}

    QZ_GLES20_CORE_FUNCTIONS(QZ_GLES20_DECLARE_OVERRIDE)
    // An extension the context does not name has no entry point: its operation does nothing and
    // answers zero.
    QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GLES20_DECLARE_OVERRIDE)

private:
    enum ExtensionSlot {
#define QZ_GLES20_EXTENSION_SLOT(result, name, ...) kSlot_##name,
        QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GLES20_EXTENSION_SLOT)
#undef QZ_GLES20_EXTENSION_SLOT
        kExtensionSlotCount
    };

    GLProc mExtensionEntries[kExtensionSlotCount];
};

}  // namespace QZ::Graphics
