/*
 * Keeps downloaded files on disk under 32-bit ids and falls back to the files shipped in the
 * package. A URL is reduced to an app-relative path and hashed to its id; the id names both the
 * cache entry and the package file, and the file table gives the checksum expected for it. The
 * cache path must be set before an app is selected, since selecting one derives the folders, the
 * package source and the table from it. Settings shared between threads are guarded by one mutex,
 * which is released around most slow work.
 */
#include "resource/JCServerFileCache.h"

#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCResourceKey.h"
#include "core/JCRuntimeGlobals.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileSystem.h"
#include "resource/JCIosFileSource.h"
#include "resource/JCUrl.h"

#include <boost/filesystem.hpp>
#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

namespace orva {

namespace {

int64_t realtimeNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t modifiedNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Taken off the length of a loaded block when unscrambleResource returns true.
constexpr int32_t kMarkerLength = 10;

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty, or the loop would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool ensureFolder(const std::string& path) {
    boost::system::error_code ec;
    if (boost::filesystem::is_directory(path, ec)) return true;
    boost::filesystem::create_directories(path, ec);
    // Asks again instead of using the result of create_directories, which is also false when
    // another thread or process made the folder in between.
    return boost::filesystem::is_directory(path, ec);
}

// Allocator callback for a package source; context is the shared_ptr that receives the block. An
// empty file still gets one byte, so null means only that memory ran out.
char* growBlock(int32_t length, void* context) {
    auto* block = static_cast<std::shared_ptr<char[]>*>(context);
    block->reset(new (std::nothrow) char[size_t(length > 0 ? length : 1)]);
    return block->get();
}

} // namespace

// The top byte of the id picks the bucket, so 0x12ab34cd goes to bucket 0x12. For a repeated id
// the first checksum stays and the count does not grow.
void JCFileTable::insert(uint32_t id, uint32_t checksum) {
    auto& bucket = m_vBuckets[id >> 24];
    for (const auto& entry : bucket)
        if (entry.first == id) return;
    bucket.emplace_back(id, checksum);
    ++m_nCount;
}

// r_checksum is left as it was when the id is not in the table.
bool JCFileTable::find(uint32_t id, uint32_t& r_checksum) const {
    for (const auto& entry : m_vBuckets[id >> 24]) {
        if (entry.first == id) {
            r_checksum = entry.second;
            return true;
        }
    }
    return false;
}

// XORs the content as little-endian 64-bit words, XORs the remaining bytes into the lowest byte,
// then folds the upper half onto the lower. For the nine bytes 01 00 00 00 02 00 00 00 04 the word
// is 0x0000000200000001, the tail makes its low half 5, and 5 ^ 2 gives 7.
uint32_t xorFoldChecksum(const void* bytes, int32_t length) {
    if (!bytes || length <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const size_t words = size_t(length) / 8;
    // Four lanes let the loop run at memory speed; XOR does not care about the order.
    uint64_t lane[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            // Copied with memcpy because the bytes need not be aligned for a 64-bit read.
            std::memcpy(&w, p + (i + size_t(k)) * 8, 8);
            lane[k] ^= w;
        }
    }
    uint64_t acc = lane[0] ^ lane[1] ^ lane[2] ^ lane[3];
    for (; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, p + i * 8, 8);
        acc ^= w;
    }
    // Gives big-endian machines the same sum. It has to come before the tail bytes, which go into
    // the low byte on both kinds.
    if constexpr (std::endian::native == std::endian::big) acc = __builtin_bswap64(acc);
    for (size_t j = words * 8; j < size_t(length); ++j)
        acc ^= p[j];
    return uint32_t(acc) ^ uint32_t(acc >> 32);
}

JCServerFileCache::JCServerFileCache() = default;
JCServerFileCache::~JCServerFileCache() = default;

// Accepts names that can be one path component: slashes, backslashes, colons, blanks and bytes
// outside ASCII are refused, and so are "." and "..".
bool JCServerFileCache::isSafeName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr("._-~%+=,@", c) != nullptr;
        // strchr also finds the terminator of its list, so a zero byte inside the name has to be
        // refused separately.
        if (!ok || c == 0) return false;
    }
    return true;
}

