/*
 * Answers the script's calls for the store screens, either by turning GameData and its StoreData
 * into script arrays or by sending requests to the server. A category is opened by a start call,
 * which sends the request unless its data is already loaded, and an enter call that follows it;
 * waitingForScreen carries the state between such calls. A purchase first makes StoreData pick the
 * pending item, then reports it, then sends the buy request and raises buyInProgress. Without
 * GameData each native gives the script undefined.
 */
#include "game/screens/StoreNatives.h"

#include <memory>
#include <string>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "game/RewardBundle.h"
#include "game/StoreData.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

constexpr int kEventStoreCategory = 40017;
constexpr int kKeyLabel = 15;
constexpr char kMainMenu[] = "Main Menu";

// OnStartStore hands this function's address to StartDataScreen, so the helper decides whether the
// request is sent.
void SendStoreFront() { GameRequests::SendStoreFront(); }

// The label of a category's telemetry; null for a category without one.
const char* CategoryLabel(int32_t category) {
    // kBuyPack has no case here, so opening that category tracks no event, although OnStartBuy
    // does report the purchase of a pack.
    switch (category) {
        case StoreData::kBuyEquipment: return "Equipments";
        case StoreData::kBuyMatchCredit: return "Match Credits";
        case StoreData::kBuyTactic: return "Tactics";
        case StoreData::kBuyTransfer: return "Transfers";
        case StoreData::kBuyRouletteTicket: return "Roulette Tickets";
        default: return nullptr;
    }
}

// A category's items as `shape` converts them (null skips one), then what every category list
// ends with: coins, premium coins and the current category.
template <typename List, typename Shape>
ZinValue* ListWithWallet(List list, Shape shape) {
    // `list` picks a container from the store and returns it by reference, so the loop walks the
    // store's own items and copies nothing. Each item is dereferenced before `shape` sees it, so
    // the container must hold no null.
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const StoreData& store = *data->GetStore();
    ScriptArray array;
    for (const auto& item : list(store)) {
        if (ZinValue* value = shape(*item)) array.Add(value);
    }
    // Skipped items make the length vary, so these three values have a fixed place only when
    // counted from the end. Two items with 500 coins, 20 premium coins and category 3 give [a, b,
    // 500, 20, 3].
    array.Int(data->coins).Int(data->premiumCoins).Int(store.GetCurrentCategory());
    return array.Make();
}

void LogBuy(bool premium, int32_t premiumPrice, int32_t coinsPrice, const std::string& label) {
    // ReportPurchase takes true for coins, hence the negation, and gets just the price that was
    // paid. A premium purchase with prices 5 and 300 is reported as (false, 5, label).
    ReportPurchase(!premium, premium ? premiumPrice : coinsPrice, label.c_str());
}

}  // namespace

void AddPacks(ScriptArray& array, const StoreData& store) {
    for (const auto& pack : store.GetPackList()) {
        const LockLevelEntry* lock = LockLevels::GetInstance()->FindItemLock(pack->GetId());
        // The level is written even when no lock entry exists, so that 0 replaces a level left by
        // an earlier call. The store is const, but its packs are held by pointer and can still be
        // changed.
        pack->mLockLevel = lock ? lock->mLevel : 0;
        array.Add(ScriptShapes::Pack(*pack));
    }
}

ZinValue* OnStartStore(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) StartDataScreen(*data, GameRequests::PathOf(40), &SendStoreFront);
    return Undefined();
}

ZinValue* OnEnterStore(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) EnterDataScreen(*data, "OnStoreReady");
    return Undefined();
}

ZinValue* OnGetStoreCategories(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    ScriptArray array;
    for (const auto& category : data->GetStore()->GetCategories()) array.Add(ScriptShapes::Category(*category));
    // Two numbers close this array, not the three of ListWithWallet: no current category is added,
    // since the script is still choosing one.
    array.Int(data->coins).Int(data->premiumCoins);
    return array.Make();
}

ZinValue* OnStartStoreCategory(ZinValue*, int32_t count) {
    int32_t category = 0;
    GameData* data = GameData::GetInstance();
    // The category arrives as text. If it can't be read, nothing changes: no event, no new current
    // category and no request.
    if (!data || !NativeArgs(count).AtoiText(0, &category)) return Undefined();
    if (const char* label = CategoryLabel(category))
        ScreensContext::Current().Glue().AppTrackEvent(kEventStoreCategory, kKeyLabel, kMainMenu, kKeyLabel, label);
    // Set on both paths below, because the category lists end with this value and must show the
    // new category even when its data is already loaded.
    data->GetStore()->SetCurrentCategory(category);
    // A path found in the registry means the category's data has arrived before, so no request
    // goes out. Both branches write waitingForScreen; otherwise the value of an earlier screen
    // would decide what the next enter call does.
    if (LoadedRequestRegistry::GetInstance()->Contains(GameRequests::CategoryPath(category).c_str())) {
        data->waitingForScreen = false;
    } else {
        GameRequests::SendStoreCategory(category);
        data->waitingForScreen = true;
    }
    return Undefined();
}

