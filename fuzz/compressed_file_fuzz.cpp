// Package and downloaded files may carry the engine's compressed header: the size it states
// and the zlib stream after it are both the file's word, not ours.
#include "resource/JCCompressedFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    int32_t headerLength = 0;
    const int32_t stated = orva::JCCompressedFile::isCompressedFile(bytes, int64_t(size), &headerLength);
    if (headerLength == 0) return 0;
    std::unique_ptr<char[]> out;
    uint64_t outLength = 0;
    if (orva::JCCompressedFile::uncompress(bytes, int64_t(size), stated, out, &outLength)) {
        // What came out is never more than the header allowed.
        if (stated < 0 || outLength > uint64_t(stated)) std::abort();
        if (outLength > 0) {
            volatile char last = out[outLength - 1];
            (void)last;
        }
    }
    return 0;
}
