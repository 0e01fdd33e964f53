// JCFileRes: one resource named by a URL. Its bytes come from a local file ("file://" or a bare
// path, inside the app's own folders only), from the server-file cache once the script has
// made an AppCache (looked up with the checksum the file table or a version query expects),
// or from a download through JCDownloadMgr, which the download thread checks against that
// checksum and stores into the cache. The bytes are unscrambled when marked, passed through
// the optional file-data handler and handed to the consumers' ready callbacks on the JS thread
// (JCResStateDispatcher). JCFileResManager owns one per URL text. Completions from download
// threads reach the resource only through a post holding a weak reference, so a resource
// freed by a reload is never touched.
#pragma once

#include "resource/JCBuffer.h"
#include "resource/JCResStateDispatcher.h"
#include "resource/JCUrl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orva {

class JCDownloadMgr;
class JCFileResManager;
class JCServerFileCache;

class JCFileRes : public JCResStateDispatcher, public std::enable_shared_from_this<JCFileRes> {
public:
    // Returns null to keep the bytes, or a new[] block whose length it wrote through the pointer.
    using FileDataHandler = char* (*)(char* bytes, int32_t* r_length);

    JCFileRes(JCDownloadMgr* downloadMgr, JCFileResManager* manager);
    ~JCFileRes() override;

    void restart() override { restartLoad(); }
    void restartLoad();
    // Loads the URL; a local file completes inside this call. r_bytes/r_length, when given,
    // receive a share of the bytes of a synchronous completion.
    void load(const char* url, std::shared_ptr<char[]>* r_bytes = nullptr, int32_t* r_length = nullptr);
    // Copies the bytes of a local file or of the server-file cache without downloading.
    bool loadFromCache(JCBuffer& r_buffer, bool checkContent);

    static void setFileDataHandler(FileDataHandler handler);
    static FileDataHandler fileDataHandler();
    // The version prefix ("v=" style); empty for none.
    static void setDownloadVersionString(const char* version);
    static std::string downloadVersionPrefix();

    const std::string& url() const { return m_strUrl; }
    const char* bytes() const { return m_pBuffer.get(); }
    int32_t length() const { return m_nLength; }
    int32_t httpStatus() const { return m_nHttpStatus; }
    const std::string& serverAddress() const { return m_strServerIP; }
    bool isDownloading() const { return m_bDownloading; }
    void setQuiet(bool quiet) { m_bQuiet = quiet; }

    std::string normalizeUrl() const;
    // The local path a file URL names ("" for other schemes).
    static std::string localPathOf(const std::string& normalisedUrl);
    // PNG, GIF or JPEG by the first bytes.
    static bool _MaybeAnImg(const char* bytes, int32_t length);

    std::string m_strUrl;
    std::string m_strServerIP;
    uint32_t m_nFileID = 0;
    uint32_t m_nVersionChecksum = 0;
    bool m_bVersionQuery = false;
    std::shared_ptr<char[]> m_pBuffer;
    int32_t m_nLength = 0;
    int32_t m_nHttpStatus = 0;
    int32_t m_nConnTimeout = 0;
    int32_t m_nOptTimeout = 0;

private:
    friend class JCFileResManager;
    // Written on the JS thread only, under the lock, since loadFromCache reads it elsewhere.
    void setUrl(std::string url);
    void loadLocal(std::shared_ptr<char[]>* r_bytes, int32_t* r_length);
    // How the download thread stores what it fetched (decided on the JS thread at the start).
    struct StorePlan {
        std::shared_ptr<JCServerFileCache> cache;
        uint32_t fileID = 0;
        bool versionQuery = false;
        uint32_t versionChecksum = 0;
        bool cacheableName = false;
    };
    void startDownload(const std::string& url, uint32_t checksum, StorePlan plan);
    // Computes the file id and the expected checksums; a hit fills the bytes and returns true.
    bool lookupServerCache(JCServerFileCache& cache, uint32_t& r_downloadChecksum);
    static void storeDownload(const StorePlan& plan, const char* bytes, int32_t length,
                              uint32_t downloadChecksum);
    void deliverReady();
    void deliverError(int32_t code, int32_t httpStatus);
    void onDownloadError(int32_t code, int32_t httpStatus);
    // Runs the task on the JS thread through the command target, or at once without one.
    void postToJS(std::function<void(JCFileRes&)> task);

    JCDownloadMgr* m_pDownloadMgr;
    JCFileResManager* m_pManager;
    // Read by loadFromCache on the render thread as well.
    std::atomic<bool> m_bDownloading{false};
    bool m_bQuiet = false;
    bool m_bReadyPostPending = false;
    JCUrl m_Url;
    std::mutex m_UrlMutex;
};

} // namespace orva
