#include "resource/WebSocket.h"

#include "core/JCLog.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCTime.h"
#include "resource/ClientTlsContexts.h"
#include "resource/JCFileSource.h"
#include "resource/ParsedUri.h"

#include <libwebsockets.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>

namespace orva {

std::atomic<int64_t> gWebSocketMaxMessageSize{int64_t(32) << 20};
std::atomic<int32_t> gWebSocketCloseTimeoutMs{2000};

namespace {

std::atomic<int64_t> s_nSendBacklogProcess{0};
std::atomic<int64_t> s_nBacklogProcess{0};
// Sockets whose service thread runs: each has this share of the process's bound.
std::atomic<int64_t> s_nReadingSockets{0};

int64_t backlogShare() {
    return kWebSocketBacklogProcessBytes / std::max<int64_t>(s_nReadingSockets.load(), 1);
}

constexpr size_t kReceiveBufferSize = 65536;
constexpr const char* kDefaultProtocol = "default-protocol";
constexpr const char* kCaFileName = "ca/cacert.pem";
// Descriptors of one context: its connection and the wake-up pipe, with room to spare. The
// library sizes its tables by this, not by the process's descriptor limit.
constexpr unsigned kContextFdLimit = 16;

// A message buffer this large is a mapping of its own: it grows without a copy, and its memory
// goes back to the system as it goes, where the allocator would keep it for the freeing thread.
constexpr size_t kMappedBytes = size_t(256) << 10;
// ThreadSanitizer follows mmap and munmap but not mremap: a mapping moved under it keeps the
// accesses of whichever socket had the place before, and each move would be reported as a race.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRemapMappings = false;
#else
constexpr bool kRemapMappings = true;
#endif

// What a buffer of at least `capacity` bytes takes.
size_t bufferSize(size_t capacity) {
    if (capacity < kMappedBytes) return capacity;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (capacity + page - 1) / page * page;
}

// Makes r_bytes a buffer of bufferSize(capacity) bytes that starts with its first `length`
// bytes; false (r_bytes unchanged) when out of memory.
bool growBytes(WebSocket::Bytes& r_bytes, size_t length, size_t capacity) {
    const size_t size = bufferSize(capacity);
    if (size < kMappedBytes) {
        WebSocket::Bytes grown(new (std::nothrow) char[size]);
        if (!grown) return false;
        if (length > 0) std::memcpy(grown.get(), r_bytes.get(), length);
        r_bytes = std::move(grown);
        return true;
    }
    const size_t mapped = r_bytes.get_deleter().m_nMapped;
    const bool remap = mapped > 0 && kRemapMappings;
    void* bytes = remap ? mremap(r_bytes.get(), mapped, size, MREMAP_MAYMOVE)
                        : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) return false;
    if (remap)
        r_bytes.release(); // moved, or grown where it was
    else if (length > 0)
        std::memcpy(bytes, r_bytes.get(), length);
    // The old buffer, if not moved, goes as the new one takes its place.
    r_bytes = WebSocket::Bytes(static_cast<char*>(bytes), WebSocketBytesDeleter{size});
    return true;
}

std::mutex& proxyMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}
std::string& proxyText() {
    static std::string s_proxy;
    return s_proxy;
}

// The library formats every log line into one static buffer before it hands the line on, so
// two service threads logging at once race on that buffer whatever the receiving end locks,
// and this version has no log of its own per context. Its lines stay off: every failure also
// reaches the protocol callback, which logs it with the library's reason.
void silenceLibraryLog() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { lws_set_log_level(0, nullptr); });
}

// The library's TLS set-up takes two new OpenSSL data slots each time it runs, which OpenSSL
// never gives back and walks (and sorts) at every free of a TLS context: run at every context,
// each socket would leave the next ones slower and the process bigger. It runs once, in the
// first context, and later contexts are made only once it is done (they use its slots).
lws_context* createContext(lws_context_creation_info& info) {
    static std::atomic<bool> s_bTlsReady{false};
    if (s_bTlsReady.load(std::memory_order_acquire)) return lws_create_context(&info);
    static std::mutex s_mutex;
    std::lock_guard lock(s_mutex);
    if (s_bTlsReady.load(std::memory_order_relaxed)) return lws_create_context(&info);
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    lws_context* context = lws_create_context(&info);
    if (context) s_bTlsReady.store(true, std::memory_order_release);
    return context;
}

// Bytes a host name or a request target may not carry into the handshake's request lines.
bool hasBlankOrControl(const std::string& text) {
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) == 0x7f) return true;
    return false;
}

