/*
 * Runs downloads and posts on a set of worker threads, each with its own Curl. Requests become
 * query objects in two shared queues, one preferred by thread 0 and one by the others; queries
 * meant for each thread go to its own queue. A worker takes a query, runs it and calls the
 * completion callback on its own thread. init must start the threads before requests are accepted.
 * Where both are needed, m_ThreadsMutex is locked before m_QueueMutex.
 */
#include "resource/JCDownloadMgr.h"

#include "core/JCLog.h"
#include "core/JCStringUtil.h"
#include "resource/Curl.h"
#include "resource/JCUrl.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace orva {

// Defaults in seconds, used when a download passes no positive timeout of its own. They are read
// when the download is queued, so a later change doesn't affect waiting ones.
std::atomic<int32_t> gDownloadOptTimeout{0};
std::atomic<int32_t> gDownloadConnTimeout{0};

namespace {

JCDownloadMgr* s_pInstance = nullptr;
std::mutex s_InstanceMutex;
// Stays -1 on a thread that isn't a download worker.
thread_local int32_t t_nThreadIndex = -1;

// Timeouts travel as signed 16-bit seconds: clamp instead of letting a large value wrap.
int16_t clampTimeout(int32_t seconds) {
    if (seconds <= 0) return 0;
    // 40000 becomes 32767; a plain cast would make it -25536.
    return int16_t(std::min<int32_t>(seconds, 32767));
}

uint32_t randomSeed() {
    uint32_t seed = 0;
    // A failed or short getrandom falls back to the library's random device.
    if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) seed = std::random_device{}();
    // Zero is the one state xorshift never leaves.
    return seed != 0 ? seed : 0x2545F491u;
}

// The number of a random tail. One xorshift for the process, seeded once from the system's
// randomness: started from a fixed state, every run's first download carried the same number
// and a cache that had seen it answered with what it kept.
int32_t nextTailNumber() {
    static std::mutex s_mutex;
    static uint32_t s_nState = randomSeed();
    std::lock_guard lock(s_mutex);
    s_nState ^= s_nState << 13;
    s_nState ^= s_nState >> 17;
    s_nState ^= s_nState << 5;
    // The top bit is cleared so that the number is never negative and prints without a minus sign.
    return int32_t(s_nState & 0x7fffffff);
}

} // namespace

// One queued GET, header request or post, with everything it needs copied or moved in, because it
// runs after the queueing call has returned. The worker destroys it after its run, and with it
// whatever its callbacks hold.
class _QueryDownload : public _QueryBase {
public:
    // True means done, also for a failed or abandoned transfer; false would make the worker run
    // the query again. This run moves its headers away, so it can't be repeated.
    bool run(Curl& curl) override;

    JCDownloadMgr* m_pMgr = nullptr;
    std::unique_ptr<char[]> m_pPostBody;
    int32_t m_nPostLen = 0;
    int16_t m_nOptTimeout = 0;
    int16_t m_nConnTimeout = 0;
    bool m_bHeaderOnly = false;
    std::string m_strUrl;
    std::vector<std::string> m_vHeaders;
    DownloadProgressCallback m_fProgress;
    DownloadCompleteCallback m_fComplete;
    std::string m_strLocalFile;
    DownloadCancelToken m_pCancel;

private:
    // Marks the transfer as running on the worker (false: abandoned before it began) and back.
    bool enter(Curl& curl);
    void leave();
};

// The flag is set before the lock is taken, and enter tests it under the same lock. Either enter
// sees the flag and the transfer never begins, or it has registered its Curl already and the
// interrupt here reaches it.
void DownloadCancel::cancel() {
    m_bCancelled = true;
    std::lock_guard lock(m_Mutex);
    if (m_pRunning) m_pRunning->interruptTransfer();
}

bool _QueryDownload::enter(Curl& curl) {
    if (!m_pCancel) return true;
    std::lock_guard lock(m_pCancel->m_Mutex);
    if (m_pCancel->isCancelled()) return false;
    m_pCancel->m_pRunning = &curl;
    curl.setCancelFlag(&m_pCancel->m_bCancelled);
    return true;
}

// After this, cancel can no longer reach the worker's Curl through the token. The lock makes it
// wait for an interrupt that is just being delivered.
void _QueryDownload::leave() {
    if (!m_pCancel) return;
    std::lock_guard lock(m_pCancel->m_Mutex);
    m_pCancel->m_pRunning = nullptr;
}

