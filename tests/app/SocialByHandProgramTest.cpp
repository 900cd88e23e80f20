// The social interface and the game's own screens worked by hand, with the harness of
// tests/app/ByHand.h.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// Each screen's checks are a suite of their own: a program each, run side by side.
class AddFriendsByHand : public SocialByHand {};
class FriendsByHand : public SocialByHand {};
class NewsByHand : public SocialByHand {
protected:
    // A friend invitation from a player who has no picture (the demo's inviter has one).
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/friends/retrieveInvitation", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><invitations><invitation><inviter><userId>5009</userId></inviter><comment>hi</comment></invitation></invitations>"},
    {"path": "/user/api/core/getUserInfo", "bodyHas": "5009", "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0, \"userInfo\": [{\"keystoneId\": 5009, \"uid\": \"1009\", \"displayName\": \"kai\"}]}"},
    {"path": "/avatar/user/5009/avatars", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><users><user><userId>5009</userId></user></users>"},)";
    }
};
class ProfileByHand : public SocialByHand {};
// The terms the profile's Terms link fetches hold a web link (with a blank, as a server may write
// one, and "&amp;" for its "&") and a mail link.
class DocumentByHand : public SocialByHand {
protected:
    static constexpr const char* kTermsLink = "https://terms.example/zorbmq/terms of use?lang=en&v=3";
    std::string Routes() const override {
        std::string routes = SocialByHand::Routes();
        const std::string document = QZTest::Joined(
            {R"({"path": "/user/api/core/getDocument", "headers": {"Content-Type": "application/json"}, )",
             R"("body": "{\"resultCode\":0,\"content\":\"<h1>Terms</h1><p>Read them at <a href=')",
             "https://terms.example/zorbmq/terms of use?lang=en&amp;v=3",
             R"('>our site</a>.</p><p>Questions? Write to <a href='mailto:help@example.com'>us</a>.</p>\",)",
             R"(\"version\":\"webterms/us/en/3\"}"},)"});
        return WithFirstRoutes(routes, document);
    }
};
class SettingsByHand : public SocialByHand {};
class AccountByHand : public SocialByHand {};

// Add friends: a name typed into the search field, with a non-ASCII letter and a Backspace,
// reaches the server's search as typed.
TEST_F(AddFriendsByHand, SearchTakesTypedText) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    // The search field's white right end shows the add-friends list.
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Focus(kSearchField, {120, 40}, {310, 130}));
    ASSERT_TRUE(KeepKeysym("ediaeresis"));
    ASSERT_TRUE(Type("Zoëx"));
    ASSERT_TRUE(Key("BackSpace"));
    ASSERT_TRUE(Click(kSearchGo));
    const auto search = AwaitRequest("searchUserByEmailOrUsername?");
    ASSERT_TRUE(search) << Output();
    EXPECT_NE(search->mLine.find("searchString=Zo%C3%AB&"), std::string::npos) << search->mLine;
}

// Add friends after a search that found nobody: the first touch of a row's control takes the
// no-results row away, and the rows made afterwards (the list wheeled to its end, back and
// down again) act as the networks they show: Go on the invitation by SMS or e-mail invites (the
// program has no mail account: the invitation's error popup answers) and runs no address-book
// search.
TEST_F(AddFriendsByHand, InviteRowInvitesAfterANoResultsSearch) {
    // The no-results row's alert at the list's top; the search row below it.
    ASSERT_TRUE(SearchFindingNobody()) << Output();
    const auto alertShown = [&] { return NoResultsShown(); };
    // Its field touched, the no-results row goes.
    ASSERT_TRUE(ClickUntil({kSearchField.x, kSearchField.y + 66}, [&] { return !alertShown(); }));
    ASSERT_TRUE(Wheel(kNetworkList, 8) && Wheel(kNetworkList, 8, false) && Wheel(kNetworkList, 8));
    const size_t searches = RequestsWith("/friends/user/5001/globalgroup/friendIds").size();
    ASSERT_TRUE(ClickUntil(kInviteGoScrolled, [&] { return ErrorPopupShown(); })) << Output();
    EXPECT_EQ(RequestsWith("/friends/user/5001/globalgroup/friendIds").size(), searches);
}