std::string withoutQuery(const std::string& target) {
    return target.substr(0, target.find_first_of("?#"));
}

// Sockets whose owner let go while their closing handshake went on: deleted here, one after
// the other, as their service threads end (each within its close time-out).
class SocketCloser {
public:
    static SocketCloser& instance() {
        static SocketCloser s_closer;
        return s_closer;
    }
    ~SocketCloser() {
        {
            std::lock_guard lock(m_Mutex);
            m_bStop = true;
            m_Cond.notify_all();
        }
        if (m_Thread.joinable()) m_Thread.join();
    }
    void adopt(std::unique_ptr<WebSocket> socket) {
        std::lock_guard lock(m_Mutex);
        m_Sockets.push_back(std::move(socket));
        if (!m_Thread.joinable()) m_Thread = std::thread([this] { run(); });
        m_Cond.notify_all();
    }
    bool waitIdle(int timeoutMs) {
        std::unique_lock lock(m_Mutex);
        return m_Cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_Sockets.empty() && !m_bBusy; });
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "ws close");
        std::unique_lock lock(m_Mutex);
        for (;;) {
            m_Cond.wait(lock, [this] { return m_bStop || !m_Sockets.empty(); });
            if (m_Sockets.empty()) return;
            std::unique_ptr<WebSocket> socket = std::move(m_Sockets.front());
            m_Sockets.pop_front();
            m_bBusy = true;
            lock.unlock();
            socket.reset(); // joins its service thread
            lock.lock();
            m_bBusy = false;
            m_Cond.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<std::unique_ptr<WebSocket>> m_Sockets;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_Thread;
};

} // namespace

int64_t webSocketSendBacklogProcessBytes() {
    return s_nSendBacklogProcess.load();
}

int64_t webSocketBacklogProcessBytes() {
    return s_nBacklogProcess.load();
}

