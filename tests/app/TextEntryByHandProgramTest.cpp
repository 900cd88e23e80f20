// Typing by hand in the social interface's text boxes, with the harness of tests/app/ByHand.h:
// the report box's lines brought back by the keys and the wheel and corrected, and Return in
// each kind of field.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// A friend's profile: the info row's layout switch, and the opened row's Report.
constexpr Point kInfoSwitch{377, 48}, kReportLink{340, 196};
// The report popup: its comment box before the keyboard lifts the popup; lifted, the box (and its
// first line's band) and the popup's Report button. The box's text starts below a top inset of
// four points.
constexpr Point kReportBox{240, 200}, kBoxTopLeft{120, 86}, kBoxBottomRight{360, 182}, kFirstLineBottom{360, 100},
    kLiftedBox{240, 134}, kReportSend{175, 216};
constexpr int kBoxTopInset = 4;

// The registration form's user name: its status icon's place beside the field, and the icon's
// green once the server said the name is free.
constexpr Point kUsernameIconTopLeft{368, 66}, kUsernameIconBottomRight{392, 92};
constexpr long kNameFreeGreen = 0x2ECC71;

class TextEntryByHand : public SocialByHand {
protected:
    // The form's user name: the server's answer that the name is free shows beside it.
    bool NameFreeShown() const {
        return PixelsIn(kUsernameIconTopLeft, kUsernameIconBottomRight, [](long p) { return Near(p, kNameFreeGreen); }) > 20;
    }
    // The caret's blue somewhere in the box of points from `topLeft` to `bottomRight`.
    bool CaretIn(Point topLeft, Point bottomRight) const {
        return PixelsIn(topLeft, bottomRight, [](long p) { return Near(p, kCaretBlue); }) > 0;
    }
    // The opened info row's links: the light text of Report in its band (the games' badge above
    // it on the closed row is red).
    bool LinksShown() const {
        return PixelsIn({kReportLink.x - 20, kReportLink.y - 6}, {kReportLink.x + 20, kReportLink.y + 8}, [](long p) {
                   return p >= 0 && (p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
               }) >= 10;
    }
    // The report popup over the profile: its comment box white from side to side.
    bool ReportPopupShown() const {
        return PixelsIn({kBoxTopLeft.x + 5, kReportBox.y}, {kBoxBottomRight.x - 5, kReportBox.y + 1},
                        [](long p) { return p != 0xFFFFFF; }, 5) == 0;
    }
    // The box's first line shows "Teh first line" whole below the box's top inset: its text runs on
    // past where "line N" ends, and nothing is drawn in the inset. One Up earlier the text stands a
    // line higher, "line 2" in the band and the foot of "Teh first line" in the inset.
    bool FirstLineShown() const {
        const auto dark = [](long p) { return p >= 0 && (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; };
        return PixelsIn({kBoxTopLeft.x + 50, kBoxTopLeft.y + kBoxTopInset}, {kBoxTopLeft.x + 95, kFirstLineBottom.y}, dark) >= 5 &&
               PixelsIn({kBoxTopLeft.x + 2, kBoxTopLeft.y}, {kBoxBottomRight.x - 2, kBoxTopLeft.y + kBoxTopInset}, dark) == 0;
    }
    // The pixels of the box's rows, top to bottom.
    std::vector<long> Box() const {
        const auto screen = mServer->Screen();
        std::vector<long> pixels;
        for (int y = kBoxTopLeft.y; y < kBoxBottomRight.y; ++y)
            for (int x = kBoxTopLeft.x; x < kBoxBottomRight.x; ++x) pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }
};

// Twelve lines in the report box of six: Up brings the caret and the first lines back, the wheel
// scrolls the text away and back, a typo of the first line is corrected with the keys, and the
// report the server gets carries the corrected first line and the last.
TEST_F(TextEntryByHand, TheReportBoxScrollsBackToItsFirstLinesForACorrection) {
    ASSERT_TRUE(OpenFirstFriendsProfile()) << Output();
    // The links themselves are awaited, then the popup's box.
    ASSERT_TRUE(ClickUntil(kInfoSwitch, [&] { return LinksShown(); })) << Output();
    ASSERT_TRUE(ClickUntil(kReportLink, [&] { return ReportPopupShown(); })) << Output();
    ASSERT_TRUE(Focus(kReportBox, kBoxTopLeft, {kBoxBottomRight.x, 250})) << Output();
    ASSERT_TRUE(Type("Teh first line"));
    for (int line = 2; line <= 12; ++line) ASSERT_TRUE(Key("Return") && Type("line " + std::to_string(line)));
    // The caret at the foot of the box, its first line out of sight.
    ASSERT_TRUE(WaitFor([&] { return CaretIn({kBoxTopLeft.x, 160}, kBoxBottomRight); }));
    EXPECT_FALSE(CaretIn(kBoxTopLeft, kFirstLineBottom));
    // Up to the first line: the caret shows in the box's first line, under the box's top inset.
    for (int up = 0; up < 11; ++up) ASSERT_TRUE(Key("Up"));
    ASSERT_TRUE(WaitFor([&] { return FirstLineShown() && CaretIn(kBoxTopLeft, kFirstLineBottom); }))
        << "the first line did not come back whole";
    const std::vector<long> first = Box();
    // The wheel takes the first lines away and brings back the very picture the keys showed.
    ASSERT_TRUE(Wheel(kLiftedBox, 3));
    ASSERT_TRUE(WaitFor([&] { return Box() != first && !CaretIn(kBoxTopLeft, kFirstLineBottom); })) << "the wheel did not scroll";
    ASSERT_TRUE(Wheel(kLiftedBox, 3, false));
    ASSERT_TRUE(WaitFor([&] { return FirstLineShown() && CaretIn(kBoxTopLeft, kFirstLineBottom); }))
        << "the wheel did not bring the first lines back";
    EXPECT_TRUE(Box() == first) << "the wheel and the keys show the first lines differently";

    // "Teh" made "The": Home, past "Teh", two Backspaces, "he".
    ASSERT_TRUE(Key("Home"));
    for (int right = 0; right < 3; ++right) ASSERT_TRUE(Key("Right"));
    ASSERT_TRUE(Key("BackSpace") && Key("BackSpace") && Type("he"));
    ASSERT_TRUE(ClickUntil(kReportSend, [&] { return !RequestsWith("/user/api/core/reportUser").empty(); })) << Output();
    const std::string body = RequestsWith("/user/api/core/reportUser").back().mBody;
    EXPECT_NE(body.find("The first line"), std::string::npos) << body;
    EXPECT_NE(body.find("line 12"), std::string::npos) << body;
    EXPECT_EQ(body.find("Teh"), std::string::npos) << body;
}

// Return in each kind of field, in one session: the add-friends search field searches (as its Go
// does), the e-mail field and the registration form's user name end their editing (the keyboard
// and the caret go; the user name's end asks whether the name is free). The user name is typed
// once the form has settled: the check of its suggested name answered (see LateNameCheckByHand).
TEST_F(TextEntryByHand, ReturnInAFieldEndsItsEditingOrSearches) {
    const Point columnTop{80, 0}, columnBottom{400, 320};
    const auto returned = [&](Point field, const std::string& text) {
        return Focus(field, columnTop, columnBottom) && Type(text) && Key("Return") &&
               WaitFor([&] { return !CaretIn(columnTop, columnBottom); });
    };
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(returned(kSearchField, "zed")) << "the search field kept the keyboard";
    EXPECT_TRUE(AwaitRequest("searchString=zed&")) << Output();
    // Nobody found (the search's page takes no click on the bar while it loads).
    ASSERT_TRUE(WaitFor([&] { return NoResultsShown(); })) << Output();

    ASSERT_TRUE(OpenOwnProfile()) << Output();
    const size_t closed = Printed("zorbmq: trace Social closed\n");
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace Social closed\n") > closed; })) << Output();
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    ASSERT_TRUE(returned(kEmailField, "zoe.new@example.com")) << "the e-mail field kept the keyboard";
    const size_t checks = RequestsWith("/user/api/core/getRegisteredUsersByEmail").size();
    ASSERT_TRUE(Click(kEmailContinue));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("/user/api/core/getRegisteredUsersByEmail").size() > checks; })) << Output();
    ASSERT_TRUE(AwaitRequest("/user/api/core/isUsernameAvailableWithProfanity")) << Output();
    ASSERT_TRUE(WaitFor([&] { return NameFreeShown(); })) << "the suggested name's answer did not show";
    const size_t names = RequestsWith("/user/api/core/isUsernameAvailableWithProfanity").size();
    ASSERT_TRUE(returned(kUsernameField, "zoefan")) << "the user name field kept the keyboard";
    EXPECT_TRUE(WaitFor([&] {
        const auto asked = RequestsWith("/user/api/core/isUsernameAvailableWithProfanity");
        return asked.size() > names && (asked.back().mLine + asked.back().mBody).find("zoefan") != std::string::npos;
    })) << Output();
}

