/*
 * Turns calls from the movies into calls on the screen glue and hands the glue's answers back as
 * script values. Script arguments are read by position through NativeArgs, and the script object
 * passed as the first parameter is never used. Actions answer Undefined, so a movie learns how a
 * sign-in or login went by asking the state getters afterwards. The game-server login is the one
 * path that also touches GameData and GameRequests: it checks the account, ends an unfinished
 * round, sends the request and then marks it pending.
 */
#include "game/screens/SocialLoginNatives.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/screens/IScreenGlue.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"

namespace ScreenNatives {
namespace {

// Looked up through the current context at each use, so no reference is kept between native calls.
IScreenGlue& Glue() { return ScreensContext::Current().Glue(); }

// The flag argument: false when it is missing.
bool FlagArgument(int32_t count) {
    bool flag = false;
    NativeArgs(count).Bool(0, &flag);
    return flag;
}

}  // namespace

// Rounds down to whole milliseconds: 1,999,999 ns gives 1. The range test has to come before the
// cast, because converting a NaN or an out-of-range double to int64_t is undefined behaviour.
int64_t ClientTimeMs(double clockNs) {
    const double ms = std::floor(clockNs / 1e6);
    // 2^63 as a double: the first value past the 64-bit range.
    if (!std::isfinite(ms) || ms < 0.0 || ms >= 9223372036854775808.0) return 0;
    return int64_t(ms);
}

ZinValue* OpenMoreGames(ZinValue*, int32_t) {
    GetGameUi().ImageCacheClear();
    Glue().AppOpenMoreGames();
    return Undefined();
}

ZinValue* ShowNimbus(ZinValue*, int32_t) {
    Glue().AppShowNimbusUI();
    return Undefined();
}

ZinValue* HideNimbus(ZinValue*, int32_t) {
    Glue().AppHideNimbusUI();
    return Undefined();
}

ZinValue* IsNimbusFullScreen(ZinValue*, int32_t) { return Boolean(Glue().AppIsNimbusFullScreen()); }
ZinValue* IsUserLoggedIn(ZinValue*, int32_t) { return Boolean(Glue().AppIsUserLoggedIn()); }
ZinValue* UserStartedLogginIn(ZinValue*, int32_t) { return Boolean(Glue().AppIsLoginInProgress()); }
ZinValue* UserEndedLogginIn(ZinValue*, int32_t) { return Boolean(Glue().AppIsLoginEnded()); }
ZinValue* GetSignInRefusal(ZinValue*, int32_t) { return Text(Glue().AppGetSignInRefusal().c_str()); }
ZinValue* GetAvatarsReady(ZinValue*, int32_t) { return Boolean(Glue().AppAreAvatarsReady()); }
ZinValue* GetBannerVisible(ZinValue*, int32_t) { return Boolean(Glue().AppIsBannerVisible()); }

// Leaves everything untouched when there is no keystone id, no game data or another person's
// session. A missing GameSession does not stop the login; it goes out with an empty device id.
ZinValue* DoLoginOnGameServer(ZinValue*, int32_t) {
    IScreenGlue& glue = Glue();
    GameAccountInfo account;
    glue.AppGetAccountInfo(&account);
    const GameSession* session = GameSession::Peek();
    GameData* data = GameData::GetInstance();
    // Over another person's session the game starts afresh first (the glue ends it), then logs in.
    if (!account.mpKeystoneId || !data || account.mbOtherSession) return Undefined();
    glue.AppSetLoginEnded();
    glue.AppTouchAppUser();
    // A login after an earlier one (Retry after an error) starts a new round: what the earlier
    // round still has queued or in flight would otherwise end later and be reported over it.
    if (data->loginPending || data->startDataRequested) GameRequests::EndRound();
    // The path carries the sign-in token: GameRequests never logs it.
    GameRequests::SendLogin(session ? session->GetUdid() : "", account.mpSocialUserId, account.mpLastHardwareId,
                            account.mpKeystoneId, account.mpBundleVersion, account.mpAuthToken, account.mpSellId,
                            ClientTimeMs(glue.AppGetClockNs()), false);
    // Set only after the check above has read it, so that check sees an earlier login and not this
    // one.
    data->loginPending = true;
    glue.AppHideNimbusUI();
    return Undefined();
}

ZinValue* ForceLoginScreen(ZinValue*, int32_t) {
    Glue().AppForceLoginScreen();
    return Undefined();
}

ZinValue* LogoutUser(ZinValue*, int32_t) {
    Glue().AppLogoutUser();
    return Undefined();
}

ZinValue* ShowLogoMessage(ZinValue*, int32_t) {
    Glue().AppShowLogoMessage();
    return Undefined();
}

ZinValue* OnActionInviteFriends(ZinValue*, int32_t) {
    Glue().AppShowAddFriends();
    return Undefined();
}

// The script passes a page number, not an address. Without a readable number nothing opens.
ZinValue* OpenUrl(ZinValue*, int32_t count) {
    int32_t page = 0;
    if (NativeArgs(count).Int(0, &page)) Glue().AppOpenLegalPage(page);
    return Undefined();
}

// Without a readable answer the prompt's state stays as it was. Otherwise the slot and the
// session's flag are cleared before the glue gets the answer, and a missing session is tolerated.
ZinValue* RateThisGame(ZinValue*, int32_t count) {
    int32_t answer = 0;
    if (!NativeArgs(count).Int(0, &answer)) return Undefined();
    ScreensContext::Current().SetRatingPromptSlot(0);
    if (GameSession* session = GameSession::Peek()) session->mbRatePromptShown = false;
    Glue().AppRateThisGame(answer);
    return Undefined();
}

ZinValue* GetTickersZin(ZinValue*, int32_t) {
    IScreenGlue& glue = Glue();
    // Held while read: the glue's next list never frees this one.
    const TickerListRef tickers = glue.AppGetTickers();
    const int32_t count = glue.AppGetTickerCount();
    // Ruling out counts of zero or less here also protects the size_t cast below, where -1 would
    // turn into a huge number and select the whole list.
    if (!tickers || count <= 0 || tickers->empty()) return Undefined();
    ScriptArray array;
    // Count and list come from separate calls, so the smaller one bounds the loop. A count of 3
    // with 2 tickers gives the flat array id, text, id, text.
    const size_t shown = std::min(size_t(count), tickers->size());
    for (size_t i = 0; i < shown; ++i) array.Int((*tickers)[i].mId).Str((*tickers)[i].mText.c_str());
    return array.Make();
}

ZinValue* OnTickerClick(ZinValue*, int32_t count) {
    int32_t id = 0;
    if (NativeArgs(count).Int(0, &id)) Glue().AppOpenTickerLink(id);
    return Undefined();
}

ZinValue* OnBannerClick(ZinValue*, int32_t) {
    IScreenGlue& glue = Glue();
    if (glue.AppIsBannerVisible()) glue.AppOpenBannerLink();
    return Undefined();
}

ZinValue* DrawBanner(ZinValue*, int32_t count) {
    Glue().AppDrawBanner(FlagArgument(count));
    return Undefined();
}

ZinValue* HideBanner(ZinValue*, int32_t count) {
    Glue().AppSetBannerHidden(FlagArgument(count));
    return Undefined();
}

ZinValue* SetLoggingDisable(ZinValue*, int32_t count) {
    Glue().AppSetLoggingDisabled(FlagArgument(count));
    return Undefined();
}

// The flag comes wrapped in a one-element array, unlike the other yes/no getters here, which
// return a bare Boolean.
ZinValue* GetLoggingDisable(ZinValue*, int32_t) { return ArrayOf({Boolean(Glue().AppIsLoggingDisabled())}); }

// Arguments are type, first key, first value, second key, second value, and the first key that
// can't be read decides which event is sent. (7) sends the plain event, (7, 2, "a") the one-key
// event, and (7, 2, "a", 3, "b") the full one. A key given as 0 is different from a missing one:
// (7, 0) sends nothing, and neither does (7, 2, "a", 0).
ZinValue* LogToServer(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t type = 0, keyType1 = 0, keyType2 = 0;
    std::string value1, value2;
    IScreenGlue& glue = Glue();
    if (!args.Int(0, &type)) return Undefined();
    if (!args.Int(1, &keyType1)) {
        glue.AppTrackEvent0(type);
        return Undefined();
    }
    if (keyType1 == 0) return Undefined();
    // The result is ignored on purpose of the flow: a value that can't be read does not hold the
    // event back.
    args.Text(2, &value1);
    if (!args.Int(3, &keyType2)) {
        glue.AppTrackEvent1(type, keyType1, value1.c_str());
        return Undefined();
    }
    if (keyType2 == 0) return Undefined();
    args.Text(4, &value2);
    glue.AppTrackEvent(type, keyType1, value1.c_str(), keyType2, value2.c_str());
    return Undefined();
}

}  // namespace ScreenNatives
