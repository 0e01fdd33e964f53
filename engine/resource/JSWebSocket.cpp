#include "resource/JSWebSocket.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "resource/WebSocket.h"

#include <cstring>

namespace orva {

// The sockets of one script context, and the session their delegates post through.
struct JSWebSocket::Sockets {
    std::shared_ptr<JSWebSocketDelegate::Session> m_pSession =
        std::make_shared<JSWebSocketDelegate::Session>();
    std::set<JSWebSocket*> m_Live; // JS thread only
};

std::shared_ptr<JSWebSocket::Sockets> JSWebSocket::s_pSockets;

const JSObjClassInfo JSWebSocket::s_ClassInfo =
    JSObjClassInfo::declare("JSWebSocket", &JSObjNode::s_ClassInfo);

JSWebSocket::JSWebSocket(const char* url) {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    if (JCScriptRuntime::s_JSRT) m_pCmdPoster = JCScriptRuntime::s_JSRT->m_pPoster;
    if (!s_pSockets) s_pSockets = std::make_shared<Sockets>();
    m_pSockets = s_pSockets;
    m_pSockets->m_Live.insert(this);
    m_pSocket = std::make_unique<WebSocket>();
    m_pDelegate = std::make_unique<JSWebSocketDelegate>(
        this, getCallbackRef(), m_pCmdPoster, m_pSockets->m_pSession, JSCBindings::contextGeneration());
    LOGI("new JSWebSocket::this=%p deletgate=%p", static_cast<void*>(this),
         static_cast<void*>(m_pDelegate.get()));
    JCMemorySurvey::getInstance()->newClass("webSocket", 1024, this);
    m_nBinaryType = BINARY_UNSET;
    if (url) {
        m_nReadyState = 1;
        m_pSocket->init(m_pDelegate.get(), url);
    } else {
        m_nReadyState = 3;
    }
}

JSWebSocket::~JSWebSocket() {
    LOGI("release JSWebSocket this=%p deletgate=%p", static_cast<void*>(this),
         static_cast<void*>(m_pDelegate.get()));
    if (m_pSockets) m_pSockets->m_Live.erase(this);
    // Its closing handshake goes on off the collector's thread.
    WebSocket::release(std::move(m_pSocket));
    m_pDelegate.reset();
    JCMemorySurvey::getInstance()->releaseClass("webSocket", this);
    m_CallbackRef.reset();
    m_OnOpen.reset();
    m_OnMessage.reset();
    m_OnClose.reset();
    m_OnError.reset();
}

void JSWebSocket::exportJS() {
    auto* c = JSCClass<JSWebSocket>::getInstance();
    c->addConstructor(new JSCConstructor1<JSWebSocket, const char*>());
    c->addProperty("onopen", &JSWebSocket::get_onopen, &JSWebSocket::set_onopen);
    c->addProperty("_onmessage", &JSWebSocket::get_onmessage, &JSWebSocket::set_onmessage);
    c->addProperty("onclose", &JSWebSocket::get_onclose, &JSWebSocket::set_onclose);
    c->addProperty("onerror", &JSWebSocket::get_onerror, &JSWebSocket::set_onerror);
    c->addProperty("binaryType", &JSWebSocket::get_binaryType, &JSWebSocket::set_binaryType);
    c->addProperty("timegap", &JSWebSocket::get_timegap);
    c->addProperty("readyState", &JSWebSocket::get_readyState);
    c->addProperty("bufferedAmount", &JSWebSocket::get_bufferedAmount);
    c->addMethod("close", &JSWebSocket::close);
    c->addMethod("send", &JSWebSocket::send);
    c->exportClass("QuarnWebSocket", nullptr);
    // Runs at the JS thread's exit, before the context and its command target go.
    auto sockets = std::make_shared<Sockets>();
    s_pSockets = sockets;
    getThreadResetFuncList().push_back([sockets] { closeContextSockets(sockets); });
}

void JSWebSocket::closeContextSockets(const std::shared_ptr<Sockets>& sockets) {
    sockets->m_pSession->end();
    // Every connection of the old game closes here, not when a collection gets to it; the
    // engine's end waits for the last of them.
    for (JSWebSocket* socket : sockets->m_Live) {
        WebSocket::release(std::move(socket->m_pSocket));
        socket->m_nReadyState = 3;
    }
    if (s_pSockets == sockets) s_pSockets.reset();
}

const char* JSWebSocket::get_binaryType() const {
    if (m_nBinaryType == BINARY_ARRAYBUFFER) return "arraybuffer";
    if (m_nBinaryType == BINARY_BLOB) return "blob";
    return "";
}

void JSWebSocket::set_binaryType(const char* type) {
    if (!type) return;
    if (std::strcmp(type, "blob") == 0)
        m_nBinaryType = BINARY_BLOB;
    else if (std::strcmp(type, "arraybuffer") == 0)
        m_nBinaryType = BINARY_ARRAYBUFFER;
}

int64_t JSWebSocket::get_bufferedAmount() const {
    return m_pSocket ? m_pSocket->getBufferedAmount() : 0;
}

int64_t JSWebSocket::get_timegap() const {
    const int64_t closed = m_nCloseTime.load();
    if (closed == 0) return 0;
    return int64_t(getTickCountMs()) - closed;
}

void JSWebSocket::close() {
    LOGI("JSWebSocket::close this=%p deletgate=%p", static_cast<void*>(this),
         static_cast<void*>(m_pDelegate.get()));
    if (m_nReadyState.load() != 1 || !m_pSocket) return;
    m_nReadyState = 2;
    m_pSocket->close();
}

void JSWebSocket::send(JSValueRef data) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx) return;
    // A send the socket refuses (too much waiting to be written) fails the connection: the
    // script hears onerror, and bufferedAmount keeps the refused bytes. Once closing the socket
    // only counts what it is given.
    if (JSValueIsString(ctx, data)) {
        JSStringRef string = JSValueToStringCopy(ctx, data, nullptr);
        if (!string) return;
        // Every UTF-16 unit takes a byte of UTF-8 at least: a text longer than a socket can
        // take is refused before it is converted, which needs three times its length.
        const size_t units = JSStringGetLength(string);
        if (units > size_t(kWebSocketMaxSendBytes)) {
            JSStringRelease(string);
            if (m_pSocket) m_pSocket->sendOverLong(units);
            return;
        }
        const std::string text = jsStringToStdString(string);
        JSStringRelease(string);
        if (m_pSocket) m_pSocket->send(text);
        return;
    }
    char* bytes = nullptr;
    int32_t length = 0;
    if (JSBufferArg(data).take(&bytes, &length)) {
        if (m_pSocket) m_pSocket->send(bytes, size_t(length > 0 ? length : 0));
        return;
    }
    LOGW("JSWebSocket::JsSend send不支持的参数!");
}

