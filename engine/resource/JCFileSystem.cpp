#include "resource/JCFileSystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace orva {

bool readBinFile(const char* path, JCBuffer& r_buffer, bool addTerminatingZero) {
    if (!path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        std::rewind(file);
        const int64_t total = int64_t(size) + (addTerminatingZero ? 1 : 0);
        if (size >= 0 && r_buffer.create(total)) {
            if (std::fread(r_buffer.m_pPtr, 1, size_t(size), file) == size_t(size)) {
                if (addTerminatingZero) r_buffer.m_pPtr[size] = '\0';
                ok = true;
            } else {
                r_buffer.free();
            }
        }
    }
    std::fclose(file);
    return ok;
}

bool writeBinFile(const char* path, const void* bytes, size_t length) {
    if (!path || std::strlen(path) <= 1) return false;
    static std::atomic<unsigned> s_counter{0};
    const std::string tmp =
        std::string(path) + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_counter.fetch_add(1));
    FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) return false;
    bool ok = length == 0 || std::fwrite(bytes, 1, length, file) == length;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool writeBinFile(const char* path, const JCBuffer& buffer) {
    return writeBinFile(path, buffer.m_pPtr, size_t(buffer.m_nLen));
}

} // namespace orva
