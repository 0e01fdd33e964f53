// StartupTimeline: the stages of the start, for the start-up bench's timeline. With the
// environment variable QUARN_STARTUP_TIMELINE set (to anything but 0), each mark writes
// "[startup] STAGE at MS" to the system log, MS the CLOCK_MONOTONIC time in milliseconds: the
// clock a parent's steady_clock reads, so the bench turns it into time since it spawned the
// program. Without it a mark costs one flag test.
#pragma once

namespace orva::host {

bool startupTimelineEnabled();
// Logs the stage now, or at the given CLOCK_MONOTONIC milliseconds.
void startupMark(const char* stage);
void startupMarkAt(const char* stage, double monotonicMs);
// CLOCK_MONOTONIC in milliseconds; async-signal and pre-initialiser safe.
double monotonicMs();

} // namespace orva::host
