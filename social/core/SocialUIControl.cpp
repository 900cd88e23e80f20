// The game's control of the social interface: the root made on demand over the game's window,
// the floating logo's placement, opening and leaving, the logo messages, the forced sign-in
// screen and the module's language.

#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

constexpr const char* kDynamicLogoMessage = "nimbus_logo_dynamic";
constexpr int32_t kNoDisplayNameText = 395;

}  // namespace

// Makes the root once and returns the same one afterwards. Without a factory, or when the factory
// makes nothing, the result is null, so callers test it; a later call then tries again.
IKAPPAUIMainViewController* SocialContext::CreateKappaUIMainViewController() {
    if (!mKappaUIMainViewController && mKappaUIRootFactory) {
        mKappaUIMainViewController = mKappaUIRootFactory(*this);
        if (mKappaUIMainViewController) mKappaUIMainViewController->setGameWindow(mGameWindow);
    }
    return mKappaUIMainViewController.get();
}

void SocialContext::SetNimbusGameWindow(std::shared_ptr<QZ::Platform::UI::Window> window) {
    // The window is kept even when there is no root yet, because CreateKappaUIMainViewController
    // hands it to the root it makes later.
    mGameWindow = std::move(window);
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController()) root->setGameWindow(mGameWindow);
}

void SocialContext::SetKappaUIMode(int32_t mode) {
    if (IKAPPAUIMainViewController* root = CreateKappaUIMainViewController()) root->setKAPPAUIMode(mode);
}

void SocialContext::SetNimbusLogoExpandedPosition(int32_t position) {
    if (IKAPPAUIMainViewController* root = CreateKappaUIMainViewController()) root->setLogoExpandedPosition(position);
}

void SocialContext::SetNimbusLogoOrientation(int32_t orientation) {
    // Stored as well as passed on: ShowNimbusUI gives the stored value to the root each time it
    // shows the logo or the full interface.
    mLogoOrientation = orientation;
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController()) root->changeLogoOrientation(orientation, false);
}

// Shows either the floating logo alone or the full interface, and a landing link that is not empty
// forces the latter even when fullExpand is false. False is returned only when the server has
// disabled the logo; true does not prove that anything is visible, since it is also returned when
// no root could be made.
bool SocialContext::ShowNimbusUI(int32_t position, int32_t mode, const std::optional<QZ::Platform::UI::Color>& colour,
                                 bool fullExpand, const std::optional<std::string>& landingURL, float offsetX,
                                 float offsetY) {
    IKAPPAUIMainViewController* root = CreateKappaUIMainViewController();
    const QZ::Platform::UI::Color textColour = colour.value_or(kDefaultInterfaceTextColor);
    // The colour is kept in the context even without a root. Colour and mode are also applied
    // before the test for a disabled logo, so a call that returns false has still changed them.
    SetCustomTextColor(textColour);
    if (root) {
        root->setCustomTextColor(textColour);
        root->setKAPPAUIMode(mode);
    }
    const bool landing = landingURL && !landingURL->empty();
    const bool logoOnly = !fullExpand && !landing;
    // The server's switch stops the logo on its own only. A call for the full interface or a
    // landing link goes on, and the game gets event 124 just for the refused logo.
    if (logoOnly && IsNimbusLogoDisabled()) {
        mListeners.VELD_NotifyGame(SocialEvent(124), 0,
                                   MakeErrorDict("", "", "-1012", "Nimbus has been disabled by the server", ""));
        return false;
    }
    if (!root) return true;
    if (logoOnly) {
        // The offset is given for the same position that the logo is shown at, so the three calls
        // have to use one value.
        root->showLogoButton(position);
        root->setLogoOffset(position, offsetX, offsetY);
        root->setLogoPosition(position);
        root->setShowNimbusUIFirstTimeOrientation(mLogoOrientation);
        root->setShowUIFullExpand(false);
        return true;
    }
    root->setLogoPosition(position);
    root->setShowNimbusUIFirstTimeOrientation(mLogoOrientation);
    root->setShowUIFullExpand(true);
    // Done for a landing only, and before the logo press opens the interface, so that the target
    // screen does not start from friend ids cached earlier.
    if (landing) ClearCachedFriendIds();
    root->kappaLogoPressed();
    if (landing) root->landOnKAPPAScreen(*landingURL);
    return true;
}

void SocialContext::HideNimbusUI() {
    ExitNimbusUI();
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController()) root->hideKappaLogo();
}

// The result is 1 even when there is no root to leave, so it tells the caller nothing about
// whether the interface was open.
int SocialContext::ExitNimbusUI() {
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController()) root->exitAndGoToGamePlay();
    return 1;
}

bool SocialContext::IsLogoMessageDisplaying() {
    IKAPPAUIMainViewController* root = GetKappaUIMainViewController();
    return root && root->isLogoMessageShowing();
}

// True means that a message was showing and was told to close; with no root or no message nothing
// is called.
bool SocialContext::DismissNimbusMessage() {
    IKAPPAUIMainViewController* root = GetKappaUIMainViewController();
    if (!root || !root->isLogoMessageShowing()) return false;
    root->closeLogoMessage();
    return true;
}

