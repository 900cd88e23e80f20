// The social core's plain services: the requests they queue (checked as the server would read
// them, with Python's parse_qs), the wall-post message body, the social cache's entries and the
// Facebook helpers' answers without a signed-in user.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/services/Services.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/NewsFeed.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/social/support/VirtualCore.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

struct Services : QZTest::VirtualCore {
    Services() {
        context->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()));
        });
        auto& user = *context->GetCoreUserInfo();
        user.m_QZUID = "u1";
        user.m_iHWID = 5;
        user.m_iAppSellId = 77;
        user.m_LangCode = "de";
    }
    // The queued request's kind and query, taken off the queue.
    std::pair<std::string, Dictionary> Take() {
        EXPECT_EQ(controller().requestsQ.size(), 1u);
        if (controller().requestsQ.empty()) return {};
        const Dictionary record = controller().requestsQ.back();
        controller().requestsQ.clear();
        return {record.Get("currState").String(), QZTest::ParsedQuery(record.Get("url").String())};
    }

    std::vector<std::string> heard;
};

TEST(CoreServices, SingleRequestsAndTheFeedPage) {
    Services s;
    s.context->GetGeolocation();
    EXPECT_EQ(s.Take().first, "74");
    s.context->DeleteNewsFeedStory("n 1&x=2");
    auto [kind, query] = s.Take();
    EXPECT_EQ(kind, "16");
    EXPECT_EQ(query.Get("newsFeedId").String(), "n 1&x=2");
    EXPECT_FALSE(query.Contains("x"));
    s.context->RequestAnonUid(false);
    std::tie(kind, query) = s.Take();
    EXPECT_EQ(kind, "4");
    EXPECT_EQ(query.Get("updatePriority").String(), "false");

    // Owners each once and without "0"; the default categories; a fresh friend list leaves the
    // time out.
    s.context->RequestUserFeeds("1,0,2,1,12", std::nullopt, true, 2, 25, QZ::Platform::Foundation::Date{1766000000});
    std::tie(kind, query) = s.Take();
    EXPECT_EQ(kind, "14");
    EXPECT_EQ(query.Get("owners").String(), "1,2,12");
    EXPECT_EQ(query.Get("categories").String(),
              "nimbus_promotion,nimbus_score,nimbus_achievement,nimbus_news,nimbus_info,nimbus_gameplay");
    EXPECT_EQ(query.Get("includeGlobal").String(), "true");
    EXPECT_EQ(query.Get("locale").String(), "de");
    EXPECT_EQ(query.Get("page").String(), "2");
    EXPECT_EQ(query.Get("pageSize").String(), "25");
    EXPECT_FALSE(query.Contains("lastUpdatedTime"));

    // News received after the friend list: the time goes along; challenges are kind 43.
    QZMTX_KAPPAData& cache = *s.context->GetKappaData();
    cache.setCachedAllFriendsIds(std::vector<std::string>{"k1"});
    s.loop.Advance(5);
    NewsFeed news;
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = "s1";
    news.m_newsFeed.push_back(story);
    cache.updateNewsFeeds(news);
    s.context->RequestUserFeeds("", std::string("NIMBUS_Challenge,a&b"), false, 0, 10, QZ::Platform::Foundation::Date{1766000000});
    std::tie(kind, query) = s.Take();
    EXPECT_EQ(kind, "14");  // the text is not the challenge category alone
    EXPECT_EQ(query.Get("categories").String(), "NIMBUS_Challenge,a&b");
    EXPECT_EQ(query.Get("owners").String(), "");
    EXPECT_EQ(query.Get("lastUpdatedTime").String(), "1766000000");
    s.context->RequestUserFeeds("7", std::string("NIMBUS_Challenge"), false, 0, 10, std::nullopt);
    EXPECT_EQ(s.Take().first, "43");

    // The push token: kept, its text without blanks and brackets, a revoke id passed on.
    s.context->StorePushToken(QZ::Platform::Foundation::Bytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e}, std::string("old 1"));
    std::tie(kind, query) = s.Take();
    EXPECT_EQ(kind, "11");
    EXPECT_EQ(query.Get("token").String(), "0a1b2c3d4e");
    EXPECT_EQ(query.Get("revokeId").String(), "old 1");
    EXPECT_EQ(s.context->GetPushDeviceToken().size(), 5u);
    s.context->StorePushTokenNoRevoke(QZ::Platform::Foundation::Bytes{0x01});
    std::tie(kind, query) = s.Take();
    EXPECT_FALSE(query.Contains("revokeId"));

    // Achievements ask for their types first.
    s.context->GetTempestAchievements("t9");
    EXPECT_EQ(s.Take().first, "67");
}

