/*
 * Plays the location framework from one optional fixed position. Permission and fixes are
 * delivered through later(), so the delegate is not called from inside the caller's own request.
 * The posted work checks the state as it is when it runs, not as it was when posted.
 */
#include "app/LocalLocationManager.h"

#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

#include <cmath>
#include <cstdlib>

namespace orva::app {

namespace {

// The whole trimmed text must be one finite number within the limit, so "12.5x", "nan" and a blank
// text fail. r_value may have been written even when the result is false.
bool parseDegrees(const std::string& text, double limit, double& r_value) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    const std::string number = text.substr(first, last + 1 - first);
    char* end = nullptr;
    r_value = std::strtod(number.c_str(), &end);
    return end && *end == '\0' && std::isfinite(r_value) && std::fabs(r_value) <= limit;
}

} // namespace

std::optional<Location> LocalLocationManager::positionFromSetting(const std::string& text) {
    // The first comma splits the text: "31.2, 121.5" is accepted, "95,10" fails on the latitude
    // limit, and a second comma fails as part of the longitude.
    const size_t comma = text.find(',');
    Location position;
    if (comma == std::string::npos || !parseDegrees(text.substr(0, comma), 90, position.latitude) ||
        !parseDegrees(text.substr(comma + 1), 180, position.longitude))
        return std::nullopt;
    return position;
}

LocalLocationManager::LocalLocationManager(std::optional<Location> position)
    : m_position(position), m_nStatus(position ? kNotDetermined : kDenied) {}

void LocalLocationManager::later(std::function<void(LocalLocationManager&)> work) {
    host::RunLoop* loop = host::platform().mainLoop;
    if (!loop) return;
    // The token is held weakly, so work still queued when the manager is destroyed does nothing.
    std::weak_ptr<LocalLocationManager*> self = m_pSelf;
    loop->post([self, work = std::move(work)] {
        if (auto alive = self.lock()) work(**alive);
    });
}

void LocalLocationManager::requestWhenInUseAuthorization() {
    // Asked once, as the system asks; off, there is no one to ask.
    if (!m_position || m_bAsked) return;
    // Set before the grant arrives, so a second request in between posts nothing.
    m_bAsked = true;
    later([](LocalLocationManager& manager) {
        host::systemLog().write("[location] the game may use the location while in use");
        manager.m_nStatus = kWhenInUse;
        if (manager.m_pDelegate) manager.m_pDelegate->didChangeAuthorizationStatus(kWhenInUse);
    });
}

void LocalLocationManager::startUpdatingLocation() {
    m_bUpdating = true;
    later([](LocalLocationManager& manager) {
        // A stop, or a removed delegate, between the start and this turn suppresses the fix.
        if (!manager.m_bUpdating || !manager.m_pDelegate) return;
        if (!manager.m_position || manager.m_nStatus != kWhenInUse) {
            manager.m_pDelegate->didFailWithError(kErrorDenied);
            return;
        }
        host::systemLog().write("[location] a fix at the set position");
        manager.m_pDelegate->didUpdateLocations({*manager.m_position});
    });
}

} // namespace orva::app
