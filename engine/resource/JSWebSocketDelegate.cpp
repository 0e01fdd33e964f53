#include "resource/JSWebSocketDelegate.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/bindings/JSCBindings.h"
#include "resource/JSWebSocket.h"

#include <utility>

namespace orva {

// The events of one socket on their way to the JS thread; shared with the session's round,
// which may outlive the delegate.
struct JSWebSocketDelegate::Inbox : std::enable_shared_from_this<Inbox> {
    struct Entry {
        std::function<void(JSWebSocket*)> task;
        size_t bytes = 0;
    };

    JSWebSocket* m_pOwner = nullptr;
    std::weak_ptr<int> m_Token;
    IQuarnThreadCmdMgr* m_pCmdPoster = nullptr;
    std::shared_ptr<Session> m_pSession;
    uint32_t m_nContextGeneration = 0;

    std::mutex m_Mutex;
    std::deque<Entry> m_Entries;
    bool m_bQueued = false; // in the session's round, or being served

    // An object of an ended context may outlive it; its handlers belong to a released context
    // and must not be called.
    bool ownerLive() const {
        return !m_Token.expired() && tls::currentJSContext() &&
               m_nContextGeneration == JSCBindings::contextGeneration();
    }

    void add(Entry entry) {
        std::lock_guard lock(m_Mutex);
        m_Entries.push_back(std::move(entry));
        if (m_bQueued) return;
        m_bQueued = true;
        m_pSession->enqueue(shared_from_this(), m_pCmdPoster);
    }

    // On the JS thread: the oldest event, false when there was none to deliver.
    bool deliverOne(size_t& r_bytes) {
        Entry entry;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Entries.empty() || !ownerLive()) return false;
            entry = std::move(m_Entries.front());
            m_Entries.pop_front();
        }
        entry.task(m_pOwner);
        r_bytes = entry.bytes;
        return true;
    }

    // Back at the end of the round while events wait; otherwise out of it (what waits for a
    // gone owner goes).
    void requeue() {
        std::lock_guard lock(m_Mutex);
        if (!m_Entries.empty() && ownerLive()) {
            m_pSession->enqueue(shared_from_this(), m_pCmdPoster);
            return;
        }
        m_Entries.clear();
        m_bQueued = false;
    }
};

void JSWebSocketDelegate::Session::enqueue(std::shared_ptr<Inbox> inbox, IQuarnThreadCmdMgr* poster) {
    // Under the lock: the context cannot end between the check and the post.
    std::lock_guard lock(m_Mutex);
    if (!m_bAlive || !poster) return;
    m_Ready.push_back(std::move(inbox));
    m_pCmdPoster = poster;
    if (m_bScheduled) return;
    m_bScheduled = true;
    poster->postToJS([session = shared_from_this()] { session->deliver(); });
}

void JSWebSocketDelegate::Session::deliver() {
    const double start = getTickCountMs();
    size_t events = 0, bytes = 0;
    for (;;) {
        std::shared_ptr<Inbox> inbox;
        {
            std::lock_guard lock(m_Mutex);
            if (!m_bAlive || m_Ready.empty()) {
                m_bScheduled = false;
                return;
            }
            if (events >= kTurnEvents || bytes >= kTurnBytes || getTickCountMs() - start >= kTurnMs) {
                // The rest at the next turn, after the frame and the timers.
                m_pCmdPoster->postToJS([session = shared_from_this()] { session->deliver(); });
                return;
            }
            inbox = std::move(m_Ready.front());
            m_Ready.pop_front();
        }
        size_t taken = 0;
        if (inbox->deliverOne(taken)) {
            ++events;
            bytes += taken;
        }
        inbox->requeue();
    }
}

void JSWebSocketDelegate::Session::end() {
    std::deque<std::shared_ptr<Inbox>> ready;
    {
        std::lock_guard lock(m_Mutex);
        m_bAlive = false;
        ready.swap(m_Ready);
    }
    // Outside the lock: releasing a payload may wake its socket. The inboxes hold the session,
    // so the round must not keep them.
    for (auto& inbox : ready) {
        std::lock_guard lock(inbox->m_Mutex);
        inbox->m_Entries.clear();
    }
}

JSWebSocketDelegate::JSWebSocketDelegate(JSWebSocket* owner, std::weak_ptr<int> token,
                                         IQuarnThreadCmdMgr* target, std::shared_ptr<Session> session,
                                         uint32_t generation)
    : m_pOwner(owner), m_pInbox(std::make_shared<Inbox>()) {
    m_pInbox->m_pOwner = owner;
    m_pInbox->m_Token = std::move(token);
    m_pInbox->m_pCmdPoster = target;
    m_pInbox->m_pSession = std::move(session);
    m_pInbox->m_nContextGeneration = generation;
}

void JSWebSocketDelegate::post(std::function<void(JSWebSocket*)> task, size_t bytes) {
    if (!m_pInbox->m_pCmdPoster || !m_pInbox->m_pSession) return;
    m_pInbox->add({std::move(task), bytes});
}

void JSWebSocketDelegate::onOpen(WebSocket* socket) {
    LOGI("JSWebSocketDelegate::onOpen() this=%p ws=%p", static_cast<void*>(this), static_cast<void*>(socket));
    m_pOwner->m_nCloseTime = 0;
    post([](JSWebSocket* owner) { owner->onSocketOpenCallJSFunction(); });
}

void JSWebSocketDelegate::onMessage(WebSocket*, WebSocket::Payload& payload) {
    const size_t bytes = payload.m_nLength;
    // The payload, and so its place in the socket's backlog, goes with the task.
    auto carried = std::make_shared<WebSocket::Payload>(std::move(payload));
    post([carried](JSWebSocket* owner) { owner->onSocketMessageCallJSFunction(*carried); }, bytes);
}

void JSWebSocketDelegate::onClose(WebSocket* socket) {
    LOGI("JSWebSocketDelegate::onClose()this=%p ws=%p", static_cast<void*>(this), static_cast<void*>(socket));
    // The close time is the delivery's: timegap counts from when script hears of the close.
    post([](JSWebSocket* owner) { owner->onSocketCloseCallJSFunction("error", int64_t(getTickCountMs())); });
}

void JSWebSocketDelegate::onError(WebSocket* socket, int32_t code) {
    LOGW("JSWebSocketDelegate::onError( code=%d )this=%p ws=%p", code, static_cast<void*>(this),
         static_cast<void*>(socket));
    if (m_pOwner->m_nReadyState.load() != 1) return;
    LOGW("JSWebSocketDelegate::onError123( code=%d )this=%p ws=%p", code, static_cast<void*>(this),
         static_cast<void*>(socket));
    post([](JSWebSocket* owner) { owner->onSocketErrorCallJSFunction(); });
}

} // namespace orva
