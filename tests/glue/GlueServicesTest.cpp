// The glue over the platform's services: the start-up steps as one recorded sequence (offer wall,
// advertisement, the social interface's root, push registration, the banner list), the store item
// table and the purchase path, the purchase-complete alert, the rating link and the play period.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "platform/shell/RemoteNotifications.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/ViewController.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IAMessage.h"
#include "social/core/ISocialCore.h"
#include "social/core/MTXRecords.h"
#include "tests/glue/GlueServicesFixture.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using Lines = std::vector<std::string>;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;
using QZTest::AppRun;
using QZTest::MakeBundle;
using QZTest::ServicesRun;
using QZTest::kServiceInfo;

std::shared_ptr<QZ::Social::MTXProduct> Product(int32_t sellId, double price, const char* title, const char* category) {
    auto product = std::make_shared<QZ::Social::MTXProduct>();
    product->m_iSellId = sellId;
    product->m_dItemPrice = price;
    product->m_Title = title;
    product->m_Category = category;
    product->m_CurrencySymbol = "$";
    return product;
}

// The alert shown on the window since the last look, as "title: message"; "" without one.
class AlertSeen {
public:
    explicit AlertSeen(const QZ::Platform::UI::Window& window) : mWindow(window), mSeen(window.Subviews().size()) {}
    std::string operator()() {
        const auto& shown = mWindow.Subviews();
        if (shown.size() == mSeen) return "";
        mSeen = shown.size();
        const auto* view = dynamic_cast<const QZ::Platform::UI::AlertView*>(shown.back().get());
        return view ? view->Title() + ": " + view->Message() : "?";
    }

private:
    const QZ::Platform::UI::Window& mWindow;
    size_t mSeen;
};

// A purchase event's data as the core builds it, its asker listener named.
Dictionary PurchaseData(const char* asker, const std::vector<std::pair<const char*, const char*>>& members) {
    Dictionary data;
    data.Set(QZ::Social::kPurchaseAskerKey, Value(asker));
    for (const auto& [key, value] : members) data.Set(key, Value(value));
    return data;
}

// The stored events with their values, "type:value1:value2" in logged order, but for the core's
// own.
std::string StoredEventValues(QZTest::TempDir& dir) {
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "rows = db.execute('select eventType, eventValue01, eventValue02 from trackingdb where eventType != 10005 and eventType < 80000 order by rowid')\n"
         "out = ['%s:%s:%s' % (t, a or '', b or '') for t, a, b in rows]\n"
         "print(' '.join(out))",
         dir / "trackingdb.sqlite"});
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

// The messaging service's requests the core queued, as "path type=.. [maxTickers=..] language=..".
Lines QueuedPromoRequests(QZ::Social::SocialContext& social) {
    Lines lines;
    for (const auto& request : social.GetController().requestsQ) {
        const std::string url = request.Get("url").String();
        const size_t path = url.find("/z2e/api/core/");
        if (path == std::string::npos) continue;
        const auto param = [&](const std::string& name) {
            const size_t at = url.find("&" + name + "=");
            if (at == std::string::npos) return std::string();
            const size_t from = at + name.size() + 2;
            return " " + name + "=" + url.substr(from, url.find('&', from) - from);
        };
        lines.push_back(url.substr(path + 14, url.find('?', path) - path - 14) + param("type") + param("maxTickers") +
                        param("language"));
    }
    return lines;
}

