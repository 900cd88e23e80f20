#pragma once
// The program's view layer over the game's frame: every visible window of the application, in
// window-level order, drawn by the view layer's renderer and laid over each frame after the game,
// so the screenshot and the window show them, with the alerts that are up over them all. That is the game's own window (the social logo and
// its message bubbles), the social interface's window while it is open, or a nib of the bundle
// (--nib) in a window of the frame's size. The window's pointer and wheel reach them first.
// The game's window is the device's, as on the phone: the main screen's bounds, turned onto the
// frame as the game's view is turned for its orientation. What the glue and the social module put
// on it in the device's coordinates, turned with the game (the floating logo, its bubble, the
// banner), so shows upright where they meant it.
// The program's owner of the nib accepts every outlet, and its actions print their names (and a
// text field's text).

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
    // `game` is the game's window: sized to the frame, drawn only when it holds views.
    ViewLayer(QZ::Platform::UI::Application& application, QZ::Platform::UI::Window& game);

    // Shows "nibs/<name>.json" of the bundle in a window of its own, made the key window; false
    // with the loader's message on standard error.
    bool Load(const std::string& nib);

    void DrawOverFrame(QZ::Platform::ESRenderer& renderer) override;

    bool SetOutlet(const std::string&, const std::shared_ptr<QZ::Platform::UI::View>&) override { return true; }
    QZ::Platform::UI::Control::Action ActionNamed(const std::string& name) override;

    // Window pixels, through the application's pointer (Application::PointerDown): a press on a
    // view of the topmost window with one under the pointer (not a window itself, nor the nib's
    // root: those leave it to the game), and the moves and release that follow it, as one touch
    // of that window. While an alert is up every press is the alert's.
    bool PointerDown(float x, float y) override;
    bool PointerMoved(float x, float y) override;
    bool PointerUp(float x, float y) override;
    // Over a view of a window, a scroll view under the pointer scrolls.
    bool PointerWheel(float x, float y, float dy) override;

private:
    // "zorbmq: view EVENT at X,Y" on standard output.
    static void PrintTaken(const char* event, float x, float y);
    // The game's window over a frame of `width` by `height`: the device's sides, turned by the
    // game's orientation.
    void TurnGameWindow(double width, double height);

    QZ::Platform::UI::Application& mApplication;
    QZ::Platform::UI::Window& mGame;
    QZ::Platform::UI::Renderer mRenderer;
    QZ::Platform::FrameOverlay mOverlay;
    std::shared_ptr<QZ::Platform::UI::Window> mpWindow;
    std::shared_ptr<QZ::Platform::UI::View> mpRoot;
    // The game's orientation (the status bar's, 1 to 4) while it matched the frame's shape: a
    // portrait-only screen over a landscape game turns the status bar, not the game.
    int32_t mGameOrientation = 0;
};

}  // namespace ZORBMQ
