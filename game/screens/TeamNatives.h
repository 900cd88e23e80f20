#pragma once
// Natives of the team screens: the pitch with its formation and mentality, the team-management
// screen and its one request on leaving, substitutions between pitch, bench and reserves with the
// substitution filters, and the best team the server makes for a nation.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnBestTeamFormation(ZinValue* self, int32_t argumentCount);
ZinValue* OnMyTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetMentality(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetFirst11RateMean(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartManageTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnManageTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnLeaveManageTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnChangeTeamMentality(ZinValue* self, int32_t argumentCount);
ZinValue* OnChangeTeamFormation(ZinValue* self, int32_t argumentCount);
ZinValue* IsOtherPlayerBetter(ZinValue* self, int32_t argumentCount);
ZinValue* GetPlayerLine(ZinValue* self, int32_t argumentCount);
ZinValue* OnSetSubsPlayerFilter(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSubstitutionListByFilter(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSubstitutionList(ZinValue* self, int32_t argumentCount);
ZinValue* OnMakeSubstitution(ZinValue* self, int32_t argumentCount);
ZinValue* OnSubstitutionBench(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetNotReservesList(ZinValue* self, int32_t argumentCount);
ZinValue* OnChangeReserves(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetBestTeamFilters(ZinValue* self, int32_t argumentCount);
ZinValue* OnGenerateBestTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetBestTeam(ZinValue* self, int32_t argumentCount);

}  // namespace ScreenNatives