TEST(GlueServices, StartUpStepsAsOneSequence) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0", kServiceInfo);
    ServicesRun run(dir, "v1");
    run.glue->SetSocialCore(nullptr);  // the glue's own core: the social context
    run.foundation->Defaults().SetObject("AppleLanguages", Value(Array{Value("pt-BR")}));
    run.application.SetIconBadgeNumber(5);
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    EXPECT_EQ(run.Log(), (Lines{
                             "offerwall.Connect T-ID secret given",
                             "ads.Start PUB",
                             "ads.RequestInterstitial",
                             "root.setGameWindow",  // the core hands the new root the game's window
                             "root.setKAPPAUIMode 1",
                             "root.setLogoExpandedPosition 1",
                         }));
    // The language first, then the in-app message, the banner and the tickers, in that order.
    EXPECT_EQ(QueuedPromoRequests(*run.social),
              (Lines{"getMessage type=4 language=pt", "getBanner type=1 language=pt",
                     "getTickers type=1 maxTickers=3 language=pt"}));
    EXPECT_EQ(run.social->GetGameName(), "ZORB Marquee");
    ASSERT_NE(run.root, nullptr);
    EXPECT_EQ(run.root->mGameWindow, run.window.get());
    EXPECT_EQ(run.application.IconBadgeNumber(), 0);
    EXPECT_EQ(QZ::Platform::GetRequestedRemoteNotificationTypes(), 7u);
    EXPECT_TRUE(run.glue->State().bannerListIgnored);
    // No store support: no purchases loaded, no items asked for, no observer made.
    EXPECT_EQ(run.glue->PendingTransactions().Size(), 0u);
    EXPECT_EQ(run.social->GetStoreObserver(), nullptr);
    for (const auto& request : run.social->GetController().requestsQ)
        EXPECT_NE(request.Get("currState").String(), std::to_string(int(QZ::Social::CoreRequestKind::kGetAvailableItems)));
    // The secret never reaches a log line.
    for (const std::string& line : run.Log()) EXPECT_EQ(line.find("T-SECRET"), std::string::npos);
}

// The core's cached in-app messages show with the first tickers the game reads, one is put away
// while the game is not active and comes back with it.
TEST(GlueServices, InAppMessagesAcrossTheLifeCycle) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    run.glue->SetSocialCore(nullptr);
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    for (int64_t id : {31, 32}) {
        auto message = std::make_shared<QZ::Social::IAMessage>();
        message->mID = id;
        message->mTitle = "Cup " + std::to_string(id);
        message->mBut1Title = "OK";
        run.social->GetCoreUserInfo()->m_Messages.push_back(std::move(message));
    }
    const auto shown = [&] {
        const auto* alert = run.social->GetMessageAlert();
        return alert && alert->Superview() == run.window.get() ? alert->Title() : std::string("none");
    };
    EXPECT_EQ(shown(), "none");
    run.glue->AppGetTickers();
    EXPECT_EQ(shown(), "Cup 31");
    run.glue->AppOnBackground();
    EXPECT_EQ(shown(), "none");
    run.glue->AppOnForeground();
    EXPECT_EQ(shown(), "Cup 31");
    run.social->GetMessageAlert()->TapButton(0);
    EXPECT_EQ(run.social->GetCoreUserInfo()->m_Messages.size(), 1u);
    // Only the first read shows them.
    run.glue->AppGetTickers();
    EXPECT_EQ(shown(), "none");
}

