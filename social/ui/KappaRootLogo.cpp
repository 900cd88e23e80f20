// The root controller's floating logo over the game's window (offsets, corners, turning with the
// game, presses) and its messages: the server's global and named ones, the local welcome back,
// signed-in and password reminder, events 131 to 133 and their telemetry.
#include <cmath>

#include "platform/foundation/FoundationContext.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Device.h"
#include "social/core/Banner.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/PictureImageCache.h"
#include "social/ui/KAPPAUIMainViewController.h"

namespace QZ::Social {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMessagePad = 20;
constexpr const char* kWelcomeBackType = "nimbus_logo_welcomeback";

}  // namespace

std::string KAPPAUIMainViewController::getLogoPositionName(int32_t position) {
    switch (position) {
    case 0: return "NIMBUS_LOGO_POSITION_TOP_LEFT";
    case 1: return "NIMBUS_LOGO_POSITION_TOP_RIGHT";
    case 2: return "NIMBUS_LOGO_POSITION_BOTTOM_RIGHT";
    case 3: return "NIMBUS_LOGO_POSITION_BOTTOM_LEFT";
    case 4: return "NIMBUS_LOGO_POSITION_CUSTOM";
    default: return "Invalid NIMBUS_LOGO_POSITION";
    }
}

int32_t KAPPAUIMainViewController::getLogoShadowXOffset() const {
    if (originalLogoPos == 1 || originalLogoPos == 2) return 10;
    if (originalLogoPos == 0 || originalLogoPos == 3) return -10;
    return 0;
}

int32_t KAPPAUIMainViewController::getLogoShadowYOffset() const {
    if (originalLogoPos == 0 || originalLogoPos == 1) return 10;
    if (originalLogoPos == 2 || originalLogoPos == 3) return -10;
    return 0;
}

void KAPPAUIMainViewController::setCustomLogoIcon(const std::string& normal, const std::string& highlighted) {
    if (!normal.empty()) mLogoIconNormal = normal;
    if (!highlighted.empty()) mLogoIconHighlighted = highlighted;
}

// The floating logo: made once with its badge, then put on the game's window.
void KAPPAUIMainViewController::showLogoButton(int32_t position) {
    if (!mKAPPALogoIcon) {
        // A custom image that is missing gives way to the original, with a warning in any build.
        auto load = [this](const std::string& name, const char* state, const char* original) {
            if (auto image = App().ImageNamed(name)) return image;
            App().Foundation().Log().Always(std::string("Warning!!!!!! Custom Nimbus logo (") + state +
                                            ") image could not be loaded, please make sure image file \"" + name +
                                            "\" is included in the project. Switching to Original Nimbus logo image.");
            return App().ImageNamed(original);
        };
        const auto normal = load(mLogoIconNormal, "normal state", "logo_back_to_game_btn.png");
        const auto pressed = load(mLogoIconHighlighted, "pressed state", "logo_back_to_game_pressed.png");
        const double width = normal ? normal->Width() : 0, height = normal ? normal->Height() : 0;
        mKAPPALogoIcon = std::make_shared<UI::Button>(UI::Rect::Make(0, 0, width, height));
        mKAPPALogoIcon->SetImage(normal, UI::ControlState::kNormal);
        mKAPPALogoIcon->SetImage(pressed, UI::ControlState::kHighlighted);
        mKAPPALogoIcon->AddTarget(this, UI::ControlEvent::kTouchDown,
                                  [this](UI::Control&, uint32_t) { kappaLogoPressed(); });
        logoOriginalFrame = mKAPPALogoIcon->Frame();
        mKAPPALogoCounter = KAPPA_CounterView::counterViewFromNib(mContext);
        if (mKAPPALogoCounter) {
            static constexpr double kBadgeOrigins[4][2] = {{21, 0}, {-10, 0}, {-10, -3}, {20, -3}};
            const int32_t corner = position >= 0 && position < 4 ? position : 0;
            UI::Rect frame = mKAPPALogoCounter->Frame();
            frame.origin = {kBadgeOrigins[corner][0], kBadgeOrigins[corner][1]};
            mKAPPALogoCounter->SetFrame(frame);
            mKAPPALogoCounter->setLblValue(0);
            mKAPPALogoIcon->AddSubview(mKAPPALogoCounter);
            mKAPPALogoCounter->setLblValue(mBroker.fetchNewsInvitesBadgeCount());
        }
        if (mCore.IsNimbusUserSignedIn()) startUpdateInvitesBadgeCountTimer();
    }
    mKAPPALogoIcon->RemoveFromSuperview();
    mKAPPALogoIcon->SetHidden(false);
    if (mGameWindow) mGameWindow->AddSubview(mKAPPALogoIcon);
}

