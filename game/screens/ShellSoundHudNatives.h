#pragma once
// Natives every screen shares: sound and music, screen tracking, popups, the HUD's counters,
// localised texts and text measuring, the loading and update screens, restarting and resetting
// the game, and the level-up, free-item and welcome-back rewards.

#include <cstdint>

struct ZinValue;

namespace ScreenNatives {

// Sound and music.
ZinValue* OnPlaySound(ZinValue* self, int32_t argumentCount);
ZinValue* OnStopSound(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetSoundOptions(ZinValue* self, int32_t argumentCount);
ZinValue* OnSetSoundVolume(ZinValue* self, int32_t argumentCount);
ZinValue* OnSetMusicVolume(ZinValue* self, int32_t argumentCount);
ZinValue* OnSetMusicFromDevice(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetMusicFromDevice(ZinValue* self, int32_t argumentCount);

// Screens and session.
ZinValue* OnEnterScreen(ZinValue* self, int32_t argumentCount);
ZinValue* IsNewUser(ZinValue* self, int32_t argumentCount);
ZinValue* ShowPopup(ZinValue* self, int32_t argumentCount);
ZinValue* ClosePopup(ZinValue* self, int32_t argumentCount);
ZinValue* OnRestart(ZinValue* self, int32_t argumentCount);
ZinValue* OnResetPlayer(ZinValue* self, int32_t argumentCount);
ZinValue* StartUpdating(ZinValue* self, int32_t argumentCount);
ZinValue* GetUpdatingProgress(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartLoadingScreen(ZinValue* self, int32_t argumentCount);
ZinValue* GetHistoryEvents(ZinValue* self, int32_t argumentCount);
ZinValue* OnHUD(ZinValue* self, int32_t argumentCount);
ZinValue* OnStartMainScreen(ZinValue* self, int32_t argumentCount);
ZinValue* OnIsNewUser(ZinValue* self, int32_t argumentCount);
ZinValue* OnCallRefreshUserStats(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetGameCredits(ZinValue* self, int32_t argumentCount);
ZinValue* GetScreeenStructure(ZinValue* self, int32_t argumentCount);
ZinValue* OnGetPopups(ZinValue* self, int32_t argumentCount);

// Rewards.
ZinValue* GetFreeItems(ZinValue* self, int32_t argumentCount);
ZinValue* CloseFreeItems(ZinValue* self, int32_t argumentCount);
ZinValue* GetLevelUpUnlockedItem(ZinValue* self, int32_t argumentCount);
ZinValue* GetLevelUpData(ZinValue* self, int32_t argumentCount);
ZinValue* GetComingBackHook(ZinValue* self, int32_t argumentCount);

// Texts and device.
ZinValue* GetStringSize(ZinValue* self, int32_t argumentCount);
ZinValue* GetSeconds1970(ZinValue* self, int32_t argumentCount);
ZinValue* GetBetterThan3G(ZinValue* self, int32_t argumentCount);
ZinValue* GetAppVersion(ZinValue* self, int32_t argumentCount);
ZinValue* GetStringByStringID(ZinValue* self, int32_t argumentCount);
ZinValue* GetLanguageID(ZinValue* self, int32_t argumentCount);

// The HUD's level progress in percent: (experience - previous) * 100 / (maximum + 1 - previous)
// in 64 bits, held to the 32-bit range; 0 when the divisor is not positive.
int32_t LevelProgress(int32_t experience, int32_t previousExperience, int32_t maxExperience);

}  // namespace ScreenNatives
