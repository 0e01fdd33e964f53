/*
 * Keeps a sliding window of samples and draws it as connected line strips, with one mutex guarding
 * the deque in every method.
 */
#include "render/PerfData.h"

#include "render/JCPerfDataRender.h"

#include <algorithm>

namespace orva {

void PerfData::addValue(float value) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_vValues.push_back(value);
    // A loop, because lowering m_nHistory can leave several surplus values; a history of 0 drops
    // even the new one.
    while (m_vValues.size() > m_nHistory)
        m_vValues.pop_front();
}

void PerfData::clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_vValues.clear();
}

std::vector<float> PerfData::values() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return std::vector<float>(m_vValues.begin(), m_vValues.end());
}

void PerfData::draw(JCPerfDataRender& render) {
    constexpr int32_t kStrip = 101;
    std::lock_guard<std::mutex> guard(m_Lock);
    const int32_t n = int32_t(m_vValues.size());
    if (n < 2 || m_nHistory == 0) return;
    const float step = float(render.graphWidth()) / float(m_nHistory);
    float points[kStrip * 2];
    int32_t count = 0;
    for (int32_t k = 1; k <= n; ++k) {
        // With a history of 100 and 30 values, x runs from 71 to 100 steps, so a short series hugs
        // the right edge.
        points[2 * count] = step * float(int32_t(m_nHistory) - n + k);
        points[2 * count + 1] = m_vValues[size_t(k - 1)] * m_fScale;
        // Requiring k < n leaves at least two points for the final call.
        if (++count == kStrip && k < n) {
            render.draw2DLines(points, count, m_nColour);
            // The next strip starts where this one ended, so the line stays whole.
            points[0] = points[2 * (count - 1)];
            points[1] = points[2 * (count - 1) + 1];
            count = 1;
        }
    }
    render.draw2DLines(points, count, m_nColour);
}

} // namespace orva
