// The game's listener of social events over a scripted core: the friend table with colliding
// keys, avatars and the avatar server, removal, invitations and their reward; banners framed by
// orientation; tickers; login progress; logo messages; the social interface covering the game; the
// sign-out restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/runtime/NameHash.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "social/core/Banner.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/CoreUserInfo.h"
#include "tests/glue/GlueFixture.h"
#include "tests/social/support/FakeSocialCore.h"

namespace {

using Lines = std::vector<std::string>;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;
using QZ::Social::SocialUser;
using QZTest::AppRun;

std::shared_ptr<SocialUser> Player(const std::string& latticeId, const std::string& keystoneId, const std::string& name) {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = latticeId;
    user->keystoneId = keystoneId;
    user->displayname = name;
    user->is_app_user = 2;
    return user;
}

Value Users(const char* key, const std::vector<std::shared_ptr<SocialUser>>& users) {
    Array list;
    for (const auto& user : users) list.push_back(Value(user));
    Dictionary data;
    data.Set(key, Value(std::move(list)));
    return Value(std::move(data));
}

// Two distinct ids of one FNV-1 key, found by a birthday search.
std::pair<std::string, std::string> CollidingIds() {
    std::unordered_map<uint32_t, std::string> seen;
    for (uint32_t i = 0;; ++i) {
        const std::string id = "u" + std::to_string(i);
        const auto [it, added] = seen.emplace(QZ::NameHash(id), id);
        if (!added) return {it->second, id};
    }
}

// The friend table as "id name path avatarId" lines, sorted by id.
Lines Table(QZ::Glue::GlueContext& glue) {
    Lines lines;
    if (const auto table = glue.AppGetSocialFriends())
        for (const auto& [key, entry] : *table)
            lines.push_back(entry.mUserId + " " + entry.mDisplayName + " " + entry.mAvatarPath + " " +
                            std::to_string(entry.mAvatarId));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A frame to a hundredth of a point: the turns are the float's quarter, not an exact one.
std::string Rounded(const QZ::Platform::UI::Rect& frame) {
    const auto round = [](double v) { return std::round(v * 100) / 100; };
    return QZ::Platform::UI::Describe(
        QZ::Platform::UI::Rect{{round(frame.origin.x), round(frame.origin.y)}, {round(frame.size.width), round(frame.size.height)}});
}

struct EventsRun : AppRun {
    explicit EventsRun(QZTest::TempDir& dir) : AppRun(dir, "v1") {
        glue->SetSocialCore(&core);
        glue->SetPlatformEventSink([this](PlatformEvent kind, const PlatformEventData& data) {
            std::string line = std::to_string(int(kind));
            if (const auto* text = std::get_if<std::string>(&data)) line += " " + *text;
            events.push_back(line);
        });
    }
    ~EventsRun() { glue.reset(); }
    void Send(int32_t code, const Value& data = Value()) { glue->AppOnSocialEvent(SocialEvent(code), 0, data); }

    QZTest::FakeSocialCore core;
    Lines events;
};

TEST(GlueSocialEvents, FriendsAvatarsAndRemoval) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    const auto [first, second] = CollidingIds();
    ASSERT_EQ(QZ::NameHash(first), QZ::NameHash(second));

    // 103 asks which friends play.
    auto friendA = Player(first, "1001", "Ann");
    auto friendB = Player(second, "1002", "Bob");
    auto notPlaying = Player("u-x", "1003", "Cy");
    notPlaying->is_app_user = 1;
    run.Send(103, Users("friendsList", {friendA, notPlaying}));
    EXPECT_EQ(run.core.mRequests.back(), "IsAppUser [" + first + ",u-x]");

    // 106: two users of one key stay two records; a user listed again stops the loop.
    auto later = Player("u-late", "1004", "Dee");
    run.Send(106, Users("userInfo", {friendA, notPlaying, friendB, friendA, later}));
    EXPECT_EQ(Table(*run.glue), (Lines{first + " Ann  0", second + " Bob  0"}));
    EXPECT_EQ(run.core.mRequests.back(), "GetAvatarsByUserIds [1001,1002]");
    EXPECT_EQ(run.events, Lines{"14"});
    EXPECT_FALSE(run.glue->AppAreAvatarsReady());

    // 108: each known friend's avatar path and id; the avatar server from the URL, never its
    // user info.
    auto withAvatar = [](std::shared_ptr<SocialUser> user, const char* url, int32_t id) {
        auto copy = std::make_shared<SocialUser>(*user);
        copy->avatar = std::make_shared<QZ::Social::IdentityAvatar>();
        copy->avatar->imageUrlMedium = url;
        copy->avatar->avatarId = id;
        return copy;
    };
    run.events.clear();
    run.Send(108, Users("userInfo", {withAvatar(friendA, "https://cdn.example:8443/av/a.png?v=2", 7),
                                     withAvatar(friendB, "https://evil@cdn.example/av/b.png", 8),
                                     withAvatar(later, "https://cdn.example/av/d.png", 9)}));
    EXPECT_EQ(Table(*run.glue), (Lines{first + " Ann /av/a.png 7", second + " Bob /av/b.png 8"}));
    EXPECT_EQ(run.events, (Lines{"23 https://cdn.example:8443", "15"}));
    EXPECT_TRUE(run.glue->AppAreAvatarsReady());

    // 136 of one of the colliding pair removes that one only; of an unknown user nothing.
    run.events.clear();
    run.Send(136, Value(friendB));
    EXPECT_EQ(Table(*run.glue), (Lines{first + " Ann /av/a.png 7"}));
    run.Send(136, Value(notPlaying));
    EXPECT_EQ(run.events, Lines{"11"});

    // A table handed out stays whole; 107 clears the table.
    const SocialFriendTableRef held = run.glue->AppGetSocialFriends();
    run.Send(107);
    EXPECT_TRUE(Table(*run.glue).empty());
    EXPECT_EQ(held->size(), 1u);
}

TEST(GlueSocialEvents, InvitationsRewardFriendsAtTheThird) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    run.Send(134);
    run.Send(135, Value(Player("u9", "9", "Nine")));
    run.Send(134);
    run.Send(134);
    EXPECT_EQ(run.events, (Lines{"10", "10", "16 friends", "10", "10"}));
    EXPECT_EQ(run.core.mRequests.back(), "IsAppUser [u9]");
    EXPECT_EQ(run.glue->CurrentAppUser()->inviteCounter, 4);
}

