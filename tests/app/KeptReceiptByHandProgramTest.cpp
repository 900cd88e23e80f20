// A game session worked by hand on the plain demo across a relaunch: a kept receipt whose credit
// keeps failing (Home reached after one message with OK, the receipt kept for a later login).

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/app/PurchaseEndsByHand.h"

// In the harness's namespace, so its names come first whatever the other files of a batch define.
namespace QZByHand {
namespace game_session {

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
