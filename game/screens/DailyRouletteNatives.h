#pragma once
// Natives of the daily bonus (one reward a day, plain or doubled) and of the roulette, the prize
// wheel spun with free or paid tickets.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OnStartDailyBonus(ZinValue* self, int32_t argumentCount);
ZinValue* GetDailyBonusList(ZinValue* self, int32_t argumentCount);
ZinValue* UseDailyBonus(ZinValue* self, int32_t argumentCount);
ZinValue* UseDailyBonusDouble(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterCollectDailyBonus(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsDailyBonusPack(ZinValue* self, int32_t argumentCount);
ZinValue* GetDailyBonus(ZinValue* self, int32_t argumentCount);
ZinValue* LogEnterRoulette(ZinValue* self, int32_t argumentCount);
ZinValue* OnEnterRouletteScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetRouletteScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnSpinRoulette(ZinValue* self, int32_t argumentCount);
ZinValue* OnSpinRouletteEnded(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSpinResult(ZinValue* self, int32_t argumentCount);
ZinValue* OnRefreshRoulette(ZinValue* self, int32_t argumentCount);

}  // namespace ScreenNatives