// My friends: a click on the group's header folds the group (its rows go) and another unfolds
// it; a click on a friend's row opens it, and its Profile button opens the friend's profile.
TEST_F(FriendsByHand, RowsOpenAndHeadersFold) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    // Along the first row's picture: how many of its points show (grey until it loads, then the
    // friend's), and whether an opened row's Profile button does.
    const auto pictures = [&] {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::count_if(column.begin(), column.end(), [](long pixel) {
            return Near(pixel, kPictureGrey) || Near(pixel, kFirstFriendPicture);
        });
    };
    const auto opened = [&] {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::any_of(column.begin(), column.end(), [](long pixel) { return Near(pixel, kButtonBlue); });
    };
    // The interface opens on its add-friends list: My Friends shows the friends.
    ASSERT_TRUE(ClickUntil(kLeftTab, [&] { return pictures() > 20; })) << Output();
    ASSERT_TRUE(ClickUntil(kGroupHeader, [&] { return pictures() == 0 && !opened(); })) << "the group did not fold";
    ASSERT_TRUE(ClickUntil(kGroupHeader, [&] { return pictures() > 20; })) << "the group did not unfold";

    const size_t profiles = RequestsWith("/user/api/core/getUserProfile").size();
    ASSERT_TRUE(ClickUntil(kFirstFriend, opened)) << "the row did not open";
    EXPECT_TRUE(ClickUntil(kOpenedFriendProfile, [&] { return RequestsWith("/user/api/core/getUserProfile").size() > profiles; }))
        << Output();
}

// News: a drag scrolls the list (no reload), and a pull past the threshold sends the reload.
TEST_F(NewsByHand, DragsAndPullsToReload) {
    const auto updates = [&] {
        size_t count = 0;
        for (const Request& request : RequestsWith("/z2e/api/core/getUserFeedsForAllGames?"))
            if (request.mLine.find("nimbus_challenge") == std::string::npos) ++count;
        return count;
    };
    ASSERT_TRUE(OpenNews()) << Output();
    // Twelve stories: the pictures of the rows reach the list's foot.
    const std::vector<long> list = Settled(kAvatars, 60, 266, {}, true);
    const size_t loads = updates();
    ASSERT_TRUE(DragUntil({200, 240}, {200, 80}, [&] { return Column(kAvatars, 60, 266) != list; }))
        << "the list did not scroll";
    const std::vector<long> scrolled = Settled(kAvatars, 60, 266, list);
    EXPECT_EQ(updates(), loads);
    // Pulled 190 points down, back to the top and, pulled again, past it: the content follows by
    // half past the top, beyond the 65 points that ask for an update.
    ASSERT_NE(scrolled, list);
    EXPECT_TRUE(DragUntil({200, 60}, {200, 250}, [&] { return updates() > loads; })) << Output();
}

// News invitations: a friend invitation whose sender has no picture (its list is drawn again
// once, a few seconds later, for the missing picture) opens by one click; the list read again
// under it (a pull past the top) keeps it open once answered, and the opened row's Accept, clicked
// once, accepts the invitation at the server.
TEST_F(NewsByHand, AnOpenedInvitationStaysOpenThroughTheListsAnswerAndAccepts) {
    ASSERT_TRUE(OpenNews()) << Output();
    ASSERT_TRUE(OpenCategory(kRightTab, "/friends/retrieveInvitation")) << Output();
    // The invitation's row with the default picture, once its sender's picture was asked for.
    ASSERT_TRUE(AwaitRequest("/avatar/user/5009/avatars")) << Output();
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<long> column = Column(kAvatars, 50, 110);
        return std::count_if(column.begin(), column.end(), [](long pixel) { return Near(pixel, kPictureGrey); }) > 20;
    })) << "no invitation row";
    const auto opened = [&] {
        const std::vector<long> column = Column(kInvitationAccept.x, 50, 130);
        return std::any_of(column.begin(), column.end(), [](long pixel) { return Near(pixel, kButtonBlue); });
    };
    ASSERT_TRUE(ClickUntil(kInvitationRow, opened)) << "the row did not open";
    // Pulled past the top: the invitations are asked for again while the row stays open.
    const size_t lists = RequestsWith("/friends/retrieveInvitation").size();
    ASSERT_TRUE(DragUntil({200, 60}, {200, 250}, [&] { return RequestsWith("/friends/retrieveInvitation").size() > lists; }))
        << Output();
    // Once the list has answered, its loading header goes and the row shows open at its place
    // (below the header while it loads, Accept is out of the looked-at band).
    EXPECT_TRUE(WaitFor(opened)) << "the list's answer closed the opened row";
    const size_t accepted = RequestsWith("/friends/confirmInvitation").size();
    ASSERT_TRUE(Click(kInvitationAccept));
    EXPECT_TRUE(WaitFor([&] { return RequestsWith("/friends/confirmInvitation").size() > accepted; }))
        << "Accept did not accept: " << Output();
}

