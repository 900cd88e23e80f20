#pragma once
// A change that went out and got no answer in time, or whose wait the person gave up, may still
// have been made by the server: the screens say that its outcome is not known (a "Cannot
// connect" alone reads as "not made") and read the server's state again before they offer it
// again.

#include <cstdint>
#include <functional>
#include <utility>

#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KappaPopups.h"

namespace QZ::Social {

inline constexpr int32_t kTextNoAnswerTitle = 420;
inline constexpr int32_t kTextChangeNotKnown = 421;
inline constexpr int32_t kTextReportNotKnown = 422;
inline constexpr int32_t kTextPasswordNotKnown = 423;
inline constexpr int32_t kTextStoppedWaiting = 424;
inline constexpr int32_t kTextOutcomeClose = 60;
inline constexpr int32_t kTextChangeErrorTitle = 78;
inline constexpr int32_t kTextChangeNotSent = 427;
inline constexpr int32_t kTextReportNotSent = 432;

// Runs its action once, when the popup it was given to is closed: the person is back on the
// screen, and the server may answer again by then.
class KappaOnPopupClosed final : public KAPPA_PopupErrorDelegate {
public:
    explicit KappaOnPopupClosed(KAPPA_PopupMessageManager* popups) : mpPopups(popups) {}
    void Arm(std::function<void()> action) { mAction = std::move(action); }
    void Disarm() { mAction = nullptr; }
    bool errorPopupClickedButtonAtIndex(int32_t) override {
        if (mpPopups) mpPopups->closePopupErrorMessage();
        // Taken first: the action may arm it again.
        if (std::function<void()> action = std::exchange(mAction, nullptr)) action();
        return true;
    }

private:
    KAPPA_PopupMessageManager* mpPopups;
    std::function<void()> mAction;
};

// Not an error mark: nothing is known to have failed. Its button only closes it (and tells
// `closed`, when given).
inline void ShowOutcomeNotKnown(KAPPA_PopupMessageManager* popups, KAPPA_StringManager* texts, int32_t message,
                                KAPPA_PopupErrorDelegate* closed = nullptr) {
    if (!popups || !texts) return;
    KAPPA_PopupErrorMessageViewController* popup =
        popups->showPopupErrorMessage(texts->getStringWithKey(kTextNoAnswerTitle), texts->getStringWithKey(message),
                                      closed, texts->getStringWithKey(kTextOutcomeClose), std::nullopt, 1);
    if (popup) popup->hideErrorImage();
}

// A change that never left the program: it was not made, and what was typed is kept (a report's
// own words say so).
inline void ShowChangeNotSent(KAPPA_PopupMessageManager* popups, KAPPA_StringManager* texts,
                              int32_t message = kTextChangeNotSent) {
    if (!popups || !texts) return;
    popups->showPopupErrorMessage(texts->getStringWithKey(kTextChangeErrorTitle), texts->getStringWithKey(message),
                                  nullptr, texts->getStringWithKey(kTextOutcomeClose), std::nullopt, 1);
}

}  // namespace QZ::Social
