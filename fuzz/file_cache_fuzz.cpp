// The hot-update cache reads entry files and file tables that a server wrote: the input is
// taken once as a file table and once as a cached entry (48-byte header and content) that
// is then looked up under each combination of lookup options.
#include "core/JCRuntimeGlobals.h"
#include "resource/JCServerFileCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Cache {
    Cache() {
        // Memory-backed when the machine has it: every execution writes and reads a file.
        std::error_code noShm;
        std::string folder = std::filesystem::is_directory("/dev/shm", noShm) ? "/dev/shm" : "/tmp";
        folder += "/quarn-fuzz-cache-XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        m_strRoot = folder;
        orva::runtimeGlobals().packageCacheRoot = m_strRoot + "/package";
        orva::runtimeGlobals().localCacheDir.clear();
        m_cache.setCachePath((m_strRoot + "/appCache").c_str());
        m_cache.switchToApp("http://cdn.example/game/");
        std::string folderOut;
        m_strEntry = m_cache.getCachedFilePath(kId, folderOut, true);
        static std::string s_strRoot = m_strRoot;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(s_strRoot, error);
        });
    }
    static constexpr uint32_t kId = 0x0a1b2c3d;
    std::string m_strRoot;
    std::string m_strEntry;
    orva::JCServerFileCache m_cache;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Cache* s_pCache = new Cache();
    orva::JCServerFileCache& cache = s_pCache->m_cache;
    const std::string text(reinterpret_cast<const char*>(data), size);
    cache.setFileTable(text.c_str());
    uint32_t checksum = 0;
    cache.findChecksum(Cache::kId, checksum);

    if (FILE* file = std::fopen(s_pCache->m_strEntry.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    orva::JCServerFileCache::FileHeader header;
    int64_t modified = 0;
    cache.readHeader(s_pCache->m_strEntry, header, modified);
    // The expected checksum is the one in the header when there is one, so the content
    // checks run too.
    const uint32_t expected = size >= 12 ? uint32_t(data[8]) | uint32_t(data[9]) << 8 |
                                               uint32_t(data[10]) << 16 | uint32_t(data[11]) << 24
                                         : 0;
    for (int options = 0; options < 4; ++options) {
        std::shared_ptr<char[]> bytes;
        int32_t length = 0;
        cache.load(Cache::kId, expected, bytes, length, options & 1, options & 2);
    }
    return 0;
}
