// The store side of the social core: the catalogue's lists and answers through ProcessResponse,
// then end to end against the fake server with the store simulator and the store's own purchase
// observer: the catalogue cache, purchases with their receipts, restores, item downloads and the
// "mtxprods" file.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/storekit/PaymentQueue.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "store/observer/MTXTransObserver.h"
#include "tests/net/lib/CertScript.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/VirtualCore.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::FoundationPaths;
using QZ::Platform::Foundation::Value;
using CoreStoreHeard = std::vector<std::string>;

const std::string kStoreData = QZ_TEST_DATA_DIR "/social/store/";

std::string CoreStoreReadText(const std::string& path) {
    const auto bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

Value CoreStoreDict(std::initializer_list<std::pair<const char*, Value>> members) {
    Dictionary dictionary;
    for (const auto& [key, value] : members) dictionary.Set(key, value);
    return Value(std::move(dictionary));
}

std::string SellIds(const Value& list) {
    std::string text;
    for (const Value& item : list.GetArray()) {
        const auto product = item.As<MTXProduct>(MTXProduct::kClassName);
        text += (text.empty() ? "" : " ") + std::to_string(product->m_iSellId) + (product->m_bItemNew ? "*" : "");
    }
    return text;
}

// The answers on a bare context (no platform store), on the virtual clock.
struct Answers : QZTest::VirtualCore {
    Answers() {
        context->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            events.push_back(int(event));
            ids.push_back(id);
            payloads.push_back(data);
        });
        context->GetCoreUserInfo()->m_QZUID = "u1";
        context->GetCoreUserInfo()->m_iHWID = 5;
    }
    void Process(CoreRequestKind kind, int id, const std::string& text, int itemSellId = 0) {
        Dictionary record;
        record.Set("state", std::to_string(int(kind)));
        record.Set("requestId", std::to_string(id));
        record.Set("moduleId", "0");
        record.Set("itemSellId", std::to_string(itemSellId));
        record.Set("response", text);
        context->ProcessResponse(record);
    }
    // The event delivered last, after the delayed ones had their pass.
    Value Last(int event) {
        loop.Advance(0.2);
        for (size_t i = events.size(); i-- > 0;)
            if (events[i] == event) return payloads[i];
        ADD_FAILURE() << "no event " << event;
        return Value();
    }
    std::vector<std::string> Queued() {
        std::vector<std::string> kinds;
        for (const auto& record : controller().requestsQ)
            kinds.push_back(record.Get("currState").String() + ":" + record.Get("requestId").String());
        return kinds;
    }

    std::vector<int> events;
    std::vector<int> ids;
    std::vector<Value> payloads;
};

