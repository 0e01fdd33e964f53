/*
 * Queues timed bars, trimming old ones on each add, and hands them to the renderer in batches, all
 * under one mutex.
 */
#include "render/perfBarData.h"

#include "render/JCPerfDataRender.h"

#include <algorithm>

namespace orva {

void perfBarData::addEntry(double time, float offset, float length) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The new entry's time sets the cutoff: adding one at 5000 drops leading entries before 1000.
    // Only the front is tested, so an older entry queued behind a newer one waits its turn.
    m_vEntries.push_back({time, offset, length});
    // Entries older than the time line are never drawn again.
    while (!m_vEntries.empty() &&
           (m_vEntries.size() > kMaxEntries || m_vEntries.front().m_dTime < time - kTimeLineMs))
        m_vEntries.pop_front();
}

void perfBarData::clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_vEntries.clear();
}

size_t perfBarData::entryCount() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_vEntries.size();
}

void perfBarData::draw(JCPerfDataRender& render) {
    PerfBarEntry batch[JCPerfDataRender::kMaxBarEntries];
    std::lock_guard<std::mutex> guard(m_Lock);
    size_t at = 0;
    while (at < m_vEntries.size()) {
        const size_t count = std::min(m_vEntries.size() - at, size_t(JCPerfDataRender::kMaxBarEntries));
        // A deque is not contiguous, so each batch is copied into an array the renderer can take
        // by pointer.
        std::copy(m_vEntries.begin() + std::ptrdiff_t(at), m_vEntries.begin() + std::ptrdiff_t(at + count),
                  batch);
        render.draw2DBars(batch, int32_t(count), m_nColour, m_fScale);
        at += count;
    }
}

} // namespace orva
