#pragma once
// The root controller as one social screen sees it in a test: a 320x480 window of its own, the
// UI mode, a 44-point navigation bar, popups in the window, and the calls it was asked to make.
// A test derives from it to record or answer more.

#include <memory>
#include <string>
#include <vector>

#include "social/ui/KappaPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZTest {

struct KappaScreenHost : QZ::Social::IKappaScreenRoot, QZ::Social::IKappaPopupHost {
    using Rect = QZ::Platform::UI::Rect;

    explicit KappaScreenHost(int32_t screen) : currentScreen(screen) {}
    int32_t getKAPPAUIMode() override { return mode; }
    Rect getMainRect() override { return Rect::Make(0, 0, 320, 480); }
    double getNavBarHeight() override { return 44; }
    double getCatBarHeight() override { return 49; }
    double resizeBGImage(double y) override { return y; }
    void addSubview(const std::shared_ptr<QZ::Platform::UI::View>& view) override { window->AddSubview(view); }
    void updateNewsBadgeCounter() override {}
    void goToFriendProfile(std::shared_ptr<QZ::Social::SocialUser>) override {}
    // The popups' host.
    QZ::Platform::UI::View& PopupParentView() override { return *window; }
    Rect getLoadingPopupRect(const Rect& frame) override { return frame; }
    void disableButtonsWhileLoading() override {}
    void closePopupMessage() override {}
    void closePopupErrorMessage() override {}
    QZ::Social::KAPPA_PopupErrorDelegate* RootPopupDelegate() override { return nullptr; }
    bool isRegUIShowing() override { return false; }
    int32_t getRegCurrentScreen() override { return 0; }
    int32_t getCurrentScreen() override { return currentScreen; }
    void LogTrackingEvent(int32_t, int32_t, const std::string&, int32_t, const std::string&) override {}

    int32_t mode = 0;
    int32_t currentScreen;
    std::shared_ptr<QZ::Platform::UI::Window> window =
        std::make_shared<QZ::Platform::UI::Window>(Rect::Make(0, 0, 320, 480));
    std::vector<std::string> calls;
};

}  // namespace QZTest
