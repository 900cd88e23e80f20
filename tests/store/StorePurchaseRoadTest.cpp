// The item screen's purchases end to end: the store screens on the real social core, which
// records purchases with the fake social server, and the platform store simulator under the
// store's own purchase observer. The game listens as listener 0 beside the screens' listener 1.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "store/screens/MTXStoreBars.h"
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
        const std::string bundle = mDir / "bundle";
        ASSERT_TRUE(QZTest::MakeTrustingBundle(bundle, *sDir / "root.pem", R"({"CFBundleVersion": "1.2.0"})"));
        QZTest::WriteFileText(bundle + "/StoreProducts.plist", RoadProducts());
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(QZ_STORE_BUNDLE_DIR))
            if (entry.is_regular_file() && entry.path().filename() != "Info.plist")
                fs::copy_file(entry.path(), fs::path(bundle) / entry.path().filename(), fs::copy_options::skip_existing);
        Launch(true);
    }
    // One run of the program over the test's Documents, with the item screen open or not.
    void Launch(bool openStore) {
        QZ::Platform::SetMainScreenBounds(320, 480);
        QZ::Platform::SetStatusBarOrientation(3);
        const std::string bundle = mDir / "bundle";
        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{bundle, mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mQueue = std::make_unique<QZ::Platform::Store::PaymentQueue>(*mFoundation);
        ASSERT_TRUE(mQueue->LoadScript(Script()).Ok());
        mApp = std::make_unique<QZ::Platform::UI::Application>(*mFoundation);
        mSocial = std::make_unique<QZ::Social::SocialContext>(*mFoundation);
        mSocial->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
        auto user = std::make_shared<QZ::Social::CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = mUid;
        user->m_LangCode = "en";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        QZ::Social::CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        for (std::string* base : {&c.mBases.mProduct, &c.mBases.mDrm, &c.mBases.mZ2e}) *base = mServer->Url("");
        // The purchase events the game hears (15 started, 16 recorded, 17 failed).
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Fdn::Value& data) {
            Hear(QZ::Social::kListenerGame, event, id, data);
            if (data.IsDictionary() && data.GetDictionary().Contains(QZ::Social::kPurchasePayerKey))
                mPayers.push_back(std::to_string(int(event)) + " " + data[QZ::Social::kPurchasePayerKey].String());
            if (event != SocialEvent::kPurchaseStarted && event != SocialEvent::kPurchaseRecorded &&
                event != SocialEvent::kPurchaseFailed)
                return;
            mGameHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " +
                                 (data.IsDictionary() ? data["itemSellId"].String() : std::string()));
        });
        mStore = std::make_unique<QZ::Store::StoreContext>(*mSocial, *mFoundation, *mApp);
        mStore->InstallHooks();
        if (!openStore) return;
        mStore->StoreScreens().OpenStore();
        // What the item screen hears, before it hears it.
        mSocial->VELD_RegisterListener(
            [this](SocialEvent event, int32_t id, const Fdn::Value& data) {
                Hear(QZ::Social::kListenerStoreScreens, event, id, data);
                mStore->StoreScreens().OnStoreEvent(event, id, data);
            },
            QZ::Social::kListenerStoreScreens);
        ASSERT_TRUE(mLoop.RunUntil([&] { return Index(1) >= 0 && Index(5) >= 0 && !Screen().msgView; }, 20)) << mLog;
    }
    virtual std::string Routes() const { return kRoadRoutes; }
    virtual std::string Script() const { return kRoadScript; }
    // The road's routes with the test's own ahead of them (the server answers by the first that matches).
    static std::string RoutesFirst(const std::string& first) {
        std::string routes = kRoadRoutes;
        routes.insert(routes.find('[') + 1, first);
        return routes;
    }
    // A sign-in made afresh is the device's own uid signing in again at the test's server (no
    // game-backend step).
    void SignInByDeviceUid() {
        mSocial->GetController().mBases.mUser = mServer->Url("");
        mSocial->SetSocialAuthEnabled(false);
    }
    // Nothing queued, answered or out.
    bool Idle() {
        QZ::Social::CoreController& c = mSocial->GetController();
        return c.requestsQ.empty() && c.responseQ.empty() && c.NetworkObjectIds().empty();
    }
    void TearDown() override {
        mStore.reset();
        mSocial.reset();
        mQueue.reset();
    }
    // The program ends and starts again over the same Documents.
    void Relaunch(bool openStore) {
        TearDown();
        mApp.reset();
        mFoundation.reset();
        mGameHeard.clear();
        Launch(openStore);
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
    void Hear(int32_t listener, SocialEvent event, int32_t id, const Fdn::Value& data) {
        std::string text = std::to_string(listener) + ":" + std::to_string(int(event));
        for (const char* key : {"transactionId", "resultCode"})
            if (data.IsDictionary() && data.GetDictionary().Contains(key)) {
                text += " " + data[key].String();
                break;
            }
        mHeard.emplace_back(id, text);
    }
    // Every event of the request id on both listeners: "listener:event", with the transaction of a
    // recorded purchase or a failure's result code.
    std::vector<std::string> HeardBy(int32_t id) const {
        std::vector<std::string> heard;
        for (const auto& [heardId, text] : mHeard)
            if (heardId == id) heard.push_back(text);
        return heard;
    }
    // The request ids whose recorded purchase (16) carried the transaction, on either listener.
    std::vector<int32_t> RecordedUnder(const std::string& transaction) const {
        std::vector<int32_t> ids;
        for (const auto& [id, text] : mHeard)
            if (text.size() > transaction.size() && text.compare(1, 4, ":16 ") == 0 &&
                text.compare(text.size() - transaction.size(), transaction.size(), transaction) == 0)
                ids.push_back(id);
        return ids;
    }
    int32_t ScreenRequest() { return mStore->StoreScreens().Controller()->m_currRequestId; }
    // The item list asked of the server, not of the memory: the server answers again.
    int32_t AskTheItemList() {
        mSocial->GetCoreUserInfo()->m_ItemsLastUpdatedTime.reset();
        return mSocial->GetAllStoreItems();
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
    std::vector<std::pair<int32_t, std::string>> mHeard;
    // The game's purchase events with their payer: "event uid".
    std::vector<std::string> mPayers;
    // Who is signed in at the next launch.
    std::string mUid = "u1";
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

// The game and the item screen buy the same item at once: the screen's purchase waits for the
// game's payment to go through, then pays its own; each asker hears its own purchase end once.
TEST_F(StorePurchaseRoad, TheGameAndTheScreenBuyingOneItemTogetherEachPayForItself) {
    const int32_t game = mSocial->PurchaseStoreItem(1);
    Screen().buyAction(Index(1));
    const int32_t screen = ScreenRequest();
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(game).size() == 2 && HeardBy(screen).size() == 2 && Settled(); }, 20))
        << mLog;
    ASSERT_EQ(HeardBy(game)[0], "0:15");
    ASSERT_EQ(HeardBy(screen)[0], "1:15");
    EXPECT_EQ(HeardBy(game)[1].substr(0, 5), "0:16 ");
    EXPECT_EQ(HeardBy(screen)[1].substr(0, 5), "1:16 ");
    EXPECT_NE(HeardBy(game)[1].substr(5), HeardBy(screen)[1].substr(5));
    EXPECT_EQ(Records(1), 2u);
    EXPECT_TRUE(Granted(1));
}