bool isValidWebSocketProxyText(const std::string& proxy) {
    // host:port only: credentials ('@'), a scheme, blanks or control bytes are refused.
    if (proxy.empty() || proxy.size() > 255) return false;
    size_t colon;
    if (proxy[0] == '[') {
        const size_t close = proxy.find(']');
        if (close == std::string::npos || close < 3 || close + 1 >= proxy.size() || proxy[close + 1] != ':')
            return false;
        for (size_t i = 1; i < close; ++i) {
            const char c = proxy[i];
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        colon = close + 1;
    } else {
        colon = proxy.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        for (size_t i = 0; i < colon; ++i) {
            const char c = proxy[i];
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '.' || c == '-';
            if (!ok) return false;
        }
    }
    const std::string digits = proxy.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    for (const char c : digits)
        if (c < '0' || c > '9') return false;
    const long port = std::strtol(digits.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

bool setWebSocketProxyText(const std::string& proxy) {
    if (!proxy.empty() && !isValidWebSocketProxyText(proxy)) return false;
    std::lock_guard lock(proxyMutex());
    proxyText() = proxy;
    return true;
}

std::string getWebSocketProxyText() {
    std::lock_guard lock(proxyMutex());
    return proxyText();
}

// The protocol callback; reasons arrive on the service thread of the context's socket.
struct WebSocketCallbackWrapper {
    static int onSocketCallback(lws* connection, lws_callback_reasons reason, void*, void* bytes,
                                size_t length) {
        if (reason == LWS_CALLBACK_GET_THREAD_ID)
            return int(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0x7fffffff);
        lws_context* context = connection ? lws_get_context(connection) : nullptr;
        auto* socket = context ? static_cast<WebSocket*>(lws_context_user(context)) : nullptr;
        return socket ? socket->onSocketCallback(connection, int(reason), bytes, length) : 0;
    }
};

bool WebSocketBacklog::isDrained() const {
    return m_nBytes.load() <= kWebSocketBacklogBytes / 2 &&
           m_nMessages.load() <= kWebSocketBacklogMessages / 2 && m_nCharge.load() <= m_nResumeCharge.load();
}

void WebSocketBacklog::release(int64_t bytes) {
    m_nBytes -= bytes;
    m_nMessages -= 1;
    m_nCharge -= bytes + kWebSocketBacklogMessageCost;
    s_nBacklogProcess -= bytes + kWebSocketBacklogMessageCost;
    // One wake-up per pause, once the socket's own messages are down to where it reads again;
    // the service thread resumes reading at its next turn.
    if (!m_bPaused.load() || !isDrained() || !m_bPaused.exchange(false)) return;
    std::lock_guard lock(m_Mutex);
    if (m_pOwner) m_pOwner->wakeService();
}

void WebSocketBytesDeleter::operator()(char* bytes) const {
    if (m_nMapped > 0)
        munmap(bytes, m_nMapped);
    else
        delete[] bytes;
}

WebSocket::BacklogHold::BacklogHold(std::shared_ptr<WebSocketBacklog> backlog, int64_t bytes)
    : m_pBacklog(std::move(backlog)), m_nBytes(bytes) {
    m_pBacklog->m_nBytes += bytes;
    m_pBacklog->m_nMessages += 1;
    m_pBacklog->m_nCharge += bytes + kWebSocketBacklogMessageCost;
    s_nBacklogProcess += bytes + kWebSocketBacklogMessageCost;
}

WebSocket::BacklogHold::BacklogHold(BacklogHold&& other) noexcept
    : m_pBacklog(std::move(other.m_pBacklog)), m_nBytes(other.m_nBytes) {
    other.m_pBacklog.reset();
}

WebSocket::BacklogHold& WebSocket::BacklogHold::operator=(BacklogHold&& other) noexcept {
    if (this != &other) {
        reset();
        m_pBacklog = std::move(other.m_pBacklog);
        m_nBytes = other.m_nBytes;
        other.m_pBacklog.reset();
    }
    return *this;
}

void WebSocket::BacklogHold::reset() {
    if (!m_pBacklog) return;
    std::shared_ptr<WebSocketBacklog> backlog = std::move(m_pBacklog);
    m_pBacklog.reset();
    backlog->release(m_nBytes);
}

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
    {
        std::lock_guard lock(m_pBacklog->m_Mutex);
        m_pBacklog->m_pOwner = nullptr;
    }
    close();
    if (m_pThreadData) {
        // After close() the thread ends by itself, its closing handshake within the time-out.
        wakeService();
        if (m_pThreadData->m_Thread.joinable()) m_pThreadData->m_Thread.join();
        m_pThreadData.reset();
    }
}

bool WebSocket::init(Delegate* delegate, const std::string& url, const std::vector<std::string>* protocols) {
    silenceLibraryLog();
    m_pDelegate = delegate;
    const ParsedUri uri = parseUri(url);
    m_strPath = uri.m_strRequestTarget.empty() ? "/" : uri.m_strRequestTarget;
    m_strHost = uri.m_strHostName;
    m_nPort = uri.m_nPort != 0 ? uri.m_nPort : (uri.m_bSecure ? 443 : 80);
    // The authority without user:password, which a browser never sends either.
    m_strOrigin = uri.m_strHost;
    if (uri.m_nPort != 0) m_strOrigin += ":" + std::to_string(uri.m_nPort);
    m_nTlsFlags = uri.m_bSecure ? LCCSCF_USE_SSL : 0;
    LOGI("WebSocket::init m_host: %s, m_port: %d, m_path: %s", m_strHost.c_str(), m_nPort,
         withoutQuery(m_strPath).c_str());
    // Blanks or line breaks would end the handshake's request line or header early.
    if (hasBlankOrControl(m_strHost) || hasBlankOrControl(m_strPath)) {
        LOGW("WebSocket::init: a URL with blanks or control characters is refused");
        m_strHost.clear();
    }

    if (protocols && !protocols->empty())
        m_vProtocolNames = *protocols;
    else
        m_vProtocolNames = {kDefaultProtocol};
    m_pProtocols = std::make_unique<lws_protocols[]>(m_vProtocolNames.size() + 1);
    for (size_t i = 0; i < m_vProtocolNames.size(); ++i) {
        lws_protocols& p = m_pProtocols[i];
        std::memset(&p, 0, sizeof p);
        p.name = m_vProtocolNames[i].c_str();
        p.callback = &WebSocketCallbackWrapper::onSocketCallback;
        p.per_session_data_size = 0;
        p.rx_buffer_size = kReceiveBufferSize;
    }
    std::memset(&m_pProtocols[m_vProtocolNames.size()], 0, sizeof(lws_protocols));

    m_strProxy = getWebSocketProxyText();
    m_strCaPath = runtimeGlobals().resourceRoot + kCaFileName;
    JCFileSource* source = runtimeGlobals().fileSource;
    m_strCaFile = source && source->isFileExist(kCaFileName) ? m_strCaPath : std::string();

    {
        std::lock_guard lock(m_pBacklog->m_Mutex);
        m_pBacklog->m_pOwner = this;
    }
    m_pThreadData = std::make_unique<WebSocketThreadData>();
    m_pThreadData->m_pOwner = this;
    m_bServiceEnded = false;
    s_nReadingSockets += 1;
    m_pThreadData->m_Thread = std::thread([this] { run(); });
    return true;
}

void WebSocket::run() {
    pthread_setname_np(pthread_self(), "websocket");
    connect();
    while (!m_pThreadData->m_bStop) {
        if (service()) break;
    }
    destroyContext();
    dropPartial();
    s_nReadingSockets -= 1;
    endSendQueue();
    // A connection that failed before the library served it has no protocol to destroy.
    if (m_nReadyState.load() == CLOSING && !m_bCloseReported) postEvent(EventKind::Close);
    onThreadEnd();
    m_bServiceEnded = true;
}

bool WebSocket::createVhost() {
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = m_pProtocols.get();
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    if (isSecure()) {
        if (!m_strCaFile.empty()) {
            LOGI("find ca file in [%s]", m_strCaFile.c_str());
        } else {
            // The system's trust stays; no setting turns the checks off.
            LOGI("can not find ca file in [%s]", m_strCaPath.c_str());
        }
    }
    // Also for ws://: the library would otherwise make (and leak) a context of its own.
    m_pTlsContext = makeClientTlsContext(m_strCaFile);
    if (!m_pTlsContext) return false;
    info.provided_client_ssl_ctx = m_pTlsContext;
    m_pVhost = lws_create_vhost(m_pContext, &info);
    return m_pVhost != nullptr;
}

void WebSocket::connect() {
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = m_pProtocols.get();
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.user = this;
    info.fd_limit_per_thread = kContextFdLimit;
    lws_context* context = createContext(info);
    {
        std::lock_guard lock(m_ContextMutex);
        m_pContext = context;
    }
    if (!context) {
        // Fails as a refused connection does, or the socket would stay connecting for good.
        LOGE("WebSocket::connect: lws_create_context failed");
        failConnecting();
        return;
    }
    if (!createVhost()) {
        LOGE("WebSocket::connect: lws_create_vhost failed");
        failConnecting();
        return;
    }
    if (!m_strProxy.empty() && lws_set_proxy(m_pVhost, m_strProxy.c_str()) != 0)
        LOGW("WebSocket::connect: lws_set_proxy refused the proxy");
    if (m_bCloseRequested) return;
    if (m_strHost.empty()) {
        // Nothing to connect to: the connection fails as a refused one does.
        failConnecting();
        return;
    }
    lws_client_connect_info ci;
    std::memset(&ci, 0, sizeof ci);
    ci.context = context;
    ci.vhost = m_pVhost;
    ci.address = m_strHost.c_str();
    ci.port = m_nPort;
    ci.ssl_connection = m_nTlsFlags;
    ci.path = m_strPath.c_str();
    ci.host = m_strHost.c_str();
    ci.origin = m_strOrigin.c_str();
    ci.protocol = nullptr;
    ci.ietf_version_or_minus_one = -1;
    ci.pwsi = &m_pConnection;
    if (!lws_client_connect_via_info(&ci)) {
        m_pConnection = nullptr;
        failConnecting();
    }
}

void WebSocket::failConnecting() {
    // Only from connecting: a close from the creating thread may have come first.
    int32_t connecting = CONNECTING;
    if (!m_nReadyState.compare_exchange_strong(connecting, CLOSING)) return;
    postEvent(EventKind::Error);
    // From a library time-out the service call would go on to wait with nothing left to
    // watch; woken, the service loop sees the state and ends.
    wakeService();
}

bool WebSocket::service() {
    if (m_bSendOverflow && m_nReadyState.load() == CLOSING && !m_bCloseReported && m_pContext) {
        // A browser fails the connection when its send buffer is full: no closing handshake
        // (the server does not read), the queue goes with the context.
        LOGW("WebSocket: too many bytes waiting to be written, connection failed");
        postEvent(EventKind::Error);
        return true;
    }
    const int32_t state = m_nReadyState.load();
    if (state == CLOSING || state == CLOSED || m_bCloseRequested) {
        // A client close of an open connection sends its close frame first and waits for the
        // answer, up to the time-out.
        if (m_bCloseRequested && m_pConnection && m_bEstablished && !m_bCloseTimedOut) {
            const int32_t timeoutMs = std::max<int32_t>(gWebSocketCloseTimeoutMs.load(), 1);
            if (!m_bClosingSent) {
                m_bClosingSent = true;
                m_nCloseDeadlineMs = int64_t(getTickCountMs()) + timeoutMs;
                lws_set_timer_usecs(m_pConnection, lws_usec_t(timeoutMs) * LWS_US_PER_MS);
                lws_callback_on_writable(m_pConnection);
            }
            if (int64_t(getTickCountMs()) >= m_nCloseDeadlineMs) m_bCloseTimedOut = true;
            if (m_bCloseTimedOut) {
                LOGI("WebSocket: the closing handshake timed out, connection cut");
                return true;
            }
            lws_service(m_pContext, 0);
            return false;
        }
        return true;
    }
    if (!m_pContext) {
        // No context, so nothing will ever happen: wait for the close.
        std::unique_lock lock(m_ContextMutex);
        m_ContextCond.wait(lock,
                           [this] { return m_bCloseRequested.load() || m_pThreadData->m_bStop.load(); });
        return true;
    }
    resumeReadingIfDrained();
    lws_service(m_pContext, 0);
    return false;
}

void WebSocket::pauseReadingIfFull(lws* connection) {
    if (m_bReadingPaused) return;
    WebSocketBacklog& backlog = *m_pBacklog;
    const int64_t share = backlogShare();
    const int64_t charge = backlog.m_nCharge.load();
    const bool over = backlog.m_nBytes.load() > kWebSocketBacklogBytes ||
                      backlog.m_nMessages.load() >= kWebSocketBacklogMessages || charge > share ||
                      s_nBacklogProcess.load() > kWebSocketBacklogProcessBytes;
    if (!over) return;
    // Half of what it could hold, fixed now so that the release that gets there and this
    // thread agree on it. Stopped by the process's bound, a socket reads again once it has
    // let go of half of what it holds: past the bound, what the process holds does not grow.
    backlog.m_nResumeCharge = std::min(share, charge) / 2;
    m_bReadingPaused = true;
    // Set before the service loop's next look at the backlog: a release after this wakes it.
    backlog.m_bPaused = true;
    lws_rx_flow_control(connection, 0);
}

void WebSocket::resumeReadingIfDrained() {
    if (!m_bReadingPaused) return;
    if (!m_pBacklog->isDrained()) {
        // Waits for the release that drains it; the flag again, then one more look, so that
        // release cannot come unseen in between.
        m_pBacklog->m_bPaused = true;
        if (!m_pBacklog->isDrained()) return;
    }
    m_bReadingPaused = false;
    m_pBacklog->m_bPaused = false;
    // Outside a callback of the connection, so the change applies at once.
    if (m_pConnection)
        lws_rx_flow_control(m_pConnection, LWS_RXFLOW_REASON_APPLIES_ENABLE | LWS_RXFLOW_REASON_USER_BOOL |
                                               LWS_RXFLOW_REASON_FLAG_PROCESS_NOW);
}

bool WebSocket::reservePartial(size_t needed) {
    if (needed <= m_nPartialCapacity) return true;
    // Doubling: many small frames grow it a few times only; never past the cap.
    const size_t most = size_t(std::max<int64_t>(gWebSocketMaxMessageSize.load(), 0)) + 1;
    const size_t capacity = bufferSize(std::max(needed, std::min(m_nPartialCapacity * 2, most)));
    const int64_t growth = int64_t(capacity - m_nPartialCapacity);
    // One read of the library's passes, as a message that arrives whole does.
    const bool oneRead = capacity <= kReceiveBufferSize + 1;
    // Checked and taken at once: sockets on other threads cannot pass the bound together.
    int64_t process = s_nBacklogProcess.load();
    do {
        if (process + growth > kWebSocketBacklogProcessBytes && !oneRead) {
            LOGE("WebSocket: the messages being received would pass the bound of %lld bytes, connection "
                 "closed",
                 static_cast<long long>(kWebSocketBacklogProcessBytes));
            return false;
        }
    } while (!s_nBacklogProcess.compare_exchange_weak(process, process + growth));
    if (!growBytes(m_pPartial, m_nPartialLength, capacity)) {
        s_nBacklogProcess -= growth;
        LOGE("WebSocket: out of memory for a message of %zu bytes", needed - 1);
        return false;
    }
    m_nPartialCapacity = capacity;
    return true;
}

void WebSocket::dropPartial() {
    s_nBacklogProcess -= int64_t(m_nPartialCapacity);
    m_pPartial.reset();
    m_nPartialLength = m_nPartialCapacity = 0;
}

void WebSocket::failTooLarge(lws* connection) {
    dropPartial();
    m_bInMessage = false;
    m_bTooLarge = true;
    lws_callback_on_writable(connection);
}

void WebSocket::destroyContext() {
    lws_context* context;
    {
        std::lock_guard lock(m_ContextMutex);
        context = m_pContext;
        m_pContext = nullptr;
    }
    m_pConnection = nullptr;
    if (context) lws_context_destroy(context);
    m_pVhost = nullptr;
    freeClientTlsContext(m_pTlsContext);
    m_pTlsContext = nullptr;
}

void WebSocket::wakeService() {
    std::lock_guard lock(m_ContextMutex);
    if (m_pContext) lws_cancel_service(m_pContext);
    m_ContextCond.notify_all();
}

int WebSocket::onSocketCallback(lws* connection, int reason, void* bytes, size_t length) {
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        m_pConnection = nullptr;
        LOGW("WebSocket: connection failed: %s", bytes ? static_cast<const char*>(bytes) : "");
        failConnecting();
        break;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        m_bEstablished = true;
        int32_t connecting = CONNECTING;
        if (!m_nReadyState.compare_exchange_strong(connecting, OPEN)) break;
        postEvent(EventKind::Open);
        lws_callback_on_writable(connection);
        break;
    }
    case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
        // Gone before the upgrade (the library's handshake time-out, or a server that hung up
        // without answering): the connection failed, or it would stay connecting for good.
        m_pConnection = nullptr;
        failConnecting();
        break;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
        m_pConnection = nullptr;
        m_bEstablished = false;
        m_pThreadData->m_bStop = true;
        if (m_nReadyState.exchange(CLOSED) != CLOSED) postEvent(EventKind::Close);
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        // Never -1 here: closing from inside the library's frame parsing lets it go on with
        // the freed connection. A message over the cap closes from the writable notice.
        onReceive(connection, bytes, length);
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return onWriteable(connection);
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
        // Woken by send(): the queue goes out at the next writable notice.
        if (!m_pConnection || !m_bEstablished) break;
        bool pending;
        {
            std::lock_guard lock(m_pThreadData->m_SendMutex);
            pending = !m_pThreadData->m_SendQueue.empty();
        }
        if (pending) lws_callback_on_writable(m_pConnection);
        break;
    }
    case LWS_CALLBACK_TIMER:
        if (m_bCloseRequested) m_bCloseTimedOut = true;
        break;
    case LWS_CALLBACK_PROTOCOL_DESTROY: {
        if (m_nReadyState.load() == CONNECTING)
            failConnecting();
        else if (m_nReadyState.load() == CLOSING && !m_bCloseReported)
            postEvent(EventKind::Close);
        break;
    }
    default:
        break;
    }
    return 0;
}

