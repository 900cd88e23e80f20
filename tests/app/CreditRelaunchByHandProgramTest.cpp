// A paid receipt the game server's credit did not take, worked by hand in the plain demo across a
// relaunch: an HTML page where the credit's answer should be (a proxy's, a portal's) is no answer
// of the game server's, so the receipt stays pending, told with Retry and OK; the program ended and
// started again, its login sends the receipt once more and the game server credits it; a further
// relaunch sends it no more. Each check waits for what the window shows, the program traced or
// the game server logged.

#include <csignal>
#include <string>
#include <vector>

#include "tests/app/PurchaseEndsByHand.h"

namespace QZByHand {
namespace {

class CreditRelaunchByHand : public PurchaseEndsByHand {
protected:
    // The program ended through its life cycle and started again on the same Documents against
    // the same servers, until its game has logged in again (Home once more).
    bool Relaunch() {
        const size_t homes = Printed("zorbmq: trace Home\n");
        const size_t relaunches = Printed("run_demo: relaunch");
        return kill(mDemo, SIGHUP) == 0 &&
               WaitFor([&] { return Printed("run_demo: relaunch") > relaunches && Printed("zorbmq: trace Home\n") > homes; });
    }
};

TEST_F(CreditRelaunchByHand, AnHtmlPageToACreditThenARelaunchCreditsItOnce) {
    // The game server's next credit is answered by a page in a 200.
    ASSERT_TRUE(QZTest::WriteFileText(
        Work("game.control"), R"([{"id": "page", "refuse": "unreadable", "path": "/tq/games/zorbmarquee/premium"}])"));
    OpenStore();
    if (HasFatalFailure()) return;
    const std::vector<std::string> titles = RowTitles();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
    ASSERT_TRUE(WaitFor([&] { return CreditedTransactions().size() == 1 && ErrorShown(); })) << Output();
    const std::string paid = CreditedTransactions().front();
    ASSERT_FALSE(paid.empty());
    ASSERT_NE(FileText(Work("game.control.done")).find("\"page\""), std::string::npos);
    // Kept: the Error offers OK beside Retry; nothing was credited.
    ASSERT_TRUE(WaitFor([&] { return OkBesideRetry(); })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Premium 125\n"), 0u);
    ASSERT_TRUE(CloseErrorBackToStore()) << Output();

    // The next launch's login sends the receipt again: credited, and the game says so.
    ASSERT_TRUE(Relaunch()) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output() << FileText(Work("game.log"));
    EXPECT_EQ(CreditedTransactions(), (std::vector<std::string>{paid, paid}));
    ASSERT_TRUE(CloseAlert()) << Output();

    // Credited once: the launch after sends it no more.
    ASSERT_TRUE(Relaunch()) << Output();
    AtRest();
    EXPECT_EQ(CreditedTransactions(), (std::vector<std::string>{paid, paid})) << FileText(Work("game.log"));
}

}  // namespace
}  // namespace QZByHand