TEST(GlueServices, StoreItemTableAndThePurchasePath) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    run.SignIn("77");
    auto& glue = *run.glue;

    // An empty list: event 3 with count 0; equal prices keep their order.
    run.platformEvents.clear();
    glue.AppOnSocialEvent(SocialEvent(7), 1, Value(Array{}));
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{3});
    EXPECT_EQ(glue.AppGetStoreItemCount(), 0);
    const std::string longTitle(200, 'x');
    glue.AppOnSocialEvent(SocialEvent(7), 1,
                          Value(Array{Value(Product(5, 4.99, "five", "12")), Value(Product(6, 0.99, "six", "3")),
                                      Value(Product(7, 4.99, "seven", "12")), Value(Product(8, 0.99, longTitle.c_str(), "3"))}));
    const StoreProductListRef held = glue.AppGetStoreItemList();
    ASSERT_EQ(glue.AppGetStoreItemCount(), 4);
    std::vector<int32_t> order;
    for (const auto& item : held->mProducts) order.push_back(item.mSellId);
    EXPECT_EQ(order, (std::vector<int32_t>{6, 8, 5, 7}));
    EXPECT_EQ(held->mProducts[1].mTitle.size(), 127u);
    EXPECT_EQ(held->mProducts[0].mThumbName, "none");
    EXPECT_EQ(held->mProducts[0].mReceivedDay, uint32_t((1767000000 - 978307200) / 86400));
    EXPECT_EQ(glue.AppGetStoreItemsState(), 0);

    // Buying an unknown id starts and logs nothing; a listed one is in progress until it ends.
    glue.AppPurchaseStoreItem(99);
    EXPECT_FALSE(glue.State().purchaseInProgress);
    glue.AppPurchaseStoreItem(5);
    EXPECT_TRUE(glue.State().purchaseInProgress);

    // 16 with a listed item once the game has logged in: saved, 40006 and 40008, then platform
    // event 4 with its texts.
    ASSERT_EQ(run.GameLogin(), "77");
    run.platformEvents.clear();
    run.platformData.clear();
    Dictionary recorded = PurchaseData(
        "0", {{"receipt", "R5"}, {"transactionId", "tx5"}, {"itemSellId", "5"}, {QZ::Social::kPurchasePayerKey, "77"}});
    glue.AppOnSocialEvent(SocialEvent(16), 2, Value(recorded));
    EXPECT_FALSE(glue.State().purchaseInProgress);
    ASSERT_EQ(run.platformEvents, std::vector<int32_t>{4});
    const auto& purchase = std::get<PlatformPurchase>(run.platformData[0]);
    EXPECT_EQ(purchase.mTransactionId, "tx5");
    EXPECT_EQ(purchase.mReceipt, "R5");
    EXPECT_EQ(purchase.mSellId, "5");
    EXPECT_EQ(glue.PendingTransactions().Get("tx5")["user"].String(), "77");
    // 16 of an item not in the table: saved and sent all the same, without its telemetry.
    recorded.Set("transactionId", Value("tx9"));
    recorded.Set("itemSellId", Value("9"));
    glue.AppOnSocialEvent(SocialEvent(16), 3, Value(recorded));
    ASSERT_EQ(run.platformEvents, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(std::get<PlatformPurchase>(run.platformData[1]).mTransactionId, "tx9");
    EXPECT_TRUE(glue.PendingTransactions().Contains("tx9"));

    // 17 without data only clears the flag; -3333 raises 4 and 22.
    run.platformEvents.clear();
    glue.AppPurchaseStoreItem(6);
    glue.AppOnSocialEvent(SocialEvent(17), 4, Value());
    EXPECT_FALSE(glue.State().purchaseInProgress);
    EXPECT_TRUE(run.platformEvents.empty());
    glue.AppOnSocialEvent(SocialEvent(17), 5, Value(PurchaseData("0", {{"resultCode", "-3333"}})));
    EXPECT_EQ(run.platformEvents, (std::vector<int32_t>{4, 22}));

    // Leaving for the background while a purchase runs ends it for the game, without data.
    run.platformEvents.clear();
    run.platformData.clear();
    glue.AppPurchaseStoreItem(5);
    glue.AppFlushOnBackground();
    EXPECT_FALSE(glue.State().purchaseInProgress);
    ASSERT_EQ(run.platformEvents, std::vector<int32_t>{4});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(run.platformData[0]));
    glue.AppOnForeground();

    // The server confirmed tx5: its files go and the alert shows.
    glue.AppHandleSystemEvent(false, 5, "tx5");
    EXPECT_FALSE(glue.PendingTransactions().Contains("tx5"));
    struct stat info{};
    EXPECT_NE(stat((dir / "tx5").c_str(), &info), 0);
    const auto& shown = run.window->Subviews();
    ASSERT_FALSE(shown.empty());
    const auto* alert = static_cast<const QZ::Platform::UI::AlertView*>(shown.back().get());
    EXPECT_STREQ(alert->ClassName(), "AlertView");
    EXPECT_EQ(alert->Title(), "ZORB Marquee");
    EXPECT_EQ(alert->Message(), "Item purchase complete");
    EXPECT_EQ(alert->ButtonTitleAtIndex(0), "OK");

    // A list that failed: state 1, no items; the table handed out stays whole.
    glue.AppOnSocialEvent(SocialEvent(8), 6, Value());
    EXPECT_EQ(glue.AppGetStoreItemsState(), 1);
    EXPECT_EQ(glue.AppGetStoreItemCount(), 0);
    EXPECT_EQ(held->mProducts[3].mSellId, 7);

    run.glue->AppShutdownPlatformServices(0);
    run.Flush();
    EXPECT_EQ(StoredEventValues(dir), "10002:: 40003:5:12 40009:5:2 40006:5:12 40008:5:Store Menu 40003:6:3 40009:6:0 "
                                      "40003:5:12 40009:5:2 20003:80049: 10004:: 20000:80049:");
}