void WebSocket::onReceive(lws* connection, const void* bytes, size_t length) {
    // The connection is closing for a message over a bound; what still comes is dropped.
    if (m_bTooLarge) return;
    const bool binary = lws_frame_is_binary(connection) != 0;
    const size_t remaining = lws_remaining_packet_payload(connection);
    const bool last = lws_is_final_fragment(connection) && remaining == 0;
    if (m_bInMessage && binary != m_bPartialBinary && m_nPartialLength > 0)
        LOGE("warn:difference frame type\xA3\xA1");
    m_bPartialBinary = binary;
    // The message's size as far as it is known: the frames so far, this piece, and the rest of
    // this frame, which its header told.
    const int64_t known = int64_t(m_nPartialLength) + int64_t(length) + int64_t(remaining);
    const int64_t cap = gWebSocketMaxMessageSize.load();
    if (known > cap) {
        LOGE("WebSocket: a message of more than %lld bytes, connection closed", static_cast<long long>(cap));
        failTooLarge(connection);
        return;
    }
    const size_t total = m_nPartialLength + length;
    const bool joined = !last || m_nPartialLength > 0;
    if (joined) {
        // Joined in a buffer of its own, room for this frame's end taken at once.
        if (!reservePartial(size_t(known) + 1)) {
            failTooLarge(connection);
            return;
        }
        if (length > 0) std::memcpy(m_pPartial.get() + m_nPartialLength, bytes, length);
        m_nPartialLength = total;
        if (!last) {
            m_bInMessage = true;
            return;
        }
    }
    m_bInMessage = false;
    // An empty message brings nothing.
    if (total == 0) {
        dropPartial();
        return;
    }
    Payload payload;
    int64_t held = int64_t(total);
    if (joined) {
        // The buffer becomes the message's: it counts toward the bound as it is.
        held = int64_t(m_nPartialCapacity) - 1;
        payload.m_pBytes = std::move(m_pPartial);
        dropPartial();
    } else {
        payload.m_pBytes.reset(new (std::nothrow) char[total + 1]);
        if (!payload.m_pBytes) {
            LOGE("WebSocket: out of memory for a message of %zu bytes", total);
            return;
        }
        std::memcpy(payload.m_pBytes.get(), bytes, length);
    }
    payload.m_pBytes[total] = 0;
    payload.m_nLength = total;
    payload.m_bBinary = binary;
    payload.m_Hold = BacklogHold(m_pBacklog, held);
    postEvent(EventKind::Message, std::move(payload));
    pauseReadingIfFull(connection);
}

