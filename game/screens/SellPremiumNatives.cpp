/*
 * Answers the script calls of two screens. The selling half works on the game data's SellData: a
 * native reads its arguments, sets the selection there and sends a request whose answer is handled
 * elsewhere. The premium half takes a snapshot of the glue's product list into ScreensContext and
 * builds its rows from that held list, so OnStartMTXStore has to run before GetMTXStoreItems has
 * anything to show. Missing game data or an unreadable argument ends a call with undefined.
 */
#include "game/screens/SellPremiumNatives.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/locale/Localization.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "game/SellData.h"
#include "game/screens/IScreenGlue.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

constexpr int kEventStoreCategory = 40017;
#ifdef QZ_DEVELOPER_REQUESTS
constexpr int kEventPremiumGrant = 40012;
constexpr int32_t kGrantedPremiumCoins = 1000;
constexpr int kKeyAmount = 14;
#endif
constexpr int kKeyLabel = 15;

SellData* Sell() {
    const GameData* data = GameData::GetInstance();
    return data ? data->GetSellData() : nullptr;
}

bool UsesDecimalComma(const char* language) {
    for (const char* code : {"fr", "it", "de", "es", "pt"}) {
        if (strcmp(language, code) == 0) return true;
    }
    return false;
}

// The price in whole cents; a price that is no amount (negative, not finite, beyond any store's
// range) shows as 0.
int64_t Cents(double price) {
    // The upper bound also keeps the conversion in range: 1e12 becomes 1e14 cents, well inside 64
    // bits. The test for finite values catches NaN, which would pass both comparisons.
    if (!std::isfinite(price) || price < 0.0 || price > 1e12) return 0;
    // Rounding matters because decimal prices are not exact in binary: 0.29 times 100 is slightly
    // below 29, and cutting it off would give 28 cents.
    return std::llround(price * 100.0);
}

// The products of the held list a reader may index.
template <typename Row>
ZinValue* PremiumRows(Row row) {
    const ScreensContext& screens = ScreensContext::Current();
    const ScreensContext::PremiumList& list = screens.GetPremiumList();
    ScriptArray array;
    // The count is already held to the size of the list and is 0 without one, so the loop needs no
    // null test. No products give an empty array, not undefined.
    const size_t count = screens.PremiumCount();
    for (size_t i = 0; i < count; ++i) row(array, list.mList->mProducts[i]);
    return array.Make();
}

}  // namespace

std::string PremiumPriceText(const StoreProduct& product, const char* languageCode) {
    char text[96];
    // Here the comma is written between two integers, so the C locale plays no part: 1.05 is 105
    // cents, split into 1 and 05, and the padding to two digits keeps the zero. A null language
    // code takes the other branch.
    if (languageCode && UsesDecimalComma(languageCode)) {
        const int64_t cents = Cents(product.mPrice);
        snprintf(text, sizeof(text), "%lld,%02d %s", static_cast<long long>(cents / 100), int(cents % 100),
                 product.mCurrencySymbol.c_str());
    } else {
        snprintf(text, sizeof(text), "%s %.2f", product.mCurrencySymbol.c_str(), double(Cents(product.mPrice)) / 100.0);
    }
    return text;
}

ZinValue* OnEnterSellPlayers(ZinValue*, int32_t) {
    if (SellData* sell = Sell()) sell->Refresh();
    return Undefined();
}

ZinValue* OnGetSellPlayersList(ZinValue*, int32_t) {
    const SellData* sell = Sell();
    if (!sell) return Undefined();
    ScriptArray array;
    // The cards carry their attributes, but the improvement flag is not asked for and its place is
    // undefined.
    for (const PlayerRecord* player : sell->GetSellPlayers()) array.Add(ScriptShapes::Player(*player, true, false));
    return array.Make();
}

ZinValue* OnSetSellPlayersFilter(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t nation = 0, position = 0, league = 0;
    SellData* sell = Sell();
    if (!sell || !args.Int(0, &nation) || !args.Int(1, &position) || !args.Int(2, &league)) return Undefined();
    // The order changes here: the script passes nation, position, league, while the filter takes
    // nation, league, position. All three are plain integers, so the compiler would not notice a
    // swap.
    sell->FilterSellPlayers(nation, league, position);
    return Undefined();
}

ZinValue* OnGetCurrentSellPlayer(ZinValue*, int32_t count) {
    std::string id;
    SellData* sell = Sell();
    if (!sell || !NativeArgs(count).Text(0, &id)) return Undefined();
    sell->SelectPlayer(id.c_str());
    // The card is read back from the selection just made, not looked up a second time; with
    // nothing selected the answer is undefined.
    const PlayerRecord* player = sell->GetSelectedPlayer();
    return player ? ScriptShapes::PlayerShort(*player) : Undefined();
}

ZinValue* OnSellPlayer(ZinValue*, int32_t count) {
    std::string id;
    SellData* sell = Sell();
    if (!sell || !NativeArgs(count).Text(0, &id)) return Undefined();
    // The selection is set to the same id that the request carries, before the request leaves.
    sell->SelectPlayer(id.c_str());
    GameRequests::SendSellPlayer(id.c_str());
    return Undefined();
}

ZinValue* OnSellTactic(ZinValue*, int32_t count) {
    std::string id;
    SellData* sell = Sell();
    if (!sell || !NativeArgs(count).Text(0, &id)) return Undefined();
    sell->SelectTactic(id.c_str());
    GameRequests::SendSellTactic(id.c_str());
    return Undefined();
}

