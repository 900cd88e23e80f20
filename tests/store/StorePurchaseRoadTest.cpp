// The item screen's purchases end to end: the store screens on the real social core, which
// records purchases with the fake social server, and the platform store simulator under the
// store's own purchase observer. The game listens as listener 0 beside the screens' listener 1.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "platform/storekit/PaymentQueue.h"
#include "platform/uikit/Application.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "store/context/StoreContext.h"
#include "store/observer/MTXTransObserver.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"
#include "store/screens/MTXStoreViewController.h"
#include "tests/net/lib/CertScript.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace PurchaseRoad {

namespace Fdn = QZ::Platform::Foundation;
using QZ::Social::SocialEvent;

// Two paid items without content and without a release date, so both are new; their records are
// granted once the server finds the receipt good.
const char kRoadRoutes[] = R"({"routes": [
 {"path": "/product/api/core/getAvailableItems", "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"productData\": [{\"sellId\": 1, \"title\": \"Gold boots\", \"desc\": \"Boots\", \"ver\": \"1\", \"categories\": \"1\", \"size\": 0, \"free\": false}, {\"sellId\": 5, \"title\": \"Stadium\", \"desc\": \"Stadium\", \"ver\": \"1\", \"categories\": \"2\", \"size\": 0, \"free\": false}]}"},
 {"path": "/drm/api/iphone/recordPurchase", "receipt": true, "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"granted\": true}"}]})";

const char kRoadScript[] = R"({"key": "receipt-key-1",
 "products": {"com.qz.mtx.1": {"outcome": "purchased"}, "com.qz.mtx.5": {"outcome": "purchased"}}})";

std::string RoadProducts() {
    std::string plist = R"(<?xml version="1.0"?><plist version="1.0"><dict>)";
    for (int id = 1; id <= 5; ++id)
        plist += "<key>com.qz.mtx." + std::to_string(id) + "</key><dict><key>title</key><string>Store " +
                 std::to_string(id) + "</string><key>description</key><string>About " + std::to_string(id) +
                 "</string><key>price</key><real>0.99</real><key>currency</key><string>USD</string></dict>";
    return plist + "</dict></plist>";
}

class StorePurchaseRoad : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        QZTest::WriteFileText(mDir / "routes.json", Routes());
        mServer = std::make_unique<QZTest::SocialServer>(mDir, *sDir / "local.pem", *sDir / "server.key",
                                                         mDir / "routes.json", "receipt-key-1");
        ASSERT_NE(mServer->Port(), 0);
        QZ::Platform::SetMainScreenBounds(320, 480);
        QZ::Platform::SetStatusBarOrientation(3);
        const std::string bundle = mDir / "bundle";
        ASSERT_TRUE(QZTest::MakeTrustingBundle(bundle, *sDir / "root.pem", R"({"CFBundleVersion": "1.2.0"})"));
        QZTest::WriteFileText(bundle + "/StoreProducts.plist", RoadProducts());
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(QZ_STORE_BUNDLE_DIR))
            if (entry.is_regular_file() && entry.path().filename() != "Info.plist")
                fs::copy_file(entry.path(), fs::path(bundle) / entry.path().filename(), fs::copy_options::skip_existing);
        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{bundle, mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mQueue = std::make_unique<QZ::Platform::Store::PaymentQueue>(*mFoundation);
        ASSERT_TRUE(mQueue->LoadScript(kRoadScript).Ok());
        mApp = std::make_unique<QZ::Platform::UI::Application>(*mFoundation);
        mSocial = std::make_unique<QZ::Social::SocialContext>(*mFoundation);
        mSocial->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
        auto user = std::make_shared<QZ::Social::CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        user->m_LangCode = "en";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        QZ::Social::CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        for (std::string* base : {&c.mBases.mProduct, &c.mBases.mDrm, &c.mBases.mZ2e}) *base = mServer->Url("");
        // The purchase events the game hears (15 started, 16 recorded, 17 failed).
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Fdn::Value& data) {
            if (event != SocialEvent::kPurchaseStarted && event != SocialEvent::kPurchaseRecorded &&
                event != SocialEvent::kPurchaseFailed)
                return;
            mGameHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " +
                                 (data.IsDictionary() ? data["itemSellId"].String() : std::string()));
        });
        mStore = std::make_unique<QZ::Store::StoreContext>(*mSocial, *mFoundation, *mApp);
        mStore->InstallHooks();
        mStore->StoreScreens().OpenStore();
        ASSERT_TRUE(mLoop.RunUntil([&] { return Index(1) >= 0 && Index(5) >= 0 && !Screen().msgView; }, 20)) << mLog;
    }
    virtual std::string Routes() const { return kRoadRoutes; }
    void TearDown() override {
        mStore.reset();
        mSocial.reset();
        mQueue.reset();
    }

    QZ::Store::MTXStoreViewController& Screen() { return *mStore->StoreScreens().Controller()->storeView; }
    QZ::Store::MTXStoreInfo& Info() { return *mStore->StoreScreens().StoreInfo(); }
    int32_t Index(int32_t sellId) { return mStore->StoreScreens().StoreInfo() ? Info().findItemIndex(sellId) : -1; }
    // As the item screen shows it.
    bool Granted(int32_t sellId) { return Index(sellId) >= 0 && (*Info().mtxItemsList)[size_t(Index(sellId))]->m_bGranted; }
    // Every payment finished (only once its record was answered) and the core idle.
    bool Settled() {
        QZ::Social::CoreController& c = mSocial->GetController();
        return mQueue->Transactions().empty() && c.requestsQ.empty() && c.responseQ.empty();
    }
    size_t Records(int32_t sellId) {
        size_t count = 0;
        for (const auto& line : mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase"))
            if (line.find("sellId=" + std::to_string(sellId) + "&") != std::string::npos) ++count;
        return count;
    }

    QZTest::TempDir mDir;
    std::unique_ptr<QZTest::SocialServer> mServer;
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<QZ::Platform::Store::PaymentQueue> mQueue;
    std::unique_ptr<QZ::Platform::UI::Application> mApp;
    std::unique_ptr<QZ::Social::SocialContext> mSocial;
    std::unique_ptr<QZ::Store::StoreContext> mStore;
    std::vector<std::string> mGameHeard;
    std::string mLog;
};

