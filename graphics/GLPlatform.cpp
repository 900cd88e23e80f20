/*
 * Asks EGL for the current context's version and for GL entry points, and fills extension function
 * tables by checking each function's extension name before its address is looked up.
 */
#include "graphics/GLPlatform.h"

#include <EGL/egl.h>

#include "platform/gl/GLExtensions.h"

namespace QZ::Graphics {

int CurrentGLESVersion() {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return 0;
    EGLint clientType = 0;
    EGLint version = 0;
    // The checks stop at the first failure: the version is asked for only when the context is an
    // OpenGL ES one.
    if (!eglQueryContext(display, context, EGL_CONTEXT_CLIENT_TYPE, &clientType) ||
        clientType != EGL_OPENGL_ES_API ||
        !eglQueryContext(display, context, EGL_CONTEXT_CLIENT_VERSION, &version)) {
        return 0;
    }
    return version;
}

GLProc PlatformGLProc(const char* name) { return eglGetProcAddress(name); }

bool HasGLExtension(const char* extensions, const char* name) {
    return QZ::Platform::HasGLExtension(extensions, name);
}

void LoadGLExtensionFunctions(const GLExtensionFunction* functions, size_t count,
                              const char* extensions, GLProcLookUp lookUp, GLProc* table) {
    for (size_t i = 0; i < count; ++i) {
        // Every slot below count is written, so the caller need not clear the table beforehand.
        table[i] = HasGLExtension(extensions, functions[i].mExtension) ? lookUp(functions[i].mName)
                                                                       : nullptr;
    }
}

}  // namespace QZ::Graphics
