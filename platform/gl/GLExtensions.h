#pragma once
// The extension list of an OpenGL ES context.

namespace QZ::Platform {

// Whether the space-separated `extensions` list (a GL_EXTENSIONS string, may be null) holds
// `name` as a whole word. glvnd hands out an entry point for any name, so only this list tells
// whether a context has an extension.
bool HasGLExtension(const char* extensions, const char* name);

}  // namespace QZ::Platform