// The first record of a purchase goes unanswered: the server holds it a while, then cuts the
// answer off.
class StorePurchaseRecordLost : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        return RoutesFirst(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 3, "cut": 0},)");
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

// The record fails: the purchase is told as a payment kept for the next try, not as cancelled,
// and its payment stays unfinished.
TEST_F(StorePurchaseRecordLost, AFailedRecordIsToldAndBuyNowAgainRecordsThatPayment) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 1 && Message() != kPurchasing; }, 20)) << Message() << mLog;
    EXPECT_EQ(Message(), "The server did not answer: your payment is kept and will be recorded at your next try.");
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

// The program ends while the item screen's record is on its way; it starts again over the same
// Documents, with the item screen open or not (the game asking for its store at start-up): the
// payment is recorded again for the item screen (heard by it alone when it is open) and finished,
// and the game hears nothing of it in either run.
class StorePaymentAcrossARelaunch : public StorePurchaseRecordLost {
protected:
    void PaymentLeftUnrecordedAtExitIsRecordedForTheScreen(bool openStore) {
        Screen().buyAction(Index(1));
        ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 1; }, 20)) << mLog;
        ASSERT_EQ(mQueue->Transactions().size(), 1u);
        const std::string paid = mQueue->Transactions()[0]->mIdentifier;
        EXPECT_EQ(mGameHeard, std::vector<std::string>{});
        Relaunch(openStore);
        if (!openStore) {
            // The game's start-up asks for its store, which makes the purchase observer.
            mSocial->StartMTXStore();
            mSocial->GetAllStoreItems();
        }
        ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 2 && Settled(); }, 20)) << mLog;
        const std::vector<std::string> records = RecordedTransactions();
        EXPECT_EQ(records[0], records[1]);
        EXPECT_EQ(mGameHeard, std::vector<std::string>{});
        const std::vector<int32_t> under = RecordedUnder(paid);
        if (!openStore) {
            EXPECT_EQ(under, std::vector<int32_t>{});
            return;
        }
        ASSERT_EQ(under.size(), 1u);
        EXPECT_EQ(HeardBy(under[0]), std::vector<std::string>{"1:16 " + paid});
        EXPECT_TRUE(Granted(1));
        EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
    }
};

