// WebSocket: one client WebSocket connection (ws or wss) over libwebsockets, with a service
// thread of its own. The creating thread (the JS thread) parses the URL (parseUri), queues
// outgoing text and binary messages and closes; the service thread connects, writes the
// queue, joins the frames of each incoming message and hands four kinds of events (open,
// message, error, close) to a WebSocket::Delegate, at once and on the service thread. Its
// only user is JSWebSocket, whose delegate posts the events to the JS thread.
//
// libwebsockets' service call blocks until something happens on its sockets, so the creating
// thread wakes it (lws_cancel_service) after queueing a message and to close. close() returns
// at once: the closing handshake, with its time-out, goes on on the service thread, and an
// owner that must not wait lets go of the socket through release(). Bytes waiting to be
// written are bounded per socket and for the process: past the bound a send is refused and
// the connection fails (error, then close), as a browser's does when its buffer is full. TLS
// peers are always verified: against the
// package's "ca/cacert.pem" when it has one, else against the system's trust.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;
struct lws_vhost;
struct lws_protocols;
struct ssl_ctx_st;

namespace orva {

// The proxy of WebSockets opened from now on, "host:port" (a host name, an IPv4 address or a
// bracketed IPv6 address), as libwebsockets takes it; an empty text clears it. False (and
// unchanged) for any other text, credentials, blanks and control bytes included.
bool setWebSocketProxyText(const std::string& proxy);
std::string getWebSocketProxyText();
bool isValidWebSocketProxyText(const std::string& proxy);

// Largest message accepted from a server, all its frames together; a larger one closes the
// connection (status 1009). Process-wide, like the download body cap.
extern std::atomic<int64_t> gWebSocketMaxMessageSize;

// Received messages a socket's delegate still holds (they wait for the JS thread): over
// either limit the socket stops reading, so TCP holds the server back, until the delegate
// has let go of half. One message larger than the byte limit still passes, alone.
constexpr int64_t kWebSocketBacklogBytes = int64_t(4) << 20;
constexpr int64_t kWebSocketBacklogMessages = 4096;
// The same for all sockets together, each held message counting kWebSocketBacklogMessageCost
// bytes more, and each message still being received the buffer it is joined in. Every socket
// whose service thread runs has an equal share of it: a socket stops reading past its share,
// and any socket stops while the process is past the bound; each reads again once its own
// messages are down to half of what it could hold (its share, or what it held when it
// stopped), whatever the others hold, so no socket waits on the others. A message being
// received that would take the process past the bound, and is larger than one read of the
// library (64 KiB), fails its connection as an over-large one does (1009).
constexpr int64_t kWebSocketBacklogProcessBytes = int64_t(64) << 20;
constexpr int64_t kWebSocketBacklogMessageCost = 256;
int64_t webSocketBacklogProcessBytes();

// Bytes waiting to be written: queued by send() and not yet taken by the kernel, per socket
// and for all sockets together; each message counts kWebSocketSendMessageCost bytes more for
// its bookkeeping, so tiny messages are bounded too. A send past either bound is refused.
constexpr int64_t kWebSocketSendBacklogBytes = int64_t(16) << 20;
constexpr int64_t kWebSocketSendBacklogProcessBytes = int64_t(64) << 20;
constexpr int64_t kWebSocketSendMessageCost = 64;
// The longest message a socket's bound can ever take.
constexpr int64_t kWebSocketMaxSendBytes = kWebSocketSendBacklogBytes - kWebSocketSendMessageCost;
// What all sockets hold so, in those units.
int64_t webSocketSendBacklogProcessBytes();

// How long a client close waits for the closing handshake (the close frame out, the server's
// answer in) before it cuts the connection.
extern std::atomic<int32_t> gWebSocketCloseTimeoutMs;

class WebSocket;

// The count of those held messages; shared with the payloads, which may outlive the socket.
struct WebSocketBacklog {
    std::atomic<int64_t> m_nBytes{0};
    std::atomic<int64_t> m_nMessages{0};
    std::atomic<int64_t> m_nCharge{0}; // what they count toward the process's bound
    // While paused: the charge at or under which reading goes on.
    std::atomic<int64_t> m_nResumeCharge{0};
    std::atomic<bool> m_bPaused{false};
    std::mutex m_Mutex;
    WebSocket* m_pOwner = nullptr; // under m_Mutex; null once the socket is gone

