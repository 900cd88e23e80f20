// The games and messages chains on the virtual clock: owned games and catalogue entries asked
// only for what the cache lacks, logo messages with their tokens, and the switched-off platform's
// message from the server, the cache or the bundle.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "social/core/Banner.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/GamesChains.h"
#include "social/core/ProfileChains.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/ChainHarness.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZTest::ChainHarness;

// The text follows the event number in a heard line, so event 175 for request 12 begins "175 12 ".
// The checks put a space after the id, without which request 1 would also match request 12.
std::string GamesChainsId(int32_t id) { return std::to_string(id); }

// The sell ids of an answer's "gamesData", as "77 88".
std::string GamesChainsSellIds(const Value& data) {
    // An entry is printed as its key, "=", and the sell id inside the record, so games 77 and 88
    // give "77=77 88=88". This shows that key and record agree. An entry of another class is left
    // out and shows up as a shorter text.
    std::string ids;
    for (const auto& [key, game] : data["gamesData"].GetDictionary().Entries())
        if (auto info = game.As<GameInfo>(GameInfo::kClassName))
            ids += (ids.empty() ? "" : " ") + key.ToText() + "=" + std::to_string(info->m_sellId);
    return ids;
}

// The chain is driven by hand: Pass lets it run, Take fetches the queued request of a kind, Answer
// replies, and the next Pass lets the chain react. The steps share one harness and build on what
// earlier ones left in the cache, so their order matters.
TEST(GamesChains, OwnedGamesThenTheirEntries) {
    ChainHarness h;
    h.SignIn();
    // Dee has to be in the cache before the request. The server's replies below carry no user, yet
    // the event's userInfo is expected to show keystone id 21 for the asked id 2021.
    auto dee = std::make_shared<SocialUser>();
    dee->keystoneId = "21";
    dee->qzmobileUserId = "2021";
    dee->displayname = "Dee";
    h.cache().updateBasicUserInfoWithSocialUsers(Array{Value(dee)});

    // An id given twice is asked once; its two games then go out together (kind 47).
    const int32_t owned = h.context->GetGamesOwned(Array{Value("2021"), Value("2021")});
    h.Pass();
    Dictionary request = h.Take("44");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("uid").String(), "2021");
    h.Answer(request, R"({"resultCode": 0, "games": {"2021": [77, 88]}})");
    h.Pass();
    request = h.Take("47");
    EXPECT_EQ(QZTest::Show(h.Body(request)), "{clientApiVersion: 1.0.2, hwId: 5, sellIds: [77, 88], langCode: de}");
    // Game 88 comes without a title and is still expected in the answer, so a missing title must
    // not drop a game.
    h.Answer(request, R"({"resultCode": 0, "games": [{"talloSellId": 77, "title": "Seventy"}, {"talloSellId": 88}]})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    // With position 0, rfind matches only at the start of the line. This pins the event and the
    // request id but not the data after them, and the whole line is printed on failure.
    EXPECT_EQ(h.heard[0].rfind("175 " + GamesChainsId(owned) + " ", 0), 0u) << h.heard[0];
    EXPECT_EQ(GamesChainsSellIds(h.heardData[0]), "77=77 88=88");
    EXPECT_EQ(QZTest::Show(h.heardData[0]["userInfo"]), "[user(21 Dee nil friend 1)]");
    EXPECT_EQ(h.heardData[0]["resultCode"].String(), "0");

    // All cached: nothing sent.
    h.heard.clear();
    h.context->GetGamesOwned(Array{Value("2021")});
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(GamesChainsSellIds(h.heardData[0]), "77=77 88=88");

    // Owned games cached, one entry missing: only that entry, by kind 46.
    h.heard.clear();
    // The id list for 2022 goes straight into the cache, so no kind 44 request is needed. Of its
    // two games, 77 has had its entry since the first answer, which leaves only 99 to ask for.
    h.cache().updateGamesOwned(std::string("2022"), std::vector<int64_t>{77, 99});
    const int32_t partly = h.context->GetGamesOwned(Array{Value("2022")});
    h.Pass();
    EXPECT_EQ(h.Queued(), std::vector<std::string>{"46"});
    request = h.Take("46");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("sellId").String(), "99");
    h.Answer(request, R"({"resultCode": -20005})");
    h.Pass();
    // The entries' failure is the owned games' failure.
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("176 " + GamesChainsId(partly) + " ", 0), 0u) << h.heard[0];
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);

    // Cancelled while its request is out: it ends without a word.
    h.heard.clear();
    // Nothing is cached for 2023, so the chain must send a request and there is something to
    // cancel.
    const int32_t cancelled = h.context->GetGamesOwned(Array{Value("2023")});
    h.Pass();
    EXPECT_EQ(h.Queued(), std::vector<std::string>{"44"});
    h.context->CancelCoreRequest(cancelled);
    // This pass gives a late event the chance to arrive. Without it, an empty list could just mean
    // that nothing had been delivered yet.
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{});
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
}

