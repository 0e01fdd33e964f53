#include "resource/JSWebSocketDelegate.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/bindings/JSCBindings.h"
#include "resource/JSWebSocket.h"

#include <utility>

namespace orva {

JSWebSocketDelegate::JSWebSocketDelegate(JSWebSocket* owner, std::weak_ptr<int> token,
                                         IQuarnThreadCmdMgr* target, std::shared_ptr<Session> session,
                                         uint32_t generation)
    : m_pOwner(owner), m_Token(std::move(token)), m_pCmdPoster(target), m_pSession(std::move(session)),
      m_nContextGeneration(generation) {}

void JSWebSocketDelegate::post(std::function<void(JSWebSocket*)> task) {
    if (!m_pCmdPoster || !m_pSession) return;
    JSWebSocket* owner = m_pOwner;
    std::weak_ptr<int> token = m_Token;
    const uint32_t generation = m_nContextGeneration;
    auto run = [owner, token, generation, task = std::move(task)] {
        // An object of an ended context may outlive it; its handlers belong to a released
        // context and must not be called.
        if (token.expired() || !tls::currentJSContext() || generation != JSCBindings::contextGeneration())
            return;
        task(owner);
    };
    // Under the lock: the context cannot end between the check and the post.
    std::lock_guard lock(m_pSession->m_Mutex);
    if (m_pSession->m_bAlive) m_pCmdPoster->postToJS(std::move(run));
}

void JSWebSocketDelegate::onOpen(WebSocket* socket) {
    LOGI("JSWebSocketDelegate::onOpen() this=%p ws=%p", static_cast<void*>(this), static_cast<void*>(socket));
    m_pOwner->m_nCloseTime = 0;
    post([](JSWebSocket* owner) { owner->onSocketOpenCallJSFunction(); });
}

void JSWebSocketDelegate::onMessage(WebSocket*, WebSocket::Payload& payload) {
    auto carried = std::make_shared<WebSocket::Payload>(std::move(payload));
    post([carried](JSWebSocket* owner) { owner->onSocketMessageCallJSFunction(*carried); });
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
