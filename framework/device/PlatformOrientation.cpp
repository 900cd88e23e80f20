/*
 * Keeps one orientation, one on/off switch and one observer list for the whole process, and calls
 * the observers from inside SetDeviceOrientation when the reported value differs from the last.
 * The observers are not owned, so each has to be removed before it is destroyed.
 */
#include "framework/device/PlatformOrientation.h"

#include <algorithm>
#include <vector>

namespace QZMCore::Platform {

namespace {

struct OrientationState {
    bool mbGenerating = false;
    int32_t mOrientation = kNativeUnknown;
    std::vector<IDeviceOrientationObserver*> mObservers;
};

OrientationState& State() {
    static OrientationState state;
    return state;
}

}  // namespace

void BeginGeneratingDeviceOrientationNotifications() { State().mbGenerating = true; }
void EndGeneratingDeviceOrientationNotifications() { State().mbGenerating = false; }
bool IsGeneratingDeviceOrientationNotifications() { return State().mbGenerating; }

int32_t GetDeviceOrientation() {
    const OrientationState& state = State();
    return state.mbGenerating ? state.mOrientation : kNativeUnknown;
}

void SetDeviceOrientation(int32_t native) {
    OrientationState& state = State();
    if (state.mOrientation == native) return;
    state.mOrientation = native;
    // A change reported while notifications are off is kept but not replayed when they come on, so
    // whoever turns them on has to read the orientation itself.
    if (!state.mbGenerating) return;
    // Observers may come and go while they are told.
    const std::vector<IDeviceOrientationObserver*> observers = state.mObservers;
    for (IDeviceOrientationObserver* observer : observers) {
        // The copy keeps the loop valid, and this look into the live list skips an observer that
        // an earlier one removed and perhaps destroyed. One added during the round waits for the
        // next change.
        if (std::find(state.mObservers.begin(), state.mObservers.end(), observer) != state.mObservers.end())
            observer->OnDeviceOrientationDidChange();
    }
}

void AddDeviceOrientationObserver(IDeviceOrientationObserver* observer) {
    auto& observers = State().mObservers;
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void RemoveDeviceOrientationObserver(IDeviceOrientationObserver* observer) {
    auto& observers = State().mObservers;
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

}  // namespace QZMCore::Platform