TEST(GamesChains, LogoMessagesAndTheirTokens) {
    ChainHarness h;
    Dictionary tokens;
    // The key includes the percent signs, just as the token stands in a message body.
    tokens.Set("%NAME%", "Ann");

    // Nothing fresh: a game message asks with an empty type, a global one with its own.
    const int32_t game = h.context->GetLogoMessages("game_welcome", tokens);
    h.Pass();
    Dictionary request = h.Take("20");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("messageType").String(), "");
    h.Answer(request, R"({"resultCode": 0, "logoMessages": [{"messageId": 3, "messageType": "game_welcome",
                                                             "body": "Go %NAME%, go %NAME%!"}]})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("167 " + GamesChainsId(game) + " ", 0), 0u) << h.heard[0];
    auto message = h.heardData[0]["logoMessagesData"].As<LogoMessage>(LogoMessage::kClassName);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->m_messageId, 3);
    // Both places are filled, not only the first.
    EXPECT_EQ(message->m_body.value_or(""), "Go Ann, go Ann!");

    // A lost global request still answers a message: id -1 of the asked type.
    h.heard.clear();
    h.heardData.clear();
    const int32_t lost = h.context->GetLogoMessages("NIMBUS_LOGO_DYNAMIC", tokens);
    h.Pass();
    request = h.Take("20");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("messageType").String(), "NIMBUS_LOGO_DYNAMIC");
    h.Fail(request);
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    // A lost request has its own event, 168 instead of 167, but a listener finds a message under
    // the same "logoMessagesData" key in both.
    EXPECT_EQ(h.heard[0].rfind("168 " + GamesChainsId(lost) + " ", 0), 0u) << h.heard[0];
    message = h.heardData[0]["logoMessagesData"].As<LogoMessage>(LogoMessage::kClassName);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->m_messageId, -1);
    EXPECT_EQ(message->m_messageType.value_or(""), "NIMBUS_LOGO_DYNAMIC");

    // Fresh global messages answer at once; one shown already comes back as id -1, untouched.
    const struct {
        // The cached message has id 5. With 4 shown last it is newer and comes with its tokens
        // filled. With 5, the equal case, or 6 it counts as shown, so the id reads -1 and %NAME%
        // stays in the body.
        int32_t lastShown;
        int32_t id;
        const char* body;
    } cases[] = {{4, 5, "Hi Ann, Ann!"}, {5, -1, "Hi %NAME%, %NAME%!"}, {6, -1, "Hi %NAME%, %NAME%!"}};
    for (const auto& c : cases) {
        // A new object for every row, so that a filled body or an id of -1 cannot carry over from
        // the row before.
        auto cached = std::make_shared<LogoMessage>();
        cached->m_messageId = 5;
        cached->m_messageType = "nimbus_logo_dynamic";
        cached->m_body = "Hi %NAME%, %NAME%!";
        Dictionary messages;
        messages.Set("nimbus_logo_dynamic", Value(cached));
        h.cache().updateGlobalLogoMessages(messages, std::string("de"));
        h.cache().mLastGlobalLogoMessageId = c.lastShown;
        h.heard.clear();
        h.heardData.clear();
        const int32_t id = h.context->GetLogoMessages("nimbus_logo_dynamic", tokens);
        h.Pass();
        EXPECT_TRUE(h.Queued().empty());
        ASSERT_EQ(h.heard.size(), 1u);
        // A message already shown is still a success: all three rows expect 167, and only the id
        // tells them apart.
        EXPECT_EQ(h.heard[0].rfind("167 " + GamesChainsId(id) + " ", 0), 0u) << h.heard[0];
        message = h.heardData[0]["logoMessagesData"].As<LogoMessage>(LogoMessage::kClassName);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->m_messageId, c.id) << c.lastShown;
        EXPECT_EQ(message->m_body.value_or(""), c.body) << c.lastShown;
    }
}

