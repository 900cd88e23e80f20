// Counts the person sees, worked by hand with the harness of tests/app/ByHand.h: after a sign-in
// again by the form, and after a change whose answer never came and which the server made, the
// badges follow the server's lists and the empty list's row shows no person's picture; the
// figures the badges show are read from the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace counts_by_hand {

using namespace QZByHand;

// The invitations tab's badge and the category bar's News badge (orange while counting), and the
// first row's picture.
constexpr QZByHand::Point kInvitesBadgeTop{370, 2}, kInvitesBadgeEnd{394, 26}, kNewsBadgeTop{438, 6}, kNewsBadgeEnd{466, 32},
                kPictureTop{90, 56}, kPictureEnd{136, 102};
// The opened challenge row's Ignore.
constexpr QZByHand::Point kIgnore{300, 100};
// The floating logo's badge (at the logo's corner, over Home once Messages was pressed).
constexpr QZByHand::Point kLogoBadgeTop{412, 0}, kLogoBadgeEnd{442, 26};
// A badge is orange while its tab is shown, red otherwise.
constexpr long kBadgeOrange = 0xF39C12, kBadgeRed = 0xC0392B, kMiaPurple = 0x8E44AD;

class CountsByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // The plain demo's answers without Kai's invitation: Mia's challenge is the only one.
    std::string Routes() const override {
        std::string routes = DemoRoutes();
        routes.insert(routes.find('[') + 1, R"(
    {"path": "/friends/retrieveInvitation", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><invitations></invitations>"},)");
        return routes;
    }
    int Badge(QZByHand::Point top, QZByHand::Point end, long colour = kBadgeOrange) const {
        return Count(top, end, colour, 1);
    }
    // The game's Home again after a sign-in: its second login's HUD, then Home.
    bool HomeAgain() const {
        const std::string output = Output();
        const size_t hud = output.rfind("zorbmq: trace HUD Zorb United,");
        return hud != output.find("zorbmq: trace HUD Zorb United,") &&
               output.find("zorbmq: trace Home\n", hud) != std::string::npos;
    }
    size_t ChallengesAsked() const { return RequestsWith("categories=nimbus_challenge").size(); }
    int MiaPicture() const { return Count(kPictureTop, kPictureEnd, kMiaPurple, 1); }
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
};

// Mia's challenge is counted after the automatic sign-in (the News badge) and again after a
// sign-out and a sign-in by the form as Ann, which the game follows by closing the interface at
// once: her challenges are asked for again and the floating logo's badge over Home counts hers.
// Then Ignore on it with the server paused: "No answer"; the server, let go, deletes it. The tab
// read again shows "No invites" with both badges gone and no purple picture of Mia's.
TEST_F(CountsByHand, TheCountsFollowTheServerAfterASignInAgainAndAnIgnoreItMade) {
    ASSERT_TRUE(WaitFor([&] { return Badge(kNewsBadgeTop, kNewsBadgeEnd, kBadgeRed) > 100; }))
        << "the automatic sign-in counted no challenge";
    ASSERT_TRUE(SignOutToGameSignIn()) << Output();
    const size_t asked = ChallengesAsked();
    ASSERT_TRUE(SignInWith("ann@zorbmq.example", "kickoff7")) << Output();
    ASSERT_TRUE(WaitFor([&] { return HomeAgain(); })) << Output();
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return Count({420, 0}, {476, 46}, kLogoPink) > 200; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Badge(kLogoBadgeTop, kLogoBadgeEnd, kBadgeRed) > 100; }))
        << "the logo's badge does not count Mia's challenge";
    EXPECT_GT(ChallengesAsked(), asked) << "her challenges were not asked for after the sign-in";

    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(OpenNews()) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return MiaPicture() > 500 && Badge(kInvitesBadgeTop, kInvitesBadgeEnd) > 100; }))
        << Output();
    ASSERT_GT(Badge(kNewsBadgeTop, kNewsBadgeEnd), 100);
    ASSERT_TRUE(ClickUntil(kInvitationRow, [&] { return MiaPicture() == 0 && Near(Pixel(kIgnore), kButtonBlue); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kIgnore, [&] { return ProgressShown(); })) << "no progress while the challenge is ignored";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/z2e/api/core/deleteStory").empty(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // The list read again once the server answers: both badges go, and the "No invites" row
    // shows its icon, no purple picture like Mia's.
    EXPECT_TRUE(WaitFor([&] {
        return !ProgressShown() && !ManagerPopupShown() && Badge(kInvitesBadgeTop, kInvitesBadgeEnd) == 0 &&
               Badge(kNewsBadgeTop, kNewsBadgeEnd) == 0;
    })) << "a badge still counts the ignored challenge";
    Settled(kAvatars, kPictureTop.y, kPictureEnd.y, {});
    EXPECT_EQ(MiaPicture(), 0) << "the empty row shows a picture like Mia's";
    EXPECT_EQ(RequestsWith("/z2e/api/core/deleteStory").size(), 1u);
}

