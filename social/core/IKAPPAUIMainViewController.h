#pragma once
// What the social core drives of the social interface's root controller. social/ui implements
// it and installs a factory on the social context at start-up; the core makes the one root the
// first time it needs it, so the core links nothing of the screens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value/Value.h"
#include "platform/uikit/View.h"

namespace QZ::Social {

class SocialContext;

// The interface's text colour when the game gives none: a light grey, so links and hints read
// at a contrast of at least 4.5 on the screens' dark navy.
inline constexpr QZ::Platform::UI::Color kDefaultInterfaceTextColor{0.8, 0.8, 0.8, 1};

class IKAPPAUIMainViewController {
public:
    virtual ~IKAPPAUIMainViewController() = default;

    // Set-up: the game's window the interface shows over, the UI mode (the game passes 1), the
    // logo's expanded position and orientation, the text colour, the first opening's orientation,
    // and whether opening shows the full interface instead of the logo alone.
    virtual void setGameWindow(std::shared_ptr<QZ::Platform::UI::Window> window) = 0;
    virtual void setKAPPAUIMode(int32_t mode) = 0;
    virtual void setLogoExpandedPosition(int32_t position) = 0;
    virtual void changeLogoOrientation(int32_t orientation, bool onlyLogo) = 0;
    virtual void setCustomTextColor(const QZ::Platform::UI::Color& colour) = 0;
    virtual void setShowNimbusUIFirstTimeOrientation(int32_t orientation) = 0;
    virtual void setShowUIFullExpand(bool fullExpand) = 0;

    // The floating logo.
    virtual void showLogoButton(int32_t position) = 0;
    virtual void setLogoOffset(int32_t position, float offsetX, float offsetY) = 0;
    virtual void setLogoPosition(int32_t position) = 0;
    virtual void hideKappaLogo() = 0;
    virtual bool isLogoButtonShowing() = 0;
    // A tap on the logo: opens the interface.
    virtual void kappaLogoPressed() = 0;

    virtual bool isKAPPAUIShowing() = 0;
    // Opens the route of a "redirozo://" link, or keeps it while a sign-in runs.
    virtual void landOnKAPPAScreen(const std::string& link) = 0;
    virtual void exitAndGoToGamePlay() = 0;
    virtual void showRegistrationUI() = 0;

    // Logo messages.
    virtual bool isLogoMessageShowing() = 0;
    virtual void closeLogoMessage() = 0;
    virtual void triggerGlobalLogoMessage() = 0;
    virtual void triggerLogoMessage(const std::string& messageName,
                                    const std::optional<QZ::Platform::Foundation::Dictionary>& overrideValues) = 0;

    // The invitations batch when a user is signed in (the badge refresh).
    virtual void fetchInvites() = 0;
    // The application became active, or resigns active.
    virtual void resume() = 0;
    virtual void pause() = 0;
};

using KappaUIRootFactory = std::function<std::unique_ptr<IKAPPAUIMainViewController>(SocialContext&)>;

}  // namespace QZ::Social
