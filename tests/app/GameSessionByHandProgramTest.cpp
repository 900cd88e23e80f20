// A game session worked by hand on the plain demo across the ends of a session: a sign-out while
// the game's login is out (nothing of the old session applied or told, the next person's game on
// their own login), and a kept receipt whose credit keeps failing across a relaunch (Home reached
// after one message with OK, the receipt kept for a later login).

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/app/PurchaseEndsByHand.h"

// In the harness's namespace, so its names come first whatever the other files of a batch define.
namespace QZByHand {
namespace game_session {

// The account set-up of an address the identity service knows and this game does not: Continue
// under the user name it proposes.
constexpr Point kSetupContinue{240, 264};
constexpr const char* kLogin = "/tq/games/zorbmarquee/users?";

struct HeldLogin {
    const char* mpName;
    const char* mpAnswer;  // members put into the held login's route (none: the demo's answer)
};

// Ann's start-up login is held at the game server; she signs out meanwhile (from the social tab,
// over Loading), and her login is let go to be answered as the case says. Then kim signs in.
class SessionEndsByHand : public PurchaseEndsByHand, public ::testing::WithParamInterface<HeldLogin> {
protected:
    void SetUp() override {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", Routes()));
        ASSERT_TRUE(QZTest::WriteFileText(
            mDir / "game_routes.json",
            DemoGameRoutes({{"/tq/games/zorbmarquee/users*",
                             *GetParam().mpAnswer ? QZTest::Joined({GetParam().mpAnswer, ", ", HeldUntil("ann-login")})
                                                  : HeldUntil("ann-login")}})));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json",
                                     "--game-routes", mDir / "game_routes.json"},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
    }
    // The game server's log from its `n`-th login request (0: the first) to the next one.
    std::string GameLogOfLogin(size_t n) const {
        const std::string log = FileText(Work("game.log"));
        const std::string login = std::string("REQUEST GET ") + kLogin;
        size_t at = 0;
        for (size_t i = 0; i <= n; ++i) {
            at = log.find(login, i == 0 ? 0 : at + 1);
            if (at == std::string::npos) return {};
        }
        const size_t next = log.find(login, at + 1);
        return log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    }
};

TEST_P(SessionEndsByHand, NothingOfTheEndedSessionIsAppliedOrTold) {
    ASSERT_TRUE(WaitFor([&] { return GameRequests(kLogin) == 1; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Home\n"), 0u);
    // Ann signs out over Loading: the game restarts for it, to the Signed out screen.
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > 0; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace SignIn\n") > 0; })) << Output();
    const size_t errors = Printed("zorbmq: trace A message from the game\n") + Printed("zorbmq: trace Network trouble\n") +
                          Printed("zorbmq: trace Signed out of the game\n");

    // Her login goes on to its answer; the game server answers as the demo does from now on.
    HealGameServer();
    ASSERT_TRUE(QZTest::WriteFileText(Work("ann-login"), ""));
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    ASSERT_TRUE(SignInWith("kim@zorbmq.example", "kimpass1") && AwaitRequest("/user/api/core/getAvailableUsername") &&
                ClickUntil(kSetupContinue, [&] { return !RequestsWith("/user/api/core/setUserName").empty(); }))
        << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; })) << Output();

    // Nothing rode on a session between Ann's login and kim's: her login was not taken (no start
    // data asked on it), nothing of it was told on the Signed out screen, and nothing ever rode on
    // a session of hers (uid 1001).
    const std::string log = FileText(Work("game.log"));
    EXPECT_EQ(GameRequests(kLogin), 2u) << log;
    EXPECT_EQ(GameLogOfLogin(0).find("\nH tq_session_key:"), std::string::npos) << log;
    EXPECT_EQ(log.find(" on gs-1001-"), std::string::npos) << log;
    EXPECT_EQ(Printed("zorbmq: trace A message from the game\n") + Printed("zorbmq: trace Network trouble\n") +
                  Printed("zorbmq: trace Signed out of the game\n"),
              errors)
        << Output();

    // Kim's purchase is credited on kim's session: the receipt goes after her login, and Home's
    // premium coins grow by it.
    OpenStore();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> titles = RowTitles();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    // Kim's login opened her session (uid 1201); her credit rode on it.
    const std::string kims = FileText(Work("game.log"));
    const size_t opened = kims.find(" opens gs-1201-");
    ASSERT_NE(opened, std::string::npos) << kims;
    const std::string session = kims.substr(opened + 7, kims.find('\n', opened) - opened - 7);
    const size_t credit = kims.find(QZTest::Joined({"ANSWER 200 POST ", kPremium, "?"}));
    ASSERT_NE(credit, std::string::npos) << kims;
    EXPECT_TRUE(kims.substr(credit, kims.find('\n', credit) - credit).ends_with(" on " + session)) << kims;
    EXPECT_EQ(CreditedTransactions().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, SessionEndsByHand,
                         ::testing::Values(HeldLogin{"Answered", ""}, HeldLogin{"Dropped", R"("drop": true)"}),
                         [](const ::testing::TestParamInfo<HeldLogin>& info) { return std::string(info.param.mpName); });

// The game server answers every credit with 500: the Store's purchase ends with OK beside Retry,
// its receipt kept. At the relaunch the login sends it again, it fails again, and the start-up says
// so once with OK, which Home follows; the receipt is still kept: a later launch whose server takes
// it credits it.
class KeptReceiptByHand : public PurchaseEndsByHand {
protected:
    std::string GameRoutes() const override { return WithPremiumAnswer(R"({"status": 500})"); }
    // The program ended through its life cycle and started again on the same folders and servers.
    void Relaunch() {
        const size_t relaunches = Printed("run_demo: relaunch");
        ASSERT_EQ(kill(mDemo, SIGHUP), 0);
        ASSERT_TRUE(WaitFor([&] { return Printed("run_demo: relaunch") > relaunches; })) << Output();
    }
};

TEST_F(KeptReceiptByHand, AFailingCreditNeverHoldsTheStartup) {
    OpenStore();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> titles = RowTitles();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
    ASSERT_TRUE(WaitFor([&] { return CreditedTransactions().size() == 1 && ErrorShown() && OkBesideRetry(); })) << Output();
    ASSERT_TRUE(CloseErrorBackToStore()) << Output();
    const std::string kept = CreditedTransactions().front();

    const std::string failed = "zorbmq: trace The game server answered with an error: HTTP 500\n";
    const size_t homes = Printed("zorbmq: trace Home\n"), told = Printed(failed), retries = Printed("zorbmq: trace Retry\n");
    Relaunch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return CreditedTransactions().size() == 2 && Printed(failed) > told && ErrorShown(); })) << Output();
    EXPECT_EQ(CreditedTransactions()[1], kept);
    // The message's one button is OK: after it, Home.
    EXPECT_FALSE(OkBesideRetry()) << Output();
    ASSERT_TRUE(ClickUntil(kErrorButton, [&] { return !ErrorShown(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > homes; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Retry\n"), retries) << Output();
    EXPECT_EQ(Printed(failed), told + 1) << Output();
    EXPECT_EQ(CreditedTransactions().size(), 2u);

    // Still kept: the next launch, whose server takes it, credits it once.
    HealGameServer();
    Relaunch();
    ASSERT_FALSE(HasFatalFailure());
    const std::string credited = std::string("ANSWER 200 POST ") + kPremium;
    ASSERT_TRUE(WaitFor([&] { return Occurrences(FileText(Work("game.log")), credited) == 1; })) << FileText(Work("game.log"));
    ASSERT_EQ(CreditedTransactions().size(), 3u) << FileText(Work("game.log"));
    EXPECT_EQ(CreditedTransactions()[2], kept);
}

}  // namespace game_session
}  // namespace QZByHand
