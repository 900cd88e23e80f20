// The messaging service's promotional content as the game asks for it: banners and tickers with
// their in-memory caches, in-app messages with their alert, and the registration screens' texts.

#include "social/core/PromoContent.h"

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "social/core/Banner.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/RegistrationMessage.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Kind = CoreRequestKind;

namespace {

// A message without an ID is tracked under "0", so the tracking calls need no test of their own.
std::string MessageIdText(const IAMessage& message) { return std::to_string(message.mID.value_or(0)); }

// Absent and empty text count as the same; the alert's second button and its link both rest on
// this.
bool HasText(const OptText& text) { return text && !text->empty(); }

// The types split at "," and joined again.
std::string JoinedList(const std::optional<std::string>& text) {
    // An absent list is treated as an empty one and comes back as "".
    const std::string list = text.value_or("");
    std::string joined;
    size_t from = 0;
    // Empty pieces are kept, so "1,,2" gives "1", "" and "2" and comes back as "1,,2". The comma
    // goes in ahead of each piece but the first, which leaves none over at the end.
    for (bool first = true;; first = false) {
        const size_t comma = list.find(',', from);
        if (!first) joined += ',';
        // After a trailing comma, from equals the length of the list. append still accepts that
        // position and adds an empty piece.
        joined.append(list, from, comma == std::string::npos ? std::string::npos : comma - from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return joined;
}

}  // namespace

// The alert gets this object as its delegate, so the object must stay at one address while the
// alert can still call back. The message is shared, not copied.
SocialContext::MessageAlert::MessageAlert(SocialContext& context, std::shared_ptr<IAMessage> message)
    : mContext(context), mMessage(std::move(message)) {
    std::vector<std::string> others;
    // The second button exists only for a message with a link, since opening that link is all it
    // does.
    if (HasText(mMessage->mURL)) others.push_back(mMessage->mBut2Title.value_or(""));
    mAlert = std::make_shared<UI::AlertView>(mMessage->mTitle.value_or(""), mMessage->mMessage.value_or(""), this,
                                             mMessage->mBut1Title.value_or(""), std::move(others));
}

SocialContext::MessageAlert::~MessageAlert() {
    // An alert still on screen must not call back into a delegate that is gone.
    if (mAlert->IsVisible()) mAlert->RemoveFromSuperview();
}

// Tracking event 30019 and game event 137 go out before the alert is put up. The window may be
// null.
void SocialContext::MessageAlert::Show(UI::Window* window) {
    mContext.LogTrackingEvent(30019, 18, Fdn::Value(MessageIdText(*mMessage)), 0, Fdn::Value(),
                              Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
    mContext.mListeners.VELD_NotifyGame(SocialEvent(137), -1, Fdn::Value());
    if (window) mAlert->Show(*window);
}

void SocialContext::MessageAlert::DidDismissWithButtonIndex(UI::AlertView& alert, int index) {
    // The message is released at the end of this call.
    std::unique_ptr<MessageAlert> self;
    // Emptying the slot before anyone is notified lets a listener or the delegate put up another
    // alert without destroying this object in the middle of its own call. If the slot already
    // holds a different alert, that one is left alone.
    if (mContext.mMessageAlert.get() == this) self = std::move(mContext.mMessageAlert);
    mContext.mListeners.VELD_NotifyGame(SocialEvent(138), -1, Fdn::Value());
    // An alert taken down by PauseCoreMain ends here: no button is tracked, no link opened and the
    // delegate is not told, so ResumeMessages can show the message again.
    if (mContext.mbMessageDismissedByApp) return;
    const std::string title = alert.ButtonTitleAtIndex(index);
    const Fdn::Date now = Fdn::Date::Now(mContext.GetRunLoop().GetClock());
    // The button is recognised by its title, not its index, and the second is tested first. If a
    // message with a link has "OK" on both buttons, either one counts as the second and opens the
    // link.
    if (HasText(mMessage->mBut2Title) && HasText(mMessage->mURL) && title == *mMessage->mBut2Title) {
        mContext.LogTrackingEvent(30021, 18, Fdn::Value(MessageIdText(*mMessage)), 0, Fdn::Value(), now);
        mContext.OpenActionLink(*mMessage->mURL);
    } else if (mMessage->mBut1Title && title == *mMessage->mBut1Title) {
        mContext.LogTrackingEvent(30020, 18, Fdn::Value(MessageIdText(*mMessage)), 0, Fdn::Value(), now);
    }
    // The message holds its delegate weakly; the lock keeps it alive through the call, and a
    // delegate already gone is skipped.
    if (const std::shared_ptr<MessageDelegate> delegate = mMessage->mDelegate.lock())
        delegate->messageFinished(mMessage, false);
}

bool SocialContext::IsMessageAlertVisible() const { return mMessageAlert && mMessageAlert->IsVisible(); }

// The pointer is borrowed from mMessageAlert and is good only until that is dismissed or replaced.
// It is null whenever no alert is on screen.
UI::AlertView* SocialContext::GetMessageAlert() const { return IsMessageAlertVisible() ? &mMessageAlert->Alert() : nullptr; }

void SocialContext::ShowUserMessages() {
    if (!mCoreUserInfo || mCoreUserInfo->m_Messages.empty()) return;
    const std::shared_ptr<IAMessage> message = mCoreUserInfo->m_Messages.front();
    // This is how DidDismissWithButtonIndex reaches the user info once the user has closed the
    // alert.
    message->mDelegate = mCoreUserInfo;
    // An alert still held from before is destroyed by this assignment, and its destructor takes it
    // off the screen.
    mMessageAlert = std::make_unique<MessageAlert>(*this, message);
    UI::Window* window = mpApplication ? mpApplication->KeyWindow() : nullptr;
    if (!window) window = mGameWindow.get();
    // Shown only after it is stored, because DidDismissWithButtonIndex looks for itself in
    // mMessageAlert to take over its own release.
    mMessageAlert->Show(window);
}

void SocialContext::PauseCoreMain() {
    if (mStoreScreenHooks.MTXStorePauseApp) mStoreScreenHooks.MTXStorePauseApp();
    if (IsMessageAlertVisible()) {
        // Must be set before the dismissal: DidDismissWithButtonIndex reads it to tell the app's
        // dismissal from the user's.
        mbMessageDismissedByApp = true;
        mMessageAlert->Alert().DismissWithClickedButtonIndex(0, false);
    }
    if (mCatalogueHooks.IsDMGShown && mCatalogueHooks.IsDMGShown() && mCatalogueHooks.PauseDMG) mCatalogueHooks.PauseDMG(0);
}

void SocialContext::ResumeMessages() {
    if (!mbMessageDismissedByApp) return;
    // Cleared before the alert returns, or the user's next button press would be taken for a
    // dismissal by the app and ignored.
    mbMessageDismissedByApp = false;
    ShowUserMessages();
}

// Answers whether there was a message to show, which ShowUserMessages itself does not report.
bool SocialContext::ShowCachedMessages() {
    if (!mCoreUserInfo || mCoreUserInfo->m_Messages.empty()) return false;
    ShowUserMessages();
    return true;
}

int32_t SocialContext::GetBanners(int32_t bannerType) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    PromoCaches& cache = mPromoCaches;
    const std::string type = std::to_string(bannerType);
    // The parameters go in only where a request is queued, so none is left for a later one.
    if ((!mCoreUserInfo || !mCoreUserInfo->m_QZUID) && !mController->isUIDReqInQ()) {
        cache.mBannerType = type;
        mController->paramsDictionary.Set("type", type);
        mController->iReturnState = int32_t(Kind::kGetBanner);
        mController->addState(Kind::kGetLatestUid, requestId);
        return requestId;
    }
    const std::string language = GetUserLanguageCode();
    if (cache.mBanner && cache.mBannerType == type && cache.mBannerLanguage) {
        const double age = Fdn::Date::Now(mRunLoop.GetClock()).mSince1970 - cache.mBannerTime.value_or(Fdn::Date{}).mSince1970;
        // The limit is exclusive: with mCacheTime at 300, a banner stored at 1000 is served at
        // 1299 and asked for again at 1300. A banner without a time never passes, whatever age the
        // line above worked out.
        if (*cache.mBannerLanguage == language && cache.mBannerTime && age < mCacheTime) {
            QueueDelayedEvent(SocialEvent(21), requestId, Fdn::Value(cache.mBanner));
            return requestId;
        }
    }
    cache.mBannerLanguage.reset();
    // With the old banner gone, a further call before the answer arrives queues its own request
    // instead of being served outdated content.
    cache.mBanner.reset();
    cache.mBannerLanguage = language;
    cache.mBannerType = type;
    mController->paramsDictionary.Set("type", type);
    mController->addState(Kind::kGetBanner, requestId);
    return requestId;
}

int32_t SocialContext::GetTickers(int32_t tickerType, int32_t maximum) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    PromoCaches& cache = mPromoCaches;
    cache.mMaxTickers = maximum;
    const std::string type = std::to_string(tickerType);
    // Run on both paths that queue a request and left out when the cache answers.
    const auto setParams = [&] {
        mController->paramsDictionary.Set("type", type);
        mController->paramsDictionary.Set("maxTickers", std::to_string(maximum));
    };
    if ((!mCoreUserInfo || !mCoreUserInfo->m_QZUID) && !mController->isUIDReqInQ()) {
        cache.mTickerType = type;
        setParams();
        mController->iReturnState = int32_t(Kind::kGetTickers);
        mController->addState(Kind::kGetLatestUid, requestId);
    } else {
        const std::string language = GetUserLanguageCode();
        bool fresh = false;
        // A list of an unknown language is asked for again but kept meanwhile.
        if (cache.mTickerTime && cache.mTickerType == type && cache.mTickerLanguage) {
            const double age = Fdn::Date::Now(mRunLoop.GetClock()).mSince1970 - cache.mTickerTime->mSince1970;
            // Both must hold: the list is in the user's present language and younger than
            // mCacheTime. Failing either drops the list together with its language and time.
            fresh = *cache.mTickerLanguage == language && age < mCacheTime;
            if (!fresh) {
                cache.mTickerLanguage.reset();
                cache.mTickers.clear();
                cache.mTickerTime.reset();
            }
        }
        if (fresh) {
            // Freshness rests on the stored time, not on the number of tickers, so an empty list
            // can be fresh and is delivered as an empty array.
            Fdn::Array list;
            for (const auto& ticker : cache.mTickers) list.push_back(Fdn::Value(ticker));
            QueueDelayedEvent(SocialEvent(25), requestId, Fdn::Value(std::move(list)));
        } else {
            cache.mTickerLanguage = language;
            cache.mTickerType = type;
            setParams();
            mController->addState(Kind::kGetTickers, requestId);
        }
    }
    CoreMainLog("Done Tickers");
    return requestId;
}

int32_t SocialContext::GetMessage(int32_t messageType, bool show) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mbShowMessages = show;
    // The type matters only when no message is held; otherwise the first held message is used.
    if (!mCoreUserInfo || mCoreUserInfo->m_Messages.empty()) {
        mController->paramsDictionary.Set("type", std::to_string(messageType));
        if ((!mCoreUserInfo || !mCoreUserInfo->m_QZUID) && !mController->isUIDReqInQ()) {
            mController->iReturnState = int32_t(Kind::kGetMessage);
            mController->addState(Kind::kGetLatestUid, requestId);
        } else {
            mController->addState(Kind::kGetMessage, requestId);
        }
    } else if (show) {
        // An alert already on screen is left as it is, not rebuilt. This path queues no event 27.
        if (!IsMessageAlertVisible()) ShowUserMessages();
    } else {
        // The message stays at the front of the list; handing it over does not use it up.
        QueueDelayedEvent(SocialEvent(27), requestId, Fdn::Value(mCoreUserInfo->m_Messages.front()));
    }
    return requestId;
}

int32_t SocialContext::GetRegistrationMessages(const std::optional<std::string>& messageTypes) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Only the value is encoded, so the "=" keeps its meaning. An absent list gives "type=".
    mController->paramsDictionary.Set("params", "type=" + stringURLEncode(JoinedList(messageTypes)));
    mController->addState(Kind::kGetRegistrationMessages, requestId);
    return requestId;
}

int32_t SocialContext::GetOptionalRegistrationFields(const std::optional<std::string>& screenTypes) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Built like the parameters of GetRegistrationMessages, but under the field screenType.
    mController->paramsDictionary.Set("params", "screenType=" + stringURLEncode(JoinedList(screenTypes)));
    mController->addState(Kind::kGetOptionalRegistrationFields, requestId);
    return requestId;
}

int32_t SocialContext::GetSignInRegistrationMessages() {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // The type is fixed and plain digits need no encoding. The separate request kind keeps this
    // call distinct from GetRegistrationMessages.
    mController->paramsDictionary.Set("params", "type=13");
    mController->addState(Kind::kGetRegistrationMessagesForSignIn, requestId);
    return requestId;
}

}  // namespace QZ::Social
