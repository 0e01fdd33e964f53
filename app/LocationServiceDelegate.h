// LocationServiceDelegate: how the location service reports a fix.
#pragma once

namespace orva::app {

class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    virtual void fetchLocationSuccess(double latitude, double longitude) = 0;
};

} // namespace orva::app
