/*
 * Routes tasks by index to one of three registered workers, which it does not own. Registration,
 * stopping and posting share one lock, so once stop returns, no post from another thread is still
 * using a worker pointer. reset lifts the stop but also empties the slots, so setThread must come
 * after it.
 */
#include "core/JCThreadCmdMgr.h"

#include "core/JCWorkerThread.h"

namespace orva {

JCThreadCmdMgr::~JCThreadCmdMgr() {
    stop();
}

void JCThreadCmdMgr::setThread(int index, JCWorkerThread* worker) {
    if (index < 0 || index > 2) return;
    std::lock_guard lock(m_Mutex);
    m_pThreads[index] = worker;
}

void JCThreadCmdMgr::stop() {
    std::lock_guard lock(m_Mutex);
    m_bStopped = true;
    m_pThreads[0] = m_pThreads[1] = m_pThreads[2] = nullptr;
}

void JCThreadCmdMgr::reset() {
    std::lock_guard lock(m_Mutex);
    m_pThreads[0] = m_pThreads[1] = m_pThreads[2] = nullptr;
    m_bStopped = false;
}

void JCThreadCmdMgr::postToThread(int index, Task task) {
    if (index < 0 || index > 2) return;
    std::lock_guard lock(m_Mutex);
    if (m_bStopped || !m_pThreads[index]) return;
    m_pThreads[index]->post(std::move(task));
}

} // namespace orva
