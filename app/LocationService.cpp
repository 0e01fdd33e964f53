/*
 * Fetches one position per start. The manager's permission status decides whether updates start,
 * permission is requested or the user is pointed to the settings; the first update then stops the
 * updates and its position goes to the delegate.
 */
#include "app/LocationService.h"

#include "app/Utils.h"

namespace orva::app {

LocationService& LocationService::sharedInstance() {
    static LocationService s_service;
    return s_service;
}

void LocationService::setManager(LocationManager* manager) {
    // The old manager is stopped and loses its pointer to this service before the swap. Clearing
    // both flags makes manager() set up the new one on first use.
    if (m_pManager && m_bIsUpdating) m_pManager->stopUpdatingLocation();
    if (m_pManager) m_pManager->setDelegate(nullptr);
    m_pManager = manager;
    m_bManagerSetUp = false;
    m_bIsUpdating = false;
}

LocationManager* LocationService::manager() {
    if (m_pManager && !m_bManagerSetUp) {
        m_pManager->setDelegate(this);
        m_pManager->setDesiredAccuracyBest();
        m_pManager->setDistanceFilter(10);
        m_bManagerSetUp = true;
    }
    return m_pManager;
}

void LocationService::startUpdateLocation() {
    if (LocationManager* m = manager()) requestLocationWithPermissionStatus(m->authorizationStatus());
}

void LocationService::requestLocationWithPermissionStatus(int status) {
    LocationManager* m = manager();
    if (!m) return;
    switch (status) {
    case LocationManager::kAlways:
    case LocationManager::kWhenInUse:
        // A start while updates are running is ignored; the flag clears on the next stop.
        if (!m_bIsUpdating) {
            m->startUpdatingLocation();
            m_bIsUpdating = true;
        }
        break;
    case LocationManager::kDenied:
        // Permission may have been withdrawn while updates were running, so they end before the
        // prompt.
        stopUpdateLocation();
        Utils::gotoAppSettingWithTitle("Permission.Location.Title", "Permission.Location.Content");
        break;
    case LocationManager::kNotDetermined:
        m->requestWhenInUseAuthorization();
        break;
    default:
        break;
    }
}

void LocationService::stopUpdateLocation() {
    if (!m_bIsUpdating) return;
    if (m_pManager) m_pManager->stopUpdatingLocation();
    m_bIsUpdating = false;
}

void LocationService::didUpdateLocations(const std::vector<Location>& locations) {
    // Stopping first, even for an empty list, means a delegate that starts again from its callback
    // is not taken for already updating.
    stopUpdateLocation();
    if (locations.empty()) return;
    // The framework lists the newest position last: of two, the second is kept.
    m_latitude = locations.back().latitude;
    m_longitude = locations.back().longitude;
    if (m_pDelegate) m_pDelegate->fetchLocationSuccess(m_latitude, m_longitude);
}

} // namespace orva::app