// A marker that shows when a worker has got past what it was doing. The counter is raised before
// the marker is made, and lowered once, by its run or else by its destructor.
class _QueryWaitEmpty : public _QueryBase {
public:
    explicit _QueryWaitEmpty(std::atomic<int32_t>* counter) : m_pCounter(counter) {}
    ~_QueryWaitEmpty() override {
        // A marker discarded with its queue still releases the waiter.
        if (!m_bRan) m_pCounter->fetch_sub(1);
    }
    bool run(Curl&) override {
        if (!m_bRan) m_pCounter->fetch_sub(1);
        m_bRan = true;
        return true;
    }
    std::atomic<int32_t>* m_pCounter;
    bool m_bRan = false;
};

// Carries a proxy change to one worker, so that its Curl is changed on its own thread and between
// transfers, not during one.
class _QuerySetProxy : public _QueryBase {
public:
    explicit _QuerySetProxy(std::string proxy) : m_strProxy(std::move(proxy)) {}
    bool run(Curl& curl) override {
        curl.setProxy(m_strProxy);
        return true;
    }
    std::string m_strProxy;
};

bool _QueryDownload::run(Curl& curl) {
    // A stopped or cancelled request ends here without its completion callback; callers can't
    // count on being called in that case.
    if (m_pMgr->isStopped() || (m_pCancel && m_pCancel->isCancelled())) return true;
    if (!curl.init()) {
        LOGE("Download: no libcurl for %s", urlForLog(m_strUrl).c_str());
        JCBuffer none;
        if (m_fComplete) m_fComplete(none, "", "", CURLE_FAILED_INIT, 0, "");
        return true;
    }
    curl.setProgressFunc(&JCDownloadMgr::progressTrampoline, this);
    curl.setMaxRecvSpeed(gMaxRecvSpeed.load());
    LOGI("Download [%c%c]:%s speed:%d", m_bHeaderOnly ? 'H' : ' ', m_strLocalFile.empty() ? ' ' : 'B',
         urlForLog(m_strUrl).c_str(), gMaxRecvSpeed.load());
    JCUrl parsed;
    parsed.parse(m_strUrl.c_str());
    // Worked out now and not when queued, so replacement and tail rules set in the meantime apply
    // to waiting downloads too.
    const std::string finalUrl = m_pMgr->getFinalUrl(m_strUrl);
    char* data = nullptr;
    int64_t length = 0;
    JCResponseBudget::Lease lease;
    // The cancel may have come since the test at the top; this is the last point where it can
    // prevent the transfer.
    if (!enter(curl)) return true;
    curl.download(finalUrl, data, length, m_pPostBody.get(), m_nPostLen, m_bHeaderOnly, m_nOptTimeout,
                  m_nConnTimeout, std::move(m_vHeaders),
                  m_strLocalFile.empty() ? nullptr : m_strLocalFile.c_str(), &lease);
    leave();
    // The Curl lives on after this query, so it must not keep pointers to the query or to its
    // cancel flag.
    curl.setCancelFlag(nullptr);
    curl.setProgressFunc(nullptr, nullptr);
    // Takes over the block at once, so that it is freed on the paths that don't hand it to the
    // buffer.
    std::unique_ptr<char[]> received(data);
    m_pPostBody.reset();
    // Only a cancel suppresses the callback here; a transfer cut short by the stop flag still
    // reports its result.
    if (m_fComplete && !(m_pCancel && m_pCancel->isCancelled())) {
        JCBuffer buffer;
        static const std::string kNone;
        // On a curl error the callback gets an empty buffer and no headers, even if some bytes had
        // arrived.
        if (curl.m_nCurlCode != 0) {
            m_fComplete(buffer, curl.m_sLocalIP, curl.m_sServerIP, curl.m_nCurlCode,
                        int32_t(curl.m_nHttpStatus), kNone);
        } else {
            LOGI("Download end:%d", int32_t(curl.m_nHttpStatus));
            // A download into a local file reports with an empty buffer, and its bytes aren't
            // unmasked.
            if (m_strLocalFile.empty() && received && length > 0) {
                m_pMgr->unmask(finalUrl, received.get(), length);
                // The buffer owns the block from here, and frees it should it refuse it.
                if (buffer.wrap(received.release(), length, true)) buffer.m_Lease = std::move(lease);
            }
            m_fComplete(buffer, curl.m_sLocalIP, curl.m_sServerIP, 0, int32_t(curl.m_nHttpStatus),
                        curl.m_sResponseHeaders);
        }
    }
    return true;
}

