// LocalLocationManager: the location manager for the Linux host. With a position (the package's
// "location" setting, "latitude,longitude" in degrees), it answers as a phone whose user allows
// the game when asked: not determined until the first request for permission, which is granted
// in a later turn; each start of the updates then brings one fix at that position in a later
// turn, until they are stopped. Without one, location services are off, which the framework
// reports as denied (and a start of the updates as that error). Positions are never logged.
// Main thread only.
#pragma once

#include "app/LocationService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orva::app {

class LocalLocationManager final : public LocationManager {
public:
    // The framework's error for updates that are not allowed.
    static constexpr int64_t kErrorDenied = 1;

    // The setting's position; nothing when it is empty or not two numbers in range.
    static std::optional<Location> positionFromSetting(const std::string& text);

    explicit LocalLocationManager(std::optional<Location> position);

    void setDelegate(LocationManagerDelegate* delegate) override { m_pDelegate = delegate; }
    void setDesiredAccuracyBest() override {}
    void setDistanceFilter(double) override {}
    int authorizationStatus() override { return m_nStatus; }
    void requestWhenInUseAuthorization() override;
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override { m_bUpdating = false; }

private:
    // Runs the work in a later turn of the main loop, while this manager lives.
    void later(std::function<void(LocalLocationManager&)> work);

    std::optional<Location> m_position;
    LocationManagerDelegate* m_pDelegate = nullptr;
    int m_nStatus;
    bool m_bUpdating = false;
    bool m_bAsked = false;
    std::shared_ptr<LocalLocationManager*> m_pSelf = std::make_shared<LocalLocationManager*>(this);
};

} // namespace orva::app
