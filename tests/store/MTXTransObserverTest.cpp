// The purchase observer on the platform store simulator, driven by the social core's double.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/storekit/PaymentQueue.h"
#include "store/observer/MTXTransObserver.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Store;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Social::CoreRequestKind;
using QZ::Social::MTXProduct;
using Events = std::vector<std::string>;

// com.qz.mtx.1 to 14 exist; 1 to 3 sell, 4 is cancelled by the user, 5 is an invalid payment and
// 6 settles after 5 seconds; the user owns 1 to 3.
const char kScript[] = R"({"key": "receipt-key-1",
 "products": {"com.qz.mtx.1": {"outcome": "purchased"}, "com.qz.mtx.2": {"outcome": "purchased"},
              "com.qz.mtx.3": {"outcome": "purchased"}, "com.qz.mtx.4": {"outcome": "failed", "code": 2},
              "com.qz.mtx.5": {"outcome": "failed", "code": 3},
              "com.qz.mtx.6": {"outcome": "deferred", "settle": "purchased", "settleAfter": 5}},
 "restore": {"owned": ["com.qz.mtx.1", "com.qz.mtx.2", "com.qz.mtx.3"]}})";

// The core double with the listener each request id reaches: the game (0) unless bound, as the
// core binds the ids it hands out for another listener.
struct BindingCore final : QZTest::FakeSocialCore {
    int32_t ListenerOfRequest(int32_t requestId) const override {
        const auto bound = mBound.find(requestId);
        return bound != mBound.end() ? bound->second : QZ::Social::kListenerGame;
    }
    int32_t NewRequestIdFor(int32_t listenerId) override {
        mBound[mNextId] = listenerId;
        return mNextId++;
    }
    // The item shop's purchase under `requestId`.
    void ShopPurchase(int32_t requestId, int32_t sellId) {
        mBound[requestId] = QZ::Social::kListenerStoreScreens;
        Purchase(requestId, sellId);
    }
    std::map<int32_t, int32_t> mBound;
    int32_t mNextId = 500;
};

std::string ProductsPlist() {
    std::string plist = R"(<?xml version="1.0"?><plist version="1.0"><dict>)";
    for (int id = 1; id <= 14; ++id)
        plist += "<key>com.qz.mtx." + std::to_string(id) + "</key><dict><key>title</key><string>Item " +
                 std::to_string(id) + "</string><key>description</key><string>About " + std::to_string(id) +
                 "</string><key>price</key><real>" + std::to_string(id) + ".99</real><key>currency</key><string>" +
                 (id == 3 ? "EUR" : "USD") + "</string></dict>";
    return plist + "</dict></plist>";
}

struct Store {
    QZTest::TempDir mDir;
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<PaymentQueue> mQueue;
    std::unique_ptr<BindingCore> mCore;

