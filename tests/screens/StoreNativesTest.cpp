// The store, selling, premium-store, daily-bonus and roulette natives over a full team, the game
// constants and the store answer, all through the dispatcher: the category lists, purchases and
// their telemetry, packs, the sell filter, the premium rows in each language and the glue's list
// replaced under a reader, the daily reward handed over once, the roulette's spins and threshold;
// against the fake game server, the requests they send.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/locale/Localization.h"
#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/LoadedRequestRegistry.h"
#include "game/MyTeamRecord.h"
#include "game/ResponseParser.h"
#include "game/StoreData.h"
#include "game/screens/SellPremiumNatives.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

// The store's tactic 801 as a card of one use.
std::string StoreAnswer() { return QZTest::GameAnswer::EditedFixture("store.json", R"("q":5)", R"("q":-1)"); }

void FillStore() {
    QZTest::DispatchFixture(35, "constants.json", "/constants");
    QZTest::DispatchFixture(13, "../screens/full_team.json", "/tq/games/zorbmarquee/action/myteam/teams/");
    QZTest::DispatchFixture(36, "my_equipment.json", "/tq/games/zorbmarquee/action/get/equipment/");
}

class LanguageHost final : public ILocalizationHost {
public:
    const char* GetDeviceLanguage() override { return mpLanguage; }
    ICoreAllocator* GetAllocator() override { return nullptr; }
    const char* mpLanguage = nullptr;
};

StoreProduct Product(int32_t sellId, double price, const char* currency, const char* title) {
    StoreProduct product;
    product.mReceivedDay = 9112;
    product.mSellId = sellId;
    product.mPrice = price;
    product.mTitle = title;
    product.mCurrencySymbol = currency;
    product.mThumbName = "none";
    return product;
}

