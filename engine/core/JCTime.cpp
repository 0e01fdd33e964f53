/*
 * Reads steady_clock as fractional milliseconds, which suits measuring intervals, not telling the
 * time of day.
 */
#include "core/JCTime.h"

#include <chrono>

namespace orva {

double getTickCountMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orva
