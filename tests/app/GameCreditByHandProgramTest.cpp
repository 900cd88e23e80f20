// The game's Store worked by hand when the game server does not credit a receipt. Its refusal (an
// error status with its message, an HTTP 4xx): the Store's purchase ends, the game's message (the
// server's own where it gave one) goes back to the Store by its OK, whose rows take clicks again,
// and another row buys and is credited, the refused receipt never sent again. No answer of the
// game server's (a cut connection, a page, a body that cannot be read, a status 0 that does not
// name the transaction): the receipt is kept, the Error offers OK beside Retry, and OK goes back to
// the game, its rows free.

#include <string>
#include <vector>

#include "tests/app/PurchaseEndsByHand.h"

namespace QZByHand {
namespace {

struct Refusal {
    const char* mpName;
    const char* mpAnswer;   // the premium route's answer
    const char* mpMessage;  // the server's own message, which the game shows; none: the game's
};

class GameCreditRefusedByHand : public PurchaseEndsByHand, public ::testing::WithParamInterface<Refusal> {
protected:
    std::string GameRoutes() const override { return WithPremiumAnswer(GetParam().mpAnswer); }
};

TEST_P(GameCreditRefusedByHand, TheGameSaysSoAndAnotherRowBuys) {
    OpenStore();
    if (HasFatalFailure()) return;
    const std::vector<std::string> titles = RowTitles();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
    // The receipt goes to the game server, which refuses it: the Store's purchase ends, and the
    // game says so, with the server's message where it gave one.
    ASSERT_TRUE(WaitFor([&] { return CreditedTransactions().size() == 1 && Printed("zorbmq: trace Purchase ended\n") > 0; }))
        << Output();
    const std::string refused = CreditedTransactions().front();
    ASSERT_FALSE(refused.empty());
    // The payment was taken: an alert says so, with the transaction to quote; under it the game
    // shows the server's words.
    ASSERT_TRUE(CloseAlert()) << Output();
    const std::string told = std::string("zorbmq: trace ") +
                             (GetParam().mpMessage ? GetParam().mpMessage : "The game server answered with an error: HTTP 403") + "\n";
    ASSERT_TRUE(WaitFor([&] { return Printed(told) == 1 && ErrorShown(); })) << Output();
    AtRest();
    EXPECT_EQ(Printed("zorbmq: trace Premium 125\n"), 0u);
    // A refusal is a message: its OK alone, no Retry that cannot succeed.
    EXPECT_FALSE(OkBesideRetry()) << Output();

    // Its OK: back at the Store, whose rows take clicks: another row buys, and the game server,
    // answering again, credits it.
    ASSERT_TRUE(CloseErrorBackToStore()) << Output();
    HealGameServer();
    ASSERT_TRUE(Buy(kSecondRow, titles[1])) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy ignored\n"), 0u) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    const std::vector<std::string> credited = CreditedTransactions();
    ASSERT_EQ(credited.size(), 2u) << FileText(Work("game.log"));
    EXPECT_NE(credited[1], refused);
    // The Store's purchase ended with its credit: its rows buy again.
    ASSERT_TRUE(CloseAlert()) << Output();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GameCreditRefusedByHand,
    ::testing::Values(Refusal{"ErrorStatus", R"({"body": "{\"ServerResponse\":{\"status\":800,\"message\":\"Receipt refused by the game\"}}"})",
                              "Receipt refused by the game"},
                      Refusal{"Forbidden", R"({"status": 403})", nullptr}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.mpName); });

// The game server reads the receipt and closes the connection, or something else than the game
// server answers: the Error offers OK beside Retry; OK goes back to the Store, whose rows buy again.
class GameCreditUnansweredByHand : public PurchaseEndsByHand, public ::testing::WithParamInterface<Refusal> {
protected:
    std::string GameRoutes() const override { return WithPremiumAnswer(GetParam().mpAnswer); }
};

TEST_P(GameCreditUnansweredByHand, TheErrorOffersOkBesideRetryAndTheRowsBuyAgain) {
    OpenStore();
    if (HasFatalFailure()) return;
    const std::vector<std::string> titles = RowTitles();
    ASSERT_TRUE(Buy(kStoreRow, titles[0])) << Output();
    ASSERT_TRUE(WaitFor([&] { return !CreditedTransactions().empty() && ErrorShown(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return OkBesideRetry(); })) << Output();
    ASSERT_TRUE(CloseErrorBackToStore()) << Output();
    HealGameServer();
    ASSERT_TRUE(Buy(kSecondRow, titles[1])) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy ignored\n"), 0u) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GameCreditUnansweredByHand,
    ::testing::Values(Refusal{"Dropped", R"({"drop": true})", nullptr}, Refusal{"Page", R"({"html": true})", nullptr},
                      Refusal{"Unreadable", R"({"body": "Receipt desk closed"})", nullptr},
                      Refusal{"NoTransaction", R"({"body": "{\"ServerResponse\":{\"status\":0}}"})", nullptr}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.mpName); });

}  // namespace
}  // namespace QZByHand
