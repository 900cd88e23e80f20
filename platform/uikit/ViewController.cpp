/*
 * Makes the controller's view at the first request and swaps views in a window for modal
 * presentation. GetView runs LoadView, and SetView writes the controller's address into the view,
 * which puts the controller in the responder chain. A view in no window is dropped on a memory
 * warning, and the next GetView makes it again. The presenter owns the presented controller
 * through mModal, while that one knows its parent by address only.
 */
#include "platform/uikit/ViewController.h"

#include "platform/shell/Screen.h"

namespace QZ::Platform::UI {

ViewController::ViewController(Application& application, std::string nibName)
    : mApplication(application), mNibName(std::move(nibName)) {
    mApplication.Foundation().Notifications().AddObserver(
        this, Application::kMemoryWarningNotification, [this](const Foundation::Notification&) { DidReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
    mApplication.Foundation().CancelOwner(this);
    // Others may still share the view, so its bare pointer must not outlive the controller; the
    // check spares the link of another controller that has since taken the view.
    if (mView && mView->OwningController() == this) mView->SetViewController(nullptr);
}

void ViewController::SetView(std::shared_ptr<View> view) {
    if (mView && mView->OwningController() == this) mView->SetViewController(nullptr);
    mView = std::move(view);
    if (mView) mView->SetViewController(this);
}

std::shared_ptr<View> ViewController::GetView() {
    if (!mView) {
        LoadView();
        // A failed load leaves mView null: this hook is skipped and the next GetView tries again.
        if (mView) ViewDidLoad();
    }
    return mView;
}

void ViewController::LoadView() {
    if (!mNibName.empty()) {
        auto loaded = LoadNib(mApplication, mNibName, *this, mRegistry);
        if (!loaded.Ok()) {
            mLoadError = loaded.error;
            return;
        }
        SetView(loaded.value);
        return;
    }
    const ScreenBounds bounds = GetMainScreenBounds();
    SetView(std::make_shared<View>(Rect::Make(0, 0, bounds.mWidth, bounds.mHeight)));
}

bool ViewController::RotateTo(int orientation) {
    if (!ShouldAutorotateToInterfaceOrientation(orientation)) return false;
    const int from = mOrientation;
    // With RotateTo(3) from 1, this hook still reads orientation 1; the later hook is passed 1 and
    // reads 3.
    WillRotateToInterfaceOrientation(orientation, 0.3);
    mOrientation = orientation;
    DidRotateFromInterfaceOrientation(from);
    return true;
}

void ViewController::DidReceiveMemoryWarning() {
    // Tests mView itself, since GetView would load a view only to drop it.
    if (mView && !mView->GetWindow()) {
        SetView(nullptr);
        ViewDidUnload();
    }
}

void ViewController::PresentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller || mModal || controller.get() == this) return;
    std::shared_ptr<View> own = GetView();
    Window* window = own ? own->GetWindow() : nullptr;
    std::shared_ptr<View> shown = controller->GetView();
    if (!window || !shown) return;
    mModal = controller;
    controller->mpParent = this;
    controller->ViewWillAppear(animated);
    ViewWillDisappear(animated);
    shown->SetFrame(window->Bounds());
    window->AddSubview(shown);
    own->RemoveFromSuperview();
    ViewDidDisappear(animated);
    controller->ViewDidAppear(animated);
}

void ViewController::DismissModalViewController(bool animated) {
    // Asked of the presented controller, the dismissal is its parent's.
    if (!mModal && mpParent) {
        mpParent->DismissModalViewController(animated);
        return;
    }
    if (!mModal) return;
    const std::shared_ptr<ViewController> modal = mModal;  // lives through the hooks
    std::shared_ptr<View> shown = modal->GetView();
    Window* window = shown ? shown->GetWindow() : nullptr;
    modal->ViewWillDisappear(animated);
    ViewWillAppear(animated);
    std::shared_ptr<View> own = GetView();  // loaded again if a memory warning unloaded it
    // Index 0 puts the presenter's view beneath the modal one, which is still in the window.
    if (window && own) window->InsertSubview(own, 0);
    if (shown) shown->RemoveFromSuperview();
    modal->ViewDidDisappear(animated);
    ViewDidAppear(animated);
    // Cleared after the hooks, so they still see the pair, and a presentation this controller
    // starts in one is refused.
    modal->mpParent = nullptr;
    mModal.reset();
}

}  // namespace QZ::Platform::UI
