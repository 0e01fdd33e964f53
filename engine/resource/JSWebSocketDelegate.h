// JSWebSocketDelegate: the bridge from a WebSocket's service thread to the JS thread for one
// JSWebSocket. Events wait in the delegate's inbox, in order, and one task at a time posted to
// the JS thread through the script runtime's command target delivers them, a bounded batch per
// turn, so a flood of messages leaves the frames their time; a message counts in its socket's
// backlog until delivered, which holds the server back. Nothing is delivered (what waits is
// released) once the object is gone or its script context has ended, and nothing is posted at
// all after that context's end. It never waits for the JS thread.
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
    // One per script context: ended on the JS thread as the context goes.
    struct Session {
        std::mutex m_Mutex;
        bool m_bAlive = true;
    };

    // Delivered per JS-thread turn and socket at most: this many events, or events until this
    // many bytes (at least one event).
    static constexpr size_t kBatchEvents = 1024;
    static constexpr size_t kBatchBytes = size_t(1) << 20;

    JSWebSocketDelegate(JSWebSocket* owner, std::weak_ptr<int> token, IQuarnThreadCmdMgr* target,
                        std::shared_ptr<Session> session, uint32_t generation);

    void onOpen(WebSocket* socket) override;
    void onMessage(WebSocket* socket, WebSocket::Payload& payload) override;
    void onClose(WebSocket* socket) override;
    void onError(WebSocket* socket, int32_t code) override;

private:
    struct Inbox;
    // Queues task to run on the JS thread with the owner, while the owner and its context live.
    void post(std::function<void(JSWebSocket*)> task, size_t bytes = 0);

    JSWebSocket* m_pOwner;
    std::shared_ptr<Inbox> m_pInbox;
};

} // namespace orva
