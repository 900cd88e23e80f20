#pragma once
// The bridge from the platform's location service to the message server: it owns a location
// manager, is its delegate, and posts each fix (7 when at most 14 seconds old, 0x20007 when older)
// or a refusal of access (0x40007). Nothing in the program creates it; it keeps the framework
// complete. The owner sets the dispatcher and the allocator before starting updates. Main thread.
//
// Payload of 7 and 0x20007: latitude (double, degrees) at 0, longitude (double) at 8, horizontal
// accuracy (float, metres) at 16. Payload of 0x40007: one byte, 0.

#include <cstdint>
#include <memory>

#include "platform/location/LocationManager.h"

class ICoreAllocator;

namespace QZ::Messaging {
class Server;
}

class LocationManagerIosDelegate : public QZ::Platform::ILocationManagerDelegate {
public:
    // A fix older than this, in whole seconds, is an old one.
    static constexpr int64_t kFreshFixSeconds = 14;

    // Creates the location manager and becomes its delegate.
    LocationManagerIosDelegate();
    ~LocationManagerIosDelegate() override;
    LocationManagerIosDelegate(const LocationManagerIosDelegate&) = delete;
    LocationManagerIosDelegate& operator=(const LocationManagerIosDelegate&) = delete;

    QZ::Platform::LocationManager* GetIosLocationManager() const { return mIosLocationManager.get(); }
    // Takes the manager and becomes its delegate.
    void SetIosLocationManager(std::unique_ptr<QZ::Platform::LocationManager> manager);
    QZ::Messaging::Server* GetDispatcher() const { return mDispatcher; }
    void SetDispatcher(QZ::Messaging::Server* dispatcher) { mDispatcher = dispatcher; }
    ICoreAllocator* GetAllocator() const { return mAllocator; }
    void SetAllocator(ICoreAllocator* allocator) { mAllocator = allocator; }

    // Starts or stops the updates.
    void SetEnabled(bool enabled);
    // 0: no filter.
    void SetMinDistance(uint32_t metres);
    // 0: the best accuracy.
    void SetAccuracy(double metres);
    // The text shown to the user when access is asked for (UTF-8).
    void SetPurposeMessage(const char* purpose);

    void DidUpdateToLocation(QZ::Platform::LocationManager* manager, const QZ::Platform::Location& location,
                             const QZ::Platform::Location* previous) override;
    // Only a refusal of access is posted; other failures pass.
    void DidFailWithError(QZ::Platform::LocationManager* manager, const char* domain, int32_t code) override;

private:
    std::unique_ptr<QZ::Platform::LocationManager> mIosLocationManager;
    QZ::Messaging::Server* mDispatcher = nullptr;
    ICoreAllocator* mAllocator = nullptr;
};