TEST(CoreStore, CatalogueListsByMode) {
    Answers a;
    // The catalogue answer to "all", with no platform store: the list comes at once.
    const int all = a.context->GetAllStoreItems();
    EXPECT_EQ(a.Queued(), (std::vector<std::string>{"26:" + std::to_string(all)}));
    a.controller().requestsQ.clear();
    a.Process(CoreRequestKind::kGetAvailableItems, all, CoreStoreReadText(kStoreData + "catalogue12.json"));
    EXPECT_EQ(SellIds(a.Last(7)), "1 2 3 4 5 6 7 8 9 10 11 12");
    EXPECT_FALSE(a.context->HasPaidStoreItems() && a.context->IsMTXStoreSupported());
    const auto& catalogue = a.context->GetStoreCatalogue();
    EXPECT_EQ(catalogue.at("2")->m_ProdIdentifier.value_or(""), "com.qz.mtx.2");
    EXPECT_EQ(catalogue.at("2")->m_BinPack->size(), 22u);
    EXPECT_EQ(catalogue.at("3")->m_iPackSize, 300);
    EXPECT_TRUE(catalogue.at("3")->m_bDownlodable);
    EXPECT_EQ(catalogue.at("1")->m_LocalCurrency.value_or(""), "USD");
    // Every product was new to the module: each is a badge of its categories and of "new".
    EXPECT_EQ(a.context->GetNewBadgeCount(), 12);
    EXPECT_EQ(a.context->CategoryBadges("12"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(a.context->GetCategoryBadgeCount("2"), 3);

    // Categories match by substring: "3,12" is listed for "1"; the asked category's badges go
    // when another is asked.
    const struct {
        const char* mCategory;
        const char* mListed;
    } byCategory[] = {{"1", "1* 2"}, {"2", "2 3* 4 5*"}, {"", "1* 2 3* 4 5* 6 7 8* 9* 10 11 12"}};
    for (const auto& row : byCategory) {
        const int id = a.context->GetStoreItemsByCategory(Value(std::string(row.mCategory)));
        EXPECT_TRUE(a.controller().requestsQ.empty()) << row.mCategory;  // fresh, same language
        EXPECT_EQ(SellIds(a.Last(7)), row.mListed) << row.mCategory;
        EXPECT_EQ(a.ids.back(), id);
    }
    EXPECT_FALSE(a.context->CategoryBadges("1").has_value());
    EXPECT_FALSE(a.context->CategoryBadges("2").has_value());
    EXPECT_EQ(a.context->CategoryBadges("5")->size(), 7u);

    // Newest: the ten newest (equal dates in catalogue order, an undated one last), listed in
    // catalogue order; new when released under 15 days ago.
    a.context->GetNewStoreItems();
    EXPECT_EQ(SellIds(a.Last(7)), "1* 2 3* 4 5* 6 7 8* 10 11");

    // Owned: an owned answer whose first sell id is unknown; the list of granted ones (their new
    // marks as the last list left them). Owned ids stay out of the revoked text.
    a.Process(CoreRequestKind::kGetPurchasedItemsSellIds, 40,
              R"({"resultCode": 0, "sellIds": [{"sellId": 99}, {"sellId": 3}, {"sellId": 5}]})");
    EXPECT_EQ(a.controller().mRevokedSellIds, "");
    a.context->GetOwnedStoreItems();
    EXPECT_EQ(SellIds(a.Last(7)), "3* 5*");
    EXPECT_TRUE(a.context->IsStoreItemOwned(2));  // free
    EXPECT_TRUE(a.context->IsStoreItemOwned(3));
    EXPECT_FALSE(a.context->IsStoreItemOwned(1));
    EXPECT_FALSE(a.context->IsStoreItemOwned(99));

    // Revoked: kind 33 carries the text, which is emptied once sent.
    a.Process(CoreRequestKind::kGetRevokedItemsSellIds, 41, R"({"resultCode": 0, "sellIds": [{"sellId": 3}]})");
    ASSERT_EQ(a.Queued(), (std::vector<std::string>{"33:41"}));
    EXPECT_NE(a.controller().requestsQ.front().Get("url").String().find("&sellIds=3"), std::string::npos);
    EXPECT_EQ(a.controller().mRevokedSellIds, "");
    EXPECT_FALSE(a.context->IsStoreItemOwned(3));
    a.controller().requestsQ.clear();

    // A language change or an old catalogue asks the server again.
    a.context->GetCoreUserInfo()->m_LangCode = "fr";
    a.context->GetAllStoreItems();
    EXPECT_EQ(a.controller().requestsQ.size(), 1u);
    a.controller().requestsQ.clear();
    a.context->GetAllStoreItems();
    EXPECT_TRUE(a.controller().requestsQ.empty());
    a.loop.Advance(3601);
    a.context->GetAllStoreItems();
    EXPECT_EQ(a.controller().requestsQ.size(), 1u);
}

TEST(CoreStore, StoreAnswers) {
    Answers a;
    a.Process(CoreRequestKind::kGetAvailableItems, 1, CoreStoreReadText(kStoreData + "catalogue12.json"));
    a.loop.Advance(0.2);

    // Badge counts: new ids are those the catalogue lacks, at most 10; without a store at once.
    std::string ids;
    for (int id = 100; id < 112; ++id) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    a.Process(CoreRequestKind::kGetBadgeCount, 2, R"({"resultCode": 0, "sellId": [1, )" + ids + "]}");
    EXPECT_EQ(a.Last(31).String(), "10");
    a.Process(CoreRequestKind::kGetBadgeCount, 3, R"({"resultCode": 0, "sellId": [1, 2]})");
    EXPECT_EQ(a.Last(31).String(), "0");
    a.Process(CoreRequestKind::kGetBadgeCount, 4, R"({"resultCode": -10001})");
    EXPECT_EQ(a.Last(32).String(), "-10001");

    // Categories: only those a product names stay, with their badge counts and images.
    a.Process(CoreRequestKind::kGetMTXGameCategories, 5,
              R"({"resultCode": 0, "gameCategoryData": [{"categoryId": 2, "title": "Kits", "imageOn": "aGk="},)"
              R"( {"categoryId": 9, "title": "None"}, "junk", {"categoryId": 12, "title": "Twelve"}]})");
    const Value categories = a.Last(29);
    ASSERT_EQ(categories.GetArray().size(), 2u);
    const auto kits = categories.GetArray()[0].As<MTXCategory>(MTXCategory::kClassName);
    EXPECT_EQ(kits->m_Title.value_or(""), "Kits");
    EXPECT_EQ(kits->m_BadgesCount, 3);
    EXPECT_EQ(*kits->m_SelImgData, (Bytes{'h', 'i'}));
    EXPECT_FALSE(kits->m_RegImgData.has_value());

    // A download URL answer without URLs: 13 with -9999, nothing queued; with one, kind 13.
    a.Process(CoreRequestKind::kGetDownloadItemUrl, 6, R"({"resultCode": 0, "infoData": {"fileURL": []}})", 2);
    EXPECT_EQ(a.Last(13).Describe(), CoreStoreDict({{"itemSellId", "2"}, {"resultCode", "-9999"}}).Describe());
    EXPECT_TRUE(a.controller().requestsQ.empty());
    a.Process(CoreRequestKind::kGetDownloadItemUrl, 7,
              R"({"resultCode": 0, "infoData": {"fileSize": 22, "fileURL": ["https://cdn.example/p.zip"]}})", 2);
    ASSERT_EQ(a.Queued(), (std::vector<std::string>{"13:7"}));
    EXPECT_EQ(a.controller().requestsQ.front().Get("url").String(), "https://cdn.example/p.zip");
    a.controller().requestsQ.clear();
    // An item answered as JSON: its Base64 pack.
    a.Process(CoreRequestKind::kDownloadItem, 8, R"({"resultCode": 0, "binaryPack": "aGk="})", 2);
    EXPECT_EQ(a.Last(12).Describe(), CoreStoreDict({{"content", Bytes{'h', 'i'}}, {"itemSellId", "2"}}).Describe());
    a.Process(CoreRequestKind::kDownloadItem, 9, R"({"resultCode": -5})", 2);
    EXPECT_EQ(a.Last(13).Describe(), CoreStoreDict({{"itemSellId", "2"}, {"resultCode", "-5"}}).Describe());

    // A failed catalogue answer empties it and forgets its language.
    a.Process(CoreRequestKind::kGetAvailableItems, 10, R"({"resultCode": -20000})");
    EXPECT_EQ(a.Last(8).String(), "-20000");
    EXPECT_TRUE(a.context->GetStoreCatalogue().empty());
    a.context->GetAllStoreItems();
    EXPECT_EQ(a.controller().requestsQ.size(), 1u);
}

TEST(CoreStore, DeviceFactsAndLaunchLinks) {
    EXPECT_EQ(SocialContext::CountedFreeSpace(5242879), 0u);
    EXPECT_EQ(SocialContext::CountedFreeSpace(5242880), 5242880u);
    EXPECT_EQ(SocialContext::CountedFreeSpace(uint64_t(1) << 40), uint64_t(1) << 40);

    Answers a;
    a.controller().dMaxEventsCache = 100;
    EXPECT_FALSE(a.context->HandleOpenURL("qz77://open?other=1"));
    EXPECT_TRUE(a.context->HandleOpenURL("qz77://open?nimbusLaunch=1&nimbusLaunchSourceAppProdId=55"));
    const auto& tracked = a.context->GetCoreUserInfo()->m_TrackingData;
    ASSERT_TRUE(tracked.has_value());
    bool found = false;
    for (const auto& [key, event] : tracked->Entries())
        if (event["eventType"].String() == "20004") {
            found = true;
            EXPECT_EQ(event["eventKeyType01"].String(), "15");
            EXPECT_EQ(event["eventValue01"].String(), "");
            EXPECT_EQ(event["eventKeyType02"].String(), "12");
            EXPECT_EQ(event["eventValue02"].String(), "55");
        }
    EXPECT_TRUE(found);

    // Progress in 64 bits, from this transfer and the bytes before its resume.
    a.Process(CoreRequestKind::kGetAvailableItems, 1, CoreStoreReadText(kStoreData + "catalogue12.json"));
    auto& product = *a.context->GetStoreCatalogue().at("4");
    product.m_iPackSize = 40000000;
    CoreController& c = a.controller();
    c.mItemSellId = 4;
    c.mLastSentKind = CoreRequestKind::kDownloadItem;
    c.mDownload.mReceivedBytes = 20000000;
    c.mDownload.mBuffer = Bytes(10000000);
    EXPECT_EQ(a.context->GetDownloadProgressPercent(4), 75);
    EXPECT_EQ(a.context->GetDownloadProgressPercent(5), 0);
    product.m_iPackSize = 0;
    EXPECT_EQ(a.context->GetDownloadProgressPercent(4), 0);
    c.mDownload.mBuffer.reset();
}

// --- End to end ---------------------------------------------------------------------------------

// com.qz.mtx.1 (0.99), .3 and .5 sell, .4 is cancelled by the user; 1, 4 and 5 are owned.
const char kScript[] = R"({"key": "receipt-key-1",
 "products": {"com.qz.mtx.1": {"outcome": "purchased"}, "com.qz.mtx.3": {"outcome": "purchased"},
              "com.qz.mtx.4": {"outcome": "failed", "code": 2}, "com.qz.mtx.5": {"outcome": "purchased"}},
 "restore": {"owned": ["com.qz.mtx.1", "com.qz.mtx.4", "com.qz.mtx.5"]}})";

std::string ProductsPlist() {
    std::string plist = R"(<?xml version="1.0"?><plist version="1.0"><dict>)";
    for (int id = 1; id <= 5; ++id)
        plist += "<key>com.qz.mtx." + std::to_string(id) + "</key><dict><key>title</key><string>Store " +
                 std::to_string(id) + "</string><key>description</key><string>About " + std::to_string(id) +
                 "</string><key>price</key><real>" + (id == 1 ? std::string("0.99") : std::to_string(id) + ".49") +
                 "</real><key>currency</key><string>USD</string></dict>";
    return plist + "</dict></plist>";
}

class CoreStoreServer : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem", R"({"CFBundleVersion": "1.2.0"})"));
        QZTest::WriteFileText(mDir / "bundle/StoreProducts.plist", ProductsPlist());
        Launch();
    }
    // A run over the same Documents.
    void Launch(bool withStore = true) {
        mSocial.reset();
        mQueue.reset();
        mFoundation = std::make_unique<FoundationContext>(mLoop, FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mQueue = std::make_unique<QZ::Platform::Store::PaymentQueue>(*mFoundation);
        ASSERT_TRUE(mQueue->LoadScript(kScript).Ok());
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        if (withStore) mSocial->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        user->m_LangCode = "en";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        for (std::string* base : {&c.mBases.mProduct, &c.mBases.mDrm, &c.mBases.mZ2e})
            *base = mServer.Url("");
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
            mData.push_back(data);
            if (event == SocialEvent::kPurchaseRecorded) mUnfinishedAt16.push_back(mQueue->Transactions().size());
        });
    }
    bool Heard(const std::string& heard) const { return std::find(mHeard.begin(), mHeard.end(), heard) != mHeard.end(); }
    bool Wait(const std::string& heard) {
        return mLoop.RunUntil([&] { return Heard(heard); }, 20);
    }
    Value DataOf(const std::string& heard) {
        const auto at = std::find(mHeard.begin(), mHeard.end(), heard);
        return at == mHeard.end() ? Value() : mData[size_t(at - mHeard.begin())];
    }
    std::vector<std::string> Logged(const std::string& prefix) const { return mServer.Logged(prefix); }
    // The query of a logged request line.
    static Dictionary Query(const std::string& line) { return QZTest::ParsedQuery(line.substr(line.find(' ', 8) + 1)); }
    void LoadCatalogue() {
        const int id = mSocial->GetAllStoreItems();
        ASSERT_TRUE(Wait("7 " + std::to_string(id))) << mLog;
    }

    QZTest::TempDir mDir;
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key", kStoreData + "routes.json",
                                 "receipt-key-1"};
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<QZ::Platform::Store::PaymentQueue> mQueue;
    std::unique_ptr<SocialContext> mSocial;
    CoreStoreHeard mHeard;
    std::vector<Value> mData;
    std::vector<size_t> mUnfinishedAt16;
    std::string mLog;
};

