#include "app/ViewLayer.h"

#include <cstdio>

#include "platform/gl/EglRenderer.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/TextInput.h"

namespace ZORBMQ {

using namespace QZ::Platform::UI;

ViewLayer::ViewLayer(Application& application, Window& game)
    : mApplication(application), mGame(game), mRenderer(application.Text()) {
    // The activity wheel turns by the run loop's clock, as every other timed thing on screen.
    mRenderer.SetClock(application.Foundation().Loop().GetClock());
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
    return [name](Control& sender, uint32_t) {
        // A field's action tells its text too, unless the field hides it.
        const bool field = std::string_view(sender.ClassName()) == "TextField";
        if (field && !static_cast<TextField&>(sender).IsSecureTextEntry())
            std::printf("zorbmq: view action %s text=\"%s\"\n", name.c_str(), static_cast<TextField&>(sender).Text().c_str());
        else
            std::printf("zorbmq: view action %s\n", name.c_str());
        std::fflush(stdout);
    };
}

void ViewLayer::DrawOverFrame(QZ::Platform::ESRenderer& renderer) {
    QZ::Platform::EglRenderer* egl = renderer.GetEglRenderer();
    if (!egl) return;
    // The game's window and the nib's cover the frame, a point to a pixel, the game's turned as
    // the device is; the others keep the frame their owner gave them (the main screen's bounds in
    // their orientation).
    const double width = egl->GetBackingWidth();
    const double height = egl->GetBackingHeight();
    TurnGameWindow(width, height);
    if (mpWindow && (mpWindow->Frame().size.width != width || mpWindow->Frame().size.height != height))
        mpWindow->SetFrame(Rect::Make(0, 0, width, height));
    // An empty game window (no logo, no bubble) leaves the frame as the game drew it.
    std::vector<const View*> windows;
    for (Window* window : mApplication.VisibleWindows()) {
        if (window != &mGame || !window->Subviews().empty()) windows.push_back(window);
    }
    if (windows.empty()) return;
    // Alerts over every window, as the phone shows them in a window of their own.
    const bool changed = mRenderer.RenderWindows(windows, int(width), int(height), mApplication.VisibleAlerts());
    mOverlay.Draw(*egl, mRenderer.Pixels().data(), mRenderer.Width(), mRenderer.Height(), changed);
}

void ViewLayer::TurnGameWindow(double width, double height) {
    constexpr double kHalfPi = 1.57079632679489661923;
    const bool landscapeFrame = width > height;
    const int32_t orientation = QZ::Platform::GetStatusBarOrientation();
    const bool landscape = orientation == 3 || orientation == 4;
    if ((orientation >= 1 && orientation <= 4 && landscape == landscapeFrame) || mGameOrientation == 0)
        mGameOrientation = landscape == landscapeFrame ? orientation : landscapeFrame ? 3 : 1;
    // The game's view is turned by +90 degrees for orientation 3 (-90 for 4) in the device's
    // window: the window turns back onto the frame the view fills.
    double angle = 0;
    if (mGameOrientation == 3) angle = -kHalfPi;
    else if (mGameOrientation == 4) angle = kHalfPi;
    else if (mGameOrientation == 2) angle = 2 * kHalfPi;
    const bool turned = mGameOrientation == 3 || mGameOrientation == 4;
    const Rect bounds = Rect::Make(0, 0, turned ? height : width, turned ? width : height);
    if (mGame.Bounds().size.width != bounds.size.width || mGame.Bounds().size.height != bounds.size.height)
        mGame.SetBounds(bounds);
    mGame.SetCenter({width / 2, height / 2});
    mGame.SetTransform(AffineTransform::Rotation(angle));
}

bool ViewLayer::PointerDown(float x, float y) {
    if (!mApplication.PointerDown(Point{x, y}, mpRoot.get())) {
        PrintTaken("touch missed", x, y);
        return false;
    }
    return true;
}

bool ViewLayer::PointerMoved(float x, float y) { return mApplication.PointerMoved(Point{x, y}); }

bool ViewLayer::PointerUp(float x, float y) {
    if (!mApplication.PointerUp(Point{x, y})) return false;
    PrintTaken("touch ended", x, y);
    return true;
}

bool ViewLayer::PointerWheel(float x, float y, float dy) {
    if (!mApplication.PointerWheel(Point{x, y}, dy, mpRoot.get())) return false;
    PrintTaken("wheel", x, y);
    return true;
}

// As the game's touches are printed: whoever drives the window sees each event the views took
// once they have answered it, and each press they left to the game.
void ViewLayer::PrintTaken(const char* event, float x, float y) {
    std::printf("zorbmq: view %s at %.1f,%.1f\n", event, static_cast<double>(x), static_cast<double>(y));
    std::fflush(stdout);
}

}  // namespace ZORBMQ