JCDownloadMgr::JCDownloadMgr() = default;

JCDownloadMgr::~JCDownloadMgr() {
    shutdown();
}

void JCDownloadMgr::shutdown() {
    // The stop flag and the cut sockets end running transfers, so the joins are bounded; the
    // queued queries go after them, without callbacks.
    m_bStop = true;
    // Both flags are set before the interrupts: a worker whose transfer is cut must find them when
    // it looks for its next query.
    m_bExit = true;
    {
        std::lock_guard lock(m_CurlsMutex);
        // A worker takes its Curl off this list, under the same lock, before the Curl dies, so
        // each pointer here is alive.
        for (Curl* curl : m_vCurls)
            curl->interruptTransfer();
    }
    stopThreads();
}

// Creates the manager on first use, without threads; until init has started some, requests are
// dropped.
JCDownloadMgr* JCDownloadMgr::getInstance() {
    std::lock_guard lock(s_InstanceMutex);
    if (!s_pInstance) s_pInstance = new JCDownloadMgr();
    return s_pInstance;
}

void JCDownloadMgr::delInstance() {
    JCDownloadMgr* mgr = nullptr;
    {
        std::lock_guard lock(s_InstanceMutex);
        mgr = s_pInstance;
        s_pInstance = nullptr;
    }
    // Deleted outside the lock, because the destructor joins the workers: one whose callback waits
    // in getInstance would never finish.
    delete mgr;
}

int32_t JCDownloadMgr::currentThreadIndex() {
    return t_nThreadIndex;
}

// The caller sets m_bExit first, else the workers would go back to waiting and the joins would
// never end.
void JCDownloadMgr::stopThreads() {
    std::vector<std::unique_ptr<Thread>> threads;
    {
        std::lock_guard lock(m_ThreadsMutex);
        // Emptying the list and the count under the lock makes requests from here on refused until
        // init runs again.
        threads.swap(m_vThreads);
        m_nThreadNum = 0;
    }
    // The workers see the exit flag once woken.
    {
        // takeNext tests the exit flag under this mutex, so a worker has either seen the flag or
        // is already waiting and gets the wake-up.
        std::lock_guard lock(m_QueueMutex);
        m_QueueCond.notify_all();
    }
    // Joined outside the lock: a worker never waits for it, but queueing callers might.
    for (auto& thread : threads)
        thread->stop();
    dropQueued(true);
}

// Can be called again to change the number of threads: the old ones are joined and queued queries
// dropped before the new set is built. A count of zero or less leaves no threads, and requests are
// then refused.
void JCDownloadMgr::init(int32_t threadCount) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_bExit = true;
    stopThreads();
    // Cleared only after the joins, so an old worker can't miss it, and before the new threads
    // start, as they would leave at once.
    m_bExit = false;
    std::lock_guard lock(m_ThreadsMutex);
    m_nThreadNum = std::max<int32_t>(threadCount, 0);
    {
        std::lock_guard queues(m_QueueMutex);
        m_vOwnQueues.clear();
        // Each worker indexes these by its own number without a size check, so they are complete
        // before a thread starts.
        m_vOwnQueues.resize(size_t(m_nThreadNum));
        m_vIdle.assign(size_t(m_nThreadNum), true); // each about to wait for its first
    }
    for (int32_t i = 0; i < m_nThreadNum; ++i) {
        auto thread = std::make_unique<Thread>();
        thread->setName("download thread");
        m_vThreads.push_back(std::move(thread));
    }
    for (int32_t i = 0; i < m_nThreadNum; ++i)
        m_vThreads[size_t(i)]->start([this, i] { workerLoop(i); });
}

