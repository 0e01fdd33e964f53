// WebSocketTestServer: a loopback WebSocket server (RFC 6455) for tests, on threads of the
// test process, plain or behind TLS (OpenSSL in process, certificates made by the openssl
// command line: a test CA trusted by nobody else, a server certificate it signed, one it
// signed for another host name, and a self-signed one). Each request path gets a handler that
// runs on the connection's thread after the handshake and talks to the client through a
// Connection: text, binary and fragmented messages of any size, pings, a close frame, a cut
// connection. Without a handler for its path a connection echoes every message. It also
// answers as an HTTP proxy would: a CONNECT request is accepted and the WebSocket handshake
// that follows on the same connection is served. Every handshake is recorded.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orva::test {

struct WsHandshakeRecord {
    std::string connectTarget; // host:port of a CONNECT before it, "" without one
    std::string target;        // the request target of the upgrade request
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case-insensitive), "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// What became of one connection, once it has ended.
struct WsConnectionRecord {
    WsHandshakeRecord handshake;
    int closeCode = -1; // the status of the client's close frame; 0 for one without; -1 none
    std::vector<std::pair<int, std::string>> received; // opcode (1 text, 2 binary), data
};

class WebSocketTestServer {
public:
    enum class Certificate { Trusted, WrongHost, SelfSigned };

    struct TestCerts {
        std::string caFile;                        // the test CA (PEM)
        std::string trustedCert, trustedKey;       // signed by the CA for 127.0.0.1 and localhost
        std::string wrongHostCert, wrongHostKey;   // signed by the CA for wrong-host.invalid
        std::string selfSignedCert, selfSignedKey; // for 127.0.0.1, signed by itself
        // Makes them all in the folder with the openssl command line.
        static bool make(const std::string& folder, TestCerts& r_certs);
    };

    class Connection {
    public:
        // Frames with FIN set, or a message split into the given pieces (a continuation
        // frame for each piece after the first; a ping between pieces when asked).
        bool sendText(const std::string& text) { return sendFrame(1, text, true); }
        bool sendBinary(const std::string& bytes) { return sendFrame(2, bytes, true); }
        bool sendFragments(int opcode, const std::vector<std::string>& pieces, bool pingBetween = false);
        bool sendFrame(int opcode, const std::string& payload, bool fin);
        bool sendClose(int code);
        // Bytes as they are, a frame header or a piece of a payload.
        bool sendRaw(const std::string& bytes) { return writeAll(bytes.data(), bytes.size()); }
        // A header of an unmasked frame with FIN set claiming this many payload bytes.
        static std::string frameHeader(int opcode, uint64_t length);
        // Numbered texts of 1 KiB, {"n":0,"pad":"xx..."} then n 1, 2, ..., as fast as the
        // client takes them, until it leaves or the server stops: a flood a script can check
        // for order.
        void floodNumberedTexts();
        // The next data message from the client, its frames joined; false once the client
        // closed (its close frame is answered) or left, or the server stops, or timeoutMs ran
        // out (< 0: no limit).
        bool receive(int& r_opcode, std::string& r_data, int timeoutMs = 10000);
        // Sends a ping and reads until its pong, which comes once the client has read all that
        // was sent before it; false when the client closes (its close frame is answered) or
        // leaves first, or the server stops. Data messages on the way are dropped.
        bool pingAndWaitForPong();
        // Whether the client has sent something (or left) not read yet; never waits.
        bool hasInput();
        // Waits until the client closes or leaves (or the server stops).
        void waitForClientClose();
        // Reads nothing more until the server stops: what the client writes fills the
        // kernel's buffers and then waits in the client.
        void neverRead();
        // Ends the TCP connection without a close frame.
        void cut();
        const WsHandshakeRecord& handshake() const { return m_handshake; }

    private:
        friend class WebSocketTestServer;
        bool readExact(char* out, size_t length, int timeoutMs);
        // One frame, unmasked; a close frame is answered and ends the connection (false).
        bool readFrame(int& r_opcode, bool& r_fin, std::string& r_payload, int timeoutMs);
        bool writeAll(const char* data, size_t length);
        bool waitReadable(int timeoutMs);

        int m_fd = -1;
        SSL* m_pSsl = nullptr;
        WebSocketTestServer* m_pServer = nullptr;
        WsHandshakeRecord m_handshake;
        WsConnectionRecord* m_pRecord = nullptr;
        bool m_bClosed = false;
        std::mutex m_writeMutex;
    };
    using Handler = std::function<void(Connection&)>;

    WebSocketTestServer();
    ~WebSocketTestServer();
    WebSocketTestServer(const WebSocketTestServer&) = delete;
    WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

    // Listens on 127.0.0.1, plain: on the given port (one an earlier server left, to stand for
    // it restarted) or on a free one.
    bool start(uint16_t port = 0);
    // Listens with TLS, showing the chosen certificate.
    bool startTls(const TestCerts& certs, Certificate certificate);
    void stop();

    int port() const { return m_port; }
    // "ws://127.0.0.1:port" + path, or "wss://..." for a TLS server.
    std::string url(const std::string& path) const;

    void route(const std::string& path, Handler handler);
    // The handshake of this path is read and recorded but never answered.
    void holdHandshake(const std::string& path);
    // TLS connections wait, once their client's first bytes arrived, until released.
    void holdTlsAccepts();
    void releaseTlsAccepts();
    // Waits for this many TLS connections waiting so; false after timeoutMs.
    bool waitForHeldTls(size_t count, int timeoutMs = 10000) const;

    std::vector<WsHandshakeRecord> handshakes() const;
    // Connections that have ended, in the order they ended.
    std::vector<WsConnectionRecord> ended() const;
    size_t connectionCount() const;
    // Waits for this many ended connections; false after timeoutMs.
    bool waitForEnded(size_t count, int timeoutMs = 10000) const;

private:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(Connection& c, std::string& r_request);
    bool stopping() const { return m_stop.load(); }

    int m_listenFd = -1;
    int m_port = 0;
    SSL_CTX* m_pSslContext = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::map<std::string, Handler> m_routes;
    std::map<std::string, bool> m_held;
    std::vector<WsHandshakeRecord> m_handshakes;
    std::vector<WsConnectionRecord> m_ended;
    std::vector<std::thread> m_connThreads;
    std::vector<int> m_connFds;
    size_t m_nConnections = 0;
    bool m_bHoldTls = false;
    size_t m_nHeldTls = 0;
};

} // namespace orva::test
