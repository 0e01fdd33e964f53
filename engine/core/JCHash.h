// Hashes: MD5 (RFC 1321), the BKDR string hash used for class type ids and header names, and
// the zlib CRC-32 of a text that names cache files, asset ids and media files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orva {

void md5(uint8_t r_digest[16], const void* bytes, size_t length);
// The 32 lower-case hexadecimal characters of the digest.
std::string md5ToHex(const uint8_t digest[16]);
// h = h * 131 + byte over the bytes (signed 32-bit, wrapping), then & 0x7fffffff.
int32_t bkdrHash(const void* bytes, int64_t length);
// The zlib CRC-32 (initial value 0) of the text's bytes up to its zero; 0 for no text.
uint32_t crc32String(const char* text);

} // namespace orva
