#pragma once
// A change that went out and got no answer in time, or whose wait the person gave up, may still
// have been made by the server: the screens say that its outcome is not known (a "Cannot
// connect" alone reads as "not made") and read the server's state again before they offer it
// again.

#include <cstdint>

#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KappaPopups.h"

namespace QZ::Social {

inline constexpr int32_t kTextNoAnswerTitle = 420;
inline constexpr int32_t kTextChangeNotKnown = 421;
inline constexpr int32_t kTextReportNotKnown = 422;
inline constexpr int32_t kTextPasswordNotKnown = 423;
inline constexpr int32_t kTextStoppedWaiting = 424;
inline constexpr int32_t kTextOutcomeClose = 60;

// Not an error mark: nothing is known to have failed. Its button only closes it.
inline void ShowOutcomeNotKnown(KAPPA_PopupMessageManager* popups, KAPPA_StringManager* texts, int32_t message) {
    if (!popups || !texts) return;
    KAPPA_PopupErrorMessageViewController* popup =
        popups->showPopupErrorMessage(texts->getStringWithKey(kTextNoAnswerTitle), texts->getStringWithKey(message),
                                      nullptr, texts->getStringWithKey(kTextOutcomeClose), std::nullopt, 1);
    if (popup) popup->hideErrorImage();
}

}  // namespace QZ::Social