void KAPPAUIMainViewController::setLogoPosition(int32_t position) {
    mLogoPosition = originalLogoPos = position;
    if (!mKAPPALogoIcon) return;
    UI::Rect area = UI::Screen::Bounds();
    if (!isKAPPAUIShowing() && mKAPPALogoIcon->IsHidden() && IsLandscapeLayout()) area = getMainRect();
    const double W = area.size.width, H = area.size.height;
    const double w = logoOriginalFrame.size.width, h = logoOriginalFrame.size.height;
    const double ox = mLogoOffsetX, oy = mLogoOffsetY;
    double x = ox, y = oy;
    if (position == 1) x = W - w - ox;
    else if (position == 2) x = W - w - ox, y = H - h - oy;
    else if (position == 3) y = H - h - oy;
    mKAPPALogoIcon->SetFrame(UI::Rect::Make(x, y, w, h));
}

void KAPPAUIMainViewController::hideKappaLogo() {
    if (!mKAPPALogoIcon) return;
    mKAPPALogoIcon->RemoveFromSuperview();
    mKAPPALogoIcon.reset();
    mKAPPALogoCounter.reset();
    stopUpdateInvitesBadgeCountTimer();
    closeLogoMessage();
}

void KAPPAUIMainViewController::setLogoOffset(int32_t position, float offsetX, float offsetY) {
    const int32_t x = int32_t(offsetX), y = int32_t(offsetY);
    const int32_t ox = position == 4 ? x : x + 10, oy = position == 4 ? y : y + 1;
    const double w = mKAPPALogoIcon ? mKAPPALogoIcon->Frame().size.width : 0;
    const double h = mKAPPALogoIcon ? mKAPPALogoIcon->Frame().size.height : 0;
    double W = getScreenWidth(), H = getScreenHeight();
    // The iPad and universal modes turn: the smaller side bounds the logo in both directions.
    if (mKAPPAUIMode == kIpad || mKAPPAUIMode == kUniversal) W = H = std::min(W, H);
    mCore.CoreMainLog("setLogoOffset:" + getLogoPositionName(position) + " offsetX:" + std::to_string(x) +
                      " offsetY:" + std::to_string(y));
    if (ox < 0 || ox + w > W || oy < 0 || oy + h > H) {
        Fdn::Log& log = App().Foundation().Log();
        log.Always("Warning!!!!!! Nimbus logo position is out of bounds, switching it to " +
                   getLogoPositionName(position == 4 ? 0 : position) + " default position.");
        const int32_t left = position == 1 || position == 2 ? int32_t(W - (ox + w)) : ox;
        const int32_t top = position == 2 || position == 3 ? int32_t(H - (oy + h)) : oy;
        char bounds[160];
        std::snprintf(bounds, sizeof bounds,
                      "Logo rect bounds is (left=%d, top=%d, right=%d, bottom=%d), screensize is (w=%.2f, h=%.2f)", left,
                      top, int32_t(left + w), int32_t(top + h), W, H);
        log.Always(bounds);
        if (mKAPPAUIMode == kIpad || mKAPPAUIMode == kUniversal)
            log.Always("Note: If Nimbus UI mode is NIMBUS_UI_MODE_IPAD or NIMBUS_UI_MODE_UNIVERSAL, SDK uses the smallest "
                       "side of screen as both screen width and height, to ensure logo is not out of bounds in all "
                       "orientations.");
    } else {
        mLogoOffsetX = ox;
        mLogoOffsetY = oy;
    }
    if (position == 4 && !mLogoPositionExpandedAlreadySet)
        mLogoPositionExpanded = 2 * mLogoOffsetX >= getScreenWidth() ? 1 : 0;
}

