// Documents, story pictures and the password reminder worked by hand, with the harness of
// tests/app/ByHand.h: what lies under a document does not show through it, an opened story keeps
// its picture, and the reminder of the sign-in page leaves with that page.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// A document's page, and a part of it below the demo's short documents' text (over what lay
// under it: the profile's last rows, the registration form's fields).
inline constexpr long kDocumentPage = 0x1E2838;
inline constexpr int kBlankLeft = 92, kBlankRight = 388, kBlankTop = 220, kBlankBottom = 263;
// News updates of the plain demo: the score story's row (the second), its picture, and opened,
// its Profile button. The picture the demo's server has for the story's player (Mia).
inline constexpr Point kScoreRow{240, 145}, kScorePicture{95, 127}, kOpenedScoreProfile{148, 148};
inline constexpr long kMiaPicture = 0x8E44AD;
// The sign-in page: its back button; its wrong-password view: a point of Try Again's face (where
// the password view has no button). The e-mail page: its field's face beside the placeholder.
inline constexpr Point kSignInBack{366, 20}, kTryAgainFace{150, 170}, kEmailFace{380, 205};
inline constexpr long kTryAgainOrange = 0xE67D21;

class DocumentsByHand : public SocialByHand {
protected:
    // The plain demo's answers: its stories, its known account and its documents.
    std::string Routes() const override { return DemoRoutes(); }

    // The document's words and links read on its page: light text (the heading's and the
    // paragraphs' letters) and light blue links above its blank part.
    bool TextAndLinksRead() const {
        const auto screen = mServer->Screen();
        size_t light = 0, link = 0;
        for (int y = 0; y < kBlankTop; ++y)
            for (int x = kBlankLeft; x < kBlankRight; ++x) {
                const long p = QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y));
                if (p >= 0 && (p >> 16 & 0xFF) > 0xB0 && (p >> 8 & 0xFF) > 0xB0 && (p & 0xFF) > 0xB0) ++light;
                if (Near(p, kLinkBlue)) ++link;
            }
        return light >= 30 && link >= 10;
    }
    // The blank part of a document: its page's colour only, once drawn.
    bool BlankPage() const {
        const auto screen = mServer->Screen();
        for (int y = kBlankTop; y < kBlankBottom; y += 3)
            for (int x = kBlankLeft; x < kBlankRight; x += 3)
                if (!Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kDocumentPage)) return false;
        return true;
    }
};

class AccountPagesByHand : public DocumentsByHand {
protected:
    // The reminder's bubble in a screen: its dark face.
    static size_t BubblePixels(const std::vector<uint8_t>& screen) {
        size_t grey = 0;
        for (int y = 0; y < 320; y += 2)
            for (int x = 0; x < 480; x += 2) grey += Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kBubbleGrey);
        return grey;
    }
    bool BubbleShown() const { return BubblePixels(mServer->Screen()) > 200; }
    // Whether the bubble stood in the first screen that shows `page` drawn; nullopt when the page
    // never came.
    std::optional<bool> BubbleOnceDrawn(const std::function<bool(const std::vector<uint8_t>&)>& page) const {
        std::optional<bool> bubble;
        WaitFor([&] {
            const auto screen = mServer->Screen();
            if (!page(screen)) return false;
            bubble = BubblePixels(screen) > 200;
            return true;
        });
        return bubble;
    }
    // The sign-in page for the demo's known address, from the e-mail page.
    bool SignInPage() {
        const size_t checks = RequestsWith("/user/api/core/getRegisteredUsersByEmail").size();
        // The page keeps an address typed before: it goes first.
        return Focus(kEmailField, {90, 150}, {390, 230}) && Xdotool({"key", "End"}) &&
               Xdotool({"key", "--repeat", "40", "--delay", "10", "BackSpace"}) && Type("ann@zorbmq.example") &&
               Click(kEmailContinue) &&
               WaitFor([&] { return RequestsWith("/user/api/core/getRegisteredUsersByEmail").size() > checks; });
    }
};

