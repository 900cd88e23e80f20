#pragma once
// The game's UI binding over the UI runtime: named script calls through ZinCallFunction and the
// registration of the game's extension object. Installed with SetGameUi; the host operations stay
// the default binding's until the runtime's host is bound here.

#include "game/IGameUi.h"

class ZinGameUi : public IGameUi {
public:
    static constexpr int kMaxArguments = 32;

    // Calls the function under the runtime lock; more than kMaxArguments arguments are refused.
    bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity, int argumentCount,
                      const char* const* arguments) override;
    // Creates ZinLocalManagerObject and registers it with the runtime, once per runtime.
    void RegisterLocalManagerObject() override;
};