void JSWebSocket::onSocketOpenCallJSFunction() {
    m_OnOpen.callWithArgs("");
}

void JSWebSocket::onSocketMessageCallJSFunction(WebSocket::Payload& payload) {
    const char* bytes = payload.m_pBytes.get();
    if (!bytes) return;
    JSValueRef value;
    if (payload.m_bBinary) {
        value = createJSArrayBuffer(bytes, int32_t(payload.m_nLength));
    } else {
        // Up to the first zero byte, as the text has always been read.
        value = cstrToJSValue(tls::currentJSContext(), bytes, std::strlen(bytes));
    }
    payload.m_pBytes.reset();
    m_OnMessage.callWithValue(value);
}

void JSWebSocket::onSocketCloseCallJSFunction(const char* reason, int64_t timeMs) {
    m_nCloseTime = timeMs > 0 ? timeMs : 1;
    LOGI("JSWebSocket::onSocketCloseCallJSFunction this=%p", static_cast<void*>(this));
    const int32_t previous = m_nReadyState.exchange(3);
    if (previous == 1) m_OnClose.callWithArgs(reason);
}

void JSWebSocket::onSocketErrorCallJSFunction() {
    const int32_t previous = m_nReadyState.exchange(3);
    if (previous == 1) m_OnError.callWithArgs("error");
}

} // namespace orva