// The figures the counter draws (its bold 11-point label, white on the badge), as the window shows
// them: the pixels at least half white, cropped to their bounds.
const std::vector<std::string> kOne = {
    "####..",
    "####..",
    "..##..",
    "..##..",
    "..##..",
    "..##..",
    "..##..",
    "######",
};
const std::vector<std::string> kTwo = {
    "#####.",
    "#..##.",
    "....##",
    "...##.",
    "..##..",
    ".##...",
    "#####.",
    "######",
};

// What a badge in the box from `top` to `end` shows: its glyph's shape (rows of '#' and '.') and
// the figure read from it: 0 while no badge is drawn there, -1 for a shape not known here (a figure
// cut by something over it, or another figure).
struct BadgeReading {
    int mFigure = 0;
    std::string mShape;
};

// The badges' figures over the plain demo's answers: Ann has Kai's invitation and Mia's challenge.
class LogoBadgeByHand : public GameScreensByHand {
protected:
    static BadgeReading ReadBadge(const std::vector<uint8_t>& screen, QZByHand::Point top, QZByHand::Point end) {
        const auto pixel = [&](int x, int y) { return QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)); };
        // The badge's face: its bounds in the box, and its colour (red, or orange while its tab shows).
        int left = end.x, right = top.x - 1, upper = end.y, lower = top.y - 1, oranges = 0, reds = 0;
        for (int y = top.y; y < end.y; ++y) {
            for (int x = top.x; x < end.x; ++x) {
                const long p = pixel(x, y);
                const bool red = Near(p, kBadgeRed), orange = Near(p, kBadgeOrange);
                if (!red && !orange) continue;
                reds += red, oranges += orange;
                left = std::min(left, x), right = std::max(right, x), upper = std::min(upper, y), lower = std::max(lower, y);
            }
        }
        BadgeReading reading;
        if (right - left < 15 || lower - upper < 15) return reading;
        // A glyph's pixel is at least half white over the face: told by the blue, the face's least.
        const long face = oranges > reds ? kBadgeOrange : kBadgeRed, faceBlue = face & 0xFF;
        std::vector<std::string> shape;
        int inkLeft = right, inkRight = left - 1;
        for (int y = upper; y <= lower; ++y) {
            std::string row;
            for (int x = left; x <= right; ++x) {
                const long p = pixel(x, y);
                row += p >= 0 && 2 * ((p & 0xFF) - faceBlue) >= 0xFF - faceBlue ? '#' : '.';
            }
            const size_t first = row.find('#');
            if (first == std::string::npos) {
                if (!shape.empty()) shape.push_back(row);
                continue;
            }
            inkLeft = std::min(inkLeft, left + int(first)), inkRight = std::max(inkRight, left + int(row.rfind('#')));
            shape.push_back(row);
        }
        while (!shape.empty() && shape.back().find('#') == std::string::npos) shape.pop_back();
        for (std::string& row : shape) {
            row = row.substr(size_t(inkLeft - left), size_t(std::max(0, inkRight - inkLeft + 1)));
            reading.mShape += row + "\n";
        }
        // A figure matches when its shape has the same bounds and differs in at most two pixels.
        reading.mFigure = -1;
        const std::vector<std::pair<int, const std::vector<std::string>*>> figures = {{1, &kOne}, {2, &kTwo}};
        for (const auto& [figure, known] : figures) {
            if (known->size() != shape.size() || shape.empty() || (*known)[0].size() != shape[0].size()) continue;
            int differ = 0;
            for (size_t y = 0; y < shape.size(); ++y)
                for (size_t x = 0; x < shape[y].size(); ++x) differ += (*known)[y][x] != shape[y][x];
            if (differ <= 2) reading.mFigure = figure;
        }
        return reading;
    }

    // The floating logo over Home, brought by Messages.
    bool LogoShown() const {
        return PixelsIn({420, 0}, {476, 46}, [](long p) { return Near(p, kLogoPink); }, 2) > 200;
    }
    // Once the badge in the box reads `figure`, with each bubble by the logo (which covers the
    // badge's foot) closed by its button.
    bool Reads(int figure, QZByHand::Point top, QZByHand::Point end) {
        const auto closeBubble = [&] {
            const auto close = BubbleClose();
            return !close || Click(*close);
        };
        return Until(closeBubble, [&] {
            if (BubbleClose()) return false;
            mLast = ReadBadge(mServer->Screen(), top, end);
            return mLast.mFigure == figure;
        });
    }
    std::string Last() const { return "it reads " + std::to_string(mLast.mFigure) + ", its glyph:\n" + mLast.mShape; }

    BadgeReading mLast;
};