void KAPPAUIMainViewController::changeLogoOrientation(int32_t orientation, bool onlyLogo) {
    if (!mKAPPALogoIcon) return;
    int32_t code = 0;
    double angle = 0;
    switch (mKAPPAUIMode) {
    case kPhonePortrait:
        if (orientation == 2) code = 2, angle = kPi;
        break;
    case kPhoneLandscape:
        if (orientation == 4) code = 3, angle = -kPi / 2;
        else code = 1, angle = kPi / 2;
        break;
    case kIpad:
    case kUniversal:
        if (orientation == 3) code = 1, angle = kPi / 2;
        else if (orientation == 4) code = 3, angle = -kPi / 2;
        else if (orientation == 2) code = 2, angle = kPi;
        break;
    default: return;
    }
    resetLogoFrame(code, angle, onlyLogo);
    if (mLogoMessageViewController)
        mLogoMessageViewController->placeLogoMessageAtAnchorPoint(getLogoMessageAnchorPoint(), kMessagePad,
                                                                  convertToPortraitLogoMessagePosition(), orientation,
                                                                  isKAPPAUIShowing());
}

// The corner and offsets stay those of the game's screen as the player sees it.
void KAPPAUIMainViewController::resetLogoFrame(int32_t code, double angle, bool) {
    mKAPPALogoIcon->SetTransform(UI::AffineTransform::Rotation(angle));
    double w = logoOriginalFrame.size.width, h = logoOriginalFrame.size.height;
    if (code == 1 || code == 3) std::swap(w, h);
    const UI::Rect screen = UI::Screen::Bounds();
    const double W = screen.size.width, H = screen.size.height, ox = mLogoOffsetX, oy = mLogoOffsetY;
    const int32_t corner = originalLogoPos == 4 ? 0 : originalLogoPos;
    // [code][corner]: the frame's origin.
    const UI::Point origins[4][4] = {
        {{ox, oy}, {W - w - ox, oy}, {W - w - ox, H - h - oy}, {ox, H - h - oy}},
        {{W - w - oy, ox}, {W - w - oy, H - h - ox}, {oy, H - h - ox}, {oy, ox}},
        {{W - w - ox, H - h - oy}, {ox, H - h - oy}, {ox, oy}, {W - w - ox, oy}},
        {{oy, H - h - ox}, {oy, ox}, {W - w - oy, ox}, {W - w - oy, H - h - ox}},
    };
    if (code < 0 || code > 3 || corner < 0 || corner > 3) return;
    // The frame of a turned view: its centre moves, its bounds keep the unturned size.
    const UI::Point origin = origins[code][corner];
    mKAPPALogoIcon->SetCenter({origin.x + w / 2, origin.y + h / 2});
}

void KAPPAUIMainViewController::kappaLogoPressed() {
    if (isKAPPAUIShowing()) return;
    mKAPPASource = mShowUIFullExpand ? "Game" : "Nimbus UI Button";
    LogTrackingEvent(80041, 15, mShowUIFullExpand ? "Game" : "Nimbus Corner Button", 0, "");
    const bool buttonUp = mLogoMessageViewController && mLogoMessageViewController->mButtonView &&
                          !mLogoMessageViewController->mButtonView->IsHidden();
    if (buttonUp) {
        // The logo presses the message's button.
        mLogoMessageViewController->button1Pressed();
    } else if (mBroker.fetchNewsInvitesBadgeCount() > 0) {
        landOnKAPPAScreen("redirozo://feeds/invites");
    } else {
        closeLogoMessage();
        showKAPPAUI();
    }
}

