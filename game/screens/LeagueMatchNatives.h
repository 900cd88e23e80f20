#pragma once
// Natives of the way to a match: choosing a league, the pro league's screens (opponents,
// requirements, rewards, the claim at the end), the comparison with the next opponent, the request
// that has the server simulate the match and the screens of its result. They serve every league
// kind; the Marquee and friends leagues' own screens are in MarqueeFriendsNatives.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnStartSelectLeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterSelectLeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnSelectALeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnLeaveALeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartPremierLeagueProMode(ZinValue* self, int32_t argumentCount);
ZinValue* OnSelectMatch(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterRewardsPage(ZinValue* self, int32_t argumentCount);
ZinValue* OnClaimAndReset(ZinValue* self, int32_t argumentCount);
ZinValue* GetClaimAndResetData(ZinValue* self, int32_t argumentCount);
ZinValue* CloseClaimAndReset(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsWinMatch(ZinValue* self, int32_t argumentCount);
ZinValue* OnMatchResult(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsWin5Reward(ZinValue* self, int32_t argumentCount);
ZinValue* OnWin5Reward(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsLeagueFinished(ZinValue* self, int32_t argumentCount);
ZinValue* OnSimulateMatchCanStart(ZinValue* self, int32_t argumentCount);
ZinValue* InitSimulateMatch(ZinValue* self, int32_t argumentCount);
ZinValue* InitSimulateLeagueMatch(ZinValue* self, int32_t argumentCount);
ZinValue* GetSimulationResults(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetMatchStatistics(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartGetComparisonOpponentTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterComparisonOpponentTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetComparisonOpponentTeam(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetComparisonMyTeam(ZinValue* self, int32_t argumentCount);

// League kinds as the scripts see them: P 1, F 2, B 3, E 4, R 5, anything else 0.
enum LeagueKind : int32_t { kKindOther = 0, kKindPro = 1, kKindFriends = 2, kKindMarquee = 3, kKindEligible = 4, kKindFriends2 = 5 };
// The selected league's kind.
int32_t SelectedKind();

}  // namespace ScreenNatives