TEST_F(CoreStoreServer, TheCatalogueComesFromMemoryWithinTheCacheTime) {
    LoadCatalogue();
    // Localised by the platform store.
    EXPECT_DOUBLE_EQ(mSocial->GetStoreCatalogue().at("1")->m_dItemPrice, 0.99);
    EXPECT_EQ(mSocial->GetStoreCatalogue().at("1")->m_Title.value_or(""), "Store 1");
    const int again = mSocial->GetAllStoreItems();
    // Delivered after the id was returned.
    EXPECT_TRUE(std::find(mHeard.begin(), mHeard.end(), "7 " + std::to_string(again)) == mHeard.end());
    EXPECT_TRUE(Wait("7 " + std::to_string(again)));
    EXPECT_EQ(Logged("REQUEST GET /product/api/core/getAvailableItems").size(), 1u);
    mSocial->GetCoreUserInfo()->m_LangCode = "fr";
    EXPECT_TRUE(Wait("7 " + std::to_string(mSocial->GetAllStoreItems())));
    const auto asked = Logged("REQUEST GET /product/api/core/getAvailableItems");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(Query(asked[1]).Get("langCode").String(), "fr");
}

TEST_F(CoreStoreServer, PurchasesAreRecordedWithTheirOwnReceipts) {
    LoadCatalogue();

    // A free item: kind 30 with an empty receipt.
    const int free = mSocial->PurchaseStoreItem(2);
    ASSERT_TRUE(Wait("16 " + std::to_string(free)));
    auto recorded = Logged("REQUEST GET /drm/api/iphone/recordPurchase");
    ASSERT_EQ(recorded.size(), 1u);
    Dictionary query = Query(recorded[0]);
    EXPECT_EQ(query.Get("sellId").String(), "2");
    EXPECT_EQ(query.Get("receipt").String(), "");
    EXPECT_EQ(query.Get("restore").String(), "false");
    EXPECT_EQ(DataOf("16 " + std::to_string(free))["granted"].String(), "1");

    // A paid one at 0.99: price 99 and the signed receipt, which the server checks; the
    // transaction is finished only after the answer was reported.
    const int paid = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(Wait("16 " + std::to_string(paid))) << mLog;
    EXPECT_TRUE(Wait("15 " + std::to_string(paid)));
    recorded = Logged("REQUEST GET /drm/api/iphone/recordPurchase");
    ASSERT_EQ(recorded.size(), 2u);
    query = Query(recorded[1]);
    EXPECT_EQ(query.Get("price").String(), "99");
    EXPECT_EQ(query.Get("currency").String(), "USD");
    EXPECT_EQ(query.Get("receipt").String().front(), '<');
    const Value granted = DataOf("16 " + std::to_string(paid));
    EXPECT_EQ(granted["itemSellId"].String(), "1");
    EXPECT_EQ(granted["granted"].String(), "1");
    EXPECT_EQ(granted["receipt"].String(), query.Get("receipt").String());
    EXPECT_EQ("1-" + granted["transactionId"].String(), query.Get("transactionId").String());
    ASSERT_EQ(mUnfinishedAt16.size(), 2u);
    EXPECT_EQ(mUnfinishedAt16[1], 1u);
    EXPECT_EQ(mQueue->Transactions().size(), 0u);
    EXPECT_TRUE(mSocial->IsStoreItemOwned(1));

    // Refused by the server: 17 with its code, saying the record was refused and naming the
    // transaction; the transaction is finished all the same.
    const int refused = mSocial->PurchaseStoreItem(3);
    ASSERT_TRUE(Wait("17 " + std::to_string(refused)));
    const Value told = DataOf("17 " + std::to_string(refused));
    EXPECT_EQ(told["itemSellId"].String(), "3");
    EXPECT_EQ(told["resultCode"].String(), "-10512");
    EXPECT_EQ(told[kPurchaseRecordRefusedKey].String(), "1");
    EXPECT_FALSE(told[kPurchaseTransactionKey].String().empty());
    EXPECT_EQ(told[kPurchaseAskerKey].String(), "0");
    EXPECT_TRUE(mLoop.RunUntil([&] { return mQueue->Transactions().empty(); }, 5));

    // Cancelled by the user, unknown to the catalogue.
    const int cancelled = mSocial->PurchaseStoreItem(4);
    ASSERT_TRUE(Wait("17 " + std::to_string(cancelled)));
    EXPECT_EQ(DataOf("17 " + std::to_string(cancelled))["resultCode"].String(), "-3333");
    EXPECT_EQ(DataOf("17 " + std::to_string(cancelled))["itemSellId"].String(), "4");
    const int unknown = mSocial->PurchaseStoreItem(42);
    ASSERT_TRUE(Wait("17 " + std::to_string(unknown)));
    EXPECT_EQ(DataOf("17 " + std::to_string(unknown)).Describe(),
              CoreStoreDict({{"itemSellId", "42"}, {"resultCode", "-4444"}, {kPurchaseAskerKey, "0"}}).Describe());
}

