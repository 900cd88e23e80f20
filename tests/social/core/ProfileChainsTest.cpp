// The profile, avatar, story and leaderboard chains on the virtual clock: each request they queue
// is taken off the queue, checked as the server would read it and answered through the response
// path with the service's own text (JSON of the user service, XML of the avatar service and the
// game backend), so the real builders and parsers run between the chain and its answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/NewsFeed.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/ChainHarness.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZTest::ChainHarness;

std::shared_ptr<SocialUser> User(const std::string& keystoneId, const std::string& latticeId, const std::string& name) {
    auto user = std::make_shared<SocialUser>();
    user->keystoneId = keystoneId;
    user->qzmobileUserId = latticeId;
    user->tempestApplicationUserId = latticeId;
    user->displayname = name;
    return user;
}

TEST(ProfileChains, UserInfosAskOnlyForWhatTheCacheLacks) {
    ChainHarness h;
    h.SignIn();
    h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(User("11", "1011", "Ann"))});

    // Everything cached: no request, the answer on the next pass.
    const int32_t cached = h.context->GetUserInfos({"11"}, {"1011"});
    EXPECT_TRUE(h.heard.empty());
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0], "166 " + std::to_string(cached) + " {userInfo: [user(11 Ann nil friend 1)], resultCode: 0}");

    // A mix: only the missing ids go out, the answer covers all of them.
    h.heard.clear();
    const int32_t mixed = h.context->GetUserInfos({"11", "12"}, {"1011", "1013"});
    h.Pass();
    const Dictionary request = h.Take("72:8");
    const Value body = h.Body(request);
    EXPECT_EQ(QZTest::Show(body["keystoneIds"]), "[12]");
    EXPECT_EQ(QZTest::Show(body["uids"]), "[1013]");
    h.Answer(request, R"({"resultCode": 0, "userInfo": [{"keystoneId": 12, "uid": "1012", "displayName": "Bob"},
                                                       {"keystoneId": 13, "uid": "1013", "displayName": "Cid"}]})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0], "166 " + std::to_string(mixed) +
                              " {userInfo: [user(11 Ann nil friend 1), user(12 Bob nil friend 1), user(13 Cid nil friend 1)],"
                              " resultCode: 0}");
    EXPECT_EQ(h.cache().getBasicUserInfoWithKeystoneIds({"13"}).size(), 1u);

    // A failed answer, then a transfer that never answers: 165 with the error, then 36.
    h.heard.clear();
    const int32_t failed = h.context->GetUserInfos({"21"}, {});
    h.Pass();
    h.Answer(h.Take("72:8"), R"({"resultCode": -20001, "message": "no such user"})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0], "165 " + std::to_string(failed) +
                              " {errorType: , errorField: , errorCode: -20001, errorReason: no such user, errorSeverity: }");
    h.heard.clear();
    const int32_t lost = h.context->GetUserInfos({"22"}, {});
    h.Pass();
    h.Fail(h.Take("72:8"));
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"36 " + std::to_string(lost) + " nil"});
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
}

