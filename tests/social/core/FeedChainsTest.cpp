// The feed and story chains on the virtual clock: the feed page's query as the server reads it
// (Python's parse_qs), the steps before it, the stories posted, and the time-outs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "social/core/ChainedRequestManager.h"
#include "social/core/GameInfo.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/ChainHarness.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZTest::ChainHarness;

std::string Id(int32_t id) { return std::to_string(id); }

// The feed page the chain asked for: its kind and query.
std::pair<std::string, Dictionary> FeedPage(ChainHarness& h) {
    // A count other than one is recorded as a failure and an empty pair comes back, so kinds[0] is
    // not read from an empty list and the caller's own comparisons fail as well. The helper
    // returns a value, which rules out the ASSERT macros here.
    const std::vector<std::string> kinds = h.Queued();
    EXPECT_EQ(kinds.size(), 1u) << ::testing::PrintToString(kinds);
    if (kinds.size() != 1) return {};
    // Taking the request also removes it from the queue, so a test can call this again for its
    // next feed and still find exactly one.
    const Dictionary request = h.Take(kinds[0]);
    return {kinds[0], QZTest::ParsedQuery(request.Get("url").String())};
}

TEST(FeedChains, OwnersCategoriesAndPages) {
    ChainHarness h;
    h.SignIn();
    // The users' records first, then the page: "0" left out, each id once, 12 after 123 kept; a
    // page size of -1 asks for page 0 of 200.
    h.context->GetUserFeeds(std::string("1001,0,1002,1001,123,12"), std::nullopt, false, 3, -1, std::nullopt);
    // None of these users is cached yet, so this pass brings the request for their records and the
    // page has to wait for its answer.
    h.Pass();
    const Dictionary infos = h.Take("72:8");
    // Repeats are already gone at this step but "0" is still sent; it is dropped only from the
    // page's owners. The pair 123 and 12 would catch a duplicate check that looks for an id as
    // text inside the list, since "12" occurs in "123".
    EXPECT_EQ(QZTest::Show(h.Body(infos)["uids"]), "[1001, 0, 1002, 123, 12]");
    // The answer names only 1001, yet all four owners reach the page: they come from the ids given
    // by the caller, not from the records returned.
    h.Answer(infos, R"({"resultCode": 0, "userInfo": [{"keystoneId": 1, "uid": "1001"}]})");
    h.Pass();
    auto [kind, query] = FeedPage(h);
    EXPECT_EQ(kind, "14");
    EXPECT_EQ(query.Get("owners").String(), "1001,1002,123,12");
    // With no categories given the chain fills in this list, which leaves out nimbus_challenge, so
    // the page goes as kind 14.
    EXPECT_EQ(query.Get("categories").String(),
              "nimbus_promotion,nimbus_score,nimbus_achievement,nimbus_news,nimbus_info,nimbus_gameplay");
    EXPECT_EQ(query.Get("includeGlobal").String(), "false");
    // The page number 3 given by the caller is dropped along with the size of -1.
    EXPECT_EQ(query.Get("page").String(), "0");
    EXPECT_EQ(query.Get("pageSize").String(), "200");
    EXPECT_EQ(query.Get("locale").String(), "de");

    // Categories: "nimbus_challenge" in any case goes as kind 43, followed by another as kind 14.
    const struct {
        const char* categories;
        const char* kind;
    } cases[] = {{"NIMBUS_CHALLENGE", "43"}, {"nimbus_challenge,nimbus_news", "14"}, {"nimbus_news,nimbus_news", "14"}};
    // The cases share one harness, so each turn has to take every request it causes, or the next
    // turn's count of one would fail.
    for (const auto& c : cases) {
        h.cache().updateBasicUserInfoWithSocialUsers(Array{});
        h.context->GetUserFeeds(std::string("1001"), std::string(c.categories), true, 0, 25, std::nullopt);
        h.Pass();
        // Records are answered only when they were asked for, so the turn works whether or not
        // 1001 is still cached. The pass below runs in both cases.
        if (!h.Queued().empty() && h.Queued()[0] == "72:8")
            h.Answer(h.Take("72:8"), R"({"resultCode": 0, "userInfo": [{"keystoneId": 1, "uid": "1001"}]})");
        h.Pass();
        auto [caseKind, caseQuery] = FeedPage(h);
        EXPECT_EQ(caseKind, c.kind) << c.categories;
        // The categories come back as written, upper case included: case is ignored when the kind
        // is chosen, but the text is not changed. Only the repeated category differs from its
        // input, as it is sent once.
        EXPECT_EQ(caseQuery.Get("categories").String(), std::string(c.categories) == "nimbus_news,nimbus_news"
                                                            ? std::string("nimbus_news")
                                                            : std::string(c.categories))
            << c.categories;
    }
}