TEST_F(CoreStoreServer, ARestoreRecordsEachOwnedItem) {
    LoadCatalogue();
    // Three owned items recorded, then 19 with the list.
    const int restore = mSocial->RestoreStoreItems();
    ASSERT_TRUE(Wait("19 " + std::to_string(restore))) << mLog;
    const Value restored = DataOf("19 " + std::to_string(restore));
    ASSERT_TRUE(restored.IsArray());
    std::vector<std::string> sellIds;
    for (const Value& item : restored.GetArray()) sellIds.push_back(item["itemSellId"].String());
    std::sort(sellIds.begin(), sellIds.end());
    EXPECT_EQ(sellIds, (std::vector<std::string>{"1", "4", "5"}));
    for (const auto& line : Logged("REQUEST GET /drm/api/iphone/recordPurchase")) {
        if (Query(line).Get("restore").String() != "true") continue;
        EXPECT_EQ(Query(line).Get("receipt").String().front(), '<');
    }
}

// A restore given up while its records wait to be sent sends none of them: the core asks its own
// store observer before each one.
TEST_F(CoreStoreServer, ACancelledRestoreSendsNoRecords) {
    LoadCatalogue();
    CoreController& c = mSocial->GetController();
    const int restore = mSocial->RestoreStoreItems();
    c.StopMTXTimer();
    const auto queued = [&] {
        return std::count_if(c.requestsQ.begin(), c.requestsQ.end(), [](const Dictionary& record) {
            return record.Get("currState").IntValue() == int(CoreRequestKind::kRecordRestoredPurchase);
        });
    };
    ASSERT_TRUE(mLoop.RunUntil([&] { return queued() == 3; }, 20)) << mLog;
    mSocial->CancelCoreRequest(restore);
    c.StartMTXTimer();
    ASSERT_TRUE(mLoop.RunUntil(
        [&] { return c.requestsQ.empty() && !c.GetNetworkObject(restore) && c.responseQ.empty(); }, 20));
    for (const auto& line : Logged("REQUEST GET /drm/api/iphone/recordPurchase"))
        EXPECT_NE(Query(line).Get("restore").String(), "true") << line;
    EXPECT_EQ(std::count(mHeard.begin(), mHeard.end(), "19 " + std::to_string(restore)), 0);
}