// Messages.

int32_t KAPPAUIMainViewController::logoMessageId() const {
    const auto message = currLogoMessage.As<LogoMessage>(LogoMessage::kClassName);
    return message ? message->m_messageId : 0;
}

Fdn::Value KAPPAUIMainViewController::LogoMessageType(const Fdn::Value& record) {
    const auto message = record.As<LogoMessage>(LogoMessage::kClassName);
    if (!message || !message->m_messageType) return Fdn::Value();
    if (*message->m_messageType == "nimbus_logo_dynamic") return Fdn::Value("nimbus_logo_message");
    return Fdn::Value(*message->m_messageType);
}

UI::Point KAPPAUIMainViewController::getLogoMessageAnchorPoint() {
    auto centre = [](const UI::Rect& r) { return UI::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; };
    if (isLogoButtonShowing()) return mKAPPALogoIcon->Center();
    // In every layout the bubble hangs from the category bar's logo: hung from the top bar's in
    // portrait it lay over the page's title.
    return centre(mCatLogoFrame);
}

int32_t KAPPAUIMainViewController::convertToPortraitLogoMessagePosition() {
    if (isKAPPAUIShowing() && IsPortraitLayout()) {
        // The category bar's logo lies below the page: the bubble rises from it, on its side.
        const UI::Point logo = getLogoMessageAnchorPoint();
        const bool right = 2 * logo.x >= getScreenWidth();
        const bool top = getScreenHeight() > 2 * logo.y;
        return top ? (right ? 1 : 0) : (right ? 2 : 3);
    }
    if (isKAPPAUIShowing()) return mRightNavBar ? 1 : 0;
    if (mLogoPosition != 4) return mLogoPosition;
    const bool right = 2 * mLogoOffsetX >= getScreenWidth();
    const bool top = getScreenHeight() > 2 * mLogoOffsetY;
    return top ? (right ? 1 : 0) : (right ? 2 : 3);
}

bool KAPPAUIMainViewController::BubbleRule(KAPPA_LogoMessageParams& params) {
    const bool universalLandscape = mKAPPAUIMode == kUniversal && Universal().isLandscape();
    if (isKAPPAUIShowing()) {
        params.mArrowStyle = mKAPPAUIMode == kPhonePortrait || (mKAPPAUIMode == kUniversal && !universalLandscape) ? 2 : 1;
        params.mParentView = GetView();
        params.mParentWindow.reset();
        return true;
    }
    if (!isLogoButtonShowing()) return false;
    params.mArrowStyle = mKAPPAUIMode == kPhoneLandscape || universalLandscape ? 1 : 2;
    params.mParentView.reset();
    params.mParentWindow = mGameWindow;
    return true;
}

void KAPPAUIMainViewController::PlaceLogoMessage(int32_t orientation, bool inside) {
    if (mLogoMessageViewController)
        mLogoMessageViewController->placeLogoMessageAtAnchorPoint(getLogoMessageAnchorPoint(), kMessagePad,
                                                                  convertToPortraitLogoMessagePosition(), orientation,
                                                                  inside);
}

void KAPPAUIMainViewController::FetchLogoMessage(const std::optional<std::string>& name, const Fdn::Dictionary& values) {
    // Each fetch is answered once; one still on its way keeps its answer when another is asked.
    if (mLogoMessageFetches++ == 0) Observe(21, &KAPPAUIMainViewController::handleLogoMessageRetrieved);
    mBroker.fetchLogoMessage(name, values);
}

void KAPPAUIMainViewController::triggerGlobalLogoMessage() { FetchLogoMessage(std::nullopt, Fdn::Dictionary()); }