TEST(GlueSocialEvents, BannersByOrientation) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    // A 200 x 50 PNG written by Python's zlib, its wide side limited to 140.
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import struct, sys, zlib\n"
         "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
         "raw = b''.join(b'\\0' + b'\\xff' * 600 for _ in range(50))\n"
         "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 200, 50, 8, 2, 0, 0, 0))\n"
         "png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
         "open(sys.argv[1], 'wb').write(png)",
         dir / "banner.png"});
    ASSERT_EQ(made.mExitCode, 0) << made.mOutput;
    std::ifstream file(dir / "banner.png", std::ios::binary);
    auto banner = std::make_shared<QZ::Social::Banner>();
    banner->m_iBannerId = 4;
    banner->m_ImgData = QZ::Platform::Foundation::Bytes(std::istreambuf_iterator<char>(file), {});
    ASSERT_NE(QZ::Platform::UI::Image::FromData(*banner->m_ImgData), nullptr);

    run.Send(21, Value(banner));  // the start-up list: dropped
    EXPECT_EQ(run.glue->BannerView(), nullptr);
    run.Send(22);
    run.Send(21, Value(banner));
    ASSERT_NE(run.glue->BannerView(), nullptr);
    // Turned a quarter to the right, its turned frame at (40, 3) with the sides swapped; the
    // image keeps its own sides.
    const auto& right = *run.glue->BannerView();
    EXPECT_EQ(Rounded(right.Frame()), QZ::Platform::UI::Describe(QZ::Platform::UI::Rect{{40, 3}, {50, 140}}));
    EXPECT_EQ(right.Bounds().size.width, 140);
    EXPECT_EQ(right.Bounds().size.height, 50);
    EXPECT_NEAR(right.Transform().b, 1, 1e-6);
    run.Send(24);
    run.glue->AppSetLandscapeOrientation(0);
    run.Send(21, Value(banner));
    // At (320 - 50 - 40, 480 - 140 - 3), turned three quarters.
    const auto& left = *run.glue->BannerView();
    EXPECT_EQ(Rounded(left.Frame()),
              QZ::Platform::UI::Describe(QZ::Platform::UI::Rect{{320 - 50 - 40, 480 - 140 - 3}, {50, 140}}));
    EXPECT_NEAR(left.Transform().b, -1, 1e-6);
    // Turning the game back moves the banner with it.
    run.glue->AppSetLandscapeOrientation(1);
    EXPECT_EQ(Rounded(left.Frame()), QZ::Platform::UI::Describe(QZ::Platform::UI::Rect{{40, 3}, {50, 140}}));
}

