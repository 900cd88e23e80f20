/*
 * Translates location callbacks into framework messages and passes the caller's settings on to the
 * platform manager. The manager and this object point at each other, so the delegate link is set
 * and cleared wherever the manager changes or this object dies. The setters do nothing without a
 * manager, and callbacks are dropped, not kept for later, while the dispatcher or allocator is
 * unset.
 */
#include "framework/input/LocationManagerIosDelegate.h"

#include <cstdlib>
#include <cstring>

#include "framework/app/EventMessage.h"
#include "framework/app/MessageIds.h"
#include "framework/app/MessageServer.h"

using namespace QZMCore;

LocationManagerIosDelegate::LocationManagerIosDelegate() {
    SetIosLocationManager(std::make_unique<QZ::Platform::LocationManager>());
}

LocationManagerIosDelegate::~LocationManagerIosDelegate() {
    // The manager is a member and outlives this body, so it is detached first and cannot call back
    // into a half-destroyed delegate.
    if (mIosLocationManager) mIosLocationManager->SetDelegate(nullptr);
}

void LocationManagerIosDelegate::SetIosLocationManager(std::unique_ptr<QZ::Platform::LocationManager> manager) {
    // The old manager is detached before the assignment destroys it. Distance, accuracy and
    // purpose are not stored here, so they must be set again on a new manager. Null is accepted
    // and leaves none.
    if (mIosLocationManager) mIosLocationManager->SetDelegate(nullptr);
    mIosLocationManager = std::move(manager);
    if (mIosLocationManager) mIosLocationManager->SetDelegate(this);
}

void LocationManagerIosDelegate::SetEnabled(bool enabled) {
    if (!mIosLocationManager) return;
    if (enabled) {
        mIosLocationManager->StartUpdatingLocation();
    } else {
        mIosLocationManager->StopUpdatingLocation();
    }
}

void LocationManagerIosDelegate::SetMinDistance(uint32_t metres) {
    if (mIosLocationManager)
        mIosLocationManager->SetDistanceFilter(metres == 0 ? QZ::Platform::kDistanceFilterNone : metres);
}

void LocationManagerIosDelegate::SetAccuracy(double metres) {
    if (mIosLocationManager)
        mIosLocationManager->SetDesiredAccuracy(metres == 0 ? QZ::Platform::kLocationAccuracyBest : metres);
}

void LocationManagerIosDelegate::SetPurposeMessage(const char* purpose) {
    if (mIosLocationManager) mIosLocationManager->SetPurpose(purpose);
}

void LocationManagerIosDelegate::DidUpdateToLocation(QZ::Platform::LocationManager*,
                                                     const QZ::Platform::Location& location,
                                                     const QZ::Platform::Location*) {
    if (!mDispatcher || !mAllocator) return;
    // The difference is negative for a past fix, and the cast drops the fraction. A fix 14.9
    // seconds old gives -14 and counts as fresh; one 15 seconds old gives -15 and is old. The
    // absolute value below treats timestamps ahead of the clock the same way.
    const auto age = static_cast<int64_t>(location.mTimestamp - QZ::Platform::CurrentLocationTime());
    EventMessage* message = EventMessage::Create(mAllocator, nullptr);
    if (!message) return;
    message->SetPayload<double>(0, location.mLatitude);
    message->SetPayload<double>(8, location.mLongitude);
    message->SetPayload<float>(16, static_cast<float>(location.mHorizontalAccuracy));
    mDispatcher->MessagePost(std::llabs(age) <= kFreshFixSeconds ? kMsgLocationFix : kMsgLocationOldFix, message, 0,
                             nullptr);
}

void LocationManagerIosDelegate::DidFailWithError(QZ::Platform::LocationManager*, const char* domain, int32_t code) {
    // The null test must stay ahead of strcmp. The domain is compared as well as the code, because
    // error codes only have meaning within their domain.
    if (!mDispatcher || !mAllocator || !domain || std::strcmp(domain, QZ::Platform::kLocationErrorDomain) != 0 ||
        code != QZ::Platform::kLocationErrorDenied)
        return;
    EventMessage* message = EventMessage::Create(mAllocator, nullptr);
    if (!message) return;
    message->SetPayload<uint8_t>(0, 0);
    mDispatcher->MessagePost(kMsgLocationDenied, message, 0, nullptr);
}
