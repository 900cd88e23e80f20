#include "app/HostApplication.h"

#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"

namespace ZORBMQ {

namespace {

constexpr int32_t kApplicationModuleId = 3000000;
constexpr char kKey[] = "HostApplication";

QZMCore::IModuleInstance* CreateHostApplication(ICoreAllocator* allocator, QZMCore::ISystem*) {
    return QZMCore::NewModule<HostApplication>(allocator);
}

}  // namespace

void HostApplication::Register(bool autoCreate) {
    QZMCore::ModuleRegistry::Register(
        kKey, QZMCore::ModuleRegistryEntry(&CreateHostApplication, kApplicationModuleId, kKey, "Host Application",
                                           autoCreate ? 1 : 0));
}

bool HostApplication::Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) {
    ApplicationBase::Init(system, info, allocator);
    if (mpSystem) mpSystem->SetFpsLimit(kFps);
    QZMCore::RegisterDisplayModule(0);
    if (mpModuleManager)
        mpDisplay = static_cast<QZMCore::IDisplay*>(mpModuleManager->FindModule(QZMCore::kDisplayModuleId, 0));
    if (mpDisplay && mpDisplay->IsApiSupported(QZMCore::kDisplayApiOpenGLES11) &&
        mpDisplay->CreateView(QZMCore::kDisplayApiOpenGLES11) && mpDisplay->CreateGraphics(QZ::Graphics::kContextOpenGLES11)) {
        mpGl = static_cast<QZ::Graphics::IOpenGLES11*>(mpDisplay->GetGraphicsInterface(QZ::Graphics::kIOpenGLES11Name));
    }
    AddUpdateListener(this);
    return true;
}

void HostApplication::Shutdown() {
    RemoveUpdateListener(this);
    mpGl = nullptr;
    if (mpDisplay && mpModuleManager) mpModuleManager->ReleaseModule(mpDisplay);
    mpDisplay = nullptr;
    ApplicationBase::Shutdown();
}

void HostApplication::Update(QZMCore::IApplication*) {
    if (!mpGl || !mpDisplay) return;
    mpGl->glViewport(0, 0, static_cast<GLsizei>(mpDisplay->GetWidth()), static_cast<GLsizei>(mpDisplay->GetHeight()));
    mpGl->glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
    mpGl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace ZORBMQ
