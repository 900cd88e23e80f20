/*
 * Loads a server message into a web view and passes the button press on to a delegate. Each
 * appearance registers one observer and then asks the broker for the message; the answer comes
 * back as a notification, which fills the web view and ends the observing. Closing the screen or
 * destroying the object ends it too, since the observer's callback holds a bare pointer to the
 * dialog.
 */
#include "social/ui/KAPPA_NimbusDisabledDialog.h"

#include "platform/foundation/FoundationContext.h"

namespace QZ::Social {

namespace {
constexpr const char* kMessageNotification = "DM_FETCH_NIMBUS_DISABLED_MSG";
}

std::unique_ptr<KAPPA_NimbusDisabledDialog> KAPPA_NimbusDisabledDialog::initFromNib(
    SocialContext& context, UI::Application& application, KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups,
    KAPPA_NimbusDisabledDialogDelegate* delegate) {
    auto dialog = std::make_unique<KAPPA_NimbusDisabledDialog>(context, application, broker, popups, delegate);
    // Asking for the view here means that a nib that fails to load gives null, not a dialog with
    // nothing to show.
    if (!dialog->GetView()) return nullptr;
    return dialog;
}

KAPPA_NimbusDisabledDialog::KAPPA_NimbusDisabledDialog(SocialContext& context, UI::Application& application,
                                                       KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups,
                                                       KAPPA_NimbusDisabledDialogDelegate* delegate)
    : KAPPAUIViewController(context, application, kNibName), mBroker(broker), mpPopups(popups), mDelegate(delegate) {
    mBindings.Outlet("mUserFeedbackText", mUserFeedbackText);
    mBindings.Outlet("mBackToGame", mBackToGame);
    mBindings.Action("backToGamePressed:", [this](UI::Control&) { backToGamePressed(); });
}

KAPPA_NimbusDisabledDialog::~KAPPA_NimbusDisabledDialog() { removeDataManagerObservers(); }

void KAPPA_NimbusDisabledDialog::ViewWillAppear(bool animated) {
    KAPPAUIViewController::ViewWillAppear(animated);
    if (mBackToGame) mBackToGame->SetTitle(Text(kReturnToGameText));
    // Appearing again before an answer came would otherwise leave two observers for one answer.
    // Observing starts before the request, so an answer posted at once is still heard.
    removeDataManagerObservers();
    App().Foundation().Notifications().AddObserver(
        this, kMessageNotification, [this](const Fdn::Notification& notification) { handleMessageReceived(notification); });
    mBroker.fetchNimbusDisabledMessage();
}

void KAPPA_NimbusDisabledDialog::handleMessageReceived(const Fdn::Notification& notification) {
    const Fdn::Value& message = notification.mUserInfo["fetchNimbusDisabledMessage"];
    // A missing, empty or non-text message leaves the web view as it is. The base address lets
    // relative references in the HTML find files among the app's resources.
    if (message.IsString() && !message.String().empty() && mUserFeedbackText)
        mUserFeedbackText->LoadHtmlString(message.String(),
                                          "file://" + App().Foundation().MainBundle().ResourcePath() + "/");
    removeDataManagerObservers();
}

void KAPPA_NimbusDisabledDialog::closingView() {
    KAPPAUIViewController::closingView();
    if (mpPopups) mpPopups->closePopupMessage();
    removeDataManagerObservers();
}

void KAPPA_NimbusDisabledDialog::removeDataManagerObservers() {
    App().Foundation().Notifications().RemoveObservers(this, kMessageNotification);
}

void KAPPA_NimbusDisabledDialog::backToGamePressed() {
    if (mDelegate) mDelegate->backToGamePressed();
}

void KAPPA_NimbusDisabledDialog::resetDialogContent() {
    if (mUserFeedbackText) mUserFeedbackText->LoadHtmlString("", "");
}

}  // namespace QZ::Social