TEST(CoreServices, TheWallPostMessageAndTheSocialSession) {
    Services s;
    QZ::Platform::Services::PlatformServices platform{*s.foundation};
    QZTest::FakeSocialCore core;
    Social_Info info{core, *s.foundation, platform};
    s.context->SetSocialInfo(&info);

    Dictionary overrides;
    overrides.Set("score", "12");
    overrides.Set("team", "Zorb \"FC\"");
    const int32_t id = s.context->RequestMessageForPost(std::nullopt, std::string("challenge"), overrides);
    EXPECT_EQ(info.requestId, id);
    EXPECT_EQ(info.friendId.value_or("-"), "");
    EXPECT_EQ(info.friendsIdsQ.Get(std::to_string(id)).String(), "");
    ASSERT_EQ(s.controller().requestsQ.size(), 1u);
    const Dictionary& record = s.controller().requestsQ.front();
    EXPECT_EQ(record.Get("currState").String(), "68");
    const auto& body = record.Get("postData").GetBytes();
    const auto parsed = QZ::Platform::Foundation::ValueFromJson(std::string(body.begin(), body.end()));
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.value["clientApiVersion"].String(), "1.0.2");
    EXPECT_EQ(parsed.value["hwId"].String(), "5");
    EXPECT_EQ(parsed.value["sellId"].String(), "77");
    EXPECT_EQ(parsed.value["templateTypeCode"].String(), "challenge");
    EXPECT_EQ(parsed.value["language"].String(), "de");
    ASSERT_EQ(parsed.value["overrideValues"].GetArray().size(), 2u);
    EXPECT_EQ(parsed.value["overrideValues"].GetArray()[1]["value"].String(), "Zorb \"FC\"");
    s.controller().requestsQ.clear();

    // Without overrides the member is left out; a friend id is kept for the answer.
    s.context->RequestMessageForPost(std::string("fb7"), std::nullopt, Dictionary());
    const auto& plain = s.controller().requestsQ.front().Get("postData").GetBytes();
    EXPECT_EQ(std::string(plain.begin(), plain.end()).find("overrideValues"), std::string::npos);
    EXPECT_EQ(info.friendId.value_or(""), "fb7");
    s.controller().requestsQ.clear();

    // No Facebook user: 65 "-1001" after the id returned; no agent: the logout answers 69.
    EXPECT_FALSE(s.context->IsFacebookConnected());
    EXPECT_EQ(s.context->GetFacebookLoginButton(0), nullptr);
    const int32_t friends = s.context->GetFacebookFriends();
    const int32_t logout = s.context->FacebookLogout();
    EXPECT_TRUE(s.heard.empty());
    s.loop.Advance(0.2);
    EXPECT_EQ(s.heard, (std::vector<std::string>{"65 " + std::to_string(friends) + " -1001", "69 " + std::to_string(logout)}));
    EXPECT_FALSE(s.context->IsTempestAuthenticated());
    info.setTqSessionKey("key");
    EXPECT_TRUE(s.context->IsTempestAuthenticated());

    // Signing out leaves the social network session too.
    info.socialNetworkIsConnected = true;
    info.socialCurrentUser = std::make_shared<SocialUser>();
    ASSERT_TRUE(info.isSocialNetworkConnected());
    s.context->NimbusSignOut();
    EXPECT_FALSE(info.isSocialNetworkConnected());
    EXPECT_FALSE(s.context->IsTempestAuthenticated());
    s.context->SetSocialInfo(nullptr);
}

TEST(CoreServices, TheSocialCacheEntries) {
    Services s;
    EXPECT_FALSE(s.context->HasCachedFriends());
    QZMTX_KAPPAData& cache = *s.context->GetKappaData();
    cache.setCachedAllFriendsIds(std::vector<std::string>{"k1"});
    EXPECT_TRUE(s.context->HasCachedFriends());
    s.context->ClearCachedFriendIds();
    EXPECT_FALSE(s.context->HasCachedFriends());
    EXPECT_EQ(s.context->GetSocialUserByKeystoneId("0"), nullptr);
    EXPECT_EQ(s.context->GetSocialUserByLatticeId("0"), nullptr);
    // The cache's full lookup answers a record for any other id.
    EXPECT_NE(s.context->GetSocialUserByLatticeId("L5"), nullptr);
    s.context->SetChallengesFeedsBadgeCounter(3);
    cache.setInvitesBadgeCounter(2);
    EXPECT_EQ(s.context->GetChallengesFeedsBadgeCounter(), 3);
    EXPECT_EQ(s.context->GetFriendsBadgeCounter(), 5);
}

}  // namespace