// The check of the form's suggested name answered late, as a busy server does (or a loaded
// machine's program reads it): a person types a name of their own while it is out.
class LateNameCheckByHand : public TextEntryByHand {
protected:
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/user/api/core/isUsernameAvailableWithProfanity", "times": 1, "stall": 3, "headers": {"Content-Type":)"
               R"( "application/json"}, "body": "{\"resultCode\": 0, \"available\": true}"},)";
    }
};

// The name typed while the suggested one is checked outlives that check's late answer: Return,
// pressed once the answer shows, checks the typed name (the answer once put the suggested name
// back over the typed one).
TEST_F(LateNameCheckByHand, ANameTypedWhileTheSuggestedOneIsCheckedIsTheOneChecked) {
    ASSERT_TRUE(OpenRegistrationForm("zoe.late@example.com")) << Output();
    const size_t names = RequestsWith("/user/api/core/isUsernameAvailableWithProfanity").size();
    ASSERT_TRUE(Focus(kUsernameField, {160, 60}, {370, 100}));
    ASSERT_TRUE(Xdotool({"key", "--repeat", "16", "--delay", "20", "BackSpace"}) && Type("zoefan"));
    ASSERT_TRUE(WaitFor([&] { return NameFreeShown(); })) << "the suggested name's answer did not show";
    ASSERT_TRUE(Key("Return") && WaitFor([&] { return !CaretIn({80, 0}, {400, 320}); })) << "the field kept the keyboard";
    EXPECT_TRUE(WaitFor([&] {
        const auto asked = RequestsWith("/user/api/core/isUsernameAvailableWithProfanity");
        return asked.size() > names && (asked.back().mLine + asked.back().mBody).find("zoefan") != std::string::npos;
    })) << Output();
}

}  // namespace
