#pragma once
// What the by-hand suites of the friends, profile and settings screens share beyond
// tests/app/ByHand.h: the social server paused (SIGSTOP: the kernel still takes its connections,
// nothing answers) and let go again (SIGCONT), the popup manager's popups, and a friend's profile
// opened from my friends.

#include <signal.h>

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {

// A popup of the popup manager: its black box and its one button.
inline constexpr Point kManagerPopupTop{105, 75}, kManagerPopupEnd{375, 245}, kManagerPopupButton{240, 217};
// The progress popup's dots: one blue, two grey.
inline constexpr long kProgressDotBlue = 0x2980B9, kProgressDotGrey = 0x7F8C8D;
// The settings' Back, which closes an opened row (whose pale face reaches the table's right
// edge), else leaves for the profile, whose dark blue shows at that edge.
inline constexpr Point kSettingsBack{369, 20}, kTableEdge{396, 150};
inline constexpr long kOpenedRowGrey = 0xEEF3F5, kProfileBlue = 0x0B3D5C;

class PausedSocialByHand : public SocialByHand {
protected:
    // A request left unanswered fails within the test's limit, not the demo's 40 s.
    std::vector<std::string> ExtraOptions() const override { return TestSocialLimit(); }
    bool TourThroughSocial() const override { return true; }
    void TearDown() override {
        if (mPaused) Pause(false);
        SocialByHand::TearDown();
    }
    bool Pause(bool paused) {
        const std::string pid = QZByHand::FileText(Work("social.pid"));
        if (pid.empty() || kill(pid_t(std::stol(pid)), paused ? SIGSTOP : SIGCONT) != 0) return false;
        mPaused = paused;
        return true;
    }
    int Count(Point topLeft, Point bottomRight, long colour, int step = 2) const {
        return PixelsIn(topLeft, bottomRight, [colour](long p) { return Near(p, colour); }, step);
    }
    bool ManagerPopupShown() const { return Count(kManagerPopupTop, kManagerPopupEnd, 0x000000) > 8000; }
    bool CloseManagerPopup() { return ClickUntil(kManagerPopupButton, [&] { return !ManagerPopupShown(); }); }
    bool ProgressShown() const {
        return Count({80, 60}, {400, 260}, kProgressDotBlue, 1) >= 40 && Count({80, 60}, {400, 260}, kProgressDotGrey, 1) >= 80;
    }
    // Back from the settings to the own profile, once it is in: a first Back closes an opened
    // row, the next leaves, and the profile's loading (a progress popup over its Edit, which
    // takes no click) is waited out. A row closed after a save whose outcome is not known reads
    // the server's values again, under a progress popup that holds the page as long.
    bool SettingsBackToProfile() {
        const auto rowOpened = [&] { return Count({kTableEdge.x, 40}, {kTableEdge.x + 1, 320}, kOpenedRowGrey, 1) > 0; };
        if (rowOpened()) {
            if (!ClickUntil(kSettingsBack, [&] { return !rowOpened(); })) return false;
            AtRest();
            if (!WaitFor([&] { return !ProgressShown(); })) return false;
        }
        return ClickUntil(kSettingsBack, [&] { return Near(Pixel(kTableEdge), kProfileBlue); }) &&
               WaitFor([&] { return Pixel(kProfileEditFace) == kButtonBlue && !ProgressShown(); });
    }
    bool mPaused = false;
};

}  // namespace QZByHand