TEST(GlueSocialEvents, LoginLogoMessagesAndTheSocialInterface) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    const auto& state = run.glue->State();
    run.Send(117);
    EXPECT_FALSE(state.socialLoginEnded);
    run.Send(118);  // nobody signed in: the login ended
    EXPECT_TRUE(state.socialLoginEnded);
    EXPECT_FALSE(state.signedInAtLogin);
    run.Send(117);
    run.Send(120, Value(Dictionary()));
    EXPECT_TRUE(state.socialSignInFailed);
    EXPECT_TRUE(state.socialLoginEnded);
    run.Send(129);
    EXPECT_FALSE(state.socialSignInFailed);

    // A check-news message, then the interface covering the game: the news reward, once.
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    run.Send(131, Value("zizedeveruzedizev_logo_checknews"));
    EXPECT_FALSE(state.logoMessagesAllowed);
    EXPECT_EQ(state.newsRewardState, 1);
    EXPECT_GT(run.glue->CurrentAppUser()->lastNewsCheck, 0);
    run.Send(133, Value("zizedeveruzedizev_logo_checknews"));
    EXPECT_TRUE(state.logoMessagesAllowed);
    run.Send(122);
    run.Send(122);
    EXPECT_EQ(run.events, (Lines{"16 news", "20", "20"}));
    EXPECT_TRUE(state.socialUiFullScreen);
    run.Send(123);
    EXPECT_FALSE(state.socialUiFullScreen);
    EXPECT_EQ(run.core.mEvents.back(), "HideNimbusUI");

    // Signing out: the prompt armed again, friends and news state gone, the countdown reloaded,
    // the game restarted.
    run.events.clear();
    run.glue->AppSetInterstitialStart(3);
    run.glue->AppSetInterstitialInterval(5);
    run.Send(130);
    EXPECT_EQ(run.events, Lines{"8"});
    EXPECT_EQ(state.newsRewardState, 0);
    EXPECT_EQ(state.interstitialCountdown, 4);
    EXPECT_EQ(run.glue->CurrentAppUser(), std::nullopt);

    // Errors: -8888 and 503.
    run.events.clear();
    run.Send(65, Value(-8888));
    run.Send(65, Value("-8888"));
    run.Send(65, Value(-1));
    Dictionary full;
    full.Set("errorCode", Value("503"));
    run.Send(99, Value(full));
    EXPECT_EQ(run.events, (Lines{"18", "18", "19"}));
}

