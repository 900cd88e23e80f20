/*
 * Resolves interface names for contexts by exact comparison; a match returns the pointer as passed
 * in, so callers must convert to the right base before the call.
 */
#include "graphics/GraphicsContext.h"

#include <cstring>

namespace QZ::Graphics {

void* NullGraphicsContext::AsInterface(const char*) { return nullptr; }

void* LookUpInterface(const char* name, IGraphicsContext* context, const char* apiName, void* api,
                      const char* className, void* classPart) {
    if (!name) return nullptr;
    if (std::strcmp(name, kIGraphicsContextName) == 0) return context;
    if (std::strcmp(name, apiName) == 0) return api;
    if (std::strcmp(name, className) == 0) return classPart;
    return nullptr;
}

}  // namespace QZ::Graphics
