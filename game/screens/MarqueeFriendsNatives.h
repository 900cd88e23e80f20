/*
 * Declares the script-callable entry points, which share one signature so that each can stand as a
 * callback in the native table. A function gets only the number of arguments passed to it; the
 * values are fetched from the interpreter by index, and the answer goes back as a script value. A
 * script reaches a function by its row's name, so a declaration here needs a matching row there.
 */
#pragma once
// Natives of the Marquee league's seasons and cups and of the friends league's screen.

#include <cstdint>

// A forward declaration is enough for pointers and keeps the interpreter's headers out of the
// includers.
struct ZinValue;

namespace ScreenNatives {

ZinValue* OnEnterMarqueeLeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartMarqueeLeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetMarqueeSeason(ZinValue* self, int32_t argumentCount);
ZinValue* OnCheckCupReceived(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetCupReceived(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetCupReceivedClosed(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartSeasonCups(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSeasonCups(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetPointsToUnlockSeason(ZinValue* self, int32_t argumentCount);
ZinValue* OnPopupMQleagueFinishedClosed(ZinValue* self, int32_t argumentCount);
ZinValue* OnSelectMatchInMarqueeLeague(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterPYFLeague(ZinValue* self, int32_t argumentCount);
ZinValue* GetPYFLeague(ZinValue* self, int32_t argumentCount);
ZinValue* StartPYFMatch(ZinValue* self, int32_t argumentCount);
ZinValue* OnPYFCollectReward(ZinValue* self, int32_t argumentCount);
ZinValue* OnPYFCollectLosingStreak(ZinValue* self, int32_t argumentCount);
ZinValue* OnRefreshPYFLeague(ZinValue* self, int32_t argumentCount);

}  // namespace ScreenNatives
