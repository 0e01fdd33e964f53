/*
 * Recognises a compressed file by its 24-byte header and inflates the zlib stream behind it. A
 * caller runs the header check first and passes the size it returns to the inflating call. That
 * call treats the size as a claim: it is checked against the cap, then limited by what the stream
 * could produce. The two functions share no state.
 */
#include "resource/JCCompressedFile.h"

#include "core/JCLog.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orva {

namespace {
constexpr char kMagic[] = "QuilletCompress=true";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
constexpr uint64_t kMaxDeflateRatio = 1032;
} // namespace

int32_t JCCompressedFile::isCompressedFile(const char* bytes, int64_t length, int32_t* r_headerLength) {
    if (r_headerLength) *r_headerLength = 0;
    if (!bytes || length < kHeaderLength || std::memcmp(bytes, kMagic, kMagicLength) != 0) return 0;
    if (r_headerLength) *r_headerLength = kHeaderLength;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes + kMagicLength);
    // Put together byte by byte, so the result doesn't depend on the machine's byte order: 00 10
    // 00 00 gives 4096.
    const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(value);
}

bool JCCompressedFile::uncompress(const char* bytes, int64_t length, int32_t size,
                                  std::unique_ptr<char[]>& r_out, uint64_t* r_outLength) {
    if (r_outLength) *r_outLength = 0;
    r_out.reset();
    if (size <= 0 || int64_t(size) > kMaxUncompressedSize) {
        LOGE("JCCompressedFile: refused uncompressed size %d", size);
        return false;
    }
    if (!bytes || length < kHeaderLength) return false;
    // Deflate never makes more than 1032 bytes of one: a stated size beyond what the stream
    // can give is never filled, so a few bytes claiming 256 MB do not get 256 MB.
    const uint64_t reachable = uint64_t(length - kHeaderLength) * kMaxDeflateRatio + kMaxDeflateRatio;
    // With 10 stream bytes the limit is 10 * 1032 + 1032 = 11352, whatever larger size the header
    // states.
    const size_t capacity = size_t(std::min<uint64_t>(uint64_t(size), reachable));
    std::unique_ptr<char[]> out(new (std::nothrow) char[capacity]());
    if (!out) {
        LOGE("JCCompressedFile: out of memory for %d bytes", size);
        return false;
    }
    uLongf outLength = uLongf(capacity);
    const int rc =
        ::uncompress(reinterpret_cast<Bytef*>(out.get()), &outLength,
                     reinterpret_cast<const Bytef*>(bytes + kHeaderLength), uLong(length - kHeaderLength));
    // A stream that yields fewer bytes than size still passes; r_outLength, not size, tells how
    // many are valid.
    if (rc != Z_OK) {
        LOGE("JCCompressedFile: uncompress failed (%d)", rc);
        return false;
    }
    r_out = std::move(out);
    if (r_outLength) *r_outLength = outLength;
    return true;
}

} // namespace orva