// A double tap on Buy Now, the second once the first payment went out: one payment, one record,
// and the result on the item screen, none of it at the game.
TEST_F(StorePurchaseRoad, ADoubleTapOnBuyNowBuysOnce) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return !mQueue->Transactions().empty(); }, 20)) << mLog;
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return Granted(1) && Settled(); }, 20)) << mLog;
    EXPECT_EQ(Records(1), 1u);
    EXPECT_EQ(Screen().msgView, nullptr);
    EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
    EXPECT_EQ(mGameHeard, std::vector<std::string>{});
}

// The screen buys one item while the game buys another: each hears its own result only.
TEST_F(StorePurchaseRoad, TwoItemsBoughtTogetherReachTheirOwnListeners) {
    Screen().buyAction(Index(1));
    const int32_t game = mSocial->PurchaseStoreItem(5);
    ASSERT_TRUE(mLoop.RunUntil([&] { return Granted(1) && mSocial->IsStoreItemOwned(5) && Settled(); }, 20)) << mLog;
    EXPECT_EQ(Records(1), 1u);
    EXPECT_EQ(Records(5), 1u);
    const std::string id = std::to_string(game);
    EXPECT_EQ(mGameHeard, (std::vector<std::string>{"15 " + id + " ", "16 " + id + " 5"}));
    EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
}

// The first record of a purchase goes unanswered: the server holds it a while, then cuts the
// answer off.
class StorePurchaseRecordLost : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        std::string routes = kRoadRoutes;
        routes.insert(routes.find('[') + 1, R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 3, "cut": 0},)");
        return routes;
    }
    std::vector<std::string> RecordedTransactions() {
        std::vector<std::string> ids;
        for (const auto& line : mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase")) {
            const size_t at = line.find("&transactionId=");
            ids.push_back(at == std::string::npos ? "" : line.substr(at, line.find('&', at + 1) - at));
        }
        return ids;
    }
    std::string Message() { return Screen().msgView ? Screen().msgView->Message() : std::string(); }
    // The person closes the message by its button and taps Buy Now again: the payment whose record
    // went unanswered is recorded, once more and under the same transaction, without a second
    // payment and without a word of a cancel.
    void BuyAgainRecordsTheSamePayment() {
        ASSERT_NE(Screen().msgView, nullptr);
        Screen().msgView->TapButton(0);
        Screen().buyAction(Index(1));
        ASSERT_TRUE(mLoop.RunUntil([&] {
            return (Granted(1) && Settled()) || (!Message().empty() && Message() != kPurchasing);
        }, 20)) << mLog;
        EXPECT_EQ(Message(), "");
        EXPECT_TRUE(Granted(1));
        EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
        const std::vector<std::string> records = RecordedTransactions();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0], records[1]);
        EXPECT_NE(records[0], "");
        EXPECT_TRUE(mQueue->Transactions().empty());
    }
    static constexpr const char* kPurchasing = "Purchasing item...\n\n\n";
};

// The record fails: the purchase is told as failed, not as cancelled, and its payment stays
// unfinished.
TEST_F(StorePurchaseRecordLost, AFailedRecordIsToldAndBuyNowAgainRecordsThatPayment) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 1 && Message() != kPurchasing; }, 20)) << Message() << mLog;
    EXPECT_EQ(Message(), "Something went wrong. Please try again later.");
    EXPECT_EQ(mQueue->Transactions().size(), 1u);
    EXPECT_FALSE(Granted(1));
    BuyAgainRecordsTheSamePayment();
}

// The person gives up waiting (Cancel) while the record is on its way.
TEST_F(StorePurchaseRecordLost, CancelWhileTheRecordWaitsThenBuyNowAgainRecordsThatPayment) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 1; }, 20)) << mLog;
    EXPECT_EQ(Message(), kPurchasing);
    EXPECT_EQ(mQueue->Transactions().size(), 1u);
    BuyAgainRecordsTheSamePayment();
}

}  // namespace PurchaseRoad

}  // namespace

