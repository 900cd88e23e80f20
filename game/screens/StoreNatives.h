#pragma once
// Natives of the game's own store: the store front and its categories from the game server, the
// category lists as script arrays, purchases with their telemetry, timed promotions and the packs
// handed to the pack-opening screen.

#include <cstdint>

struct ZinValue;
class StoreData;

namespace ScreenNatives {

class ScriptArray;

ZinValue* OnStartStore(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterStore(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetStoreCategories(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartStoreCategory(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterStoreCategory(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetTransfersCategories(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartBuy(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterBuy(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetTransfersPack(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetTransfersBonus(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetMatchCreditsCategories(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetRouletteTicketsCategories(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetEquipmentsCategories(ZinValue* self, int32_t argumentCount);
ZinValue* OnUpdateStoreEquipments(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetTacticsCategories(ZinValue* self, int32_t argumentCount);
ZinValue* GetPromoByType(ZinValue* self, int32_t argumentCount);
ZinValue* BuyPromoPack(ZinValue* self, int32_t argumentCount);
ZinValue* GetPromoPack(ZinValue* self, int32_t argumentCount);
ZinValue* OnLeaveOpenPack(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsDoublePackReward(ZinValue* self, int32_t argumentCount);

// Every pack of the store as `ScriptPack`, each with its lock level refreshed first.
void AddPacks(ScriptArray& array, const StoreData& store);

}  // namespace ScreenNatives
