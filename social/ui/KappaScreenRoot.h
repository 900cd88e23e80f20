#pragma once
// What the social screens ask of the root controller that shows them: its geometry, its view for
// overlays, the badge and the routes to other screens. The root implements it and hands itself to
// the screens it makes, so a screen's tests can stand in for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/View.h"
#include "social/core/IKAPPAUIMainViewController.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;
class SocialUser;
class KAPPA_MyProfile;
class KAPPA_GmailLoginViewControllerDelegate;

class IKappaScreenRoot {
public:
    virtual ~IKappaScreenRoot() = default;

    // 0 phone portrait, 1 phone landscape, 2 tablet, 3 universal.
    virtual int32_t getKAPPAUIMode() = 0;
    virtual UI::Rect getMainRect() = 0;
    virtual double getNavBarHeight() = 0;
    virtual double getCatBarHeight() = 0;
    // The tablet's background column follows the content down to y; answers its bottom.
    virtual double resizeBGImage(double y) = 0;
    // A view laid over the screens, below the popups.
    virtual void addSubview(const std::shared_ptr<UI::View>& view) = 0;
    // The category bar's (or the logo's) badge from the broker's invitation count.
    virtual void updateNewsBadgeCounter() = 0;
    virtual void goToFriendProfile(std::shared_ptr<SocialUser> user) = 0;
    // What the friends screen asks besides: the sign-in-required popup, the Gmail login form,
    // the interface's text colour and the composers (recipient and text may be nil).
    virtual void showPopupRequiredSignIn() {}
    virtual void showGmailLoginView(KAPPA_GmailLoginViewControllerDelegate*) {}
    virtual void closeGmailLoginView() {}
    virtual UI::Color getCustomTextColor() { return kDefaultInterfaceTextColor; }
    virtual void openSMSClient(const std::optional<std::string>&, const std::optional<std::string>&) {}
    virtual void openEmailClient(const std::optional<std::string>&, const std::optional<std::string>&) {}
    // Whether the device's composers can send.
    virtual bool canSendText() { return false; }
    virtual bool canSendMail() { return false; }
    // The screen shown before the current one.
    virtual void goBackToPreviousScreen() {}
    // What the profile screens ask besides: the settings of a profile, the friends (with the list
    // of friends forced), leaving to the game, and the navigation bar's disabled overlay that a
    // popup shows over the bar on the tablet (none elsewhere).
    virtual void goToProfileSettings(std::shared_ptr<KAPPA_MyProfile>) {}
    virtual void goToFriends() {}
    virtual void goToFriendsWithForceToMyFriends(bool) {}
    virtual void exitAndGoToGamePlay() {}
    virtual std::shared_ptr<UI::View> getNavBarDisabledOverlay() { return nullptr; }
};

}  // namespace QZ::Social
