/*
 * Holds a single registration callback in a file-level pointer; installing another replaces it,
 * and running it does not clear it.
 */
#include "framework/app/AppModules.h"

namespace ZORBMQ {

namespace {

AppModuleRegistration gRegistration = nullptr;

}  // namespace

void SetAppModuleRegistration(AppModuleRegistration registration) { gRegistration = registration; }

void RegisterAppModules() {
    if (gRegistration) gRegistration(true);
}

}  // namespace ZORBMQ
