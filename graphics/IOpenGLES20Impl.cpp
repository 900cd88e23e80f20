/*
 * Generates the bodies of the context's GL operations from the two function lists. Core operations
 * call the linked GL function directly, while extension operations go through a table of entry
 * points that the constructor fills once, so the GL context must be current before construction.
 */
#include "graphics/IOpenGLES20Impl.h"

#include "graphics/GraphicsContextFactory.h"

#include <iterator>
#include <new>

namespace QZ::Graphics {

namespace {

// Expands from the same list as the ExtensionSlot enum, so row i describes slot i.
constexpr GLExtensionFunction kExtensionFunctions[] = {
#define QZ_GLES20_EXTENSION_ENTRY(result, name, parameters, arguments, extension) \
    {#name, extension},
    QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GLES20_EXTENSION_ENTRY)
#undef QZ_GLES20_EXTENSION_ENTRY
};

}  // namespace

IOpenGLES20Impl::IOpenGLES20Impl() {
    static_assert(std::size(kExtensionFunctions) == kExtensionSlotCount);
    const auto* extensions = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    LoadGLExtensionFunctions(kExtensionFunctions, kExtensionSlotCount, extensions, PlatformGLProc,
                             mExtensionEntries);
}

void* IOpenGLES20Impl::AsInterface(const char* name) {
    // Each base subobject can have its own address and void* drops the type, so the cast to the
    // exact base must come first.
    return LookUpInterface(name, static_cast<IGraphicsContext*>(this), kIOpenGLES20Name,
                           static_cast<IOpenGLES20*>(this), kIOpenGLES20ImplName,
                           static_cast<IOpenGLES20ImplPart*>(this));
}

// The leading :: picks the global GL function; without it the member would call itself endlessly.
#define QZ_GLES20_FORWARD(result, name, parameters, arguments) \
    result IOpenGLES20Impl::name parameters { return ::name arguments; }
QZ_GLES20_CORE_FUNCTIONS(QZ_GLES20_FORWARD)
#undef QZ_GLES20_FORWARD

#define QZ_GLES20_FORWARD_EXTENSION(result, name, parameters, arguments, extension) \
    result IOpenGLES20Impl::name parameters {                                         \
        using Entry = result(GL_APIENTRY*) parameters;                                \
        auto entry = reinterpret_cast<Entry>(mExtensionEntries[kSlot_##name]);        \
        return entry ? entry arguments : static_cast<result>(0);                      \
    }
QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GLES20_FORWARD_EXTENSION)
#undef QZ_GLES20_FORWARD_EXTENSION

IGraphicsContext* ConstructOpenGLES20Impl(ICoreAllocator* allocator) {
    // At least 4: pointer alignment of 8 gives 8.
    constexpr uint32_t alignment = alignof(IOpenGLES20Impl) > 4 ? alignof(IOpenGLES20Impl) : 4;
    void* storage = allocator->Alloc(sizeof(IOpenGLES20Impl), nullptr, 0, alignment, 0);
    // Placement new leaves the memory the allocator's, so plain delete must not release it.
    return storage ? new (storage) IOpenGLES20Impl() : nullptr;
}

}  // namespace QZ::Graphics
