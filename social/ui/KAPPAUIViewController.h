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
    // The holder of the table (the screen's view itself when null) and the table inside it end
    // where the placed screen stops being seen: the root's bottom in landscape, where the screen
    // starts 22 points above the window. Views here do not follow their holder's size by
    // themselves, so a table kept at its nib's height would run past the window.
    void FitTableToScreen(UI::View* content, UI::View* table);

    KAPPAUIMainViewController* mRootControllerDelegate = nullptr;
};

}  // namespace QZ::Social
