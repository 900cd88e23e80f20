#pragma once
// The OpenGL ES 1.1 call interface. Every drawing component holds one of these and never calls GL
// itself, so that an immediate and a state-shadowing context are interchangeable. Each operation
// has the name, arguments and result of the GL function it stands for.

#include "graphics/OpenGLES11Functions.h"

namespace QZ::Graphics {

class IOpenGLES11 {
public:
    virtual ~IOpenGLES11() = default;

#define QZ_GLES11_DECLARE_PURE(result, name, parameters, ...) virtual result name parameters = 0;
    QZ_GLES11_CORE_FUNCTIONS(QZ_GLES11_DECLARE_PURE)
    QZ_GLES11_EXTENSION_FUNCTIONS(QZ_GLES11_DECLARE_PURE)
#undef QZ_GLES11_DECLARE_PURE
};

}  // namespace QZ::Graphics
