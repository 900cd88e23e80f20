// The profile's settings worked by hand, with the harness of tests/app/ByHand.h: a save that
// got no answer while the social server was paused (SIGSTOP: its connections taken, nothing
// answered) past a short transfer limit of this run may have been made once it answers again
// (SIGCONT): its row keeps what was chosen, and once left the row opened next shows the server's
// value; and Return in the mobile number and password fields ends their editing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace settings_save_by_hand {

using namespace QZByHand;

// Settings from the table's top: the privacy row's Edit; opened, its Public and Private boxes
// (the chosen one green) and its Save.
constexpr Point kPrivacyEdit{352, 62}, kPublic{102, 86}, kPrivate{242, 86}, kPrivacySave{360, 122};
constexpr long kChosenGreen = 0x16A085;
// The mobile row's Edit at the table's foot; opened in the table's middle, its field past its text.
constexpr Point kMobileEdit{352, 305}, kMobileField{350, 180};

class SettingsSaveByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    bool OpenSettings() {
        return OpenOwnProfile() && ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; });
    }
    bool Chosen(Point box) const { return Near(Pixel(box), kChosenGreen); }
    bool CaretShown() const {
        return PixelsIn({80, 0}, {400, 320}, [](long p) { return Near(p, kCaretBlue); }) > 0;
    }

};

// Private saved while the server is paused: "No answer" (no error mark: the outcome is not
// known), and the row stays open with Private chosen; the server made the change once it
// answered, so the row left and opened again shows Private, read from the server.
TEST_F(SettingsSaveByHand, ARowOpenedAfterAnUnansweredSaveShowsTheServersValue) {
    ASSERT_TRUE(OpenSettings()) << Output();
    ASSERT_TRUE(ClickUntil(kPrivacyEdit, [&] { return Chosen(kPublic); })) << Output();
    ASSERT_TRUE(ClickUntil(kPrivate, [&] { return Chosen(kPrivate); }));
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kPrivacySave, [&] { return ProgressShown(); })) << "no progress while the save is sent";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_FALSE(ErrorPopupShown()) << "the time-out is told as a failure";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    EXPECT_TRUE(Chosen(kPrivate) && !Chosen(kPublic)) << "the row dropped what was chosen";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("POST /friends/user/5001/visibility").empty(); })) << Output();
    // Back closes the row and reads the server's values.
    ASSERT_TRUE(ClickUntil(kSettingsBack, [&] { return !Chosen(kPublic) && !Chosen(kPrivate); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return !ManagerPopupShown() && !ProgressShown(); })) << "the values were not read";
    ASSERT_TRUE(ClickUntil(kPrivacyEdit, [&] { return Chosen(kPublic) || Chosen(kPrivate); })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Chosen(kPrivate) && !Chosen(kPublic); })) << "the page shows a value the server no longer keeps";
}

// Return in the mobile number's field, and in the new password's, ends its editing: the caret
// and the keyboard go.
TEST_F(SettingsSaveByHand, ReturnEndsEditingInTheMobileAndPasswordFields) {
    ASSERT_TRUE(OpenSettings()) << Output();
    ASSERT_TRUE(Wheel(kSettingsTable, 8));
    Settled(kPasswordEdit.x, 40, 320, {});
    ASSERT_TRUE(ClickUntil(kPasswordEdit, [&] { return Pixel(kNewPasswordField) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Focus(kNewPasswordField, {80, 0}, {400, 320}));
    ASSERT_TRUE(Type("secret12") && Key("Return"));
    EXPECT_TRUE(WaitFor([&] { return !CaretShown(); })) << "the password field kept the keyboard";

    // Back closes the row, Back again leaves for the profile, whose Edit opens the settings at
    // their top again.
    ASSERT_TRUE(SettingsBackToProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(ClickUntil(kMobileEdit, [&] { return Pixel(kMobileField) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Focus(kMobileField, {80, 0}, {400, 320}));
    ASSERT_TRUE(Type("4") && Key("Return"));
    EXPECT_TRUE(WaitFor([&] { return !CaretShown(); })) << "the mobile field kept the keyboard";
}

}  // namespace settings_save_by_hand