TEST_F(StorePaymentAcrossARelaunch, RecordedForTheOpenItemScreen) { PaymentLeftUnrecordedAtExitIsRecordedForTheScreen(true); }

TEST_F(StorePaymentAcrossARelaunch, RecordedForTheItemScreenWhileItIsClosed) {
    PaymentLeftUnrecordedAtExitIsRecordedForTheScreen(false);
}

// A payment belongs to its asker: the game (listener 0) or the item screen (listener 1). The first
// asker's record goes unanswered, then the other asker buys the same item: that first payment is
// recorded again and ends at its own asker alone, under a request id nothing else ends, and the
// second asker pays for its own purchase, which ends at it alone.
class StorePaymentOwners : public StorePurchaseRecordLost {
protected:
    // Each transaction of the server's records, in order (the record's own form of the id).
    std::vector<std::string> TransactionsRecorded() {
        std::vector<std::string> ids;
        for (const std::string& field : RecordedTransactions()) {
            const std::string id = field.substr(field.find('=') + 1);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        return ids;
    }
    size_t RecordsOf(const std::string& transaction) {
        const std::vector<std::string> records = RecordedTransactions();
        return size_t(std::count(records.begin(), records.end(), "&transactionId=" + transaction));
    }
    // After the first asker (request `first` on listener `firstListener`) heard its record fail,
    // the second asker's request `second` on `secondListener`.
    void EachPaymentEndsAtItsOwnAsker(int32_t first, int32_t firstListener, int32_t second, int32_t secondListener) {
        const std::string one = std::to_string(firstListener) + ":", two = std::to_string(secondListener) + ":";
        ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(second).size() >= 2 && RecordedTransactions().size() >= 3 && Settled(); }, 20))
            << mLog;
        EXPECT_EQ(HeardBy(first), (std::vector<std::string>{one + "15", one + "17 -1111"}));
        // The second asker's own payment: a second transaction, recorded once, heard by it alone.
        const std::vector<std::string> second16 = HeardBy(second);
        ASSERT_EQ(second16.size(), 2u);
        EXPECT_EQ(second16[0], two + "15");
        ASSERT_EQ(second16[1].substr(0, 5), two + "16 ");
        const std::string own = second16[1].substr(5);
        const std::vector<std::string> transactions = TransactionsRecorded();
        ASSERT_EQ(transactions.size(), 2u);
        const std::string& firstRecord = transactions[0];
        EXPECT_EQ(transactions[1].substr(transactions[1].size() - own.size()), own);
        EXPECT_EQ(RecordsOf(transactions[1]), 1u);
        EXPECT_EQ(RecordsOf(firstRecord), 2u);
        // The first payment, recorded again: heard once, by its own asker, under an id of its own.
        const std::string paid = firstRecord.substr(firstRecord.find('-') + 1);
        const std::vector<int32_t> under = RecordedUnder(paid);
        ASSERT_EQ(under.size(), 1u);
        EXPECT_NE(under[0], first);
        EXPECT_NE(under[0], second);
        EXPECT_EQ(HeardBy(under[0]), std::vector<std::string>{one + "16 " + paid});
        EXPECT_TRUE(mQueue->Transactions().empty());
    }
};

