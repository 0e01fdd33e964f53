// JCThreadCmdMgr: the command target over up to three worker threads. Posts are dropped while
// it is stopped (for the length of a reload) or when the target is unset.
#pragma once

#include "core/IQuarnThreadCmdMgr.h"

#include <mutex>

namespace orva {

class JCWorkerThread;

class JCThreadCmdMgr : public IQuarnThreadCmdMgr {
public:
    ~JCThreadCmdMgr() override;

    void setThread(int index, JCWorkerThread* worker);
    void stop();
    void reset();
    void postToThread(int index, Task task);

    void postToJS(Task task) override { postToThread(0, std::move(task)); }
    void postToThread1(Task task) override { postToThread(1, std::move(task)); }
    void postToThread2(Task task) override { postToThread(2, std::move(task)); }

private:
    std::recursive_mutex m_Mutex;
    JCWorkerThread* m_pThreads[3] = {nullptr, nullptr, nullptr};
    bool m_bStopped = false;
};

} // namespace orva