// Blocks until there is a query this worker may take, or returns false on exit. Its own queue
// comes first, then the shared queue it prefers, then the other one. With three threads, a
// first-thread request waits for thread 0 if that is idle; while thread 0 is busy, thread 1 or 2
// takes it.
bool JCDownloadMgr::takeNext(int32_t index, QueryPtr& r_query) {
    std::unique_lock lock(m_QueueMutex);
    const size_t self = size_t(index);
    m_vIdle[self] = true;
    // The other kind only while every thread that prefers it is busy: an idle one takes it.
    const auto othersBusy = [&] {
        if (index != 0) return !m_vIdle[0];
        // With a single thread the range is empty, so the others count as busy and thread 0 serves
        // both queues.
        return std::find(m_vIdle.begin() + 1, m_vIdle.end(), true) == m_vIdle.end();
    };
    std::deque<QueryPtr>& preferred = index == 0 ? m_qFirst : m_qOrdinary;
    std::deque<QueryPtr>& other = index == 0 ? m_qOrdinary : m_qFirst;
    for (;;) {
        // Tested before the queues, so on exit a worker leaves waiting queries behind for
        // stopThreads to drop.
        if (m_bExit) return false;
        std::deque<QueryPtr>* queue = &m_vOwnQueues[self];
        if (queue->empty()) queue = &preferred;
        if (queue->empty() && othersBusy()) queue = &other;
        if (!queue->empty()) {
            r_query = std::move(queue->front());
            queue->pop_front();
            m_vIdle[self] = false;
            // One idle thread fewer: one that left a request to it may have to take it now.
            if (!m_qFirst.empty() || !m_qOrdinary.empty()) m_QueueCond.notify_all();
            return true;
        }
        // The loop tests everything again after a wake-up, since another worker may have taken the
        // query or the wake-up may have been spurious.
        m_QueueCond.wait(lock);
    }
}

