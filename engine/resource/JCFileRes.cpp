/*
 * Turns one URL into bytes and announces them through state changes. load() parses and normalises
 * the URL, then reads a local file inside the call, delivers a cache hit, or starts a download
 * whose completion stores the raw bytes before handing them over. These paths meet in
 * prepareBytes() and setState(READY), after which the bytes are released again; failures go
 * through onDownloadError() to FAILED. m_bDownloading and m_bReadyPostPending hold back a second
 * download or posted delivery while one is outstanding. loadFromCache() stands apart: it copies
 * bytes out for its caller and changes no state.
 */
#include "resource/JCFileRes.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCResourceKey.h"
#include "core/JCStringUtil.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "resource/JCServerFileCache.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orva {

namespace {

// What prepareBytes() takes off the length once unscrambling succeeded: 110 bytes on disk become
// 100 for the consumers.
constexpr int32_t kMarkerLength = 10;
std::atomic<JCFileRes::FileDataHandler> s_fileDataHandler{nullptr};
std::mutex s_versionMutex;
std::string s_versionPrefix;

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
void lowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// Unscrambles and runs the file-data handler over the bytes, as every delivery does.
void prepareBytes(std::shared_ptr<char[]>& r_bytes, int32_t& r_length) {
    // Works in place, so every holder of a share of this block sees the change. It must run once
    // per delivery and only after the raw bytes were stored.
    if (r_bytes && r_length > 0 &&
        unscrambleResource(reinterpret_cast<uint8_t*>(r_bytes.get()), size_t(r_length)))
        r_length -= kMarkerLength;
    // Read once into a local, so the pointer tested is the pointer called even if another thread
    // replaces the handler in between.
    const JCFileRes::FileDataHandler handler = s_fileDataHandler.load();
    if (handler && r_bytes) {
        // The handler writes to a copy of the length; when it returns null, the old bytes keep
        // their old length whatever it wrote.
        int32_t length = r_length;
        char* replaced = handler(r_bytes.get(), &length);
        if (replaced) {
            // The shared pointer frees with delete[], hence the handler's duty to return a new[]
            // block. The old block goes here unless someone else holds a share.
            r_bytes.reset(replaced);
            r_length = length < 0 ? 0 : length;
        }
    }
}

} // namespace

JCFileRes::JCFileRes(JCDownloadMgr* downloadMgr, JCFileResManager* manager)
    : m_pDownloadMgr(downloadMgr), m_pManager(manager) {}

JCFileRes::~JCFileRes() = default;

void JCFileRes::setFileDataHandler(FileDataHandler handler) {
    s_fileDataHandler = handler;
}
JCFileRes::FileDataHandler JCFileRes::fileDataHandler() {
    return s_fileDataHandler.load();
}

void JCFileRes::setDownloadVersionString(const char* version) {
    std::lock_guard lock(s_versionMutex);
    // The '=' is added here: "v" is kept as "v=", ready to be compared with the text after a
    // query's '?'. Null or empty text turns version queries off.
    s_versionPrefix = (version && *version) ? std::string(version) + "=" : std::string();
}

std::string JCFileRes::downloadVersionPrefix() {
    std::lock_guard lock(s_versionMutex);
    return s_versionPrefix;
}

std::string JCFileRes::normalizeUrl() const {
    std::string out = m_Url.m_strDirUrl + "/" + m_Url.lastSegment();
    // Lower-cased before the query is appended, so a query keeps its case even when the manager
    // ignores case. File URLs lose their query, which is no part of a path.
    if (m_pManager && m_pManager->ignoreCase()) lowerAscii(out);
    if (m_Url.m_nScheme != JCUrl::FILE) out += m_Url.m_strQuery;
    return out;
}

std::string JCFileRes::localPathOf(const std::string& url) {
    if (url.size() >= 10 && url[9] == ':') return url.substr(8);
    if (url.size() >= 7) return url.substr(7);
    return {};
}

bool JCFileRes::_MaybeAnImg(const char* bytes, int32_t length) {
    if (!bytes || length <= 4) return false;
    // Compared as unsigned: where char is signed, 0x89 or 0xFF would read as negative and never
    // match.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return true;
    if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46 && b[3] == 0x38) return true;
    return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

void JCFileRes::restartLoad() {
    load(m_strUrl.c_str());
}

