// Helpers of the server-file cache tests: id and checksum texts, and the cache file header
// built byte by byte as the on-disk format defines it.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace orva::test {

inline std::string hex8(uint32_t id) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

inline std::string hexOf(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

inline std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The 48-byte header: magic, flags, checksum, then zeros.
inline std::string headerBytes(uint32_t flags, uint32_t checksum) {
    return le32(0x7788EEFF) + le32(flags) + le32(checksum) + std::string(36, '\0');
}

// Sets a file's access and modification times; false when the system refuses.
inline bool setModified(const std::string& path, int64_t seconds) {
    struct timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    return utimes(path.c_str(), times) == 0;
}

} // namespace orva::test