// An observer that keeps the transactions whose records the core gave up on, and does nothing else.
class RecordFailures final : public IMTXTransObserver {
public:
    explicit RecordFailures(std::vector<std::string>& failed) : mFailed(failed) {}
    int32_t requestId() const override { return mRequestId; }
    void setRequestId(int32_t requestId) override { mRequestId = requestId; }
    int32_t m_RestoreState() const override { return mRestoreState; }
    void setM_RestoreState(int32_t state) override { mRestoreState = state; }
    int32_t m_TransState() const override { return 0; }
    void setM_TransState(int32_t) override {}
    int32_t m_PurchaseState() const override { return 0; }
    void setM_PurchaseState(int32_t) override {}
    bool restoreAborted() const override { return mRestoreState > 1; }
    void requestProductData() override {}
    void getProductForPurchase(const std::string&) override {}
    void restoreCompletedTransactions() override {}
    void transactionRecorded(const std::string&) override {}
    void transactionRecordFailed(const std::string& transactionId) override { mFailed.push_back(transactionId); }
    void resumeAfterBackground() override {}

private:
    std::vector<std::string>& mFailed;
    int32_t mRequestId = 0;
    int32_t mRestoreState = 0;
};

// A payment's record queued under a restore's id, behind the restore's record: the restore's
// record gets no answer, the restore ends once (20, -6666), and the payment's record dropped with
// it frees its payment, to be recorded again.
TEST_F(CoreStoreServer, ARestoreEndedAtAFailureFreesAPaymentRecordedUnderItsId) {
    std::vector<std::string> failed;
    mSocial->SetMTXObserverFactory([&failed](IMTXStoreCore&) { return std::make_unique<RecordFailures>(failed); });
    CoreController& c = mSocial->GetController();
    c.mBases.mDrm = kPlaceholderBase;
    const int32_t restore = mSocial->RestoreStoreItems();
    CurrentPurchase& purchase = mSocial->GetCurrentPurchase();
    mSocial->SetITotalRestoredItems(1);
    purchase = CurrentPurchase{1, 0.99, "USD", "restored-1", "<00>", ""};
    mSocial->AddState(CoreRequestKind::kRecordRestoredPurchase, restore);
    purchase = CurrentPurchase{5, 0.99, "USD", "paid-5", "<01>", ""};
    mSocial->AddState(CoreRequestKind::kRecordPurchase, restore);
    ASSERT_TRUE(Wait("20 " + std::to_string(restore))) << mLog;
    ASSERT_TRUE(mLoop.RunUntil([&] { return c.requestsQ.empty() && c.responseQ.empty() && !c.GetNetworkObject(restore); }, 20));
    EXPECT_EQ(failed, std::vector<std::string>{"paid-5"});
    EXPECT_EQ(std::count_if(mHeard.begin(), mHeard.end(),
                            [&](const std::string& heard) { return heard.ends_with(" " + std::to_string(restore)); }),
              1);
    EXPECT_EQ(DataOf("20 " + std::to_string(restore))["resultCode"].String(), "-6666");
}

