// The constants, settings and lock-level answers and the objective answers (fixtures holding the
// protocol's values checked as golden dumps, and their failure cases), and the answer headers as the
// fake game server sends them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/io/Volume.h"
#include "game/AnswerHeaders.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/ResponseParser.h"
#include "net/game/DownloadTracker.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameAnswer.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/game/support/SessionFixture.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

using QZTest::GameAnswer;
using QZTest::GameFixture;

// The session holds the commentary groups; the image versions stay pending in the download tracker.
class ConstantsTest : public QZTest::SessionFixture {
protected:
    std::vector<std::vector<std::string>>& Messages() { return GameSession::Peek()->GetSimulationMessageGroups(); }
    void ExpectGoldenState(const char* name) {
        QZTest::ExpectGolden(name, QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));
    }
};

TEST_F(ConstantsTest, ConstantsAnswerMatchesGolden) {
    // Whatever an earlier answer left is cleared first.
    Messages() = {{"old"}, {"old"}, {"old"}};
    Constants().AddCountry("1", "Old");
    LockLevels::GetInstance()->SetEntry(std::make_unique<LockLevelEntry>(99));
    ASSERT_TRUE(ResponseParser::ParseConstants(GameAnswer::Fixture("constants.json").Root()));
    ExpectGoldenState("constants_answer.txt");

    // "b_st" 5 reaches the glue as 5, which keeps 4.
    EXPECT_NE(std::find(mGlue.mCalls.begin(), mGlue.mCalls.end(), "AppSetInterstitialFirstCountdown(5)"), mGlue.mCalls.end());
    // Two arrays of "msgs": groups 0 and 1; an event of kind 2 gets the fallback text.
    ASSERT_EQ(Messages().size(), 2u);
    const SimulationPlayer first{"Ace", "Smith"};
    const SimulationPlayer second{nullptr, "Jones"};
    EXPECT_EQ(GameSession::Peek()->GetSimulationMessage(1, &first, &second), "Ace passes to Jones");
    EXPECT_EQ(GameSession::Peek()->GetSimulationMessage(2, &first, &second), "GetSimulationMessage() error");
    // The later entry for level 5 replaced the earlier; level 8 has no items.
    ASSERT_NE(LockLevels::GetInstance()->FindEntryByLevel(8), nullptr);
    EXPECT_TRUE(LockLevels::GetInstance()->FindEntryByLevel(8)->mItems.empty());
    EXPECT_EQ(LockLevels::GetInstance()->FindEntryByLevel(5)->mItems.size(), 1u);
    EXPECT_EQ(LockLevels::GetInstance()->FindEntryByLevel(99), nullptr);
    // Two safe image names are asked for; the image part never counts.
    EXPECT_EQ(DownloadTracker::Instance()->GetPendingCount(), 2u);
}