void JCFileRes::postToJS(std::function<void(JCFileRes&)> task) {
    // Works only for a resource owned by a shared_ptr; otherwise the weak reference is empty and
    // the task is dropped silently.
    std::weak_ptr<JCFileRes> weak = weak_from_this();
    IQuarnThreadCmdMgr* target = m_pManager ? m_pManager->cmdMgr() : nullptr;
    auto run = [weak, task = std::move(task)] {
        // A strong reference for the length of the task: a reload cannot free it midway.
        if (std::shared_ptr<JCFileRes> self = weak.lock()) task(*self);
    };
    if (target)
        target->postToJS(std::move(run));
    else
        run();
}

void JCFileRes::load(const char* text, std::shared_ptr<char[]>* r_bytes, int32_t* r_length) {
    if (!text) return;
    // A consumer's callback may clear the manager (a reload) while this load delivers.
    const std::shared_ptr<JCFileRes> keep = weak_from_this().lock();
    if (!m_Url.parse(text)) {
        // Not a URL this engine can load: fail at once instead of sending it to the network.
        setUrl(text);
        onDownloadError(1, 0);
        return;
    }
    // After a restart, text points into m_strUrl itself, so it must not be used past this
    // assignment.
    setUrl(normalizeUrl());
    if (m_Url.m_nScheme == JCUrl::FILE) {
        loadLocal(r_bytes, r_length);
        return;
    }
    uint32_t downloadChecksum = 0;
    StorePlan plan;
    plan.cache = m_pManager ? m_pManager->serverFileCache() : nullptr;
    if (plan.cache && lookupServerCache(*plan.cache, downloadChecksum)) {
        if (r_bytes) *r_bytes = m_pBuffer;
        if (r_length) *r_length = m_nLength;
        if (!m_pManager || !m_pManager->cmdMgr()) {
            deliverReady();
        } else if (!m_bReadyPostPending) {
            m_bReadyPostPending = true;
            postToJS([](JCFileRes& self) { self.deliverReady(); });
        }
        return;
    }
    // A load during a running download joins it: the consumers are served by that download's
    // completion.
    if (m_bDownloading) return;
    m_bDownloading = true;
    std::string url = m_strUrl;
    // The expected checksum goes out as a query, 0x1a2b as "?1a2b", in the request only; m_strUrl
    // stays as it was. '?', eight digits and the terminator need 10 of the 16 bytes.
    if (downloadChecksum != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "?%x", downloadChecksum);
        url += hex;
    }
    // Copied now because the completion runs on the download thread, where the members may not be
    // read. A cache in the plan implies a manager, so m_pManager needs no test here.
    if (plan.cache) {
        plan.fileID = m_nFileID;
        plan.versionQuery = m_bVersionQuery;
        plan.versionChecksum = m_nVersionChecksum;
        const std::string ext = getUrlExtension(m_strUrl.c_str());
        for (const std::string& cacheable : m_pManager->cacheableExtensions())
            if (!ext.empty() && ext == cacheable) plan.cacheableName = true;
    }
    startDownload(url, downloadChecksum, std::move(plan));
}

// Picks the file id and expected checksum by the query. None (or a bare '?') uses the file table's
// checksum; a lone version query uses the CRC of its value; any other query belongs to the id and
// expects nothing. r_downloadChecksum is what the download must match, 0 for no check. With prefix
// "v=", "?v=12" gives the value "12", and "?v=12&x=1" falls to the last case because of the '&'.
bool JCFileRes::lookupServerCache(JCServerFileCache& cache, uint32_t& r_downloadChecksum) {
    const std::string& query = m_Url.m_strQuery;
    const std::string prefix = downloadVersionPrefix();
    uint32_t expected = 0;
    bool byVersion = false;
    m_bVersionQuery = false;
    if (query.size() < 2) {
        m_nFileID = cache.getFileID(m_strUrl.c_str());
        cache.findChecksum(m_nFileID, expected);
        r_downloadChecksum = expected;
    } else if (!prefix.empty() && query.size() > prefix.size() &&
               query.compare(1, prefix.size(), prefix) == 0 && query.find('&') == std::string::npos) {
        m_bVersionQuery = true;
        // The id of the file itself: neither lower-cased nor with its query.
        m_nFileID = cache.getFileID((m_Url.m_strDirUrl + "/" + m_Url.lastSegment()).c_str());
        const std::string value = query.substr(1 + prefix.size());
        m_nVersionChecksum = crc32String(value.c_str());
        if (value != "0") {
            expected = m_nVersionChecksum;
            r_downloadChecksum = 0;
            byVersion = true;
        } else {
            // "0" defers to the file table: the copy is kept and found by the table's checksum
            // (tagged with the version of "0" it could never be found again).
            m_bVersionQuery = false;
            cache.findChecksum(m_nFileID, expected);
            r_downloadChecksum = expected;
        }
    } else {
        m_nFileID = cache.getFileID(m_strUrl.c_str());
        r_downloadChecksum = 0;
    }
    std::shared_ptr<char[]> bytes;
    int32_t length = 0;
    if (!cache.load(m_nFileID, expected, bytes, length, byVersion, true)) return false;
    m_pBuffer = std::move(bytes);
    m_nLength = m_pBuffer ? length : 0;
    return true;
}

