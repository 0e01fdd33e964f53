/*
 * Sits in the platform's motion slot, hands out the sample the test last set and records how
 * updates were started and stopped. A mutex guards the sample and the records, so they can be used
 * from different threads. The sample is returned whether or not updates are running.
 */
#include "host/test/ScriptedMotionSensor.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedMotionSensor::ScriptedMotionSensor(bool available)
    : m_available(available), m_previous(platform().motionSensor) {
    platform().motionSensor = this;
}

ScriptedMotionSensor::~ScriptedMotionSensor() {
    platform().motionSensor = m_previous;
}

void ScriptedMotionSensor::startUpdates(double intervalSeconds) {
    std::lock_guard lock(m_mutex);
    m_updating = true;
    // Counts repeated starts too, and the newest interval wins; stopping keeps both values.
    ++m_starts;
    m_interval = intervalSeconds;
}

void ScriptedMotionSensor::stopUpdates() {
    std::lock_guard lock(m_mutex);
    m_updating = false;
}

MotionSample ScriptedMotionSensor::latestSample() {
    std::lock_guard lock(m_mutex);
    return m_sample;
}

void ScriptedMotionSensor::setSample(const MotionSample& sample) {
    std::lock_guard lock(m_mutex);
    m_sample = sample;
}

bool ScriptedMotionSensor::updating() const {
    std::lock_guard lock(m_mutex);
    return m_updating;
}

int ScriptedMotionSensor::starts() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

double ScriptedMotionSensor::interval() const {
    std::lock_guard lock(m_mutex);
    return m_interval;
}

} // namespace orva::host