// The game's Store bought the item and its record went unanswered; the item screen's Buy Now then
// credits that payment to the game and buys the screen's own.
TEST_F(StorePaymentOwners, TheGamesUnrecordedPaymentGoesToTheGameWhenTheScreenBuysTheItem) {
    const int32_t game = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(game).size() == 2; }, 20)) << mLog;
    Screen().buyAction(Index(1));
    EachPaymentEndsAtItsOwnAsker(game, QZ::Social::kListenerGame, ScreenRequest(), QZ::Social::kListenerStoreScreens);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
}

// The mirror: the screen's payment went unrecorded, then the game buys the item.
TEST_F(StorePaymentOwners, TheScreensUnrecordedPaymentGoesToTheScreenWhenTheGameBuysTheItem) {
    Screen().buyAction(Index(1));
    const int32_t screen = ScreenRequest();
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(screen).size() == 2; }, 20)) << mLog;
    ASSERT_NE(Screen().msgView, nullptr);
    Screen().msgView->TapButton(0);
    EachPaymentEndsAtItsOwnAsker(screen, QZ::Social::kListenerStoreScreens, mSocial->PurchaseStoreItem(1),
                                 QZ::Social::kListenerGame);
    EXPECT_TRUE(Granted(1));
    EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
}

// A payment belongs to the person who paid: the game's payment made by u1 goes unrecorded, then u2
// is signed in (in that run, or at the next launch): the payment is recorded again under u1's uid,
// and its end names u1.
class StorePaymentPayer : public StorePurchaseRecordLost {
protected:
    // The uid of each record the server was sent.
    std::vector<std::string> RecordUids() {
        std::vector<std::string> uids;
        for (const auto& line : mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase")) {
            const size_t at = line.find("&uid=");
            uids.push_back(at == std::string::npos ? "" : line.substr(at + 5, line.find('&', at + 1) - at - 5));
        }
        return uids;
    }
    void GameBuysAndItsRecordGoesUnanswered() {
        const int32_t game = mSocial->PurchaseStoreItem(1);
        ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(game).size() == 2; }, 20)) << mLog;
        ASSERT_EQ(HeardBy(game)[1], "0:17 -1111");
        EXPECT_EQ(mPayers, std::vector<std::string>{"17 u1"});
        mPayers.clear();
    }
    void RecordedAgainUnderThePayer() {
        ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 2 && Settled(); }, 20)) << mLog;
        EXPECT_EQ(RecordUids(), (std::vector<std::string>{"u1", "u1"}));
        EXPECT_EQ(mPayers, std::vector<std::string>{"16 u1"});
    }
};

TEST_F(StorePaymentPayer, AnotherPersonSignedInBeforeTheServersNextAnswer) {
    GameBuysAndItsRecordGoesUnanswered();
    if (HasFatalFailure()) return;
    mSocial->GetCoreUserInfo()->m_QZUID = "u2";
    AskTheItemList();  // answered: the kept record goes out again
    RecordedAgainUnderThePayer();
}

TEST_F(StorePaymentPayer, AnotherPersonSignedInAtTheNextLaunch) {
    GameBuysAndItsRecordGoesUnanswered();
    if (HasFatalFailure()) return;
    mUid = "u2";
    Relaunch(false);
    mSocial->StartMTXStore();
    mSocial->GetAllStoreItems();
    RecordedAgainUnderThePayer();
}

// The item screen's payment is deferred by the platform store when the program ends; the next
// launch's store settles it at once, before anything of the program asks for the store. However
// the askers file was left, the payment is recorded for the item screen (closed: nobody hears it)
// and finished, never handed to the game; a payment that carries no asker (one of an earlier
// version, its askers file damaged) is recorded and kept unfinished, never handed to the game.
struct FilesLeft {
    const char* mpName;
    const char* mpAskers;  // the askers file's text at the relaunch; null: as the program left it
    bool mbOlderPayment;   // the payment as an earlier version kept it, with no application user name
};

class StoreDeferredAcrossARelaunch : public StorePurchaseRoad, public ::testing::WithParamInterface<FilesLeft> {
protected:
    std::string Script() const override { return mScript; }
    std::string mScript = R"({"key": "receipt-key-1",
 "products": {"com.qz.mtx.1": {"outcome": "deferred", "settleAfter": 600}}})";
};

