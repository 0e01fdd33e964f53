// SystemLog: the system log's stand-in. One write is one entry; the log adds its own time
// stamp and process prefix. Safe from any thread.
#pragma once

#include <string_view>

namespace orva::host {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void write(std::string_view entry) = 0;
};

// Writes "HH:MM:SS.mmm quarn[pid] entry" lines to stderr.
SystemLog& stderrSystemLog();

} // namespace orva::host