void KAPPAUIMainViewController::triggerLogoMessage(const std::string& messageName,
                                                   const std::optional<Fdn::Dictionary>& overrideValues) {
    if (messageName != kWelcomeBackType) {
        FetchLogoMessage(messageName, overrideValues.value_or(Fdn::Dictionary()));
        return;
    }
    const bool due = mNeedsToShowWelcome && !mAutoLoggingCancelled && !mCore.IsNimbusLogoDisabled();
    // A local hint still by the logo (the signed-in one, carried over the game) gives way to the
    // welcome, as it does to the server's messages; the game never asked for it.
    if (due && mLocalLogoMessage && mLogoMessageViewController) DropLogoMessage();
    if (!due || mLocalLogoMessage) {
        // The game hears that no welcome comes, and asks for what follows one.
        mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageNotShown, -1, Fdn::Value(kWelcomeBackType));
        return;
    }
    mBroker.setUser(mCore.VELD_GetNimbusCurrentUser());
    Observe(KAPPA_DataManager::kLoadAvatars, &KAPPAUIMainViewController::handleSetSocialUserForWelcomeBackMessage);
    mBroker.notifyAvatarsLoaded();
}

void KAPPAUIMainViewController::handleLogoMessageRetrieved(const Fdn::Notification& notification) {
    // Before anything the closing below tells the game: the game may ask for the next message.
    if (--mLogoMessageFetches <= 0) {
        mLogoMessageFetches = 0;
        StopObserving(21);
    }
    const Fdn::Value answer = notification.mUserInfo["fetchLogoMessage:overrideValues:"];
    const auto message = answer.As<LogoMessage>(LogoMessage::kClassName);
    const bool showable = !mCore.IsNimbusLogoDisabled() && message && message->m_messageId >= 0 && !isRegUIShowing();
    if (showable && mLocalLogoMessage && mLogoMessageViewController) {
        // A local message (the welcome back closing by itself, the signed-in hint) gives way to
        // the message the game asked the server for. The game hears of its closing, under its
        // own type, once the server's message stands: what the game asks then waits behind it.
        const Fdn::Value closed = LogoMessageType(currLogoMessage);
        DropLogoMessage();
        currLogoMessage = answer;
        showLogoMessage();
        mCore.VELD_NotifyGame(SocialEvent::kLogoMessageClosed, -1, closed);
        return;
    }
    if (BubbleVisible()) {
        // The bubble on screen stays, and its record with it: its closing names it.
        mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageNotShown, -1, LogoMessageType(answer));
        return;
    }
    currLogoMessage = answer;
    showLogoMessage();
}

bool KAPPAUIMainViewController::BubbleVisible() {
    return mLogoMessageViewController && mLogoMessageViewController->IsViewLoaded() &&
           !mLogoMessageViewController->GetView()->IsHidden();
}

void KAPPAUIMainViewController::showLogoMessage() {
    if (mCore.IsNimbusLogoDisabled()) {
        mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageNotShown, -1, LogoMessageType(currLogoMessage));
        return;
    }
    const auto message = currLogoMessage.As<LogoMessage>(LogoMessage::kClassName);
    KAPPA_LogoMessageParams params;
    // The sign-in pages are no place for the game's messages: one asked before a sign-out and
    // answered after it would stand by the bars' logo over the page's Continue.
    if (!message || message->m_messageId < 0 || BubbleVisible() || isRegUIShowing() || !BubbleRule(params)) {
        // No bubble can show (or one is up): the game hears it was not shown and no id is recorded.
        mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageNotShown, -1, LogoMessageType(currLogoMessage));
        return;
    }
    params.mButtonTitle = message->m_buttonTitle;
    params.mTitle = message->m_title;
    params.mMessage = message->m_body;
    params.mImageLinkUrl = message->m_imageURL;
    params.mDelegate = this;
    mLogoMessageViewController = KAPPA_LogoMessageViewController::createLogoMessageViewController(mContext, App(), params);
    mCurrLogoMessageParams = params;
    PlaceLogoMessage(QZ::Platform::GetStatusBarOrientation(), isKAPPAUIShowing());
    mCore.VELD_UpdateLastGlobalLogoMessageId();
    mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageShown, -1, LogoMessageType(currLogoMessage));
}

