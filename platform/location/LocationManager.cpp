/*
 * Passes reported fixes and errors to the delegate while updating is on, remembering the last fix
 * so the next report can carry it.
 */
#include "platform/location/LocationManager.h"

#include <chrono>

namespace QZ::Platform {

void LocationManager::StopUpdatingLocation() {
    mbUpdating = false;
    mLast.reset();
}

void LocationManager::ReportLocation(const Location& location) {
    if (!mbUpdating) return;
    // A copy, so the delegate's pointer survives a StopUpdatingLocation call made from inside it,
    // but not this method's return.
    const std::optional<Location> previous = mLast;
    mLast = location;
    if (mpDelegate) mpDelegate->DidUpdateToLocation(this, location, previous ? &*previous : nullptr);
}

void LocationManager::ReportError(const char* domain, int32_t code) {
    if (mbUpdating && mpDelegate) mpDelegate->DidFailWithError(this, domain ? domain : "", code);
}

double CurrentLocationTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace QZ::Platform