    explicit Store(const char* script = kScript) {
        mkdir((mDir / "bundle").c_str(), 0700);
        QZTest::WriteFileText(mDir / "bundle/StoreProducts.plist", ProductsPlist());
        mLoop.UseVirtualClock(1767000000);
        Relaunch(script);
    }
    // A new run over the same Documents: the store keeps its unfinished transactions.
    void Relaunch(const char* script) {
        mCore.reset();
        mQueue.reset();
        mFoundation.reset();
        mFoundation = std::make_unique<FoundationContext>(
            mLoop, QZ::Platform::Foundation::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mQueue = std::make_unique<PaymentQueue>(*mFoundation);
        if (script) {
            EXPECT_TRUE(mQueue->LoadScript(script).Ok());
        }
        mCore = std::make_unique<BindingCore>();
        mCore->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
    }
    ~Store() {
        mCore.reset();
        mQueue.reset();
    }
    std::shared_ptr<MTXProduct> Add(int sellId, bool free = false, int packSize = 0) {
        auto product = std::make_shared<MTXProduct>();
        product->m_iSellId = sellId;
        product->m_Title = "Catalogue " + std::to_string(sellId);
        product->m_ProdIdentifier = "com.qz.mtx." + std::to_string(sellId);
        product->m_bFreeItem = free;
        product->m_iPackSize = packSize;
        product->m_CurrencySymbol = "$";
        product->m_LocalCurrency = "USD";
        mCore->mCatalogue[std::to_string(sellId)] = product;
        return product;
    }
    size_t Unfinished() const { return mQueue->Transactions().size(); }
    Events Run() {
        mLoop.Advance(1);
        return mCore->TakeEvents();
    }
};

TEST(MTXTransObserver, LocalisesPaidItemsAndDropsThoseTheStoreDoesNotKnow) {
    Store store;
    store.Add(1);
    store.Add(3);
    store.Add(2, true);
    store.Add(99);
    auto freeUnknown = store.Add(98, true);
    store.mCore->LocaliseCatalogue(5);
    EXPECT_EQ(store.Run(), (Events{"7 5"}));
    const auto& catalogue = store.mCore->mCatalogue;
    EXPECT_FALSE(catalogue.count("99"));
    EXPECT_EQ(store.mCore->mRemovedFromLists, (std::vector<int32_t>{99}));
    EXPECT_EQ(catalogue.at("1")->m_Title, "Item 1");
    EXPECT_EQ(catalogue.at("1")->m_Desc, "About 1");
    EXPECT_DOUBLE_EQ(catalogue.at("1")->m_dItemPrice, 1.99);
    EXPECT_EQ(catalogue.at("3")->m_LocalCurrency, "EUR");
    EXPECT_EQ(catalogue.at("3")->m_CurrencySymbol, "\xe2\x82\xac");
    // Free items never reach the store and stay as they were.
    EXPECT_EQ(catalogue.at("2")->m_Title, "Catalogue 2");
    EXPECT_EQ(catalogue.at("98"), freeUnknown);
    EXPECT_EQ(freeUnknown->m_dItemPrice, 0);
    EXPECT_EQ(freeUnknown->m_CurrencySymbol, "$");
    EXPECT_EQ(freeUnknown->m_LocalCurrency, "USD");

    // A catalogue of free items only is delivered at once, without an observer.
    Store free;
    free.Add(2, true);
    free.mCore->LocaliseCatalogue(6);
    EXPECT_EQ(free.mCore->TakeEvents(), (Events{"7 6"}));
    EXPECT_FALSE(free.mCore->mObserver);
}

TEST(MTXTransObserver, AFailedProductsRequestStillEndsItsOperation) {
    Store store(R"({"key": "k", "productsRequest": {"fail": 0}})");
    auto product = store.Add(1);
    store.mCore->LocaliseCatalogue(3);
    EXPECT_EQ(store.Run(), (Events{"7 3"}));
    EXPECT_EQ(product->m_Title, "Catalogue 1");
    EXPECT_EQ(product->m_dItemPrice, 0);
    store.mCore->Purchase(4, 1);
    EXPECT_EQ(store.Run(), (Events{"17 4 itemSellId=1,resultCode=-4444"}));
    EXPECT_EQ(store.Unfinished(), 0u);
}

TEST(MTXTransObserver, PurchasesThatFailBeforeTheServer) {
    struct Case {
        int sellId;
        bool cancelAll;
        Events events;
    };
    const Case cases[] = {
        {99, false, {"17 7 itemSellId=99,resultCode=-4444"}},              // unknown to the store
        {1, true, {"17 7 itemSellId=1,resultCode=-3333"}},                 // cancel-all before paying
        {4, false, {"15 7", "17 7 itemSellId=4,resultCode=-3333"}},        // the user's cancel
        {5, false, {"15 7", "17 7 itemSellId=5,resultCode=-4444"}},        // code 3
    };
    for (const Case& c : cases) {
        Store store;
        store.Add(c.sellId);
        store.mCore->Purchase(7, c.sellId);
        if (c.cancelAll) store.mCore->CancelAll();
        EXPECT_EQ(store.Run(), c.events) << c.sellId;
        EXPECT_TRUE(store.mCore->mQueued.empty());
        EXPECT_EQ(store.Unfinished(), 0u) << c.sellId;
    }
}

TEST(MTXTransObserver, APurchaseIsFinishedOnlyOnceItsRecordIsAnswered) {
    Store store;
    auto product = store.Add(1);
    product->m_dItemPrice = 0.99;
    store.mCore->Purchase(8, 1);
    EXPECT_EQ(store.Run(), (Events{"15 8"}));
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    const auto record = store.mCore->mQueued[0];
    EXPECT_EQ(record.mKind, CoreRequestKind::kRecordPurchase);
    EXPECT_EQ(record.mRequestId, 8);
    EXPECT_EQ(record.mPurchase.mSellId, 1);
    EXPECT_DOUBLE_EQ(record.mPurchase.mPrice, 0.99);
    EXPECT_EQ(record.mPurchase.mLocalCurrency, "USD");
    // The receipt is the "%@" text of the store's bytes, which the store's own check accepts.
    const auto tx = store.mQueue->Transactions().at(0);
    EXPECT_EQ(record.mPurchase.mTransactionId, tx->mIdentifier);
    EXPECT_EQ(record.mPurchase.mReceipt, QZ::Platform::Foundation::Value(tx->mReceipt).Describe());
    EXPECT_TRUE(PaymentQueue::VerifyReceipt(tx->mReceipt, "receipt-key-1"));
    for (const auto& line : store.mCore->mLog)
        EXPECT_EQ(line.find(record.mPurchase.mReceipt), std::string::npos) << line;

    store.mCore->SendQueued();
    store.mLoop.Advance(1);
    EXPECT_EQ(store.Unfinished(), 1u) << "waits for the record's answer";
    store.mCore->AnswerRecord(0, true);
    EXPECT_EQ(store.mCore->TakeEvents(), (Events{"16 8 sellId=1 granted=1 transactionId=" + tx->mIdentifier}));
    EXPECT_EQ(store.Unfinished(), 0u);
}

// The records queued so far as "request id:sell id".
Events ObserverRecords(const Store& store) {
    Events records;
    for (const auto& record : store.mCore->mQueued)
        records.push_back(std::to_string(record.mRequestId) + ":" + std::to_string(record.mPurchase.mSellId));
    return records;
}

// A double tap asks twice for one item: one payment and one record, for the first request; the
// second hears that it was refused. Asked again in the same turn or after the payment went out.
TEST(MTXTransObserver, APaymentUnderWayRefusesAnotherForItsProduct) {
    for (const bool sameTurn : {true, false}) {
        Store store;
        store.Add(1);
        store.mCore->Purchase(8, 1);
        Events events = sameTurn ? Events{} : store.Run();
        store.mCore->Purchase(9, 1);
        for (const auto& event : store.Run()) events.push_back(event);
        EXPECT_EQ(events, (Events{"15 8", "17 9 itemSellId=1,resultCode=-3333"})) << sameTurn;
        EXPECT_EQ(ObserverRecords(store), Events{"8:1"}) << sameTurn;
        EXPECT_EQ(store.Unfinished(), 1u) << sameTurn;

        // Once its record is answered, the product can be paid for again.
        store.mCore->SendQueued();
        store.mCore->AnswerRecord(0, true);
        store.mCore->TakeEvents();
        store.mCore->Purchase(10, 1);
        EXPECT_EQ(store.Run(), Events{"15 10"}) << sameTurn;
        EXPECT_EQ(ObserverRecords(store), Events{"10:1"}) << sameTurn;
    }
}

// Purchases of different items close together: each payment, failure and record goes to the
// request that asked for it, with its own item.
TEST(MTXTransObserver, OverlappingPurchasesReportToTheirOwnRequests) {
    Store store;
    for (int sellId : {1, 4, 2}) store.Add(sellId);
    store.mCore->Purchase(8, 1);
    store.mCore->Purchase(9, 4);  // the user cancels this one
    store.mCore->Purchase(10, 2);
    Events events = store.Run();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events{"15 10", "15 8", "15 9", "17 9 itemSellId=4,resultCode=-3333"}));
    EXPECT_EQ(ObserverRecords(store), (Events{"8:1", "10:2"}));
}

