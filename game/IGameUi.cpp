#include "game/IGameUi.h"

namespace {

IGameUi gDefaultUi;
IGameUi* gUi = nullptr;

}  // namespace

bool IGameUi::CallFunction(const char*, const char*, char* result, size_t resultCapacity, int, const char* const*) {
    if (result && resultCapacity > 0) result[0] = '\0';
    return false;
}

IGameUi& GetGameUi() { return gUi ? *gUi : gDefaultUi; }

void SetGameUi(IGameUi* ui) { gUi = ui; }

bool GameUiCall(const char* name) { return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 0, nullptr); }

bool GameUiCall(const char* name, const char* argument) {
    const char* arguments[] = {argument ? argument : ""};
    return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 1, arguments);
}

bool GameUiCall(const char* name, const char* first, const char* second) {
    const char* arguments[] = {first ? first : "", second ? second : ""};
    return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 2, arguments);
}
