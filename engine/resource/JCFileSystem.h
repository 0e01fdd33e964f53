// Whole-file reading and writing. Writes go to a temporary file in the same folder that is
// renamed into place, so a crash or a full disk never leaves a half-written file behind.
#pragma once

#include "resource/JCBuffer.h"

#include <cstddef>

namespace orva {

bool readBinFile(const char* path, JCBuffer& r_buffer, bool addTerminatingZero = false);
bool writeBinFile(const char* path, const void* bytes, size_t length);
bool writeBinFile(const char* path, const JCBuffer& buffer);

} // namespace orva