size_t JCServerFileCache::removeLeftovers(const std::string& cacheRoot) {
    if (cacheRoot.empty()) return 0;
    const std::string root = cacheRoot.back() == '/' ? cacheRoot : cacheRoot + "/";
    // Only folders the engine alone writes: the cache root itself may be a game's own folder.
    size_t removed = 0;
    for (const char* folder : {"appCache", "music", "video", "localstorage"})
        removed += removeStaleTempFiles(root + folder);
    if (removed > 0) LOGI("removed %zu files that ended engines left in %s", removed, root.c_str());
    return removed;
}

void JCServerFileCache::setCachePath(const char* path) {
    std::string root = path ? path : "";
    // The stored path is either empty or ends in '/', which the other methods rely on when they
    // append folder names.
    if (!root.empty() && root.back() == '\\') root.back() = '/';
    if (!root.empty() && root.back() != '/') root += '/';
    LOGI("setCachePath:%s", root.c_str());
    if (!root.empty() && !ensureFolder(root)) LOGE("JCServerFileCache: can't create %s", root.c_str());
    std::lock_guard lock(m_Mutex);
    m_strCachePath = root;
}

// Selects the app for the calls that follow: its folders, its package source and its file table.
// The steps are ordered, as the package may replace the table file that is read further down.
void JCServerFileCache::switchToApp(const char* url) {
    std::string appUrl = url ? url : "";
    // The address always ends in '/' from here on; getFileID needs that both for its prefix test
    // and for the cut.
    if (!appUrl.empty() && appUrl.back() == '\\')
        appUrl.back() = '/';
    else if (appUrl.empty() || appUrl.back() != '/')
        appUrl += '/';
    std::string root;
    {
        std::lock_guard lock(m_Mutex);
        m_strAppUrl = appUrl;
        root = m_strCachePath;
    }
    if (root.empty()) {
        // No cache folder: nothing may be written anywhere, so no app gets selected.
        LOGE("JCServerFileCache::switchToApp: no cache folder");
        return;
    }
    const std::string appPath = root + m_strAppFolderName + "/";
    const std::string files = appPath + "files/";
    if (!ensureFolder(files)) LOGE("JCServerFileCache: can't create %s", files.c_str());
    if (!ensureFolder(appPath + "sourceid/"))
        LOGE("JCServerFileCache: can't create %ssourceid/", appPath.c_str());
    {
        std::lock_guard lock(m_Mutex);
        m_strFilesPath = files;
        m_strFilesPathCopy = files;
        // The bits tell which subfolders exist below the files path, so they start again whenever
        // that path is set.
        m_FolderBits.reset();
    }

    const JCRuntimeGlobals& globals = runtimeGlobals();
    std::string name = globals.localCacheDir;
    if (name.empty()) {
        // Builds a folder name from the address without its last slash: "host:8080/app/" becomes
        // "host.8080_app".
        name = appUrl.substr(0, appUrl.size() - 1);
        replaceAll(name, "http://", "");
        for (char& c : name)
            if (c == ':')
                c = '.';
            else if (c == '/' || c == '\\')
                c = '_';
    }
    std::shared_ptr<JCFileSource> source;
    if (!isSafeName(name))
        LOGW("JCServerFileCache: the app has no usable package cache folder name");
    else if (!globals.packageCacheRoot.empty())
        source = std::make_shared<JCIosFileSource>(globals.packageCacheRoot + "/" + name);
    // Also called with a null source, which drops the package of the app selected before.
    loadAssetsId(std::move(source));

    const std::string tablePath = appPath + "filetable.txt";
    JCBuffer text;
    const bool read = readBinFile(tablePath.c_str(), text, true);
    LOGI("read index:%s", tablePath.c_str());
    {
        std::lock_guard lock(m_Mutex);
        // Dropped before the new one is parsed, so that an app without a readable table does not
        // get checksums from the previous app.
        m_pFileTable.reset();
    }
    if (read)
        setFileTable(text.m_pPtr);
    else
        LOGW("read DCC file table failed");
    const int64_t now = realtimeNs(CLOCK_REALTIME);
    // File times come from the kernel's coarse clock: once it has passed the switch, a copy
    // written from now on has a later time, one written before never has.
    for (int i = 0; i < 100 && realtimeNs(CLOCK_REALTIME_COARSE) <= now; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_Mutex);
    m_tmSwitchTime = now;
}

