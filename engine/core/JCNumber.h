// Script numbers into integers: truncated toward zero, saturated at the type's bounds, NaN as 0,
// so no value a script, a stream or a server sends makes an out-of-range conversion.
#pragma once

#include <cmath>
#include <limits>

namespace orva {

template <class I> I saturatingCast(double d) {
    if (std::isnan(d)) return 0;
    // max() as a double may round up (int64, uint64), so >= catches the first value past it.
    if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    return static_cast<I>(d);
}

} // namespace orva