ZinValue* OnEnterStoreCategory(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) EnterDataScreen(*data, "OnStoreCategoryReady");
    return Undefined();
}

ZinValue* OnGetTransfersCategories(ZinValue*, int32_t) {
    // The store screen shows transfer list 0; the team screens append list 1 to their cards.
    return ListWithWallet([](const StoreData& store) -> auto& { return store.GetTransferList(0); },
                          [](const StoreTransferItem& item) { return ScriptShapes::TransferItem(item); });
}

ZinValue* OnGetMatchCreditsCategories(ZinValue*, int32_t) {
    return ListWithWallet([](const StoreData& store) -> auto& { return store.GetMatchCreditList(); },
                          [](const StoreCatalogItem& item) { return ScriptShapes::CatalogItem(item); });
}

ZinValue* OnGetRouletteTicketsCategories(ZinValue*, int32_t) {
    return ListWithWallet([](const StoreData& store) -> auto& { return store.GetRouletteTicketList(); },
                          [](const StoreCatalogItem& item) { return ScriptShapes::CatalogItem(item); });
}

ZinValue* OnGetTacticsCategories(ZinValue*, int32_t) {
    return ListWithWallet([](const StoreData& store) -> auto& { return store.GetTacticList(0); },
                          [](const StoreTacticItem& item) -> ZinValue* {
                              const TacticCard* card = item.GetTactic();
                              // An item without its card becomes null, which ListWithWallet skips,
                              // so the array can be shorter than the tactic list.
                              return card ? ScriptShapes::Tactic(*card, item.mCoinPrice, item.mPremiumPrice) : nullptr;
                          });
}

ZinValue* OnGetEquipmentsCategories(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    // OnUpdateStoreEquipments raises this flag, and while it is up the script gets undefined
    // instead of the offer that is being replaced.
    if (!data || data->storeEquipmentRefreshing) return Undefined();
    const StoreData& store = *data->GetStore();
    ScriptArray array;
    for (const auto& item : store.GetEquipmentList(0)) {
        if (item->GetEquipment()) array.Add(ScriptShapes::Equipment(*item->GetEquipment(), item->mCoins, item->mPremium));
    }
    AddPacks(array, store);
    array.Int(data->coins).Int(data->premiumCoins).Int(store.GetCurrentCategory());
    int32_t left[3];
    store.GetRefreshTimeLeft(left);
    // The pack count comes last so that the script can tell packs from equipment. Four equipments
    // and two packs give 13 values: the last seven are numbers, so the packs stand at 13 - 7 - 2 =
    // 4 and 5.
    array.Int(left[0]).Int(left[1]).Int(left[2]).Int(int32_t(store.GetPackList().size()));
    return array.Make();
}

ZinValue* OnUpdateStoreEquipments(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // Raised before the request is sent, so no list call made after it can return the old offer.
    data->storeEquipmentRefreshing = true;
    GameRequests::SendStoreCategory(StoreData::kEquipmentCategory);
    return Undefined();
}

ZinValue* OnGetTransfersPack(ZinValue*, int32_t) { return Undefined(); }
ZinValue* OnGetTransfersBonus(ZinValue*, int32_t) { return Undefined(); }
ZinValue* OnLeaveOpenPack(ZinValue*, int32_t) { return Undefined(); }