// A leaderboard of the game backend reaches its final event once its users' records arrive.
TEST(ProfileChains, LeaderboardCompletesWithTheUsersRecords) {
    ChainHarness h;
    h.SignIn();
    QZTest::HarnessSession session(h);
    const QZTest::FakeSocialCore& core = session.core;

    h.Process(58, 70,
              "<Stats><Stat><userId>7</userId><value>100</value><rank>2</rank></Stat>"
              "<Stat><userId>9</userId><value>300</value><rank>1</rank></Stat></Stats>");
    h.Answer(h.Take("60"), "<Users><User><application>lattice</application><tempestUserId>7</tempestUserId>"
                           "<applicationUserId>1007</applicationUserId></User>"
                           "<User><application>lattice</application><tempestUserId>9</tempestUserId>"
                           "<applicationUserId>1009</applicationUserId></User></Users>");
    h.Pass();
    const Dictionary request = h.Take("72:8");
    EXPECT_EQ(QZTest::Show(h.Body(request)["uids"]), "[1007, 1009]");
    h.Answer(request, R"({"resultCode": 0, "userInfo": [{"keystoneId": 7, "uid": "1007", "displayName": "Seven"},
                                                       {"keystoneId": 9, "uid": "1009", "displayName": "Nine"}]})");
    h.Pass();
    // The session tells the game (here its stand-in) the leaderboard, sorted by rank.
    const auto at = std::find_if(core.mEvents.begin(), core.mEvents.end(), [](const std::string& line) { return line.rfind("80 70 ", 0) == 0; });
    ASSERT_NE(at, core.mEvents.end()) << ::testing::PrintToString(core.mEvents);
    EXPECT_EQ(QZTest::Show(core.mEventData[size_t(at - core.mEvents.begin())]),
              "{leaderkey: [user(9 Nine nil friend 1), user(7 Seven nil friend 1)]}");
    // The leaderboard's id stays registered for the session, which releases it.
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);

    // Its user records failing: 81 under the leaderboard's id.
    h.heard.clear();
    h.Process(58, 71, "<Stats><Stat><userId>5</userId><value>1</value><rank>1</rank></Stat></Stats>");
    h.Answer(h.Take("60"), "<Users><User><application>lattice</application><tempestUserId>5</tempestUserId>"
                           "<applicationUserId>1005</applicationUserId></User></Users>");
    h.Pass();
    h.Answer(h.Take("72:8"), R"({"resultCode": -20002})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("81 71 {", 0), 0u) << h.heard[0];
}

// A profile needs the user's visibility too: what the cache lacks goes out, both at once when
// both are missing, and a failure of either swallows the other answer.
TEST(ProfileChains, UserProfileAndItsVisibility) {
    ChainHarness h;
    h.SignIn();
    for (const char* id : {"21", "22", "23", "24", "25", "31"})
        h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(User(id, std::string("20") + id, std::string("U") + id))});

    // Visibility cached as hidden: the cached record at once, nothing sent.
    h.cache().updateProfileVisibilityCacheWithKeystoneId(std::string("31"), Value(0));
    const int32_t hidden = h.context->GetUserProfile("31");
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    EXPECT_EQ(h.heard, std::vector<std::string>{"241 " + std::to_string(hidden) + " {userInfo: [user(31 U31 nil friend 1)], resultCode: 0}"});

    const char* profileOk = R"({"resultCode": 0, "firstName": "Dee"})";
    const char* profileRefused = R"({"resultCode": -20001, "message": "no profile"})";
    const char* visible = "<?xml version=\"1.0\"?><response><result>true</result></response>";
    const struct {
        const char* keystoneId;
        bool profileFirst;
        const char* profile;  // nullptr: the profile's transfer fails
        bool visibilityLost;
        const char* event;
        const char* data;  // its beginning
    } cases[] = {
        {"21", true, profileOk, false, "241", "{userInfo: [user(21 U21 "},
        {"22", false, profileOk, false, "241", "{userInfo: [user(22 U22 "},
        {"23", true, profileRefused, false, "242", "{errorType: , errorField: , errorCode: -20001, errorReason: no profile,"},
        {"24", false, profileOk, true, "242", "nil"},
        {"25", true, nullptr, false, "36", "nil"},
    };
    for (const auto& c : cases) {
        h.heard.clear();
        const int32_t id = h.context->GetUserProfile(c.keystoneId);
        h.Pass();
        std::vector<std::string> queued = h.Queued();
        std::sort(queued.begin(), queued.end());
        ASSERT_EQ(queued, (std::vector<std::string>{"41", "72:45"})) << c.keystoneId;
        const Dictionary profile = h.Take("41");
        EXPECT_EQ(QZTest::ParsedQuery(profile.Get("url").String()).Get("keystoneId").String(), c.keystoneId);
        const Dictionary visibility = h.Take("72:45");
        const auto answerProfile = [&] { c.profile ? h.Answer(profile, c.profile) : h.Fail(profile); };
        const auto answerVisibility = [&] { c.visibilityLost ? h.Fail(visibility) : h.Answer(visibility, visible); };
        if (c.profileFirst) {
            answerProfile();
            h.Pass();
            answerVisibility();
        } else {
            answerVisibility();
            h.Pass();
            answerProfile();
        }
        h.Pass();
        // One event under the chain's id; the answer after a failure reaches nobody.
        ASSERT_EQ(h.heard.size(), 1u) << c.keystoneId << ::testing::PrintToString(h.heard);
        EXPECT_EQ(h.heard[0].rfind(std::string(c.event) + " " + std::to_string(id) + " " + c.data, 0), 0u) << h.heard[0];
        EXPECT_EQ(h.cache().getUserProfile(c.keystoneId) != nullptr, std::string(c.event) == "241") << c.keystoneId;
        EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u) << c.keystoneId;
    }
}