TEST_P(StoreDeferredAcrossARelaunch, RecordedForTheItemScreenNeverForTheGame) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] {
        const auto transactions = mQueue->Transactions();
        return transactions.size() == 1 && transactions[0]->mState == QZ::Platform::Store::TransactionState::kDeferred;
    }, 20)) << mLog;
    TearDown();
    mApp.reset();
    mFoundation.reset();
    const std::string state = mDir / QZ::Platform::Store::PaymentQueue::kStateFile;
    const std::string askers = mDir / QZ::Store::MTXTransObserver::kAskersFile;
    ASSERT_NE(QZTest::ReadFileText(askers).find("\"paying\""), std::string::npos);
    if (GetParam().mpAskers) {
        ASSERT_TRUE(QZTest::WriteFileText(askers, GetParam().mpAskers));
    }
    if (GetParam().mbOlderPayment) {
        std::string text = QZTest::ReadFileText(state);
        const size_t at = text.find("\"applicationUsername\"");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, text.find('\n', at) + 1 - at);
        ASSERT_TRUE(QZTest::WriteFileText(state, text));
    }
    mScript = R"({"key": "receipt-key-1", "products": {"com.qz.mtx.1": {"outcome": "purchased"}}})";
    mGameHeard.clear();
    Launch(false);
    mLoop.RunUntil([&] { return !mQueue->Transactions().empty() && !mQueue->Transactions()[0]->mIdentifier.empty(); }, 20);
    // The game's start-up asks for its store, which makes the purchase observer.
    mSocial->StartMTXStore();
    mSocial->GetAllStoreItems();
    ASSERT_TRUE(mLoop.RunUntil([&] {
        const auto& c = mSocial->GetController();
        return Records(1) == 1 && c.requestsQ.empty() && c.responseQ.empty() && mSocial->IsStoreItemOwned(1);
    }, 20)) << mLog;
    EXPECT_EQ(mGameHeard, std::vector<std::string>{});
    EXPECT_EQ(mQueue->Transactions().size(), GetParam().mbOlderPayment ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreDeferredAcrossARelaunch,
    ::testing::Values(FilesLeft{"AsLeft", nullptr, false}, FilesLeft{"AskersGarbage", "{\"askers\": [tru", false},
                      FilesLeft{"AskersEmpty", "", false}, FilesLeft{"OlderPaymentAskersGarbage", "garbage", true}),
    [](const ::testing::TestParamInfo<FilesLeft>& info) { return std::string(info.param.mpName); });

// How the social server's answer to a payment's record decides the payment: only its clear no (a
// 4xx other than 401, 408 and 429; a result code below zero) finishes it, told as refused. "Try
// later" (401, 408, 429), a 5xx and an answer that cannot be read keep it, told as kept once (401
// below, with its sign-in): the
// first two records get that answer, each record again waits for another request's answer (never
// its own), and the third is recorded and heard once.
struct RecordAnswer {
    const char* mpName;
    const char* mpRoute;  // the members of the first records' route
    bool mbKept;
};

class StoreRecordAnswers : public StorePurchaseRoad, public ::testing::WithParamInterface<RecordAnswer> {
protected:
    std::string Routes() const override {
        return RoutesFirst(std::string(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 2, )") + GetParam().mpRoute + "},");
    }
    size_t Heard(const std::string& text) const {
        return size_t(std::count_if(mHeard.begin(), mHeard.end(), [&](const auto& heard) { return heard.second == text; }));
    }
};