// The logo's badge over Home counts both at start-up; after Sign out, the game's Sign in by the
// form as Ann and Home, Messages brings the logo back and its badge still reads 2, not the 1 that
// the challenges left once the sign-in's own asking was cut. The News badge of the interface
// opened then reads 2 too.
TEST_F(LogoBadgeByHand, TheLogosBadgeReadsBothOfAnnsInvitationsAfterASignInAgain) {
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return LogoShown(); })) << Output();
    ASSERT_TRUE(Reads(2, kLogoBadgeTop, kLogoBadgeEnd)) << "the logo's badge at start-up: " << Last();
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Reads(2, kNewsBadgeTop, kNewsBadgeEnd)) << "the News badge at start-up: " << Last();

    ASSERT_TRUE(SignInAgainToHome()) << Output();
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return LogoShown(); })) << Output();
    EXPECT_TRUE(Reads(2, kLogoBadgeTop, kLogoBadgeEnd)) << "the logo's badge after the sign-in: " << Last();
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Reads(2, kNewsBadgeTop, kNewsBadgeEnd)) << "the News badge after the sign-in: " << Last();
}

// The start-up's friend list fails (the server answers its first two asks with 500) while Mia's
// challenge comes: nobody is known not to be a friend, so her challenge is neither deleted on the
// server nor taken off the count. The logo's badge over Home reads 2; the interface opened later
// reads the friends and keeps her challenge: its News badge reads 2.
class FriendListFailingByHand : public LogoBadgeByHand {
protected:
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/friends/user/*/globalgroup/friendIds", "times": 2, "status": 500, "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><error code=\"500\"/></response>"},)"));
    }
};

TEST_F(FriendListFailingByHand, AFriendsChallengeIsKeptWhileHerFriendshipIsNotKnown) {
    const auto failed = [&] {
        return Occurrences(FileText(Work("social.log")), "ANSWER 500 GET /friends/user/5001/globalgroup/friendIds");
    };
    ASSERT_TRUE(WaitFor([&] { return failed() == 2; })) << FileText(Work("social.log"));
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return LogoShown(); })) << Output();
    EXPECT_TRUE(Reads(2, kLogoBadgeTop, kLogoBadgeEnd)) << "the logo's badge at start-up: " << Last();
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Reads(2, kNewsBadgeTop, kNewsBadgeEnd)) << "the News badge: " << Last();
    EXPECT_TRUE(RequestsWith("/z2e/api/core/deleteStory").empty()) << "Mia's challenge was deleted on the server";
}

}  // namespace counts_by_hand
