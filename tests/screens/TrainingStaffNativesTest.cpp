// The training and staff natives: the calling convention (missing arguments, strings, the table
// and the object the movies call), the screens' results against golden dumps, the telemetry of
// instant purchases, and, against the fake game server, the staff screen's ready handshake and the
// requests the natives send.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "game/StaffData.h"
#include "game/TrainingData.h"
#include "game/screens/NativeTable.h"
#include "game/screens/ZinLocalManagerObject.h"
#include "tests/screens/support/ScreensFixture.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

using QZTest::ScreensRuntime;
using R = ScreensRuntime;
using Lines = std::vector<std::string>;

constexpr char kStaffPath[] = "/tq/games/zorbmarquee/action/load/staff";

class TrainingStaffTest : public QZTest::ScreensTest {
protected:
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    bool GlueLogged(const std::string& prefix) const {
        for (const std::string& call : mGlue.mCalls) {
            if (call.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
};

TEST_F(TrainingStaffTest, ConventionTableAndObject) {
    // Every row has a name of its own, and the object the movies call has them all.
    std::set<std::string> names;
    for (const auto& row : ScreenNatives::NativeTable()) EXPECT_TRUE(names.insert(row.mpName).second) << row.mpName;
    {
        ZinLockGuard lock;
        ZinValue* object = gZinGlobalExtension->mTable.Get(ZinString(ZinLocalManagerObject::kClassName));
        ASSERT_NE(object, nullptr);
        for (const std::string& name : names) EXPECT_NE(object->GetPropertyTable()->Get(ZinString(name.c_str())), nullptr) << name;
    }
    // A second registration keeps the one object.
    mScreens.mUi.RegisterLocalManagerObject();
    // Scripts reach the natives through it.
    const char* run[] = {"OnIsTrainingActive"};
    EXPECT_TRUE(GetGameUi().CallFunction("Run0", nullptr, nullptr, 0, 1, run));
    EXPECT_EQ(mScreens.Traces(), Lines{"0"});

    // Missing required arguments: undefined, nothing changed.
    Data().GetStaff()->SetRequestStaffId("keep");
    EXPECT_EQ(Call("OnActivateStaff"), "undefined");
    EXPECT_EQ(Call("OnCollectStaff"), "undefined");
    EXPECT_EQ(Call("OnBuyInstantStaff", {R::S("11")}), "undefined");
    EXPECT_STREQ(Data().GetStaff()->GetRequestStaffId(), "keep");
    EXPECT_EQ(Call("OnInstantTraining", {R::I(7)}), "undefined");
    EXPECT_EQ(Call("SelectTraining"), "undefined");

    // Ten thousand string conversions leave the runtime's blocks as they were.
    Call("OnActivateStaff", {R::S("a string id that is long enough to be copied")});
    const size_t before = mScreens.LiveBlocks();
    for (int i = 0; i < 10000; ++i) Call("OnActivateStaff", {R::S("a string id that is long enough to be copied")});
    EXPECT_EQ(mScreens.LiveBlocks(), before);
    EXPECT_STREQ(Data().GetStaff()->GetRequestStaffId(), "a string id that is long enough to be copied");

    // Script calls: results within the capacity; more than 32 texts are refused.
    const char* texts[33];
    for (const char*& text : texts) text = "x";
    EXPECT_FALSE(GetGameUi().CallFunction("Run0", nullptr, nullptr, 0, 33, texts));
    const char* nullText[] = {nullptr};
    EXPECT_FALSE(GetGameUi().CallFunction("Run0", nullptr, nullptr, 0, 1, nullText));
    char result[4] = "abc";
    EXPECT_TRUE(GetGameUi().CallFunction("NoSuchFunction", nullptr, result, sizeof(result), 0, nullptr));
    EXPECT_STREQ(result, "");
}

TEST_F(TrainingStaffTest, TrainingScreen) {
    EXPECT_EQ(Call("GetTrainingList"), "undefined");
    EXPECT_EQ(Call("GetTrainingStatus"), "undefined");
    QZTest::DispatchFixture(21, "training_list.json", "/tq/games/zorbmarquee/training/");
    mScreens.Traces();
    std::string text = "GetTrainingList\n" + mScreens.CallLines("GetTrainingList");
    // The status once per refresh.
    text += "GetTrainingStatus\n" + Call("GetTrainingStatus") + "\n";
    EXPECT_EQ(Call("GetTrainingStatus"), "undefined");
    text += "OnTrainingPopup\n" + Call("OnTrainingPopup") + "\n";
    text += "OnIsTrainingActive\n" + Call("OnIsTrainingActive") + "\n";
    QZTest::ExpectScreensGolden("training_screen.txt", text);

    // The claim popup refreshes only the training screen.
    Data().SetCurrentScreen("HomeScreen");
    Call("OnClaimPopupOk");
    EXPECT_EQ(Call("GetTrainingStatus"), "undefined");
    Data().SetCurrentScreen("TrainingScreen");
    Call("OnClaimPopupOk");
    EXPECT_EQ(mScreens.Traces(), Lines{"TrainingClaimedRefresh"});
    EXPECT_NE(Call("GetTrainingStatus"), "undefined");
    // Entering with the list loaded shows it at once, with a status to show.
    Call("OnEnterTrainingScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"TrainingListReady"});
    EXPECT_NE(Call("GetTrainingStatus"), "undefined");
    Data().GetTraining()->SetStatus(TrainingData::kNone);
    EXPECT_EQ(Call("OnIsTrainingActive"), "0");
}

TEST_F(TrainingStaffTest, StaffScreenAndInstantPurchases) {
    QZTest::DispatchFixture(75, "staff.json", kStaffPath);
    // Coach 11 is locked until level 10.
    auto lock = std::make_unique<LockLevelEntry>(10);
    lock->AddItem({11, 0, LockLevels::kStaff});
    LockLevels::GetInstance()->SetEntry(std::move(lock));
    std::string text = "OnGetStaffScreen\n" + mScreens.CallLines("OnGetStaffScreen");
    text += "GetStaffReadyCount\n" + Call("GetStaffReadyCount") + "\n";
    Data().GetStaff()->SetCollectTime(3725);
    Data().GetStaff()->SetCollectText("Collected 3");
    text += "OnGetCollectResult\n" + Call("OnGetCollectResult") + "\n";
    QZTest::ExpectScreensGolden("staff_screen.txt", text);

    // A collect ends the coach's work: the kind's flag clears, the coach is still the kind's.
    Call("OnCollectStaff", {R::S("12")});
    QZTest::DispatchAnswer(78, R"({"ServerResponse":{"status":0,"staff":{"collectTime":0}}})");
    const std::string collected = mScreens.CallLines("OnGetStaffScreen");
    EXPECT_NE(collected.find("4: [false, \"12\"]\n"), std::string::npos) << collected;
    EXPECT_NE(collected.find("6: [true, \"31\"]\n"), std::string::npos) << collected;
    mScreens.mGlue.mCalls.clear();

    // Instant staff: activation of a known member, telemetry when the balance covers the price,
    // payment 2 meaning premium.
    Data().coins = 100;
    Data().premiumCoins = 1;
    Data().level = 6;
    EXPECT_EQ(Call("OnBuyInstantStaff", {R::S("11"), R::I(0), R::B(true), R::I(50)}), "undefined");
    EXPECT_TRUE(GlueLogged("AppTrackEvent(1499,15,Coach 11,21,6)"));
    EXPECT_EQ(Data().GetStaff()->GetActiveCoach()->GetState(), StaffMember::kWorking);
    Call("OnBuyInstantStaff", {R::S("21"), R::I(2), R::B(false), R::I(4)});  // premium short of 4
    EXPECT_EQ(mScreens.mGlue.mCalls,
              (Lines{"AppTrackEvent(40020,14,50,15,coach 11)", "AppTrackEvent(40021,15,coach 11,21,6)"}));

    // An unknown id: no activation event, an empty kind word.
    mGlue.mCalls.clear();
    mScreens.mGlue.mCalls.clear();
    Call("OnBuyInstantStaff", {R::S("zz"), R::I(1), R::B(true)});
    EXPECT_FALSE(GlueLogged("AppTrackEvent(1499"));
    EXPECT_EQ(mScreens.mGlue.mCalls,
              (Lines{"AppTrackEvent(40018,14,0,15, zz)", "AppTrackEvent(40019,15, zz,21,6)"}));

    // Instant training: short of premium coins is false and logs nothing; with coins it is true.
    QZTest::DispatchFixture(21, "training_list.json", "/tq/games/zorbmarquee/training/");
    mScreens.mGlue.mCalls.clear();
    Data().premiumCoins = 1;
    EXPECT_EQ(Call("OnInstantTraining", {R::I(7), R::I(3)}), "false");
    EXPECT_EQ(Call("OnInstantTraining", {R::I(99), R::I(0)}), "false");
    EXPECT_TRUE(mScreens.mGlue.mCalls.empty());
    EXPECT_EQ(Call("OnInstantTraining", {R::I(7), R::I(0)}), "true");
    EXPECT_EQ(mScreens.mGlue.mCalls,
              (Lines{"AppTrackEvent(40020,14,40,15,training 7)", "AppTrackEvent(40021,15,training 7,21,6)"}));
    // The private trainer logs only what the balance covers.
    mScreens.mGlue.mCalls.clear();
    Call("OnBuyPrivateTrainer", {R::I(8), R::I(1), R::I(5)});
    EXPECT_TRUE(mScreens.mGlue.mCalls.empty());
    Call("OnBuyPrivateTrainer", {R::I(8), R::I(0)});
    EXPECT_EQ(mScreens.mGlue.mCalls,
              (Lines{"AppTrackEvent(40020,14,0,15,private trainer)", "AppTrackEvent(40021,15,private trainer,21,6)"}));
}

// Against the fake game server, with the real dispatcher in the session's frames.
class TrainingStaffServerTest : public QZTest::ScreensServerTest {
protected:
    void SetUp() override {
        QZTest::ScreensServerTest::SetUp();
        SetRoutes("");
    }
    void SetRoutes(const std::string& staffRoute) {
        mServer->SetRoutes(std::string(R"({"/tq/games/zorbmarquee/action/load/staff": )") +
                           (staffRoute.empty() ? R"({"fixture": "staff.json"})" : staffRoute) +
                           R"(, "/tq/games/zorbmarquee/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    }
    bool StaffLoaded() { return LoadedRequestRegistry::GetInstance()->Contains(kStaffPath); }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    // Frames until the server saw n requests and their answers were handled.
    void Settle(size_t n) {
        ASSERT_TRUE(RequestsReach(n));
        for (int i = 0; i < 10; ++i) mpSession->Update(10);
    }
};

TEST_F(TrainingStaffServerTest, StaffReadyOnceWhicheverComesSecond) {
    // The answer before the enter native: the enter native raises it.
    Call("OnStartStaffScreen");
    EXPECT_TRUE(GameData::GetInstance()->waitingForScreen);
    ASSERT_TRUE(FramesUntil([&] { return StaffLoaded(); }));
    EXPECT_EQ(mScreens.Traces(), Lines{});
    Call("OnEnterStaffScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnStaffReady"});

    // Loaded and current: nothing is sent, the enter native raises it at once.
    Call("OnStartStaffScreen");
    EXPECT_FALSE(GameData::GetInstance()->waitingForScreen);
    Call("OnEnterStaffScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnStaffReady"});

    // The answer after the enter native: the answer raises it.
    LoadedRequestRegistry::GetInstance()->Remove(kStaffPath);
    SetRoutes(R"({"fixture": "staff.json", "hold": ")" + mServer->HoldFile("staff") + R"("})");
    Call("OnStartStaffScreen");
    Call("OnEnterStaffScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{});
    ASSERT_TRUE(RequestsReach(2));
    mServer->Release("staff");
    ASSERT_TRUE(FramesUntil([&] { return StaffLoaded(); }));
    EXPECT_EQ(mScreens.Traces(), Lines{"OnStaffReady"});
    Settle(2);
    EXPECT_EQ(CountPaths(kStaffPath), 2u);
    EXPECT_EQ(mScreens.Traces(), Lines{});
}

TEST_F(TrainingStaffServerTest, RequestsOfTheNatives) {
    QZTest::DispatchFixture(21, "training_list.json", "/tq/games/zorbmarquee/training/");
    GameData& data = *GameData::GetInstance();
    data.coins = 1000;
    data.premiumCoins = 1;
    Call("SelectTraining");                              // nothing: no training id
    Call("OnInstantTraining", {R::I(7), R::I(1)});       // nothing: 2 premium coins needed
    Call("SelectTraining", {R::S("8 sprints")});         // the number the text starts with
    Call("OnBuyPrivateTrainer", {R::I(9), R::I(1), R::I(500)});  // always sent
    Call("OnInstantTraining", {R::I(9), R::I(0)});
    Call("CancelTraining");
    // A staff id from a script is one query value, however it is written.
    const char* activate[] = {"OnActivateStaff", "a&b=c é"};
    GetGameUi().CallFunction("Run1", nullptr, nullptr, 0, 2, activate);
    Call("OnCollectStaff", {R::S("12")});
    Call("OnBuyInstantStaff", {R::S("31"), R::I(0), R::B(false)});
    Settle(7);
    // The HTTP manager's pools send side by side: the log is compared sorted.
    std::vector<std::string> paths = Paths();
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& path : paths) text += path + "\n";
    QZTest::ExpectScreensGolden("training_staff_requests.txt", text);
    EXPECT_STREQ(data.GetStaff()->GetRequestStaffId(), "31");
}

}  // namespace