TEST_P(StoreRecordAnswers, OnlyTheServersClearNoFinishesAPayment) {
    QZ::Social::CoreController& c = mSocial->GetController();
    const int32_t game = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(game).size() == 2; }, 20)) << mLog;
    ASSERT_EQ(mQueue->Transactions().size(), GetParam().mbKept ? 1u : 0u) << HeardBy(game)[1];
    if (!GetParam().mbKept) {
        EXPECT_EQ(mSocial->GetRequestEnd(game), QZ::Social::RequestEnd::kRefused);
        EXPECT_NE(HeardBy(game)[1], "0:17 -1111");
        EXPECT_EQ(Records(1), 1u);
        return;
    }
    const std::string paid = mQueue->Transactions()[0]->mIdentifier;
    EXPECT_EQ(HeardBy(game)[1], "0:17 -1111");
    EXPECT_EQ(mSocial->GetRequestEnd(game), QZ::Social::RequestEnd::kNoAnswer);
    for (size_t records = 2; records <= 3; ++records) {
        // Not recorded again at its own failure: nothing queued, nothing out.
        EXPECT_TRUE(c.requestsQ.empty() && c.responseQ.empty());
        EXPECT_EQ(Records(1), records - 1);
        const int32_t list = AskTheItemList();
        ASSERT_TRUE(mLoop.RunUntil([&] {
            return Records(1) == records && !HeardBy(list).empty() && c.requestsQ.empty() && c.responseQ.empty() &&
                   c.NetworkObjectIds().empty();
        }, 20)) << mLog;
    }
    ASSERT_TRUE(mLoop.RunUntil([&] { return Settled(); }, 20)) << mLog;
    EXPECT_EQ(RecordedUnder(paid).size(), 1u);
    // Told kept once, however many records went unanswered.
    EXPECT_EQ(Heard("0:17 -1111"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StoreRecordAnswers,
    ::testing::Values(
        RecordAnswer{"TooManyRequests", R"("status": 429, "body": "")", true},
        RecordAnswer{"RequestTimeout", R"("status": 408, "body": "")", true},
        RecordAnswer{"ServiceUnavailable", R"("status": 503, "body": "")", true},
        RecordAnswer{"HtmlPage", R"("headers": {"Content-Type": "text/html"}, "body": "<html><body>Sign in to the network</body></html>")", true},
        RecordAnswer{"NotJson", R"("body": "resultCode=0")", true},
        RecordAnswer{"BadRequest", R"("status": 400, "body": "")", false},
        RecordAnswer{"Forbidden", R"("status": 403, "body": "{\"message\": \"Receipt does not hold\"}")", false},
        RecordAnswer{"NotFound", R"("status": 404, "body": "")", false},
        RecordAnswer{"Conflict", R"("status": 409, "body": "")", false},
        RecordAnswer{"Gone", R"("status": 410, "body": "")", false},
        RecordAnswer{"ResultCode", R"("body": "{\"resultCode\": -2}")", false}),
    [](const ::testing::TestParamInfo<RecordAnswer>& info) { return std::string(info.param.mpName); });

// A record answered 401 (the server does not know the sign-in now): the person who paid is
// signed in afresh once, and the record goes again as that sign-in ends, not at its first answer.
// Answered 401 again it stays kept, told kept once, with no second sign-in; the server's next
// answer records it.
class StoreRecordUnauthorized : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        return RoutesFirst(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 2, "status": 401, "body": ""},
 {"path": "/user/api/iphone/getLatestUid", "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"uid\": \"u1\", \"isAnon\": true, \"byPass\": false}"},)");
    }
};

TEST_F(StoreRecordUnauthorized, OneFreshSignInThenTheRecordOnceMore) {
    SignInByDeviceUid();
    const int32_t game = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(game).size() == 2 && Records(1) == 2 && Idle(); }, 20))
        << mServer->Log() << "\nheard: " << HeardBy(game).size();
    EXPECT_EQ(HeardBy(game)[1], "0:17 -1111");
    ASSERT_EQ(mQueue->Transactions().size(), 1u);
    const std::string paid = mQueue->Transactions()[0]->mIdentifier;
    // Record, sign-in, record: in that order on the server.
    const std::vector<std::string> order = mServer->Logged("REQUEST GET /");
    std::vector<std::string> steps;
    for (const std::string& line : order)
        if (line.find("recordPurchase") != std::string::npos) steps.push_back("record");
        else if (line.find("getLatestUid") != std::string::npos) steps.push_back("sign-in");
    EXPECT_EQ(steps, (std::vector<std::string>{"record", "sign-in", "record"})) << mServer->Log();
    EXPECT_EQ(mSocial->GetRequestEnd(game), QZ::Social::RequestEnd::kNoAnswer);

    const int32_t list = AskTheItemList();
    ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 3 && !HeardBy(list).empty() && Settled(); }, 20)) << mLog;
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/iphone/getLatestUid").size(), 1u);
    EXPECT_EQ(RecordedUnder(paid).size(), 1u);
    EXPECT_EQ(std::count_if(mHeard.begin(), mHeard.end(), [](const auto& heard) { return heard.second == "0:17 -1111"; }),
              1);
}

