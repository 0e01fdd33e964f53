/*
 * Keeps a list of listeners per event id and serves them in the order they were added. emit works
 * on a copy taken under the mutex, so a listener added during an emit first hears the next one.
 */
#include "core/JCEventEmitter.h"

#include "core/JCWorkerThread.h"

#include <cstdio>
#include <stdexcept>

namespace orva {

void JCEventEmitter::checkID(int32_t eventID) const {
    // Needs no lock: the outer table gets its size in the constructor and keeps it.
    if (eventID < 0 || size_t(eventID) >= m_vListeners.size()) {
        std::printf("监听错误的对象\n");
        throw std::out_of_range("JCEventEmitter: event id out of range");
    }
}

void JCEventEmitter::on(int32_t eventID, JCEventListener listener, JCWorkerThread* thread) {
    checkID(eventID);
    std::lock_guard lock(m_Mutex);
    m_vListeners[size_t(eventID)].push_back({std::move(listener), thread});
}

bool JCEventEmitter::emit(const JCEventPtr& event) {
    checkID(event->m_nID);
    std::vector<Listener> snapshot;
    {
        std::lock_guard lock(m_Mutex);
        snapshot = m_vListeners[size_t(event->m_nID)];
    }
    for (auto& listener : snapshot) {
        if (listener.thread) {
            // The task owns a copy of the function and a share of the event, so both outlive this
            // call.
            listener.thread->post([func = listener.func, event] { func(event); });
        } else {
            listener.func(event);
        }
    }
    return !snapshot.empty();
}

} // namespace orva