TEST(MTXTransObserver, ARelaunchRecordsAnUnrecordedPurchaseUnderItsOwnSellId) {
    Store store;
    store.Add(3);
    store.mCore->Purchase(8, 3);
    store.Run();
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    const std::string transactionId = store.mCore->mQueued[0].mPurchase.mTransactionId;

    // Killed before the record went out; the next run has no catalogue yet and another item current.
    store.Relaunch(nullptr);
    store.mCore->mCurrentPurchase.mSellId = 1;
    store.mCore->CheckMTXController();
    store.mLoop.Advance(1);
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    EXPECT_EQ(store.mCore->mQueued[0].mPurchase.mTransactionId, transactionId);
    EXPECT_EQ(store.mCore->mQueued[0].mPurchase.mSellId, 3);
    EXPECT_EQ(store.mCore->mQueued[0].mPurchase.mPrice, 0);
    store.mCore->SendQueued();
    store.mCore->AnswerRecord(0, true);
    EXPECT_EQ(store.Unfinished(), 0u);
}

TEST(MTXTransObserver, ABackgroundPurchaseIsReportedOnceAfterTheForegroundHook) {
    Store store;
    store.Add(6);
    store.mCore->Purchase(9, 6);
    EXPECT_EQ(store.Run(), (Events{"15 9"}));
    store.mCore->EnterBackground();
    store.mLoop.Advance(10);
    EXPECT_TRUE(store.mCore->mQueued.empty());
    EXPECT_EQ(store.Unfinished(), 1u);
    store.mCore->EnterForeground();
    store.mCore->EnterForeground();
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    EXPECT_EQ(store.mCore->mQueued[0].mPurchase.mSellId, 6);

    // A products answer in the background waits for the foreground.
    store.Add(5);
    store.mCore->EnterBackground();
    store.mCore->Purchase(11, 5);
    EXPECT_TRUE(store.Run().empty());
    store.mCore->EnterForeground();
    EXPECT_EQ(store.mCore->TakeEvents(), (Events{"15 11"}));
    EXPECT_EQ(store.Run(), (Events{"17 11 itemSellId=5,resultCode=-4444"}));
}

