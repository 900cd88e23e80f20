/*
 * Forwards the OpenGL ES 1.1 interface to the platform. Core operations become direct calls to the
 * global functions, while extension operations go through entry points that the constructor loads
 * for the current context. Name table and slot enum come from one macro list, which keeps their
 * indexes in step.
 */
#include "graphics/IOpenGLES11Impl.h"

#include <iterator>

namespace QZ::Graphics {

namespace {

constexpr GLExtensionFunction kExtensionFunctions[] = {
#define QZ_GLES11_EXTENSION_ENTRY(result, name, parameters, arguments, extension) \
    {#name, extension},
    QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GLES11_EXTENSION_ENTRY)
#undef QZ_GLES11_EXTENSION_ENTRY
};

}  // namespace

IOpenGLES11Impl::IOpenGLES11Impl() {
    static_assert(std::size(kExtensionFunctions) == kExtensionSlotCount);
    const auto* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    LoadGLExtensionFunctions(kExtensionFunctions, kExtensionSlotCount, extensions, PlatformGLProc,
                             mExtensionEntries);
}

void* IOpenGLES11Impl::AsInterface(const char* name) {
    // Each base can sit at its own address, so the casts must name exactly the base the receiver
    // casts back to.
    return LookUpInterface(name, static_cast<IGraphicsContext*>(this), kIOpenGLES11Name,
                           static_cast<IOpenGLES11*>(this), kIOpenGLES11ImplName,
                           static_cast<IOpenGLES11ImplPart*>(this));
}

// The leading :: selects the global GL function; without it the method would call itself.
#define QZ_GLES11_FORWARD(result, name, parameters, arguments) \
    result IOpenGLES11Impl::name parameters { return ::name arguments; }
QZ_GLES11_CORE_FUNCTIONS(QZ_GLES11_FORWARD)
#undef QZ_GLES11_FORWARD

#define QZ_GLES11_FORWARD_EXTENSION(result, name, parameters, arguments, extension) \
    result IOpenGLES11Impl::name parameters {                                         \
        using Entry = result(GL_APIENTRY*) parameters;                                \
        auto entry = reinterpret_cast<Entry>(mExtensionEntries[kSlot_##name]);        \
        return entry ? entry arguments : static_cast<result>(0);                      \
    }
QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GLES11_FORWARD_EXTENSION)
#undef QZ_GLES11_FORWARD_EXTENSION

}  // namespace QZ::Graphics