// A purchase observer that does nothing: the store is supported, and no payment goes anywhere.
class IdleObserver final : public QZ::Social::IMTXTransObserver {
public:
    int32_t requestId() const override { return mRequestId; }
    void setRequestId(int32_t id) override { mRequestId = id; }
    int32_t m_RestoreState() const override { return 0; }
    void setM_RestoreState(int32_t) override {}
    int32_t m_TransState() const override { return 0; }
    void setM_TransState(int32_t) override {}
    int32_t m_PurchaseState() const override { return 0; }
    void setM_PurchaseState(int32_t) override {}
    bool restoreAborted() const override { return false; }
    void requestProductData() override {}
    void getProductForPurchase(const std::string&) override {}
    void restoreCompletedTransactions() override {}
    void transactionRecorded(const std::string&) override {}
    void resumeAfterBackground() override {}

private:
    int32_t mRequestId = 0;
};

void SupportTheStore(ServicesRun& run) {
    run.social->SetMTXObserverFactory([](QZ::Social::IMTXStoreCore&) { return std::make_unique<IdleObserver>(); });
}

// The ids of the premium list's requests in the core's queue.
std::vector<int32_t> ListRequests(ServicesRun& run) {
    std::vector<int32_t> ids;
    for (const Dictionary& record : run.social->GetController().requestsQ)
        if (record.Get("currState").IntValue() == 26) ids.push_back(record.Get("requestId").IntValue());
    return ids;
}

TEST(GlueServices, APremiumListThatFailedOrWasCutIsAskedForAgain) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    SupportTheStore(run);
    auto& glue = *run.glue;
    glue.AppInitPlatformServices(nullptr, run.controller.get());
    const std::vector<int32_t> first = ListRequests(run);
    ASSERT_EQ(first.size(), 1u);
    const int32_t asked = first[0];

    // While it is out nothing asks again, and the end of another request is not its end.
    glue.AppOnForeground();
    glue.AppOnSocialEvent(SocialEvent(118), 0, Value());
    glue.AppOnSocialEvent(SocialEvent(37), asked + 1, Value());
    glue.AppOnSocialEvent(SocialEvent(8), asked + 1, Value());
    EXPECT_EQ(ListRequests(run), first);
    EXPECT_EQ(glue.AppGetStoreItemsState(), 0);

    // Each way a list request ends without a list: the store hears it (event 3, no list), and the
    // next sign-in's end, the foreground and a refresh each ask once more.
    struct Case {
        int32_t event;
        const char* again;  // "118" a sign-in ended, "foreground", "refresh"
    };
    const Case cases[] = {{37, "118"}, {36, "foreground"}, {8, "refresh"}};
    int32_t out = asked;
    for (const Case& c : cases) {
        run.platformEvents.clear();
        run.social->GetController().requestsQ.clear();
        glue.AppOnSocialEvent(SocialEvent(c.event), out, Value());
        EXPECT_EQ(run.platformEvents, std::vector<int32_t>{3}) << c.event;
        EXPECT_EQ(glue.AppGetStoreItemsState(), 1) << c.event;
        EXPECT_TRUE(ListRequests(run).empty());
        const std::string again = c.again;
        if (again == "118") glue.AppOnSocialEvent(SocialEvent(118), 0, Value());
        if (again == "foreground") glue.AppOnForeground();
        if (again == "refresh") glue.AppRefreshStoreItems();
        const std::vector<int32_t> now = ListRequests(run);
        ASSERT_EQ(now.size(), 1u) << c.again;
        EXPECT_EQ(glue.AppGetStoreItemsState(), 0) << c.again;
        out = now[0];
        // Asked once: a second occasion while it is out asks nothing.
        glue.AppRefreshStoreItems();
        EXPECT_EQ(ListRequests(run).size(), 1u) << c.again;
    }

    // The background hook cuts the request: the foreground asks afresh, and the cut one's late
    // end is not the new one's.
    glue.AppFlushOnBackground();
    run.social->GetController().requestsQ.clear();
    glue.AppOnForeground();
    const std::vector<int32_t> afresh = ListRequests(run);
    ASSERT_EQ(afresh.size(), 1u);
    run.platformEvents.clear();
    glue.AppOnSocialEvent(SocialEvent(37), out, Value());
    EXPECT_TRUE(run.platformEvents.empty());

    // A list under another id (a queue that mixed two askers) is taken, and nothing asks again.
    glue.AppOnSocialEvent(SocialEvent(7), afresh[0] + 5, Value(Array{Value(Product(5, 4.99, "five", "12"))}));
    EXPECT_EQ(glue.AppGetStoreItemCount(), 1);
    run.social->GetController().requestsQ.clear();
    glue.AppOnForeground();
    glue.AppOnSocialEvent(SocialEvent(118), 0, Value());
    EXPECT_TRUE(ListRequests(run).empty());
    run.glue->AppShutdownPlatformServices(0);
}

