#pragma once
// The screen shown instead of the social interface while the server has switched the platform
// off: the server's HTML message, fetched through the data broker, and a button back to the game.

#include <memory>

#include "platform/uikit/WebView.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/ui/KAPPAUIViewController.h"
#include "social/ui/KappaPopups.h"

namespace QZ::Social {

class KAPPA_NimbusDisabledDialogDelegate {
public:
    virtual ~KAPPA_NimbusDisabledDialogDelegate() = default;
    virtual void backToGamePressed() = 0;
};

class KAPPA_NimbusDisabledDialog final : public KAPPAUIViewController {
public:
    static constexpr const char* kNibName = "KAPPA_NimbusDisabledDialog";
    static constexpr int32_t kReturnToGameText = 231;

    // Loads the view at once; the delegate, broker and popup manager are not owned.
    static std::unique_ptr<KAPPA_NimbusDisabledDialog> initFromNib(SocialContext& context, UI::Application& application,
                                                                   KAPPA_DataManager& broker,
                                                                   KAPPA_PopupMessageManager* popups,
                                                                   KAPPA_NimbusDisabledDialogDelegate* delegate);
    KAPPA_NimbusDisabledDialog(SocialContext& context, UI::Application& application, KAPPA_DataManager& broker,
                               KAPPA_PopupMessageManager* popups, KAPPA_NimbusDisabledDialogDelegate* delegate);
    ~KAPPA_NimbusDisabledDialog() override;
    const char* ClassName() const override { return "KAPPA_NimbusDisabledDialog"; }

    void ViewWillAppear(bool animated) override;
    void closingView() override;
    void handleMessageReceived(const Fdn::Notification& notification);
    void removeDataManagerObservers();
    void backToGamePressed();
    // The player left the social interface: the message goes.
    void resetDialogContent();

    std::shared_ptr<UI::WebView> mUserFeedbackText;
    std::shared_ptr<UI::Button> mBackToGame;

private:
    KAPPA_DataManager& mBroker;
    KAPPA_PopupMessageManager* mpPopups;
    KAPPA_NimbusDisabledDialogDelegate* mDelegate;
};

}  // namespace QZ::Social