// The own profile: the terms row lies below the table's foot; the wheel brings it into sight and
// its Terms link fetches the terms.
TEST_F(ProfileByHand, TermsRowIsReachedByScrolling) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    const size_t documents = RequestsWith("/user/api/core/getDocument").size();
    // The table fills while its answers come: wheeled to its end again before each try.
    ASSERT_TRUE(Until([&] { return Wheel(kProfileTable, 8) && Click(kTermsScrolled); },
                      [&] { return RequestsWith("/user/api/core/getDocument").size() > documents; }))
        << Output();
    EXPECT_NE(RequestsWith("/user/api/core/getDocument").back().mLine.find("docType=tos"), std::string::npos);
}

// The terms opened from the own profile: their web link and their mail link, clicked, leave the
// program through the desktop's opener with their addresses.
TEST_F(DocumentByHand, ALinkClickedInTheViewerReachesTheDesktopOpener) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    const size_t documents = RequestsWith("/user/api/core/getDocument").size();
    ASSERT_TRUE(Until([&] { return Wheel(kProfileTable, 8) && Click(kTermsScrolled); },
                      [&] { return RequestsWith("/user/api/core/getDocument").size() > documents; }))
        << Output();
    // The viewer draws its links blue: the first blue point from the top below a row.
    const auto linkBelow = [&](int top) {
        std::optional<Point> link;
        WaitFor([&] {
            const auto screen = mServer->Screen();
            for (int y = top; y < 320 && !link; ++y)
                for (int x = 0; x < 480 && !link; ++x)
                    if (Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kLinkBlue)) link = Point{x, y};
            return link.has_value();
        });
        return link;
    };
    // Found at one place on two looks in a row: the viewer has stopped moving into its place.
    const auto steadyLinkBelow = [&](int top) {
        std::optional<Point> link, again;
        WaitFor([&] {
            link = linkBelow(top);
            again = linkBelow(top);
            return link && again && link->x == again->x && link->y == again->y;
        });
        return link;
    };
    const std::optional<Point> web = steadyLinkBelow(0);
    ASSERT_TRUE(web) << "no link shown";
    const std::string webLine = QZTest::Joined({kTermsLink, "\n"});
    ASSERT_TRUE(ClickUntil(*web, [&] { return !FileText(mDir / "opened.txt").empty(); })) << Output();
    EXPECT_EQ(FileText(mDir / "opened.txt"), webLine);
    // The mail link stands in the next paragraph, below the web link's line.
    const std::optional<Point> mail = steadyLinkBelow(web->y + 20);
    ASSERT_TRUE(mail) << "no mail link shown";
    ASSERT_TRUE(ClickUntil(*mail, [&] { return FileText(mDir / "opened.txt") != webLine; })) << Output();
    EXPECT_EQ(FileText(mDir / "opened.txt"), QZTest::Joined({webLine, "mailto:help@example.com\n"}));
    // Each printed as the game's own links are.
    EXPECT_NE(Output().find(QZTest::Joined({"zorbmq: opened URL ", webLine})), std::string::npos) << Output();
    EXPECT_NE(Output().find("zorbmq: opened URL mailto:help@example.com\n"), std::string::npos) << Output();
}

// Settings: the real name is edited by typing, and its save reaches the server.
TEST_F(SettingsByHand, RealNameIsTypedAndSaved) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    // Settings: white rows where the profile is dark.
    ASSERT_TRUE(ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; })) << Output();
    // The real name row opens for editing, its Save below its field.
    ASSERT_TRUE(ClickUntil(kRealNameEdit, [&] { return Pixel(kRealNameSaveEdge) == kButtonBlue; }));
    ASSERT_TRUE(Focus(kRealNameField, {105, 40}, {390, 200}));
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(Key("BackSpace"));
    ASSERT_TRUE(Type("Zoe Lane"));
    // The table moved the field up out of the keyboard's way: Save follows it.
    ASSERT_TRUE(WaitFor([&] { return Pixel(kRealNameSaveTypingEdge) == kButtonBlue; }));
    ASSERT_TRUE(Click(kRealNameSaveTyping));
    const auto save = AwaitRequest("/user/api/core/changeUserProfile");
    ASSERT_TRUE(save) << Output();
    EXPECT_NE(save->mBody.find("Zoe"), std::string::npos) << save->mBody;
    EXPECT_NE(save->mBody.find("Lane"), std::string::npos) << save->mBody;
}

