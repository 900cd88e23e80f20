// The module's store worked by hand while the social server is paused (SIGSTOP: the kernel still
// takes its connections, nothing answers) and after it resumes (SIGCONT). Each wait of the store
// ends within one request's limit with a failure that a click closes, and works again once the
// server answers: the item shop's first load, and My Stuff's Restore of three owned items.

#include <sys/stat.h>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// The store's category bar: My Stuff; its top bar's Restore, with a point of its face.
constexpr Point kSilentMyStuff{30, 290}, kSilentRestore{328, 22}, kSilentRestoreFace{296, 10};
constexpr long kSilentRestoreBlue = 0x1F618D;
// One request's limit (this suite's: the restore's bound below, one limit and a margin, stays
// under the three limits of one per item), and what a loaded machine may add to the program's
// turn that reports it.
constexpr int kLimitSeconds = 15;
constexpr auto kOneLimit = std::chrono::seconds(kLimitSeconds);
constexpr auto kMargin = std::chrono::seconds(15);

class SilentServerByHand : public GameScreensByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", std::to_string(kLimitSeconds)}; }
    void SetUp() override {
        // Three items bought in an earlier run, as the store simulator keeps them.
        ASSERT_EQ(mkdir(Work("").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Work("Documents").c_str(), 0700), 0);
        std::string owned;
        for (const char* id : {"1", "2", "3"}) {
            owned += owned.empty() ? "" : ", ";
            owned += R"({"product": "com.qz.mtx.)";
            owned += id;
            owned += R"(", "state": 1, "id": "100)";
            owned += id;
            owned += R"(", "date": 1797000000, "receipt": "", "error": 0})";
        }
        std::string state = R"({"nextId": 10, "unfinished": [], "owned": [)";
        state += owned;
        state += "]}";
        ASSERT_TRUE(QZTest::WriteFileText(Work("Documents/StoreState.json"), state));
        // The catalogue fails until the test says it is back, so the item shop's first opening
        // asks the server again (a catalogue answered within the hour is served from memory, and
        // the game's Store asks again for a list that failed).
        StartDemo(WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/test/catalogue-back", "body": "back"},
    {"path": "/product/api/core/getAvailableItems", "until": "/test/catalogue-back", "status": 503, "body": ""},)"));
    }
    void TearDown() override {
        if (mPaused) Signal(SIGCONT);
        GameScreensByHand::TearDown();
    }

    bool Signal(int number) {
        const std::string pid = FileText(Work("social.pid"));
        if (pid.empty() || kill(pid_t(std::stol(pid)), number) != 0) return false;
        mPaused = number == SIGSTOP;
        return true;
    }
    // An alert whose button holds its place between two looks half a second apart.
    std::optional<Point> SteadyAlertButton() const {
        std::optional<Point> button;
        WaitFor([&] {
            const std::optional<Point> first = AlertButton();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            button = AlertButton();
            return first && button && first->x == button->x && first->y == button->y;
        });
        return button;
    }
    // The text pixels of the message above an alert's button.
    long MessageInk(Point button) const {
        const auto screen = mServer->Screen();
        long ink = 0;
        for (int y = button.y - 75; y < button.y - 20; ++y)
            for (int x = button.x - 130; x < button.x + 130; ++x) {
                const long pixel = QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y));
                ink += pixel >= 0 && ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && (pixel & 0xFF) > 200;
            }
        return ink;
    }
    bool CloseAlert(Point button) { return Click(button) && WaitFor([&] { return !AlertButton(); }); }
    size_t RestoreRecords() const {
        size_t count = 0;
        for (const Request& request : RequestsWith("/drm/api/iphone/recordPurchase"))
            count += request.mLine.find("restore=true") != std::string::npos;
        return count;
    }

    bool mPaused = false;
};

TEST_F(SilentServerByHand, EachWaitEndsInAFailureAndWorksAgainOnceTheServerAnswers) {
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(Signal(SIGSTOP));

    // The item shop's first load: "Loading items..." with its Cancel gives way to the failure's
    // longer text with its Dismiss, within one limit.
    auto started = Clock::now();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    std::optional<Point> loading, failure;
    ASSERT_TRUE(WaitFor([&] { return (loading = AlertButton()).has_value(); })) << "no loading message";
    const long loadingInk = MessageInk(*loading);
    ASSERT_TRUE(WaitFor([&] { return (failure = AlertButton()) && MessageInk(*failure) > 2 * loadingInk; }))
        << "the loading message stayed";
    EXPECT_LT(Clock::now() - started, kOneLimit + kMargin);
    ASSERT_TRUE(CloseAlert(*failure)) << "the failure stayed";

    // Answered again: the next opening lists the items.
    ASSERT_TRUE(Signal(SIGCONT));
    const std::string back = "https://localhost:" + FileText(Work("social.port")) + "/test/catalogue-back";
    ASSERT_EQ(QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", back}).mExitCode, 0);
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";

    // My Stuff's Restore: "Restoring your items..." with its Cancel gives way to the failure's
    // longer text with its Dismiss within one limit, not one limit per item, which closes it.
    ASSERT_TRUE(ClickUntil(kSilentMyStuff, [&] { return Near(Pixel(kSilentRestoreFace), kSilentRestoreBlue); }))
        << Output();
    const size_t recordsBefore = RestoreRecords();
    ASSERT_TRUE(Signal(SIGSTOP));
    started = Clock::now();
    ASSERT_TRUE(Click(kSilentRestore));
    ASSERT_TRUE(WaitFor([&] { return (loading = AlertButton()).has_value(); })) << "no restoring message";
    const long restoringInk = MessageInk(*loading);
    ASSERT_TRUE(WaitFor([&] { return (failure = AlertButton()) && MessageInk(*failure) > 2 * restoringInk; }))
        << "the restore still waits";
    EXPECT_LT(Clock::now() - started, kOneLimit + kMargin);
    ASSERT_TRUE(CloseAlert(*failure)) << "the failure stayed";

    // Answered again: the next Restore records the three items and ends with its own message,
    // which its button closes; Exit leaves the store.
    ASSERT_TRUE(Signal(SIGCONT));
    ASSERT_TRUE(Click(kSilentRestore));
    ASSERT_TRUE(WaitFor([&] { return RestoreRecords() >= recordsBefore + 3; })) << Output();
    // The paused restore sent one record at most: the others were left for this one.
    EXPECT_LE(RestoreRecords(), recordsBefore + 4);
    const std::optional<Point> finished = SteadyAlertButton();
    ASSERT_TRUE(finished.has_value()) << "the restore did not end";
    ASSERT_TRUE(CloseAlert(*finished)) << "the restore's message stayed";
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
}

}  // namespace