// The first match wins: a version query is stored under its version's checksum, then bytes
// matching the expected checksum under that one. Mismatching bytes, images and cacheable
// extensions are stored with checksum 0. Anything else, such as an unchecked download of an
// unlisted type, is not stored.
void JCFileRes::storeDownload(const StorePlan& plan, const char* bytes, int32_t length,
                              uint32_t downloadChecksum) {
    JCServerFileCache& cache = *plan.cache;
    const bool mismatch = downloadChecksum != 0 && xorFoldChecksum(bytes, length) != downloadChecksum;
    // Stored raw: a scrambled file stays scrambled on disk.
    if (plan.versionQuery)
        cache.onFileDownloaded(plan.fileID, bytes, length, plan.versionChecksum, true, 0, false);
    else if (downloadChecksum != 0 && !mismatch)
        cache.onFileDownloaded(plan.fileID, bytes, length, downloadChecksum, false, 0, false);
    else if (_MaybeAnImg(bytes, length) || plan.cacheableName || mismatch)
        cache.onFileDownloaded(plan.fileID, bytes, length, 0, false, 0, true);
}

// On failure the out parameters are not written, so the caller must initialise them.
void JCFileRes::loadLocal(std::shared_ptr<char[]>* r_bytes, int32_t* r_length) {
    const std::string path = localPathOf(m_strUrl);
    JCBuffer buffer;
    const bool allowed = m_pManager && m_pManager->isLocalPathAllowed(path);
    if (!allowed && !m_bQuiet) LOGE("JCFileRes: %s is outside the app's folders", path.c_str());
    if (!allowed || !readBinFile(path.c_str(), buffer)) {
        onDownloadError(1, 0);
        return;
    }
    m_nLength = buffer.m_nLen;
    m_pBuffer.reset(buffer.release());
    prepareBytes(m_pBuffer, m_nLength);
    setState(READY);
    // The caller's share is taken before the release below, which would otherwise leave it
    // nothing.
    if (r_bytes) *r_bytes = m_pBuffer;
    if (r_length) *r_length = m_nLength;
    // A ready callback may have changed the state, for instance by loading again; only a resource
    // still READY gives up its bytes.
    if (m_nState == READY) {
        m_pBuffer.reset();
        m_nLength = 0;
        setState(RELEASED);
    }
}

void JCFileRes::startDownload(const std::string& url, uint32_t checksum, StorePlan plan) {
    if (!m_pDownloadMgr) {
        onDownloadError(1, 0);
        return;
    }
    std::weak_ptr<JCFileRes> weak = weak_from_this();
    // Held as a plain pointer and used on the download thread, so the manager must outlive the
    // completions that can still find the resource alive.
    JCFileResManager* manager = m_pManager;
    const std::string logUrl = urlForLog(m_strUrl);
    // Runs on the download thread: it touches nothing of the resource. It stores the bytes
    // into the cache the load consulted (so the next lookup finds them), then hands the result
    // to the JS thread, where the resource (if it still exists) takes it.
    auto complete = [weak, manager, logUrl, checksum,
                     plan = std::move(plan)](JCBuffer& data, const std::string&, const std::string& serverIP,
                                             int32_t curlCode, int32_t httpStatus, const std::string&) {
        // With the resource gone the result is dropped whole, not even stored in the cache.
        if (weak.expired()) return;
        LOGI("Downloaded %s@%s s=%x l=%d", logUrl.c_str(), serverIP.c_str(), checksum, data.m_nLen);
        const int32_t length = data.m_nLen;
        std::shared_ptr<char[]> bytes(data.release());
        // Must come before the post: delivery unscrambles this same block in place, and the cache
        // is to get the raw bytes.
        if (plan.cache && curlCode == 0 && httpStatus >= 200 && httpStatus <= 299 && bytes && length > 0)
            storeDownload(plan, bytes.get(), length, checksum);
        auto task = [weak, bytes, length, serverIP, curlCode, httpStatus]() mutable {
            std::shared_ptr<JCFileRes> self = weak.lock();
            if (!self) return;
            self->m_strServerIP = serverIP;
            // A 404 or an unfollowed redirect arrives with curlCode 0, so the status has to be
            // tested as well.
            if (curlCode != 0 || httpStatus < 200 || httpStatus > 299) {
                self->onDownloadError(curlCode, httpStatus);
                return;
            }
            self->m_bDownloading = false;
            self->m_pBuffer = std::move(bytes);
            self->m_nLength = self->m_pBuffer ? length : 0;
            self->deliverReady();
        };
        IQuarnThreadCmdMgr* target = manager ? manager->cmdMgr() : nullptr;
        if (target)
            target->postToJS(std::move(task));
        else
            task();
    };
    // Queued as an ordinary download (firstThread 0), with a progress callback that never aborts.
    // Timeouts left at 0 leave the choice to the manager's defaults.
    m_pDownloadMgr->downloadEx(
        url.c_str(), 0, [](int64_t, int64_t, float) { return int32_t(0); }, std::move(complete),
        m_nOptTimeout, m_nConnTimeout);
}

