// JSWebSocketDelegate: the bridge from a WebSocket's service thread to the JS thread for one
// JSWebSocket. Events wait in the delegate's inbox, in order, and a message counts in its
// socket's backlog until delivered, which holds the server back. The sockets of one script
// context share one delivery task per turn of the JS thread's loop: it serves the inboxes in
// turn, one event each, until the turn's allowance (events, bytes, time) is spent, so however
// many sockets flood, timers and frames keep their pace and every socket still delivers, in
// order. Nothing is delivered (what waits is released) once the object is gone or its script
// context has ended, and nothing is posted at all after that context's end. It never waits for
// the JS thread.
#pragma once

#include "resource/WebSocket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orva {

class IQuarnThreadCmdMgr;
class JSWebSocket;

class JSWebSocketDelegate : public WebSocket::Delegate {
public:
    struct Inbox;

    // Delivered per JS-thread turn across all sockets of a context at most: this many events,
    // events until this many bytes, or events until this many milliseconds went by (at least
    // one event a turn).
    static constexpr size_t kTurnEvents = 1024;
    static constexpr size_t kTurnBytes = size_t(1) << 20;
    static constexpr double kTurnMs = 8;

    // One per script context: the round of inboxes with events waiting, served by one task at
    // a time; ended on the JS thread as the context goes.
    struct Session : std::enable_shared_from_this<Session> {
        std::mutex m_Mutex;
        bool m_bAlive = true;
        std::deque<std::shared_ptr<Inbox>> m_Ready; // each inbox once, in the order they came
        bool m_bScheduled = false;                  // a delivery task is posted or running
        IQuarnThreadCmdMgr* m_pCmdPoster = nullptr;

        // Inboxes call it with their own lock held (inbox before session, always).
        void enqueue(std::shared_ptr<Inbox> inbox, IQuarnThreadCmdMgr* poster);
        // On the JS thread: one turn's share, then the rest at the next turn.
        void deliver();
        // Nothing runs again; what waits is released.
        void end();
    };

    JSWebSocketDelegate(JSWebSocket* owner, std::weak_ptr<int> token, IQuarnThreadCmdMgr* target,
                        std::shared_ptr<Session> session, uint32_t generation);

    void onOpen(WebSocket* socket) override;
    void onMessage(WebSocket* socket, WebSocket::Payload& payload) override;
    void onClose(WebSocket* socket) override;
    void onError(WebSocket* socket, int32_t code) override;

private:
    // Queues task to run on the JS thread with the owner, while the owner and its context live.
    void post(std::function<void(JSWebSocket*)> task, size_t bytes = 0);

    JSWebSocket* m_pOwner;
    std::shared_ptr<Inbox> m_pInbox;
};

} // namespace orva
