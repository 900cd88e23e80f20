/*
 * Holds the installed glue and links it to the network managers through three plain functions.
 * Each of these looks the glue up through GetAppGlue when called, so it reaches whichever glue is
 * installed at that moment. The pointer is not owned, and a default object answers while it is
 * null.
 */
#include "game/IAppGlue.h"

#include <ctime>

#include "net/game/GameServices.h"

namespace {

IAppGlue gDefaultGlue;
IAppGlue* gGlue = nullptr;

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

double GlueClockNs() { return GetAppGlue().AppGetClockNs(); }
bool GlueNetworkAvailable() { return GetAppGlue().AppIsNetworkAvailable(); }
bool GlueFriendsReady() { return GetAppGlue().AppAreFriendsReady(); }

}  // namespace

bool IAppGlue::AppIsNetworkAvailable() { return true; }

double IAppGlue::AppGetClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The real-time clock follows changes of the system time, so two readings can run backwards.
    // At 8e8 seconds the result is past 2^53, where a double steps by 128 ns.
    return (double(now.tv_sec) - kReferenceDateOffset) * 1e9 + double(now.tv_nsec);
}

IAppGlue& GetAppGlue() { return gGlue ? *gGlue : gDefaultGlue; }

void SetAppGlue(IAppGlue* glue) {
    gGlue = glue;
    if (!glue) {
        AppSetGlueHooks(nullptr);
        return;
    }
    AppGlueHooks hooks;
    hooks.mpGetClockNs = GlueClockNs;
    hooks.mpIsNetworkAvailable = GlueNetworkAvailable;
    hooks.mpAreFriendsReady = GlueFriendsReady;
    AppSetGlueHooks(&hooks);
}
