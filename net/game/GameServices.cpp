#include "net/game/GameServices.h"

#include <ctime>

namespace {

IGameSession* gSession = nullptr;
AppGlueHooks gHooks;

// Seconds from the Unix epoch to the platform's reference date, 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

double SystemClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (double(now.tv_sec) - kReferenceDateOffset) * 1e9 + double(now.tv_nsec);
}

}  // namespace

void GameData::SetSession(IGameSession* session) { gSession = session; }

IGameSession* GameData::GetSession() { return gSession; }

bool GameData::IsLoggedIn() { return gSession && gSession->IsLoggedIn(); }

void AppSetGlueHooks(const AppGlueHooks* hooks) { gHooks = hooks ? *hooks : AppGlueHooks{}; }

double AppGetClockNs() { return gHooks.mpGetClockNs ? gHooks.mpGetClockNs() : SystemClockNs(); }

bool AppIsNetworkAvailable() { return gHooks.mpIsNetworkAvailable ? gHooks.mpIsNetworkAvailable() : true; }

bool AppAreFriendsReady() { return gHooks.mpAreFriendsReady ? gHooks.mpAreFriendsReady() : false; }
