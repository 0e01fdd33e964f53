// Logging: three printf-style functions writing one entry each to the system log, the alert
// hand-off, and the process-wide debug level. Call sites test the level first (the LOG*
// macros do), so a suppressed report formats nothing:
//   error:       logged at level >= 1, also an alert at >= 4
//   warning:     logged at level >= 2, also an alert at >= 5
//   information: logged at level >= 3, never an alert
// Script text is never a format: log it through "%s" or logString.
#pragma once

#include <atomic>
#include <cstdint>

namespace orva {

extern std::atomic<int32_t> gDebugLevel;

inline int32_t debugLevel() {
    return gDebugLevel.load(std::memory_order_relaxed);
}

void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logString(const char* text);
// Formats (1023 characters in place, else up to 4095 from the heap) and queues the text for
// the alert box on the main thread; returns at once.
void alertFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace orva

#define LOGE(...)                                                                                            \
    do {                                                                                                     \
        const int32_t quarnLevel_ = ::orva::debugLevel();                                                    \
        if (quarnLevel_ >= 1) {                                                                              \
            ::orva::logError(__VA_ARGS__);                                                                   \
            if (quarnLevel_ >= 4) ::orva::alertFormatted(__VA_ARGS__);                                       \
        }                                                                                                    \
    } while (0)

#define LOGW(...)                                                                                            \
    do {                                                                                                     \
        const int32_t quarnLevel_ = ::orva::debugLevel();                                                    \
        if (quarnLevel_ >= 2) {                                                                              \
            ::orva::logWarn(__VA_ARGS__);                                                                    \
            if (quarnLevel_ >= 5) ::orva::alertFormatted(__VA_ARGS__);                                       \
        }                                                                                                    \
    } while (0)

#define LOGI(...)                                                                                            \
    do {                                                                                                     \
        if (::orva::debugLevel() >= 3) ::orva::logInfo(__VA_ARGS__);                                         \
    } while (0)
