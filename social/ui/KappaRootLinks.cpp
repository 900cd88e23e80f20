// The root controller's deep links ("redirozo://") and the invitations by SMS and mail through
// the platform's composers.
#include "platform/services/Services.h"
#include "platform/uikit/Device.h"
#include "social/core/CoreText.h"
#include "social/ui/KAPPAUIMainViewController.h"

namespace QZ::Social {

namespace {

constexpr const char* kMakerLogoUrl = "http://www.zorbmq.example/prodsearch/images/logo.gif";
constexpr const char* kMakerName = "zorbmq";

}  // namespace

// Shows the UI first if it is hidden, so the page has somewhere to land. An empty link, which
// logoMessageButtonPressed passes for a message without an action link, goes to add friends at
// once, even during a login.
void KAPPAUIMainViewController::landOnKAPPAScreen(const std::string& link) {
    if (!isKAPPAUIShowing()) showKAPPAUI();
    if (link.empty()) {
        goToAddFriends();
        return;
    }
    // During a login with no current controller the link is parked in mLandingPageURL instead of
    // opened; a second link parked there replaces the first.
    if (!mCore.VELD_IsLoginInProgress() || mCurrentViewController) handleLandOnKAPPAScreen(link);
    else mLandingPageURL = link;
}

void KAPPAUIMainViewController::handleLandOnKAPPAScreen(const std::string& link) {
    const std::string decoded = stringURLDecode(link);
    if (decoded == "redirozo://feeds/updates") goToNewsFeed();
    else if (decoded == "redirozo://feeds/invites") goToNewsFeedInvites();
    else if (decoded == "redirozo://friends/myfriends") goToFriendsWithForceToMyFriends(true);
    else if (decoded == "redirozo://friends/addfriends") goToAddFriends();
    else if (decoded == "redirozo://profile/myprofile") goToProfile();
    else if (decoded == "redirozo://profile/settings") goToProfileSettings(nullptr);
    else if (decoded == "redirozo://login") mCore.IsNimbusUserSignedIn() ? goToFriends() : showRegistrationUI();
    else goToAddFriends();
}

// Wraps the same texts, 390 and 356, that openSMSClient joins with a line break.
std::string KAPPAUIMainViewController::BuildJoinInviteHTML() {
    return std::string(" <!DOCTYPE html><html><head><title></title></head><body><h1>") + Text(390) + "</h1><p>" +
           Text(356) + "</p><p><img src=\"" + kMakerLogoUrl + "\" alt=\"" + kMakerName + "\"></p></body> ";
}

void KAPPAUIMainViewController::PresentComposer(const std::shared_ptr<QZ::Platform::Services::Composer>& composer) {
    // Stays set until ComposerDidFinish, which also hides the status bar shown here.
    composingMailorSMS = true;
    App().SetStatusBarHidden(false);
    PresentModalViewController(composer, true);
    if (mKAPPAUIMode == kIpad) GetView()->SetFrame(getMainRect());
}

void KAPPAUIMainViewController::openSMSClient(const std::optional<std::string>& recipient,
                                              const std::optional<std::string>& message) {
    // The null test must come first. Leaving here keeps composingMailorSMS unset, as no composer
    // will finish to clear it.
    if (!mServices.mComposers || !mServices.mComposers->CanSendText()) {
        mPopupManager->showPopupErrorMessage(Text(78), Text(342), this, Text(60), std::nullopt, 1);
        return;
    }
    auto composer = std::make_shared<QZ::Platform::Services::SmsComposer>(App(), this);
    // A contact without a number gives an empty text: the composer then opens without a recipient.
    if (recipient && !recipient->empty()) composer->SetRecipients({*recipient});
    // Without a text the invitation goes as plain text: a message has no markup.
    composer->SetBody(message ? *message : Text(390) + "\n" + Text(356));
    PresentComposer(composer);
}

void KAPPAUIMainViewController::openEmailClient(const std::optional<std::string>& address,
                                                const std::optional<std::string>& message) {
    if (!mServices.mComposers || !mServices.mComposers->CanSendMail()) {
        mPopupManager->showPopupErrorMessage(Text(78), Text(343), this, Text(60), std::nullopt, 1);
        return;
    }
    auto composer = std::make_shared<QZ::Platform::Services::MailComposer>(App(), this);
    composer->SetSubject(Text(411));
    if (address && !address->empty()) composer->SetRecipients({*address});
    // Only an absent message selects the built-in page; a present but empty one is sent as an
    // empty body.
    composer->SetBody(message ? *message : BuildJoinInviteHTML(), true);
    PresentComposer(composer);
}

void KAPPAUIMainViewController::ComposerDidFinish(UI::ViewController& composer, int result) {
    // Compares the characters of the name, not pointers. Whatever is not an SmsComposer is handled
    // as mail.
    const bool sms = std::string_view(composer.ClassName()) == "SmsComposer";
    composingMailorSMS = false;
    DismissModalViewController(true);
    App().SetStatusBarHidden(true);
    // Each composer has its own result codes, so the number means nothing until the kind is known.
    const bool failed = sms ? result == QZ::Platform::Services::SmsComposer::kFailed
                            : result == QZ::Platform::Services::MailComposer::kFailed;
    if (failed) mPopupManager->showPopupErrorMessage(1);
    std::shared_ptr<UI::View> view = GetView();
    // After mail only the iPad mode resets the frame; after SMS every mode does.
    if (!sms) {
        if (mKAPPAUIMode == kIpad) view->SetFrame(getMainRect());
    } else if (IsLandscapeLayout()) {
        const UI::Rect frame = view->Frame();
        // In landscape a 480 by 320 frame gets getMainRect(), while a 320 by 480 or square one
        // gets the screen's bounds.
        view->SetFrame(frame.size.width > frame.size.height ? getMainRect() : UI::Screen::Bounds());
    } else {
        view->SetFrame(getMainRect());
    }
}

}  // namespace QZ::Social