TEST(GamesChains, DisabledPlatformMessage) {
    ChainHarness h;
    const std::string bundle = h.dir / "bundle";
    // The temporary stream is destroyed at the end of the statement, which closes the file and
    // writes it out before the chain looks for it.
    std::ofstream(bundle + "/nimbus_disabled_message_de.html") << "<p>Aus</p>";
    // This is the name that the language "." leads to: the prefix, ".", then ".html". Because the
    // page exists, the failure expected for "." below comes from the language itself and not from
    // an absent file.
    std::ofstream(bundle + "/nimbus_disabled_message_..html") << "<p>elsewhere</p>";
    // Gives null unless the event carries exactly one message of the right class. The index is not
    // checked here, so callers first assert that something was heard.
    const auto message = [&](size_t index) {
        const Value& list = h.heardData[index]["registrationMessagesData"];
        return list.IsArray() && list.GetArray().size() == 1
                   ? list.GetArray()[0].As<RegistrationMessage>(RegistrationMessage::kClassName)
                   : nullptr;
    };

    // No network, nothing cached: the bundle's page for the language, as a type-13 message.
    const int32_t offline = h.context->GetNimbusDisabledMessage();
    h.Pass();
    h.Fail(h.Take("51"));
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("291 " + GamesChainsId(offline) + " ", 0), 0u) << h.heard[0];
    auto bundled = message(0);
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->m_message.value_or(""), "<p>Aus</p>");
    EXPECT_EQ(bundled->m_type, 13);
    EXPECT_EQ(bundled->m_messageId, 0);
    // The fallback "nil" tells an absent text from an empty one: title and URL must be present and
    // empty.
    EXPECT_EQ(bundled->m_title.value_or("nil"), "");
    EXPECT_EQ(bundled->m_URL.value_or("nil"), "");

    // A language without a page, or one that would name a path: 36 when lost, 292 when refused.
    for (const char* language : {"fr", "."}) {
        h.context->GetCoreUserInfo()->m_LangCode = language;
        h.heard.clear();
        const int32_t lostId = h.context->GetNimbusDisabledMessage();
        h.Pass();
        h.Fail(h.Take("51"));
        h.Pass();
        // A lost request carries no data, so the whole line can be compared. The refused one
        // further down carries a dictionary, of which only the opening brace is checked.
        EXPECT_EQ(h.heard, std::vector<std::string>{"36 " + GamesChainsId(lostId) + " nil"}) << language;
        h.heard.clear();
        const int32_t refusedId = h.context->GetNimbusDisabledMessage();
        h.Pass();
        h.Answer(h.Take("51"), R"({"resultCode": -10003})");
        h.Pass();
        ASSERT_EQ(h.heard.size(), 1u);
        EXPECT_EQ(h.heard[0].rfind("292 " + GamesChainsId(refusedId) + " {", 0), 0u) << h.heard[0];
    }

    // The server's message is kept and answers when the server later fails.
    h.heard.clear();
    // The language is still "." from the loop's last round, so the bundle cannot supply the
    // messages heard from here on.
    const int32_t served = h.context->GetNimbusDisabledMessage();
    h.Pass();
    Dictionary request = h.Take("51");
    EXPECT_EQ(QZTest::ParsedQuery(request.Get("url").String()).Get("type").String(), "13");
    h.Answer(request, R"({"resultCode": 0, "registrationMessages": [{"messageId": 8, "title": "Off",
                                                                     "message": "Back soon", "type": 13}]})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].rfind("291 " + GamesChainsId(served) + " ", 0), 0u) << h.heard[0];
    h.heard.clear();
    h.heardData.clear();
    h.context->GetNimbusDisabledMessage();
    h.Pass();
    // The same refusal gave 292 in the loop, when no server message had been kept.
    h.Answer(h.Take("51"), R"({"resultCode": -10003})");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    ASSERT_NE(message(0), nullptr);
    EXPECT_EQ(message(0)->m_message.value_or(""), "Back soon");
}

// Nothing in the program starts it; a test does, with the events of the achievements answer.
TEST(GamesChains, FriendAchievementsNeedTheGameBackend) {
    ChainHarness h;
    // 84 is the event for success and 85 the one for failure. The returned id is what the heard
    // lines are matched against.
    const auto start = [&](const char* latticeId) {
        return StartChain(*h.context, std::make_shared<CRGetFriendAchievements>(*h.context, latticeId), 84, 85);
    };
    const int32_t unauthenticated = start("2021");
    h.Pass();
    EXPECT_TRUE(h.Queued().empty());
    EXPECT_EQ(h.heard, std::vector<std::string>{"85 " + GamesChainsId(unauthenticated) +
                                                " {errorType: , errorField: , errorCode: -1001, errorReason: User not "
                                                "authenticated with social server, errorSeverity: }"});

    QZTest::HarnessSession backend(h);
    // With a key set, the same call gets past the check that ended the first run with -1001, and
    // its lookup goes out as kind 70.
    backend.session.setTqSessionKey("key");
    // The Tempest id looked up first, then the achievements (their types first).
    h.heard.clear();
    const int32_t found = start("2021");
    h.Pass();
    h.Answer(h.Take("70"), "<Users><User><application>lattice</application><tempestUserId>7</tempestUserId>"
                           "<applicationUserId>2021</applicationUserId></User></Users>");
    h.Pass();
    // No pass is needed between these two answers; the one after both ends the chain. Empty lists
    // are a valid result and give event 84 with an empty achievementList.
    h.Answer(h.Take("67"), "<AchievementTypes/>");
    h.Answer(h.Take("65"), "<Achievements/>");
    h.Pass();
    EXPECT_EQ(h.heard, std::vector<std::string>{"84 " + GamesChainsId(found) + " {achievementList: []}"});
    EXPECT_EQ(h.cache().getLatticeIdTempestIdMapping("2021").value_or(""), "7");

    // No Tempest id for the user.
    h.heard.clear();
    // This takes a new id because 2021 now has its Tempest id in the cache, and the step needs a
    // lookup that finds nobody.
    const int32_t unknown = start("2099");
    h.Pass();
    h.Answer(h.Take("70"), "<Users/>");
    h.Pass();
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_NE(h.heard[0].find("85 " + GamesChainsId(unknown) + " {errorType: , errorField: , errorCode: -1006, errorReason: No Tempest ID"),
              std::string::npos)
        << h.heard[0];
    // Three chains were started here, one ending well and two in errors, and none may stay behind
    // in the manager.
    EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u);
}

}  // namespace
