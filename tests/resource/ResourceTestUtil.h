// Helpers for the resource tests: a collector of download completions that a test can wait on,
// and a stand-in JS thread (a worker behind a command target's slot 0).
#pragma once

#include "core/JCThreadCmdMgr.h"
#include "core/JCWorkerThread.h"
#include "resource/JCDownloadMgr.h"
#include "support/Timeouts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

// One completion as the callback saw it. The codes start at -1, so a default result, returned when
// nothing has arrived, is not mistaken for curl's success code 0.
struct DownloadResult {
    std::string tag;
    std::string data;
    bool dataOwned = false;
    std::string localIP;
    std::string serverIP;
    int32_t curlCode = -1;
    int32_t httpStatus = -1;
    std::string headers;
    int32_t thread = -1;
};

class DownloadCollector {
public:
    // The callback keeps a pointer to this collector, which therefore has to outlive the downloads
    // that use it. The tag is copied.
    DownloadCompleteCallback callback(const std::string& tag) {
        return [this, tag](JCBuffer& data, const std::string& localIP, const std::string& serverIP,
                           int32_t code, int32_t status, const std::string& headers) {
            DownloadResult r;
            r.tag = tag;
            // The bytes are copied out, so the result does not depend on the buffer after the
            // call. Null data leaves the string empty.
            if (data.m_pPtr) r.data.assign(data.m_pPtr, size_t(data.m_nLen));
            r.dataOwned = data.m_bOwns;
            r.localIP = localIP;
            r.serverIP = serverIP;
            r.curlCode = code;
            r.httpStatus = status;
            r.headers = headers;
            // Asked inside the callback, so it describes the thread that runs the completion.
            r.thread = JCDownloadMgr::currentThreadIndex();
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(r));
            m_cond.notify_all();
        };
    }
    // Counts all completions since construction, as none are removed. Returns false when the
    // scaled timeout passes first.
    bool waitFor(size_t count, int timeoutMs = test::kStateWaitMs) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(scaledTimeoutMs(timeoutMs)),
                               [&] { return m_results.size() >= count; });
    }
    // Returns a copy, so the caller can walk it while further completions arrive.
    std::vector<DownloadResult> results() {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    DownloadResult first() {
        std::lock_guard lock(m_mutex);
        return m_results.empty() ? DownloadResult{} : m_results.front();
    }
    // The earliest result wins if a tag was used twice; an unknown tag gives a default result.
    DownloadResult byTag(const std::string& tag) {
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_results)
            if (r.tag == tag) return r;
        return {};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<DownloadResult> m_results;
};

// A worker thread standing in for the JS thread, reached through slot 0 of a command target.
class FakeJSThread {
public:
    // The worker is running before slot 0 makes it reachable.
    FakeJSThread() {
        m_worker.setName("JavaScript Main");
        m_worker.start();
        m_cmdMgr.setThread(0, &m_worker);
    }
    // Commands are stopped before the worker they are sent to.
    ~FakeJSThread() {
        m_cmdMgr.stop();
        m_worker.stop();
    }
    JCThreadCmdMgr& cmdMgr() { return m_cmdMgr; }
    // Runs the function on the JS thread and waits for it.
    void runSync(const std::function<void()>& fn) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // The flag is set and the waiter notified under the lock, so the waiter cannot see the
        // flag and leave, destroying the condition variable, before the notify is done.
        m_cmdMgr.postToJS([&] {
            fn();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(scaledTimeoutMs(5000)), [&] { return done; });
    }
    // Needs recordId() first: a default thread id matches no running thread, so until then the
    // answer is false.
    bool onJSThread() const { return std::this_thread::get_id() == m_id; }
    void recordId() {
        runSync([this] { m_id = std::this_thread::get_id(); });
    }

private:
    JCWorkerThread m_worker;
    JCThreadCmdMgr m_cmdMgr;
    std::thread::id m_id;
};

} // namespace orva::test