int WebSocket::onWriteable(lws* connection) {
    const bool holding = settleInFlight(connection);
    // What was sent before close() goes out ahead of the close frame (the closing time-out
    // bounds the wait for a server that does not read).
    if (m_bCloseRequested && (m_bTooLarge || (!holding && sendQueueEmpty()))) {
        lws_close_reason(connection, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
    }
    if (m_bTooLarge) {
        static const char kReason[] = "message too large";
        lws_close_reason(connection, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kReason)), sizeof kReason - 1);
        return -1;
    }
    // One write per writable notice; the library finishes a partly sent message itself
    // (from a copy of its rest) before the next notice.
    bool more = false;
    {
        std::lock_guard lock(m_pThreadData->m_SendMutex);
        WebSocketThreadData& data = *m_pThreadData;
        auto& queue = data.m_SendQueue;
        if (!queue.empty()) {
            WebSocketThreadData::Message& message = queue.front();
            const size_t length = message.m_vBytes.size() - LWS_PRE;
            const int written = lws_write(connection, message.m_vBytes.data() + LWS_PRE, length,
                                          message.m_nKind == 0 ? LWS_WRITE_TEXT : LWS_WRITE_BINARY);
            if (written < 0) {
                // The connection is broken; it closes and reports its close.
                LOGE("WebSocket::onSocketCallback libwebsocket_write error! ");
                return -1;
            }
            if (written > 0 || length == 0) {
                // Its share of the bounds stays until the library has let go of its copy too.
                data.m_nInFlightCharge += int64_t(length) + kWebSocketSendMessageCost;
                data.m_nInFlightBytes += int64_t(length);
                queue.pop_front();
            }
            more = !queue.empty();
        }
    }
    if (settleInFlight(connection) || more || m_bCloseRequested) lws_callback_on_writable(connection);
    return 0;
}

