// JCDownloadMgr: the one object through which the engine makes HTTP(S) requests (resource
// loads, XMLHttpRequest, the download globals). It owns N download threads, each with one Curl
// worker. Callers describe a request and return at once; the completion runs on the download
// thread, and callers that need the JS thread post there themselves.
// Requests wait in the manager's queues until a thread is free: thread 0 takes posts and
// first-thread requests before ordinary downloads, the other threads ordinary downloads
// before those, each the oldest waiting; so no request waits behind a busy thread while
// another is free, and a slow server holds only the thread serving it.
// It also applies the URL rewriting (path replacement, cache-busting tail) and the unmasking of
// downloaded bytes that script configures.
#pragma once

#include "core/JCDataThread.h"
#include "resource/JCBuffer.h"
#include "resource/JCCookieJar.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class Curl;

using DownloadCompleteCallback =
    std::function<void(JCBuffer& data, const std::string& localIP, const std::string& serverIP,
                       int32_t curlCode, int32_t httpStatus, const std::string& responseHeaders)>;
// Non-zero aborts the transfer. Counts are bytes, resume offset included; the total is -1 when
// the server did not give it (the body's length is unknown).
using DownloadProgressCallback = std::function<int32_t(int64_t total, int64_t received, float speed)>;

// Default timeouts in seconds for downloads that give none (0 = the worker's own defaults).
extern std::atomic<int32_t> gDownloadOptTimeout;
extern std::atomic<int32_t> gDownloadConnTimeout;

// A caller's hold on its request, to abandon it: one still queued is dropped when its turn comes,
// a running one ends at once (its sockets are shut, so a silent server holds its thread no
// longer). Neither callback is called after cancel() returned.
class DownloadCancel {
public:
    void cancel();
    bool isCancelled() const { return m_bCancelled.load(); }

private:
    friend class _QueryDownload;
    std::atomic<bool> m_bCancelled{false};
    std::mutex m_Mutex;
    Curl* m_pRunning = nullptr; // under m_Mutex
};
using DownloadCancelToken = std::shared_ptr<DownloadCancel>;

class _QueryBase {
public:
    virtual ~_QueryBase() = default;
    // Returns whether the query is finished.
    virtual bool run(Curl& curl) = 0;
};

class _QueryDownload;

class JCDownloadMgr {
public:
    JCDownloadMgr();
    virtual ~JCDownloadMgr();
    JCDownloadMgr(const JCDownloadMgr&) = delete;
    JCDownloadMgr& operator=(const JCDownloadMgr&) = delete;

    static JCDownloadMgr* getInstance();
    static void delInstance();

    void init(int32_t threadCount);
    int32_t threadCount() const { return m_nThreadNum; }

    virtual void download(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                          DownloadCompleteCallback complete, int32_t optTimeout);
    virtual void downloadEx(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                            DownloadCompleteCallback complete, int32_t optTimeout, int32_t connTimeout);
    virtual void downloadWithHeaders(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                                     DownloadCompleteCallback complete, int32_t optTimeout,
                                     const std::vector<std::string>& headers,
                                     DownloadCancelToken cancel = nullptr);
    void downloadBigFile(const char* url, const char* localFile, DownloadProgressCallback progress,
                         DownloadCompleteCallback complete, int32_t optTimeout);
    void downloadGetHeader(const char* url, DownloadCompleteCallback complete, int32_t optTimeout);
    void postData(const char* url, const char* body, int32_t length, DownloadCompleteCallback complete,
                  DownloadCancelToken cancel = nullptr);
    void postData(const char* url, const char* body, int32_t length, DownloadCompleteCallback complete,
                  const std::vector<std::string>& headers, DownloadCancelToken cancel = nullptr);

