#include "app/ViewLayer.h"

#include <cstdio>

#include "platform/gl/EglRenderer.h"

namespace ZORBMQ {

using namespace QZ::Platform::UI;

ViewLayer::ViewLayer(Application& application, const Window& game)
    : mApplication(application), mGame(game), mRenderer(application.Text()) {}

Window* ViewLayer::Shown() const {
    Window* key = mApplication.KeyWindow();
    return key && key != &mGame && !key->IsHidden() ? key : nullptr;
}

bool ViewLayer::Load(const std::string& nib) {
    const ViewRegistry registry;
    auto loaded = LoadNib(mApplication, nib, *this, registry);
    if (!loaded.Ok()) {
        std::fprintf(stderr, "zorbmq: --nib %s: %s\n", nib.c_str(), loaded.error.c_str());
        return false;
    }
    mpRoot = loaded.value;
    mpWindow = std::make_shared<Window>(Rect::Make(0, 0, 1, 1));
    mpWindow->AddSubview(mpRoot);
    mApplication.MakeKeyAndVisible(mpWindow);
    return true;
}

Control::Action ViewLayer::ActionNamed(const std::string& name) {
    return [name](Control&, uint32_t) {
        std::printf("zorbmq: view action %s\n", name.c_str());
        std::fflush(stdout);
    };
}

void ViewLayer::DrawOverFrame(QZ::Platform::ESRenderer& renderer) {
    QZ::Platform::EglRenderer* egl = renderer.GetEglRenderer();
    Window* shown = Shown();
    if (!shown || !egl) return;
    // The nib's window covers the frame, a point to a pixel; the others keep the frame their
    // owner gave them (the main screen's bounds in their orientation).
    const double width = egl->GetBackingWidth();
    const double height = egl->GetBackingHeight();
    if (shown == mpWindow.get() && (mpWindow->Frame().size.width != width || mpWindow->Frame().size.height != height))
        mpWindow->SetFrame(Rect::Make(0, 0, width, height));
    const bool changed = mRenderer.Render(*shown);
    mOverlay.Draw(*egl, mRenderer.Pixels().data(), mRenderer.Width(), mRenderer.Height(), changed);
}

bool ViewLayer::PointerDown(float x, float y) {
    mbPressing = false;
    Window* shown = Shown();
    if (!shown) return false;
    View* hit = shown->HitTest(Point{x, y});
    if (!hit || hit == shown || hit == mpRoot.get()) return false;
    mPressed = hit->shared_from_this();
    mPressedWindow = std::static_pointer_cast<Window>(shown->shared_from_this());
    mbPressing = true;
    return true;
}

bool ViewLayer::PointerMoved(float, float) { return mbPressing; }

bool ViewLayer::PointerUp(float x, float y) {
    if (!mbPressing) return false;
    mbPressing = false;
    // A release over the view that was pressed, in the window still shown, taps it.
    const auto pressed = mPressed.lock();
    const auto window = mPressedWindow.lock();
    if (pressed && window && window.get() == Shown() && window->HitTest(Point{x, y}) == pressed.get())
        TouchAt(*window, Point{x, y});
    return true;
}

}  // namespace ZORBMQ