TEST(GlueServices, ARecordedPurchaseGoesToTheGameServerOnceTheGameIsLoggedIn) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    auto& glue = *run.glue;
    glue.AppInitPlatformServices(nullptr, run.controller.get());
    const auto record = [&](const char* transaction, const char* sell, int32_t requestId) {
        const std::string receipt = std::string("R") + transaction;
        glue.AppOnSocialEvent(SocialEvent(16), requestId,
                              Value(PurchaseData("0", {{"receipt", receipt.c_str()},
                                                       {"transactionId", transaction},
                                                       {"itemSellId", sell},
                                                       {QZ::Social::kPurchasePayerKey, "77"}})));
    };
    // The transactions each platform event 4 carried ("-" without a purchase).
    const auto sent = [&] {
        std::vector<std::string> ids;
        for (const PlatformEventData& data : run.platformData)
            ids.push_back(std::holds_alternative<PlatformPurchase>(data) ? std::get<PlatformPurchase>(data).mTransactionId : "-");
        run.platformEvents.clear();
        run.platformData.clear();
        return ids;
    };

    run.platformEvents.clear();
    run.platformData.clear();

    // Delivered again at start-up, before any list, user or login: kept, and its end told.
    record("tx1", "5", 901);
    EXPECT_EQ(sent(), std::vector<std::string>{"-"});
    ASSERT_TRUE(glue.PendingTransactions().Contains("tx1"));
    // The game's login as its payer: its resubmission sends it once.
    run.SignIn("77");
    ASSERT_EQ(run.GameLogin(), "77");
    EXPECT_EQ(sent(), std::vector<std::string>{"tx1"});
    // Recorded after the login, with still no list: sent at once.
    record("tx2", "6", 902);
    EXPECT_EQ(sent(), std::vector<std::string>{"tx2"});

    // The credit of the purchase the store waits on ends it; another's credit does not.
    glue.AppHandleSystemEvent(false, 5, "tx1");
    EXPECT_TRUE(sent().empty());
    glue.AppHandleSystemEvent(false, 5, "tx2");
    EXPECT_EQ(sent(), std::vector<std::string>{"-"});
    glue.AppHandleSystemEvent(false, 5, "tx2");
    EXPECT_TRUE(sent().empty());

    // After the game's restart a record waits for its next login again.
    glue.AppResetSocialSession();
    record("tx3", "5", 903);
    EXPECT_EQ(sent(), std::vector<std::string>{"-"});
    run.glue->AppShutdownPlatformServices(0);
}