    // Aborts the running transfers and drops the queued downloads (no callbacks); waits for the
    // threads for at most 3000 ms. The next queued request clears the stop.
    void stopCurTask();
    // Aborts the running transfers, drops the queued ones and joins the threads; later requests
    // are dropped until init(). At the engine's end, before what the completions post to goes.
    void shutdown();
    void clearAllQueues();
    // The jar file of every thread's transfers from now on (JCCookieJar::setFile).
    void setCookieFile(const char* path);
    void setProxy(const char* proxy);

    void setFinalReplacePath(const char* from, const char* to);
    void setDownloadTail(int32_t mode, const char* text);
    void setDownloadUnmask(const char* extension, int32_t key, int32_t count);
    void resetDownloadUnmask();
    // What the reload resets: the tail and the replacement pair.
    void resetUrlRules();

    std::string getFinalUrl(const std::string& url);
    void unmask(const std::string& finalUrl, char* bytes, int64_t length);

    bool isStopped() const { return m_bStop.load(); }
    const std::atomic<bool>* stopFlag() const { return &m_bStop; }
    bool workersExiting() const { return m_bExit.load(); }
    // The index of the download thread running the caller, -1 on any other thread.
    static int32_t currentThreadIndex();
    // A cookie file name for a page host: the host with its first ':' made '.', then
    // "_curlcookie.txt"; unsafe characters become '_', so the name is one path component.
    static std::string cookieFileNameForHost(const std::string& host);

    static int32_t progressTrampoline(void* query, int64_t total, int64_t received, float speed);

private:
    // A query for the URL, or null when it cannot be queued (the reason logged). Caller holds
    // m_ThreadsMutex.
    std::unique_ptr<_QueryDownload> newQueryLocked(const char* url);
    void queueDownload(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                       DownloadCompleteCallback complete, int32_t optTimeout, int32_t connTimeout,
                       const std::vector<std::string>* headers, bool headerOnly, const char* localFile,
                       DownloadCancelToken cancel = nullptr);
    void queuePost(const char* url, const char* body, int32_t length, DownloadCompleteCallback complete,
                   const std::vector<std::string>* headers, DownloadCancelToken cancel);
    using QueryPtr = std::unique_ptr<_QueryBase>;
    // A request for any free thread; `first` for thread 0's kind (posts, first-thread requests).
    void pushShared(bool first, QueryPtr query);
    void pushToAll(const std::function<QueryPtr()>& make);
    // The next query for the thread, waiting while there is none; false once the workers exit.
    bool takeNext(int32_t index, QueryPtr& r_query);
    // Empties the queues; the queries go without their callbacks.
    void dropQueued(bool ownQueuesToo);
    // The threads' queues stay empty: the queries wait in the manager's queues below.
    using Thread = JCDataThread<QueryPtr>;
    void workerLoop(int32_t index);
    void stopThreads();

    int32_t m_nThreadNum = 0;
    std::vector<std::unique_ptr<Thread>> m_vThreads;
    std::mutex m_QueueMutex;
    std::condition_variable m_QueueCond;
    std::deque<QueryPtr> m_qFirst;    // posts and first-thread requests
    std::deque<QueryPtr> m_qOrdinary; // every other download
    // Per thread, ahead of the requests: its proxy setting and stop markers.
    std::vector<std::deque<QueryPtr>> m_vOwnQueues;
    std::vector<bool> m_vIdle; // per thread: waiting for a query
    // Each running thread's transfer worker, so a stop can cut transfers that wait on a peer.
    std::mutex m_CurlsMutex;
    std::vector<Curl*> m_vCurls;
    std::recursive_mutex m_ThreadsMutex;
    std::atomic<int32_t> m_nWaitCount{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bExit{false};

    std::mutex m_OptionsMutex;
    std::string m_strReplaceFrom;
    std::string m_strReplaceTo;
    int32_t m_nTailMode = 0;
    std::string m_strTail;
    std::string m_strCookieFile;
    // One jar for every thread's transfers.
    JCCookieJar m_CookieJar;
    struct UnmaskEntry {
        int32_t key;
        int32_t count;
    };
    std::map<std::string, UnmaskEntry> m_mapUnmask;
};

} // namespace orva