// Brings the stored file table in line with the package. The id in the package's assetsid.txt is
// compared with the one recorded at the last import, and the table is copied only when they
// differ.
void JCServerFileCache::loadAssetsId(std::shared_ptr<JCFileSource> source) {
    {
        std::lock_guard lock(m_Mutex);
        m_pAssetsSource = source;
    }
    if (!source) return;
    std::string packageId;
    if (source->isFileExist("assetsid.txt")) {
        char* bytes = nullptr;
        int32_t length = 0;
        if (source->loadFileContentNew("assetsid.txt", bytes, length))
            packageId = bytes;
        else
            LOGE("something was wrong that reading file assetsid.txt from the resource package.\n");
        // Freed after a failed read too, as the source may have allocated the block before
        // failing.
        delete[] bytes;
    }
    const std::string cachedId = getResourceID("assetsid");
    const bool hasTable = source->isFileExist("filetable.txt");
    // Nothing to do when the package has neither an id nor a table, or when its id is the one
    // already recorded.
    if ((packageId.empty() && !hasTable) || (!cachedId.empty() && cachedId == packageId)) return;

    std::string table;
    bool haveTable = false;
    if (hasTable) {
        char* bytes = nullptr;
        int32_t length = 0;
        if (source->loadFileContentNew("filetable.txt", bytes, length)) {
            table.assign(bytes, std::strlen(bytes));
            haveTable = true;
        } else {
            LOGE("read the file which names filetable.txt error!");
        }
        delete[] bytes;
        // A table that is there but cannot be read says nothing: the stored one stays.
        if (!haveTable) return;
    } else {
        LOGI("the file which names filetable.txt is not exist");
    }
    const std::string tablePath = getAppPath() + "/filetable.txt";
    if (haveTable) {
        // A package without an id is identified by the CRC of its table, so an unchanged table is
        // not written again at the next start.
        if (packageId.empty()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", crc32String(table.c_str()));
            packageId = hex;
            if (packageId == cachedId) return;
        }
        if (!writeBinFile(tablePath.c_str(), table.data(), table.size())) {
            // The asset id is recorded only with its table, so the next start tries again.
            LOGE("JCServerFileCache: can't write the package's file table");
            return;
        }
        setResourceID("assetsid", packageId.c_str());
    } else {
        // The package has an id but no table, so the stored one no longer describes it. A file
        // holding a single zero byte reads back as a table with no entries.
        const char empty = 0;
        if (!writeBinFile(tablePath.c_str(), &empty, 1))
            LOGE("JCServerFileCache: can't empty the file table");
    }
}

// Gives the same id to the relative and the absolute form of an app file's URL. The result is 0
// for a null URL.
uint32_t JCServerFileCache::getFileID(const char* url) {
    if (!url) return 0;
    UrlTransform transform;
    void* userData;
    std::string appUrl;
    {
        std::lock_guard lock(m_Mutex);
        // Copied out so that the callback runs without the mutex; it could otherwise not call back
        // into the cache.
        transform = m_pUrlTransform;
        userData = m_pTransformUserData;
        appUrl = m_strAppUrl;
    }
    std::optional<std::string> transformed;
    if (transform) transformed = transform(userData, url);
    std::string text = transformed ? *transformed : std::string(url);
    // The length tests require at least one character after the scheme.
    if ((text.size() >= 8 && startsWith(text, "http://")) ||
        (text.size() >= 9 && startsWith(text, "https://"))) {
        if (appUrl.empty() || !startsWith(text, appUrl.c_str())) {
            if (!appUrl.empty())
                LOGW("Error: %s[%s] does not belong to the same app domain: %s ", urlForLog(url).c_str(),
                     transformed ? urlForLog(*transformed).c_str() : "", urlForLog(appUrl).c_str());
            // A URL outside the app is hashed whole, in the form the caller gave and not the
            // transformed one, and skips the translation table.
            return crc32String(url);
        }
        // Leaves the last slash of the app address in place: below "host/app/",
        // "host/app/img/a.png" becomes "/img/a.png". The relative "img/a.png" gets its slash in
        // the next step and so ends at the same id.
        text.erase(0, appUrl.size() - 1);
    }
    if (text.empty() || text[0] != '/') text.insert(text.begin(), '/');
    uint32_t id = crc32String(text.c_str());
    std::lock_guard lock(m_Mutex);
    // Translated once only: the replacement's own id is not looked up again.
    auto it = m_mapUrlTrans.find(id);
    if (it != m_mapUrlTrans.end()) id = crc32String(it->second.c_str());
    return id;
}

