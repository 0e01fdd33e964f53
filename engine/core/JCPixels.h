// Pixel-buffer helpers shared by capture, read-back and uploads.
#pragma once

#include <cstddef>

namespace orva {

// Swaps row i with row count - 1 - i in place; nothing for no bytes or fewer than 2 rows.
void flipRowsVertically(void* bytes, size_t rowBytes, int rowCount);

} // namespace orva
