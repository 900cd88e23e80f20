// Staff and training: the records, their countdowns and the answers of 4 fixtures, checked as
// golden dumps, and the training requests at tools/fake_game_server.py.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/io/Volume.h"
#include "game/GameSession.h"
#include "game/ResponseParser.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/game/support/SessionServerTest.h"
#include "tests/net/game/TestCertificates.h"

namespace {

using QZTest::GameFixture;

// A fixture of tests/data/game parsed into a tree.
class Answer {
public:
    // The text is kept in a member beside the tree, so the buffer given to the parser lives as
    // long as the nodes do.
    explicit Answer(const char* name) {
        const auto bytes = QZTest::ReadFileBytes(std::string(QZ_TEST_DATA_DIR) + "/game/" + name);
        mText.assign(bytes.begin(), bytes.end());
        JsonTree::Parse(&mpRoot, mText.c_str(), uint32_t(mText.size()));
    }
    // Runs before the members are destroyed, so the text still exists while the tree is released.
    ~Answer() { JsonTree::Node::Release(&mpRoot); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    const JsonTree::Node* Root() const { return mpRoot; }

private:
    std::string mText;
    JsonTree::Node* mpRoot = nullptr;
};

class StaffTest : public GameFixture {};

TEST_F(StaffTest, MembersSplitTickAndCollect) {
    CoachStaff coach;
    // 3725 s is 1 h (3600), 2 min (120) and 5 s.
    coach.SetActiveTime(3725);
    EXPECT_EQ(coach.GetActiveHours(), 1);
    EXPECT_EQ(coach.GetActiveMinutes(), 2);
    EXPECT_EQ(coach.GetActiveSeconds(), 5);
    coach.SetState(StaffMember::kWorking);
    coach.SetState(7);  // ignored
    EXPECT_EQ(coach.GetState(), StaffMember::kWorking);
    // Loads the countdown from the active time, turned into milliseconds.
    coach.RestartCollectTime();
    EXPECT_EQ(coach.GetCollectMs(), 3725000);
    // Leaves exactly 1000 ms, so the member is still working; the next tick reaches 0 and makes it
    // ready.
    coach.TickCollect(3725000 - 1000);
    EXPECT_EQ(coach.GetState(), StaffMember::kWorking);
    EXPECT_EQ(coach.GetCollectSeconds(), 1);
    coach.TickCollect(1000);
    EXPECT_EQ(coach.GetState(), StaffMember::kReady);
    coach.TickCollect(1000);  // ready: not ticked
    EXPECT_EQ(coach.GetCollectMs(), 0);
    InvestorStaff idle;
    // This member was never set to working, so the tick leaves its 10 s untouched.
    idle.SetCollectTime(10);
    idle.TickCollect(5000);
    EXPECT_EQ(idle.GetCollectMs(), 10000);
    // A huge collect time holds instead of wrapping and ending at once.
    CoachStaff huge;
    // 2000000000 s would be 2 * 10^12 ms, far beyond 32 bits, so the countdown is held at
    // INT32_MAX.
    huge.SetCollectTime(2000000000);
    huge.SetState(StaffMember::kWorking);
    EXPECT_EQ(huge.GetCollectMs(), INT32_MAX);
    huge.TickCollect(33);
    EXPECT_EQ(huge.GetState(), StaffMember::kWorking);

    TrainerStaff trainer;
    // The text holds the number twice on purpose: each use rewrites the first one and leaves "3
    // left" alone.
    trainer.SetText("Boost for 3 matches, 3 left");
    trainer.SetMaxUses(3);
    trainer.SetActiveTime(60);
    trainer.RestartCollectTime();
    EXPECT_EQ(trainer.GetUsesLeft(), 3);
    trainer.SetState(StaffMember::kInUse);
    trainer.UseOnce();
    EXPECT_STREQ(trainer.GetText(), "Boost for 2 matches, 3 left");
    trainer.UseOnce();
    trainer.UseOnce();
    // The third use takes the last one and sends the trainer back to idle.
    EXPECT_EQ(trainer.GetUsesLeft(), 0);
    EXPECT_EQ(trainer.GetState(), StaffMember::kIdle);
    // A use with none left changes nothing: the count stays at 0 instead of going to -1.
    trainer.UseOnce();
    EXPECT_EQ(trainer.GetUsesLeft(), 0);
    EXPECT_STREQ(trainer.GetText(), "Boost for 0 matches, 3 left");
}

// Follows one staff object through an answer, a start and the collects of all three kinds. The
// steps build on each other: the coach started first is the one collected later, and the collect
// time set in between decides whether a collect restarts or pays.
TEST_F(StaffTest, StaffAnswersMatchGolden) {
    Answer staff("staff.json");
    ASSERT_TRUE(ResponseParser::ParseStaff(staff.Root()));
    // This reference is used across ParseStaffCollect below, which works because that call stores
    // its collect time in the existing object and does not replace it.
    StaffData& data = *Data().GetStaff();
    EXPECT_STREQ(data.GetActiveCoach()->GetId(), "12");
    EXPECT_STREQ(data.GetActiveTrainer()->GetId(), "21");
    EXPECT_EQ(data.CountReadyActive(), 1);  // the investor
    EXPECT_EQ(data.FindCoach(11)->GetActiveHours(), 1);

    // Start the idle coach: working, countdown restarted, telemetry 1499.
    Data().level = 4;
    // The id is stored first, and the calls that follow take their target from it; the kind is
    // found by looking the id up among the members.
    data.SetRequestStaffId("11");
    EXPECT_STREQ(data.GetRequestedKind(), "coach");
    data.StartRequested();
    EXPECT_EQ(data.FindCoach(11)->GetState(), StaffMember::kWorking);
    // The same 3725 s as its active time, in milliseconds: the start loads the full duration.
    EXPECT_EQ(data.FindCoach(11)->GetCollectMs(), 3725000);

    // A collect answer of 600 s restarts the countdown instead of collecting.
    Answer collect("staff_collect.json");
    ASSERT_TRUE(ResponseParser::ParseStaffCollect(collect.Root()));
    // Investor 31 was ready, yet with 600 s pending it gets a new countdown of 600 * 1000 ms and
    // pays no coins.
    data.SetRequestStaffId("31");
    data.ApplyCollect();
    EXPECT_EQ(data.FindInvestor(31)->GetCollectMs(), 600000);
    EXPECT_EQ(Data().coins, 0);
    // The instant finish (collect time 0) collects the kind's active member.
    data.SetCollectTime(0);
    data.ApplyCollect();
    EXPECT_EQ(Data().coins, 250);
    EXPECT_EQ(data.FindInvestor(31)->GetState(), StaffMember::kIdle);
    // A coach's collect runs on the kind's active member, the coach started above.
    data.SetRequestStaffId("12");
    data.ApplyCollect();
    EXPECT_EQ(Data().matchCredits, 3);
    EXPECT_EQ(Data().lastCollectedMatchCredits, 3);
    // Coach 12 was requested but coach 11 goes idle: the id selects the kind, and the active
    // member of that kind is collected.
    EXPECT_EQ(data.FindCoach(11)->GetState(), StaffMember::kIdle);
    data.SetRequestStaffId("21");
    data.GetActiveTrainer()->SetState(StaffMember::kReady);
    // The boost of 4 takes the rating from 85 to 89 and is also stored separately, along with the
    // 3 games it lasts.
    Data().GetMyTeam()->SetRating(85);
    data.ApplyCollect();
    EXPECT_EQ(Data().GetMyTeam()->GetRating(), 89);
    EXPECT_EQ(Data().GetMyTeam()->mStaffRating, 4);
    EXPECT_EQ(Data().staffRatingGames, 3);
    // Unlike the investor and the coach, a collected trainer does not go idle but stays in use, as
    // its boost is spent match by match.
    EXPECT_EQ(data.GetTrainerState(), StaffMember::kInUse);
    data.SetRequestStaffId("nobody");
    EXPECT_STREQ(data.GetRequestedKind(), "");

    // Coming-back hooks, first in first out, and the award being claimed.
    auto hook = std::make_unique<ComingBackHook>();
    // Three different values, so that swapped fields would show wherever they are printed.
    hook->SetFirstValue(4);
    hook->SetSecondValue(5);
    hook->SetThirdValue(6);
    hook->SetText("Welcome back");
    Data().PushHookReward(std::move(hook));
    Data().PushHookReward(std::make_unique<ComingBackHook>());
    // The game data gets only a raw pointer to this award, so the local owner has to live until
    // the dump below is written.
    auto first = Data().PopHookReward();
    Data().SetClaimedAward(first.get());
    QZTest::ExpectGolden("staff_answers.txt", QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));
}

// A failing staff answer is not rolled back: what was read before the error stays, but no member
// is made active. Callers must not take a false result to mean that the staff data is unchanged.
TEST_F(StaffTest, StaffAnswerFailures) {
    Answer withoutUses("staff_trainer_without_uses.json");
    EXPECT_FALSE(ResponseParser::ParseStaff(withoutUses.Root()));
    EXPECT_EQ(Data().GetStaff()->GetCoaches().size(), 1u);  // read before the failing trainer
    EXPECT_TRUE(Data().GetStaff()->GetTrainers().empty());
    // The working coach of a broken answer is not taken for the active one.
    EXPECT_EQ(Data().GetStaff()->GetActiveCoach(), nullptr);
    EXPECT_EQ(Data().GetStaff()->GetCoachState(), 0);
    Answer idle("staff_idle_coaches.json");
    // A valid answer whose coaches are all idle gives the same null and 0, so these values alone
    // do not tell a failure from an idle staff.
    ASSERT_TRUE(ResponseParser::ParseStaff(idle.Root()));
    EXPECT_EQ(Data().GetStaff()->GetActiveCoach(), nullptr);
    EXPECT_EQ(Data().GetStaff()->GetCoachState(), 0);
    Answer none("staff_collect.json");
    // Each parser gets the other's kind of answer and must refuse it.
    EXPECT_FALSE(ResponseParser::ParseStaff(none.Root()));
    EXPECT_FALSE(ResponseParser::ParseStaffCollect(idle.Root()));
}

class TrainingTest : public GameFixture {};

TEST_F(TrainingTest, OffersStatusAndPopups) {
    Answer list("training_list.json");
    GameSession* session = GameSession::GetInstance();
    mGlue.mbShouldAskForRating = true;
    // A reason is stored only while the field is 0: the 2 survives the first parse, and after the
    // reset the same answer sets 6.
    session->mRatePromptReason = 2;
    ASSERT_TRUE(ResponseParser::ParseTrainingStatus(list.Root()));
    EXPECT_EQ(session->mRatePromptReason, 2);  // a reason was set already
    session->mRatePromptReason = 0;
    ASSERT_TRUE(ResponseParser::ParseTrainingStatus(list.Root()));
    EXPECT_EQ(session->mRatePromptReason, 6);
    ASSERT_TRUE(ResponseParser::ParseTrainingList(list.Root()));
    TrainingData& training = *Data().GetTraining();
    std::vector<uint32_t> durations;
    for (const auto& offer : training.GetTrainings()) durations.push_back(offer->GetDuration());
    // Compares the order as well as the values: the offers run from the shortest to the longest.
    EXPECT_EQ(durations, (std::vector<uint32_t>{600, 1800, 3600}));
    EXPECT_EQ(training.FindTraining(8)->GetInstantCoins(), -1);
    QZTest::ExpectGolden("training_list.txt", QZTest::DumpGameState());

    // Any balance passes an instant price of -1; 40 coins pass 40, 39 do not.
    int32_t price = 0;
    // The test is balance against price, so a balance of 0 is enough for -1.
    Data().coins = 0;
    EXPECT_TRUE(training.SendInstant(8, "coins", &price));
    EXPECT_EQ(price, -1);
    Data().coins = 39;
    EXPECT_FALSE(training.SendInstant(7, "coins", &price));
    Data().coins = 40;
    EXPECT_TRUE(training.SendInstant(7, "coins", &price));
    // The balance is still the 40 that passed just before, so these refusals come from the unknown
    // id and the unknown currency, not from the price.
    EXPECT_FALSE(training.SendInstant(99, "coins", &price));
    EXPECT_FALSE(training.SendInstant(7, "gems", &price));

    // Status 5 waits while the simulation is shown, then the popup once.
    Answer claimed("training_status5.json");
    // The screen is set before parsing because the parse itself handles the status. While the
    // simulation is shown, the status is kept and no popup appears.
    Data().SetCurrentScreen("Simulation");
    ASSERT_TRUE(ResponseParser::ParseTrainingStatus(claimed.Root()));
    EXPECT_EQ(training.GetStatus(), TrainingData::kClaimed);
    EXPECT_TRUE(mUi.mCalls.empty());
    Data().SetCurrentScreen("HomeScreen");
    // The first call shows the popup and resets the status to none and the id to -1; the second
    // finds nothing left to handle.
    training.HandleStatus();
    training.HandleStatus();
    EXPECT_EQ(mUi.mCalls, std::vector<std::string>{"ShowClaimTrainingPopup(9,20,1800)"});
    EXPECT_EQ(training.GetStatus(), TrainingData::kNone);
    EXPECT_EQ(training.GetActiveTrainingId(), -1);
    EXPECT_TRUE(Data().hudRefreshRequested);

    training.SetStatus(TrainingData::kExpired);
    training.SetActiveTrainingId(8);
    training.HandleStatus();
    training.HandleStatus();
    EXPECT_EQ(mUi.mCalls.back(), "ShowExpiredTrainingPopup(8,20)");
    // One claim popup and one expired popup: the repeated call added nothing here either.
    EXPECT_EQ(mUi.mCalls.size(), 2u);

    // A training object without points fails after status, id and a held countdown were stored.
    Answer withoutPoints("training_without_points.json");
    EXPECT_FALSE(ResponseParser::ParseTrainingStatus(withoutPoints.Root()));
    // The fields are stored as they are read, so a false result can leave a changed status, id and
    // countdown behind.
    EXPECT_EQ(training.GetStatus(), TrainingData::kRunning);
    EXPECT_EQ(training.GetActiveTrainingId(), 4);
    EXPECT_EQ(training.GetRemainingMs(), INT32_MAX);
    // The session would release the fixture's game data and constants: they leave it first.
    GameData::SetInstance(nullptr);
    GameConstants::SetInstance(nullptr);
    GameSession::Destroy();
}

// The training requests at the fake server.
class TrainingRequestsTest : public QZTest::SessionServerTest {
protected:
    void SetUp() override {
        QZTest::SessionServerTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before the server is used.
        if (HasFatalFailure()) return;
        mServer->SetRoutes(R"({"/tq/games/zorbmarquee/training/": {"fixture": "training_list.json"},
                               "/tq/games/zorbmarquee/action/claim/training/": {"fixture": "training_status5.json"}})");
    }
    // The paths in order of arrival, without their queries. When there is no '?', find gives npos
    // and substr keeps the whole path.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& request : mServer->Requests()) paths.push_back(request.mPath.substr(0, request.mPath.find('?')));
        return paths;
    }
};

