#pragma once
// The program's view-layer window over the game's frame: a nib of the bundle in a window of the
// frame's size, drawn by the view layer's renderer and laid over each frame after the game, so
// the screenshot and the window show it. The window's pointer reaches it first. The program's
// owner of the nib accepts every outlet, and its actions print their names.

#include <memory>
#include <string>

#include "framework/app/AppDelegate.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/gl/ESRenderer.h"
#include "platform/gl/overlay/FrameOverlay.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Renderer.h"

namespace ZORBMQ {

class ViewLayer final : public QZ::Platform::IFrameOverlay,
                        public QZ::Platform::UI::NibOwner,
                        public IPointerFilter {
public:
    // The window is the application's key window.
    explicit ViewLayer(QZ::Platform::UI::Application& application);

    // Shows "nibs/<name>.json" of the bundle; false with the loader's message on standard error.
    bool Load(const std::string& nib);

    void DrawOverFrame(QZ::Platform::ESRenderer& renderer) override;

    bool SetOutlet(const std::string&, const std::shared_ptr<QZ::Platform::UI::View>&) override { return true; }
    QZ::Platform::UI::Control::Action ActionNamed(const std::string& name) override;

    // Window pixels; the view layer takes a press on one of the nib's views (not its root), and
    // the moves and release that follow it.
    bool PointerDown(float x, float y) override;
    bool PointerMoved(float x, float y) override;
    bool PointerUp(float x, float y) override;

private:
    QZ::Platform::UI::Application& mApplication;
    QZ::Platform::UI::Renderer mRenderer;
    QZ::Platform::FrameOverlay mOverlay;
    std::shared_ptr<QZ::Platform::UI::Window> mpWindow;
    std::shared_ptr<QZ::Platform::UI::View> mpRoot;
    std::weak_ptr<QZ::Platform::UI::View> mPressed;
    bool mbPressing = false;
};

}  // namespace ZORBMQ
