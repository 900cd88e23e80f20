#pragma once
// What the game asks of the UI runtime and its host. The game holds one installed binding; until
// the screens install theirs, the default below does nothing. Main thread only.

#include <cstddef>

class IGameUi {
public:
    virtual ~IGameUi() = default;

    // Calls the named script function of the movie at `target` (null: _level0) with text arguments
    // (never null). The function's result, when `result` is given, is written there as text within
    // `resultCapacity` bytes. False when nothing was called.
    virtual bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity,
                              int argumentCount, const char* const* arguments);

    // Registers the game's script extension object, which makes its natives callable.
    virtual void RegisterLocalManagerObject() {}
};

// The installed binding (a default one doing nothing when none is installed). The binding must
// outlive its installation; null restores the default.
IGameUi& GetGameUi();
void SetGameUi(IGameUi* ui);

// Calls a script function of _level0 with no, one or two text arguments (null is passed as "").
bool GameUiCall(const char* name);
bool GameUiCall(const char* name, const char* argument);
bool GameUiCall(const char* name, const char* first, const char* second);