// A step whose transfer is lost ends its chain with 36, never leaving the caller waiting, and the
// core says the chain got no answer; a step the server refused (a result code below zero, of the
// account service or of the core's own services) ends the chain with its own error, carrying the
// server's code and words, and the core says it was refused.
TEST(ProfileChains, LostStepsEndWith36AndRefusedOnesWithTheChainsError) {
    CRPostStory::Story story;
    story.ownerId = "2021";
    const struct {
        const char* kind;
        int error;
        std::function<int32_t(ChainHarness&)> start;
    } cases[] = {
        {"72:38", 109, [](ChainHarness& h) { return h.context->GetAvatarsByUserIds({"41"}); }},
        {"72:36", 220, [](ChainHarness& h) { return h.context->GetDefaultAvatarGallery(); }},
        {"72:39", 238, [](ChainHarness& h) { return h.context->SetUserAvatar(3); }},
        {"15", 46, [&story](ChainHarness& h) { return h.context->PostStory(story); }},
        {"44", 176, [](ChainHarness& h) { return h.context->GetGamesOwned(Array{Value("4041")}); }},
        {"72:49", 102, [](ChainHarness& h) { return h.context->GetFriendList(true); }},
        {"72:8", 81, [](ChainHarness& h) {
             h.context->StartLeaderboardUserInfo(71, {"1005"});  // under the leaderboard's own id
             return 71;
         }},
    };
    for (const bool refused : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (refused ? " refused" : " lost"));
            ChainHarness h;
            h.SignIn();
            const int32_t id = c.start(h);
            h.Pass();
            if (refused)
                h.Answer(h.Take(c.kind), R"({"resultCode": -5, "message": "Not now"})");
            else
                h.Fail(h.Take(c.kind));
            h.Pass();
            ASSERT_EQ(h.heard.size(), 1u);
            if (!refused) {
                EXPECT_EQ(h.heard[0], "36 " + std::to_string(id) + " nil");
                EXPECT_EQ(h.heardEnds[0], RequestEnd::kNoAnswer);
                continue;
            }
            EXPECT_EQ(h.heard[0].rfind(std::to_string(c.error) + " " + std::to_string(id) + " ", 0), 0u) << h.heard[0];
            EXPECT_EQ(h.heardData[0]["errorCode"].String(), "-5") << h.heard[0];
            EXPECT_EQ(h.heardEnds[0], RequestEnd::kRefused);
            EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
        }
    }
}

// A report ends with the step that failed, and the core says whether it left: its location lookup
// unanswered, the report was never sent (the report's failure, not a time-out that may have been
// made); the report itself unanswered may have been made (36); refused, it was not (240).
TEST(ProfileChains, AReportSaysWhetherItWasSent) {
    const struct {
        const char* name;
        bool lookupAnswered;
        const char* report;  // the report's answer, null: its transfer fails
        int event;
        RequestEnd end;
    } cases[] = {
        {"lookup unanswered", false, nullptr, 240, RequestEnd::kNotSent},
        {"report unanswered", true, nullptr, 36, RequestEnd::kNoAnswer},
        {"report refused", true, R"({"resultCode": -5, "message": "Not now"})", 240, RequestEnd::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainHarness h;
        h.SignIn();
        const int32_t report = h.context->ReportUser("77", 3, "spam");
        h.Pass();
        if (!c.lookupAnswered) {
            h.Fail(h.Take("74"));
        } else {
            h.Answer(h.Take("74"), R"({"resultCode": 0, "countryCode": "BR"})");
            h.Pass();
            const Dictionary sent = h.Take("72:44");
            if (c.report)
                h.Answer(sent, c.report);
            else
                h.Fail(sent);
        }
        h.Pass();
        EXPECT_TRUE(h.Queued().empty());
        ASSERT_EQ(h.heard.size(), 1u);
        EXPECT_EQ(h.heard[0].rfind(std::to_string(c.event) + " " + std::to_string(report) + " ", 0), 0u) << h.heard[0];
        EXPECT_EQ(h.heardEnds[0], c.end);
        EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
    }
}

TEST(ProfileChains, ProfilePrivacy) {
    ChainHarness h;
    // Nobody signed in: 180 with "-21003", no request.
    const int32_t refused = h.context->GetProfilePrivacy();
    h.Pass();
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("180 " + std::to_string(refused) + " {", 0), 0u) << h.heard[0];
    EXPECT_NE(h.heard[0].find("errorCode: -21003"), std::string::npos);

    h.SignIn();
    const struct {
        const char* setting;
        const char* expected;
    } cases[] = {{"EVERYONE", "4"}, {"everyone", "4"}, {"FRIENDS", "1"}, {"", "1"}};
    for (const auto& c : cases) {
        h.heard.clear();
        const int32_t id = h.context->GetProfilePrivacy();
        h.Pass();
        h.Answer(h.Take("72:46"), std::string("<?xml version=\"1.0\"?><result>") + c.setting + "</result>");
        h.Pass();
        EXPECT_EQ(h.heard, std::vector<std::string>{"179 " + std::to_string(id) + " {privacySetting: " + c.expected +
                                                    ", resultCode: 0}"})
            << c.setting;
    }
    h.heard.clear();
    const int32_t lost = h.context->GetProfilePrivacy();
    h.Pass();
    h.Fail(h.Take("72:46"));
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"36 " + std::to_string(lost) + " nil"});
}

