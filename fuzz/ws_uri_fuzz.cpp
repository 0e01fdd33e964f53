// WebSocket URLs are script text; parseUri runs on the JS thread and must not overflow or
// recurse on any of them.
#include "resource/ParsedUri.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)orva::parseUri(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