// The game follows who is signed in: at each end of a sign-in, a game session logged in under
// another identity than the one signed in now (another uid, or nobody: signed out or anonymous)
// ends, the game restarting (platform event 8), and its next login names the new one. Once for
// one change, never when nothing changed; before the game's first login only a sign-out restarts.
TEST(GlueSocialEvents, TheGameFollowsWhoIsSignedIn) {
    struct Case {
        const char* name;
        bool loggedIn;                                   // the game logged in under 1001 first
        std::vector<std::pair<const char*, int>> steps;  // who is signed in ("" nobody), then the event
        long restarts;
    };
    const Case cases[] = {
        {"the same person at every end", true, {{"1001", 118}, {"1001", 119}, {"1001", 120}, {"1001", 121}, {"1001", 129}}, 0},
        {"another uid at the foreground", true, {{"1002", 119}, {"1002", 129}}, 1},
        {"an automatic sign-in ending anonymous", true, {{"", 120}}, 1},
        {"an automatic sign-in ending with another uid", true, {{"1002", 118}}, 1},
        {"a cancelled sign-in", true, {{"", 130}, {"", 121}}, 1},
        {"a sign-out, then the anonymous user's sign-in", true, {{"", 130}, {"", 118}}, 1},
        {"a sign-out after the game restarted", true, {{"", 120}, {"", 130}}, 1},
        {"another person signed in by the interface", true, {{"1002", 129}, {"1002", 118}}, 1},
        {"before the game's login", false, {{"1002", 119}, {"1002", 129}, {"", 120}}, 0},
        {"a sign-out before the game's login", false, {{"", 130}, {"", 130}}, 1},
    };
    for (const Case& c : cases) {
        QZTest::TempDir dir;
        QZTest::MakeBundle(dir / "v1", "1.0");
        EventsRun run(dir);
        auto& account = run.social->GetKappaAccount();
        const auto signIn = [&](const std::string& uid) {
            account.SetSignedIn(!uid.empty());
            account.Session().mKeystoneId = uid.empty() ? 0 : 4000 + std::stoul(uid);
            run.social->GetCoreUserInfo()->m_QZUID = uid.empty() ? std::optional<std::string>() : uid;
        };
        // The game's login: the uid and keystone id it names, "none" when it cannot log in.
        const auto login = [&] {
            GameAccountInfo info;
            run.glue->AppGetAccountInfo(&info);
            return info.mpKeystoneId ? std::string(info.mpSocialUserId) + "/" + info.mpKeystoneId : std::string("none");
        };
        signIn("1001");
        if (c.loggedIn) {
            ASSERT_EQ(login(), "1001/5001") << c.name;
        }
        for (const auto& [uid, event] : c.steps) {
            signIn(uid);
            run.Send(event, event == 120 ? Value(Dictionary()) : Value());
        }
        EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "8"), c.restarts) << c.name;
        // The game's next login names whoever is signed in now.
        const std::string now = c.steps.back().first;
        if (!now.empty()) {
            EXPECT_EQ(login(), now + "/" + std::to_string(4000 + std::stoul(now))) << c.name;
        }
    }
}