TEST(ProfileChains, AvatarsAndTheDefaultGallery) {
    ChainHarness h;
    h.SignIn();
    // Avatars: only users without a cached avatar are asked for, each once.
    const int32_t avatars = h.context->GetAvatarsByUserIds({"11", "12", "11", ""});
    h.Pass();
    const Dictionary request = h.Take("72:38");
    EXPECT_NE(request.Get("url").String().find("/avatar/user/11;12/avatars"), std::string::npos) << request.Get("url").String();
    h.Answer(request, "<?xml version=\"1.0\"?><users><user><userId>11</userId><avatar><avatarId>7</avatarId>"
                      "<link>https://cdn.test/a7.png</link></avatar></user>"
                      "<user><userId>12</userId><avatar><avatarId>8</avatarId></avatar></user></users>");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("108 " + std::to_string(avatars) + " {userInfo: ", 0), 0u) << h.heard[0];
    EXPECT_EQ(h.cache().getUserAvatarMapping("11"), 7);
    ASSERT_NE(h.cache().getAvatar(7), nullptr);
    EXPECT_EQ(h.cache().getAvatar(7)->imageUrl.value_or(""), "https://cdn.test/a7.png");
    h.heard.clear();
    h.context->GetAvatarsByUserIds({"11", "12"});
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    EXPECT_EQ(h.heard.size(), 1u);

    // The gallery list for the language and the cached country, then the wanted gallery's avatars.
    h.cache().updateCountryCache("DE");
    h.heard.clear();
    const int32_t gallery = h.context->GetDefaultAvatarGallery();
    h.Pass();
    const Dictionary list = h.Take("72:36");
    EXPECT_EQ(list.Get("requestHeaders")["locale"].String(), "de_DE");
    h.Answer(list, "<?xml version=\"1.0\"?><gallerys><gallery><galleryId>3</galleryId><galleryName>other</galleryName>"
                   "</gallery><gallery><galleryId>5</galleryId><galleryName>gallery.name.kappamobile</galleryName>"
                   "</gallery></gallerys>");
    h.Pass();
    const Dictionary avatarsOfGallery = h.Take("72:37");
    EXPECT_NE(avatarsOfGallery.Get("url").String().find("/avatar/gallery/5/avatars"), std::string::npos);
    h.Answer(avatarsOfGallery, "<?xml version=\"1.0\"?><avatars><avatar><avatarId>30</avatarId></avatar>"
                               "<avatar><avatarId>31</avatarId></avatar></avatars>");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"219 " + std::to_string(gallery) + " {gallery: gallery(5 gallery.name.kappamobile nil)}"});
    ASSERT_NE(h.cache().getDefaultAvatarGallery(), nullptr);
    EXPECT_EQ(h.cache().getDefaultAvatarGallery()->avatars.size(), 2u);
    EXPECT_NE(h.cache().getAvatar(31), nullptr);

    // Cached under the wanted name: at once.
    h.heard.clear();
    h.context->GetDefaultAvatarGallery();
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_NE(h.heard[0].find("gallery(5 "), std::string::npos);
}

