#pragma once
// View controllers: a view made lazily (from the nib of the controller's nib name, or a plain
// view), life-cycle and rotation hooks, modal presentation in the presenter's window, and memory
// warnings, which unload a view that is in no window.

#include <memory>
#include <string>

#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"

namespace QZ::Platform::UI {

// A responder after its view: touches its view does not handle come to it, then go on to the
// view's superview.
class ViewController : public NibOwner, public Responder {
public:
    ViewController(Application& application, std::string nibName = "");
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    virtual const char* ClassName() const { return "ViewController"; }
    Application& App() { return mApplication; }

    // Loads the view on first use; null when its nib failed (see LoadError).
    std::shared_ptr<View> GetView();
    bool IsViewLoaded() const { return mView != nullptr; }
    const std::string& LoadError() const { return mLoadError; }

    virtual void ViewDidLoad() {}
    virtual void ViewDidUnload() {}
    virtual void ViewWillAppear(bool) {}
    virtual void ViewDidAppear(bool) {}
    virtual void ViewWillDisappear(bool) {}
    virtual void ViewDidDisappear(bool) {}
    // Portrait only by default.
    virtual bool ShouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    virtual void WillRotateToInterfaceOrientation(int, double) {}
    virtual void DidRotateFromInterfaceOrientation(int) {}
    // Asks, then turns: false when the controller refuses the orientation.
    bool RotateTo(int orientation);
    int InterfaceOrientation() const { return mOrientation; }
    // By default: the view is unloaded when it is in no window.
    virtual void DidReceiveMemoryWarning();

    // Modal presentation: the presented controller's view covers the presenter's window and the
    // presenter's view leaves it until the dismissal.
    void PresentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    void DismissModalViewController(bool animated);
    ViewController* ModalViewController() const { return mModal.get(); }
    ViewController* ParentViewController() const { return mpParent; }

    Responder* NextResponder() const override { return mView ? mView->Superview() : nullptr; }

    // NibOwner: none by default.
    bool SetOutlet(const std::string&, const std::shared_ptr<View>&) override { return false; }
    Control::Action ActionNamed(const std::string&) override { return nullptr; }

protected:
    // A plain full-screen view, or the nib's.
    virtual void LoadView();
    void SetView(std::shared_ptr<View> view);
    ViewRegistry& Registry() { return mRegistry; }

private:
    Application& mApplication;
    std::string mNibName;
    std::shared_ptr<View> mView;
    std::string mLoadError;
    ViewRegistry mRegistry;
    std::shared_ptr<ViewController> mModal;
    ViewController* mpParent = nullptr;
    int mOrientation = 1;
};

}  // namespace QZ::Platform::UI
