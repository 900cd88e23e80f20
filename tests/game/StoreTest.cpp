// The game's own store: items, packs and promotions, the store data's lists, lookups, pending
// purchases, pages and random picks, and, at tools/fake_game_server.py, the equipment refresh,
// the promotions' expiry and the claim of free-item awards.

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/GameClock.h"
#include "game/StoreData.h"
#include "tests/game/support/GameFixture.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

using QZTest::GameFixture;

// Clock ticks per second: the fake clock counts in nanoseconds, while lifetimes given to
// SetExpires are whole seconds.
constexpr uint64_t kSecond = 1000000000;
// At namespace scope because the clock source is a lambda without captures. It also means that all
// FakeClock objects share one time.
uint64_t gNow = 0;

// The game clock reads gNow for the life of the object.
class FakeClock {
public:
    // The time is set before the source is installed, so the first reading already sees the start
    // value.
    explicit FakeClock(uint64_t start) {
        gNow = start;
        GameClock::SetSource([] { return gNow; });
    }
    ~FakeClock() { GameClock::SetSource(nullptr); }
    // Copies are ruled out because the destructor clears the clock source: a copy going out of
    // scope would take it away from the original.
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void Advance(uint64_t ticks) { gNow += ticks; }
};

// SetExpires counts from the game clock at the moment of the call. A test that fakes the clock
// must therefore create it before building its promotions.
std::unique_ptr<StorePromo> Promo(const char* id, const char* type, const char* screen, int32_t expires) {
    auto promo = std::make_unique<StorePromo>();
    promo->SetId(id);
    promo->SetType(type);
    promo->AddScreen(screen);
    promo->SetExpires(expires);
    return promo;
}

// Makes a store item that owns its card. The id is given as text, while the store can look the
// item up by number or by text.
std::unique_ptr<StoreTacticItem> Tactic(const char* tcid, int32_t level) {
    auto card = std::make_unique<TacticCard>();
    card->SetId(tcid);
    card->mLevel = level;
    auto item = std::make_unique<StoreTacticItem>();
    item->SetTactic(std::move(card));
    return item;
}

// Only the id is filled in. It is a signed 16-bit value, and the lookup test uses a negative one.
std::unique_ptr<StoreEquipmentItem> Equipment(int16_t id) {
    auto equipment = std::make_shared<EquipmentRecord>();
    equipment->mId = id;
    auto item = std::make_unique<StoreEquipmentItem>();
    item->SetEquipment(std::move(equipment));
    return item;
}

// Serves the item types that have a SetId taking text. The id is written as a string such as "31"
// and found again as the number 31.
template <typename T>
std::unique_ptr<T> Item(const char* id) {
    auto item = std::make_unique<T>();
    item->SetId(id);
    return item;
}

// Match credits and roulette tickets share this type and are identified by a number, so Item
// cannot build them.
std::unique_ptr<StoreCatalogItem> Catalogue(int32_t catalogueId) {
    auto item = std::make_unique<StoreCatalogItem>();
    item->mCatalogueId = catalogueId;
    return item;
}

TEST(StoreItemTest, PackSlotsHoldTenTriplets) {
    StorePack four;
    // The setters take the value first and the slot second. Slot 3 ends up holding 3, 13 and 23,
    // so a mix-up of the three columns or of the arguments would show.
    for (int32_t i = 0; i < 4; ++i) {
        four.SetContentValueA(i, i);
        four.SetContentValueB(10 + i, i);
        four.SetContentValueC(20 + i, i);
    }
    // Runs one past each end: -1 and 10 are outside the ten slots, 4 to 9 are inside but unset,
    // and both kinds read as -1.
    for (int32_t slot = -1; slot <= 10; ++slot) {
        const bool held = slot >= 0 && slot < 4;
        EXPECT_EQ(four.GetContentValueA(slot), held ? slot : -1) << slot;
        EXPECT_EQ(four.GetContentValueB(slot), held ? 10 + slot : -1) << slot;
        EXPECT_EQ(four.GetContentValueC(slot), held ? 20 + slot : -1) << slot;
    }
    StorePack twelve;
    // Writes 100 to 111 into slots 0 to 11. The last one kept is 109 in slot 9; the writes to 10,
    // 11 and, on the next line, -1 are ignored.
    for (int32_t i = 0; i < 12; ++i) twelve.SetContentValueC(100 + i, i);
    twelve.SetContentValueC(7, -1);
    EXPECT_EQ(twelve.GetContentValueC(9), 109);
    EXPECT_EQ(twelve.GetContentValueC(10), -1);
    EXPECT_EQ(twelve.GetContentValueC(11), -1);
}