TEST(ProfileChains, GalleryFailures) {
    ChainHarness h;
    h.SignIn();
    const auto failure = [&](const std::string& line, int32_t id, const char* code) {
        return line.rfind("220 " + std::to_string(id) + " {", 0) == 0 &&
               line.find(std::string("errorCode: ") + code + ",") != std::string::npos;
    };
    // The wanted gallery is not listed: -1007.
    const int32_t missing = h.context->GetDefaultAvatarGallery();
    h.Pass();
    h.Answer(h.Take("72:36"), "<?xml version=\"1.0\"?><gallerys><gallery><galleryId>3</galleryId>"
                              "<galleryName>other</galleryName></gallery></gallerys>");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_TRUE(failure(h.heard[0], missing, "-1007")) << h.heard[0];

    // Signed out between the two steps: the avatars step is refused with -21003.
    h.heard.clear();
    const int32_t signedOut = h.context->GetDefaultAvatarGallery();
    h.Pass();
    h.Answer(h.Take("72:36"), "<?xml version=\"1.0\"?><gallerys><gallery><galleryId>5</galleryId>"
                              "<galleryName>gallery.name.kappamobile</galleryName></gallery></gallerys>");
    h.account().SetSignedIn(false);
    h.Pass();
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_TRUE(failure(h.heard[0], signedOut, "-21003")) << h.heard[0];
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
}

TEST(ProfileChains, OwnAvatarAndReports) {
    ChainHarness h;
    h.SignIn();
    h.account().KappaGetCurrentUser()->keystoneId = "4242";
    const int32_t avatar = h.context->SetUserAvatar(31);
    h.Pass();
    h.Answer(h.Take("72:39"), "<?xml version=\"1.0\"?><result>ok</result>");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"237 " + std::to_string(avatar) + " nil"});
    EXPECT_EQ(h.cache().getUserAvatarMapping("4242"), 31);

    // No country known: the IP location first; when it fails the report says "PT".
    h.heard.clear();
    const int32_t report = h.context->ReportUser("77", 3, "spam & more");
    h.Pass();
    h.Answer(h.Take("74"), R"({"resultCode": -1})");
    h.Pass();
    Dictionary sent = h.Take("72:44");
    Value body = h.Body(sent);
    EXPECT_EQ(body["country"].String(), "PT");
    EXPECT_EQ(body["message"].String(), "spam & more");
    h.Answer(sent, R"({"resultCode": 0})");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"239 " + std::to_string(report) + " {resultCode: 0}"});

    // A located country goes along and is kept: the next report goes straight out.
    h.heard.clear();
    h.context->ReportUser("77", 3, "again");
    h.Pass();
    h.Answer(h.Take("74"), R"({"resultCode": 0, "countryCode": "BR"})");
    h.Pass();
    sent = h.Take("72:44");
    EXPECT_EQ(h.Body(sent)["country"].String(), "BR");
    h.Answer(sent, R"({"resultCode": -20003, "message": "no"})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("240 ", 0), 0u) << h.heard[0];
    h.context->ReportUser("78", 3, "third");
    h.Pass();
    EXPECT_EQ(h.Queued(), std::vector<std::string>{"72:44"});
    EXPECT_EQ(h.Body(h.Take("72:44"))["country"].String(), "BR");
}

TEST(ProfileChains, DeletedStoryLeavesTheCachedNews) {
    ChainHarness h;
    h.SignIn();
    NewsFeed news;
    for (const char* id : {"n1", "n2"}) {
        auto story = std::make_shared<NewsFeed_Content>();
        story->m_newsFeedId = id;
        news.m_newsFeed.push_back(story);
    }
    h.cache().updateNewsFeeds(news);
    h.cache().updateChallengesFeedsDisplayed(news);
    const int32_t deleted = h.context->DeleteStory("n1");
    h.Pass();
    const Dictionary request = h.Take("16");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("newsFeedId").String(), "n1");
    h.Answer(request, R"({"resultCode": 0})");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"47 " + std::to_string(deleted) + " {resultCode: 0}"});
    ASSERT_EQ(h.cache().getNewsFeeds().size(), 1u);
    EXPECT_EQ(h.cache().getNewsFeeds()[0]->m_newsFeedId.value_or(""), "n2");
    EXPECT_FALSE(h.cache().ChallengesFeedsDisplayed().Contains("n1"));
    EXPECT_TRUE(h.cache().ChallengesFeedsDisplayed().Contains("n2"));

    // A refusal keeps the entry.
    h.heard.clear();
    const int32_t refused = h.context->DeleteStory("n2");
    h.Pass();
    h.Answer(h.Take("16"), R"({"resultCode": -3})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0], "48 " + std::to_string(refused) + " {errorCode: -3}");
}

}  // namespace