// The game asks for the account to log in with while its session is still another person's (the
// change of person came by a road the glue does not follow): no login is made on that session; it
// ends once the caller is done (the game restarts once), and the next login names the new person.
TEST(GlueSocialEvents, ALoginOverAnotherPersonsSessionEndsThatSessionFirst) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    auto& account = run.social->GetKappaAccount();
    const auto signIn = [&](const std::string& uid) {
        account.SetSignedIn(true);
        account.Session().mKeystoneId = 4000 + std::stoul(uid);
        run.social->GetCoreUserInfo()->m_QZUID = uid;
    };
    GameAccountInfo info;
    signIn("1001");
    run.glue->AppGetAccountInfo(&info);
    ASSERT_STREQ(info.mpSocialUserId, "1001");
    EXPECT_FALSE(info.mbOtherSession);

    // Another person comes in by a road the glue does not follow as a change of person (her new
    // account registered): the glue's user is hers before any sign-in event.
    signIn("1002");
    run.Send(128);
    info = GameAccountInfo{};
    run.glue->AppGetAccountInfo(&info);
    EXPECT_TRUE(info.mbOtherSession);
    // Not while the caller (a re-login, a frame of the game) is still at work.
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "8"), 0);
    run.loop.RunUntil([&] { return std::count(run.events.begin(), run.events.end(), "8") > 0; }, 5);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "8"), 1);
    // The game's fresh login names the new person; her sign-in's event restarts nothing more.
    info = GameAccountInfo{};
    run.glue->AppGetAccountInfo(&info);
    EXPECT_FALSE(info.mbOtherSession);
    EXPECT_STREQ(info.mpSocialUserId, "1002");
    run.Send(129);
    run.loop.RunUntil([] { return false; }, 1);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "8"), 1);
}

// A failed game transfer while the social interface covers the game leaves it covering the game:
// the flag the movie reads follows the interface, and goes when the interface says it closed.
TEST(GlueSocialEvents, ATransferFailureUnderTheSocialInterface) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    IAppGlue& game = *run.glue;
    run.Send(122);
    run.Send(131, Value("nimbus_logo_friends"));
    game.AppResetTransferState();
    EXPECT_TRUE(run.glue->AppIsNimbusFullScreen());
    EXPECT_TRUE(run.glue->State().logoMessagesAllowed);  // the rest of the overlay state is reset
    run.Send(123);
    EXPECT_FALSE(run.glue->AppIsNimbusFullScreen());
    game.AppResetTransferState();
    EXPECT_FALSE(run.glue->AppIsNimbusFullScreen());
}

TEST(GlueSocialEvents, Tickers) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    auto ticker = [](int32_t id, std::string message) {
        auto record = std::make_shared<QZ::Social::Ticker>();
        record->m_iTickerId = id;
        record->m_Message = std::move(message);
        return Value(record);
    };
    // A message cut at the last whole character of its field.
    std::string longText(1021, 'a');
    longText += "\xc3\xa9\xc3\xa9";
    run.Send(25, Value(Array{ticker(3, "Cup"), ticker(9, longText)}));
    const TickerListRef held = run.glue->AppGetTickers();
    ASSERT_EQ(run.glue->AppGetTickerCount(), 2);
    EXPECT_EQ((*held)[1].mText, std::string(1021, 'a') + "\xc3\xa9");
    run.Send(25, Value(Array{}));
    EXPECT_EQ(run.glue->AppGetTickers(), nullptr);
    EXPECT_EQ((*held)[0].mText, "Cup");
}

// Every code with data of the wrong shape: nothing is read past what is there, no table is left
// half made.
TEST(GlueSocialEvents, WrongShapesOfData) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    EventsRun run(dir);
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    Dictionary wrong;
    wrong.Set("userInfo", Value("x"));
    wrong.Set("friendsList", Value(Array{Value(1), Value("u1"), Value(Dictionary())}));
    wrong.Set("itemSellId", Value(Array{}));
    wrong.Set("transactionId", Value(3.5));
    wrong.Set("resultCode", Value(Dictionary()));
    wrong.Set("errorCode", Value(QZ::Platform::Foundation::Bytes{1, 2}));
    const Value shapes[] = {Value(), Value("text"), Value(-8888.5), Value(Array{Value(), Value("x"), Value(wrong)}),
                            Value(wrong), Value(std::make_shared<QZ::Social::Banner>())};
    for (int32_t code = 0; code <= 240; ++code)
        for (const Value& data : shapes) run.Send(code, data);
    EXPECT_GE(run.glue->AppGetStoreItemCount(), 0);
    EXPECT_GE(run.glue->AppGetTickerCount(), 0);
    EXPECT_TRUE(Table(*run.glue).empty());
}

}  // namespace