TEST(FeedChains, FriendsFirstThenThePage) {
    ChainHarness h;
    h.SignIn();
    // No ids: the friend list first, its Lattice ids then own the page.
    auto friendA = std::make_shared<SocialUser>();
    // The two ids of a user differ on purpose: the friend list below holds 21 and 22, while the
    // page must name 2021 and 2022, which shows that the chain maps one to the other through the
    // cached records.
    friendA->keystoneId = "21";
    friendA->qzmobileUserId = "2021";
    friendA->displayname = "Dee";
    auto friendB = std::make_shared<SocialUser>(*friendA);
    friendB->keystoneId = "22";
    friendB->qzmobileUserId = "2022";
    h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(friendA), Value(friendB)});
    // With the ids and both records cached, the friend step needs no traffic, and the page is the
    // only request FeedPage finds.
    h.cache().setCachedAllFriendsIds(std::vector<std::string>{"21", "22"});
    h.context->GetUserFeeds(std::nullopt, std::nullopt, true, 0, 25, std::nullopt);
    h.Pass();
    h.Pass();
    auto [kind, query] = FeedPage(h);
    EXPECT_EQ(kind, "14");
    EXPECT_EQ(query.Get("owners").String(), "2021,2022");

    // The challenges of the given users.
    h.context->GetChallengeFeeds(std::string("2021"), true, 0, 25, std::nullopt);
    h.Pass();
    h.Pass();
    const auto [challengeKind, challengeQuery] = FeedPage(h);
    EXPECT_EQ(challengeKind, "43");
    // The caller passes no category to GetChallengeFeeds; the chain sets this one itself, and kind
    // 43 goes with it.
    EXPECT_EQ(challengeQuery.Get("categories").String(), "nimbus_challenge");
    EXPECT_EQ(challengeQuery.Get("owners").String(), "2021");
}

TEST(FeedChains, AnswersFailuresAndTimeOuts) {
    ChainHarness h;
    h.SignIn();
    auto known = std::make_shared<SocialUser>();
    known->keystoneId = "21";
    known->qzmobileUserId = "2021";
    // With 2021 cached the chains below go straight to the page, so the helper has no request for
    // records to answer.
    h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(known)});
    // Runs one feed to its end and sums up the single event heard as its number and whose id it
    // carries: "42 7 {...}" for request 7 gives "42 own". The spaces around the id keep 7 from
    // matching inside 17. When nothing was heard the result is "", which matches no expectation.
    const auto run = [&](bool challenges, const std::string& answer, bool lost) {
        h.heard.clear();
        const int32_t id = challenges ? h.context->GetChallengeFeeds(std::string("2021"), true, 0, 25, std::nullopt)
                                      : h.context->GetUserFeeds(std::string("2021"), std::nullopt, true, 0, 25, std::nullopt);
        h.Pass();
        const Dictionary request = h.Take(challenges ? "43" : "14");
        if (lost)
            h.Fail(request);
        else
            h.Answer(request, answer);
        h.Pass();
        EXPECT_EQ(h.heard.size(), 1u) << answer << ::testing::PrintToString(h.heard);
        return h.heard.empty() ? std::string() : h.heard[0].substr(0, h.heard[0].find(' ')) + " " +
                                                     (h.heard[0].find(" " + Id(id) + " ") != std::string::npos ? "own" : "other");
    };
    // An empty feed is still a success. Success and refusal have their own events for each kind of
    // feed, 42 and 43 for users, 155 and 156 for challenges, while a lost request gives 36.
    EXPECT_EQ(run(false, R"({"resultCode": 0, "newsFeed": []})", false), "42 own");
    EXPECT_EQ(run(true, R"({"resultCode": 0, "newsFeed": []})", false), "155 own");
    EXPECT_EQ(run(true, R"({"resultCode": -10005})", false), "156 own");
    EXPECT_EQ(run(false, R"({"resultCode": -10005})", false), "43 own");
    EXPECT_EQ(run(false, "", true), "36 own");

    // User records refused end the chain with its error; their loss with 36.
    h.heard.clear();
    // 3001 is not cached, so the chain stops at the records and never asks for a page. The
    // refusal's "message" arrives as errorReason, and fields the answer lacks stay empty.
    const int32_t refused = h.context->GetUserFeeds(std::string("3001"), std::nullopt, true, 0, 25, std::nullopt);
    h.Pass();
    h.Answer(h.Take("72:8"), R"({"resultCode": -20001, "message": "no"})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0], "43 " + Id(refused) + " {errorType: , errorField: , errorCode: -20001, errorReason: no, errorSeverity: }");
    h.heard.clear();
    const int32_t lost = h.context->GetUserFeeds(std::string("3002"), std::nullopt, true, 0, 25, std::nullopt);
    h.Pass();
    h.Fail(h.Take("72:8"));
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"36 " + Id(lost) + " nil"});

    // A cancelled feed cancels its step and delivers nothing.
    h.heard.clear();
    const int32_t cancelled = h.context->GetUserFeeds(std::string("2021"), std::nullopt, true, 0, 25, std::nullopt);
    h.Pass();
    // The page request is looked at but not taken, so it is still queued when the chain is
    // cancelled.
    EXPECT_EQ(h.Queued(), std::vector<std::string>{"14"});
    h.context->CancelChainedRequest(cancelled);
    h.Pass();
    EXPECT_TRUE(h.heard.empty()) << ::testing::PrintToString(h.heard);
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
}

