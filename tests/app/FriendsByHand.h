#pragma once
// What the by-hand suites of the friends, profile and settings screens share beyond
// tests/app/ByHand.h: the social server paused (SIGSTOP: the kernel still takes its connections,
// nothing answers) and let go again (SIGCONT), the popup manager's popups, and a friend's profile
// opened from my friends, with its report and block popups.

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

// A friend's profile: the info row's layout switch, and the opened row's Block and Report links.
inline constexpr Point kProfileSwitch{377, 48}, kProfileBlockLink{240, 196}, kProfileReport{340, 196};
// The report popup as it opens (its box from y 154 to 250, its first line's band at the top), and
// with the keyboard up (lifted to the window's top: the box from y 86, Report beside the box's foot).
inline constexpr Point kReportBoxMiddle{240, 220}, kReportBoxTop{122, 155}, kReportBoxLineEnd{358, 175},
                       kReportLiftedTop{120, 86}, kReportLiftedEnd{360, 250}, kReportSendLifted{175, 216};
// The block popup: its box, and its Block button.
inline constexpr Point kBlockBoxTop{105, 115}, kBlockBoxEnd{375, 275}, kBlockButton{175, 245};
inline constexpr long kBlockPopupGrey = 0x191919;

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
    static bool Dark(long p) { return p >= 0 && (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
    // A friend's profile's opened info row: the light text of Report in its band.
    bool LinksShown() const {
        return PixelsIn({kProfileReport.x - 20, kProfileReport.y - 6}, {kProfileReport.x + 20, kProfileReport.y + 8}, [](long p) {
                   return p >= 0 && (p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
               }) >= 10;
    }
    // The report popup as it opens: its comment box white across its middle.
    bool ReportBoxShown() const {
        return PixelsIn({kReportBoxTop.x + 3, kReportBoxMiddle.y}, {kReportBoxLineEnd.x - 3, kReportBoxMiddle.y + 1},
                        [](long p) { return p != 0xFFFFFF; }, 5) == 0;
    }
    // Text in the first line of that box.
    bool BoxFirstLineWritten() const { return PixelsIn(kReportBoxTop, kReportBoxLineEnd, Dark) >= 20; }
    bool BlockPopupShown() const { return Count(kBlockBoxTop, kBlockBoxEnd, kBlockPopupGrey) > 6000; }
    // The reports sent to the server with `words`.
    size_t ReportsWith(const std::string& words) const {
        size_t count = 0;
        for (const Request& request : RequestsWith("/user/api/core/reportUser")) count += request.mBody.find(words) != std::string::npos;
        return count;
    }
    bool mPaused = false;
};

}  // namespace QZByHand