// Parsing status 2 sends the claim by itself, and a countdown that runs out sends the request for
// the list. Each step waits until the server has seen its request before the paths are compared,
// as the requests do not arrive at once.
TEST_F(TrainingRequestsTest, StatusTwoClaimsAndTheCountdownAsksForTheList) {
    Answer toClaim("training_status2.json");
    ASSERT_TRUE(ResponseParser::ParseTrainingStatus(toClaim.Root()));
    ASSERT_TRUE(RequestsReach(1));
    EXPECT_EQ(Paths(), std::vector<std::string>{"/tq/games/zorbmarquee/action/claim/training/"});

    // A countdown of 5 s ticked by one frame of 6000 ms ends the training.
    TrainingData& training = *GameData::GetInstance()->GetTraining();
    // A running training is set up by hand, so the end of the countdown does not depend on a real
    // wait.
    training.SetStatus(TrainingData::kRunning);
    training.SetRemainingTime(5);
    // 6000 ms is more than the 5000 left, so a single frame has to end the training without the
    // countdown staying below zero.
    mpSession->Update(6000);
    EXPECT_EQ(training.GetStatus(), TrainingData::kNone);
    // Counts the calls instead of looking at the last one, because the list must be asked for
    // exactly once.
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "TrainingListWaiting()"), 1);
    ASSERT_TRUE(RequestsReach(2));
    // The whole list is compared, so a repeated claim would fail here too.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/tq/games/zorbmarquee/action/claim/training/",
                                                 "/tq/games/zorbmarquee/training/"}));
}

}  // namespace
