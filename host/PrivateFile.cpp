/*
 * Writes files readable by their owner only and replaces them whole: the bytes go to a temporary
 * file, which is renamed over the target once everything has succeeded. Reading returns the
 * complete content or nothing.
 */
#include "host/PrivateFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::host {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, hence the loop; zero counts as failure so that
        // it cannot spin forever.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool makePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (isFolder(path)) return true;
    const std::string parent = parentOf(path);
    if (parent != path && !isFolder(parent) && !makePrivateFolder(parent)) return false;
    // EEXIST is accepted because another process may have just made the folder; the last check
    // rejects a plain file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isFolder(path);
}

bool writePrivateFile(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.back() == '/' || !makePrivateFolder(parentOf(path))) return false;
    static std::atomic<unsigned> s_counter{0};
    // The temporary file sits beside the target because rename cannot cross file systems.
    const std::string tmp =
        path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(s_counter.fetch_add(1));
    // O_EXCL: never through a file (or a planted link) that is already there.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    // In this and the next two steps ok comes last, so the call runs even after a failure and the
    // descriptor is always closed.
    ok = ::fchmod(fd, 0600) == 0 && ok; // whatever the umask
    // The data must reach the disk before the rename gives it the final name.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::optional<std::string> readPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            bytes.append(buffer, size_t(n));
        }
        // Set only at the end of the file, so a read error midway yields nothing rather than a
        // truncated text.
        if (n == 0) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

} // namespace orva::host
