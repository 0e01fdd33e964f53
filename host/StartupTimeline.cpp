/*
 * Writes timed start-up marks to the system log when an environment variable turns them on,
 * reading that variable once per process.
 */
#include "host/StartupTimeline.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orva::host {

bool startupTimelineEnabled() {
    static const bool s_enabled = [] {
        const char* value = std::getenv("QUARN_STARTUP_TIMELINE");
        // Unset, empty and exactly "0" mean off; "00" turns it on.
        return value && *value && !(value[0] == '0' && value[1] == '\0');
    }();
    return s_enabled;
}

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500000 ns give 2000.5.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void startupMarkAt(const char* stage, double at) {
    if (!startupTimelineEnabled()) return;
    char line[160];
    std::snprintf(line, sizeof line, "[startup] %s at %.3f", stage, at);
    systemLog().write(line);
}

void startupMark(const char* stage) {
    if (startupTimelineEnabled()) startupMarkAt(stage, monotonicMs());
}

} // namespace orva::host