void JCFileRes::deliverReady() {
    // Both flags fall before the callbacks run, so a callback may call load() again and really
    // start a new download.
    m_bReadyPostPending = false;
    m_bDownloading = false;
    // An empty body is a loaded resource too: ready with no bytes, never stuck in loading.
    prepareBytes(m_pBuffer, m_nLength);
    setState(READY);
    // Consumers must take what they need during the callback: once it returns, the resource drops
    // its share.
    if (m_nState == READY) {
        m_pBuffer.reset();
        m_nLength = 0;
        setState(RELEASED);
    }
}

void JCFileRes::onDownloadError(int32_t code, int32_t httpStatus) {
    m_pBuffer.reset();
    m_nLength = 0;
    if (!m_bQuiet) LOGE("JCFileRes::onDownloadError file error[%d]:%s", code, urlForLog(m_strUrl).c_str());
    deliverError(code, httpStatus);
}

void JCFileRes::deliverError(int32_t code, int32_t httpStatus) {
    m_bDownloading = false;
    m_bReadyPostPending = false;
    // Set before the state changes, so failure callbacks can already read the code and status.
    m_nErrorCode = code;
    m_nHttpStatus = httpStatus;
    setState(FAILED);
    if (m_nState == FAILED) {
        m_pBuffer.reset();
        m_nLength = 0;
    }
}

void JCFileRes::setUrl(std::string url) {
    std::lock_guard lock(m_UrlMutex);
    m_strUrl = std::move(url);
}

// Hands out the bytes as stored, without prepareBytes(). False covers a refused path, a missing
// copy, an empty one and a download still running.
bool JCFileRes::loadFromCache(JCBuffer& r_buffer, bool checkContent) {
    // The render thread restores textures through here while the JS thread may load again.
    std::string text;
    {
        std::lock_guard lock(m_UrlMutex);
        text = m_strUrl;
    }
    // Parsed into a local: m_Url belongs to load(), which may be rewriting it meanwhile.
    JCUrl url;
    if (!url.parse(text.c_str())) return false;
    if (url.m_nScheme == JCUrl::FILE) {
        if (text.compare(0, 8, "file:///") != 0) return false;
        const std::string path = localPathOf(text);
        if (!m_pManager || !m_pManager->isLocalPathAllowed(path)) return false;
        return readBinFile(path.c_str(), r_buffer);
    }
    const std::shared_ptr<JCServerFileCache> cache = m_pManager ? m_pManager->serverFileCache() : nullptr;
    if (m_bDownloading || !cache) return false;
    std::shared_ptr<char[]> bytes;
    int32_t length = 0;
    bool hit;
    // Without the content check even a version query goes by the file table's checksum.
    if (checkContent && m_bVersionQuery) {
        hit = cache->load(m_nFileID, m_nVersionChecksum, bytes, length, true, true);
    } else {
        uint32_t expected = 0;
        cache->findChecksum(m_nFileID, expected);
        hit = cache->load(m_nFileID, expected, bytes, length, false, checkContent);
    }
    // A hit with no bytes counts as a failure here, unlike in a delivery, where an empty body is
    // ready.
    if (!hit || !bytes || length <= 0 || !r_buffer.create(length)) return false;
    std::memcpy(r_buffer.m_pPtr, bytes.get(), size_t(length));
    return true;
}

} // namespace orva