TEST(MTXTransObserver, BackgroundRestoreCallbacksRunInTheirOrder) {
    Store store;
    for (int id : {1, 2, 3}) store.Add(id);
    store.mCore->EnterBackground();
    store.mCore->Restore(18);
    EXPECT_TRUE(store.Run().empty());
    EXPECT_TRUE(store.mCore->mQueued.empty());
    EXPECT_EQ(store.Unfinished(), 3u);
    // The three items first, then the end of the restore, which finds them outstanding.
    store.mCore->EnterForeground();
    EXPECT_EQ(store.mCore->mQueued.size(), 3u);
    EXPECT_TRUE(store.mCore->TakeEvents().empty());
    EXPECT_EQ(store.Unfinished(), 0u);
}

TEST(MTXTransObserver, RestoresEachItemWithItsOwnReceipt) {
    Store store;
    for (int id : {1, 2, 3}) store.Add(id);
    store.mCore->Restore(12);
    EXPECT_TRUE(store.Run().empty());
    ASSERT_EQ(store.mCore->mQueued.size(), 3u);
    EXPECT_EQ(store.mCore->mTotalRestored, 3);
    for (int i = 0; i < 3; ++i) {
        const auto& record = store.mCore->mQueued[size_t(i)];
        EXPECT_EQ(record.mKind, CoreRequestKind::kRecordRestoredPurchase);
        EXPECT_EQ(record.mPurchase.mSellId, i + 1);
        EXPECT_NE(record.mPurchase.mReceipt.find("636f6d2e 717a2e6d 74782e" + std::to_string(31 + i)), std::string::npos)
            << record.mPurchase.mReceipt;
    }
    EXPECT_NE(store.mCore->mQueued[0].mPurchase.mTransactionId, store.mCore->mQueued[1].mPurchase.mTransactionId);
    EXPECT_EQ(store.Unfinished(), 0u);
    store.mCore->SendQueued();
    for (size_t i = 0; i < 3; ++i) store.mCore->AnswerRecord(i, true);
    EXPECT_EQ(store.mCore->TakeEvents(), (Events{"19 12"}));

    // Nothing to restore, or nothing the catalogue knows: an empty list.
    Store none(R"({"key": "k"})");
    none.mCore->Restore(13);
    EXPECT_EQ(none.Run(), (Events{"19 13 [0]"}));
    Store unknown;
    unknown.mCore->Restore(14);
    EXPECT_EQ(unknown.Run(), (Events{"19 14 [0]"}));
    EXPECT_TRUE(unknown.mCore->mQueued.empty());
}

