#pragma once
// Natives of the training and staff screens: the offers and the running training's status, the
// training requests (start, cancel, finish at once, private trainer), the staff screen with its
// ready handshake, and hiring, collecting and finishing staff work at once.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnTrainingPopup(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterTrainingScreen(ZinValue* self, int32_t argumentCount);
ZinValue* GetTrainingStatus(ZinValue* self, int32_t argumentCount);
ZinValue* GetTrainingList(ZinValue* self, int32_t argumentCount);
ZinValue* SelectTraining(ZinValue* self, int32_t argumentCount);
ZinValue* CancelTraining(ZinValue* self, int32_t argumentCount);
ZinValue* OnClaimPopupOk(ZinValue* self, int32_t argumentCount);
ZinValue* OnInstantTraining(ZinValue* self, int32_t argumentCount);
ZinValue* OnBuyPrivateTrainer(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsTrainingActive(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartStaffScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterStaffScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetStaffScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnActivateStaff(ZinValue* self, int32_t argumentCount);
ZinValue* OnBuyInstantStaff(ZinValue* self, int32_t argumentCount);
ZinValue* OnCollectStaff(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetCollectResult(ZinValue* self, int32_t argumentCount);
ZinValue* GetStaffReadyCount(ZinValue* self, int32_t argumentCount);

}  // namespace ScreenNatives
