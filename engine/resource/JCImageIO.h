// JPEG and PNG decoding from memory into RGBA8 pixels and encoding to a file or to memory.
#pragma once

#include <cstdint>

namespace orva {

// Writes an RGBA PNG (colour type 6) from row pointers; errors end the write without output.
// Returns whether the file was written.
bool saveAsPngFile(const char* path, const uint8_t* const* rows, int width, int height, int bitDepth);

} // namespace orva
