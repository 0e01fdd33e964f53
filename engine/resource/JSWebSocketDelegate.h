// JSWebSocketDelegate: the bridge from a WebSocket's service thread to the JS thread for one
// JSWebSocket. Each event becomes one task posted to the JS thread through the script
// runtime's command target; a task does nothing (besides releasing what it carries) once its
// object is gone or its script context has ended, and nothing is posted at all after that
// context's end. It never waits for the JS thread.
#pragma once

#include "resource/WebSocket.h"

#include <cstdint>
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

    JSWebSocketDelegate(JSWebSocket* owner, std::weak_ptr<int> token, IQuarnThreadCmdMgr* target,
                        std::shared_ptr<Session> session, uint32_t generation);

    void onOpen(WebSocket* socket) override;
    void onMessage(WebSocket* socket, WebSocket::Payload& payload) override;
    void onClose(WebSocket* socket) override;
    void onError(WebSocket* socket, int32_t code) override;

private:
    // Runs task on the JS thread with the owner, while the owner and its context live.
    void post(std::function<void(JSWebSocket*)> task);

    JSWebSocket* m_pOwner;
    std::weak_ptr<int> m_Token;
    IQuarnThreadCmdMgr* m_pCmdPoster;
    std::shared_ptr<Session> m_pSession;
    uint32_t m_nContextGeneration;
};

} // namespace orva