void JCDownloadMgr::workerLoop(int32_t index) {
    t_nThreadIndex = index;
    // The handle, and with the first one libcurl, comes with the thread's first transfer: most
    // games start from their package, and loading it would hold up the first frame.
    Curl curl;
    curl.setStopFlag(&m_bStop);
    curl.setCookieJar(&m_CookieJar);
    {
        std::lock_guard lock(m_CurlsMutex);
        m_vCurls.push_back(&curl);
    }
    QueryPtr query;
    while (takeNext(index, query)) {
        // A query that returns false is run again after 100 ms until it succeeds or the manager is
        // exiting.
        while (!query->run(curl) && !m_bExit) {
            LOGI("processQuery 再次尝试");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Destroyed before the next wait; otherwise an idle worker would hold on to the last
        // callbacks and what they captured.
        query.reset();
    }
    {
        std::lock_guard lock(m_CurlsMutex);
        // Taken off the list before release, so an interrupt from another thread can't reach a
        // Curl being torn down.
        std::erase(m_vCurls, &curl);
    }
    curl.release();
}

void JCDownloadMgr::pushShared(bool first, QueryPtr query) {
    std::lock_guard lock(m_QueueMutex);
    (first ? m_qFirst : m_qOrdinary).push_back(std::move(query));
    // Wakes all of them, because a single wake-up could go to a worker that has to leave this
    // query to another.
    m_QueueCond.notify_all();
}

// Gives each running worker a query of its own. make is called with both mutexes held, so it must
// not queue anything itself.
void JCDownloadMgr::pushToAll(const std::function<QueryPtr()>& make) {
    std::lock_guard threads(m_ThreadsMutex);
    std::lock_guard lock(m_QueueMutex);
    for (size_t i = 0; i < m_vThreads.size() && i < m_vOwnQueues.size(); ++i)
        if (m_vThreads[i]->running()) m_vOwnQueues[i].push_back(make());
    m_QueueCond.notify_all();
}

// Empties the shared queues and, if asked, the per-thread ones. The completion callbacks of
// dropped downloads are not called. Leaving the per-thread queues alone keeps proxy changes that
// are still waiting.
void JCDownloadMgr::dropQueued(bool ownQueuesToo) {
    std::vector<QueryPtr> dropped;
    {
        std::lock_guard lock(m_QueueMutex);
        std::vector<std::deque<QueryPtr>*> queues{&m_qFirst, &m_qOrdinary};
        if (ownQueuesToo)
            for (auto& own : m_vOwnQueues)
                queues.push_back(&own);
        for (std::deque<QueryPtr>* queue : queues) {
            for (QueryPtr& query : *queue)
                dropped.push_back(std::move(query));
            queue->clear();
        }
    }
    // Deleted outside the lock: what a callback held may queue again as it goes.
}

// Call with m_ThreadsMutex held, as m_nThreadNum is read. Returns null for a missing or empty URL,
// or when there are no threads.
std::unique_ptr<_QueryDownload> JCDownloadMgr::newQueryLocked(const char* url) {
    // A new request ends the stopped state left by stopCurTask; with the flag still set, run would
    // drop it unheard.
    m_bStop = false;
    if (!url) return nullptr;
    if (!*url) {
        LOGE("Error! downloadMgr::download url len=0");
        return nullptr;
    }
    if (m_nThreadNum < 1) return nullptr;
    auto query = std::make_unique<_QueryDownload>();
    query->m_pMgr = this;
    query->m_strUrl = url;
    return query;
}

// The common end of the GET calls. A refused request returns silently, without its completion
// callback.
void JCDownloadMgr::queueDownload(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                                  DownloadCompleteCallback complete, int32_t optTimeout, int32_t connTimeout,
                                  const std::vector<std::string>* headers, bool headerOnly,
                                  const char* localFile, DownloadCancelToken cancel) {
    std::lock_guard lock(m_ThreadsMutex);
    auto query = newQueryLocked(url);
    if (!query) return;
    query->m_pCancel = std::move(cancel);
    query->m_fProgress = std::move(progress);
    query->m_fComplete = std::move(complete);
    // A caller's 0 with a default of 30 gives 30; if both are 0, 0 is passed on.
    query->m_nOptTimeout = clampTimeout(optTimeout > 0 ? optTimeout : gDownloadOptTimeout.load());
    query->m_nConnTimeout = clampTimeout(connTimeout > 0 ? connTimeout : gDownloadConnTimeout.load());
    if (headers) query->m_vHeaders = *headers;
    query->m_bHeaderOnly = headerOnly;
    if (localFile) query->m_strLocalFile = localFile;
    // With one thread everything goes to the same queue, so requests run in the order they were
    // made.
    pushShared(firstThread == 1 || m_nThreadNum == 1, std::move(query));
}

void JCDownloadMgr::download(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                             DownloadCompleteCallback complete, int32_t optTimeout) {
    queueDownload(url, firstThread, std::move(progress), std::move(complete), optTimeout, 0, nullptr, false,
                  nullptr);
}

void JCDownloadMgr::downloadEx(const char* url, int32_t firstThread, DownloadProgressCallback progress,
                               DownloadCompleteCallback complete, int32_t optTimeout, int32_t connTimeout) {
    queueDownload(url, firstThread, std::move(progress), std::move(complete), optTimeout, connTimeout,
                  nullptr, false, nullptr);
}

void JCDownloadMgr::downloadWithHeaders(const char* url, int32_t firstThread,
                                        DownloadProgressCallback progress, DownloadCompleteCallback complete,
                                        int32_t optTimeout, const std::vector<std::string>& headers,
                                        DownloadCancelToken cancel) {
    queueDownload(url, firstThread, std::move(progress), std::move(complete), optTimeout, 0, &headers, false,
                  nullptr, std::move(cancel));
}

void JCDownloadMgr::downloadBigFile(const char* url, const char* localFile, DownloadProgressCallback progress,
                                    DownloadCompleteCallback complete, int32_t optTimeout) {
    // A missing target would turn the request into a download into memory.
    if (!localFile || !*localFile) {
        if (url) LOGE("downloadBigFile: no local file for %s", urlForLog(url).c_str());
        return;
    }
    queueDownload(url, 0, std::move(progress), std::move(complete), optTimeout, 0, nullptr, false, localFile);
}

void JCDownloadMgr::downloadGetHeader(const char* url, DownloadCompleteCallback complete,
                                      int32_t optTimeout) {
    // The progress callback returns 0, which lets the transfer go on; the true near the end asks
    // for the headers only.
    queueDownload(
        url, 0, [](int64_t, int64_t, float) { return int32_t(0); }, std::move(complete), optTimeout, 0,
        nullptr, true, nullptr);
}

// Copies the body, so the caller may free it on return. A null body or a length of zero or less
// queues a post with no body. The timeouts stay 0 here, and there is no progress callback.
void JCDownloadMgr::queuePost(const char* url, const char* body, int32_t length,
                              DownloadCompleteCallback complete, const std::vector<std::string>* headers,
                              DownloadCancelToken cancel) {
    std::lock_guard lock(m_ThreadsMutex);
    auto query = newQueryLocked(url);
    if (!query) return;
    query->m_pCancel = std::move(cancel);
    if (body && length > 0) {
        query->m_pPostBody.reset(new char[size_t(length)]);
        std::memcpy(query->m_pPostBody.get(), body, size_t(length));
        query->m_nPostLen = length;
    }
    query->m_fComplete = std::move(complete);
    if (headers) query->m_vHeaders = *headers;
    // Posts use the queue that thread 0 prefers, so they needn't wait behind a long run of
    // ordinary downloads.
    pushShared(true, std::move(query));
}

void JCDownloadMgr::postData(const char* url, const char* body, int32_t length,
                             DownloadCompleteCallback complete, DownloadCancelToken cancel) {
    queuePost(url, body, length, std::move(complete), nullptr, std::move(cancel));
}

void JCDownloadMgr::postData(const char* url, const char* body, int32_t length,
                             DownloadCompleteCallback complete, const std::vector<std::string>& headers,
                             DownloadCancelToken cancel) {
    queuePost(url, body, length, std::move(complete), &headers, std::move(cancel));
}

// Ends running transfers, drops waiting downloads and then waits until each worker has passed its
// marker, or for about three seconds. The workers themselves stay alive for new requests.
void JCDownloadMgr::stopCurTask() {
    m_bStop = true;
    {
        std::lock_guard lock(m_CurlsMutex);
        for (Curl* curl : m_vCurls)
            curl->interruptTransfer();
    }
    // The waiting downloads go at once, as each thread would have dropped them; each thread's
    // marker runs once its running transfer has ended.
    dropQueued(false);
    pushToAll([this] {
        // Raised before the marker is queued, so the count can't reach zero while one is still to
        // run.
        m_nWaitCount.fetch_add(1);
        return std::make_unique<_QueryWaitEmpty>(&m_nWaitCount);
    });
    const auto start = std::chrono::steady_clock::now();
    while (m_nWaitCount.load() > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    LOGI("stopCurTask end stopnum=%d", m_nWaitCount.load());
}

// Takes queued queries of both kinds, per-thread ones included; transfers already running go on.
void JCDownloadMgr::clearAllQueues() {
    dropQueued(true);
}

// A null or empty path keeps the cookies in memory only. The options mutex is released before the
// jar reads its file, so getFinalUrl doesn't wait for the disk.
void JCDownloadMgr::setCookieFile(const char* path) {
    const std::string text = path ? path : "";
    {
        std::lock_guard lock(m_OptionsMutex);
        m_strCookieFile = text;
    }
    m_CookieJar.setFile(text);
}

void JCDownloadMgr::setProxy(const char* proxy) {
    const std::string text = proxy ? proxy : "";
    // Text that fails the check changes nothing and leaves the current proxy in place; empty text
    // skips the check.
    if (!text.empty() && !isValidProxyText(text)) {
        LOGW("setcurlproxy error");
        return;
    }
    pushToAll([&] { return std::make_unique<_QuerySetProxy>(text); });
}

// Called during a transfer with the query that run registered. It returns 1 to end the transfer
// once the manager is stopped or the request cancelled, else what the request's own callback
// returns.
int32_t JCDownloadMgr::progressTrampoline(void* context, int64_t total, int64_t received, float speed) {
    auto* query = static_cast<_QueryDownload*>(context);
    if (!query || query->m_pMgr->isStopped() || (query->m_pCancel && query->m_pCancel->isCancelled()))
        return 1;
    if (query->m_fProgress) return query->m_fProgress(total, received, speed);
    return 0;
}

std::string JCDownloadMgr::getFinalUrl(const std::string& url) {
    std::lock_guard lock(m_OptionsMutex);
    std::string out = url;
    // A normalised path of one or two characters, such as "/", is ignored: it would match the
    // slashes after the scheme.
    if (m_strReplaceFrom.size() > 2) {
        const size_t queryPos = out.find('?');
        const size_t found = out.find(m_strReplaceFrom);
        // Only the first match counts, and it must lie wholly before the '?'. With /a/ replaced by
        // /b/, host/a/x?p=/a/ becomes host/b/x?p=/a/, and host/x?p=/a/ stays as it is.
        if (found != std::string::npos &&
            (queryPos == std::string::npos || found + m_strReplaceFrom.size() <= queryPos))
            out.replace(found, m_strReplaceFrom.size(), m_strReplaceTo);
    }
    // Chosen after the replacement: x.png gets "?rnd=5", while x.png?v=1 gets "&rnd=5".
    const char sep = out.find('?') != std::string::npos ? '&' : '?';
    if (m_nTailMode == 1) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "%crnd=%d", sep, nextTailNumber());
        out += tail;
    } else if (m_nTailMode == 2) {
        out += sep;
        out += m_strTail;
    }
    return out;
}