bool WebSocket::sendQueueEmpty() {
    std::lock_guard lock(m_pThreadData->m_SendMutex);
    return m_pThreadData->m_SendQueue.empty();
}

bool WebSocket::settleInFlight(lws* connection) {
    std::lock_guard lock(m_pThreadData->m_SendMutex);
    WebSocketThreadData& data = *m_pThreadData;
    if (lws_partial_buffered(connection)) return data.m_nInFlightCharge > 0;
    data.m_nSendCharge -= data.m_nInFlightCharge;
    s_nSendBacklogProcess -= data.m_nInFlightCharge;
    m_nBufferedAmount -= data.m_nInFlightBytes;
    data.m_nInFlightCharge = data.m_nInFlightBytes = 0;
    return false;
}

void WebSocket::endSendQueue() {
    std::deque<WebSocketThreadData::Message> dropped;
    {
        std::lock_guard lock(m_pThreadData->m_SendMutex);
        WebSocketThreadData& data = *m_pThreadData;
        data.m_bSendEnded = true;
        s_nSendBacklogProcess -= data.m_nSendCharge;
        data.m_nSendCharge = data.m_nInFlightCharge = data.m_nInFlightBytes = 0;
        dropped.swap(data.m_SendQueue);
    }
}

void WebSocket::postEvent(EventKind kind) {
    postEvent(kind, Payload());
}