ZinValue* OnSellEquipment(ZinValue*, int32_t count) {
    std::string id;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &id)) return Undefined();
    data->GetSellData()->SelectEquipment(id.c_str());
    // Unsent changes of the editor go first; their answer sends the sale.
    data->sellingEquipment = true;
    // The selection and the selling flag are both set by now, so anything that runs from within
    // the commit already finds the sale pending.
    data->GetEquipmentEditor()->CommitChanges();
    return Undefined();
}

ZinValue* OnEnterMTXStore(ZinValue*, int32_t) {
    IScreenGlue& glue = ScreensContext::Current().Glue();
    glue.AppTrackEvent(kEventStoreCategory, kKeyLabel, "Main Menu", kKeyLabel, "Premium Store");
    // The store shown without products (a list that failed or never came): it is asked for again
    // (the glue sends no second request while one is out).
    if (glue.AppGetStoreItemsState() >= 1 || glue.AppGetStoreItemCount() == 0) GetAppGlue().AppRefreshStoreItems();
    return Undefined();
}

ZinValue* OnStartMTXStore(ZinValue*, int32_t) {
    ScreensContext& screens = ScreensContext::Current();
    // The list is taken first, because both the test below and the rows read the held copy and not
    // the glue.
    screens.TakePremiumList();
    IScreenGlue& glue = screens.Glue();
    // Three cases meet here: a reported state of 1 or more, a list without products, and no list
    // yet. Only the last one, with the state still 0, ends quietly; the other two tell the movie
    // about an error.
    if (glue.AppGetStoreItemsState() >= 1 || screens.PremiumCount() == 0) {
        // Asked and not answered yet: its arrival (platform event 3) fills the store.
        if (glue.AppGetStoreItemsState() == 0 && !glue.AppGetStoreItemList()) return Undefined();
        GameUiCall("OnMTXError");
        return Undefined();
    }
    const char* language = Localization::GetLanguageCode();
    // Each product adds five texts to one flat array, so product i starts at place 5 * i and two
    // products make 10 elements.
    return PremiumRows([language](ScriptArray& array, const StoreProduct& product) {
        array.Str(product.mThumbName.c_str()).Str(PremiumPriceText(product, language).c_str());
        array.Str(product.mTitle.c_str()).Str(std::to_string(product.mReceivedDay).c_str());
        array.Str(std::to_string(product.mSellId).c_str());
    });
}

ZinValue* GetMTXStoreItems(ZinValue*, int32_t) {
    ScreensContext& screens = ScreensContext::Current();
    // The count is read again; the held list bounds it.
    ScreensContext::PremiumList list = screens.GetPremiumList();
    if (list.mList) {
        // Only the count in the copy is replaced; the held list and its error flag go back as they
        // were. If the glue now reports 20 but the list has 8 products, 8 rows are built.
        list.mCount = screens.Glue().AppGetStoreItemCount();
        screens.SetPremiumList(list);
    }
    return PremiumRows([](ScriptArray& array, const StoreProduct& product) {
        char price[96];
        snprintf(price, sizeof(price), "%s%.2f", product.mCurrencySymbol.c_str(), double(Cents(product.mPrice)) / 100.0);
        // Three texts per product, so a row is not the one OnStartMTXStore builds. The price has
        // no space after the symbol and uses the point in every language.
        array.Str(std::to_string(product.mSellId).c_str()).Str(price).Str(product.mTitle.c_str());
    });
}

ZinValue* PurchaseMTXItem(ZinValue*, int32_t count) {
    int32_t sellId = 0;
    if (!NativeArgs(count).Int(0, &sellId)) return Undefined();
    IScreenGlue& glue = ScreensContext::Current().Glue();
    // The network is tested before the glue is asked to buy. Offline, the movie gets both an error
    // call and false as the result.
    if (!glue.AppIsNetworkAvailable()) {
        GameUiCall("NetworkError", Localised("izmv_client_connection_err"), "false");
        return Boolean(false);
    }
    glue.AppPurchaseStoreItem(sellId);
    // True means that the purchase was handed to the glue, not that it has been completed.
    return Boolean(true);
}

ZinValue* GetMTXStoreItemsFromServer(ZinValue*, int32_t) {
    ScreensContext::Current().ClearPremiumList();
    // Nothing is requested at this point; a flag is left in the session. The held list is already
    // dropped, even without a session, so the store has no rows until the next take.
    if (GameSession* session = GameSession::Peek()) session->mbStoreRefreshRequested = true;
    return Undefined();
}

ZinValue* GetFreePremiumCurrency(ZinValue*, int32_t count) {
#ifdef QZ_DEVELOPER_REQUESTS
    // The argument has to be present, but its value is not read: the amount is the constant.
    if (!NativeArgs(count).Has(0)) return Undefined();
    GameRequests::SendFreePremiumCurrency(kGrantedPremiumCoins);
    const std::string amount = std::to_string(kGrantedPremiumCoins);
    ScreensContext::Current().Glue().AppTrackEvent(kEventPremiumGrant, kKeyAmount, amount.c_str(), kKeyLabel, "Cheat");
#else
    // Release builds grant nothing.
    (void)count;
#endif
    return Undefined();
}

}  // namespace ScreenNatives
