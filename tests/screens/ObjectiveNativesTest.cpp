// The objective natives over the objectives answer (tests/data/game/objectives.json) through the
// dispatcher: the list and its new count, viewing an objective once as new, a completed one shown
// and retired once; against the fake game server, the set-old requests and the list request held
// in flight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameData.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

constexpr char kObjectivesPath[] = "/tq/games/zorbmarquee/action/get/objectives";

class ObjectiveNativesTest : public QZTest::ScreensTest {
protected:
    void SetUp() override {
        QZTest::ScreensTest::SetUp();
        QZTest::DispatchFixture(51, "objectives.json", kObjectivesPath);
        mScreens.Traces();
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
};

TEST_F(ObjectiveNativesTest, ViewingAndRetiring) {
    std::string text = "GetObjectivesList\n" + mScreens.CallLines("GetObjectivesList");
    const int32_t listedNew = Data().newObjectiveCount;
    EXPECT_EQ(Call("GetObjectivesCount"), std::to_string(listedNew));
    ASSERT_GT(listedNew, 0);
    Data().unseenObjectiveCount = 1;
    EXPECT_EQ(Call("GetNewObjectivesCount"), "1");

    // The first view shows it new and marks it old; the second shows it old.
    Lines& glue = mScreens.mGlue.mCalls;
    glue.clear();
    const std::string first = Call("GetObjective", {R::I(0)});
    text += "GetObjective 0\n" + first + "\n";
    EXPECT_NE(first.find(", 3, true, 100, 5, 0, 0]"), std::string::npos) << first;
    EXPECT_NE(Call("GetObjective", {R::I(0)}).find(", 3, false, 100, 5, 0, 0]"), std::string::npos);
    EXPECT_EQ(Data().newObjectiveCount, listedNew - 1);
    const std::string seen = std::to_string(Data().GetObjectives().size() - 1);
    EXPECT_EQ(glue, (Lines{"AppTrackEvent(1449,14," + seen + ",14,0)", "AppTrackEvent(1449,14," + seen + ",14,0)"}));
    EXPECT_EQ(Call("GetObjective", {R::I(-1)}), "undefined");
    EXPECT_EQ(Call("GetObjective", {R::I(99)}), "undefined");
    EXPECT_EQ(Call("GetObjective"), "undefined");

    // A completed one (here still in the active list) is shown once with its news, then retired.
    glue.clear();
    Data().completedObjectivePending = Data().objectiveRewardPending = true;
    const size_t active = Data().GetObjectives().size();
    const std::string done = Call("GetCompletedObjective", {R::S("40")});
    text += "GetCompletedObjective 40\n" + done + "\n";
    EXPECT_EQ(Data().GetObjectives().size(), active - 1);
    EXPECT_FALSE(Data().completedObjectivePending || Data().objectiveRewardPending);
    EXPECT_EQ(glue.front(), "AppPostNewsObjectiveComplete(Full squad)");
    EXPECT_EQ(Call("GetCompletedObjective", {R::S("40")}), "undefined");
    EXPECT_EQ(Call("GetCompletedObjective"), "undefined");
    QZTest::ExpectScreensGolden("objectives.txt", text);

    Data().newObjectivePopup = true;
    Call("OnCloseNewObjective");
    EXPECT_FALSE(Data().newObjectivePopup);
    // Loaded: the list is ready at once.
    Call("OnStartObjectives");
    EXPECT_EQ(mScreens.Traces(), Lines{"ObjectiveListReady"});
}

// Against the fake game server.
class ObjectiveRequestsTest : public QZTest::ScreensServerTest {
protected:
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
};

TEST_F(ObjectiveRequestsTest, SetOldOnceAndTheListInFlight) {
    mServer->SetRoutes(std::string(R"({"/tq/games/zorbmarquee/action/get/objectives": {"fixture": "objectives.json", "hold": ")") +
                       mServer->HoldFile("list") + R"("}, "/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    mBaseline = mServer->Requests().size();
    GameData& data = *GameData::GetInstance();
    data.unseenObjectiveCount = 2;
    EXPECT_EQ(Call("IsNewObjectives"), "true");
    Call("OnStartObjectives");
    EXPECT_TRUE(data.waitingForScreen);
    ASSERT_TRUE(RequestsReach(mBaseline + 1));
    // Held by the server: no unseen objectives are announced and the list is not ready.
    for (int i = 0; i < 5; ++i) mpSession->Update(10);
    EXPECT_EQ(Call("IsNewObjectives"), "false");
    Call("OnObjectivesReady");
    EXPECT_EQ(mScreens.Traces(), Lines{});
    mServer->Release("list");
    ASSERT_TRUE(FramesUntil([&] { return !data.GetObjectives().empty(); }));
    mScreens.Traces();

    Call("GetObjective", {R::I(0)});
    Call("GetObjective", {R::I(0)});
    Call("GetCompletedObjective", {R::S("40")});
    Call("GetCompletedObjective", {R::S("40")});
    ASSERT_TRUE(RequestsReach(mBaseline + 3));
    for (int i = 0; i < 10; ++i) mpSession->Update(10);
    EXPECT_EQ(NewRequests(), "GET /tq/games/zorbmarquee/action/get/objectives\n"
                             "GET /tq/games/zorbmarquee/action/setold/objectives?objid=12\n"
                             "GET /tq/games/zorbmarquee/action/setold/objectives?objid=40\n");
}

}  // namespace