void WebSocket::postEvent(EventKind kind, Payload payload) {
    if (kind == EventKind::Close) {
        m_bCloseReported = true;
        // A failed connection ends closed too, not closing.
        m_nReadyState = CLOSED;
    }
    Event event;
    event.m_Kind = kind;
    event.m_Payload = std::move(payload);
    std::lock_guard lock(m_pThreadData->m_EventMutex);
    dispatchEvent(event);
}

void WebSocket::dispatchEvent(Event& event) {
    if (!m_pDelegate) return;
    switch (event.m_Kind) {
    case EventKind::Open:
        m_pDelegate->onOpen(this);
        break;
    case EventKind::Message:
        m_pDelegate->onMessage(this, event.m_Payload);
        break;
    case EventKind::Error:
        m_pDelegate->onError(this, 1);
        break;
    case EventKind::Close:
        m_pDelegate->onClose(this);
        break;
    }
}

void WebSocket::release(std::unique_ptr<WebSocket> socket) {
    if (!socket) return;
    socket->setDelegate(nullptr);
    socket->close();
    if (socket->hasServiceEnded()) return; // the join costs nothing
    SocketCloser::instance().adopt(std::move(socket));
}

bool WebSocket::waitForReleased(int timeoutMs) {
    return SocketCloser::instance().waitIdle(timeoutMs);
}

