// The module's own store worked by hand: the Item shop opened from the game's Store tab, its first
// item bought by a double click and then installed, the selected item bought by its Buy Now face,
// and purchases that outlive a Cancel or the program's background (the window hidden and shown
// again) while their record waits. Each check waits for what the window shows, what the social
// server received or what the store simulator keeps in its state file.

#include "tests/app/StoreByHand.h"

namespace QZByHand {

namespace {

// One double click on Buy Now: one payment, one purchase record, and the item shows Install.
TEST_F(StoreByHand, ADoubleClickOnBuyNowBuysOnce) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(DoubleClickBuyNow());
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue; })) << Output();
    // Every payment made has been recorded and finished.
    ASSERT_TRUE(WaitFor([&] { return Records() >= 1 && NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

// Install on a bought item that has nothing to download ends with the item installed, and the
// store's Exit leaves it.
TEST_F(StoreByHand, InstallOnABoughtItemEnds) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(kFirstBuyNow));
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue; })) << Output();
    ASSERT_TRUE(Click(kFirstBuyNow));
    EXPECT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstalledGrey; })) << Output();
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
}

// The selected item's button swaps its price for Buy Now: a click on Buy Now buys that item (a
// click that found the price collapsed the column, which a click on the item opens again).
TEST_F(StoreByHand, BuyNowOnTheSelectedItemBuysIt) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Until(
        [&] {
            if (!Near(Pixel(kSelectedPanel), kPanelPurple)) return Click(kThirdItem);
            WaitFor([&] { return Pixel(kSelectedButton) == kBuyNowOrange || !Near(Pixel(kSelectedPanel), kPanelPurple); });
            return Click(kSelectedButton);
        },
        [&] { return RecordsOf(3) > 0; }))
        << Output();
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(RecordsOf(3), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.3"), 1u) << StoreState();
}

// The first purchase record is taken by the social server and never answered.
class StoreRecordWaitsByHand : public StoreByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 600},)";
    }
};

// The window hidden and shown while "Purchasing item..." waits for the record: the purchase's
// end is told, and that payment is recorded once more, the item bought without paying again.
TEST_F(StoreRecordWaitsByHand, BackgroundWhilePurchasingTellsTheEndAndThePaymentIsRecordedOnce) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    const AlertFace progress = BuyFirstItemUntilPaid();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitFor([&] { return Records() == 1; })) << Output();
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    EndToldThenThatPaymentIsRecordedOnce(progress, 1);
}

// Cancel on "Purchasing item..." while the record waits: the screen tells that the payment is
// kept, and that payment is recorded once more, not refused as cancelled nor paid twice.
TEST_F(StoreRecordWaitsByHand, CancelWhilePurchasingTellsThePaymentKeptAndItIsRecordedOnce) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    const AlertFace cancel = BuyFirstItemUntilPaid();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitFor([&] { return Records() == 1; })) << Output();
    ASSERT_TRUE(Click(cancel.mMiddle)) << Output();
    EndToldThenThatPaymentIsRecordedOnce(cancel, 1);
}

// The social server holds back the answer of every telemetry upload that comes once the test
// asked it to (the body trickles, so the program's transfer limit never ends it) until the test
// releases them. The program's background asks for an upload that goes out with the foreground,
// and an upload holds the social queue while it is out: the test decides when the queue is held
// and for how long.
class StoreUploadWaitsByHand : public StoreByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/hand/holdUploads", "body": ""},
    {"path": "/hand/releaseUploads", "body": ""},
    {"path": "/tracking/api/core/logEvent", "method": "POST", "after": "/hand/holdUploads", "hold": "/hand/releaseUploads", "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},)";
    }
    size_t Uploads() const { return RequestsWith("/tracking/api/core/logEvent").size(); }
    // A request of the test's own to the social server.
    void AskServer(const std::string& path) {
        const std::string url = "https://localhost:" + FileText(Work("social.port")) + path;
        const auto asked = QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", url});
        ASSERT_EQ(asked.mExitCode, 0) << url;
    }
    // The window hidden and shown, the server told to hold uploads while the program is in the
    // background (it sends none there): the upload the foreground sends is taken and held, and
    // with it the social queue (the foreground's sign-in and any record the next Buy Now makes
    // queue behind it).
    void HideAndShowHoldingTheQueue() {
        size_t uploads = 0;
        HideAndShowTheWindow(
            [&] {
                AskServer("/hand/holdUploads");
                uploads = Uploads();
            },
            [&] { return Uploads() > uploads; });
    }
    // The Item shop open, the queue held, Buy Now until the simulator took the payment, whose
    // record is still unsent (queued behind the held upload): the progress message's button.
    AlertFace BuyWithTheRecordQueued() {
        OpenItemShop();
        if (HasFatalFailure()) return {};
        HideAndShowHoldingTheQueue();
        if (HasFatalFailure()) return {};
        const AlertFace progress = BuyFirstItemUntilPaid();
        EXPECT_EQ(Records(), 0u) << "the record was not queued";
        return progress;
    }
};

// Cancel on "Purchasing item..." while the record waits in the queue, the payment told as kept,
// then Buy Now again: the item is bought by that payment, recorded once, paid once, and never told
// as failed.
TEST_F(StoreUploadWaitsByHand, CancelWhileTheRecordIsQueuedThenBuyNowRecordsThatPaymentOnce) {
    const AlertFace cancel = BuyWithTheRecordQueued();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Click(cancel.mMiddle)) << Output();
    // The screen tells that the payment is kept; its button closes it.
    CloseTheEndTold(cancel);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue || AlertButton(); })) << Output();
    // The upload still holds the queue: its answer lets the second record go.
    AskServer("/hand/releaseUploads");
    ASSERT_FALSE(HasFatalFailure());
    // Only "Purchasing item..." shows until the item is bought: no message of a failure (as "The
    // purchase was cancelled." for the payment the first Buy Now left kept).
    bool told = false;
    ASSERT_TRUE(WaitFor([&] {
        told = told || ShownOtherThan(cancel).has_value();
        return Pixel(kFirstBuyNow) == kStoreInstallBlue;
    })) << "the second Buy Now did not buy";
    EXPECT_FALSE(told) << "the second Buy Now was told as failed";
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

// The window hidden and shown while the record waits in the queue: the purchase ends with a
// message, and that same payment is recorded once.
TEST_F(StoreUploadWaitsByHand, BackgroundWhileTheRecordIsQueuedThenBuyNowRecordsThatPaymentOnce) {
    const AlertFace progress = BuyWithTheRecordQueued();
    ASSERT_FALSE(HasFailure());
    HideAndShowHoldingTheQueue();
    ASSERT_FALSE(HasFatalFailure());
    // The foreground's own upload is held as well: let it and what queues behind it go.
    AskServer("/hand/releaseUploads");
    ASSERT_FALSE(HasFatalFailure());
    EndToldThenThatPaymentIsRecordedOnce(progress, 0);
}

}  // namespace

}  // namespace QZByHand
