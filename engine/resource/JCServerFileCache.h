// JCServerFileCache: the hot-update cache. Downloaded game files are kept on disk by a 32-bit
// file id computed from their URL; a file table (id -> checksum) says which content each id
// should have, and a cached copy is used only when it is complete and matches what is
// expected. Files shipped in the package's pre-packed cache folder are recorded by
// header-only link files. The script object AppCache creates it; JCFileResManager owns it and
// JCFileRes consults it for every non-local URL and stores downloads into it.
//
// Every entry, link file, file table and resource id is written whole to a temporary file and
// renamed into place, so readers never see a torn file; the lock guards only the in-memory
// state, and a download thread writing a large file never holds up a lookup.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orva {

class JCFileSource;

// Expected checksums by file id, bucketed by the id's top byte.
class JCFileTable {
public:
    // An id that is already present keeps its first checksum.
    void insert(uint32_t id, uint32_t checksum);
    bool find(uint32_t id, uint32_t& r_checksum) const;
    size_t size() const { return m_nCount; }

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_vBuckets[256];
    size_t m_nCount = 0;
};

// 64-bit little-endian words XOR-ed together, the tail bytes into the low byte, then the two
// halves folded; 0 for no bytes.
uint32_t xorFoldChecksum(const void* bytes, int32_t length);

class JCServerFileCache {
public:
    static constexpr uint32_t kMagic = 0x7788EEFF;
    static constexpr uint32_t kFlagsStored = 0x01003002; // format 2 and the bits always set
    static constexpr uint32_t kFlagComplete = 0x00080000;
    static constexpr uint32_t kFlagLink = 0x00100000;
    static constexpr uint32_t kFlagVersionTag = 0x04000000;
    static constexpr uint32_t kFlagUnverified = 0x10000000;
    static constexpr uint32_t kFormatMask = 0x000800FF;
    static constexpr uint32_t kFormatComplete2 = 0x00080002;
    static constexpr int32_t kHeaderSize = 48;

    struct FileHeader {
        uint32_t magic = 0;
        uint32_t flags = 0;
        uint32_t checksum = 0;
        uint8_t zero[20] = {};
        uint64_t reserved0 = 0;
        uint64_t reserved = 0;
    };
    static_assert(sizeof(FileHeader) == kHeaderSize, "the on-disk header is 48 bytes");

    // Called with the URL before it is hashed; nullopt for no transform.
    using UrlTransform = std::optional<std::string> (*)(void* userData, const char* url);

    JCServerFileCache();
    ~JCServerFileCache();
    JCServerFileCache(const JCServerFileCache&) = delete;
    JCServerFileCache& operator=(const JCServerFileCache&) = delete;

    void setCachePath(const char* path);
    void switchToApp(const char* appUrl);
    uint32_t getFileID(const char* url);
    // False without a table (r_checksum unchanged) or without an entry (r_checksum 0).
    bool findChecksum(uint32_t id, uint32_t& r_checksum);
    // A hit fills the bytes (unscrambled when marked) and their length.
    bool load(uint32_t id, uint32_t expected, std::shared_ptr<char[]>& r_bytes, int32_t& r_length,
              bool byVersion, bool checkContent);
    // The written file's path, empty when nothing was written.
    std::string onFileDownloaded(uint32_t id, const char* bytes, int32_t length, uint32_t checksum,
                                 bool versionTag, uint64_t reserved, bool unverified);
    // Empty while no app is selected.
    std::string getCachedFilePath(uint32_t id, std::string& r_folder, bool createFolder);
    // The header's complete bit; false when the file cannot be read or is too short.
    bool readHeader(const std::string& path, FileHeader& r_header, int64_t& r_modified);
    std::string getAppPath();

    bool saveFileTable(const char* text);
    int32_t setFileTable(const char* text);
    void setUrlTransTable(const char* text, char separator);
    std::string getResourceID(const char* key);
    bool setResourceID(const char* key, const char* value);
    bool clearAllCachedFile();

    void setUrlTransform(UrlTransform transform, void* userData);
    // Clears the transform only when it is still the one of this user data.
    void clearUrlTransform(void* userData);
    std::shared_ptr<JCFileSource> packageSource();
    // The last switchToApp, in nanoseconds of the real-time clock, as file times are kept.
    int64_t switchTime();
    const std::string& cachePath() const { return m_strCachePath; }

    // A resource-id key or a name derived from an app URL: one path component from a safe
    // alphabet ("." and ".." excluded).
    static bool isSafeName(const std::string& name);
    // At start: the temporaries that killed engine processes left in the engine's own folders
    // of the cache root (this cache, music, video, local storage). The count removed.
    static size_t removeLeftovers(const std::string& cacheRoot);

private:
    // Installs the app's package source and brings a newer pre-packed file table into the cache.
    void loadAssetsId(std::shared_ptr<JCFileSource> source);
    bool createLinkFile(const std::string& path, uint32_t checksum);
    bool loadInCache(const std::string& path, std::shared_ptr<char[]>& r_bytes, int32_t& r_length,
                     FileHeader& r_header, int64_t& r_modified);
    bool _loadFromAssets(uint32_t id, std::shared_ptr<char[]>& r_bytes, int32_t& r_length,
                         uint32_t& r_checksum, bool computeChecksum);
    std::string filePathOf(const char* name);
    std::string sourceIdPath(const char* key);

    int64_t m_tmSwitchTime = 0;
    std::unique_ptr<JCFileTable> m_pFileTable;
    std::string m_strCachePath;
    std::string m_strAppUrl;
    std::string m_strFilesPath;
    std::string m_strAppFolderName{"app"};
    std::shared_ptr<JCFileSource> m_pAssetsSource;
    std::map<uint32_t, std::string> m_mapUrlTrans;
    std::recursive_mutex m_Mutex;
    std::string m_strFilesPathCopy;
    std::bitset<256> m_FolderBits;
    UrlTransform m_pUrlTransform = nullptr;
    void* m_pTransformUserData = nullptr;
};

} // namespace orva