TEST_F(ConstantsTest, AFailedPartLeavesTheOthersRead) {
    struct Case {
        const char* what;
        std::string from, to;
    };
    const Case cases[] = {
        {"no countries", R"("natlst")", R"("natlst_")"},
        {"no settings", R"("gconst")", R"("gconst_")"},
        {"a threshold without spins", R"("nbsp": 3)", R"("nbsp_": 3)"},
        {"a lock item without its level id", R"("levelid": 3)", R"("level_id": 3)"},
        {"settings of another kind", R"("gconst": {)", R"("gconst": 1, "x": {)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GameAnswer answer(GameAnswer::EditedFixture("constants.json", c.from, c.to));
        EXPECT_FALSE(ResponseParser::ParseConstants(answer.Root()));
        EXPECT_EQ(Constants().GetFormations().size(), 2u);
        EXPECT_EQ(Constants().GetLeagues().size(), 1u);
        EXPECT_EQ(Constants().GetEquipment().size(), 1u);
        EXPECT_GE(LockLevels::GetInstance()->GetEntryCount(), 2u);
    }
    // A threshold row missing a key keeps the rows before it.
    const GameAnswer shortRows(GameAnswer::EditedFixture("constants.json", R"("nbsp": 3)", R"("nbsp_": 3)"));
    EXPECT_FALSE(ResponseParser::ParseConstants(shortRows.Root()));
    EXPECT_EQ(Constants().GetFriendSpinThresholds().size(), 1u);
    EXPECT_EQ(Constants().GetCountryIds().size(), 2u);

    // Without "ServerResponse" everything stays cleared.
    EXPECT_FALSE(ResponseParser::ParseConstants(GameAnswer(R"({"x":{}})").Root()));
    EXPECT_TRUE(Constants().GetFormations().empty());
    EXPECT_TRUE(Constants().GetCountryIds().empty());
    EXPECT_TRUE(Constants().GetFriendSpinThresholds().empty());
    EXPECT_EQ(LockLevels::GetInstance()->GetEntryCount(), 0u);
}

TEST_F(ConstantsTest, SettingsAndLockLevelAnswers) {
    Messages() = {{"a"}, {"b"}};
    Constants().SetLeagueCondition("kept");
    // Settings without "frspthr" and "msgs" succeed and empty the commentary; absent keys keep.
    ASSERT_TRUE(ResponseParser::ParseGameConstants(GameAnswer(R"({"ServerResponse":{"maxp":"7","mc_limit":4}})").Root()));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Constants().GetMaxPlayers(), 7);
    EXPECT_EQ(Constants().mMatchCreditLimit, 4);
    EXPECT_STREQ(Constants().GetLeagueCondition(), "kept");
    EXPECT_TRUE(mGlue.mCalls.empty());
    EXPECT_FALSE(ResponseParser::ParseGameConstants(GameAnswer(R"({"status":0})").Root()));
    // A "msgs" element that is not an array of strings keeps the later groups' numbers.
    ASSERT_TRUE(ResponseParser::ParseGameConstants(
        GameAnswer(R"({"ServerResponse":{"msgs":[{"a":1},["x",3,"y"],[]]}})").Root()));
    EXPECT_EQ(Messages(), (std::vector<std::vector<std::string>>{{}, {"x", "y"}, {}}));

    LockLevels* locks = LockLevels::GetInstance();
    locks->SetEntry(std::make_unique<LockLevelEntry>(50));
    ASSERT_TRUE(ResponseParser::ParseLockLevels(
        GameAnswer(R"({"ServerResponse":{"lockLevels":[{"level":3,"lockItems":[{"type":4,"id":2,"levelid":0}]},{"level":4}]}})")
            .Root()));
    EXPECT_EQ(locks->GetEntryCount(), 2u);
    EXPECT_EQ(locks->FindEntryByLevel(50), nullptr);
    EXPECT_TRUE(locks->FindEntryByLevel(4)->mItems.empty());
    // An element missing a key ends the read; it is dropped, the ones before stay.
    EXPECT_FALSE(ResponseParser::ParseLockLevels(GameAnswer(
        R"({"ServerResponse":{"lockLevels":[{"level":3},{"level":6,"lockItems":[{"type":4,"id":2}]},{"level":7}]}})").Root()));
    EXPECT_EQ(locks->GetEntryCount(), 1u);
    EXPECT_EQ(locks->FindEntryByLevel(6), nullptr);
    EXPECT_FALSE(ResponseParser::ParseLockLevels(GameAnswer(R"({"ServerResponse":{}})").Root()));
    EXPECT_FALSE(ResponseParser::ParseLockLevels(GameAnswer(R"({"lockLevels":[]})").Root()));
}

class ObjectivesTest : public GameFixture {};

