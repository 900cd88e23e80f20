#pragma once
// What the contexts ask of the platform's OpenGL ES beyond its linked functions: the version of
// the current context and the entry points of extension functions.

#include <cstddef>

namespace QZ::Graphics {

using GLProc = void (*)();
using GLProcLookUp = GLProc (*)(const char* name);

// Major version of the OpenGL ES context current on this thread; 0 when none is.
int CurrentGLESVersion();

// The platform's entry point for a GL function name (eglGetProcAddress). glvnd answers for any
// name, known or not, so the answer means nothing unless the extension is named by the context.
GLProc PlatformGLProc(const char* name);

// Whether the space-separated `extensions` list (a GL_EXTENSIONS string, may be null) holds
// `name` as a whole word.
bool HasGLExtension(const char* extensions, const char* name);

struct GLExtensionFunction {
    const char* mName;
    const char* mExtension;
};

// Fills table[i] with the entry point of functions[i] when `extensions` names its extension, and
// with null otherwise.
void LoadGLExtensionFunctions(const GLExtensionFunction* functions, size_t count,
                              const char* extensions, GLProcLookUp lookUp, GLProc* table);

}  // namespace QZ::Graphics
