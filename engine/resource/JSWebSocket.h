// JSWebSocket: the native object behind the script class "QuarnWebSocket", on which the
// script library builds the browser-like WebSocket. It owns one WebSocket connection and its
// JSWebSocketDelegate, which turns the connection's events into calls of the script's
// handlers (onopen, _onmessage, onclose, onerror) on the JS thread. At most one of onclose
// and onerror is called in a socket's life. When its script context ends (a reload, the
// engine's stop) every socket of that context is closed without events; nothing on the JS
// thread waits for a closing handshake (the engine's end waits for the last one, bounded).
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "resource/JSWebSocketDelegate.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

namespace orva {

class IQuarnThreadCmdMgr;
class WebSocket;

class JSWebSocket : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;
    enum BinaryType : int32_t { BINARY_UNSET = 0, BINARY_BLOB = 1, BINARY_ARRAYBUFFER = 2 };

    explicit JSWebSocket(const char* url);
    ~JSWebSocket() override;

    // Registers "QuarnWebSocket" in the current context.
    static void exportJS();

    JSValueRef get_onopen() const { return m_OnOpen.getValue(); }
    JSValueRef get_onmessage() const { return m_OnMessage.getValue(); }
    JSValueRef get_onclose() const { return m_OnClose.getValue(); }
    JSValueRef get_onerror() const { return m_OnError.getValue(); }
    void set_onopen(JSValueRef value) { m_OnOpen.set(this, value); }
    void set_onmessage(JSValueRef value) { m_OnMessage.set(this, value); }
    void set_onclose(JSValueRef value) { m_OnClose.set(this, value); }
    void set_onerror(JSValueRef value) { m_OnError.set(this, value); }
    const char* get_binaryType() const;
    void set_binaryType(const char* type);
    int64_t get_timegap() const;
    int32_t get_readyState() const { return m_nReadyState.load(); }
    // Bytes sent and not yet on the network, as a browser's WebSocket tells them.
    int64_t get_bufferedAmount() const;

    void close();
    void send(JSValueRef data);

    // JS-thread deliveries of the delegate's tasks.
    void onSocketOpenCallJSFunction();
    void onSocketMessageCallJSFunction(WebSocket::Payload& payload);
    void onSocketCloseCallJSFunction(const char* reason, int64_t timeMs);
    void onSocketErrorCallJSFunction();

    // Read by the delegate on the service thread.
    std::atomic<int32_t> m_nReadyState{3};
    std::atomic<int64_t> m_nCloseTime{0}; // getTickCountMs of the last close notice, 0 = none

private:
    struct Sockets;
    // Closes the sockets of the context that is ending, quietly.
    static void closeContextSockets(const std::shared_ptr<Sockets>& sockets);
    static std::shared_ptr<Sockets> s_pSockets;

    JSValueHandle m_OnOpen;    // id 0
    JSValueHandle m_OnMessage; // id 1
    JSValueHandle m_OnClose;   // id 2
    JSValueHandle m_OnError;   // id 3
    std::unique_ptr<WebSocket> m_pSocket;
    std::unique_ptr<JSWebSocketDelegate> m_pDelegate;
    int32_t m_nBinaryType = BINARY_UNSET;
    IQuarnThreadCmdMgr* m_pCmdPoster = nullptr;
    std::shared_ptr<Sockets> m_pSockets;
};

} // namespace orva
