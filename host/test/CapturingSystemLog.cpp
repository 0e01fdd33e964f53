/*
 * Takes the platform's log slot on construction and puts the earlier log back on destruction, so
 * nested captures must end in reverse order. Entries are kept under a mutex, and readers get
 * copies that later writes do not change.
 */
#include "host/test/CapturingSystemLog.h"

#include "host/Platform.h"

namespace orva::host {

CapturingSystemLog::CapturingSystemLog(bool echoToStderr) : m_previous(platform().log), m_echo(echoToStderr) {
    platform().log = this;
}

CapturingSystemLog::~CapturingSystemLog() {
    platform().log = m_previous;
}

void CapturingSystemLog::write(std::string_view entry) {
    if (m_echo) stderrSystemLog().write(entry);
    {
        std::lock_guard lock(m_mutex);
        m_entries.emplace_back(entry);
    }
    // Called with the mutex released, so the callback can use entries or count without
    // deadlocking.
    if (m_onWrite) m_onWrite(entry);
}

std::vector<std::string> CapturingSystemLog::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

bool CapturingSystemLog::contains(std::string_view text) const {
    return count(text) > 0;
}

std::vector<std::string> CapturingSystemLog::linesFrom(std::string_view marker) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // Each entry gives at most one line, cut at the marker's first occurrence.
    for (auto& e : m_entries)
        if (size_t at = e.find(marker); at != std::string::npos) out.push_back(e.substr(at));
    return out;
}

size_t CapturingSystemLog::count(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    // Counts entries, not occurrences: a text found twice in one entry adds one.
    for (auto& e : m_entries)
        if (e.find(text) != std::string::npos) ++n;
    return n;
}

void CapturingSystemLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace orva::host
