#pragma once
// The sink through which the service glue tells the game what happened outside it: the store's
// product list and purchases, social friends and rewards, advertisements covering the screen, a
// restart after a sign-out, server errors and the avatar server. Main thread only; it may run
// inside a glue callback while no script runs.

#include <cstdint>
#include <string>
#include <variant>

enum class PlatformEvent : uint32_t {
    kStoreListReady = 3,
    kPurchaseEnded = 4,
    kRestart = 8,
    kFriendsChanged = 10,
    kFriendRemoved = 11,
    kInterstitialShown = 12,
    kInterstitialClosed = 13,
    kFriendListReady = 14,
    kAvatarsReady = 15,
    kSocialReward = 16,
    kServicesStarted = 17,
    kBlockingError = 18,
    kServerFull = 19,
    kSocialUiOpened = 20,
    kPurchaseCancelled = 22,
    kAvatarServer = 23,
};

// A completed platform purchase, as the game sends it to its server.
struct PlatformPurchase {
    std::string mTransactionId;
    std::string mReceipt;  // never logged
    std::string mSellId;
};

// Nothing, the purchase of kind 4, or the text of kinds 16 (prize type) and 23 (URL).
using PlatformEventData = std::variant<std::monostate, PlatformPurchase, std::string>;

// Kinds that the table does not name, and data of another shape than the kind's, do nothing
// beyond what the kind does without data.
void GameOnPlatformEvent(PlatformEvent kind, const PlatformEventData& data = {});
