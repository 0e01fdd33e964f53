// PerfData: a line series of the performance overlay: the last `history` values of one
// measure in milliseconds, oldest first, drawn as a polyline whose newest point sits at the
// graph's right edge. Values come from any thread; drawing takes the same lock.
#pragma once

#include "render/PerfDataBase.h"

#include <deque>
#include <mutex>
#include <vector>

namespace orva {

class PerfData : public PerfDataBase {
public:
    PerfData(int16_t id, uint32_t colour, const std::string& name, float scale, float alert)
        : PerfDataBase(id, colour, name, scale), m_fAlert(alert) {}

    void addValue(float value);
    void clear() override;
    void draw(JCPerfDataRender& render) override;
    // A copy of the values, oldest first (tests).
    std::vector<float> values();

    std::deque<float> m_vValues;
    float m_fAlert = 0; // kept, not drawn
    std::mutex m_Lock;
};

} // namespace orva