// Another person's record answered 401 signs nobody in (the person here is not its payer) and
// does not use up the fresh sign-in the signed-in person's own record gets: u1's record goes
// unanswered, u2 signs in, u1's record goes again and is answered 401, then u2 buys and her
// record is answered 401 too: one sign-in, hers, then both records once more.
class StoreRecordUnauthorizedOfAnotherPayer : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        return RoutesFirst(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "", "stall": 3, "cut": 0},
 {"path": "/drm/api/iphone/recordPurchase", "times": 2, "status": 401, "body": ""},
 {"path": "/user/api/iphone/getLatestUid", "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"uid\": \"u2\", \"isAnon\": true, \"byPass\": false}"},)");
    }
};

TEST_F(StoreRecordUnauthorizedOfAnotherPayer, TheSignedInPayersRecordStillGetsItsSignIn) {
    SignInByDeviceUid();
    const int32_t ann = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(ann).size() == 2 && Idle(); }, 20)) << mLog;
    ASSERT_EQ(HeardBy(ann)[1], "0:17 -1111");
    mSocial->GetCoreUserInfo()->m_QZUID = "u2";
    const int32_t list = AskTheItemList();
    ASSERT_TRUE(mLoop.RunUntil([&] { return !HeardBy(list).empty() && Records(1) == 2 && Idle(); }, 20)) << mServer->Log();
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/iphone/getLatestUid").size(), 0u);

    const int32_t kim = mSocial->PurchaseStoreItem(5);
    ASSERT_TRUE(mLoop.RunUntil([&] {
        return Records(5) == 2 && Records(1) == 3 && Settled() && Idle();
    }, 20)) << mServer->Log() << "\nheard: " << HeardBy(kim).size();
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/iphone/getLatestUid").size(), 1u);
    EXPECT_EQ(HeardBy(kim).front(), "0:15");
    EXPECT_EQ(HeardBy(kim)[1], "0:17 -1111");
}

// The game's payment whose record went unanswered is recorded again at the server's next answer,
// slowly; the game buys the item meanwhile: its Buy waits on that record and ends with its outcome
// (recorded, the same transaction), never told cancelled, and nothing is paid twice.
class StoreBuyWhileRecordedAgain : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        return RoutesFirst(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "", "stall": 3, "cut": 0},
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "receipt": true, "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 2},)");
    }
};

TEST_F(StoreBuyWhileRecordedAgain, TheBuyEndsWithThatRecordsOutcome) {
    const int32_t first = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(first).size() == 2; }, 20)) << mLog;
    ASSERT_EQ(HeardBy(first)[1], "0:17 -1111");
    const std::string paid = mQueue->Transactions().at(0)->mIdentifier;
    const int32_t list = AskTheItemList();
    ASSERT_TRUE(mLoop.RunUntil([&] { return !HeardBy(list).empty() && Records(1) == 2; }, 20)) << mLog;
    const int32_t again = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(again).size() == 2 && Settled(); }, 20)) << mLog;
    EXPECT_EQ(HeardBy(again), (std::vector<std::string>{"0:15", "0:16 " + paid}));
    EXPECT_EQ(RecordedUnder(paid), std::vector<int32_t>{again});
    EXPECT_EQ(Records(1), 2u);
}

// The same, but the record sent again is answered before the product of the game's Buy is looked
// up (the platform store answers lookups slowly): the Buy, made while that record was under way,
// ends with its outcome all the same, and pays nothing. Were the lookup to answer first, the Buy
// would wait on the record as above: either way one payment.
class StoreBuyWhileRecordedAgainLookedUpSlowly : public StorePurchaseRoad {
protected:
    std::string Routes() const override {
        return RoutesFirst(R"(
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "", "stall": 3, "cut": 0},
 {"path": "/drm/api/iphone/recordPurchase", "times": 1, "receipt": true, "headers": {"Content-Type": "application/json"},
  "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 2},)");
    }
    std::string Script() const override {
        std::string script = kRoadScript;
        script.insert(script.rfind('}'), R"(, "productsRequest": {"delay": 5})");
        return script;
    }
};

