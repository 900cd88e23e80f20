#pragma once
// The base of every screen shown in the social interface's root view: the hooks the root
// controller calls as screens are switched, paused, resumed, updated and rotated.

#include <string>

#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class KAPPAUIMainViewController;

class KAPPAUIViewController : public KappaViewController {
public:
    using KappaViewController::KappaViewController;

    // The navigation bar's title when the interface is shown again.
    virtual std::string getNavTitle() { return ""; }
    // On every switch to the screen; the root is not owned.
    virtual void setRootControllerDelegate(KAPPAUIMainViewController* root) { mRootControllerDelegate = root; }
    KAPPAUIMainViewController* rootControllerDelegate() const { return mRootControllerDelegate; }
    // After the screen's view was placed and shown.
    virtual void openingView() {}
    // Another screen replaces it: its view leaves the root view.
    virtual void closingView() {
        if (IsViewLoaded()) GetView()->RemoveFromSuperview();
    }
    virtual void pausingView() {}
    virtual void resumingView() {}
    virtual void updateView() {}
    virtual void reloadData() {}
    virtual void orientationChanged() {}

protected:
    KAPPAUIMainViewController* mRootControllerDelegate = nullptr;
};

}  // namespace QZ::Social
