#pragma once
// The application module the program runs until the game's own exists: it does the display set-up
// the game will do (frame rate 30, the display with the OpenGL ES 1.1 view and immediate context)
// and clears every frame to the view's background colour.

#include "framework/app/ApplicationBase.h"
#include "framework/display/Display.h"

namespace QZ::Graphics {
class IOpenGLES11;
}

namespace ZORBMQ {

class HostApplication : public QZMCore::ApplicationBase, public QZMCore::IUpdateListener {
public:
    static constexpr int32_t kFps = 30;
    // The view's background colour, opaque green.
    static constexpr float kClearColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};

    // An AppModuleRegistration: "HostApplication" in the application module's place.
    static void Register(bool autoCreate);

    bool Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;
    void Update(QZMCore::IApplication* application) override;

private:
    QZMCore::IDisplay* mpDisplay = nullptr;
    QZ::Graphics::IOpenGLES11* mpGl = nullptr;
};

}  // namespace ZORBMQ