TEST(FeedChains, StoriesPosted) {
    ChainHarness h;
    h.SignIn();
    QZTest::HarnessSession session(h);

    CRPostStory::Story story;
    story.ownerId = "2021";
    story.category = "nimbus_news";
    story.templateLabel = "nimbus_news_level";
    story.overrideValues.Set("LEVEL", "7");
    story.actionLink = "qz77://level";
    const int32_t posted = h.context->PostStory(story);
    h.Pass();
    Dictionary request = h.Take("15");
    EXPECT_EQ(h.Body(request)["owner"].String(), "2021");
    h.Answer(request, R"({"resultCode": 0})");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"45 " + Id(posted) + " {resultCode: 0}"});

    // No owner: "-2000" without traffic.
    h.heard.clear();
    // The same story is used again without its owner, so the owner alone accounts for the
    // different outcome.
    story.ownerId.reset();
    const int32_t ownerless = h.context->PostStory(story);
    h.Pass();
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    EXPECT_EQ(h.heard, std::vector<std::string>{"46 " + Id(ownerless) + " {errorCode: -2000}"});

    // A challenge: the story (metadata "nimbus" until this game's record is cached) and the push,
    // whose answer reaches nobody.
    for (const bool gameCached : {false, true}) {
        // The turn without the game record has to come first, because the record stays in the
        // cache once it is put there.
        h.heard.clear();
        if (gameCached) {
            auto game = std::make_shared<GameInfo>();
            game->m_sellId = 77;
            h.cache().updateGameInfo(game);
        }
        const int32_t challenge = h.context->PostChallengeStory(std::string("2021"), std::string("t9"),
                                                                std::string("challenge_push"), std::nullopt, std::nullopt);
        h.Pass();
        const Dictionary posting = h.Take("15");
        const Value body = h.Body(posting);
        EXPECT_EQ(body["category"].String(), "nimbus_challenge");
        EXPECT_EQ(body["storyTemplateLabel"].String(), "nimbus_news_challenge_casual");
        EXPECT_EQ(QZTest::Show(body["actionLinks"]), "[{action: goto, link: redirozo://feeds/invites}]");
        // The name is empty in both turns, as the cached record is given only its m_sellId.
        EXPECT_EQ(QZTest::Show(body["overrideValues"]), "[{name: GAMENAME, value: }]");
        // In the second turn targetUid is the user passed first, 2021, and metadata is the second
        // argument, "t9".
        EXPECT_EQ(body["metadata"].String(),
                  gameCached ? "nimbus/acceptChallenge/?targetUid=2021&initiatorUid=u1&metadata=t9" : "nimbus");
        // Story and push are both queued after one pass, so the push does not wait for the story's
        // answer.
        const Dictionary push = h.Take("75");
        const Value pushBody = h.Body(push);
        EXPECT_EQ(pushBody["targetUserId"].String(), "2021");
        EXPECT_EQ(pushBody["templateCode"].String(), "challenge_push");
        // The push is answered first and with an error, yet the chain reports success: the story's
        // answer alone decides the event.
        h.Answer(push, R"({"resultCode": -10001})");
        h.Answer(posting, R"({"resultCode": 0})");
        h.Pass();
        EXPECT_EQ(h.heard, std::vector<std::string>{"97 " + Id(challenge) + " {resultCode: 0}"});
        EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
    }
}

}  // namespace

namespace {

// A challenge ignored (or gone) at the server: the next list, empty, leaves no unseen challenge
// behind, so the invites and news badges say 0 where the list says "No invites".
TEST(FeedChains, AnEmptyChallengeListLeavesNoBadge) {
    ChainHarness h;
    h.SignIn();
    auto known = std::make_shared<SocialUser>();
    known->keystoneId = "21";
    known->qzmobileUserId = "2021";
    h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(known)});
    // The order matters: the first answer must put c1 in the cache, so that the empty second one
    // has something to clear and the badge goes from 1 to 0.
    for (const char* answer : {R"({"resultCode": 0, "newsFeed": [{"newsFeedId": "c1", "owner": 2021, "categoryLabel": "nimbus_challenge"}]})",
                               R"({"resultCode": 0, "newsFeed": []})"}) {
        h.context->GetChallengeFeeds(std::string("2021"), true, 0, 25, std::nullopt);
        h.Pass();
        h.Answer(h.Take("43"), answer);
        h.Pass();
        EXPECT_EQ(h.cache().getChallengesFeedsBadgeCounter(), std::string(answer).find("c1") != std::string::npos ? 1 : 0) << answer;
    }
    // Likewise the whole list of received invitations: an inviter gone leaves the badge.
    h.cache().updateInvites({"31", "32"});
    // The second argument marks the list as the whole one, so 31, missing from it, is removed and
    // only 32 counts.
    h.cache().updateInvites({"32"}, true);
    EXPECT_EQ(h.cache().getInvitesBadgeCounter(), 1);
    EXPECT_FALSE(h.cache().InvitesCached()->Contains("31"));
}

}  // namespace
