// The profile's settings worked by hand when the social server refuses a save (it answers 403
// with its reason): the save was not made, so the page says so with the error popup (not "No
// answer", which says the change may have been made), the row keeps what was chosen, and Save
// again sends it again, which the server now makes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace settings_refusal_by_hand {

using namespace QZByHand;

// Settings from the table's top: the privacy row's Edit; opened, its Public and Private boxes
// (the chosen one green) and its Save.
constexpr Point kPrivacyEdit{352, 62}, kPublic{102, 86}, kPrivate{242, 86}, kPrivacySave{360, 122};
constexpr long kChosenGreen = 0x16A085;
constexpr const char* kVisibility = "POST /friends/user/5001/visibility";

class SettingsRefusalByHand : public PausedSocialByHand {
protected:
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/friends/user/5001/visibility", "method": "POST", "times": 1, "status": 403, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -403, \"message\": \"Privacy changes are closed for now\"}"},)";
    }
    bool OpenSettings() {
        return OpenOwnProfile() && ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; });
    }
    bool Chosen(Point box) const { return Near(Pixel(box), kChosenGreen); }
};

TEST_F(SettingsRefusalByHand, ARefusedPrivacySaveIsToldAsNotMadeAndSavedAgain) {
    ASSERT_TRUE(OpenSettings()) << Output();
    ASSERT_TRUE(ClickUntil(kPrivacyEdit, [&] { return Chosen(kPublic); })) << Output();
    ASSERT_TRUE(ClickUntil(kPrivate, [&] { return Chosen(kPrivate); }));
    ASSERT_TRUE(ClickUntil(kPrivacySave, [&] { return !RequestsWith(kVisibility).empty(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_TRUE(ErrorPopupShown()) << "the refusal is told as no answer";
    // The server's reason over the save's outcome, both told at the save's end: its button closes both.
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    EXPECT_TRUE(Chosen(kPrivate) && !Chosen(kPublic)) << "the row dropped what was chosen";
    ASSERT_TRUE(ClickUntil(kPrivacySave, [&] { return RequestsWith(kVisibility).size() == 2; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return !ProgressShown(); })) << Output();
    EXPECT_FALSE(ErrorPopupShown()) << "the second save was refused";
}

}  // namespace settings_refusal_by_hand
