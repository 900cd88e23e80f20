#pragma once
// Natives between the movies and the service glue: the social layer's interface and sign-in, the
// game-server login that follows it, legal pages, the rating prompt, tickers, banners and telemetry.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

ZinValue* OpenMoreGames(ZinValue* self, int32_t argumentCount);
ZinValue* ShowNimbus(ZinValue* self, int32_t argumentCount);
ZinValue* HideNimbus(ZinValue* self, int32_t argumentCount);
ZinValue* IsUserLoggedIn(ZinValue* self, int32_t argumentCount);
ZinValue* UserStartedLogginIn(ZinValue* self, int32_t argumentCount);
ZinValue* UserEndedLogginIn(ZinValue* self, int32_t argumentCount);
ZinValue* GetSignInRefusal(ZinValue* self, int32_t argumentCount);
ZinValue* DoLoginOnGameServer(ZinValue* self, int32_t argumentCount);
ZinValue* IsNimbusFullScreen(ZinValue* self, int32_t argumentCount);
ZinValue* ForceLoginScreen(ZinValue* self, int32_t argumentCount);
ZinValue* LogoutUser(ZinValue* self, int32_t argumentCount);
ZinValue* ShowLogoMessage(ZinValue* self, int32_t argumentCount);
ZinValue* OpenUrl(ZinValue* self, int32_t argumentCount);
ZinValue* SetLoggingDisable(ZinValue* self, int32_t argumentCount);
ZinValue* GetLoggingDisable(ZinValue* self, int32_t argumentCount);
ZinValue* LogToServer(ZinValue* self, int32_t argumentCount);
ZinValue* RateThisGame(ZinValue* self, int32_t argumentCount);
ZinValue* GetTickersZin(ZinValue* self, int32_t argumentCount);
ZinValue* OnTickerClick(ZinValue* self, int32_t argumentCount);
ZinValue* OnBannerClick(ZinValue* self, int32_t argumentCount);
ZinValue* GetBannerVisible(ZinValue* self, int32_t argumentCount);
ZinValue* HideBanner(ZinValue* self, int32_t argumentCount);
ZinValue* DrawBanner(ZinValue* self, int32_t argumentCount);
ZinValue* GetAvatarsReady(ZinValue* self, int32_t argumentCount);
ZinValue* OnActionInviteFriends(ZinValue* self, int32_t argumentCount);

// The login's client time: the glue clock's nanoseconds as whole milliseconds, 0 for a reading
// that is no time (negative, not finite or beyond 64 bits).
int64_t ClientTimeMs(double clockNs);

}  // namespace ScreenNatives
