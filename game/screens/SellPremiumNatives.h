#pragma once
// Natives of the selling screen (spare player cards, tactic cards and equipment sold back to the
// game store) and of the premium-currency store, which lists the platform store's products that
// the service glue keeps and starts their purchase through it.

#include <cstdint>
#include <string>

struct StoreProduct;
struct ZinValue;

namespace ScreenNatives {

ZinValue* OnEnterSellPlayers(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSellPlayersList(ZinValue* self, int32_t argumentCount);
ZinValue* OnSetSellPlayersFilter(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetCurrentSellPlayer(ZinValue* self, int32_t argumentCount);
ZinValue* OnSellPlayer(ZinValue* self, int32_t argumentCount);
ZinValue* OnSellTactic(ZinValue* self, int32_t argumentCount);
ZinValue* OnSellEquipment(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterMTXStore(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartMTXStore(ZinValue* self, int32_t argumentCount);
ZinValue* GetMTXStoreItems(ZinValue* self, int32_t argumentCount);
ZinValue* PurchaseMTXItem(ZinValue* self, int32_t argumentCount);
ZinValue* GetMTXStoreItemsFromServer(ZinValue* self, int32_t argumentCount);
ZinValue* GetFreePremiumCurrency(ZinValue* self, int32_t argumentCount);

// A product's price as the premium store shows it in the language: "0,99 €" where the decimal
// comma is the custom ("fr", "it", "de", "es", "pt"), else "€ 0.99".
std::string PremiumPriceText(const StoreProduct& product, const char* languageCode);

}  // namespace ScreenNatives
