#pragma once
// Event codes of the social module and the backend request kinds. Their numbers overlap, so
// neither is a plain integer; the named codes join as their producers are built.

#include <cstdint>

namespace QZ::Social {

enum class SocialEvent : int32_t {
    kStoreItemList = 7,
    kPurchaseStarted = 15,
    kPurchaseRecorded = 16,
    kPurchaseFailed = 17,
    kRestoreFinished = 19,
    kRestoreFailed = 20,
    kNewItemsBadge = 31,
    kRequestTimedOut = 36,
    kAccountRequestFailed = 110,
};

enum class CoreRequestKind : int32_t {
    kRecordPurchase = 30,
    kRecordRestoredPurchase = 35,
};

}  // namespace QZ::Social
