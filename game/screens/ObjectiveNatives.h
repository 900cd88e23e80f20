#pragma once
// Natives of the objectives screen: the server's goals listed, viewed (a new one is marked old on
// the server once) and, once completed, shown with their rewards and retired.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnStartObjectives(ZinValue* self, int32_t argumentCount);
ZinValue* OnObjectivesReady(ZinValue* self, int32_t argumentCount);
ZinValue* GetObjectivesList(ZinValue* self, int32_t argumentCount);
ZinValue* GetObjectivesCount(ZinValue* self, int32_t argumentCount);
ZinValue* GetNewObjectivesCount(ZinValue* self, int32_t argumentCount);
ZinValue* GetObjective(ZinValue* self, int32_t argumentCount);
ZinValue* GetCompletedObjective(ZinValue* self, int32_t argumentCount);
ZinValue* OnCloseNewObjective(ZinValue* self, int32_t argumentCount);
ZinValue* IsNewObjectives(ZinValue* self, int32_t argumentCount);

}  // namespace ScreenNatives
