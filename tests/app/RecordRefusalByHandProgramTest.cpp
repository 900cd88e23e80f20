// The game's Store worked by hand when the social server refuses a payment's record, by a 403 (as
// the demo's server answers a receipt that does not hold) or by its result code: the store took
// the payment and it is finished, the game tells the person so in an alert, nothing is sent to the
// game server, and the next Buy of that product pays anew and is credited once.

#include <string>
#include <vector>

#include "tests/app/PurchaseEndsByHand.h"

namespace QZByHand {
namespace {

struct RecordRefusal {
    const char* mpName;
    const char* mpRoute;  // the first record's answer, a route of the social server's
};

class RecordRefusedByHand : public PurchaseEndsByHand, public ::testing::WithParamInterface<RecordRefusal> {
protected:
    void SetUp() override { StartDemo(WithFirstRoutes(DemoRoutes(), GetParam().mpRoute)); }
    // The store simulator's transaction ids of the records the social server was sent.
    std::vector<std::string> RecordedTransactions() const {
        std::vector<std::string> ids;
        for (const Request& record : RequestsWith("/drm/api/iphone/recordPurchase")) {
            const size_t at = record.mLine.find("transactionId=");
            const size_t end = at == std::string::npos ? at : record.mLine.find('&', at);
            ids.push_back(at == std::string::npos ? std::string() : record.mLine.substr(at, end - at));
        }
        return ids;
    }
};

TEST_P(RecordRefusedByHand, ThePersonIsToldThePaymentWasTakenAndTheNextBuyPaysAnew) {
    OpenStore();
    if (HasFatalFailure()) return;
    const std::string title = RowTitles().front();
    ASSERT_TRUE(Buy(kStoreRow, title)) << Output();
    ASSERT_TRUE(WaitFor([&] { return RecordedTransactions().size() == 1; })) << Output();

    // The payment is finished with the store, the person told, nothing credited.
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished() && AlertButton().has_value(); })) << StoreState() << Output();
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
    ASSERT_TRUE(CloseAlert()) << Output();
    EXPECT_TRUE(CreditedTransactions().empty());

    // The rows take clicks: the same row pays anew, a new transaction, recorded and credited once.
    ASSERT_TRUE(Buy(kStoreRow, title)) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    const std::vector<std::string> records = RecordedTransactions();
    ASSERT_EQ(records.size(), 2u) << Output();
    EXPECT_NE(records[0], records[1]);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 2u) << StoreState();
    EXPECT_EQ(CreditedTransactions().size(), 1u) << FileText(Work("game.log"));
    EXPECT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RecordRefusedByHand,
    ::testing::Values(
        RecordRefusal{"Forbidden", R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "status": 403, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -1, \"message\": \"Receipt does not hold\"}"},)"},
        RecordRefusal{"ResultCode", R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -1, \"message\": \"Receipt does not hold\"}"},)"}),
    [](const ::testing::TestParamInfo<RecordRefusal>& info) { return std::string(info.param.mpName); });

}  // namespace
}  // namespace QZByHand
