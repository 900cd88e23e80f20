/*
 * Holds the answers the game installs in file-level variables and gives a default where none is
 * installed. The Set functions keep bare pointers or a copy of the hook record, and the getters
 * read them at the time of the call, so a new answer takes effect at once.
 */
#include "net/game/GameServices.h"

#include <ctime>

#include "core/io/Volume.h"

namespace {

IGameSession* gSession = nullptr;
IFriendsLeague* gFriendsLeague = nullptr;
bool gDiskOk = true;
uint64_t (*gFreeSpaceQuery)() = nullptr;
// Below this many free bytes nothing more is stored.
constexpr uint64_t kMinFreeSpace = 8388608;
AppGlueHooks gHooks;

// Seconds from the Unix epoch to the platform's reference date, 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

double SystemClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The offset is taken off in seconds, before scaling: 978307201 s and 500 ns give 1000000500.
    return (double(now.tv_sec) - kReferenceDateOffset) * 1e9 + double(now.tv_nsec);
}

}  // namespace

void GameServices::SetSession(IGameSession* session) { gSession = session; }

IGameSession* GameServices::GetSession() { return gSession; }

bool GameServices::IsLoggedIn() { return gSession && gSession->IsLoggedIn(); }

void GameServices::SetFriendsLeague(IFriendsLeague* league) { gFriendsLeague = league; }

IFriendsLeague* GameServices::GetFriendsLeague() { return gFriendsLeague; }

bool GameServices::HasFreeSpace() {
    const uint64_t free = gFreeSpaceQuery ? gFreeSpaceQuery() : GetDocumentsFreeSpace();
    if (free == 0 || free >= kMinFreeSpace) return true;
    // A later check that succeeds does not raise the flag again; that takes SetDiskOk(true).
    gDiskOk = false;
    return false;
}

bool GameServices::IsDiskOk() { return gDiskOk; }

void GameServices::SetDiskOk(bool ok) { gDiskOk = ok; }

void GameServices::SetFreeSpaceQuery(uint64_t (*query)()) { gFreeSpaceQuery = query; }

void AppSetGlueHooks(const AppGlueHooks* hooks) { gHooks = hooks ? *hooks : AppGlueHooks{}; }

double AppGetClockNs() { return gHooks.mpGetClockNs ? gHooks.mpGetClockNs() : SystemClockNs(); }

bool AppIsNetworkAvailable() { return gHooks.mpIsNetworkAvailable ? gHooks.mpIsNetworkAvailable() : true; }

bool AppAreFriendsReady() { return gHooks.mpAreFriendsReady ? gHooks.mpAreFriendsReady() : false; }
