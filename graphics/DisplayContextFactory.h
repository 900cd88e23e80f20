#pragma once
// The graphics contexts as the display module reaches them: the program installs this factory
// with QZMCore::SetGraphicsContextFactory, since the framework comes before the graphics library.

#include "framework/display/Display.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"

namespace QZ::Graphics {

inline const QZMCore::GraphicsContextFactory& DisplayContextFactory() {
    static const QZMCore::GraphicsContextFactory factory = {
        [](int32_t type, int32_t displayApi, ICoreAllocator* allocator) {
            return CreateGraphicsContext(type, displayApi, allocator);
        },
        [](IGraphicsContext* context, ICoreAllocator* allocator) { DestroyGraphicsContext(context, allocator); },
        [](IGraphicsContext* context, const char* name) { return context->AsInterface(name); },
        [](IGraphicsContext* context) { NotifyContextLost(context); },
        [](IGraphicsContext* context) { RecreateContextObjects(context); },
    };
    return factory;
}

}  // namespace QZ::Graphics
