// CapturingSystemLog: a system log that keeps every entry for a test to read. Installs itself
// into the platform for its lifetime.
#pragma once

#include "host/SystemLog.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orva::host {

class CapturingSystemLog final : public SystemLog {
public:
    explicit CapturingSystemLog(bool echoToStderr = false);
    ~CapturingSystemLog() override;

    void write(std::string_view entry) override;
    std::vector<std::string> entries() const;
    // True when some entry contains the text.
    bool contains(std::string_view text) const;
    size_t count(std::string_view text) const;
    // The entries holding the marker, each from the marker on, in order.
    std::vector<std::string> linesFrom(std::string_view marker) const;
    void clear();
    // Called with every entry after it is kept, on the writing thread (set before the writers
    // start).
    void setOnWrite(std::function<void(std::string_view)> onWrite) { m_onWrite = std::move(onWrite); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    SystemLog* m_previous;
    bool m_echo;
    std::function<void(std::string_view)> m_onWrite;
};

} // namespace orva::host