TEST_F(ObjectivesTest, ObjectivesAnswerMatchesGolden) {
    Data().AddObjective(std::make_unique<ObjectiveRecord>());  // replaced by the answer
    ASSERT_TRUE(ResponseParser::ParseObjectives(GameAnswer::Fixture("objectives.json").Root()));
    QZTest::ExpectGolden("objectives_answer.txt", QZTest::DumpGameState());
    // Three objectives, two new; "rewards" 100, 5, 0 give 100, 5, 0, 0.
    ASSERT_EQ(Data().GetObjectives().size(), 3u);
    EXPECT_EQ(Data().unseenObjectiveCount, 2);
    EXPECT_EQ(Data().CountNewObjectives(), 2);
    const int32_t* rewards = Data().GetObjectives()[0]->rewards;
    EXPECT_EQ(std::vector<int32_t>(rewards, rewards + 4), (std::vector<int32_t>{100, 5, 0, 0}));
}

TEST_F(ObjectivesTest, ObjectivesAnswerEdges) {
    // A missing "hint" ends the parse; the objectives before it stay.
    const GameAnswer noHint(GameAnswer::EditedFixture("objectives.json", R"("hint": "Visit)", R"("hint_": "Visit)"));
    EXPECT_FALSE(ResponseParser::ParseObjectives(noHint.Root()));
    ASSERT_EQ(Data().GetObjectives().size(), 1u);
    EXPECT_STREQ(Data().GetObjectives()[0]->GetId(), "12");
    EXPECT_EQ(Data().unseenObjectiveCount, 1);

    // No "objectives": an empty list and a count of 0.
    EXPECT_TRUE(ResponseParser::ParseObjectives(GameAnswer(R"({"ServerResponse":{"status":0}})").Root()));
    EXPECT_TRUE(Data().GetObjectives().empty());
    EXPECT_EQ(Data().unseenObjectiveCount, 0);
    EXPECT_FALSE(ResponseParser::ParseObjectives(GameAnswer("{}").Root()));

    Data().unseenObjectiveCount = 9;
    EXPECT_TRUE(ResponseParser::ParseNewObjectiveCount(GameAnswer(R"({"ServerResponse":{"newObjectiveCount":4}})").Root()));
    EXPECT_EQ(Data().unseenObjectiveCount, 4);
    EXPECT_TRUE(ResponseParser::ParseNewObjectiveCount(GameAnswer(R"({"ServerResponse":{}})").Root()));
    EXPECT_EQ(Data().unseenObjectiveCount, 0);
}

TEST_F(ObjectivesTest, ObjectiveListOperations) {
    ASSERT_TRUE(ResponseParser::ParseObjectives(GameAnswer::Fixture("objectives.json").Root()));
    // Ids: unknown ones dropped, one past 44 bytes skipped.
    const std::vector<ObjectiveRecord*> moved = Data().MoveCompletedObjectives(("40,99," + std::string(45, '1') + ",12").c_str());
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_STREQ(moved[0]->GetId(), "40");
    EXPECT_STREQ(Data().GetFirstCompletedObjectiveId(), "40");
    EXPECT_EQ(Data().FindObjective("12", false), nullptr);
    EXPECT_NE(Data().FindObjective("12", true), nullptr);
    ASSERT_EQ(Data().GetObjectives().size(), 1u);

    Data().AddNewObjectiveIds("41,,12");
    Data().SetCurrentScreen("HomeScreen");
    EXPECT_TRUE(Data().HasNewObjectiveOnHome());
    EXPECT_EQ(Data().PopNewObjectiveIndex(), 0);
    EXPECT_FALSE(Data().HasNewObjectiveOnHome());  // 12 is no longer active
    EXPECT_EQ(Data().PopNewObjectiveIndex(), -1);
    EXPECT_EQ(Data().PopNewObjectiveIndex(), -1);

    std::unique_ptr<ObjectiveRecord> taken = Data().RemoveObjective("12", true);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Data().RemoveObjective("12", true), nullptr);
    Data().AddNewObjectiveIds("41");
    Data().ClearCompletedObjectives();
    EXPECT_FALSE(Data().HasCompletedObjectives());
    EXPECT_TRUE(Data().GetNewObjectiveIds().empty());
    Data().Clear();
    EXPECT_TRUE(Data().GetObjectives().empty());
}

