#pragma once
// The immediate OpenGL ES 1.1 context: every operation calls the platform's function of the same
// name with the same arguments and hands back its result. It keeps no GL state; errors stay in GL
// for the caller's own glGetError.

#include "graphics/GLPlatform.h"
#include "graphics/GraphicsContext.h"
#include "graphics/IOpenGLES11.h"

namespace QZ::Graphics {

// The part answered for the class's own name; the immediate context has nothing to add to it.
class IOpenGLES11ImplPart {
public:
    virtual ~IOpenGLES11ImplPart() = default;
};

class IOpenGLES11Impl : public IGraphicsContext, public IOpenGLES11ImplPart, public IOpenGLES11 {
public:
    // Takes the extension entry points named by the OpenGL ES 1.1 context current on this thread;
    // with none current, every extension operation does nothing and answers zero.
    IOpenGLES11Impl();
    IOpenGLES11Impl(const IOpenGLES11Impl&) = delete;
    IOpenGLES11Impl& operator=(const IOpenGLES11Impl&) = delete;

    void* AsInterface(const char* name) override;
    void DumpState() override {}

    QZ_GLES11_CORE_FUNCTIONS(QZ_GLES11_DECLARE_OVERRIDE)
    // An extension the context does not name has no entry point: its operation does nothing and
    // answers zero.
    QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GLES11_DECLARE_OVERRIDE)

private:
    enum ExtensionSlot {
#define QZ_GLES11_EXTENSION_SLOT(result, name, ...) kSlot_##name,
        QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GLES11_EXTENSION_SLOT)
#undef QZ_GLES11_EXTENSION_SLOT
        kExtensionSlotCount
    };

    GLProc mExtensionEntries[kExtensionSlotCount];
};

}  // namespace QZ::Graphics