TEST(StoreItemTest, PromotionScreensAndExpiry) {
    FakeClock clock(1000 * kSecond);
    StorePromo promo;
    promo.AddScreen("Home");
    promo.AddScreen("Home");
    promo.AddScreen("Store");
    // Adding "Home" twice leaves one entry, so three calls give two screens. The checks that
    // follow show that names are compared with case and that null matches nothing.
    EXPECT_EQ(promo.GetScreenCount(), 2u);
    EXPECT_TRUE(promo.HasScreen("Store"));
    EXPECT_FALSE(promo.HasScreen("home"));
    EXPECT_FALSE(promo.HasScreen(nullptr));

    // One day, one hour, one minute and one second, read as the answer is taken.
    promo.SetExpires(90061);
    auto parts = [&] {
        return std::vector<int32_t>{promo.GetRemainingDays(), promo.GetRemainingHours(), promo.GetRemainingMinutes(),
                                    promo.GetRemainingSeconds()};
    };
    EXPECT_EQ(parts(), (std::vector<int32_t>{1, 1, 1, 1}));
    clock.Advance(kSecond / 2);  // whole seconds: the half second is cut
    EXPECT_EQ(parts(), (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_FALSE(promo.IsExpired(gNow));
    clock.Advance(90061 * kSecond);
    // The end now lies half a second back. Cut towards zero that is no whole second, so the parts
    // read 0 while IsExpired already says true.
    EXPECT_EQ(parts(), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(promo.IsExpired(gNow));
    clock.Advance(3661 * kSecond);
    // 3661.5 seconds past the end are cut to -3661, which divides into 0 days and -1 each of
    // hours, minutes and seconds. The parts do go negative, so they cannot stand in for IsExpired.
    EXPECT_EQ(parts(), (std::vector<int32_t>{0, -1, -1, -1}));

    // A negative lifetime ends at once.
    promo.SetExpires(-5);
    // One tick is enough to move past an end set from a negative lifetime.
    clock.Advance(1);
    EXPECT_TRUE(promo.IsExpired(gNow));
}

class StoreDataTest : public GameFixture {
protected:
    StoreData& Store() { return *Data().GetStore(); }
};

TEST_F(StoreDataTest, LookupsSearchBothListsAndMissesGiveNone) {
    StoreData& store = Store();
    auto transfer = Item<StoreTransferItem>("31");
    transfer->mLevelType = 4;
    store.AddTransferItem(1, std::move(transfer));
    // Lists are numbered 0 and 1. An item added to list 2 is dropped without harm, and asking for
    // that list gives an empty one.
    store.AddTransferItem(2, Item<StoreTransferItem>("32"));  // no such list
    store.AddEquipmentItem(1, Equipment(-3));
    store.AddTacticItem(1, Tactic("900", 1));
    store.AddPack(Item<StorePack>("12"));
    auto category = std::make_unique<StoreCategory>();
    category->mId = 9;
    store.AddCategory(std::move(category));

    // The lookups return plain pointers to items the lists own, so these are compared with the
    // list entries themselves. List 0 is empty here, which shows that list 1 is searched as well.
    EXPECT_EQ(store.FindTransferItem(31), store.GetTransferList(1)[0].get());
    EXPECT_EQ(store.FindTransferItemByLevelType(4), store.GetTransferList(1)[0].get());
    EXPECT_EQ(store.FindTransferItem(32), nullptr);
    EXPECT_TRUE(store.GetTransferList(2).empty());
    EXPECT_NE(store.FindEquipmentItem(-3), nullptr);
    EXPECT_NE(store.FindTacticItem(900), nullptr);
    EXPECT_EQ(store.FindTacticItemByTextId("900"), store.FindTacticItem(900));
    EXPECT_EQ(store.FindTacticItemByTextId(nullptr), nullptr);
    EXPECT_NE(store.FindCategory(9), nullptr);
    EXPECT_NE(store.FindPack(12), nullptr);
    EXPECT_EQ(store.FindPack(13), nullptr);
    EXPECT_EQ(store.FindMatchCredit(1), nullptr);
}

TEST_F(StoreDataTest, ClearingAListDropsThePurchaseThatPointedIntoIt) {
    StoreData& store = Store();
    // Each item gets an id of its own from 5 to 13, so a purchase by id can match one item in one
    // list.
    auto fill = [&] {
        store.AddTransferItem(0, Item<StoreTransferItem>("5"));
        store.AddTransferItem(1, Item<StoreTransferItem>("6"));
        store.AddMatchCredit(Catalogue(7));
        store.AddRouletteTicket(Catalogue(8));
        store.AddEquipmentItem(0, Equipment(9));
        store.AddEquipmentItem(1, Equipment(10));
        store.AddTacticItem(0, Tactic("11", 1));
        store.AddTacticItem(1, Tactic("12", 1));
        store.AddPack(Item<StorePack>("13"));
    };
    // A row sets either clear, for kinds with two lists, or clearAll, for kinds with one; the
    // other stays null and decides the branch in the loop. The pending function reads the slot
    // that belongs to the kind.
    struct Case {
        int32_t kind;
        const char* id;
        void (StoreData::*clear)(int32_t);
        void (StoreData::*clearAll)();
        int32_t list;
        bool (*pending)(const StoreData&);
    };
    const Case cases[] = {
        {StoreData::kBuyTransfer, "5", &StoreData::ClearTransferList, nullptr, 0,
         [](const StoreData& s) { return s.GetPendingTransfer() != nullptr; }},
        {StoreData::kBuyTransfer, "6", &StoreData::ClearTransferList, nullptr, 1,
         [](const StoreData& s) { return s.GetPendingTransfer() != nullptr; }},
        {StoreData::kBuyMatchCredit, "7", nullptr, &StoreData::ClearMatchCredits, 0,
         [](const StoreData& s) { return s.GetPendingMatchCredit() != nullptr; }},
        {StoreData::kBuyRouletteTicket, "8", nullptr, &StoreData::ClearRouletteTickets, 0,
         [](const StoreData& s) { return s.GetPendingRouletteTicket() != nullptr; }},
        {StoreData::kBuyEquipment, "9", &StoreData::ClearEquipmentList, nullptr, 0,
         [](const StoreData& s) { return s.GetPendingEquipment() != nullptr; }},
        {StoreData::kBuyEquipment, "10", &StoreData::ClearEquipmentList, nullptr, 1,
         [](const StoreData& s) { return s.GetPendingEquipment() != nullptr; }},
        {StoreData::kBuyTactic, "11", &StoreData::ClearTacticList, nullptr, 0,
         [](const StoreData& s) { return s.GetPendingTactic() != nullptr; }},
        {StoreData::kBuyTactic, "12", &StoreData::ClearTacticList, nullptr, 1,
         [](const StoreData& s) { return s.GetPendingTactic() != nullptr; }},
    };
    for (const Case& c : cases) {
        fill();
        ASSERT_TRUE(store.StartPurchase(c.kind, c.id)) << c.kind << " " << c.id;
        // The other list of the kind keeps the purchase.
        if (c.clear) {
            (store.*c.clear)(1 - c.list);
            // 1 - c.list is the opposite list, 1 for 0 and 0 for 1. Emptying it first proves that
            // the purchase is dropped because of its own list and not because of any clearing.
            EXPECT_TRUE(c.pending(store)) << c.kind << " " << c.id;
            (store.*c.clear)(c.list);
        } else {
            (store.*c.clearAll)();
        }
        EXPECT_FALSE(c.pending(store)) << c.kind << " " << c.id;
        // Empties everything before the next row fills it again; otherwise duplicates of each id
        // would pile up, and a purchase could find an item other than the intended one.
        for (int32_t list : {0, 1}) {
            store.ClearTransferList(list);
            store.ClearEquipmentList(list);
            store.ClearTacticList(list);
        }
        store.ClearMatchCredits();
        store.ClearRouletteTickets();
        store.ClearPacks();
    }
    // A pack is only looked up; an unknown id or kind starts nothing.
    fill();
    EXPECT_TRUE(store.StartPurchase(StoreData::kBuyPack, "13"));
    EXPECT_FALSE(store.StartPurchase(StoreData::kBuyPack, "14"));
    EXPECT_FALSE(store.StartPurchase(StoreData::kBuyMatchCredit, "99"));
    // Id "5" does exist as a transfer item, so it is the unknown kind that makes this fail.
    EXPECT_FALSE(store.StartPurchase(5, "5"));

    // The page entries of a cleared equipment list go with it.
    StoreEquipmentItem* first = store.FindEquipmentItem(9);
    StoreEquipmentItem* second = store.FindEquipmentItem(10);
    // The page holds plain pointers and is set by hand with one item from each list. Clearing a
    // list destroys its items, so their page entries must go at the same time or they would
    // dangle.
    store.GetEquipmentPage() = {first, second};
    store.ClearEquipmentList(1);
    EXPECT_EQ(store.GetEquipmentPage(), std::vector<StoreEquipmentItem*>{first});
    store.ClearEquipmentList(0);
    EXPECT_TRUE(store.GetEquipmentPage().empty());
}

TEST_F(StoreDataTest, RemovingATacticDropsItFromThePageAndKeepsThePurchase) {
    StoreData& store = Store();
    store.AddTacticItem(0, Tactic("7", 1));
    store.AddTacticItem(0, Tactic("8", 1));
    store.AddTacticItem(0, Tactic("7", 1));
    store.AddTacticItem(1, Tactic("7", 2));
    // Mask 1 selects level 1, which all three items of list 0 have. The level 2 item in list 1
    // stays off the page.
    store.FilterTactics(1);
    ASSERT_EQ(store.GetTacticPage().size(), 3u);
    ASSERT_TRUE(store.StartPurchase(StoreData::kBuyTactic, "7"));
    // Removes the first "7" of list 0 and the one in list 1. List 0 is left with "8" and the
    // second "7", in that order.
    store.RemoveTacticItem("7");
    // One item per list: the second "7" of list 0 stays.
    ASSERT_EQ(store.GetTacticList(0).size(), 2u);
    EXPECT_STREQ(store.GetTacticList(0)[0]->GetTactic()->GetTextId(), "8");
    EXPECT_TRUE(store.GetTacticList(1).empty());
    // The pending purchase outlives its place in the lists until another takes over.
    ASSERT_NE(store.GetPendingTactic(), nullptr);
    EXPECT_STREQ(store.GetPendingTactic()->GetTactic()->GetTextId(), "7");
    // Another item takes over as the pending purchase, which ends the life of the removed one.
    // Pointers to it must not be used beyond this point.
    store.SetPendingTactic(store.GetTacticList(0)[0].get());
    EXPECT_STREQ(store.GetPendingTactic()->GetTactic()->GetTextId(), "8");
    // The page loses just the entry of the removed item; the second "7" has the same id but is a
    // different object and stays.
    EXPECT_EQ(store.GetTacticPage(),
              (std::vector<StoreTacticItem*>{store.GetTacticList(0)[0].get(), store.GetTacticList(0)[1].get()}));
}

TEST_F(StoreDataTest, TacticPageFollowsTheLevelMask) {
    StoreData& store = Store();
    // Level n is bit n - 1 of the mask, so levels 1 to 32 can be selected. 0 and 33 sit just
    // outside on either side and appear on no page, not even with all bits set.
    const int32_t levels[] = {0, 1, 2, 1, 3, 32, 33};
    for (int32_t level : levels) store.AddTacticItem(0, Tactic(std::to_string(level).c_str(), level));
    store.AddTacticItem(0, std::make_unique<StoreTacticItem>());  // no card
    store.AddTacticItem(1, Tactic("1", 1));                       // list 1 is not filtered
    struct Case {
        int32_t mask;
        std::vector<int32_t> levels;
    };
    // 0b110 has bits 1 and 2 set, giving levels 2 and 3. -1 sets all 32 bits. The expected levels
    // stand in the order of the list, unsorted.
    const Case cases[] = {
        {1, {1, 1}},
        {0b110, {2, 3}},
        {0, {}},
        {-1, {1, 2, 1, 3, 32}},
    };
    for (const Case& c : cases) {
        store.FilterTactics(c.mask);
        EXPECT_EQ(store.GetTacticLevelMask(), c.mask);
        std::vector<int32_t> page;
        // The card can be dereferenced because the filter leaves out items without one.
        for (const StoreTacticItem* item : store.GetTacticPage()) page.push_back(item->GetTactic()->mLevel);
        EXPECT_EQ(page, c.levels) << c.mask;
    }
    // The page points into list 0, so clearing the list has to empty the page too.
    store.ClearTacticList(0);
    EXPECT_TRUE(store.GetTacticPage().empty());
}

TEST_F(StoreDataTest, RandomPicksTakeRandModuloTheCandidates) {
    StoreData& store = Store();
    // i % 2 + 1 alternates between levels 1 and 2, so the items 101, 103 and 105 are the three
    // candidates of level 2.
    for (int32_t i = 0; i < 6; ++i) store.AddTacticItem(0, Tactic(std::to_string(100 + i).c_str(), i % 2 + 1));
    std::vector<StoreTacticItem*> levelTwo;
    for (const auto& item : store.GetTacticList(0))
        if (item->GetTactic()->mLevel == 2) levelTwo.push_back(item.get());

    store.AddPromo(Promo("a", "sale", "Home", 100));
    store.AddPromo(Promo("b", "sale", "Store", 100));
    store.AddPromo(Promo("c", "sale", "Home", 100));
    store.AddPromo(Promo("d", "gift", "Home", 100));
    store.AddPromo(Promo("e", "sale", "Home", 100));
    std::vector<StorePromo*> saleOnHome;  // in map order
    for (const auto& [key, promo] : store.GetPromos())
        if (strcmp(promo->GetType(), "sale") == 0 && promo->HasScreen("Home")) saleOnHome.push_back(promo.get());
    ASSERT_EQ(saleOnHome.size(), 3u);

    // The two values are drawn first, then the same seed is set again so that the picks see the
    // same sequence. This relies on each pick calling rand once, and on the tactic being picked
    // before the promotion.
    for (unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
        srand(seed);
        const int first = rand();
        const int second = rand();
        srand(seed);
        EXPECT_EQ(store.PickTacticOfLevel(2), levelTwo[size_t(first) % levelTwo.size()]) << seed;
        EXPECT_EQ(store.PickPromo("sale", "Home"), saleOnHome[size_t(second) % saleOnHome.size()]) << seed;
    }
    // With no candidates there is nothing to take the remainder by, so the picks return null. A
    // null type is treated the same way.
    EXPECT_EQ(store.PickTacticOfLevel(3), nullptr);
    EXPECT_EQ(store.PickPromo("sale", "Nowhere"), nullptr);
    EXPECT_EQ(store.PickPromo(nullptr, "Home"), nullptr);
}

TEST_F(StoreDataTest, APromotionOfTheSameIdReplacesTheFirst) {
    StoreData& store = Store();
    store.AddPromo(Promo("p1", "old", "Home", 100));
    store.AddPromo(Promo("p2", "other", "Home", 100));
    store.AddPromo(Promo("p1", "new", "Home", 100));
    ASSERT_EQ(store.GetPromos().size(), 2u);
    ASSERT_NE(store.FindPromo("p1"), nullptr);
    EXPECT_STREQ(store.FindPromo("p1")->GetType(), "new");
    EXPECT_EQ(store.FindPromo("p3"), nullptr);
    store.ClearPromos();
    EXPECT_TRUE(store.GetPromos().empty());
}

TEST_F(StoreDataTest, RefreshTimeLeftAndAStartOfZero) {
    StoreData& store = Store();
    int32_t left[3];
    // The interval is in seconds and the start in milliseconds. At the start nothing has elapsed,
    // and 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    store.StartRefreshTimer(3725, 1000);
    store.UpdateRefresh(1000);
    store.GetRefreshTimeLeft(left);
    EXPECT_EQ(std::vector<int32_t>(left, left + 3), (std::vector<int32_t>{1, 2, 5}));
    Data().storeEquipmentRefreshing = true;  // no request from here on
    // One second past the end. All three parts become -1 as a marker; plain division of -1 second
    // would have given 0 hours and 0 minutes, as the promotions do.
    store.UpdateRefresh(1000 + 3726 * 1000);
    store.GetRefreshTimeLeft(left);
    EXPECT_EQ(std::vector<int32_t>(left, left + 3), (std::vector<int32_t>{-1, -1, -1}));

    // A start of 0 is no countdown, however late it gets.
    Data().storeEquipmentRefreshing = false;
    store.StartRefreshTimer(600, 0);
    // With 600 seconds the largest time would be far overdue, so the untouched flag shows that a
    // start of 0 turns the countdown off.
    store.UpdateRefresh(INT32_MAX);
    EXPECT_FALSE(Data().storeEquipmentRefreshing);
    EXPECT_TRUE(mUi.mCalls.empty());
}

// The session's store steps and award claim at the fake server.
class StoreSessionTest : public QZTest::SessionServerTest {
protected:
    StoreData& Store() { return *GameData::GetInstance()->GetStore(); }
};

TEST_F(StoreSessionTest, TheEquipmentRefreshAsksOnceWhenItsTimeHasCome) {
    GameData* data = GameData::GetInstance();
    mpSession->Update(1000);
    Store().StartRefreshTimer(600);  // at the session clock's 1,000 ms
    EXPECT_EQ(Store().GetRefreshStart(), 1000);
    // The clock stands at 600999 ms, 599999 ms after the start. That is cut to 599 whole seconds,
    // one millisecond short of the refresh.
    mpSession->Update(599999);
    EXPECT_EQ(Store().GetRefreshElapsed(), 599);
    EXPECT_FALSE(data->storeEquipmentRefreshing);
    mpSession->Update(1);
    EXPECT_TRUE(data->storeEquipmentRefreshing);
    ASSERT_TRUE(RequestsReach(1));
    // 300 more seconds pass with the flag still set, and the path list below holds one request:
    // the flag is what stops the session from asking in each frame.
    for (int i = 0; i < 3; ++i) mpSession->Update(100000);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/tq/games/store/game/100/action/3/store?category=3&screen=-1"});
    EXPECT_EQ(*mServer->Requests()[0].Header("tq_session_key"), "k1");

    // On the equipment store screen the screen asks itself.
    data->SetCurrentScreen("EquipmentStore");
    // The flag is cleared by hand, as if the earlier refresh were done. The countdown is still
    // overdue, so the next update acts again.
    data->storeEquipmentRefreshing = false;
    mpSession->Update(10);
    EXPECT_TRUE(data->storeEquipmentRefreshing);
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "OnStoreEqUpdateRequired()"), 1);
    ASSERT_TRUE(RequestsReach(1));
    // The count is still the 1 from before, so on this screen the session notified the UI and sent
    // no request of its own.
    EXPECT_EQ(mServer->Requests().size(), 1u);
}

TEST_F(StoreSessionTest, PromotionsExpiringInOneFrameAskOnce) {
    // The clock must be faked before the promotions are built, as their end times are taken from
    // it on creation.
    FakeClock clock(5000 * kSecond);
    Store().AddPromo(Promo("p1", "sale", "Home", 10));
    Store().AddPromo(Promo("p2", "sale", "Home", 20));
    Store().AddPromo(Promo("p3", "sale", "Home", 1000));
    mpSession->Update(10);
    EXPECT_EQ(Store().GetPromos().size(), 3u);
    // 30 seconds pass both the 10 and the 20 second lifetimes between two frames. Both promotions
    // go in the same update, but a single request is sent for them.
    clock.Advance(30 * kSecond);
    mpSession->Update(10);
    ASSERT_EQ(Store().GetPromos().size(), 1u);
    EXPECT_NE(Store().FindPromo("p3"), nullptr);
    ASSERT_TRUE(RequestsReach(1));
    EXPECT_EQ(Paths(), std::vector<std::string>{"/tq/games/store/game/100/action/3/store?category=10&screen=-1"});
}

TEST_F(StoreSessionTest, AwardsAreClaimedOneAtATime) {
    GameData* data = GameData::GetInstance();
    auto hooked = std::make_unique<FreeItemAward>();
    hooked->SetKind(1);
    // The id contains & and = on purpose. Unescaped, it would add a second pay parameter to the
    // query; the path checked below carries them as %26 and %3D.
    hooked->SetItemId("1&pay=premium");
    hooked->SetCount(3);
    auto hook = std::make_unique<ComingBackHook>();
    hook->SetFirstValue(5);
    hook->SetSecondValue(6);
    hook->SetThirdValue(7);
    hook->SetText("welcome back");
    hooked->SetHook(std::move(hook));
    data->AddFreeItemAward(std::move(hooked));
    auto plain = std::make_unique<FreeItemAward>();
    plain->SetKind(2);
    plain->SetItemId("77");
    data->AddFreeItemAward(std::move(plain));
    // A null award is not stored, so the count checked below is 2.
    data->AddFreeItemAward(nullptr);

    // An award request in flight, then a server message waiting (the popups held back by the
    // screen, so the mark stays): nothing is claimed.
    data->freeItemsPending = true;
    mpSession->Update(10);
    data->freeItemsPending = false;
    data->serverMessagesPending = true;
    data->SetCurrentScreen("Simulation");
    mpSession->Update(10);
    EXPECT_EQ(data->GetFreeItemAwardCount(), 2u);
    EXPECT_EQ(data->GetClaimedAward(), nullptr);

    // The first award: its hook becomes the award being claimed, the award is gone.
    data->serverMessagesPending = false;
    // With both marks clear, one update claims one award: the count falls from 2 to 1, and
    // freeItemsPending is set again, which blocks further claims.
    mpSession->Update(10);
    EXPECT_EQ(data->GetFreeItemAwardCount(), 1u);
    EXPECT_TRUE(data->freeItemsPending);
    EXPECT_TRUE(data->comingBackPending);
    EXPECT_EQ(data->awardAmount, 3);
    ASSERT_NE(data->GetClaimedAward(), nullptr);
    EXPECT_EQ(data->GetClaimedAward()->GetFirstValue(), 5);
    EXPECT_EQ(data->GetClaimedAward()->GetSecondValue(), 6);
    EXPECT_EQ(data->GetClaimedAward()->GetThirdValue(), 7);
    EXPECT_STREQ(data->GetClaimedAward()->GetText(), "welcome back");
    // The item id reaches the server as one value, the payment staying "award".
    ASSERT_TRUE(RequestsReach(1));
    EXPECT_EQ(Paths(), std::vector<std::string>{"/tq/games/store/game/100/action/2/store?item=1%26pay%3Dpremium&pay=award"});

    // The next waits for the claimed award to be handed on.
    data->freeItemsPending = false;
    // freeItemsPending is clear, but the claimed award is still held, and that by itself keeps the
    // second award waiting.
    mpSession->Update(10);
    EXPECT_EQ(data->GetFreeItemAwardCount(), 1u);
    data->SetClaimedAward(nullptr);
    data->comingBackPending = false;
    mpSession->Update(10);
    EXPECT_EQ(data->GetFreeItemAwardCount(), 0u);
    EXPECT_EQ(data->GetClaimedAward(), nullptr);
    EXPECT_FALSE(data->comingBackPending);
    // The second award was given neither a count nor a hook. The amount falls back to 1, and no
    // claimed award or coming-back mark is set.
    EXPECT_EQ(data->awardAmount, 1);
    ASSERT_TRUE(RequestsReach(2));
    EXPECT_EQ(Paths().back(), "/tq/games/store/game/100/action/2/store?item=77&pay=award");
}

}  // namespace