// The account flow after signing out: an e-mail typed reaches the e-mail check, and the
// registration form's Sign-Up, below the column's foot, is reached by scrolling.
TEST_F(AccountByHand, FlowTakesTheTypedEmailAndScrollsToSignUp) {
    ASSERT_TRUE(OpenRegistrationForm("zoe.new@example.com")) << Output();
    const auto check = AwaitRequest("/user/api/core/getRegisteredUsersByEmail");
    ASSERT_TRUE(check) << Output();
    EXPECT_NE(check->mBody.find("zoe.new@example.com"), std::string::npos) << check->mBody;

    // The form opened for the unknown address; scrolled to its end, its Sign-Up takes the click:
    // with nothing filled in it answers with its alert over the form.
    const std::vector<long> top = Settled(240, 100, 200, {});
    ASSERT_TRUE(Wheel(kFormMiddle, 8));
    const std::vector<long> form = Settled(240, 100, 200, top);
    ASSERT_TRUE(Click(kSignUpScrolled));
    EXPECT_NE(Settled(240, 100, 200, form), form) << "Sign-Up did not answer";
}
class LogoByHand : public GameScreensByHand {};
class CatalogueByHand : public GameScreensByHand {};
class ItemShopByHand : public GameScreensByHand {};
class ReloginByHand : public GameScreensByHand {};

// Home's Messages puts the social module's floating logo over the game and asks for its message
// (the first after a sign-in is the welcome back, which closes by itself after a few seconds); a
// bubble's close button closes it and the logo stays until Home is left.
TEST_F(LogoByHand, BubbleOverTheGameOpensAndCloses) {
    const size_t logos = Printed("zorbmq: trace Logo\n");
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return Printed("zorbmq: trace Logo\n") > logos; })) << Output();
    // Its bubble, drawn once the message is in. A bubble that closed by its own time before the
    // click reached it (a loaded machine draws late) is followed by asking for the next message:
    // only a click the bubble took counts.
    ASSERT_TRUE(WaitFor([&] { return BubbleClose().has_value(); })) << Output();
    bool closedByHand = false;
    ASSERT_TRUE(Until(
        [&] {
            const std::optional<Point> close = BubbleClose();
            if (!close) {
                const size_t asked = Printed("zorbmq: trace Logo\n");
                return ClickUntil(kMessages, [&] { return Printed("zorbmq: trace Logo\n") > asked; });
            }
            const size_t presses = ViewPresses();
            if (!Click(*close)) return false;
            closedByHand = closedByHand || ViewPresses() > presses;
            return true;
        },
        [&] { return closedByHand && !BubbleClose(); }))
        << Output();
    EXPECT_TRUE(Near(Pixel(kLogo), kLogoPink));
    EXPECT_TRUE(ClickUntil(kStaffTab, [&] { return !Near(Pixel(kLogo), kLogoPink); })) << Output();
}

// More games opens the catalogue over the game: its top bar, its page, its category bar; the
// bar's back button brings Home back.
TEST_F(CatalogueByHand, OpensByAClickAndClosesByItsBackButton) {
    ASSERT_TRUE(ClickUntil(kMoreGames, [&] { return Pixel(kTopBar) == kCatalogueBarBlue; })) << Output();
    EXPECT_TRUE(AwaitRequest("/vantor-iphone-gameframe/moregames.jsp?")) << Output();
    ASSERT_TRUE(ClickUntil(kCatalogueBack, [&] { return Pixel(kPitch) == kPitchGreen; })) << Output();
    EXPECT_NE(Pixel(kTopBar), kCatalogueBarBlue);
}

// The store's Item shop opens the social module's own store with its items; its Exit brings the
// game's store back.
TEST_F(ItemShopByHand, OpensByAClickAndClosesByItsExit) {
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    EXPECT_NE(Pixel(kTopBar), kStoreBarBlue);
}

