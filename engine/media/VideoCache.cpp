#include "media/VideoCache.h"

#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "resource/JCServerFileCache.h"
#include "resource/JCUrl.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <unordered_map>

namespace orva {

namespace {

constexpr size_t kMaxNameLength = 128;

// URL -> "file://" path of its local copy, for the life of the process. JS thread only.
std::unordered_map<std::string, std::string>& cachedFiles() {
    static std::unordered_map<std::string, std::string> s_files;
    return s_files;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// The current game's cache folder once the script has an AppCache; until then a folder of
// the cache root, so a video never lands in a path relative to the working directory.
std::string videoFolder() {
    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    if (manager) {
        if (std::shared_ptr<JCServerFileCache> cache = manager->serverFileCache())
            if (!cache->cachePath().empty()) return cache->getAppPath();
    }
    return underCacheRoot("video");
}

} // namespace

VideoCache::VideoCache() : m_CallbackRef(std::make_shared<int>(1)) {}

VideoCache::~VideoCache() {
    m_CallbackRef.reset();
    m_OnComplete = nullptr;
    m_OnError = nullptr;
}

std::string VideoCache::cacheFileName(const std::string& url) {
    // The query goes first: a "/" inside it must not pick the name.
    const std::string path = url.substr(0, url.find('?'));
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%x_", unsigned(crc32String(url.c_str())));
    if (isPlainName(name)) return prefix + name;
    uint8_t digest[16];
    md5(digest, name.data(), name.size());
    return prefix + md5ToHex(digest) + ".mp4";
}

void VideoCache::clearMap() {
    cachedFiles().clear();
}

bool VideoCache::isCached(const std::string& url) {
    auto found = cachedFiles().find(url);
    if (found == cachedFiles().end()) return false;
    if (url.find("file://") == std::string::npos && url.find("http://") == std::string::npos &&
        url.find("https://") == std::string::npos)
        return true;
    const std::string& fileUrl = found->second;
    const size_t scheme = fileUrl.find("://");
    const std::string path = scheme == std::string::npos ? fileUrl : fileUrl.substr(scheme + 3);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    cachedFiles().erase(found);
    return false;
}

std::string VideoCache::getCachedUrl(const std::string& url) const {
    auto found = cachedFiles().find(url);
    return found == cachedFiles().end() ? std::string() : found->second;
}

void VideoCache::setOnComplete(std::function<void()> completion) {
    m_OnComplete = std::move(completion);
}

void VideoCache::setOnError(std::function<void(const std::string& url)> onError) {
    m_OnError = std::move(onError);
}

void VideoCache::cancelPending() {
    m_OnComplete = nullptr;
    m_WaitingUrls.clear();
}

void VideoCache::download(const std::string& url) {
    if (isCached(url)) return;
    if (m_bBusy) {
        m_WaitingUrls.push_back(url);
        return;
    }
    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    if (!manager) return;
    m_bBusy = true;
    m_strCurrentUrl = url;
    JCFileRes* res = manager->getRes(url.c_str(), 0, 0);
    const std::weak_ptr<int> token = m_CallbackRef;
    VideoCache* self = this;
    // A resource already at hand answers inside the registration.
    res->setOnReadyCB([self, token](JCResStateDispatcher* d) {
        if (!token.expired()) self->onComplete(static_cast<JCFileRes*>(d), token);
    });
    res->setOnErrorCB([self, token](JCResStateDispatcher* d, int32_t code) {
        if (!token.expired()) self->onError(static_cast<JCFileRes*>(d), code, token);
    });
}

bool VideoCache::store(const std::string& url, const JCFileRes* res) {
    if (cachedFiles().count(url)) return true;
    const std::string folder = videoFolder();
    if (folder.empty()) return false;
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + cacheFileName(url);
    // Through a temporary file renamed into place: a crash never leaves half a video.
    if (!writeBinFile(path.c_str(), res->bytes(), size_t(res->length()))) {
        LOGE("VideoCache: can't write %s", path.c_str());
        return false;
    }
    cachedFiles()[url] = "file://" + path;
    return true;
}

bool VideoCache::onComplete(JCFileRes* res, const std::weak_ptr<int>& token) {
    if (token.expired()) return false;
    if (!m_bBusy) return true;
    bool stored = false;
    if (res && res->bytes() && res->length() > 0)
        stored = store(m_strCurrentUrl, res);
    else
        LOGW("VideoCache: no bytes for %s", urlForLog(m_strCurrentUrl).c_str());
    finishCurrent(stored);
    return stored;
}

bool VideoCache::onError(JCFileRes*, int32_t code, const std::weak_ptr<int>& token) {
    if (token.expired()) return false;
    if (!m_bBusy) return true;
    LOGW("VideoCache: download of %s failed (%d)", urlForLog(m_strCurrentUrl).c_str(), code);
    finishCurrent(false);
    return true;
}

void VideoCache::finishCurrent(bool stored) {
    const std::string finished = std::move(m_strCurrentUrl);
    m_bBusy = false;
    m_strCurrentUrl.clear();
    const uint32_t serial = ++m_nFinishSerial;
    bool ready = stored;
    while (!m_WaitingUrls.empty()) {
        const std::string next = m_WaitingUrls.front();
        m_WaitingUrls.pop_front();
        if (isCached(next)) {
            // Already on disk: nothing to wait for, go on with the queue.
            ready = true;
            continue;
        }
        download(next);
        // Busy, or it finished inside the call and that finish went on with the queue.
        if (m_bBusy || serial != m_nFinishSerial) return;
    }
    // After a failed download the completion does not run: it would only ask for the same
    // URL again. The owner hears of the failure instead, or would wait for good.
    if (!ready) {
        if (m_OnError) m_OnError(finished);
        return;
    }
    if (std::function<void()> completion = std::move(m_OnComplete)) {
        m_OnComplete = nullptr;
        completion();
    }
}

} // namespace orva
