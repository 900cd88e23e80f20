#pragma once
// Natives of the equipment and tactics screens: editing what the pitch players wear through the
// game data's equipment editor with one request on confirming, assigning or clearing the team's
// tactic, and paging through the store's filtered equipment and tactics.

#include <cstddef>
#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnStartEquipmentScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterEquipmentScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetEquipmentScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetInventoryEquipment(ZinValue* self, int32_t argumentCount);
ZinValue* OnChangeEquipmentOnPlayer(ZinValue* self, int32_t argumentCount);
ZinValue* OnCancelEquipmentChanges(ZinValue* self, int32_t argumentCount);
ZinValue* OnConfirmEquipmentChanges(ZinValue* self, int32_t argumentCount);
ZinValue* SetEquipmentFilter(ZinValue* self, int32_t argumentCount);
ZinValue* GetEquipmentsPage(ZinValue* self, int32_t argumentCount);
ZinValue* OnLeaveEqScreenWithBuy(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartTacticsScreen(ZinValue* self, int32_t argumentCount);
ZinValue* GetTacticsList(ZinValue* self, int32_t argumentCount);
ZinValue* GetCurrentTacticID(ZinValue* self, int32_t argumentCount);
ZinValue* GetCurrentTacticPicture(ZinValue* self, int32_t argumentCount);
ZinValue* AssignTactic(ZinValue* self, int32_t argumentCount);
ZinValue* ClearTactic(ZinValue* self, int32_t argumentCount);
ZinValue* SetTacticFilter(ZinValue* self, int32_t argumentCount);
ZinValue* GetTacticsPage(ZinValue* self, int32_t argumentCount);

// A page of `count` items: the page shown (a page past the end shows the last one, a negative one
// the first), the page count and the range [first, end) of its items. False for a size below 1.
struct Page {
    int32_t mPage = 0;
    int32_t mPageCount = 1;
    size_t mFirst = 0;
    size_t mEnd = 0;
};
bool MakePage(int32_t page, int32_t size, size_t count, Page* out);

}  // namespace ScreenNatives