// A peer that takes connections and never answers: a listening socket nobody reads (the kernel
// completes each connection into its backlog).
class SilentPeer {
public:
    SilentPeer() {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(mFd, 16) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mPort = ntohs(address.sin_port);
    }
    ~SilentPeer() {
        if (mFd >= 0) close(mFd);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    int Port() const { return mPort; }

private:
    int mFd = -1;
    int mPort = 0;
};

// The services fall silent (they take the connection and never answer) while a uid request in
// flight holds the queue. Its transfer fails within its limit (36); the catalogue's load and the
// restore of three owned items queued behind it end within that same limit, the load with 36 and
// the restore as a failure (20, -6666) rather than as a restore that found nothing (19), with
// nothing of either left to send. Once the service answers again, the next restore records every
// owned item. The limit is the program's setting, shortened here (the program's own is 40 s).
TEST_F(CoreStoreServer, OnASilentServerALoadAndARestoreEndWithinOneLimit) {
    LoadCatalogue();
    SilentPeer silent;
    ASSERT_NE(silent.Port(), 0);
    CoreController& c = mSocial->GetController();
    // Long enough for a loaded machine's answers of the local server after the silence.
    c.dTransferLimit = 5;
    const std::string answering = c.mBases.mDrm;
    c.mBases.mDrm = c.mBases.mProduct = c.mBases.mUser = "https://localhost:" + std::to_string(silent.Port());
    mSocial->GetCoreUserInfo()->m_ItemsLastUpdatedTime.reset();
    const auto started = std::chrono::steady_clock::now();
    const int32_t uidId = c.getNextRequestId();
    c.addState(CoreRequestKind::kGetLatestUid, uidId);
    const std::string uid = std::to_string(uidId);
    const std::string restore = std::to_string(mSocial->RestoreStoreItems());
    const std::string load = std::to_string(mSocial->GetAllStoreItems());
    const auto ended = [&] {
        return Heard("36 " + uid) && Heard("36 " + load) && (Heard("20 " + restore) || Heard("19 " + restore));
    };
    ASSERT_TRUE(mLoop.RunUntil(ended, c.dTransferLimit + 15)) << "still waiting";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The requests' own limit ended them, not a refused connection.
    EXPECT_GE(took, c.dTransferLimit - 1);
    EXPECT_FALSE(Heard("19 " + restore));
    ASSERT_TRUE(Heard("20 " + restore));
    EXPECT_EQ(DataOf("20 " + restore)["resultCode"].String(), "-6666");
    for (const std::string& id : {restore, load}) {
        EXPECT_FALSE(c.GetNetworkObject(std::stoi(id))) << id;
        EXPECT_FALSE(c.IsRequestQueued(std::stoi(id))) << id;
    }

    c.mBases.mDrm = answering;
    const std::string again = std::to_string(mSocial->RestoreStoreItems());
    ASSERT_TRUE(Wait("19 " + again)) << mLog;
    EXPECT_EQ(DataOf("19 " + again).GetArray().size(), 3u);
}

// An observer that writes down what the core tells it of payments and waits, and otherwise only
// lets the catalogue be listed as it stands; its purchases stay with the platform store.
class ObserverLog final : public IMTXTransObserver {
public:
    ObserverLog(IMTXStoreCore& core, std::vector<std::string>& calls) : mCore(core), mCalls(calls) {}
    int32_t requestId() const override { return mRequestId; }
    void setRequestId(int32_t requestId) override { mRequestId = requestId; }
    int32_t m_RestoreState() const override { return 0; }
    void setM_RestoreState(int32_t state) override { mCalls.push_back("restore state " + std::to_string(state)); }
    int32_t m_TransState() const override { return 0; }
    void setM_TransState(int32_t) override {}
    int32_t m_PurchaseState() const override { return 0; }
    void setM_PurchaseState(int32_t state) override { mCalls.push_back("purchase state " + std::to_string(state)); }
    bool restoreAborted() const override { return false; }
    void requestProductData() override { mCore.SendStoreItemList(mRequestId); }
    void getProductForPurchase(const std::string&) override {}
    void restoreCompletedTransactions() override {}
    void transactionRecorded(const std::string& id) override { mCalls.push_back("recorded " + id); }
    void transactionRecordFailed(const std::string& id) override { mCalls.push_back("kept " + id); }
    void transactionRecordRefused(const std::string& id) override { mCalls.push_back("refused " + id); }
    void retryUnrecorded() override { mCalls.push_back("retry"); }
    void endWait(int32_t requestId) override { mCalls.push_back("end wait " + std::to_string(requestId)); }
    void resumeAfterBackground() override {}

private:
    IMTXStoreCore& mCore;
    std::vector<std::string>& mCalls;
    int32_t mRequestId = 0;
};

class CoreStoreObserved : public CoreStoreServer {
protected:
    void SetUp() override {
        CoreStoreServer::SetUp();
        mSocial->SetMTXObserverFactory(
            [this](IMTXStoreCore& core) { return std::make_unique<ObserverLog>(core, mCalls); });
        LoadCatalogue();
        mCalls.clear();
    }
    // A payment's record under a request id of its own.
    int32_t Record(int32_t sellId, const std::string& transactionId, const std::string& receipt) {
        const int32_t id = mSocial->getNextRequestId();
        mSocial->GetCurrentPurchase() = CurrentPurchase{sellId, 0.99, "USD", transactionId, receipt, ""};
        mSocial->AddState(CoreRequestKind::kRecordPurchase, id);
        return id;
    }
    std::vector<std::string> mCalls;
};

// How a record ended decides what becomes of its payment: answered, the payment is finished; a
// refusal (a 403 for a receipt that does not hold, or a result code below zero) is an answer too,
// so the payment is finished and its asker told the record was refused, naming the transaction;
// only no answer keeps it. Once the server answers again the kept payments are recorded again, once.
TEST_F(CoreStoreObserved, TheObserverHearsHowEachRecordEndedAndRetriesOnceTheServerAnswers) {
    CoreController& c = mSocial->GetController();
    struct Refusal {
        int32_t mSellId;
        const char* mTransaction;
        const char* mCode;
    };
    for (const Refusal& each : {Refusal{1, "paid-403", "-1"}, Refusal{3, "paid-code", "-10512"}}) {
        SCOPED_TRACE(each.mTransaction);
        mCalls.clear();
        const int32_t refused = Record(each.mSellId, each.mTransaction, "<00>");
        ASSERT_TRUE(Wait("17 " + std::to_string(refused))) << mLog;
        const std::string id = each.mTransaction;
        EXPECT_EQ(mCalls, (std::vector<std::string>{"refused " + id}));
        const Value told = DataOf("17 " + std::to_string(refused));
        EXPECT_EQ(told[kPurchaseRecordRefusedKey].String(), "1");
        EXPECT_EQ(told[kPurchaseTransactionKey].String(), id);
        EXPECT_EQ(told[kPurchaseAskerKey].String(), "0");
        EXPECT_EQ(told["resultCode"].String(), each.mCode);
        EXPECT_EQ(mSocial->GetRequestEnd(refused), RequestEnd::kRefused);
    }

    SilentPeer silent;
    ASSERT_NE(silent.Port(), 0);
    c.dTransferLimit = 2;
    const std::string answering = c.mBases.mDrm;
    c.mBases.mDrm = "https://localhost:" + std::to_string(silent.Port());
    mCalls.clear();
    const int32_t unanswered = Record(1, "paid-u", "<01>");
    ASSERT_TRUE(Wait("17 " + std::to_string(unanswered))) << mLog;
    EXPECT_EQ(DataOf("17 " + std::to_string(unanswered))["resultCode"].String(), "-1111");
    EXPECT_FALSE(DataOf("17 " + std::to_string(unanswered)).GetDictionary().Contains(kPurchaseRecordRefusedKey));
    EXPECT_EQ(mSocial->GetRequestEnd(unanswered), RequestEnd::kNoAnswer);
    EXPECT_EQ(mCalls, std::vector<std::string>{"kept paid-u"});
    // Its id stays with the kept payment, whatever the background hook releases.
    mSocial->CancelAllCoreRequests();
    EXPECT_TRUE(c.networkRequests.Contains(unanswered));

    // The server answers again: two lists answered, one retry.
    c.mBases.mDrm = answering;
    for (int i = 0; i < 2; ++i) {
        mSocial->GetCoreUserInfo()->m_ItemsLastUpdatedTime.reset();
        ASSERT_TRUE(Wait("7 " + std::to_string(mSocial->GetAllStoreItems()))) << mLog;
    }
    EXPECT_EQ(mCalls, (std::vector<std::string>{"kept paid-u", "retry"}));
}

// One asker's cancel ends that asker's wait alone: no state shared by every purchase is touched.
// The background hook ends the waits of what it cut off and keeps the ids of the purchases the
// platform store still runs, whose records will go under them.
TEST_F(CoreStoreObserved, ACancelEndsOnlyItsAskersWaitAndPaymentsKeepTheirIds) {
    CoreController& c = mSocial->GetController();
    const int32_t first = mSocial->PurchaseStoreItem(1);
    const int32_t second = mSocial->PurchaseStoreItem(5);
    mCalls.clear();
    mSocial->CancelCoreRequest(second);
    EXPECT_EQ(mCalls, std::vector<std::string>{"end wait " + std::to_string(second)});
    mSocial->CancelAllCoreRequests();
    EXPECT_TRUE(c.networkRequests.Contains(first));
    EXPECT_TRUE(c.networkRequests.Contains(second));
    for (const std::string& call : mCalls) EXPECT_EQ(call.find("state 2"), std::string::npos) << call;
}

// Two paid transactions left unrecorded (the record service was unreachable) come back together
// in the next run: both records are queued before either answer, and each answer reports its own.
TEST_F(CoreStoreServer, RecordsQueuedTogetherReportTheirOwnReceipts) {
    LoadCatalogue();
    mSocial->GetController().mBases.mDrm = kPlaceholderBase;
    for (const int sellId : {1, 5}) {
        const int id = mSocial->PurchaseStoreItem(sellId);
        // The unanswered record ends the purchase as failed (17), its transaction kept.
        ASSERT_TRUE(Wait("17 " + std::to_string(id))) << sellId;
    }
    EXPECT_EQ(mQueue->Transactions().size(), 2u);

    Launch();
    mHeard.clear();
    mData.clear();
    LoadCatalogue();
    const auto grants = [&] {
        return std::count_if(mHeard.begin(), mHeard.end(), [](const std::string& line) { return line.rfind("16 ", 0) == 0; });
    };
    EXPECT_TRUE(mLoop.RunUntil([&] { return grants() == 2 && mQueue->Transactions().empty(); }, 20)) << mLog;
    const auto recorded = Logged("REQUEST GET /drm/api/iphone/recordPurchase");
    ASSERT_EQ(recorded.size(), 2u);
    std::vector<Value> granted;
    for (size_t i = 0; i < mHeard.size(); ++i)
        if (mHeard[i].rfind("16 ", 0) == 0) granted.push_back(mData[i]);
    ASSERT_EQ(granted.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Dictionary query = Query(recorded[i]);
        EXPECT_EQ(granted[i]["receipt"].String(), query.Get("receipt").String()) << i;
        EXPECT_EQ("1-" + granted[i]["transactionId"].String(), query.Get("transactionId").String()) << i;
        EXPECT_EQ(granted[i]["itemSellId"].String(), query.Get("sellId").String()) << i;
    }
    EXPECT_NE(granted[0]["receipt"].String(), granted[1]["receipt"].String());
    EXPECT_NE(granted[0]["itemSellId"].String(), granted[1]["itemSellId"].String());
}

TEST_F(CoreStoreServer, WithoutAStoreNothingSells) {
    Launch(false);
    const int id = mSocial->PurchaseStoreItem(1);
    ASSERT_TRUE(Wait("17 " + std::to_string(id)));
    EXPECT_EQ(DataOf("17 " + std::to_string(id)).Describe(),
              CoreStoreDict({{"itemSellId", "1"}, {"resultCode", "-7777"}, {kPurchaseAskerKey, "0"}}).Describe());
    const int restore = mSocial->RestoreStoreItems();
    ASSERT_TRUE(Wait("19 " + std::to_string(restore)));
    EXPECT_EQ(mSocial->GetStoreObserver(), nullptr);
}

TEST_F(CoreStoreServer, ADownloadCutAndResumedGivesTheServedPack) {
    LoadCatalogue();
    const int id = mSocial->DownloadStoreItem(2);
    ASSERT_TRUE(Wait("12 " + std::to_string(id))) << mLog;
    const Value item = DataOf("12 " + std::to_string(id));
    EXPECT_EQ(item["itemSellId"].String(), "2");
    EXPECT_EQ(item["content"].GetBytes(), QZTest::ReadFileBytes(kStoreData + "pack.zip"));
    const auto ranges = Logged("H Range: ");
    EXPECT_EQ(ranges.size(), 2u);
    EXPECT_EQ(Logged("REQUEST GET /product/api/core/getDownloadItemUrl").size(), 1u);

    const int empty = mSocial->DownloadStoreItem(6);
    ASSERT_TRUE(Wait("13 " + std::to_string(empty)));
    EXPECT_EQ(DataOf("13 " + std::to_string(empty)).Describe(),
              CoreStoreDict({{"content", Bytes{}}, {"itemSellId", "6"}}).Describe());
}

TEST_F(CoreStoreServer, TheProductsFileKeepsUserCatalogueAndBadges) {
    LoadCatalogue();
    mSocial->GetStoreCatalogue().at("3")->m_bGranted = true;
    mSocial->GetCoreUserInfo()->m_Country = "SE";
    mSocial->SaveProductsCache();
    const std::string path = mDir / "mtxprods";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(mSocial->CanSaveProductsCache());

    // plistlib sees a root of three: the user record, the catalogue and the badges.
    const auto json = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", path});
    ASSERT_EQ(json.mExitCode, 0) << json.mOutput;
    const auto typed = QZ::Platform::Foundation::ValueFromJson(json.mOutput);
    ASSERT_TRUE(typed.Ok());
    const Value& root = typed.value["array"];
    ASSERT_EQ(root.GetArray().size(), 3u);
    EXPECT_EQ(root.GetArray()[0]["object"].String(), "CoreUserInfo");
    EXPECT_EQ(root.GetArray()[1]["dict"].GetArray().size(), 6u);
    EXPECT_EQ(root.GetArray()[1]["dict"].GetArray()[0].GetArray()[0].String(), "1");

    // A new run restores them (the user record and products as copies of their own).
    const auto badges = mSocial->CategoryBadges("new");
    Launch();
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_Country.value_or(""), "SE");
    EXPECT_EQ(mSocial->CatalogueKeys(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(mSocial->GetStoreCatalogue().at("3")->m_bGranted);
    EXPECT_EQ(mSocial->GetStoreCatalogue().at("1")->className(), std::string("MTXProduct"));
    EXPECT_EQ(mSocial->CategoryBadges("new"), badges);

    // A file of the earlier class names, written by plistlib: products of the derived class come
    // back as plain records, a value of another kind is listed nowhere but written back, a badge
    // list keeps its texts.
    QZTest::WriteFileText(mDir / "legacy.json", R"({"array": [{"object": "QZMTX_UserInfo", "fields": [["langCode", "de"]]},
 {"dict": [["1", {"object": "QZMTX_MTXProduct", "fields": [["sellId", "1"], ["category", "1,2"], ["granted", "1"]]}],
           ["x", "not a product"]]},
 {"dict": [["new", {"array": ["1", {"int": 3}]}]]}]})");
    const auto written = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", mDir / "legacy.json", path});
    ASSERT_EQ(written.mExitCode, 0) << written.mOutput;
    Launch();
    EXPECT_EQ(mSocial->GetCoreUserInfo()->className(), std::string("CoreUserInfo"));
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_LangCode.value_or(""), "de");
    EXPECT_EQ(mSocial->CatalogueKeys(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(mSocial->GetStoreCatalogue().at("1")->className(), std::string("MTXProduct"));
    EXPECT_TRUE(mSocial->IsStoreItemOwned(1));
    EXPECT_EQ(mSocial->CategoryBadges("new"), (std::vector<std::string>{"1"}));
    const auto savedCatalogue = [&] {
        mSocial->SaveProductsCache();
        const auto saved = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", path});
        EXPECT_EQ(saved.mExitCode, 0) << saved.mOutput;
        const auto read = QZ::Platform::Foundation::ValueFromJson(saved.mOutput);
        return read.Ok() ? read.value["array"].GetArray().at(1)["dict"] : Value();
    };
    const Value kept = savedCatalogue();
    ASSERT_EQ(kept.GetArray().size(), 2u) << kept.Describe();
    EXPECT_EQ(kept.GetArray()[1].GetArray()[0].String(), "x");
    EXPECT_EQ(kept.GetArray()[1].GetArray()[1].String(), "not a product");
    // A catalogue answer replaces the whole catalogue, the other values with it (the file's user
    // record has no uid or device to ask with: they are given back first).
    CoreUserInfo& user = *mSocial->GetCoreUserInfo();
    user.m_QZUID = "u1";
    user.m_iHWID = 1234;
    user.m_iAppSellId = 77;
    mHeard.clear();
    LoadCatalogue();
    const Value replaced = savedCatalogue();
    ASSERT_EQ(replaced.GetArray().size(), 6u) << replaced.Describe();
    for (const Value& entry : replaced.GetArray()) EXPECT_NE(entry.GetArray()[0].String(), "x");

    // A damaged file is reported and changes nothing.
    QZTest::WriteFileText(path, "bplist00 damaged");
    mLog.clear();
    Launch();
    EXPECT_NE(mLog.find("Exception unarchiving products data"), std::string::npos) << mLog;
    EXPECT_FALSE(mSocial->GetCoreUserInfo()->m_Country.has_value());
    EXPECT_TRUE(mSocial->GetStoreCatalogue().empty());
}

}  // namespace