int SocialContext::TriggerGlobalNimbusMessage() {
    if (IKAPPAUIMainViewController* root = CreateKappaUIMainViewController()) root->triggerGlobalLogoMessage();
    return -1;
}

// The result is -1 on every path, so it cannot be used to tell whether a message was shown or to
// follow a request.
int SocialContext::TriggerNimbusMessage(const std::string& messageName,
                                        const std::optional<Fdn::Dictionary>& overrideValues) {
    IKAPPAUIMainViewController* root = CreateKappaUIMainViewController();
    if (!root) return -1;
    std::optional<Fdn::Dictionary> tokens;
    if (overrideValues) {
        // Each key is wrapped in percent signs to match the placeholders of the message text: the
        // key "SCORE" becomes "%SCORE%". Missing overrides reach the root as no dictionary at all,
        // while an empty dictionary stays an empty one.
        tokens.emplace();
        for (const auto& [key, value] : overrideValues->Entries()) {
            std::string token = "%";
            token += key.ToText();
            token += '%';
            tokens->Set(token, value);
        }
    }
    root->triggerLogoMessage(messageName, tokens);
    return -1;
}

// Builds the default replacements, with a fallback for each. A user who is not signed in, or has
// no display name, gets text 395, and the name stays empty only if that text cannot be had either.
// A missing or empty game name becomes "Game".
Fdn::Dictionary SocialContext::DynamicLogoMessageTokens() {
    std::string displayName;
    if (IsNimbusUserSignedIn())
        if (const std::shared_ptr<SocialUser> user = GetNimbusCurrentUser(); user && user->displayname)
            displayName = *user->displayname;
    if (displayName.empty())
        if (KAPPA_StringManager* texts = sharedStringManager()) displayName = texts->getStringWithKey(kNoDisplayNameText);
    std::string gameName = GetGameName().value_or("");
    if (gameName.empty()) gameName = "Game";
    Fdn::Dictionary tokens;
    tokens.Set("%DISPLAYNAME%", displayName);
    tokens.Set("%GAMENAME%", gameName);
    return tokens;
}

int32_t SocialContext::GetDynamicLogoMessages(const std::optional<Fdn::Dictionary>& replacements) {
    // Given replacements take the place of the default tokens as a whole and are not merged with
    // them. They are also passed on as they are, so their keys must already carry the percent
    // signs that TriggerNimbusMessage would add.
    return GetLogoMessages(kDynamicLogoMessage, replacements ? *replacements : DynamicLogoMessageTokens());
}

bool SocialContext::IsDynamicNimbusLogo(const std::optional<std::string>& name) {
    return name && *name == kDynamicLogoMessage;
}

void SocialContext::UpdateLastGlobalLogoMessageId() {
    if (QZMTX_KAPPAData* cache = GetKappaData()) cache->updateLastGlobalLogoMessageId();
}

int32_t SocialContext::QueueGetLogoMessages(const std::string& messageType, int32_t requestId) {
    CheckMTXController();
    // The type is encoded so that a "&" or "=" inside it stays part of the value. The parameters
    // go into the controller's dictionary before the state is added, so they are in place when the
    // request is queued.
    mController->paramsDictionary.Set("params", "messageType=" + stringURLEncode(messageType));
    mController->addState(CoreRequestKind::kGetLogoMessages, requestId);
    return requestId;
}

// Opens the sign-in screen only from the state where the logo is showing and the interface is
// closed. False means that nothing was changed: the user is signed in or signing in, there is no
// root, the logo is hidden, or the interface is already open.
bool SocialContext::ForceShowLoginUI() {
    if (IsNimbusUserSignedIn() || IsLoginInProgress()) return false;
    IKAPPAUIMainViewController* root = GetKappaUIMainViewController();
    if (!root || !root->isLogoButtonShowing() || root->isKAPPAUIShowing()) return false;
    // The press opens the interface first, and the registration screen is then shown inside it.
    root->kappaLogoPressed();
    root->showRegistrationUI();
    return true;
}

void SocialContext::SetCoreLanguage(const std::optional<std::string>& languageCode) {
    CheckMTXController();
    const std::string language = languageCode.value_or("en");
    if (QZMTX_KAPPAData* cache = GetKappaData()) {
        cache->setLogoMessageLanguage(language);
        if (IsNimbusUserSignedIn()) {
            // Read before the new language is set, or the comparison below would never find a
            // change. With "en" before and "fr" now, the update dates are reset so that data
            // fetched in the old language does not count as current; setting "en" again keeps
            // them.
            const OptText previous = cache->getFeedsLanguage();
            cache->setFeedsLanguage(language);
            if (previous != language && mpDataManager) mpDataManager->resetUpdateDates();
        }
    }
    // The language can be set before any user info exists, so an otherwise default record is made
    // to hold it.
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    mCoreUserInfo->m_LangCode = language;
    // Comes last, when the user info already holds the new language.
    ResetTextLanguage();
}

}  // namespace QZ::Social
