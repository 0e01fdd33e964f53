// LocationService: a one-shot location for the script: asks for when-in-use permission when
// needed, starts the location updates, takes the first fix, stops, and hands latitude and
// longitude to its delegate. It runs over LocationManager, the platform's location manager
// (a scripted one in tests; none on a desktop, where nothing is located). Main thread only.
#pragma once

#include "app/AppServices.h"

#include <cstdint>
#include <vector>

namespace orva::app {

struct Location {
    double latitude = 0;
    double longitude = 0;
};

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocations(const std::vector<Location>& locations) = 0;
    virtual void didFailWithError(int64_t code) = 0;
    virtual void didChangeAuthorizationStatus(int status) = 0;
};

// The location framework's manager; statuses use the framework's values.
class LocationManager {
public:
    enum Status { kNotDetermined = 0, kRestricted = 1, kDenied = 2, kAlways = 3, kWhenInUse = 4 };
    virtual ~LocationManager() = default;
    virtual void setDelegate(LocationManagerDelegate* delegate) = 0;
    virtual void setDesiredAccuracyBest() = 0;
    virtual void setDistanceFilter(double metres) = 0;
    virtual int authorizationStatus() = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
};

class LocationService final : public LocationProvider, public LocationManagerDelegate {
public:
    static LocationService& sharedInstance();
    // The manager made "on first use"; none: nothing is located.
    void setManager(LocationManager* manager);

    void setDelegate(LocationServiceDelegate* delegate) override { m_pDelegate = delegate; }
    void startUpdateLocation() override;
    void requestLocationWithPermissionStatus(int status);
    void stopUpdateLocation();

    void didUpdateLocations(const std::vector<Location>& locations) override;
    void didFailWithError(int64_t code) override { m_nStatus = code; }
    void didChangeAuthorizationStatus(int status) override { requestLocationWithPermissionStatus(status); }

    bool isUpdating() const { return m_bIsUpdating; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    int64_t status() const { return m_nStatus; }

private:
    LocationManager* manager();

    bool m_bIsUpdating = false;
    LocationServiceDelegate* m_pDelegate = nullptr;
    LocationManager* m_pManager = nullptr;
    bool m_bManagerSetUp = false;
    double m_latitude = 0;
    double m_longitude = 0;
    int64_t m_nStatus = 0;
};

} // namespace orva::app