bool JCServerFileCache::findChecksum(uint32_t id, uint32_t& r_checksum) {
    std::lock_guard lock(m_Mutex);
    if (!m_pFileTable) return false;
    if (m_pFileTable->find(id, r_checksum)) return true;
    // Zero tells that a table exists but does not list the file; without a table r_checksum keeps
    // its value.
    r_checksum = 0;
    return false;
}

// Reads pairs of original path and replacement, one pair to a line. With a blank as separator,
// "/a.png /v2/a.png" makes requests for the first path use the id of the second. Original paths
// need their leading slash, because getFileID hashes app paths with one.
void JCServerFileCache::setUrlTransTable(const char* text, char separator) {
    std::map<uint32_t, std::string> table;
    const char* p = text;
    auto isGap = [separator](char c) { return c == separator || c == '\r' || c == '\n'; };
    while (p && *p) {
        while (*p && isGap(*p))
            ++p;
        if (!*p) break;
        const char* first = p;
        while (*p && *p != separator)
            ++p;
        // Text that ends before a pair is complete adds nothing; the pairs read before it are
        // kept.
        if (!*p) break;
        const std::string key(first, size_t(p - first));
        while (*p && isGap(*p))
            ++p;
        if (!*p) break;
        const char* second = p;
        // The replacement runs to the line end, so it may contain the separator itself.
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        const uint32_t id = crc32String(key.c_str());
        if (table.count(id))
            LOGE("错误：设置url转换表有问题，路径重复，或者hash计算冲突！这个会导致更新cache或者从cache中取文"
                 "件的时候出错！");
        // For a repeated id the later line wins.
        table[id] = std::string(second, size_t(p - second));
    }
    std::lock_guard lock(m_Mutex);
    // Parsing happens outside the lock and the finished map is swapped in, so getFileID sees
    // either the old table or the new one, never a half-filled one.
    m_mapUrlTrans.swap(table);
}