TEST(MTXTransObserver, ARestoreCutShortByAnItemThatDoesNotFit) {
    Store store;
    store.mCore->mFreeSpace = 10000;
    store.Add(1, false, 10000);  // exactly the free space: fits
    store.Add(2, false, 10001);
    store.Add(3, false, 10);
    store.mCore->Restore(15);
    EXPECT_EQ(store.Run(), (Events{"20 15 itemSellId=1,resultCode=-8888", "20 15 itemSellId=1,resultCode=-5555"}));
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    const std::string first = store.mCore->mQueued[0].mPurchase.mTransactionId;
    store.mCore->SendQueued();
    EXPECT_EQ(store.mCore->TakeEvents(), (Events{"dropped 35 " + first}));
    EXPECT_EQ(store.Unfinished(), 0u);
}

TEST(MTXTransObserver, NewItemsBadgeCountsValidItemsUpToTen) {
    Store store;
    std::vector<std::string> twelve;
    for (int id = 1; id <= 12; ++id) twelve.push_back("com.qz.mtx." + std::to_string(id));
    store.mCore->ValidateNewItems(16, twelve, {});
    EXPECT_EQ(store.Run(), (Events{"31 16 10"}));

    store.mCore->ValidateNewItems(17, {"com.qz.mtx.1", "com.qz.mtx.2", "com.qz.mtx.3", "com.qz.mtx.77"},
                                  {"com.qz.mtx.20", "com.qz.mtx.21"});
    EXPECT_EQ(store.Run(), (Events{"31 17 5"}));
    EXPECT_EQ(store.mCore->mPendingNew->size(), 5u);
    EXPECT_FALSE(store.mCore->mPendingFree);
}


// The server refuses a payment's record (its first, or its retry after one went unanswered): the
// payment is finished with the store, nothing records it again, not even after a relaunch, and the
// product's next purchase pays anew.
TEST(MTXTransObserver, ARefusedRecordFinishesItsPaymentAndTheNextPurchasePaysAnew) {
    for (const bool unansweredFirst : {false, true}) {
        Store store;
        store.Add(1);
        store.mCore->Purchase(8, 1);
        EXPECT_EQ(store.Run(), Events{"15 8"});
        ASSERT_EQ(store.mCore->mQueued.size(), 1u);
        const std::string refused = store.mCore->mQueued[0].mPurchase.mTransactionId;
        store.mCore->SendQueued();
        QZ::Social::IMTXTransObserver& observer = *store.mCore->mObserver;
        if (unansweredFirst) {
            observer.transactionRecordFailed(refused);
            observer.retryUnrecorded();
            store.mCore->SendQueued();
        }
        observer.transactionRecordRefused(refused);
        EXPECT_EQ(store.Unfinished(), 0u) << unansweredFirst;
        observer.retryUnrecorded();
        store.mCore->Purchase(9, 1);
        EXPECT_EQ(store.Run(), Events{"15 9"}) << unansweredFirst;
        ASSERT_EQ(store.mCore->mQueued.size(), 1u) << unansweredFirst;
        EXPECT_EQ(store.mCore->mQueued[0].mRequestId, 9);
        EXPECT_NE(store.mCore->mQueued[0].mPurchase.mTransactionId, refused);
        const auto ofRefused = [&](const QZTest::FakeSocialCore::QueuedRecord& record) {
            return record.mPurchase.mTransactionId == refused;
        };
        EXPECT_EQ(std::count_if(store.mCore->mSent.begin(), store.mCore->mSent.end(), ofRefused), unansweredFirst ? 2 : 1);
        EXPECT_EQ(store.Unfinished(), 1u);

        store.Relaunch(kScript);
        store.mCore->CheckMTXController();
        store.mLoop.Advance(1);
        ASSERT_EQ(store.mCore->mQueued.size(), 1u) << "the new payment alone";
        EXPECT_NE(store.mCore->mQueued[0].mPurchase.mTransactionId, refused);
    }
}

