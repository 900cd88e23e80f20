// The glue over the platform's services: the start-up steps as one recorded sequence (offer wall,
// advertisement, the social interface's root, push registration, the banner list), the store item
// table and the purchase path, the purchase-complete alert, the rating link and the play period.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "platform/shell/RemoteNotifications.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IAMessage.h"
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
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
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

    // 16 with a listed item: saved, 40006 and 40008, then platform event 4 with its texts.
    run.platformEvents.clear();
    run.platformData.clear();
    Dictionary recorded;
    recorded.Set("receipt", Value("R5"));
    recorded.Set("transactionId", Value("tx5"));
    recorded.Set("itemSellId", Value("5"));
    glue.AppOnSocialEvent(SocialEvent(16), 2, Value(recorded));
    EXPECT_FALSE(glue.State().purchaseInProgress);
    ASSERT_EQ(run.platformEvents, std::vector<int32_t>{4});
    const auto& purchase = std::get<PlatformPurchase>(run.platformData[0]);
    EXPECT_EQ(purchase.mTransactionId, "tx5");
    EXPECT_EQ(purchase.mReceipt, "R5");
    EXPECT_EQ(purchase.mSellId, "5");
    EXPECT_EQ(glue.PendingTransactions().Get("tx5")["user"].String(), "u77");
    // 16 of an item not in the table: saved, nothing raised.
    recorded.Set("transactionId", Value("tx9"));
    recorded.Set("itemSellId", Value("9"));
    glue.AppOnSocialEvent(SocialEvent(16), 3, Value(recorded));
    EXPECT_EQ(run.platformEvents.size(), 1u);
    EXPECT_TRUE(glue.PendingTransactions().Contains("tx9"));

    // 17 without data only clears the flag; -3333 raises 4 and 22.
    run.platformEvents.clear();
    glue.AppPurchaseStoreItem(6);
    glue.AppOnSocialEvent(SocialEvent(17), 4, Value());
    EXPECT_FALSE(glue.State().purchaseInProgress);
    EXPECT_TRUE(run.platformEvents.empty());
    Dictionary cancelled;
    cancelled.Set("resultCode", Value(-3333));
    glue.AppOnSocialEvent(SocialEvent(17), 5, Value(cancelled));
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