// The end of a payment that brought no credit: the game's own says what became of the money (not
// taken, kept for the next try, or taken with its record refused, the server's reason and the
// transaction to quote); another asker's end is that asker's, and leaves the game's purchase on.
TEST(GlueServices, AGamePurchaseThatFailsSaysSo) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    auto& glue = *run.glue;
    glue.AppInitPlatformServices(nullptr, run.controller.get());
    glue.AppOnSocialEvent(SocialEvent(7), 1, Value(Array{Value(Product(5, 4.99, "Bag of coins", "12"))}));
    AlertSeen alert(*run.window);
    using Members = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* asker;
        Members members;
        std::vector<int32_t> events;
        std::string alert;
    };
    const Case cases[] = {
        {"0", {{"itemSellId", "5"}, {"resultCode", "-1111"}}, {4},
         "Purchase not completed: Your payment is kept and will be recorded at your next try."},
        {"0", {{"itemSellId", "5"}, {"resultCode", "-4444"}}, {4}, "Purchase not completed: Bag of coins was not bought."},
        {"0", {{"itemSellId", "5"}, {"resultCode", "-3333"}}, {4, 22}, ""},
        // A record the server refused, by a result code or a 4xx, with or without its reason.
        {"0",
         {{"itemSellId", "5"}, {"resultCode", "-1"}, {QZ::Social::kPurchaseRecordRefusedKey, "1"},
          {QZ::Social::kPurchaseTransactionKey, "1-7"}, {QZ::Social::kPurchaseRefusalMessageKey, "Receipt does not hold"}},
         {4},
         ": The store took your payment for Bag of coins, but the server refused its record: Receipt does not hold. "
         "Buying again pays again. Transaction 1-7."},
        {"0",
         {{"itemSellId", "9"}, {"resultCode", "-1111"}, {QZ::Social::kPurchaseRecordRefusedKey, "1"},
          {QZ::Social::kPurchaseTransactionKey, "1-8"}},
         {4}, ": The store took your payment, but the server refused its record. Buying again pays again. Transaction 1-8."},
        // Another asker's end that reached the game is not the game's: nothing said, nothing ended.
        {"1", {{"itemSellId", "5"}, {"resultCode", "-1111"}}, {}, ""},
        {"1", {{"itemSellId", "5"}, {"resultCode", "-3333"}}, {}, ""},
    };
    for (const Case& c : cases) {
        const std::string name = c.asker + std::string(" ") + c.members[1].second;
        run.platformEvents.clear();
        glue.AppPurchaseStoreItem(5);
        ASSERT_TRUE(glue.State().purchaseInProgress);
        glue.AppOnSocialEvent(SocialEvent(17), 40, Value(PurchaseData(c.asker, c.members)));
        EXPECT_EQ(glue.State().purchaseInProgress, std::string(c.asker) != "0") << name;
        EXPECT_EQ(run.platformEvents, c.events) << name;
        EXPECT_EQ(alert(), c.alert) << name;
    }
    // A refused record's words, with a reason of the server's, fit the alert's message room (the
    // whole text room without a title): every word shows.
    glue.AppOnSocialEvent(
        SocialEvent(17), 41,
        Value(PurchaseData("0", {{"itemSellId", "5"}, {"resultCode", "-1"}, {QZ::Social::kPurchaseRecordRefusedKey, "1"},
                                 {QZ::Social::kPurchaseTransactionKey, "1000000001"},
                                 {QZ::Social::kPurchaseRefusalMessageKey, "Receipt refused by the game"}})));
    const auto* refused = dynamic_cast<const QZ::Platform::UI::AlertView*>(run.window->Subviews().back().get());
    ASSERT_NE(refused, nullptr);
    QZ::Platform::UI::TextMetrics metrics;
    const QZ::Platform::UI::Rect room = refused->Bounds();
    const auto size = metrics.SizeWithFont(refused->Message(), QZ::Platform::UI::Font::SystemFont(15),
                                           {room.size.width - 16, 1000}, QZ::Platform::UI::LineBreakMode::kWordWrap);
    EXPECT_LE(size.height, room.size.height * 2 / 3) << refused->Message();
    run.glue->AppShutdownPlatformServices(0);
}

// Every end of the game server's credit ends the purchase the store waits on: credited, refused
// (the receipt is not kept: no later login sends it again) or unanswered (kept for the next
// login). The item shop's payment is the item shop's: never kept nor sent to the game server.
TEST(GlueServices, EveryEndOfACreditEndsThePurchaseAndOnlyTheGamesPaymentsAreCredited) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    ServicesRun run(dir, "v1");
    auto& glue = *run.glue;
    glue.AppInitPlatformServices(nullptr, run.controller.get());
    run.SignIn("77");
    glue.AppOnSocialEvent(SocialEvent(7), 1, Value(Array{Value(Product(5, 4.99, "Bag of coins", "12"))}));
    ASSERT_EQ(run.GameLogin(), "77");
    // Platform event 4 as "4 <transaction>", or "4" without a purchase.
    const auto raised = [&] {
        Lines lines;
        for (size_t i = 0; i < run.platformEvents.size(); ++i) {
            const auto* purchase = std::get_if<PlatformPurchase>(&run.platformData[i]);
            lines.push_back(std::to_string(run.platformEvents[i]) + (purchase ? " " + purchase->mTransactionId : ""));
        }
        run.platformEvents.clear();
        run.platformData.clear();
        return lines;
    };
    const auto record = [&](const char* asker, const char* transaction) {
        glue.AppOnSocialEvent(SocialEvent(16), 50,
                              Value(PurchaseData(asker, {{"receipt", "R"},
                                                         {"transactionId", transaction},
                                                         {"itemSellId", "5"},
                                                         {QZ::Social::kPurchasePayerKey, "77"}})));
    };
    raised();
    AlertSeen alert(*run.window);

    // Each end says what became of the payment: credited, or taken though its credit was refused
    // (the transaction to quote); a credit that got no answer leaves it to the game's message.
    struct Case {
        int kind;
        bool kept;
        const char* alert;
    };
    const Case cases[] = {
        {5, false, "ZORB Marquee: Item purchase complete"},
        {7, false, ": The store took your payment for Bag of coins, but the game server refused its credit. Transaction tx7."},
        {8, true, ""},
    };
    for (const Case& c : cases) {
        const std::string id = "tx" + std::to_string(c.kind);
        glue.AppPurchaseStoreItem(5);
        record("0", id.c_str());
        EXPECT_EQ(raised(), Lines{"4 " + id}) << c.kind;
        ASSERT_TRUE(glue.PendingTransactions().Contains(id));
        // Another transaction's end leaves it waiting.
        glue.AppHandleSystemEvent(false, c.kind, "other");
        EXPECT_EQ(raised(), Lines{}) << c.kind;
        alert();
        glue.AppHandleSystemEvent(false, c.kind, id.c_str());
        EXPECT_EQ(raised(), Lines{"4"}) << c.kind;
        EXPECT_EQ(alert(), c.alert) << c.kind;
        EXPECT_EQ(glue.PendingTransactions().Contains(id), c.kept) << c.kind;
        struct stat info{};
        EXPECT_EQ(stat((dir / QZ::Glue::PendingPurchaseFileName(id)).c_str(), &info) == 0, c.kept) << c.kind;
        // Its end comes once.
        glue.AppHandleSystemEvent(false, c.kind, id.c_str());
        EXPECT_EQ(raised(), Lines{}) << c.kind;
    }
    // The next login sends again only the receipt whose credit got no answer.
    glue.AppHandleSystemEvent(false, 6, nullptr);
    EXPECT_EQ(raised(), Lines{"4 tx8"});

    // The item shop's payment, recorded while the game's own waits at the platform store.
    glue.AppPurchaseStoreItem(5);
    record("1", "shop1");
    EXPECT_EQ(raised(), Lines{});
    EXPECT_TRUE(glue.State().purchaseInProgress);
    EXPECT_FALSE(glue.PendingTransactions().Contains("shop1"));
    glue.AppHandleSystemEvent(false, 6, nullptr);
    EXPECT_EQ(raised(), Lines{"4 tx8"});
    run.glue->AppShutdownPlatformServices(0);
}