// Reads blank-separated hex numbers taken in pairs of file id and checksum, so "1a2b3c4d 0000ffff"
// expects the checksum 0xffff for file 0x1a2b3c4d. Null or empty text gives a table without
// entries.
int32_t JCServerFileCache::setFileTable(const char* text) {
    std::vector<uint32_t> tokens;
    const char* p = text;
    while (p && *p) {
        while (*p == ' ' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\r' && *p != '\n')
            ++p;
        const std::string token(start, size_t(p - start));
        tokens.push_back(uint32_t(std::strtoull(token.c_str(), nullptr, 16)));
    }
    auto table = std::make_unique<JCFileTable>();
    int32_t pairs = 0;
    // An odd count means that some number is missing and the pairs after it would be shifted, so
    // no pair is used: the table becomes empty and the result is 0.
    if (tokens.size() % 2 == 0) {
        for (size_t i = 0; i < tokens.size(); i += 2)
            table->insert(tokens[i], tokens[i + 1]);
        // Counts the pairs in the text, including repeated ids that insert() skipped.
        pairs = int32_t(tokens.size() / 2);
    }
    std::lock_guard lock(m_Mutex);
    m_pFileTable = std::move(table);
    return pairs;
}

// Writes the text for the next switchToApp to read; the table in memory stays as it is.
bool JCServerFileCache::saveFileTable(const char* text) {
    const std::string path = filePathOf("filetable.txt");
    if (path.empty()) return false;
    const size_t length = text ? std::strlen(text) : 0;
    if (writeBinFile(path.c_str(), text ? text : "", length)) return true;
    LOGE("JCServerFileCache::saveFileTable can't write the file table");
    return false;
}

std::string JCServerFileCache::getAppPath() {
    std::lock_guard lock(m_Mutex);
    return m_strCachePath + m_strAppFolderName;
}

std::string JCServerFileCache::filePathOf(const char* name) {
    std::lock_guard lock(m_Mutex);
    // Without this check a missing cache path would yield a path relative to the working
    // directory.
    if (m_strCachePath.empty()) return {};
    return m_strCachePath + m_strAppFolderName + "/" + name;
}

// The key becomes a file name under sourceid/, so it is checked before it is joined to the path.
std::string JCServerFileCache::sourceIdPath(const char* key) {
    if (!key || !isSafeName(key)) {
        LOGE("JCServerFileCache: refused a resource id key that is not a plain name");
        return {};
    }
    return filePathOf((std::string("sourceid/") + key).c_str());
}

// An empty result can mean a refused key, a missing file or an empty value; callers can't tell
// them apart.
std::string JCServerFileCache::getResourceID(const char* key) {
    const std::string path = sourceIdPath(key);
    JCBuffer text;
    if (path.empty() || !readBinFile(path.c_str(), text, true)) return {};
    return std::string(text.m_pPtr);
}

bool JCServerFileCache::setResourceID(const char* key, const char* value) {
    if (!value) return false;
    const std::string path = sourceIdPath(key);
    if (path.empty()) return false;
    if (writeBinFile(path.c_str(), value, std::strlen(value))) return true;
    LOGE("JCServerFileCache::setResourceID can't write %s", key);
    return false;
}

// Splits the eight hex digits of an id into a folder and a file name: 0x0012ab34 becomes
// "00/12ab34". r_folder receives the folder with its trailing slash, and both results are empty
// until an app is selected.
std::string JCServerFileCache::getCachedFilePath(uint32_t id, std::string& r_folder, bool createFolder) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%08x", id);
    std::lock_guard lock(m_Mutex);
    if (m_strFilesPathCopy.empty()) {
        r_folder.clear();
        return {};
    }
    r_folder = m_strFilesPathCopy + std::string(hex, 2) + "/";
    // One bit for each possible top byte saves the disk check once the folder is known to exist.
    // After a failure the bit stays clear, so the next call tries again.
    if (createFolder && !m_FolderBits.test(id >> 24)) {
        if (ensureFolder(r_folder))
            m_FolderBits.set(id >> 24);
        else
            LOGE("JCServerFileCache: can't create the folder of %08x", id);
    }
    return r_folder + (hex + 2);
}

// Stores a download as a header followed by its bytes and returns the entry's path, or an empty
// string on failure. Empty content is allowed and leaves an entry with just the header.
std::string JCServerFileCache::onFileDownloaded(uint32_t id, const char* bytes, int32_t length,
                                                uint32_t checksum, bool versionTag, uint64_t reserved,
                                                bool unverified) {
    if (length < 0 || (length > 0 && !bytes)) return {};
    std::string folder;
    const std::string path = getCachedFilePath(id, folder, true);
    if (path.empty()) return {};
    FileHeader header;
    header.magic = kMagic;
    // The complete bit goes in from the start: the file only appears once all of it is written.
    header.flags = kFlagsStored | kFlagComplete | (versionTag ? kFlagVersionTag : 0) |
                   (unverified ? kFlagUnverified : 0);
    // With versionTag this number is a version and not the sum of the content; load() then
    // compares it without checking the bytes against it.
    header.checksum = checksum;
    header.reserved = reserved;
    const JCFilePiece pieces[] = {{&header, sizeof header}, {bytes, size_t(length)}};
    JCWriteFailure failure = JCWriteFailure::None;
    if (writeBinFilePieces(path.c_str(), pieces, 2, &failure)) return path;
    if (failure == JCWriteFailure::Open)
        LOGE("Error! JCServerFileCache::onFileDownloaded fopen error! file=%08x\n", id);
    else
        LOGE("Error! JCServerFileCache::onFileDownloaded write error! file=%08x\n", id);
    return {};
}

// Writes an entry that is only a header. Its link flag sends load() to the package for the
// content, so the package's bytes are not stored twice.
bool JCServerFileCache::createLinkFile(const std::string& path, uint32_t checksum) {
    FileHeader header;
    header.magic = kMagic;
    header.flags = kFlagsStored | kFlagComplete | kFlagLink;
    header.checksum = checksum;
    const JCFilePiece piece{&header, sizeof header};
    if (writeBinFilePieces(path.c_str(), &piece, 1)) return true;
    LOGE("Error: can't create link file %s\n", path.c_str());
    return false;
}

