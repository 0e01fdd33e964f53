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

bool writeBinFilePieces(const char* path, const JCFilePiece* pieces, size_t count,
                        JCWriteFailure* r_failure) {
    JCWriteFailure failure = JCWriteFailure::Open;
    bool ok = false;
    if (path && std::strlen(path) > 1) {
        static std::atomic<unsigned> s_counter{0};
        const std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid()) + "_" +
                                std::to_string(s_counter.fetch_add(1));
        // "x": never through a file (or a planted link) that is already there.
        if (FILE* file = std::fopen(tmp.c_str(), "wbx")) {
            ok = true;
            for (size_t i = 0; ok && i < count; ++i)
                ok = pieces[i].length == 0 ||
                     std::fwrite(pieces[i].bytes, 1, pieces[i].length, file) == pieces[i].length;
            ok = std::fflush(file) == 0 && ok;
            ok = fsync(fileno(file)) == 0 && ok;
            ok = std::fclose(file) == 0 && ok;
            failure = ok ? JCWriteFailure::Rename : JCWriteFailure::Write;
            if (ok) ok = std::rename(tmp.c_str(), path) == 0;
            if (!ok) std::remove(tmp.c_str());
        }
    }
    if (r_failure) *r_failure = ok ? JCWriteFailure::None : failure;
    return ok;
}

bool writeBinFile(const char* path, const void* bytes, size_t length) {
    const JCFilePiece piece{bytes, length};
    return writeBinFilePieces(path, &piece, 1);
}

bool writeBinFile(const char* path, const JCBuffer& buffer) {
    return writeBinFile(path, buffer.m_pPtr, size_t(buffer.m_nLen));
}

} // namespace orva
