/*
 * Holds the one process-wide options object, built on first use.
 */
#include "game/GameOptions.h"

GameOptions& GameOptions::Get() {
    static GameOptions options;
    return options;
}