    // At or under half of each of its own limits and at the resume charge: reading may go on.
    bool isDrained() const;
    void release(int64_t bytes);
};

// Frees a received message's bytes: from new[], or a mapping of their own (a large message,
// given back to the system whole as it goes).
struct WebSocketBytesDeleter {
    size_t m_nMapped = 0;
    void operator()(char* bytes) const;
};

// The service thread's share of a socket: the send queue and the two locks.
struct WebSocketThreadData {
    struct Message {
        int32_t m_nKind = 0;                 // 0 text, 1 binary
        std::vector<unsigned char> m_vBytes; // LWS_PRE bytes of head room, then the message
    };

    std::deque<Message> m_SendQueue;
    // Under m_SendMutex: what the queue and the message the library still holds count against
    // the bounds; once the connection has ended nothing more is queued.
    int64_t m_nSendCharge = 0;
    int64_t m_nInFlightCharge = 0;
    int64_t m_nInFlightBytes = 0;
    bool m_bSendEnded = false;
    WebSocket* m_pOwner = nullptr;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    std::mutex m_SendMutex;
    std::mutex m_EventMutex;
};

// The protocol callback handed to libwebsockets (WebSocketCallbackWrapper::onSocketCallback);
// finds the socket in the context's user data.
struct WebSocketCallbackWrapper;

class WebSocket {
public:
    enum ReadyState : int32_t { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

    // A message's place in its socket's backlog, given back when this goes.
    class BacklogHold {
    public:
        BacklogHold() = default;
        BacklogHold(std::shared_ptr<WebSocketBacklog> backlog, int64_t bytes);
        BacklogHold(BacklogHold&& other) noexcept;
        BacklogHold& operator=(BacklogHold&& other) noexcept;
        ~BacklogHold() { reset(); }
        void reset();

    private:
        std::shared_ptr<WebSocketBacklog> m_pBacklog;
        int64_t m_nBytes = 0;
    };

    using Bytes = std::unique_ptr<char[], WebSocketBytesDeleter>;

    // One message; a text payload has a zero byte after its length. It counts in its
    // socket's backlog until it is destroyed.
    struct Payload {
        Bytes m_pBytes;
        size_t m_nLength = 0;
        bool m_bBinary = false;
        BacklogHold m_Hold;
    };

    // Called on the service thread (onClose also on the creating thread after close()). The
    // calls must not block and must not call back into close().
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* socket) = 0;
        // Takes the payload's bytes.
        virtual void onMessage(WebSocket* socket, Payload& payload) = 0;
        virtual void onClose(WebSocket* socket) = 0;
        virtual void onError(WebSocket* socket, int32_t code) = 0;
    };