// The records queued so far as "sell id:listener of its request id".
Events RecordListeners(const Store& store) {
    Events records;
    for (const auto& record : store.mCore->mQueued)
        records.push_back(std::to_string(record.mPurchase.mSellId) + ":" +
                          std::to_string(store.mCore->ListenerOfRequest(record.mRequestId)));
    std::sort(records.begin(), records.end());
    return records;
}

// Payments the program ends before their records were answered are delivered again at the next
// launch, each recorded for the asker that paid for it under a request id of its own: the item
// shop's never reaches the game, also when its payment went through in the background or settles
// only under the next run. Each payment carries its asker itself, so without a usable askers file
// (none, or a damaged one, kept aside) each still goes to its own asker, and nothing else of the
// store's state is lost.
TEST(MTXTransObserver, APaymentDeliveredAgainAfterARelaunchGoesToItsOwnAsker) {
    using QZ::Store::MTXTransObserver;
    struct Case {
        const char* askers;  // the askers file's text at the relaunch; nullptr: as kept, "": none
        bool background;
        bool settled;  // the item shop's payment went through before the program ended
        Events records;
    };
    const Case cases[] = {
        {nullptr, false, true, {"2:0", "6:1"}},
        {nullptr, true, true, {"2:0", "6:1"}},
        {nullptr, false, false, {"2:0", "6:1"}},
        {"", false, true, {"2:0", "6:1"}},
        {"{\"askers\": ", false, true, {"2:0", "6:1"}},
        {"{\"askers\": [6]}", false, true, {"2:0", "6:1"}},
    };
    for (const Case& c : cases) {
        const std::string name = (c.askers ? c.askers : "kept") + std::string(c.settled ? "" : ", unsettled");
        Store store;
        store.Add(2);
        store.Add(6);
        // The item shop pays for 6 (it settles after 5 s), the game for 2.
        store.mCore->ShopPurchase(8, 6);
        store.mCore->Purchase(9, 2);
        store.Run();
        if (c.background) store.mCore->EnterBackground();
        store.mLoop.Advance(c.settled ? 10 : 1);
        ASSERT_EQ(store.Unfinished(), 2u) << name;

        const std::string askers = store.mDir / MTXTransObserver::kAskersFile;
        if (c.askers && !*c.askers) std::remove(askers.c_str());
        else if (c.askers) QZTest::WriteFileText(askers, c.askers);
        store.Relaunch(kScript);
        store.mCore->CheckMTXController();
        store.mLoop.Advance(10);
        EXPECT_EQ(RecordListeners(store), c.records) << name;
        EXPECT_TRUE(store.mCore->TakeEvents().empty()) << name;
        for (const auto& record : store.mCore->mQueued) EXPECT_GE(record.mRequestId, 500) << name;
        if (c.askers && *c.askers) {
            EXPECT_TRUE(std::filesystem::exists(askers + ".damaged")) << name;
        }

        // Recorded: finished, and nothing is delivered or kept for the next launch.
        store.mCore->SendQueued();
        for (size_t i = 0; i < 2; ++i) store.mCore->AnswerRecord(i, true);
        EXPECT_EQ(store.Unfinished(), 0u) << name;
        EXPECT_EQ(QZTest::ReadFileText(askers).find("sellId"), std::string::npos) << name;
        store.Relaunch(kScript);
        store.mCore->CheckMTXController();
        store.mLoop.Advance(1);
        EXPECT_TRUE(store.mCore->mQueued.empty()) << name;
    }
}