// Undoes an XOR mask on the first bytes of a download, in place. The rule is found by the
// extension of the final URL, after replacement and tail.
void JCDownloadMgr::unmask(const std::string& finalUrl, char* bytes, int64_t length) {
    if (!bytes || length <= 0) return;
    const std::string ext = getUrlExtension(finalUrl.c_str());
    std::lock_guard lock(m_OptionsMutex);
    const auto it = m_mapUnmask.find(ext);
    if (it == m_mapUnmask.end() || (it->second.key & 0xff) == 0 || it->second.count <= 0) return;
    // A file shorter than the count is unmasked whole. With key 0x0F and count 2, the bytes 41 42
    // 43 become 4E 4D 43.
    const int64_t n = std::min<int64_t>(length, it->second.count);
    const char key = char(it->second.key & 0xff);
    for (int64_t i = 0; i < n; ++i)
        bytes[i] = char(bytes[i] ^ key);
}

void JCDownloadMgr::setFinalReplacePath(const char* from, const char* to) {
    std::string f = from ? from : "";
    std::string t = to ? to : "";
    // Gives the path a slash at both ends, so that it matches whole folder names: "\img" and "img"
    // both become "/img/". Backslashes in the middle stay.
    auto normalise = [](std::string& s) {
        if (!s.empty() && s.front() == '\\') s.front() = '/';
        if (s.empty() || s.front() != '/') s.insert(s.begin(), '/');
        if (s.back() == '\\') s.back() = '/';
        if (s.back() != '/') s.push_back('/');
    };
    // An empty from turns the replacement off. An empty to becomes "/", which takes the folder
    // out: /a/x turns into /x.
    if (!f.empty()) {
        normalise(f);
        normalise(t);
    }
    {
        std::lock_guard lock(m_OptionsMutex);
        m_strReplaceFrom = f;
        m_strReplaceTo = t;
    }
    LOGI("setFinalReplacePath:%s,%s", f.c_str(), t.c_str());
}

