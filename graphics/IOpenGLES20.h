#pragma once
// The OpenGL ES 2.0 call interface: the core functions in gl2.h's order, then the extension
// functions. Each operation has the name, arguments and result of the GL function it stands for.
// Include it apart from the OpenGL ES 1.1 headers: both declare the same functions and types.

#include "graphics/OpenGLES20Functions.h"

namespace QZ::Graphics {

class IOpenGLES20 {
public:
    virtual ~IOpenGLES20() = default;

#define QZ_GLES20_DECLARE_PURE(result, name, parameters, ...) virtual result name parameters = 0;
    QZ_GLES20_CORE_FUNCTIONS(QZ_GLES20_DECLARE_PURE)
    QZ_GLES20_EXTENSION_FUNCTIONS(QZ_GLES20_DECLARE_PURE)
#undef QZ_GLES20_DECLARE_PURE
};

}  // namespace QZ::Graphics
