// The game's Store worked by hand when the social server leaves a purchase's record unanswered:
// the platform store took the payment, the record fails at the program's social limit (a few
// seconds here) and the person is told the purchase was not completed and the payment is kept.
// Then either the row clicked again records that payment and the game server credits it once
// (while the credit is on its way the rows stay still), or the program ends and its next run,
// handed the payment again by the platform store at start-up, records it once the game has logged
// in, before the item list has come, and sends it to the game server in that run, once.

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZGameStoreRecordByHand {

using namespace QZByHand;

class GameStoreRecordByHand : public GameScreensByHand {
protected:
    void SetUp() override {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        // The first record is read and left unanswered; the next is answered.
        std::string routes = DemoRoutes();
        routes.insert(routes.find('[') + 1, R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "stall": 600, "status": 503, "body": ""},)");
        Run(routes, "10");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; })) << Output();
        ASSERT_TRUE(ClickUntil(kHomeTab, [&] { return TourEnded(); })) << Output();
    }
    // The demo over the work folder (a second run takes the first's Documents), its social server
    // answering `routes`, the program's social limit `limit` seconds.
    void Run(const std::string& routes, const char* limit) {
        const std::string file = mDir / ("social_routes" + std::to_string(++mRuns) + ".json");
        ASSERT_TRUE(QZTest::WriteFileText(file, routes));
        // The demo's game routes, each "bodyFile" found where the demo keeps it; the premium
        // answer waits until the test writes the file "credit".
        std::string game = FileText(QZTest::ToolPath("demobundle/game_routes.json"));
        const std::string bodyFile = "\"bodyFile\": \"", folder = QZTest::ToolPath("demobundle") + "/";
        for (size_t at = 0; (at = game.find(bodyFile, at)) != std::string::npos; at += bodyFile.size() + folder.size())
            game.insert(at + bodyFile.size(), folder);
        const std::string premium = "\"/tq/games/zorbmarquee/premium\": {";
        ASSERT_NE(game.find(premium), std::string::npos);
        game.insert(game.find(premium) + premium.size(), "\"hold\": \"" + mDir / "credit" + "\", ");
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "game_routes.json", game));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", file, "--game-routes",
                                     mDir / "game_routes.json", "--", "--social-limit", limit},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
    }
    // The Store tab, its first row clicked: the record gets no answer and the purchase ends.
    void BuyWithoutARecord() {
        const size_t listed = Printed("zorbmq: trace Item ");
        ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
        ASSERT_TRUE(ClickUntil(kStoreRow, [&] { return Printed("zorbmq: trace Buy Bag of coins\n") > 0; })) << Output();
        ASSERT_TRUE(AwaitRequest("/drm/api/iphone/recordPurchase").has_value()) << Output();
        ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Purchase ended\n") > 0; })) << Output();
        EXPECT_EQ(Receipts(), 0u);
    }
    static std::string TransactionOf(const std::string& line) {
        const size_t at = line.find("&transactionId=");
        return at == std::string::npos ? std::string() : line.substr(at, line.find('&', at + 1) - at);
    }
    void AskServer(const std::string& path) {
        const std::string url = "https://localhost:" + FileText(Work("social.port")) + path;
        const auto asked = QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", url});
        ASSERT_EQ(asked.mExitCode, 0) << url;
    }

    int mRuns = 0;
    // The bodies of the game server's receipts so far.
    std::vector<std::string> ReceiptBodies() const {
        std::vector<std::string> bodies;
        const std::string log = FileText(Work("game.log"));
        const std::string request = "REQUEST POST /tq/games/zorbmarquee/premium";
        for (size_t at = 0; (at = log.find(request, at)) != std::string::npos; ++at) {
            const size_t body = log.find("\nB ", at);
            const size_t end = body == std::string::npos ? body : log.find('\n', body + 3);
            bodies.push_back(body == std::string::npos ? "" : Unhex(log.substr(body + 3, end - body - 3)));
        }
        return bodies;
    }
    size_t Receipts() const { return ReceiptBodies().size(); }
};