ZinValue* OnStartBuy(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string itemText;
    // The item is kept in two forms: the text is for the lookups in the store, the number for
    // FindPack, some labels and the request. Only the item text and the payment are required; the
    // other two reads go unchecked and start from 0 and -1.
    int32_t item = 0, payment = 0, category = -1;
    GameData* data = GameData::GetInstance();
    if (!data || !args.Text(0, &itemText) || !args.AtoiText(1, &payment)) return Undefined();
    args.AtoiText(0, &item);
    args.AtoiText(2, &category);
    // Payment 0 means coins and any other value premium coins, the same rule as in the training
    // and staff natives.
    const bool premium = payment != 0;
    const std::string screen = data->GetCurrentScreen();
    StoreData& store = *data->GetStore();
    // Must run before the GetPending calls below, which return the item chosen here.
    const bool found = store.StartPurchase(category, itemText.c_str());
    // A failed lookup replaces the category with -1, so that no pending item is read for it. The
    // request after the switch is sent in either case.
    switch (found ? category : -1) {
        case StoreData::kBuyEquipment: {
            const StoreEquipmentItem& entry = *store.GetPendingEquipment();
            // The label ends with a space: item 12 on a screen named Shop gives "equipment 12 Shop
            // ". Packs build theirs in the same way.
            LogBuy(premium, entry.mPremium, entry.mCoins, "equipment " + std::to_string(item) + " " + screen + " ");
            break;
        }
        case StoreData::kBuyMatchCredit: {
            const StoreCatalogItem& entry = *store.GetPendingMatchCredit();
            LogBuy(premium, entry.mPremiumPrice, entry.mCoinPrice, entry.GetName());
            break;
        }
        case StoreData::kBuyTactic: {
            StoreTacticItem& entry = *store.GetPendingTactic();
            // Reported before the removal below, while the entry is still part of the offer.
            LogBuy(premium, entry.mPremiumPrice, entry.mCoinPrice, "tactic " + itemText + " " + screen);
            // A card of one use leaves the offer at once; it stays the pending purchase.
            if (entry.GetTactic() && entry.GetTactic()->mQuantity < 0) store.RemoveTacticItem(itemText.c_str());
            break;
        }
        case StoreData::kBuyTransfer: {
            StoreTransferItem& entry = *store.GetPendingTransfer();
            LogBuy(premium, entry.mPremiumPrice, entry.mCoinPrice, std::string(entry.GetName()) + " " + screen);
            // A bought transfer is only marked and keeps its place in the list, whereas a tactic
            // of one use is taken out.
            entry.mPurchaseMark = 1;
            break;
        }
        case StoreData::kBuyPack: {
            // A pack is found again by its number rather than through a pending getter, so that
            // number must name the same pack as the text given to StartPurchase.
            const StorePack& pack = *store.FindPack(item);
            LogBuy(premium, pack.mPremiumPrice, pack.mCoinPrice, "equipment " + std::to_string(item) + " " + screen + " ");
            break;
        }
        case StoreData::kBuyRouletteTicket: {
            const StoreCatalogItem& entry = *store.GetPendingRouletteTicket();
            LogBuy(premium, entry.mPremiumPrice, entry.mCoinPrice, entry.GetName());
            break;
        }
        default: break;
    }
    // The category isn't sent; it serves the local lookup and the telemetry alone.
    GameRequests::SendBuy(item, PaymentText(payment));
    data->buyInProgress = true;
    return Undefined();
}

ZinValue* OnEnterBuy(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // A call made while the flag is up only lowers it. The next call, if nothing has raised the
    // flag again, announces OnBuyReady and asks for the HUD refresh.
    if (!data->waitingForScreen) {
        GameUiCall("OnBuyReady");
        data->hudRefreshRequested = true;
    }
    data->waitingForScreen = false;
    return Undefined();
}

ZinValue* GetPromoByType(ZinValue*, int32_t count) {
    std::string type;
    const GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &type)) return Undefined();
    const StorePromo* promo = data->GetStore()->PickPromo(type.c_str(), data->GetCurrentScreen());
    if (!promo) return Undefined();
    ScriptArray array;
    // The script reads these 13 values by position: four texts, two images each followed by its
    // version, the price at index 8 and the countdown from days to seconds at 9 to 12. An empty or
    // missing value must not shift the rest.
    array.Str(promo->GetIdText()).Str(promo->GetType()).Str(promo->GetShortText()).Str(promo->GetDescription());
    array.Str(promo->GetSmallImage()).Int(promo->mSmallImageVersion).Str(promo->GetPicture()).Int(promo->mPictureVersion);
    array.Int(promo->mPremiumPrice);
    array.Int(promo->GetRemainingDays()).Int(promo->GetRemainingHours()).Int(promo->GetRemainingMinutes());
    array.Int(promo->GetRemainingSeconds());
    return array.Make();
}

ZinValue* BuyPromoPack(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string item, pay;
    GameData* data = GameData::GetInstance();
    if (!data || !args.Text(0, &item) || !args.Text(1, &pay)) return Undefined();
    // Item and payment go out as the texts the script gave, without conversion, and no purchase is
    // reported here.
    GameRequests::SendBuyPromoPack(item.c_str(), pay.c_str());
    data->buyInProgress = true;
    return Undefined();
}

ZinValue* GetPromoPack(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    // The bundle moves out of GameData into this pointer and is freed on return, so each call uses
    // up one bundle and the script must keep the result.
    std::unique_ptr<RewardBundle> bundle = data ? data->PopRewardBundle(0) : nullptr;
    return bundle ? ScriptShapes::Reward(*bundle) : Undefined();
}

ZinValue* OnIsDoublePackReward(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // Looks at the waiting bundles without taking one. List 0 goes first: 0 means it has a bundle,
    // even if list 1 has one too, 1 means only list 1 has, and -1 that both are empty.
    if (data->GetFirstRewardBundle(0)) return Integer(0);
    return Integer(data->GetFirstRewardBundle(1) ? 1 : -1);
}

}  // namespace ScreenNatives
