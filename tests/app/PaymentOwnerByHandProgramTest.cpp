// Payments worked by hand in the windowed demo, across what a person cannot see: a payment the
// platform store settles only after the program was killed, and a record answered "try later" or
// with a page that is not the social server's answer. Each check waits on what the window shows,
// what the servers logged or what the store simulator keeps in its state file.

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/StoreByHand.h"

namespace QZByHand {
namespace {

constexpr const char* kRecordPath = "/drm/api/iphone/recordPurchase";
constexpr const char* kCreditLine = "POST /tq/games/zorbmarquee/premium";

// The Item shop's Buy Now while the platform store defers the payment; the program is killed, and
// its next run, whose store settles the payment at once at start-up, records it for the Item shop:
// the item is bought there, and the game server is never asked to credit it.
class ItemShopDeferredAcrossAKillByHand : public StoreByHand {
protected:
    void SetUp() override {
        ASSERT_TRUE(QZTest::WriteFileText(Script(), Store(R"({"outcome": "deferred", "settleAfter": 600})")));
        StartDemo(DemoRoutes(), {"--store-script", Script()});
    }
    std::string Script() const { return mDir / "store_script.json"; }
    // The demo's store script (its receipt key, which the social server checks) with the first
    // item's outcome.
    static std::string Store(const std::string& first) {
        return R"({"key": "zorbmq-demo-store", "products": {"com.qz.mtx.1": )" + first + "}}";
    }
    // The program is killed where it stands; the demo's servers stop with it.
    void Kill() {
        const int program = std::atoi(FileText(Work("zorbmq.pid")).c_str());
        ASSERT_GT(program, 0);
        ASSERT_EQ(kill(program, SIGKILL), 0);
        QZTest::ReapProcess(mDemo, kHangGuard);
        mDemo = -1;
    }
    // The demo again over the same work folder (its Documents), in the same window server.
    void Relaunch() {
        const char* path = getenv("PATH");
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json",
                                     "--", "--store-script", Script()},
                                    {"DISPLAY=" + mServer->Display(), QZTest::Joined({"PATH=", mDir / "bin:", path ? path : "/usr/bin:/bin"})},
                                    mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
        ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; })) << Output();
        ASSERT_TRUE(ClickUntil(kHomeTab, [&] { return TourEnded(); })) << Output();
    }
};

TEST_F(ItemShopDeferredAcrossAKillByHand, RecordedForTheItemShopNeverCreditedToTheGame) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(kFirstBuyNow)) << Output();
    ASSERT_TRUE(WaitFor([&] { return StoreState().find("\"state\":4") != std::string::npos && AlertButton(); }))
        << StoreState() << Output();
    Kill();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QZTest::WriteFileText(Script(), Store(R"({"outcome": "purchased"})")));
    Relaunch();
    ASSERT_FALSE(HasFatalFailure());
    // Recorded and finished at start-up, the payment waited on by nobody.
    ASSERT_TRUE(WaitFor([&] { return AnswersWith(kRecordPath) == 1 && NoneUnfinished(); })) << StoreState() << Output();
    // The Item shop shows the item bought.
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return FirstItemBought(); })) << Output();
    EXPECT_EQ(RecordsOf(1), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
    EXPECT_TRUE(GameServerRequests(kCreditLine).empty()) << FileText(Work("game.log"));
    EXPECT_EQ(Printed("zorbmq: trace Premium 125\n"), 0u) << Output();
}

// The game's Store buys, and the social server answers the payment's record "try later" (429) or
// with a page that is not its answer: the payment is kept (unfinished with the platform store) and
// told, and at the server's next answer (the social tab opened) recorded again, once, and credited
// once by the game server.
class RecordTryLaterByHand : public GameScreensByHand, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordTryLaterByHand, KeptToldAndRecordedOnceTheServerAgrees) {
    const std::string control = Work("social.control");
    ASSERT_TRUE(QZTest::WriteFileText(control + ".new", QZTest::Joined({R"([{"id": "record", "path": ")", kRecordPath,
                                                                         R"(", "refuse": ")", GetParam(), R"("}])"})));
    ASSERT_EQ(std::rename((control + ".new").c_str(), control.c_str()), 0);
    const size_t listed = Printed("zorbmq: trace Item ");
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
    ASSERT_TRUE(ClickUntil(kStoreRow, [&] { return Printed("zorbmq: trace Buy Bag of coins\n") > 0; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Purchase ended\n") > 0; })) << Output();
    ASSERT_NE(FileText(control + ".done").find("\"record\""), std::string::npos);
    // Told, and kept: the payment waits unfinished with the platform store, nothing credited,
    // until its record went again. The server's next answer, which sends it again, may come at
    // any moment (one of the module's own requests right after the refusal): each look checks
    // that order, reading the record's log last, rather than a moment.
    bool early = false;
    const auto look = [&] {
        const bool ended = NoneUnfinished() || !GameServerRequests(kCreditLine).empty();
        early = early || (ended && RequestsWith(kRecordPath).size() < 2);
    };
    std::optional<Point> ok;
    ASSERT_TRUE(WaitFor([&] {
        look();
        return (ok = AlertButton()).has_value();
    })) << Output();
    ASSERT_TRUE(ClickUntil(*ok, [&] {
        look();
        return !AlertButton();
    })) << Output();
    // The server's next answer records it again, once; the game server credits it once. That answer
    // is the social tab's read, or one of the module's own that came first (whose credit's alert
    // then holds the window, so the tab is not clicked again).
    const size_t shown = ShownCount();
    const auto credited = [&] {
        look();
        return Printed("zorbmq: trace Premium 125\n") > 0;
    };
    ASSERT_TRUE(ClickUntil(kSocialTab, [&] { return ShownCount() > shown || credited(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return credited() && NoneUnfinished(); })) << StoreState() << Output();
    EXPECT_FALSE(early) << "the payment was finished or credited before its record went again: " << StoreState()
                        << FileText(Work("game.log"));
    const std::vector<Request> records = RequestsWith(kRecordPath);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mLine.substr(records[0].mLine.find("&transactionId=")),
              records[1].mLine.substr(records[1].mLine.find("&transactionId=")));
    EXPECT_EQ(GameServerRequests(kCreditLine).size(), 1u) << FileText(Work("game.log"));
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

INSTANTIATE_TEST_SUITE_P(Answers, RecordTryLaterByHand, ::testing::Values("429", "unreadable"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '4' ? "TooManyRequests" : "Unreadable");
                         });

}  // namespace
}  // namespace QZByHand
