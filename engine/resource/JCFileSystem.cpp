/*
 * Reads and writes whole files, and clears out temporaries that dead processes left behind. A
 * write goes to a uniquely named temporary next to the target, is synced, then renamed over it.
 * The name carries the writer's process id, which the sweep parses back and tests before it
 * deletes anything, so the name format in the writer and the parser must change together.
 */
#include "resource/JCFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace orva {

bool readBinFile(const char* path, JCBuffer& r_buffer, bool addTerminatingZero) {
    if (!path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        std::rewind(file);
        // A 10-byte file with the terminator asks for 11 bytes. When ftell fails, size is -1 and
        // the check below rejects it before any read.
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
        // Process id and counter keep parallel writers apart: the first write of "a.png" by
        // process 812 goes to "a.png.tmp812_0".
        const std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid()) + "_" +
                                std::to_string(s_counter.fetch_add(1));
        // "x": never through a file (or a planted link) that is already there.
        if (FILE* file = std::fopen(tmp.c_str(), "wbx")) {
            ok = true;
            for (size_t i = 0; ok && i < count; ++i)
                ok = pieces[i].length == 0 ||
                     std::fwrite(pieces[i].bytes, 1, pieces[i].length, file) == pieces[i].length;
            // ok stands last in these three lines so that each call runs even after a failure; the
            // file must be closed either way. The sync has to come before the rename, or a crash
            // could leave the new name on data that never reached the disk.
            ok = std::fflush(file) == 0 && ok;
            ok = fsync(fileno(file)) == 0 && ok;
            ok = std::fclose(file) == 0 && ok;
            // Records the step that would be to blame from here on; success turns it into None
            // below.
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

namespace {

// Digits from p up to the end or the stop character; at most ten of them.
bool readNumber(const char*& p, char stop, long& r_value) {
    long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 10) return false;
        value = value * 10 + (*p - '0');
    }
    // On success p rests on the stop character, which is why callers step over it with ++p before
    // the next number.
    if (digits == 0 || *p != stop) return false;
    r_value = value;
    return true;
}

// Bounds of the start-up sweep: a cache that is a deep or huge tree is not walked whole.
constexpr int kMaxSweepDepth = 6;
constexpr size_t kMaxSweepEntries = 500000;

// Takes ownership of dirFd: closedir closes it at the end, and the failure path closes it by hand.
void sweep(int dirFd, int depth, size_t& r_seen, size_t& r_removed) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        // The count is shared by all levels, so once it passes the limit every enclosing folder
        // stops at its next entry too.
        if (++r_seen > kMaxSweepEntries) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        long pid = 0;
        const bool temp = parseEngineTempName(name, pid);
        // Some file systems give no type. The stat is made only when the answer matters: for a
        // temporary's name or a folder that may still be entered. Whatever is neither folder nor
        // regular file is filed as a link and left alone.
        if (type == DT_UNKNOWN && (temp || depth < kMaxSweepDepth)) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            if (depth >= kMaxSweepDepth) continue;
            // Opening relative to the parent's descriptor without following links keeps the walk
            // inside the tree even if an entry is swapped for a link meanwhile.
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) sweep(child, depth + 1, r_seen, r_removed);
        } else if (type == DT_REG && temp && !isTempOwnerAlive(pid)) {
            if (::unlinkat(::dirfd(dir), name, 0) == 0) ++r_removed;
        }
    }
    ::closedir(dir);
}

} // namespace

bool parseEngineTempName(const char* name, long& r_pid) {
    if (!name) return false;
    const size_t length = std::strlen(name);
    long n = 0;
    // ".<name>.<pid>-<n>.part"
    if (length > 7 && name[0] == '.' && std::strcmp(name + length - 5, ".part") == 0) {
        // Drops the leading dot and ".part": ".a.png.812-3.part" becomes "a.png.812-3", and the
        // last dot then splits off process 812 and number 3.
        const std::string stem(name + 1, length - 6);
        const size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            const char* p = stem.c_str() + dot + 1;
            long pid = 0;
            if (readNumber(p, '-', pid) && readNumber(++p, '\0', n)) {
                r_pid = pid;
                return true;
            }
        }
    }
    // "<name>.tmp<pid>_<n>"
    const char* at = nullptr;
    // The last ".tmp" counts, because the target's own name may contain one, as in
    // "a.tmp.tmp812_0".
    for (const char* p = std::strstr(name, ".tmp"); p; p = std::strstr(p + 1, ".tmp"))
        at = p;
    if (!at || at == name) return false;
    const char* p = at + 4;
    long pid = 0;
    if (!readNumber(p, '_', pid) || !readNumber(++p, '\0', n)) return false;
    r_pid = pid;
    return true;
}

bool isTempOwnerAlive(long pid) {
    // Zero and negative ids address process groups in kill, and larger ones would be cut by the
    // cast, so neither may reach the call below.
    if (pid <= 0 || pid > 0x7fffffffL) return false;
    if (pid_t(pid) == ::getpid()) return true;
    // EPERM: it runs, as another user.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

size_t removeStaleTempFiles(const std::string& folder) {
    if (folder.empty()) return 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t seen = 0, removed = 0;
    sweep(fd, 0, seen, removed);
    return removed;
}

} // namespace orva
