// perfBarData: a bar series of the performance overlay: timed spans (time on the overlay's
// clock, offset and length in milliseconds) drawn as bars along the last 4 seconds. The
// engine's internal bars (showInternalPerfBar) are fed by the frame driver and the script
// runtime; entries older than the time line are dropped as new ones come.
#pragma once

#include "render/PerfDataBase.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace orva {

struct PerfBarEntry {
    double m_dTime;  // ms, getTickCountMs
    float m_fOffset; // ms
    float m_fLength; // ms
};
static_assert(sizeof(PerfBarEntry) == 16);

class perfBarData : public PerfDataBase {
public:
    // The time line the bars are drawn along, and the most entries kept whatever the times.
    static constexpr double kTimeLineMs = 4000.0;
    static constexpr size_t kMaxEntries = 1024;

    perfBarData(int16_t id, uint32_t colour, const std::string& name, float scale)
        : PerfDataBase(id, colour, name, scale) {}

    void addEntry(double time, float offset, float length);
    void clear() override;
    void draw(JCPerfDataRender& render) override;
    size_t entryCount();

    std::deque<PerfBarEntry> m_vEntries;
    std::mutex m_Lock;
};

} // namespace orva
