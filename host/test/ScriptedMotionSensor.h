// ScriptedMotionSensor: a device-motion service whose samples the test sets. Installs itself
// into the platform for its lifetime.
#pragma once

#include "host/MotionSensor.h"

#include <mutex>

namespace orva::host {

class ScriptedMotionSensor final : public MotionSensor {
public:
    explicit ScriptedMotionSensor(bool available = true);
    ~ScriptedMotionSensor() override;

    bool isDeviceMotionAvailable() override { return m_available; }
    void startUpdates(double intervalSeconds) override;
    void stopUpdates() override;
    MotionSample latestSample() override;

    void setSample(const MotionSample& sample);
    bool updating() const;
    int starts() const;
    double interval() const;

private:
    mutable std::mutex m_mutex;
    bool m_available;
    bool m_updating = false;
    int m_starts = 0;
    double m_interval = 0;
    MotionSample m_sample;
    MotionSensor* m_previous;
};

} // namespace orva::host