class StoreNativesTest : public QZTest::ScreensTest {
protected:
    void SetUp() override {
        QZTest::ScreensTest::SetUp();
        FillStore();
        QZTest::DispatchAnswer(41, StoreAnswer(), "/tq/games/store/game/100/action/2/storeload");
        Data().SetCurrentScreen("StoreScreen");
        Data().level = 4;
        mScreens.Traces();
    }
    void TearDown() override {
        Localization::SetHost(nullptr);
        QZTest::ScreensTest::TearDown();
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    Lines& GlueCalls() { return mScreens.mGlue.mCalls; }
    LanguageHost mLanguage;
};

TEST_F(StoreNativesTest, CategoryListsMatchGolden) {
    Data().coins = 1500;
    Data().premiumCoins = 30;
    Call("OnStartStoreCategory", {R::S("3")});
    std::string text;
    for (const char* name : {"OnGetStoreCategories", "OnGetTransfersCategories", "OnGetMatchCreditsCategories",
                             "OnGetRouletteTicketsCategories", "OnGetTacticsCategories", "OnGetEquipmentsCategories"})
        text += std::string(name) + "\n" + mScreens.CallLines(name);
    QZTest::ExpectScreensGolden("store_screens.txt", text);
    // The category pages came with the store: nothing is waited for.
    EXPECT_FALSE(Data().waitingForScreen);
    Call("OnEnterStoreCategory");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnStoreCategoryReady"});
    Data().storeEquipmentRefreshing = true;
    EXPECT_EQ(Call("OnGetEquipmentsCategories"), "undefined");
    for (const char* name : {"OnGetTransfersPack", "OnGetTransfersBonus", "OnLeaveOpenPack"})
        EXPECT_EQ(Call(name), "undefined") << name;
}

TEST_F(StoreNativesTest, BuyingLogsAndMarksPerCategory) {
    StoreData& store = *Data().GetStore();
    struct Case {
        const char* item;
        const char* payment;
        const char* category;
        Lines events;
    };
    const Case cases[] = {
        {"51", "0", "3", {"AppTrackEvent(40020,14,1200,15,equipment 51 StoreScreen )",
                          "AppTrackEvent(40021,15,equipment 51 StoreScreen ,21,4)"}},
        {"401", "1", "4", {"AppTrackEvent(40018,14,5,15,Ten credits)", "AppTrackEvent(40019,15,Ten credits,21,4)"}},
        {"301", "2", "9", {"AppTrackEvent(40018,14,15,15,Gold player StoreScreen)",
                           "AppTrackEvent(40019,15,Gold player StoreScreen,21,4)"}},
        {"301", "1", "99", {}},
        {"301", "1", nullptr, {}},
    };
    for (const Case& c : cases) {
        GlueCalls().clear();
        Data().buyInProgress = false;
        std::vector<ZinValue*> arguments = {R::S(c.item), R::S(c.payment)};
        if (c.category) arguments.push_back(R::S(c.category));
        Call("OnStartBuy", arguments);
        EXPECT_EQ(GlueCalls(), c.events) << c.item << " " << (c.category ? c.category : "none");
        EXPECT_TRUE(Data().buyInProgress);
    }
    ASSERT_NE(store.GetPendingTransfer(), nullptr);
    EXPECT_EQ(store.GetPendingTransfer()->mPurchaseMark, 1);
    EXPECT_STREQ(store.GetPendingMatchCredit()->GetName(), "Ten credits");

    // A card of one use leaves both lists and stays the purchase in flight.
    ASSERT_NE(store.FindTacticItemByTextId("801"), nullptr);
    GlueCalls().clear();
    Call("OnStartBuy", {R::S("801"), R::S("0"), R::S("8")});
    EXPECT_EQ(store.FindTacticItemByTextId("801"), nullptr);
    ASSERT_NE(store.GetPendingTactic(), nullptr);
    EXPECT_STREQ(store.GetPendingTactic()->GetTactic()->GetTextId(), "801");
    EXPECT_EQ(GlueCalls(), (Lines{"AppTrackEvent(40020,14,700,15,tactic 801 StoreScreen)",
                                  "AppTrackEvent(40021,15,tactic 801 StoreScreen,21,4)"}));
    // The store's next answer clears the lists; the held purchase is still readable.
    QZTest::DispatchAnswer(41, StoreAnswer(), "/tq/games/store/game/100/action/2/storeload");
    ASSERT_NE(store.GetPendingTactic(), nullptr);
    EXPECT_EQ(store.GetPendingTactic()->mCoinPrice, 700);

    // The buy screen's handshake.
    Call("OnEnterBuy");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnBuyReady"});
    EXPECT_TRUE(Data().hudRefreshRequested);
    EXPECT_EQ(Call("OnStartBuy", {R::S("1")}), "undefined");
}

TEST_F(StoreNativesTest, PacksAndPromotions) {
    const QZTest::GameAnswer bundles = QZTest::GameAnswer::Fixture("bundles.json");
    EXPECT_EQ(Call("OnIsDoublePackReward"), "-1");
    EXPECT_EQ(Call("GetPromoPack"), "undefined");
    ASSERT_TRUE(ResponseParser::ParseRewardBundles(bundles.Root(), 1));
    EXPECT_EQ(Call("OnIsDoublePackReward"), "1");
    ASSERT_TRUE(ResponseParser::ParseRewardBundles(bundles.Root(), 0));
    // Asking takes nothing.
    EXPECT_EQ(Call("OnIsDoublePackReward"), "0");
    EXPECT_EQ(Call("OnIsDoublePackReward"), "0");
    EXPECT_EQ(Data().GetRewardBundleCount(0), 2u);

    const std::string pack = Call("GetPromoPack");
    EXPECT_NE(pack.find("Welcome pack"), std::string::npos) << pack;
    EXPECT_EQ(Data().GetRewardBundleCount(0), 1u);
    ASSERT_NE(Data().FindTacticCard("inv-950"), nullptr);
    Data().RemoveTacticCard("inv-950");
    EXPECT_NE(Call("GetPromoPack").find("Roulette prize"), std::string::npos);
    EXPECT_EQ(Data().FindTacticCard("inv-950"), nullptr);  // the welcome pack went once
    EXPECT_EQ(Call("OnIsDoublePackReward"), "1");

    // Promotions of the current screen only.
    QZTest::DispatchFixture(63, "promos.json", "/tq/games/store/game/100/action/3/store?category=10&screen=-1");
    EXPECT_EQ(Call("GetPromoByType", {R::S("gift")}), "undefined");  // another screen's
    Data().SetCurrentScreen("Store");
    const std::string promo = mScreens.CallLines("GetPromoByType", {R::S("sale")});
    EXPECT_EQ(promo.rfind("0: \"pr1\"\n1: \"sale\"\n", 0), 0u) << promo;
    EXPECT_NE(promo.find("8: 8\n9: 0\n"), std::string::npos) << promo;  // premium price, 0 days left
    EXPECT_NE(promo.find("\n12: "), std::string::npos) << promo;
    EXPECT_EQ(promo.find("\n13: "), std::string::npos) << promo;
    EXPECT_EQ(Call("GetPromoByType", {R::S("nothing")}), "undefined");
    EXPECT_EQ(Call("GetPromoByType"), "undefined");
}

TEST_F(StoreNativesTest, SellFilterNeedsAllThreeMasks) {
    // b1 of the bench: nation group 0 (bit 1), position group 2 (bit 4), league group 3 (bit 8).
    struct Case {
        int32_t nation, position, league;
        bool sold, substituted;
    };
    const Case cases[] = {{1, 4, 0, false, true},  {0, 4, 8, false, true},   {1, 4, 8, true, true},
                          {1, 0, 8, false, false}, {2, 4, 1, false, false}, {-1, 4, -1, true, true}};
    Call("OnEnterSellPlayers");
    for (const Case& c : cases) {
        Call("OnSetSellPlayersFilter", {R::I(c.nation), R::I(c.position), R::I(c.league)});
        Call("OnSetSubsPlayerFilter", {R::I(c.nation), R::I(c.position), R::I(c.league)});
        EXPECT_EQ(Call("OnGetSellPlayersList").find("\"b1\"") != std::string::npos, c.sold)
            << c.nation << " " << c.position << " " << c.league;
        EXPECT_EQ(Call("OnGetSubstitutionListByFilter").find("\"b1\"") != std::string::npos, c.substituted)
            << c.nation << " " << c.position << " " << c.league;
    }
    EXPECT_EQ(Call("OnGetCurrentSellPlayer", {R::S("nobody")}), "undefined");
    const std::string shown = Call("OnGetCurrentSellPlayer", {R::S("b1")});
    EXPECT_NE(shown.find(", \"b1\", \"DF\""), std::string::npos) << shown;
    EXPECT_EQ(Data().GetSellData()->GetSelectedPlayer(), Data().GetMyTeam()->FindPlayerById("b1"));
}

TEST_F(StoreNativesTest, PremiumRowsPerLanguage) {
    Localization::SetHost(&mLanguage);
    struct Case {
        const char* language;
        double price;
        const char* currency;
        const char* text;
    };
    const Case cases[] = {{"fr", 0.99, "€", "0,99 €"}, {"fr", 1.999, "€", "2,00 €"}, {"de", 12.5, "€", "12,50 €"},
                          {"pt", 0.004, "R$", "0,00 R$"}, {"en", 4.99, "$", "$ 4.99"}, {"ja", 1.999, "¥", "¥ 2.00"},
                          {"fr", -3.0, "€", "0,00 €"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenNatives::PremiumPriceText(Product(1, c.price, c.currency, "t"), c.language), c.text) << c.language;
    }

    QZTest::ScreenGlueRecorder& glue = mScreens.mGlue;
    EXPECT_EQ(Call("GetMTXStoreItems"), "[]");  // before any list
    // No list yet (asked, not answered) waits for its arrival; an empty one, or a failed one with
    // products cached, calls the error function. Entering a store without products asks again.
    const auto entered = [&] {
        mGlue.mCalls.clear();
        Call("OnEnterMTXStore");
        return std::count(mGlue.mCalls.begin(), mGlue.mCalls.end(), "AppRefreshStoreItems()") == 1;
    };
    EXPECT_EQ(Call("OnStartMTXStore"), "undefined");
    EXPECT_TRUE(mScreens.Traces().empty());
    EXPECT_TRUE(entered());
    glue.SetProducts({});
    EXPECT_EQ(Call("OnStartMTXStore"), "undefined");
    EXPECT_TRUE(entered());
    glue.SetProducts({Product(7, 0.99, "€", "Sack of gold"), Product(8, 4.99, "$", "Chest")});
    EXPECT_FALSE(entered());
    glue.mStoreState = 1;
    EXPECT_EQ(Call("OnStartMTXStore"), "undefined");
    EXPECT_TRUE(entered());
    EXPECT_EQ(mScreens.Traces(), (Lines{"OnMTXError", "OnMTXError"}));

    glue.mStoreState = 0;
    mLanguage.mpLanguage = "fr";
    EXPECT_EQ(Call("OnStartMTXStore"),
              "[\"none\", \"0,99 €\", \"Sack of gold\", \"9112\", \"7\", \"none\", \"4,99 $\", \"Chest\", \"9112\", \"8\"]");
    mLanguage.mpLanguage = "en";
    EXPECT_EQ(Call("GetMTXStoreItems"), "[\"7\", \"€0.99\", \"Sack of gold\", \"8\", \"$4.99\", \"Chest\"]");
    // The glue's new list replaces its old one while the screen still reads the one it took; a
    // count past the held list's end reads no further.
    glue.SetProducts({Product(9, 1.0, "$", "Other"), Product(10, 2.0, "$", "More"), Product(11, 3.0, "$", "Most")});
    EXPECT_EQ(Call("GetMTXStoreItems"), "[\"7\", \"€0.99\", \"Sack of gold\", \"8\", \"$4.99\", \"Chest\"]");
    glue.mStoreCount = 1;
    EXPECT_EQ(Call("GetMTXStoreItems"), "[\"7\", \"€0.99\", \"Sack of gold\"]");
    Call("GetMTXStoreItemsFromServer");
    EXPECT_EQ(Call("GetMTXStoreItems"), "[]");

    // Purchases: the glue starts them only with the network.
    glue.mCalls.clear();
    EXPECT_EQ(Call("PurchaseMTXItem", {R::I(8)}), "true");
    glue.mbNetwork = false;
    EXPECT_EQ(Call("PurchaseMTXItem", {R::I(8)}), "false");
    EXPECT_EQ(mScreens.Traces(), Lines{"NetworkError"});
    EXPECT_EQ(Call("PurchaseMTXItem"), "undefined");
    Call("OnEnterMTXStore");
    EXPECT_EQ(glue.mCalls, (Lines{"AppPurchaseStoreItem(8)", "AppTrackEvent(40017,15,Main Menu,15,Premium Store)"}));
}

TEST_F(StoreNativesTest, DailyBonusIsHandedOverOnce) {
    QZTest::DispatchFixture(27, "daily_rewards.json", "/tq/games/zorbmarquee/dailyreward/");
    mScreens.Traces();
    const std::string list = mScreens.CallLines("GetDailyBonusList");
    EXPECT_EQ(list, "0: 2\n1: [1, 1, 4, 100, \"100 coins\", false]\n2: [2, 2, 5, 4, \"4 credits\", true]\n");
    Call("OnStartDailyBonus");
    EXPECT_EQ(mScreens.Traces(), Lines{"OnDailyBonusReady"});
    EXPECT_EQ(Call("OnIsDailyBonusPack"), "false");

    Data().coins = 10;
    Call("UseDailyBonus");
    EXPECT_TRUE(Data().waitingForScreen);
    QZTest::DispatchAnswer(29, QZTest::GameAnswer::EditedFixture("reward_claim.json", R"("status":1,)", R"("status":0,)"),
                           "/tq/games/zorbmarquee/dailyreward?use=1");
    EXPECT_EQ(mScreens.Traces(), Lines{"DailyBonusReady"});
    EXPECT_EQ(Call("OnIsDailyBonusPack"), "true");
    const size_t tactics = Data().GetTacticCards().size();
    std::string text = "GetDailyBonus\n" + mScreens.CallLines("GetDailyBonus");
    EXPECT_EQ(Data().coins, 160);
    EXPECT_EQ(Data().GetTacticCards().size(), tactics + 1);
    text += "GetDailyBonus (again)\n" + mScreens.CallLines("GetDailyBonus");
    EXPECT_EQ(Data().coins, 160);
    EXPECT_EQ(Call("OnIsDailyBonusPack"), "false");
    QZTest::ExpectScreensGolden("daily_bonus.txt", text);
}

TEST_F(StoreNativesTest, RouletteSpins) {
    GameConstants& constants = *GameConstants::GetInstance();
    constants.SetMaxPlayers(100);
    constants.SetMaxEquipment(100);
    constants.SetMaxTactics(100);
    // No roulette, then one without tickets: nothing to spin.
    EXPECT_EQ(Call("OnSpinRoulette"), "[-1]");
    Data().SetRoulette(std::make_unique<RouletteData>());
    Data().GetRoulette()->SetFreeSpinCount(2);
    EXPECT_EQ(Call("OnSpinRoulette"), "[-1]");
    QZTest::DispatchFixture(87, "roulette.json", "/tq/games/zorbmarquee/action/get/roulette");
    RouletteData& roulette = *Data().GetRoulette();

    // Full inventories, in their order.
    struct Limit {
        int32_t players, equipment, tactics;
        const char* answer;
    };
    const Limit limits[] = {{1, 100, 100, "[-2]"}, {100, 0, 100, "[-3]"}, {100, 100, 0, "[-4]"}};
    for (const Limit& l : limits) {
        constants.SetMaxPlayers(l.players);
        constants.SetMaxEquipment(l.equipment);
        constants.SetMaxTactics(l.tactics);
        EXPECT_EQ(Call("OnSpinRoulette"), l.answer);
    }
    EXPECT_FALSE(Data().spinInProgress);
    EXPECT_TRUE(GlueCalls().empty());
    constants.SetMaxPlayers(100);
    constants.SetMaxEquipment(100);
    constants.SetMaxTactics(100);

    // The free ticket (the first one here) is used; its slot is flagged, so the wheel stops there.
    Call("LogEnterRoulette", {R::S("Home")});
    srand(7);
    const std::string spin = Call("OnSpinRoulette");
    EXPECT_EQ(roulette.GetSelectedTicket()->GetId(), std::string("tk1"));
    srand(7);
    EXPECT_EQ(spin, "[" + std::to_string(roulette.PickSpinSlot()) + "]");
    EXPECT_EQ(GlueCalls(), (Lines{"AppTrackEvent(1711,15,enter wheel,15,Home)", "AppTrackEvent(1711,15,spin wheel,15,Home)",
                                  "AppTrackEvent(1713,15,Free,0,(null))"}));
    EXPECT_TRUE(Data().spinInProgress && Data().rewardTitleOverride && Data().freeItemsPending);
    Call("OnSpinRouletteEnded");
    EXPECT_FALSE(Data().spinInProgress);
    GlueCalls().clear();
    Call("LogEnterRoulette", {R::S("Exit")});
    EXPECT_EQ(GlueCalls(), Lines{"AppTrackEvent(1711,15,exit wheel,15,Home)"});
    EXPECT_STREQ(Data().GetRouletteSource(), "");

    // A free ticket further down the list is found.
    roulette.ConsumeSelectedTicket();
    roulette.GetTickets().back()->SetFree(true);
    GlueCalls().clear();
    Call("OnSpinRoulette");
    EXPECT_EQ(roulette.GetSelectedTicket(), roulette.GetTickets().back().get());
    EXPECT_EQ(GlueCalls().back(), "AppTrackEvent(1713,15,Free,0,(null))");

    // The spin result asks for free and paid spins and level 3.
    struct Result {
        int32_t free, paid, level;
        bool slot;
    };
    const Result results[] = {{1, 0, 5, false}, {0, 1, 5, false}, {1, 1, 2, false}, {1, 1, 3, true}};
    for (const Result& r : results) {
        roulette.SetFreeSpinCount(r.free);
        roulette.SetPaidSpinCount(r.paid);
        Data().level = r.level;
        EXPECT_EQ(Call("OnGetSpinResult") != "[-1]", r.slot) << r.free << " " << r.paid << " " << r.level;
    }
    EXPECT_EQ(Call("OnRefreshRoulette"), "90");
}

TEST_F(StoreNativesTest, FriendThresholdWalk) {
    // The constants' "frspthr": (own level 3, 2 friends of level 2), (own level 8, 5 friends of level 4).
    ASSERT_EQ(GameConstants::GetInstance()->GetFriendSpinThresholds().size(), 2u);
    QZTest::DispatchFixture(87, "roulette.json", "/tq/games/zorbmarquee/action/get/roulette");
    struct Case {
        int32_t level;
        std::vector<int32_t> friendLevels;
        const char* screen;  // paid, free, reset, friends needed, reserved, next row's level and count
    };
    const Case cases[] = {
        {5, {2, 3}, "[2, 1, 90, 0, 0, 0, 0"},  // the first row holds
        {5, {1, 2}, "[2, 1, 90, 5, 0, 4, 5"},  // none holds: the last row is next, no friend of level 4
        {2, {9, 9}, "[2, 1, 90, 3, 0, 4, 5"},  // held back by the own level: two of five friends
        {9, {}, "[2, 1, 90, 5, 0, 4, 5"},      // no friends
    };
    for (const Case& c : cases) {
        Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
        int32_t n = 0;
        for (int32_t level : c.friendLevels)
            Data().GetFriendsLeague()->AddOrMarkFriend(("f" + std::to_string(n++)).c_str())->SetFriendLevel(level);
        Data().level = c.level;
        Data().SetRoulette(nullptr);
        QZTest::DispatchFixture(87, "roulette.json", "/tq/games/zorbmarquee/action/get/roulette");
        const std::string screen = Call("OnGetRouletteScreen");
        EXPECT_EQ(screen.rfind(c.screen, 0), 0u) << c.level << ": " << screen;
    }
}

// Against the fake game server.
class StoreRequestsTest : public QZTest::ScreensServerTest {
protected:
    void SetUp() override {
        QZTest::ScreensServerTest::SetUp();
        SettleNewTeam(&FillStore);
    }
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
};

TEST_F(StoreRequestsTest, StoreSellAndWheelRequests) {
    GameData& data = *GameData::GetInstance();
    Lines& glue = mScreens.mGlue.mCalls;
    glue.clear();
    // Categories: each known one with its event and request, 12 and 99 as 255 without one.
    for (const char* category : {"3", "4", "8", "9", "13", "12", "99"}) Call("OnStartStoreCategory", {R::S(category)});
    EXPECT_EQ(glue, (Lines{"AppTrackEvent(40017,15,Main Menu,15,Equipments)",
                           "AppTrackEvent(40017,15,Main Menu,15,Match Credits)",
                           "AppTrackEvent(40017,15,Main Menu,15,Tactics)", "AppTrackEvent(40017,15,Main Menu,15,Transfers)",
                           "AppTrackEvent(40017,15,Main Menu,15,Roulette Tickets)"}));
    EXPECT_TRUE(data.waitingForScreen);
    ASSERT_TRUE(RequestsReach(mBaseline + 7));
    for (int i = 0; i < 10; ++i) mpSession->Update(10);
    // The answers came back under their request ids: the dispatcher registered each page under its
    // own; 255 has no page to register.
    const int32_t ids[][2] = {{3, 45}, {4, 43}, {8, 47}, {9, 42}, {13, 44}, {12, -1}, {99, -1}};
    for (const auto& [category, id] : ids) {
        EXPECT_EQ(LoadedRequestRegistry::GetInstance()->GetRequestId(GameRequests::CategoryPath(category).c_str()), id)
            << category;
    }
    // A loaded page sends nothing.
    Call("OnStartStoreCategory", {R::S("9")});
    EXPECT_FALSE(data.waitingForScreen);

    // Purchases by payment; one of an unknown category still goes.
    Call("OnStartBuy", {R::S("301"), R::S("0"), R::S("9")});
    Call("OnStartBuy", {R::S("302"), R::S("1"), R::S("9")});
    Call("OnStartBuy", {R::S("303"), R::S("2"), R::S("77")});
    Call("BuyPromoPack", {R::S("p&1"), R::S("premium")});

    // Equipment sold with unsent editor changes: the changes go, the sale waits for their answer.
    MyTeamRecord& team = *data.GetMyTeam();
    data.GetEquipmentEditor()->TakeSnapshot();
    data.GetEquipmentEditor()->SelectPlayer(team.FindPlayerById("d1")->GetNumericId());
    data.GetEquipmentEditor()->AssignToPlayer("inv-7");  // takes his boots off
    // The changes are refused, so their answer never sends the sale.
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/add/equipment/": {"body": "{\"ServerResponse\":{\"status\":1}}"},
        "/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    Call("OnSellEquipment", {R::S("inv-7")});
    EXPECT_TRUE(data.sellingEquipment);
    Call("OnSellPlayer", {R::S("b1")});
    Call("OnSellTactic", {R::S("inv-1")});
    Call("GetFreePremiumCurrency", {R::I(0)});
    Call("GetFreePremiumCurrency");

    // The wheel: without a roulette it is asked for; with one whose countdown ran out the friends
    // are; with a current one it is ready at once.
    data.waitingForScreen = false;
    Call("OnEnterRouletteScreen");
    QZTest::DispatchFixture(87, "roulette.json", "/tq/games/zorbmarquee/action/get/roulette");
    data.GetRoulette()->SetSecondsToReset(0);
    Call("OnEnterRouletteScreen");
    EXPECT_TRUE(data.waitingForScreen);
    Call("OnEnterRouletteScreen");  // the friends answer is awaited
    EXPECT_FALSE(data.waitingForScreen);
    data.GetRoulette()->SetSecondsToReset(60);
    mScreens.Traces();
    Call("OnEnterRouletteScreen");
    EXPECT_EQ(mScreens.Traces(), Lines{"RouletteReady"});
    GameConstants::GetInstance()->SetMaxPlayers(1);
    EXPECT_EQ(Call("OnSpinRoulette"), "[-2]");
    GameConstants::GetInstance()->SetMaxPlayers(100);
    Call("OnSpinRoulette");
    Call("UseDailyBonus");
    Call("UseDailyBonusDouble");
    // The premium grant is a developer-only request: only trees that build it send it.
    const std::string grant = "GET /tq/games/zorbmarquee/action/addpremium/dev?premiumcoins=1000\n";
#ifdef QZ_DEVELOPER_REQUESTS
    const long expected = 20;
#else
    const long expected = 19;
#endif
    ASSERT_TRUE(FramesUntil([&] {
        const std::string text = NewRequests();
        return std::count(text.begin(), text.end(), '\n') >= expected;
    }));
    for (int i = 0; i < 10; ++i) mpSession->Update(10);
    std::string text = NewRequests();
    const size_t at = text.find(grant);
#ifdef QZ_DEVELOPER_REQUESTS
    ASSERT_NE(at, std::string::npos);
    text.erase(at, grant.size());
#else
    EXPECT_EQ(at, std::string::npos);
#endif
    QZTest::ExpectScreensGolden("store_requests.txt", text);
}

}  // namespace
