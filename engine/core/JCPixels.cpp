/*
 * Turns a pixel buffer upside down by swapping rows from the outside in: 5 rows take 2 swaps and
 * the middle one stays.
 */
#include "core/JCPixels.h"

#include <algorithm>
#include <cstdint>

namespace orva {

void flipRowsVertically(void* bytes, size_t rowBytes, int rowCount) {
    if (!bytes || rowCount < 2) return;
    auto* p = static_cast<uint8_t*>(bytes);
    for (int i = 0; i < rowCount / 2; ++i) {
        std::swap_ranges(p + size_t(i) * rowBytes, p + size_t(i + 1) * rowBytes,
                         p + size_t(rowCount - 1 - i) * rowBytes);
    }
}

} // namespace orva