void WebSocket::setDelegate(Delegate* delegate) {
    if (!m_pThreadData) {
        m_pDelegate = delegate;
        return;
    }
    std::lock_guard lock(m_pThreadData->m_EventMutex);
    m_pDelegate = delegate;
}

bool WebSocket::send(const std::string& text) {
    return send(text.data(), text.size(), 0);
}

bool WebSocket::send(const void* bytes, size_t length) {
    return send(bytes, length, 1);
}

bool WebSocket::sendOverLong(size_t length) {
    // Refused by the socket's own bound before the bytes would be read.
    return send(nullptr, std::max(length, size_t(kWebSocketMaxSendBytes) + 1), 0);
}

bool WebSocket::send(const void* bytes, size_t length, int32_t kind) {
    const int32_t state = m_nReadyState.load();
    if (state == CONNECTING || !m_pThreadData) return true;
    if (state != OPEN) {
        // As a browser counts what is sent once closing: it never goes.
        m_nBufferedAmount += int64_t(length);
        return true;
    }
    const int64_t charge = int64_t(length) + kWebSocketSendMessageCost;
    bool refused;
    {
        std::lock_guard lock(m_pThreadData->m_SendMutex);
        WebSocketThreadData& data = *m_pThreadData;
        if (data.m_bSendEnded) return true;
        m_nBufferedAmount += int64_t(length);
        refused = data.m_nSendCharge + charge > kWebSocketSendBacklogBytes;
        if (!refused) {
            // Taken before the check: sockets on other threads cannot pass the bound together.
            const int64_t process = s_nSendBacklogProcess.fetch_add(charge) + charge;
            refused = process > kWebSocketSendBacklogProcessBytes;
            if (refused)
                s_nSendBacklogProcess -= charge;
            else
                data.m_nSendCharge += charge;
        }
    }
    if (refused) {
        m_bSendOverflow = true;
        int32_t open = OPEN;
        m_nReadyState.compare_exchange_strong(open, CLOSING);
        wakeService();
        return false;
    }
    // Copied outside the lock: a big message does not hold the service thread's writes.
    WebSocketThreadData::Message message;
    message.m_nKind = kind;
    message.m_vBytes.resize(LWS_PRE + length);
    if (length > 0) std::memcpy(message.m_vBytes.data() + LWS_PRE, bytes, length);
    {
        std::lock_guard lock(m_pThreadData->m_SendMutex);
        if (m_pThreadData->m_bSendEnded) return true;
        m_pThreadData->m_SendQueue.push_back(std::move(message));
    }
    wakeService();
    return true;
}

void WebSocket::close() {
    int32_t state = m_nReadyState.load();
    if (state == CLOSING || state == CLOSED) return;
    // Asked for before the state says closed: a service thread that saw it closed without the
    // request would cut the connection, the sends still queued and no close frame sent.
    m_bCloseRequested = true;
    do {
        if (state == CLOSING || state == CLOSED) return;
    } while (!m_nReadyState.compare_exchange_weak(state, CLOSED));
    LOGI("websocket connection closed by client");
    // The service thread does the closing handshake; nothing here waits on the network.
    if (m_pThreadData) wakeService();
    Delegate* delegate;
    if (m_pThreadData) {
        std::lock_guard lock(m_pThreadData->m_EventMutex);
        delegate = m_pDelegate;
    } else {
        delegate = m_pDelegate;
    }
    if (delegate) delegate->onClose(this);
}

} // namespace orva
