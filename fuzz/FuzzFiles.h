// Helpers for targets that hand their input to engine code reading files: a folder of the
// process's own (memory-backed where the system has one) and writing one input there, and a
// quiet log while an input runs (a damaged file logs on every step, which would cost more
// than the decode).
#pragma once

#include "core/JCLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <stdlib.h>

namespace orva::fuzz {

// "<folder>/<name>" in a new folder, or "" when none can be made.
inline std::string tempFilePath(const char* name) {
    for (const char* root : {"/dev/shm", "/tmp"}) {
        std::string dir = std::string(root) + "/quarn-fuzz-XXXXXX";
        if (mkdtemp(dir.data())) return dir + "/" + name;
    }
    return {};
}

inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

class QuietLog {
public:
    QuietLog() : m_nLevel(gDebugLevel.exchange(0)) {}
    ~QuietLog() { gDebugLevel.store(m_nLevel); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    int32_t m_nLevel;
};

} // namespace orva::fuzz
