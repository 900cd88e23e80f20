// The game's Store worked by hand after a stall of the social server at start-up: the server
// reads the store's item list (the request after the tickers) and freezes there, answering
// nothing. Loading gives way to "Sign-in failed" with Retry; the server is continued (SIGCONT),
// Retry signs in, and the Store tab fills with the products, the list having been asked for
// again. The program's social limit is a few seconds, so nothing waits out the 40 s of the demo.

#include "tests/app/ByHand.h"

namespace QZGameStoreStallByHand {

using namespace QZByHand;

// The demo movie's Error screen: a point of its background, and its Retry.
constexpr Point kCorner{5, 5}, kRetry{240, 221};
constexpr long kErrorScreenRed = 0x7A1E1E;

class GameStoreStallByHand : public GameScreensByHand {
protected:
    void SetUp() override {}
    void TearDown() override {
        if (mPausedPid > 0) kill(mPausedPid, SIGCONT);
        GameScreensByHand::TearDown();
    }

    bool Shows(long colour) const { return Near(Pixel(kCorner), colour); }
    // White text in the first row: its title is drawn.
    bool FirstRowTitled() const {
        return PixelsIn({34, 66}, {300, 92}, [](long p) { return Near(p, 0xFFFFFF); }) > 20;
    }

    pid_t mPausedPid = -1;
};

TEST_F(GameStoreStallByHand, AfterTheSignInsRetryTheStoreFillsWithTheProducts) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
    if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    // The item list's first request is read and the server freezes on it, so that the sign-in's
    // steps queued behind it are not answered either, however late this test looks; once the
    // server is continued, later lists are answered.
    std::string routes = DemoRoutes();
    routes.insert(routes.find('[') + 1,
                  R"(
    {"path": "/product/api/core/getAvailableItems", "times": 1, "freeze": true, "status": 503, "body": ""},)");
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", routes));
    mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                 QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json",
                                 "--", "--social-limit", "10"},
                                {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
    ASSERT_GT(mDemo, 0);
    const std::string log = Work("social.log");
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = FileText(log);
        return text.find("REQUEST GET /product/api/core/getAvailableItems?") != std::string::npos &&
               text.find("getTickers") < text.find("getAvailableItems");
    })) << Output();
    const std::string pid = FileText(Work("social.pid"));
    ASSERT_FALSE(pid.empty());
    mPausedPid = pid_t(std::stol(pid));

    // Loading gives way to the failed sign-in and its Retry.
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Sign-in failed\n") > 0 && Shows(kErrorScreenRed); })) << Output();
    const size_t listsBefore = RequestsWith("/product/api/core/getAvailableItems?").size();

    // The server answers again; Retry signs in and Home shows.
    ASSERT_EQ(kill(mPausedPid, SIGCONT), 0);
    mPausedPid = -1;
    ASSERT_TRUE(ClickUntil(kRetry, [&] { return !Shows(kErrorScreenRed); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kPitch), kPitchGreen) && Printed("zorbmq: trace Home\n") > 0; })) << Output();
    // The list was asked for again and answered.
    EXPECT_TRUE(WaitFor([&] { return RequestsWith("/product/api/core/getAvailableItems?").size() > listsBefore; }));

    // The Store tab (once the tour that follows the first Home is ended by Home's tab) shows the
    // products.
    ASSERT_TRUE(ClickUntil(kHomeTab, [&] { return TourEnded(); })) << Output();
    const size_t listed = Printed("zorbmq: trace Item Bag of coins");
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item Bag of coins") > listed; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return FirstRowTitled(); })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Store failed\n"), 0u) << Output();
}

}  // namespace QZGameStoreStallByHand