// A sign-out restarts the game; the demo goes back to Loading and offers the sign-in. Signed in
// again with the demo's known account, the game logs in a second time and Home shows the team.
TEST_F(ReloginByHand, SignedOutGameLogsInAgainAfterTheSignIn) {
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SignInAgainToHome()) << Output();
    // The team's name in white in the HUD.
    EXPECT_TRUE(WaitFor([&] {
        const auto screen = mServer->Screen();
        size_t white = 0;
        for (int y = 4; y < 30; ++y)
            for (int x = 10; x < 190; ++x) white += QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)) == 0xFFFFFF;
        return white > 40;
    }));
    EXPECT_EQ(GameRequests("/tq/users//"), 0u);
}

// The own profile: the terms opened from its last row cover the screens' column with Done at
// their foot, inside the window; a click on Done brings the profile back as it was.
TEST_F(ProfileByHand, DocumentClosesByDone) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    std::vector<long> profile;
    // The table fills while its answers come: wheeled to its end again before each try.
    ASSERT_TRUE(Until(
        [&] {
            if (!Wheel(kProfileTable, 8)) return false;
            profile = Settled(kDone.x, kDone.y - 20, kDone.y + 20, {});
            return Click(kTermsScrolled);
        },
        [&] { return Near(Pixel(kDoneFace), kDoneOrange); }))
        << "no Done in the window: " << Output();
    // Again while Done still shows: the viewer may still be moving into place when first clicked.
    ASSERT_TRUE(ClickUntil(kDone, [&] { return !Near(Pixel(kDoneFace), kDoneOrange); })) << "the document stayed";
    EXPECT_TRUE(WaitFor([&] { return Column(kDone.x, kDone.y - 20, kDone.y + 20) == profile; })) << "the profile changed";
}

// The registration form: the terms opened from its sentence close by a click on Done, and the
// user name typed before is kept: keys typed while the document covered the form changed nothing
// under it, and leaving the field afterwards checks the name as typed.
TEST_F(AccountByHand, FormDocumentClosesByDoneKeepingTheTypedName) {
    ASSERT_TRUE(OpenRegistrationForm("zoe.new@example.com")) << Output();
    ASSERT_TRUE(Focus(kUsernameField, {160, 60}, {370, 100}));
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(Key("BackSpace"));
    ASSERT_TRUE(Type("zoelane"));
    // The terms sentence lies at the column's foot.
    const std::vector<long> top = Settled(240, 100, 200, {});
    ASSERT_TRUE(Wheel(kFormMiddle, 1));
    const std::vector<long> scrolled = Settled(240, 100, 200, top);
    ASSERT_TRUE(ClickUntil(kTermsLinkScrolled, [&] { return Near(Pixel(kDoneFace), kDoneOrange); })) << "no Done in the window";
    const std::vector<long> document = Settled(240, 100, 200, scrolled);
    ASSERT_TRUE(Type("xyz"));
    ASSERT_TRUE(Click(kDone));
    ASSERT_TRUE(WaitFor([&] { return !Near(Pixel(kDoneFace), kDoneOrange) && Column(240, 100, 200) != document; }))
        << "the document stayed";
    // Back at the form's top (the wheel does nothing where the form went back there by itself).
    ASSERT_TRUE(Wheel(kFormMiddle, 1, false));
    Settled(240, 100, 200, {});

    const std::string check = "/user/api/core/isUsernameAvailableWithProfanity";
    ASSERT_TRUE(Focus(kUsernameField, {160, 60}, {370, 100}));
    const size_t checks = RequestsWith(check).size();
    ASSERT_TRUE(Key("Tab"));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith(check).size() > checks; })) << Output();
    const Request last = RequestsWith(check).back();
    EXPECT_NE((last.mLine + last.mBody).find("zoelane"), std::string::npos) << last.mLine << " " << last.mBody;
    EXPECT_EQ((last.mLine + last.mBody).find("xyz"), std::string::npos) << last.mLine << " " << last.mBody;
}

// Settings: Edit on the password row, below the table's foot until the wheel brings it up, opens
// the row in sight: both password fields and its Save inside the window.
TEST_F(SettingsByHand, PasswordEditShowsItsFieldsAndSave) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Wheel(kSettingsTable, 8));
    Settled(kPasswordEdit.x, 40, 320, {});
    ASSERT_TRUE(Click(kPasswordEdit));
    EXPECT_TRUE(WaitFor([&] {
        return Pixel(kNewPasswordField) == 0xFFFFFF && Pixel(kConfirmField) == 0xFFFFFF && Pixel(kPasswordSaveEdge) == kButtonBlue;
    })) << "the password row opened out of sight";
}

}  // namespace