TEST(GlueServices, RatingLinkAndThePlayPeriod) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0", kServiceInfo);
    ServicesRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    run.Log().clear();
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    run.glue->AppRateThisGame(2);
    EXPECT_EQ(run.Log(), Lines{"core.OpenActionLink https://apps.example/zorb"});
    EXPECT_EQ(run.glue->CurrentAppUser()->ratingCounter, -1);

    // Two days later: 2 days and the minutes since the session began, then a new period.
    run.loop.Advance(2 * 86400);
    run.glue->AppReportAppUserPeriod(9);
    EXPECT_EQ(run.glue->CurrentAppUser()->playTime, 0);
    EXPECT_EQ(run.glue->CurrentAppUser()->periodStart, 1767000000.0 + 2 * 86400);
    run.glue->AppShutdownPlatformServices(0);
    run.Flush();
    EXPECT_EQ(StoredEventValues(dir), "10002:: 70005:2.000000:9 70006:2880.000000:9 20000:80049:");
}

// Each stretch of play counts once, whether it is reported by going to the background, by a touch
// of the record or by a period; the time away counts nothing.
TEST(GlueServices, PlayTimeCountsEachIntervalOnce) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0", kServiceInfo);
    ServicesRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    IAppGlue& game = *run.glue;
    run.loop.Advance(100);
    game.AppOnBackground();
    EXPECT_EQ(run.glue->CurrentAppUser()->playTime, 100);
    run.loop.Advance(500);  // away
    game.AppOnForeground();
    game.AppOnBackground();  // no play between
    EXPECT_EQ(run.glue->CurrentAppUser()->playTime, 100);
    game.AppOnForeground();
    run.loop.Advance(60);
    run.glue->AppTouchAppUser();
    EXPECT_EQ(run.glue->CurrentAppUser()->playTime, 160);
    run.loop.Advance(80);
    run.glue->AppReportAppUserPeriod(3);
    run.loop.Advance(30);
    run.glue->AppTouchAppUser();
    EXPECT_EQ(run.glue->CurrentAppUser()->playTime, 30);
    run.glue->AppShutdownPlatformServices(0);
    run.Flush();
    // 240 s of play: 4 minutes.
    EXPECT_EQ(StoredEventValues(dir), "10002:: 10004:: 10004:: 70005:0.007407:3 70006:4.000000:3 20000:80049:");
}

}  // namespace
