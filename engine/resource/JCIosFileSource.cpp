/*
 * Serves files from one folder on disk through the general file source interface. Each request
 * first turns its name into a full path; a refused name becomes an empty path, which then fails to
 * open just as a missing file does. The two loading methods differ in who provides the memory: the
 * caller's allocator, or a new[] block with a zero byte after the content.
 */
#include "resource/JCIosFileSource.h"

#include "core/JCLog.h"
#include "resource/JCBuffer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orva {

namespace {

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    // Fails for a path that does not exist, so an empty result also stands for a missing file.
    if (!::realpath(path.c_str(), buffer)) return {};
    return buffer;
}

// The open file of a name and its size; null when it cannot be opened.
FILE* openSized(const std::string& path, int64_t& r_size) {
    r_size = 0;
    if (path.empty()) return nullptr;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    // The size is found by seeking to the end; the position must return to the start afterwards,
    // or the callers' reads would get nothing.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size < 0) {
        std::fclose(file);
        return nullptr;
    }
    r_size = size;
    return file;
}

} // namespace

bool isPathInsideRoot(const std::string& path, const std::string& root) {
    const std::string realRoot = realPath(root);
    if (realRoot.empty()) return false;
    std::string real = realPath(path);
    if (real.empty()) {
        // The file itself has no real path, so its folder is resolved and the last component put
        // back. "." and ".." are refused as that component because joining them as text would hide
        // where they lead.
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return false;
        const std::string leaf = path.substr(slash + 1);
        if (leaf.empty() || leaf == "." || leaf == "..") return false;
        const std::string dir = realPath(slash == 0 ? "/" : path.substr(0, slash));
        if (dir.empty()) return false;
        real = dir + "/" + leaf;
    }
    // The prefix test below expects a '/' right after the root, which the root "/" already ends
    // with.
    if (realRoot == "/") return true;
    // The separator check keeps sibling folders out: with the root "/data/app", "/data/app/x"
    // passes but "/data/app2/x" does not.
    return real == realRoot ||
           (real.size() > realRoot.size() && real.compare(0, realRoot.size(), realRoot) == 0 &&
            real[realRoot.size()] == '/');
}

std::string JCIosFileSource::resolvePath(const char* name) const {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return {};
    // Refuse ".." components outright; symlinks are checked on the real path.
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        // Compares whole components, with both slash kinds as separators: "a/../b" is refused
        // while "a..b" is allowed.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return {};
        p = *end ? end + 1 : end;
    }
    const std::string path = m_strRoot + "/" + name;
    if (!isPathInsideRoot(path, m_strRoot)) return {};
    return path;
}

bool JCIosFileSource::isFileExist(const char* name) {
    int64_t size = 0;
    FILE* file = openSized(resolvePath(name), size);
    if (!file) return false;
    std::fclose(file);
    return true;
}

int64_t JCIosFileSource::getFileSize(const char* name) {
    int64_t size = 0;
    FILE* file = openSized(resolvePath(name), size);
    if (!file) return 0;
    std::fclose(file);
    return size;
}

// The caller owns what its allocator returns, also when the read then comes up short and the
// result is false.
bool JCIosFileSource::loadFileContent(const char* name, Allocator allocator, void* context,
                                      int32_t& r_length) {
    int64_t size = 0;
    FILE* file = openSized(resolvePath(name), size);
    if (!file) return false;
    if (size > JCBuffer::kMaxLength || !allocator) {
        std::fclose(file);
        return false;
    }
    r_length = int32_t(size);
    char* buffer = allocator(r_length, context);
    bool ok = buffer != nullptr && std::fread(buffer, 1, size_t(size), file) == size_t(size);
    std::fclose(file);
    if (ok) LOGI("found the file in the package:%s\n", name);
    return ok;
}

bool JCIosFileSource::loadFileContentNew(const char* name, char*& r_bytes, int32_t& r_length) {
    r_bytes = nullptr;
    int64_t size = 0;
    FILE* file = openSized(resolvePath(name), size);
    if (!file) return false;
    // Stricter by one than in loadFileContent, since the block needs room for the terminator.
    if (size >= JCBuffer::kMaxLength) {
        std::fclose(file);
        return false;
    }
    r_length = int32_t(size);
    r_bytes = new (std::nothrow) char[size_t(size) + 1];
    if (!r_bytes) {
        std::fclose(file);
        return false;
    }
    const size_t got = std::fread(r_bytes, 1, size_t(size), file);
    std::fclose(file);
    // Terminated at the count really read, so the block is a valid C string even after a short
    // read. It is not freed then: the caller must delete[] r_bytes whatever the result.
    r_bytes[got] = '\0';
    const bool ok = got == size_t(size);
    if (ok) LOGI("found the file in the package:%s\n", name);
    return ok;
}

} // namespace orva
