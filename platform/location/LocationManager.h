#pragma once
// The platform's location service as the framework sees it: a manager with a distance filter, a
// desired accuracy and a purpose text, which tells its delegate of each fix and of failures while
// it is updating. Linux offers the program no location source, so nothing reports fixes by
// itself; the reporting side is there for a host that has one. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace QZ::Platform {

struct Location {
    double mLatitude = 0;  // degrees
    double mLongitude = 0;
    double mHorizontalAccuracy = 0;  // metres
    double mTimestamp = 0;           // seconds since 1970 (UTC)
};

// The service's error domain, and its error for a user who refused access.
inline constexpr char kLocationErrorDomain[] = "kCLErrorDomain";
inline constexpr int32_t kLocationErrorDenied = 1;
// No distance filter; the best accuracy.
inline constexpr double kDistanceFilterNone = -1.0;
inline constexpr double kLocationAccuracyBest = -1.0;

class LocationManager;

class ILocationManagerDelegate {
public:
    virtual ~ILocationManagerDelegate() = default;
    // `previous` is null for the first fix since updating started.
    virtual void DidUpdateToLocation(LocationManager* manager, const Location& location, const Location* previous) = 0;
    virtual void DidFailWithError(LocationManager* manager, const char* domain, int32_t code) = 0;
};

class LocationManager {
public:
    LocationManager() = default;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void SetDelegate(ILocationManagerDelegate* delegate) { mpDelegate = delegate; }
    ILocationManagerDelegate* GetDelegate() const { return mpDelegate; }
    void StartUpdatingLocation() { mbUpdating = true; }
    void StopUpdatingLocation();
    bool IsUpdatingLocation() const { return mbUpdating; }
    void SetDistanceFilter(double metres) { mDistanceFilter = metres; }
    double GetDistanceFilter() const { return mDistanceFilter; }
    void SetDesiredAccuracy(double metres) { mDesiredAccuracy = metres; }
    double GetDesiredAccuracy() const { return mDesiredAccuracy; }
    void SetPurpose(const char* purpose) { mPurpose = purpose ? purpose : ""; }
    const std::string& GetPurpose() const { return mPurpose; }

    // The service's side: told to the delegate while updating, ignored otherwise.
    void ReportLocation(const Location& location);
    void ReportError(const char* domain, int32_t code);

private:
    ILocationManagerDelegate* mpDelegate = nullptr;
    bool mbUpdating = false;
    double mDistanceFilter = kDistanceFilterNone;
    double mDesiredAccuracy = kLocationAccuracyBest;
    std::string mPurpose;
    std::optional<Location> mLast;
};

// Seconds since 1970 (UTC), as fixes are stamped.
double CurrentLocationTime();

}  // namespace QZ::Platform
