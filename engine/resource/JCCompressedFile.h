// JCCompressedFile: the engine's compressed file format, a 24-byte header (the 20 ASCII bytes
// "QuilletCompress=true" and the uncompressed size as a little-endian int32) followed by a
// zlib stream. JsFileReader inflates such files transparently.
#pragma once

#include <cstdint>
#include <memory>

namespace orva {

class JCCompressedFile {
public:
    static constexpr int32_t kHeaderLength = 24;
    // Sizes above this are refused: the size field comes from the file, not from us.
    static constexpr int64_t kMaxUncompressedSize = int64_t(256) << 20;

    // The uncompressed size from the header, 0 when the bytes are not compressed. The size
    // is returned as stored (it may be negative); r_headerLength gets 24 or 0.
    static int32_t isCompressedFile(const char* bytes, int64_t length, int32_t* r_headerLength);

    // Inflates the content of a compressed file whose header gave size. False for a size that
    // is negative or above the cap, or for a stream zlib rejects (corrupt, truncated, longer
    // than size); otherwise r_out holds r_outLength bytes.
    static bool uncompress(const char* bytes, int64_t length, int32_t size, std::unique_ptr<char[]>& r_out,
                           uint64_t* r_outLength);
};

} // namespace orva
