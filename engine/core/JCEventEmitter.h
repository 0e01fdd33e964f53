// JCEventEmitter: listeners by event id. A listener may be bound to a worker thread; it then
// runs there as a posted task. Listeners are never called under the emitter's lock, so they
// may register further listeners or emit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orva {

class JCWorkerThread;

// The shared event record; thread start and exit events leave every field but the id zero.
struct JCEventBase {
    int32_t m_nID = 0;
    int64_t m_nP1 = 0;
    int64_t m_nP2 = 0;
    int32_t m_nI1 = 0;
    int32_t m_nI2 = 0;
    void* m_pData = nullptr;
};

using JCEventPtr = std::shared_ptr<JCEventBase>;
using JCEventListener = std::function<void(JCEventPtr)>;

class JCEventEmitter {
public:
    explicit JCEventEmitter(int32_t eventCount) : m_vListeners(size_t(eventCount > 0 ? eventCount : 0)) {}
    virtual ~JCEventEmitter() = default;

    // Ids outside the table are programming errors: they throw.
    void on(int32_t eventID, JCEventListener listener, JCWorkerThread* thread = nullptr);
    // True when the event's id had listeners.
    bool emit(const JCEventPtr& event);

private:
    struct Listener {
        JCEventListener func;
        JCWorkerThread* thread;
    };
    void checkID(int32_t eventID) const;

    std::recursive_mutex m_Mutex;
    std::vector<std::vector<Listener>> m_vListeners;
};

} // namespace orva