// Once the social server answers again, each payment whose record went unanswered is recorded
// again, once, under a new request id reaching its own asker; a record still out is not sent twice.
TEST(MTXTransObserver, PaymentsWhoseRecordWentUnansweredAreRecordedAgainOnceOnTheirAskersPath) {
    Store store;
    for (int id : {1, 2, 3}) store.Add(id);
    store.mCore->ShopPurchase(8, 1);
    store.mCore->Purchase(9, 2);
    store.mCore->Purchase(10, 3);
    store.Run();
    ASSERT_EQ(store.mCore->mQueued.size(), 3u);
    std::map<int32_t, std::string> transactions;
    for (const auto& record : store.mCore->mQueued) transactions[record.mPurchase.mSellId] = record.mPurchase.mTransactionId;
    store.mCore->SendQueued();
    QZ::Social::IMTXTransObserver& observer = *store.mCore->mObserver;
    observer.transactionRecordFailed(transactions[1]);
    observer.transactionRecordFailed(transactions[2]);
    observer.retryUnrecorded();
    observer.retryUnrecorded();
    EXPECT_EQ(RecordListeners(store), (Events{"1:1", "2:0"}));
    for (const auto& record : store.mCore->mQueued) {
        EXPECT_GE(record.mRequestId, 500);
        EXPECT_EQ(record.mPurchase.mTransactionId, transactions[record.mPurchase.mSellId]);
    }
    EXPECT_TRUE(store.mCore->TakeEvents().empty());
    store.mCore->SendQueued();
    for (size_t i = 0; i < 5; ++i) store.mCore->AnswerRecord(i, true);
    EXPECT_EQ(store.Unfinished(), 0u);
}

// The item shop's payment whose record went unanswered; its asker buys the product again (request
// 11) and the server answers again while the product is looked up: the retry leaves the payment to
// that purchase. The payment's transaction.
std::string KeptPaymentLeftToItsAskersPurchase(Store& store) {
    store.Add(1);
    store.mCore->ShopPurchase(8, 1);
    store.Run();
    EXPECT_EQ(store.mCore->mQueued.size(), 1u);
    if (store.mCore->mQueued.empty()) return {};
    const std::string transaction = store.mCore->mQueued.front().mPurchase.mTransactionId;
    store.mCore->SendQueued();
    QZ::Social::IMTXTransObserver& observer = *store.mCore->mObserver;
    observer.transactionRecordFailed(transaction);
    store.mCore->ShopPurchase(11, 1);
    observer.retryUnrecorded();
    EXPECT_TRUE(store.mCore->mQueued.empty());
    return transaction;
}

// That purchase records the payment itself, once, without paying.
TEST(MTXTransObserver, ARetryLeavesAPaymentToItsAskersPurchaseUnderWay) {
    Store store;
    const std::string transaction = KeptPaymentLeftToItsAskersPurchase(store);
    store.Run();
    ASSERT_EQ(store.mCore->mQueued.size(), 1u);
    EXPECT_EQ(store.mCore->mQueued.front().mRequestId, 11);
    EXPECT_EQ(store.mCore->mQueued.front().mPurchase.mTransactionId, transaction);
    EXPECT_EQ(store.Unfinished(), 1u);
}

// That purchase ends before paying (its asker's Cancel, or everything cancelled):
// the payment the retry left to it is recorded again then, under an id nobody waits on.
TEST(MTXTransObserver, APaymentLeftToAPurchaseThatEndsUnpaidIsRecordedAgain) {
    const std::function<void(QZ::Social::IMTXTransObserver&)> ends[] = {
        [](QZ::Social::IMTXTransObserver& observer) { observer.endWait(11); },
        [](QZ::Social::IMTXTransObserver& observer) { observer.setM_PurchaseState(2); },
    };
    for (const auto& end : ends) {
        Store store;
        const std::string transaction = KeptPaymentLeftToItsAskersPurchase(store);
        end(*store.mCore->mObserver);
        store.Run();
        ASSERT_EQ(store.mCore->mQueued.size(), 1u);
        EXPECT_GE(store.mCore->mQueued.front().mRequestId, 500);
        EXPECT_EQ(store.mCore->mQueued.front().mPurchase.mTransactionId, transaction);
        EXPECT_EQ(store.Unfinished(), 1u);
    }
}