// The answer headers as the fake game server sends them (some names in lower case).
class AnswerHeadersTest : public QZTest::SessionServerTest {
protected:
    // The staff answer with the headers (a JSON object of name to value), popped from the
    // completed requests.
    std::unique_ptr<HttpRequest> Answer(const std::string& headers) {
        mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff": {"body": "{}", "headers": )" + headers + "}}");
        GameRequests::SendStaff(false);
        // Answers to what earlier headers asked are let go.
        std::unique_ptr<HttpRequest> request;
        EXPECT_TRUE(FramesUntil([&] {
            request.reset(ServerRequestManager::Instance()->PopResponse());
            return request && request->GetType() == kStaffRequest;
        }));
        return request;
    }
    void Apply(const std::string& headers) {
        std::unique_ptr<HttpRequest> request = Answer(headers);
        ASSERT_NE(request, nullptr);
        AnswerHeaders::Apply(mpSession, request.get());
    }
    static constexpr int32_t kStaffRequest = 75;
};

TEST_F(AnswerHeadersTest, HeadersOfOneAnswerInTheirOrder) {
    GameData* data = GameData::GetInstance();
    ASSERT_TRUE(ResponseParser::ParseObjectives(GameAnswer::Fixture("objectives.json").Root()));
    data->level = 9;
    data->coins = 1000;
    data->freeItemsReceived = true;
    data->newObjectivesKnown = false;
    data->GetTraining()->SetTrainingPool(30);
    const std::string base = ServerRequestManager::Instance()->GetServer();
    // The progressions before the completions would leave 40 at 9; completed first, it keeps 14.
    Apply(R"({"Gs_url": "http://plain.example", "obj_completed": "40,99", "Obj_update": "12:3,40:9,41,77:1",
              "Obj_new": "41,12", "obj_new_all": "", "New_level": "500,200,10,2,1,80,999", "hud_update": "1",
              "Free_items": "2:1234:1,1:77:2:5:6:7:welcome back,nocolon", "Hook_rewards": "1:2:3,4:5:6"})");
    // The plain-http base is refused.
    EXPECT_EQ(ServerRequestManager::Instance()->GetServer(), base);
    EXPECT_TRUE(mpSession->mbHudRefreshRequested);
    ASSERT_EQ(data->GetHookRewardCount(), 1u);
    std::unique_ptr<ComingBackHook> hook = data->PopHookReward();
    EXPECT_EQ(hook->GetFirstValue(), 4);
    EXPECT_EQ(hook->GetSecondValue(), 5);
    EXPECT_EQ(hook->GetThirdValue(), 6);
    // The sixth value 80 with a pool of 30 gives 70; level 10 is news.
    EXPECT_EQ(data->levelUpRewards[3], 70);
    QZTest::ExpectGolden("answer_headers.txt", QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));

    // One GET of the objectives (51) and one of the user's values (39) went out; the session
    // claims the first free item.
    ASSERT_TRUE(RequestsReach(4));
    std::vector<std::string> paths = Paths();
    std::sort(paths.begin() + 1, paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/tq/games/zorbmarquee/action/load/staff",
                                               "/tq/games/store/game/100/action/2/store?item=1234&pay=award",
                                               "/tq/games/zorbmarquee/action/get/objectives",
                                               "/tq/games/zorbmarquee/action/mcupdate/users"}));
}