// News: the score story's row shows its player's picture; opened, the row still shows it where
// the closed row did. The profile's terms: nothing of the profile shows through the document, and
// its words and links read on its page.
TEST_F(DocumentsByHand, AnOpenedStoryKeepsItsPictureAndTheTermsAreOpaque) {
    ASSERT_TRUE(OpenNews()) << Output();
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kScorePicture), kMiaPicture); })) << "the closed row has no picture";
    ASSERT_TRUE(ClickUntil(kScoreRow, [&] { return Near(Pixel(kOpenedScoreProfile), kButtonBlue); })) << "the row did not open";
    EXPECT_TRUE(WaitFor([&] { return Near(Pixel(kScorePicture), kMiaPicture); }))
        << "the opened row lost its picture: " << std::hex << Pixel(kScorePicture);

    ASSERT_TRUE(OpenOwnProfile()) << Output();
    // The table fills while its answers come: wheeled to its end again before each try, until
    // the Terms link asks for the document.
    const size_t documents = RequestsWith("/user/api/core/getDocument").size();
    ASSERT_TRUE(Until([&] { return Wheel(kProfileTable, 8) && Click(kTermsScrolled); },
                      [&] { return RequestsWith("/user/api/core/getDocument").size() > documents; }))
        << Output();
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kDoneFace), kDoneOrange); })) << "no Done in the window: " << Output();
    EXPECT_TRUE(WaitFor([&] { return BlankPage(); })) << "the profile shows through the document";
    EXPECT_TRUE(WaitFor([&] { return TextAndLinksRead(); })) << "the document's text or links are dark on its page";
}

// The sign-in page's reminder points at its password field: it is gone in the first picture of
// the e-mail page after Back and of the wrong-password view. The registration form's terms then
// cover the form's fields and read on their page.
TEST_F(AccountPagesByHand, TheReminderLeavesWithThePasswordPageAndTheTermsAreOpaque) {
    ASSERT_TRUE(SignOutToGameSignIn()) << Output();
    const auto emailPage = [&](const std::vector<uint8_t>& screen) {
        return QZTest::XwdPixel(screen, uint32_t(kEmailFace.x), uint32_t(kEmailFace.y)) == 0xFFFFFF;
    };

    ASSERT_TRUE(SignInPage()) << Output();
    ASSERT_TRUE(WaitFor([&] { return BubbleShown(); })) << "no reminder on the sign-in page";
    ASSERT_TRUE(Click(kSignInBack));
    EXPECT_EQ(BubbleOnceDrawn(emailPage), std::optional<bool>(false)) << "the reminder stayed over the e-mail page";

    ASSERT_TRUE(SignInPage()) << Output();
    ASSERT_TRUE(WaitFor([&] { return BubbleShown(); })) << "no reminder on the sign-in page";
    ASSERT_TRUE(Focus(kPasswordField, {90, 118}, {390, 148})) << Output();
    ASSERT_TRUE(Type("wrong99"));
    const size_t tries = RequestsWith("/user/api/iphone/authenticateUser").size();
    ASSERT_TRUE(Click(kPasswordSignIn));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("/user/api/iphone/authenticateUser").size() > tries; })) << Output();
    const auto wrongPasswordView = [&](const std::vector<uint8_t>& screen) {
        return Near(QZTest::XwdPixel(screen, uint32_t(kTryAgainFace.x), uint32_t(kTryAgainFace.y)), kTryAgainOrange);
    };
    EXPECT_EQ(BubbleOnceDrawn(wrongPasswordView), std::optional<bool>(false))
        << "the reminder stayed over the wrong-password view";

    // Back to the e-mail page, and the form for an address nobody uses.
    ASSERT_TRUE(Click(kSignInBack));
    ASSERT_TRUE(WaitFor([&] { return emailPage(mServer->Screen()); }));
    ASSERT_TRUE(Focus(kEmailField, {90, 150}, {390, 230}));
    ASSERT_TRUE(Xdotool({"key", "End"}) && Xdotool({"key", "--repeat", "40", "--delay", "10", "BackSpace"}));
    ASSERT_TRUE(Type("zoe.new@example.com"));
    ASSERT_TRUE(Click(kEmailContinue));
    ASSERT_TRUE(AwaitRequest("/user/api/core/isUsernameAvailableWithProfanity")) << Output();
    const std::vector<long> top = Settled(240, 100, 200, {});
    ASSERT_TRUE(Wheel(kFormMiddle, 1));
    Settled(240, 100, 200, top);
    ASSERT_TRUE(ClickUntil(kTermsLinkScrolled, [&] { return Near(Pixel(kDoneFace), kDoneOrange); })) << "no Done in the window";
    EXPECT_TRUE(WaitFor([&] { return BlankPage(); })) << "the form shows through the document";
    EXPECT_TRUE(WaitFor([&] { return TextAndLinksRead(); })) << "the document's text or links are dark on its page";
}

}  // namespace
