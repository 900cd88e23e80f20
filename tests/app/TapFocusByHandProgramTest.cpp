// A tap on a text field worked by hand while the page under it still moves: the registration form
// for a new address, its optional rows held back by the server, the Confirm field pressed as the
// page appears, the form moved under the still pointer before the release (a wheel notch between
// the press and the release, which the program reads in order), then the held rows placed above
// the field: the keys typed reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace tap_focus_by_hand {

using namespace QZByHand;

// The form before its optional rows come: the Confirm field's middle; the column of its fields.
constexpr QZByHand::Point kConfirmFirst{265, 181};
constexpr int kFieldsLeft = 165, kFieldsRight = 365;

class TapFocusByHand : public SocialByHand {
protected:
    // The optional rows' answer is held until the test asks for "/test/fields-go".
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/z2e/api/core/getOptionalRegistrationFields", "hold": "/test/fields-go", "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\":0,\"optionalRegistrationFields\":[{\"fieldId\":1,\"fieldType\":1,\"label\":\"Name\",\"textMsg\":\"real\",\"position\":1,\"screenType\":1}]}"},
    {"path": "/test/fields-go", "body": "go"},)";
    }
    // The caret's column in the fields' column of the form, or -1.
    int CaretX() const {
        const auto screen = mServer->Screen();
        for (int x = kFieldsRight; x >= kFieldsLeft; --x)
            for (int y = 40; y < 320; ++y)
                if (Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kCaretBlue)) return x;
        return -1;
    }
};

TEST_F(TapFocusByHand, TheConfirmFieldPressedAsThePageLoadsTakesTheKeys) {
    ASSERT_TRUE(OpenRegistrationForm("tap.first@zorbmq.example")) << Output();
    ASSERT_TRUE(AwaitRequest("/z2e/api/core/getOptionalRegistrationFields")) << Output();
    const std::vector<long> form = Settled(kConfirmFirst.x, 40, 320, {});
    ASSERT_EQ(CaretX(), -1) << "a field edits before the tap";
    // Pressed, the form moved a wheel notch under the pointer, released where it was pressed.
    ASSERT_TRUE(Press({"mousemove", std::to_string(kConfirmFirst.x), std::to_string(kConfirmFirst.y), "mousedown", "1",
                       "click", "5", "mouseup", "1"}))
        << Output();
    const std::vector<long> pressed = Settled(kConfirmFirst.x, 40, 320, form);
    // The held rows come while the field edits, and move it down.
    const std::string go = "https://localhost:" + FileText(Work("social.port")) + "/test/fields-go";
    ASSERT_EQ(QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", go}).mExitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/test/fields-go").empty(); }));
    Settled(kConfirmFirst.x, 40, 320, pressed);
    ASSERT_TRUE(Type("secret1"));
    // The caret stands after the seven bullets typed.
    EXPECT_TRUE(WaitFor([&] { return CaretX() > kFieldsLeft + 35; })) << "the keys went nowhere: caret at " << CaretX();
}

}  // namespace tap_focus_by_hand