// A recorded payment is finished with the platform store before its asker is forgotten: a program
// ending between the two never leaves a payment of no known asker.
TEST(MTXTransObserver, ARecordedPaymentIsFinishedBeforeItsAskerIsForgotten) {
    struct Witness final : QZ::Platform::Store::TransactionObserver {
        std::string mAskersPath;
        std::vector<std::string> mAskersAtFinish;
        void RemovedTransactions(PaymentQueue&, const std::vector<QZ::Platform::Store::TransactionPtr>& removed) override {
            for (const auto& transaction : removed)
                mAskersAtFinish.push_back(QZTest::ReadFileText(mAskersPath).find(transaction->mIdentifier) != std::string::npos
                                              ? "kept"
                                              : "forgotten");
        }
    } witness;
    Store store;
    witness.mAskersPath = store.mDir / QZ::Store::MTXTransObserver::kAskersFile;
    store.mQueue->AddTransactionObserver(&witness);
    store.Add(1);
    store.mCore->ShopPurchase(8, 1);
    store.Run();
    store.mCore->SendQueued();
    store.mCore->AnswerRecord(0, true);
    EXPECT_EQ(witness.mAskersAtFinish, std::vector<std::string>{"kept"});
    EXPECT_EQ(QZTest::ReadFileText(witness.mAskersPath).find("sellId"), std::string::npos);
    store.mQueue->RemoveTransactionObserver(&witness);
}

// One asker's Cancel ends its own purchase or restore only, whichever the core asked for last.
TEST(MTXTransObserver, AnAskersCancelEndsOnlyItsOwnPurchaseOrRestore) {
    const auto sorted = [](Events events) {
        std::sort(events.begin(), events.end());
        return events;
    };
    for (const bool lastCancelled : {true, false}) {
        // Two purchases looking their products up; the item shop's was asked last.
        Store store;
        store.Add(1);
        store.Add(2);
        store.mCore->Purchase(8, 1);
        store.mCore->ShopPurchase(9, 2);
        store.mCore->mObserver->endWait(lastCancelled ? 9 : 8);
        // The core's current purchase reads as cancelled only when it is the one cancelled.
        EXPECT_EQ(store.mCore->mObserver->m_PurchaseState(), lastCancelled ? 2 : 1);
        EXPECT_EQ(sorted(store.Run()), sorted(lastCancelled ? Events{"15 8", "17 9 itemSellId=2,resultCode=-3333"}
                                                    : Events{"15 9", "17 8 itemSellId=1,resultCode=-3333"}));
        EXPECT_EQ(ObserverRecords(store), Events{lastCancelled ? "8:1" : "9:2"});
    }
    {
        // The item shop's purchase waits for the game's payment of the product when its asker
        // cancels it: it ends once that payment went through, and pays nothing.
        Store store;
        store.Add(6);
        store.mCore->Purchase(8, 6);
        EXPECT_EQ(store.Run(), Events{"15 8"});
        store.mCore->ShopPurchase(9, 6);
        EXPECT_TRUE(store.Run().empty());
        store.mCore->mObserver->endWait(9);
        store.mLoop.Advance(10);
        EXPECT_EQ(store.mCore->TakeEvents(), Events{"17 9 itemSellId=6,resultCode=-3333"});
        EXPECT_EQ(ObserverRecords(store), Events{"8:6"});
        EXPECT_EQ(store.Unfinished(), 1u);
    }
    {
        // A restore is cancelled after a purchase was asked for: the restore records nothing and
        // ends under its own id; the purchase goes on (and its payment is cancelled by the user).
        Store store;
        for (int id : {1, 2, 3, 4}) store.Add(id);
        store.mCore->Restore(12);
        store.mCore->Purchase(13, 4);
        store.mCore->mObserver->endWait(12);
        EXPECT_EQ(sorted(store.Run()), sorted({"15 13", "17 13 itemSellId=4,resultCode=-3333", "20 12 itemSellId=4,resultCode=-5555"}));
        EXPECT_TRUE(store.mCore->mQueued.empty());
        EXPECT_EQ(store.Unfinished(), 0u);
    }
}

// The game and the item shop buy one product together and the first payment fails: the purchase
// waiting behind it then pays for itself, and each asker hears its own purchase start and end once.
TEST(MTXTransObserver, APurchaseWaitingBehindAFailedPaymentPaysForItself) {
    Store store;
    store.Add(4);
    store.mCore->Purchase(8, 4);
    store.mCore->ShopPurchase(9, 4);
    EXPECT_EQ(store.Run(), (Events{"15 8", "17 8 itemSellId=4,resultCode=-3333", "15 9", "17 9 itemSellId=4,resultCode=-3333"}));
    EXPECT_EQ(store.Unfinished(), 0u);
}

}  // namespace