bool KAPPAUIMainViewController::MakeLocalLogoMessage(int32_t text, bool inside) {
    if (mCore.IsNimbusLogoDisabled()) return false;
    closeLogoMessage();
    if (mLocalLogoMessage) return false;
    KAPPA_LogoMessageParams params;
    params.mMessage = Text(text);
    params.mDelegate = this;
    params.mParentView = GetView();
    params.mArrowStyle = mKAPPAUIMode == kUniversal ? (Universal().isLandscape() ? 1 : 2)
                         : mKAPPAUIMode == kPhonePortrait ? 2
                                                          : 1;
    // Over the game the root's view is in no window: a bubble there would never be seen. It goes
    // where the server's messages go, at the floating logo, or nowhere without one.
    if (!isKAPPAUIShowing() && !BubbleRule(params)) return false;
    mLogoMessageViewController = KAPPA_LogoMessageViewController::createLogoMessageViewController(mContext, App(), params);
    mCurrLogoMessageParams = params;
    PlaceLogoMessage(QZ::Platform::GetStatusBarOrientation(), inside);
    mLocalLogoMessage = true;
    return true;
}

void KAPPAUIMainViewController::CarryLogoMessageToGame() {
    if (!mLogoMessageViewController || !mCurrLogoMessageParams || !mLogoMessageViewController->IsViewLoaded()) return;
    const std::shared_ptr<UI::View> bubble = mLogoMessageViewController->GetView();
    if (!bubble->IsDescendantOf(GetView().get())) return;
    KAPPA_LogoMessageParams params = *mCurrLogoMessageParams;
    if (!BubbleRule(params)) {
        closeLogoMessage();
        return;
    }
    bubble->RemoveFromSuperview();
    mLogoMessageViewController = KAPPA_LogoMessageViewController::createLogoMessageViewController(mContext, App(), params);
    mCurrLogoMessageParams = params;
    PlaceLogoMessage(QZ::Platform::GetStatusBarOrientation(), false);
}

void KAPPAUIMainViewController::showLogoMessageLoggedIn() { MakeLocalLogoMessage(383, isKAPPAUIShowing()); }

void KAPPAUIMainViewController::showLogoMessageEnterPassword() {
    if (!MakeLocalLogoMessage(414, true)) return;
    mPasswordReminderUp = true;
    CloseLocalLogoMessageAfter(10, &KAPPAUIMainViewController::closeEnterPasswordLogoMessage);
}

void KAPPAUIMainViewController::CloseLocalLogoMessageAfter(double seconds, void (KAPPAUIMainViewController::*close)()) {
    if (mLocalLogoMessageTimer) Loop().CancelTimer(mLocalLogoMessageTimer);
    mLocalLogoMessageTimer = Loop().PerformAfter(
        seconds,
        [this, close]() {
            mLocalLogoMessageTimer = 0;
            (this->*close)();
        },
        this);
}

void KAPPAUIMainViewController::enterPasswordPageLeft() {
    // Only the reminder: a message that replaced it stays.
    if (mPasswordReminderUp) closeLogoMessage();
}

void KAPPAUIMainViewController::showLogoMessageWelcomeBack(std::shared_ptr<UI::Image> image) {
    // As every local message: the bubble on screen goes first, so no view outlives its controller.
    if (mCore.IsNimbusLogoDisabled()) return;
    closeLogoMessage();
    if (mLocalLogoMessage || !mNeedsToShowWelcome) return;
    auto message = std::make_shared<LogoMessage>();
    message->m_messageType = kWelcomeBackType;
    currLogoMessage = Fdn::Value(message);
    KAPPA_LogoMessageParams params;
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    params.mMessage = texts ? texts->getStringWithKeyAndData(357, "%USERNAME%", me ? me->displayname.value_or("") : "")
                            : std::string();
    params.mDelegate = this;
    params.mImage = std::move(image);
    if (isRegUIShowing() || !BubbleRule(params)) {
        // Nothing can show it: the welcome stays due and no local message is marked up, so the
        // local messages are not locked out; the game hears that it was not shown.
        mCore.VELD_QueueDelayedGameEvent(SocialEvent::kLogoMessageNotShown, -1, Fdn::Value(kWelcomeBackType));
        return;
    }
    mLogoMessageViewController = KAPPA_LogoMessageViewController::createLogoMessageViewController(mContext, App(), params);
    mLocalLogoMessage = true;
    mNeedsToShowWelcome = false;
    mCurrLogoMessageParams = params;
    PlaceLogoMessage(QZ::Platform::GetStatusBarOrientation(), isKAPPAUIShowing());
    CloseLocalLogoMessageAfter(5, &KAPPAUIMainViewController::closeWelcomeBack);
}