    WebSocket();
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Parses the URL and starts the service thread; always true (a URL that does not parse
    // gives a connection that fails: error, then close). With no protocol names the one
    // protocol is "default-protocol".
    bool init(Delegate* delegate, const std::string& url,
              const std::vector<std::string>* protocols = nullptr);
    // Queued only while open; dropped without a report otherwise. False when refused because
    // the bytes waiting to be written would pass their bound: the connection then fails.
    bool send(const std::string& text);
    bool send(const void* bytes, size_t length);
    // A message known to be longer than kWebSocketMaxSendBytes before its bytes are made (a
    // script text is measured before it is converted): as send() treats it, without its bytes.
    bool sendOverLong(size_t length);
    // Client close from the creating thread: starts the closing handshake on the service
    // thread and tells the delegate (onClose) at once, without waiting on the network. Does
    // nothing once closing or closed.
    void close();
    // For an owner that must not wait (the JS thread): detaches the delegate, closes, and has
    // the socket deleted off this thread once its service thread has ended.
    static void release(std::unique_ptr<WebSocket> socket);
    // Waits, up to timeoutMs, until every released socket is gone; false if some remain.
    static bool waitForReleased(int timeoutMs);
    // Swaps the delegate under the event lock: after it returns the old one hears nothing.
    void setDelegate(Delegate* delegate);

    int32_t getReadyState() const { return m_nReadyState.load(); }
    // Bytes handed to send() since the open that have not reached the network, as a browser's
    // bufferedAmount: messages refused or dropped once closing count too, and never go.
    int64_t getBufferedAmount() const { return m_nBufferedAmount.load(); }
    // The service thread has ended (or never started).
    bool hasServiceEnded() const { return m_bServiceEnded.load(); }
    const std::string& getHost() const { return m_strHost; }
    int32_t getPort() const { return m_nPort; }
    const std::string& getPath() const { return m_strPath; }
    const std::string& getOrigin() const { return m_strOrigin; }
    bool isSecure() const { return (m_nTlsFlags & 1) != 0; }
    // The package CA file this socket trusts, "" for the system's trust only.
    const std::string& getCaFile() const { return m_strCaFile; }

protected:
    enum class EventKind { Open, Message, Error, Close };
    struct Event {
        EventKind m_Kind = EventKind::Open;
        Payload m_Payload;
    };

    virtual void connect();
    // One step; true when the service loop is to end.
    virtual bool service();
    virtual void onThreadEnd() {}
    virtual void dispatchEvent(Event& event);

private:
    friend struct WebSocketCallbackWrapper;
    friend struct WebSocketBacklog;

    void run();
    int onSocketCallback(lws* connection, int reason, void* bytes, size_t length);
    void onReceive(lws* connection, const void* bytes, size_t length);
    int onWriteable(lws* connection);
    // Reading stops while the delegate holds too much, and goes on once it let go of enough.
    void pauseReadingIfFull(lws* connection);
    void resumeReadingIfDrained();
    // Room for `needed` bytes of the message being received; false when it cannot have it
    // (the process's bound, or memory).
    bool reservePartial(size_t needed);
    // The message being received goes, and with it its share of the bound.
    void dropPartial();
    // Drops the rest of the message and closes (1009) at the next writable notice.
    void failTooLarge(lws* connection);
    bool send(const void* bytes, size_t length, int32_t kind);
    // Service thread: what the library has let go of leaves the bounds; true while it still
    // holds part of a message.
    bool settleInFlight(lws* connection);
    bool sendQueueEmpty();
    // Once the connection has ended: the queue goes, and with it its share of the bounds.
    void endSendQueue();
    void postEvent(EventKind kind);
    void postEvent(EventKind kind, Payload payload);
    bool createVhost();
    // Connecting -> closing with an error event.
    void failConnecting();
    void destroyContext();
    // Wakes the service thread out of libwebsockets' wait.
    void wakeService();

    std::atomic<int32_t> m_nReadyState{CONNECTING};
    std::atomic<bool> m_bCloseRequested{false};
    std::atomic<bool> m_bSendOverflow{false}; // a send was refused: the connection fails
    std::atomic<bool> m_bServiceEnded{true};
    std::atomic<int64_t> m_nBufferedAmount{0};
    std::string m_strHost;
    int32_t m_nPort = 80;
    std::string m_strPath;
    std::string m_strOrigin;
    std::unique_ptr<WebSocketThreadData> m_pThreadData;
    lws* m_pConnection = nullptr; // service thread only
    lws_context* m_pContext = nullptr;
    lws_vhost* m_pVhost = nullptr;
    ssl_ctx_st* m_pTlsContext = nullptr; // service thread only; see ClientTlsContexts.h
    Delegate* m_pDelegate = nullptr;
    int32_t m_nTlsFlags = 0;
    std::vector<std::string> m_vProtocolNames;
    std::unique_ptr<lws_protocols[]> m_pProtocols;
    // The message being received: the frames so far.
    bool m_bPartialBinary = false;
    bool m_bInMessage = false;
    // Service thread only: a message went over the cap; the rest is dropped and the connection
    // closes (1009) at its next writable notice, outside the library's receive path.
    bool m_bTooLarge = false;
    bool m_bReadingPaused = false; // service thread only
    // Service thread only: the frames so far, a buffer that counts toward the process's bound
    // whole and becomes the message's once it is complete.
    Bytes m_pPartial;
    size_t m_nPartialLength = 0;
    size_t m_nPartialCapacity = 0;
    std::shared_ptr<WebSocketBacklog> m_pBacklog = std::make_shared<WebSocketBacklog>();

    std::string m_strCaFile;
    std::string m_strCaPath; // where the package CA file is looked for
    std::string m_strProxy;
    // Guards m_pContext for the wake-ups from the creating thread.
    std::mutex m_ContextMutex;
    std::condition_variable m_ContextCond;
    bool m_bEstablished = false;    // service thread only
    bool m_bClosingSent = false;    // service thread only: the close frame is on its way
    bool m_bCloseTimedOut = false;  // service thread only
    int64_t m_nCloseDeadlineMs = 0; // service thread only: getTickCountMs when the wait ends
    bool m_bCloseReported = false;  // service thread only
};

} // namespace orva