TEST_F(StoreBuyWhileRecordedAgainLookedUpSlowly, TheBuyEndsWithThatRecordsOutcome) {
    // The core's log tells when a lookup answered.
    mFoundation->Log().SetDebugEnabled(true);
    const int32_t first = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(first).size() == 2; }, 30)) << mLog;
    ASSERT_EQ(HeardBy(first)[1], "0:17 -1111");
    const std::string paid = mQueue->Transactions().at(0)->mIdentifier;
    AskTheItemList();
    ASSERT_TRUE(mLoop.RunUntil([&] { return Records(1) == 2; }, 20)) << mLog;
    // A purchase's lookup of its one product answered.
    const auto lookedUp = [&] {
        const std::string line = "nValid Products: 1 ::";
        size_t count = 0;
        for (size_t at = mLog.find(line); at != std::string::npos; at = mLog.find(line, at + 1)) ++count;
        return count;
    };
    const size_t lookups = lookedUp();
    const int32_t again = mSocial->PurchaseStoreItem(1);
    // Ended, and the Buy's own lookup answered: it buys nothing then either.
    ASSERT_TRUE(mLoop.RunUntil([&] { return HeardBy(again).size() == 2 && lookedUp() > lookups && Settled(); }, 30))
        << mLog;
    EXPECT_EQ(HeardBy(again), (std::vector<std::string>{"0:15", "0:16 " + paid}));
    EXPECT_EQ(RecordedUnder(paid), std::vector<int32_t>{again});
    EXPECT_EQ(Records(1), 2u);
    EXPECT_TRUE(mQueue->Transactions().empty());
}

// Both items have content, and the server takes each install's request without ever answering it;
// the social transfer limit is cut to 2 s.
class StoreInstallUnanswered : public StorePurchaseRoad {
protected:
    void SetUp() override {
        StorePurchaseRoad::SetUp();
        if (HasFatalFailure()) return;
        mSocial->GetController().dTransferLimit = 2;
    }
    std::string Routes() const override {
        std::string routes = kRoadRoutes;
        const std::string empty = R"(\"size\": 0)";
        for (size_t at; (at = routes.find(empty)) != std::string::npos;) routes.replace(at, empty.size(), R"(\"size\": 100)");
        routes.insert(routes.find('[') + 1, R"(
 {"path": "/product/api/core/getDownloadItemUrl", "body": "{\"resultCode\": 0}", "stall": 600},)");
        return routes;
    }
    std::string Script() const override {
        std::string script = kRoadScript;
        script.insert(script.rfind('}'), R"(, "restore": {"owned": ["com.qz.mtx.1", "com.qz.mtx.5"]})");
        return script;
    }
    std::string Message() { return Screen().msgView ? Screen().msgView->Message() : std::string(); }
    size_t InstallsAsked() { return mServer->Logged("REQUEST GET /product/api/core/getDownloadItemUrl").size(); }
};

// A lone install without an answer fails with its message once its limit is past; the item stays
// bought, to be installed again.
TEST_F(StoreInstallUnanswered, AnInstallWithoutAnAnswerFailsWithItsMessage) {
    Screen().buyAction(Index(1));
    ASSERT_TRUE(mLoop.RunUntil([&] { return InstallsAsked() == 1; }, 20)) << mLog;
    EXPECT_EQ(Message(), "Installing item...\n\n\n");
    ASSERT_TRUE(mLoop.RunUntil([&] { return Message() != "Installing item...\n\n\n"; }, 20)) << mLog;
    EXPECT_EQ(Message(), "Something went wrong. Please try again later.");
    Screen().msgView->TapButton(0);
    EXPECT_EQ(Screen().msgView, nullptr);
    EXPECT_EQ(Info().getItemStatus(1), QZ::Store::kItemBought);
}

// A restore whose installs get no answer goes on with the next item after each one's limit, and
// ends counting none installed.
TEST_F(StoreInstallUnanswered, ARestoreGoesOnPastAnInstallWithoutAnAnswer) {
    Screen().navBar->restoreItemsAction();
    ASSERT_TRUE(mLoop.RunUntil([&] { return InstallsAsked() == 1; }, 20)) << mLog;
    EXPECT_EQ(Message(), "Installing restored item 1 of 2\n\n\n");
    ASSERT_TRUE(mLoop.RunUntil([&] { return InstallsAsked() == 2; }, 20)) << Message() << mLog;
    ASSERT_TRUE(mLoop.RunUntil([&] { return Message().rfind("Restore finished", 0) == 0; }, 20)) << Message();
    EXPECT_EQ(Message().rfind("Restore finished: 0 of 2 items installed.\nNot installed: ", 0), 0u) << Message();
    ASSERT_EQ(Screen().msgView->ButtonTitleAtIndex(0), "Dismiss");
}

}  // namespace PurchaseRoad

}  // namespace