// Reads an entry's header without its content. The result is false for a short or incomplete
// entry, and r_modified is 0 when the file time can't be had.
bool JCServerFileCache::readHeader(const std::string& path, FileHeader& r_header, int64_t& r_modified) {
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat st;
    r_modified = fstat(fileno(file), &st) == 0 ? modifiedNs(st) : 0;
    const size_t got = std::fread(&r_header, 1, sizeof r_header, file);
    std::fclose(file);
    return got == sizeof r_header && (r_header.flags & kFlagComplete) != 0;
}

// Reads an entry as it is stored, without judging whether it is current. Links and empty files
// succeed with a null block and length 0, so callers must not take null for a failure.
bool JCServerFileCache::loadInCache(const std::string& path, std::shared_ptr<char[]>& r_bytes,
                                    int32_t& r_length, FileHeader& r_header, int64_t& r_modified) {
    r_bytes.reset();
    r_length = 0;
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat st;
    // Asks the open file rather than the path, so size and time belong to the bytes read here even
    // if the entry is replaced meanwhile.
    if (fstat(fileno(file), &st) != 0) {
        std::fclose(file);
        return false;
    }
    r_modified = modifiedNs(st);
    const size_t got = std::fread(&r_header, 1, sizeof r_header, file);
    if (got < sizeof r_header) {
        LOGE("Error! JCServerFileCache::loadInCache read error! len=%d, should %d\n", int(got), kHeaderSize);
        std::fclose(file);
        return false;
    }
    bool ok = (r_header.flags & kFlagComplete) != 0;
    const int64_t size = int64_t(st.st_size) - kHeaderSize;
    // The length is handed on as 32 bits, so an entry with larger content counts as unusable.
    if (ok && size > JCBuffer::kMaxLength) ok = false;
    if (ok && size > 0) {
        r_bytes.reset(new (std::nothrow) char[size_t(size)]);
        ok = r_bytes && std::fread(r_bytes.get(), 1, size_t(size), file) == size_t(size);
        if (ok)
            r_length = int32_t(size);
        else
            r_bytes.reset();
    }
    std::fclose(file);
    return ok;
}

// Package files are named by the eight hex digits of the id, with no subfolder. The outputs change
// only on success, and r_checksum only when the sum was asked for.
bool JCServerFileCache::_loadFromAssets(uint32_t id, std::shared_ptr<char[]>& r_bytes, int32_t& r_length,
                                        uint32_t& r_checksum, bool computeChecksum) {
    const std::shared_ptr<JCFileSource> source = packageSource();
    if (!source) return false;
    char name[12];
    std::snprintf(name, sizeof name, "%08x", id);
    std::shared_ptr<char[]> block;
    int32_t length = 0;
    if (!source->loadFileContent(name, &growBlock, &block, length)) return false;
    r_bytes = std::move(block);
    r_length = length;
    if (computeChecksum) r_checksum = xorFoldChecksum(r_bytes.get(), r_length);
    return true;
}