TEST_F(GameStoreRecordByHand, ARecordWithoutAnswerIsToldAndTheNextTryCreditsThePaymentOnce) {
    // The record gets no answer: the purchase ends and an alert says so; its OK closes it.
    BuyWithoutARecord();
    if (HasFatalFailure()) return;
    std::optional<Point> ok;
    ASSERT_TRUE(WaitFor([&] { return (ok = AlertButton()).has_value(); })) << Output();
    ASSERT_TRUE(ClickUntil(*ok, [&] { return !AlertButton(); })) << Output();

    // The next try records the same payment; while the game server's credit is held the store
    // says so and its rows stand still: a row pressed keeps its face, and its click buys nothing.
    ASSERT_TRUE(ClickUntil(kStoreRow, [&] { return Printed("zorbmq: trace Buy Bag of coins\n") > 1; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Crediting\n") > 0 && Receipts() > 0; })) << Output();
    // A point of the second row's face, beside its texts.
    const Point secondRow{kStoreRow.x, kStoreRow.y + 50}, faceAt{secondRow.x + 212, secondRow.y + 16};
    const long face = Pixel(faceAt);
    const size_t began = Printed("zorbmq: touch began ");
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(secondRow.x), std::to_string(secondRow.y), "mousedown", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: touch began ") > began; })) << Output();
    // Pressed and held still: the face a row shows under a press would hold too.
    EXPECT_EQ(Settled(faceAt.x, faceAt.y - 1, faceAt.y + 1, {}).front(), face);
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Buy ignored\n") > 0; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy Chest of coins\n"), 0u) << Output();
    // The game server credits it once; the purchase ends there.
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "credit", ""));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    const auto records = RequestsWith("/drm/api/iphone/recordPurchase");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(TransactionOf(records[0].mLine).empty());
    EXPECT_EQ(TransactionOf(records[0].mLine), TransactionOf(records[1].mLine));
    EXPECT_EQ(Receipts(), 1u) << FileText(Work("game.log"));
    EXPECT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Purchase ended\n") == 2; })) << Output();
}

// The payment left unrecorded, the program ends. Its next run is handed the payment again at
// start-up; the social server holds the item list and that record until the game has logged in,
// then answers the record (the list still held): the game server gets the receipt in this run.
class GameStoreRedeliveredByHand : public GameStoreRecordByHand {};
TEST_F(GameStoreRedeliveredByHand, APaymentHandedAgainAtStartUpIsCreditedInThatRunOnce) {
    BuyWithoutARecord();
    if (HasFatalFailure()) return;
    const std::string paid = TransactionOf(AwaitRequest("/drm/api/iphone/recordPurchase")->mLine);
    ASSERT_FALSE(paid.empty());
    kill(mDemo, SIGTERM);
    QZTest::ReapProcess(mDemo, kHangGuard);
    mDemo = -1;

    std::string routes = DemoRoutes();
    const std::string list = "{\"path\": \"/product/api/core/getAvailableItems\"";
    ASSERT_NE(routes.find(list), std::string::npos);
    routes.insert(routes.find(list) + 1, "\"hold\": \"/hand/releaseList\", ");
    routes.insert(routes.find('[') + 1, R"(
    {"path": "/hand/releaseList", "body": ""},
    {"path": "/hand/releaseRecord", "body": ""},
    {"path": "/drm/api/iphone/recordPurchase", "hold": "/hand/releaseRecord", "body": "{\"resultCode\": 0, \"granted\": true}"},)");
    // The servers' logs go on; the program's output starts afresh.
    const size_t recordsBefore = RequestsWith("/drm/api/iphone/recordPurchase").size();
    // A limit past any start-up here: the test itself lets the held answers go.
    Run(routes, "300");
    if (HasFatalFailure()) return;
    // Logged in at the game (Home after its login), the payment's record asked and held.
    ASSERT_TRUE(WaitFor([&] {
        const auto records = RequestsWith("/drm/api/iphone/recordPurchase");
        return Printed("zorbmq: trace Home\n") > 0 && records.size() > recordsBefore &&
               TransactionOf(records.back().mLine) == paid;
    })) << Output();
    EXPECT_EQ(Receipts(), 0u);
    AskServer("/hand/releaseRecord");
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "credit", ""));
    ASSERT_TRUE(WaitFor([&] { return Receipts() > 0; })) << Output();
    const std::string receipt = ReceiptBodies().back();
    EXPECT_NE(receipt.find("\"transactionID\":\"" + paid.substr(std::string("&transactionId=1-").size()) + "\""),
              std::string::npos)
        << receipt;
    AskServer("/hand/releaseList");
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    EXPECT_EQ(Receipts(), 1u) << FileText(Work("game.log"));
}

}  // namespace QZGameStoreRecordByHand
