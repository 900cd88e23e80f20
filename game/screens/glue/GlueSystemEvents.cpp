// System events of the game: push notifications, the device token, the purchase milestones; the
// glue's alerts.

#include "game/screens/glue/GlueContext.h"

#include <cstdlib>

#include "game/screens/glue/GlueViews.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialContext.h"
#include "social/data/SocialUser.h"

namespace QZ::Glue {

using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

namespace {

enum : int {
    kNotification = 0,
    kDeviceToken = 1,
    kPurchaseConfirmed = 5,
    kResubmitPurchases = 6,
    kCreditRefused = 7,
    kCreditNotAnswered = 8,
};

constexpr const char* kGameName = "ZORB Marquee";
constexpr const char* kLandingPageKey = "custom_LANDING_PAGE";

// The device token's bytes from its hex text; the text itself when it is no hex.
Bytes TokenBytes(const std::string& text) {
    Bytes bytes;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return Bytes(text.begin(), text.end());
        bytes.push_back(uint8_t(high << 4 | low));
    }
    if (text.size() % 2 != 0) return Bytes(text.begin(), text.end());
    return bytes;
}

}  // namespace

ChallengeLaunchAlertView::ChallengeLaunchAlertView(const std::string& message, std::string metadata,
                                                   std::function<void(const std::string&)> view)
    : mAlert(std::make_shared<QZ::Platform::UI::AlertView>("Notification", message, this, "Close",
                                                           std::vector<std::string>{"View"})),
      mMetadata(std::move(metadata)),
      mView(std::move(view)) {}

void ChallengeLaunchAlertView::ClickedButtonAtIndex(QZ::Platform::UI::AlertView& alert, int index) {
    if (&alert != mAlert.get() || index != 1 || !mView) return;
    mView(mMetadata);
}

void GlueContext::AppShowAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<QZ::Platform::UI::AlertView>(title, message, nullptr, "", std::vector<std::string>{"OK"});
    if (mpApplication && mpApplication->KeyWindow()) alert->Show(*mpApplication->KeyWindow());
    PruneAlerts();
    if (alert->IsVisible()) mAlerts.push_back(std::move(alert));
}

// Only alerts still on screen are kept: a closed one, or one there was no window for, goes.
void GlueContext::PruneAlerts() {
    std::erase_if(mAlerts, [](const auto& alert) { return !alert->IsVisible(); });
    std::erase_if(mChallengeAlerts, [](const auto& confirmation) { return !confirmation->Alert().IsVisible(); });
}

void GlueContext::AppHandleSystemEvent(bool fromBackground, int kind, const char* data) {
    switch (kind) {
        case kNotification: {
            auto payload = data ? QZ::Platform::Foundation::ValueFromJson(data) : decltype(QZ::Platform::Foundation::ValueFromJson("")){};
            AppHandleNotification(fromBackground, payload.Ok() && payload.value.IsDictionary() ? payload.value.GetDictionary()
                                                                                                 : Dictionary());
            break;
        }
        case kDeviceToken:
            if (data) mSocial.StorePushTokenNoRevoke(TokenBytes(data));
            break;
        case kPurchaseConfirmed:
            if (!data) break;
            AppRemovePendingTransaction(data);
            AppShowAlert(kGameName, "Item purchase complete");
            CreditEnded(data);
            break;
        case kCreditRefused: {
            // A receipt the game server refused cannot become good by being sent again: it is not
            // kept for the next login. The game shows the server's message; the person learns that
            // the payment was taken all the same, and what to quote.
            if (!data) break;
            const Value& sellId = mPendingTransactions.Get(data)["sellID"];
            const StoreProduct* item = sellId.IsString() ? FindStoreItem(std::atoi(sellId.String().c_str())) : nullptr;
            AppRemovePendingTransaction(data);
            AppShowAlert("", std::string("The store took your payment") + (item ? " for " + item->mTitle : std::string()) +
                                 ", but the game server refused its credit. Transaction " + data + ".");
            CreditEnded(data);
            break;
        }
        case kCreditNotAnswered:
            // The credit may yet be made: the receipt stays pending for the next login.
            if (data) CreditEnded(data);
            break;
        case kResubmitPurchases: {
            // The game is logged in: from now on a recorded purchase of this session's person
            // goes to its server at once. The pending purchases of that person go now; those of
            // others stay for their own sessions.
            mGameLoggedIn = true;
            const Dictionary pending = mPendingTransactions;
            for (const auto& [key, entry] : pending.Entries()) {
                if (!key.IsText()) continue;
                auto purchase = LoadPendingPurchase(key.Text());
                if (!purchase) continue;
                const auto text = [&](const char* field) {
                    const Value& value = purchase->Get(field);
                    return value.IsString() ? value.String() : std::string();
                };
                if (!IsPayersSession(text("user"))) continue;
                RaisePlatformEvent(PlatformEvent::kPurchaseEnded,
                                   PlatformPurchase{text("trID"), text("reciptBody"), text("sellID")});
            }
            break;
        }
        default:
            break;
    }
}

void GlueContext::CreditEnded(const std::string& transactionId) {
    if (mCreditingTransaction.empty() || mCreditingTransaction != transactionId) return;
    mCreditingTransaction.clear();
    RaisePlatformEvent(PlatformEvent::kPurchaseEnded);
}

void GlueContext::AppHandleNotification(bool fromBackground, const Dictionary& payload) {
    SetBadgeNumber(0);
    mSocial.RecordNotificationResume();
    const Value& page = payload.Get(kLandingPageKey);
    const std::string landingPage = page.IsString() ? page.String() : std::string();
    const auto dismissCanvas = [this] {
        // Held here: its close releases the glue's reference.
        const std::shared_ptr<InterstitialAdCanvas> canvas = mInterstitialCanvas;
        if (!canvas) return;
        canvas->dismissAdInstant();
        mInterstitialCanvas.reset();
    };
    if (fromBackground) {
        dismissCanvas();
        if (landingPage.empty()) return;
        RaisePlatformEvent(PlatformEvent::kSocialUiOpened);
        ShowSocialUi(true, landingPage);
        return;
    }
    const Value& alert = payload.Get("aps")["alert"];
    const std::string text = alert.IsString() ? alert.String() : std::string();
    if (landingPage.empty()) {
        AppShowAlert(kGameName, text);
        return;
    }
    auto confirmation = std::make_unique<ChallengeLaunchAlertView>(text, landingPage, [this, dismissCanvas](const std::string& link) {
        dismissCanvas();
        RaisePlatformEvent(PlatformEvent::kSocialUiOpened);
        ShowSocialUi(true, link);
    });
    if (mpApplication && mpApplication->KeyWindow()) confirmation->Alert().Show(*mpApplication->KeyWindow());
    PruneAlerts();
    if (confirmation->Alert().IsVisible()) mChallengeAlerts.push_back(std::move(confirmation));
}

}  // namespace QZ::Glue