void KAPPAUIMainViewController::handleSetSocialUserForWelcomeBackMessage(const Fdn::Notification&) {
    StopObserving(KAPPA_DataManager::kLoadAvatars);
    Observe(KAPPA_DataManager::kLoadAvatars, &KAPPAUIMainViewController::handleAvatarsLoaded);
    const auto user = mCore.VELD_GetNimbusCurrentUser();
    const std::optional<std::string> url = user && user->avatar ? user->avatar->imageUrl : std::nullopt;
    PictureImageCache* pictures = mContext.sharedPictureImageCache();
    if (!url || !pictures) {
        showLogoMessageWelcomeBack(nullptr);
        return;
    }
    pictures->cancelDelegate(this);
    pictures->getImageWithDelegate(
        this,
        [this](const Fdn::Dictionary& answer) {
            if (!mNeedsToShowWelcome) return;
            showLogoMessageWelcomeBack(std::const_pointer_cast<UI::Image>(ImageOf(answer.Get("image"))));
        },
        *url);
}

void KAPPAUIMainViewController::closeWelcomeBack() {
    if (mLogoMessageViewController && mLocalLogoMessage) closeLogoMessage();
}

void KAPPAUIMainViewController::closeEnterPasswordLogoMessage() {
    if (mLogoMessageViewController && mLocalLogoMessage) closeLogoMessage();
}

void KAPPAUIMainViewController::closeLogoMessage() {
    if (!mLogoMessageViewController) return;
    DropLogoMessage();
    mCore.VELD_NotifyGame(SocialEvent::kLogoMessageClosed, -1, LogoMessageType(currLogoMessage));
}

void KAPPAUIMainViewController::DropLogoMessage() {
    // A message that left before its time takes its timer along: the next one keeps its own.
    if (mLocalLogoMessageTimer) Loop().CancelTimer(mLocalLogoMessageTimer);
    mLocalLogoMessageTimer = 0;
    if (mLogoMessageViewController->IsViewLoaded()) mLogoMessageViewController->GetView()->RemoveFromSuperview();
    mLogoMessageViewController.reset();
    mPasswordReminderUp = false;
    if (mLocalLogoMessage) {
        mLocalLogoMessage = false;
        StopObserving(KAPPA_DataManager::kLoadAvatars);
        Observe(KAPPA_DataManager::kLoadAvatars, &KAPPAUIMainViewController::handleAvatarsLoaded);
    }
}

void KAPPAUIMainViewController::logoMessageButtonPressed() {
    mKAPPASource = "Logo Message";
    LogTrackingEvent(80051, 23, std::to_string(logoMessageId()), 0, "");
    LogTrackingEvent(80041, 15, mKAPPASource, 0, "");
    closeLogoMessage();
    const auto message = currLogoMessage.As<LogoMessage>(LogoMessage::kClassName);
    if (message && message->m_actionLink) landOnKAPPAScreen(*message->m_actionLink);
    else landOnKAPPAScreen(std::string());
}

void KAPPAUIMainViewController::logoMessageDismissed() {
    LogTrackingEvent(80052, 23, std::to_string(logoMessageId()), 0, "");
    closeLogoMessage();
}

}  // namespace QZ::Social
