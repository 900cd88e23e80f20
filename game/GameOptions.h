#pragma once
// The game's process-wide options, zero at load; the game application fills them at start-up from
// "options.ini" and "ZORBMQ.ini".

#include <cstdint>

struct GameOptions {
    int32_t mEffectsVolume = 0;  // percent, every sound but the music
    int32_t mMusicVolume = 0;    // percent
    bool mbMusicHeldBack = false;  // another application's audio was playing at the last check
    bool mbUnlockAll = false;      // "unlockall": nothing is locked by level or league rules

    static GameOptions& Get();
};