// Values known by their places: a "New_level" with an over-long element is left unread, and a
// free item carries a hook only with six or seven parts.
TEST_F(AnswerHeadersTest, PlacedValuesAreReadOnlyInTheirForm) {
    GameData* data = GameData::GetInstance();
    data->maxExperience = 7;
    Apply(R"({"New_level": "500,)" + std::string(45, '2') + R"(,10,2,1,80"})");
    EXPECT_FALSE(data->levelUpPending);
    EXPECT_EQ(data->maxExperience, 7);
    EXPECT_EQ(std::vector<int32_t>(data->levelUpRewards, data->levelUpRewards + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::count_if(mGlue.mCalls.begin(), mGlue.mCalls.end(),
                            [](const std::string& call) { return call.rfind("AppTrackLevelReached", 0) == 0; }),
              0);

    const struct {
        const char* element;
        bool hook;
        const char* text;
    } cases[] = {
        {"1:77:2:5:6", false, ""},
        {"1:77:2:5:6:7", true, ""},
        {"1:77:2:5:6:7:welcome", true, "welcome"},
        {"1:77:2:5:6:7:welcome:more", false, ""},
    };
    for (const auto& c : cases) {
        data->ClearFreeItemAwards();
        Apply(std::string(R"({"Free_items": ")") + c.element + "\"}");
        ASSERT_EQ(data->GetFreeItemAwardCount(), 1u) << c.element;
        const ComingBackHook* hook = data->GetFirstFreeItemAward()->GetHook();
        EXPECT_EQ(hook != nullptr, c.hook) << c.element;
        if (hook) {
            EXPECT_EQ(hook->GetThirdValue(), 7) << c.element;
            EXPECT_STREQ(hook->GetText(), c.text) << c.element;
        }
    }
    data->ClearFreeItemAwards();
}

TEST_F(AnswerHeadersTest, CompletionsPayOnceAndLevelNewsEveryFifthLevel) {
    GameData* data = GameData::GetInstance();
    ASSERT_TRUE(ResponseParser::ParseObjectives(GameAnswer::Fixture("objectives.json").Root()));
    data->level = 10;
    Apply(R"({"Obj_update": "12:3,40:7", "Obj_completed": "40", "new_level": "1,2,3,4"})");
    EXPECT_EQ(data->FindObjective("12", false)->progression, 3);
    EXPECT_EQ(data->FindObjective("40", true)->progression, 14);
    // Objective 40 pays 200 coins, 1 premium coin, 3 match credits and 50 experience.
    EXPECT_EQ(data->coins, 200);
    EXPECT_EQ(data->premiumCoins, 1);
    EXPECT_EQ(data->matchCredits, 3);
    EXPECT_EQ(data->experience, 50);
    EXPECT_TRUE(data->objectiveRewardPending);
    EXPECT_TRUE(data->hudRefreshRequested);
    EXPECT_EQ(std::vector<int32_t>(data->levelUpRewards, data->levelUpRewards + 4), (std::vector<int32_t>{3, 0, 4, 0}));
    const auto has = [&](const std::string& call) {
        return std::find(mGlue.mCalls.begin(), mGlue.mCalls.end(), call) != mGlue.mCalls.end();
    };
    EXPECT_TRUE(has("AppTrackLevelReached(11)"));
    EXPECT_FALSE(has("AppPostNewsLevel(11)"));

    // Named again, or with the server's list sending it back completed, nothing is paid twice.
    data->objectiveRewardPending = false;
    Apply(R"({"Obj_completed": "40", "Obj_update": "40:1"})");
    EXPECT_EQ(data->coins, 200);
    EXPECT_EQ(data->FindObjective("40", true)->progression, 14);
    EXPECT_TRUE(data->objectiveRewardPending);  // set even when nothing moved
    ASSERT_EQ(data->GetCompletedObjectives().size(), 1u);

    // "Free_items" 2:1234:1 adds one award without a hook; elements without their colon or longer
    // than their limit are skipped.
    Apply(R"({"Free_items": "2:1234:1,nocolon", "Hook_rewards": "nocolon", "Obj_update": "12:8,)" + std::string(45, '1') +
          R"(:2"})");
    EXPECT_EQ(data->FindObjective("12", false)->progression, 8);
    ASSERT_EQ(data->GetFreeItemAwardCount(), 1u);
    EXPECT_EQ(data->GetFirstFreeItemAward()->GetKind(), 2);
    EXPECT_STREQ(data->GetFirstFreeItemAward()->GetItemId(), "1234");
    EXPECT_EQ(data->GetFirstFreeItemAward()->GetCount(), 1);
    EXPECT_EQ(data->GetFirstFreeItemAward()->GetHook(), nullptr);
    EXPECT_EQ(data->GetHookRewardCount(), 0u);
}

}  // namespace