void JCDownloadMgr::setDownloadTail(int32_t mode, const char* text) {
    std::lock_guard lock(m_OptionsMutex);
    // Mode 0 adds nothing, 1 a random number and 2 the given text. Other modes, and 2 without a
    // text, fall back to 1.
    if (mode < 0 || mode > 2) mode = 1;
    if (mode == 2 && !text) mode = 1;
    m_nTailMode = mode;
    if (mode == 2) m_strTail = text;
}

void JCDownloadMgr::setDownloadUnmask(const char* extension, int32_t key, int32_t count) {
    if (!extension) return;
    std::string ext = extension;
    // Stored in lower case (ASCII letters only), so ".PNG" and ".png" set the same rule.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::lock_guard lock(m_OptionsMutex);
    // Only the low byte of the key is used, and XOR with zero changes nothing, so such a key
    // removes the rule: 256 erases it, 0x1FF is stored as 0xFF.
    if ((key & 0xff) == 0)
        m_mapUnmask.erase(ext);
    else
        m_mapUnmask[ext] = UnmaskEntry{key & 0xff, count};
}

void JCDownloadMgr::resetDownloadUnmask() {
    std::lock_guard lock(m_OptionsMutex);
    m_mapUnmask.clear();
}

// Turns off the tail and the path replacement; the unmask rules have a reset of their own.
void JCDownloadMgr::resetUrlRules() {
    std::lock_guard lock(m_OptionsMutex);
    m_nTailMode = 0;
    m_strTail.clear();
    m_strReplaceFrom.clear();
    m_strReplaceTo.clear();
}

// Makes a file name from a host, its first colon turned into a dot: example.com:8080 gives
// example.com.8080_curlcookie.txt. Other characters outside letters, digits, dot, dash and
// underscore, slashes included, become underscores, so the name can't leave its folder. An empty
// host gives "_" before the suffix.
std::string JCDownloadMgr::cookieFileNameForHost(const std::string& host) {
    std::string name = host;
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name[colon] = '.';
    for (char& c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) c = '_';
    }
    // A name made only of dots would be a folder reference, not a file.
    if (name.find_first_not_of('.') == std::string::npos) name.insert(name.begin(), '_');
    // With the 15 characters of the suffix the name stays at 215 or less, below the usual limit of
    // 255.
    if (name.size() > 200) name.resize(200);
    return name + "_curlcookie.txt";
}

} // namespace orva