// Finds a file in the cache or the package and returns its plain bytes. An intact but outdated
// copy is a miss, so that the caller can fetch a new one; a missing or damaged copy is looked for
// in the package. expected is a checksum, or a version with byVersion, and 0 means that none is
// known. The outputs are touched only on a hit.
bool JCServerFileCache::load(uint32_t id, uint32_t expected, std::shared_ptr<char[]>& r_bytes,
                             int32_t& r_length, bool byVersion, bool checkContent) {
    std::string folder;
    // The folder is created even for reading, because a package file found below leaves a link
    // there.
    const std::string path = getCachedFilePath(id, folder, true);
    if (path.empty()) return false;
    std::shared_ptr<char[]> bytes;
    int32_t length = 0;
    FileHeader header;
    int64_t modified = 0;
    bool hit = false;
    bool usable = loadInCache(path, bytes, length, header, modified);
    if (usable && (header.flags & kFlagLink)) {
        uint32_t checksum = 0;
        // The sum is worked out only when there is something to compare it with. A link whose file
        // is no longer in the package is a miss.
        if (!_loadFromAssets(id, bytes, length, checksum, expected != 0)) return false;
        if (expected != 0 && checksum != expected) {
            LOGE("Waring! _loadFromAssets returns incorrect contents! what happened!\n");
            return false;
        }
        hit = true;
    } else if (usable) {
        if ((header.flags & kFormatMask) != kFormatComplete2) return false;
        // An entry that carries its content's checksum must still hold that content: a file
        // cut short or damaged on disk is no cached copy.
        if (!(header.flags & kFlagVersionTag) && header.checksum != 0 &&
            xorFoldChecksum(bytes.get(), length) != header.checksum) {
            // Sends the damaged entry to the package lookup below, where a link can take its
            // place.
            usable = false;
        } else if (!checkContent) {
            // The caller takes whatever intact copy there is, without asking whether it is
            // current.
            hit = true;
        } else if (byVersion) {
            // The version flag must be set too, or a content checksum that happened to equal the
            // version would count as a match.
            hit = header.checksum == expected && (header.flags & kFlagVersionTag);
        } else if (expected != 0) {
            hit = header.checksum == expected;
        } else {
            // With nothing to compare, a copy counts as current only if it was written after the
            // app was selected.
            hit = modified > switchTime();
        }
        if (usable && !hit) return false;
    }
    if (!usable) {
        uint32_t checksum = 0;
        // The sum is needed here even without an expected value, since it goes into the link.
        if (!_loadFromAssets(id, bytes, length, checksum, true)) return false;
        if (expected != 0 && checksum != expected) {
            LOGE("Waring! _loadFromAssets returns incorrect contents! what happened!\n");
            return false;
        }
        // Replaces a missing or damaged entry with a link, so the next load goes straight to the
        // package. If the link can't be written, the load counts as a miss.
        hit = createLinkFile(path, checksum);
    }
    if (!hit) return false;
    // Works in place, and only after the checks above, because the checksums cover the bytes as
    // stored. When it returns true, a block of 110 bytes is handed on as 100.
    if (bytes && length > 0 && unscrambleResource(reinterpret_cast<uint8_t*>(bytes.get()), size_t(length)))
        length -= kMarkerLength;
    r_bytes = std::move(bytes);
    r_length = length;
    return true;
}

bool JCServerFileCache::clearAllCachedFile() {
    std::string files;
    {
        std::lock_guard lock(m_Mutex);
        // A cache path of three characters or fewer, such as "/" or "C:/", is too close to the
        // root of a disk to delete below it.
        if (m_strCachePath.size() > 3 && !m_strAppFolderName.empty()) files = m_strFilesPath;
    }
    if (files.empty()) {
        LOGE("clearAllCachedFile error！");
        return false;
    }
    boost::system::error_code ec;
    boost::filesystem::remove_all(files, ec);
    const bool removed = !ec;
    const bool created = ensureFolder(files);
    std::lock_guard lock(m_Mutex);
    // The subfolders are gone, and with their bits still set getCachedFilePath would not create
    // them again.
    m_FolderBits.reset();
    return removed && created;
}

// Function and user data change under one lock, so getFileID can't pair a function with another
// owner's data.
void JCServerFileCache::setUrlTransform(UrlTransform transform, void* userData) {
    std::lock_guard lock(m_Mutex);
    m_pUrlTransform = transform;
    m_pTransformUserData = userData;
}

void JCServerFileCache::clearUrlTransform(void* userData) {
    std::lock_guard lock(m_Mutex);
    // An owner that goes away late must not remove the transform that a newer owner has set since.
    if (m_pTransformUserData != userData) return;
    m_pUrlTransform = nullptr;
    m_pTransformUserData = nullptr;
}

// Returns a shared pointer so that a read in progress keeps its source alive when another thread
// switches the app.
std::shared_ptr<JCFileSource> JCServerFileCache::packageSource() {
    std::lock_guard lock(m_Mutex);
    return m_pAssetsSource;
}

int64_t JCServerFileCache::switchTime() {
    std::lock_guard lock(m_Mutex);
    return m_tmSwitchTime;
}

} // namespace orva
