#pragma once
// The program's view layer over the game's frame: the application's key window, when it is not the
// game's own, drawn by the view layer's renderer and laid over each frame after the game, so the
// screenshot and the window show it. That is the social interface's window while it is open, or a
// nib of the bundle (--nib) in a window of the frame's size. The window's pointer reaches it first.
// The program's owner of the nib accepts every outlet, and its actions print their names.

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
    // `game` is the game's window, under the layer: never drawn, never hit.
    ViewLayer(QZ::Platform::UI::Application& application, const QZ::Platform::UI::Window& game);

    // Shows "nibs/<name>.json" of the bundle in a window of its own, made the key window; false
    // with the loader's message on standard error.
    bool Load(const std::string& nib);

    void DrawOverFrame(QZ::Platform::ESRenderer& renderer) override;

    bool SetOutlet(const std::string&, const std::shared_ptr<QZ::Platform::UI::View>&) override { return true; }
    QZ::Platform::UI::Control::Action ActionNamed(const std::string& name) override;

    // Window pixels; the view layer takes a press on a view of the key window (not the window
    // itself, nor the nib's root), and the moves and release that follow it.
    bool PointerDown(float x, float y) override;
    bool PointerMoved(float x, float y) override;
    bool PointerUp(float x, float y) override;

private:
    // The window drawn and hit over the game, or null.
    QZ::Platform::UI::Window* Shown() const;

    QZ::Platform::UI::Application& mApplication;
    const QZ::Platform::UI::Window& mGame;
    QZ::Platform::UI::Renderer mRenderer;
    QZ::Platform::FrameOverlay mOverlay;
    std::shared_ptr<QZ::Platform::UI::Window> mpWindow;
    std::shared_ptr<QZ::Platform::UI::View> mpRoot;
    std::weak_ptr<QZ::Platform::UI::View> mPressed;
    std::weak_ptr<QZ::Platform::UI::Window> mPressedWindow;
    bool mbPressing = false;
};

}  // namespace ZORBMQ
