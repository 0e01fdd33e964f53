// VideoCache: the local copies of one script video's files (JSVideo embeds one). The player
// opens only local files, so each video URL is downloaded once through the resource layer
// (JCFileResManager), written into the current game's cache folder and remembered in a
// process-wide map from URL to "file://" path, which every video cache shares: the next
// request for the URL, from any video, plays from disk. One download runs at a time; later
// URLs wait in order, and the completion runs once nothing is left. A download that fails, or
// ends without bytes, frees the cache for the next URL; when nothing waits after it the owner
// hears of it (setOnError), since no completion will come. The download callbacks hold a weak
// reference to the cache's liveness token, so they do nothing once the owner is gone.
// JS thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace orva {

class JCFileRes;

class VideoCache {
public:
    VideoCache();
    ~VideoCache();
    VideoCache(const VideoCache&) = delete;
    VideoCache& operator=(const VideoCache&) = delete;

    bool isCached(const std::string& url);
    std::string getCachedUrl(const std::string& url) const;
    void download(const std::string& url);
    void setOnComplete(std::function<void()> completion);
    // Told, with the URL, of a download that left no file when no other URL waits; kept for
    // the cache's life.
    void setOnError(std::function<void(const std::string& url)> onError);
    void cancelPending();

    bool onComplete(JCFileRes* res, const std::weak_ptr<int>& token);
    bool onError(JCFileRes* res, int32_t code, const std::weak_ptr<int>& token);

    // The file name a URL's bytes are stored under: "%x_" (CRC-32 of the whole URL) and the
    // URL's last path segment without its query, or the segment's MD5 with ".mp4" when the
    // segment is not a plain file name.
    static std::string cacheFileName(const std::string& url);
    // Forgets every mapping (tests).
    static void clearMap();

    bool isBusy() const { return m_bBusy; }
    size_t waitingCount() const { return m_WaitingUrls.size(); }

private:
    // Writes the bytes and maps the URL; false when nothing could be written.
    bool store(const std::string& url, const JCFileRes* res);
    // The download ended (with or without a file): start the next one, or run the completion
    // (with a file) or the error callback (without).
    void finishCurrent(bool stored);

    std::function<void()> m_OnComplete;
    std::function<void(const std::string&)> m_OnError;
    std::shared_ptr<int> m_CallbackRef;
    std::deque<std::string> m_WaitingUrls;
    std::string m_strCurrentUrl;
    bool m_bBusy = false;
    // Counts finished downloads, so a finish nested in a start is not followed by a second.
    uint32_t m_nFinishSerial = 0;
};

} // namespace orva
