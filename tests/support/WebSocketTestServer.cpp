/*
 * Accepts loopback connections on one thread and serves each on a thread of its own: TLS if set
 * up, the request, the 101 answer, then the path's handler or an echo loop. A Connection does the
 * framing for that thread and fills a record that joins m_ended when the connection is over. The
 * lists, routes and hold flags are shared under m_mutex, and m_cond wakes those waiting on them.
 * Routes and holds are looked up once per connection, so they must be set before the client
 * connects. Stopping shuts the sockets down to wake blocked threads, then joins them.
 */
#include "WebSocketTestServer.h"
#include "LoopbackListener.h"
#include "WebSocketHandshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orva::test {

namespace {

constexpr size_t kMaxRequestBytes = 65536;
// Checked before the payload is allocated, so a header claiming a larger length fails the read
// instead of taking the memory.
constexpr uint64_t kMaxFrameBytes = uint64_t(256) << 20;

// Strips spaces and tabs at both ends only: " a b " gives "a b". For a blank string the first loop
// brings a up to b, the second does nothing, and the result is "".
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// Returns the shell's status, 0 on success; the command's output is dropped.
int runQuiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

std::string WsHandshakeRecord::header(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return {};
}

// Tells a header sent with an empty value from an absent one; header() gives "" for both.
bool WsHandshakeRecord::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

// The CA comes first because the next two certificates are signed with its key. Paths are put
// between single quotes for the shell, so the folder's name must hold none. The first failing
// command ends the work, leaving r partly filled.
bool WebSocketTestServer::TestCerts::make(const std::string& d, TestCerts& r) {
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    r.caFile = d + "/ws-test-ca.pem";
    if (runQuiet("openssl req -x509" + ec + " -keyout '" + d + "/ws-test-ca.key' -out '" + r.caFile +
                 "' -days 2 -subj '/CN=Quarn WebSocket Test CA'") != 0)
        return false;
    // Makes a key and a signing request, then has the CA sign it. cert and key refer to fields of
    // r, so the paths are set even if a command fails.
    auto signedBy = [&](const std::string& name, const std::string& cn, const std::string& san,
                        std::string& cert, std::string& key) {
        key = d + "/" + name + ".key";
        cert = d + "/" + name + ".pem";
        {
            // The inner block closes the file, and so flushes it, before openssl reads it.
            std::ofstream ext(d + "/" + name + ".cnf");
            ext << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
        }
        return runQuiet("openssl req" + ec + " -keyout '" + key + "' -out '" + d + "/" + name +
                        ".csr' -subj '/CN=" + cn + "'") == 0 &&
               runQuiet("openssl x509 -req -in '" + d + "/" + name + ".csr' -CA '" + r.caFile + "' -CAkey '" +
                        d + "/ws-test-ca.key' -CAcreateserial -out '" + cert + "' -days 2 -extfile '" + d +
                        "/" + name + ".cnf'") == 0;
    };
    if (!signedBy("ws-trusted", "127.0.0.1", "IP:127.0.0.1,DNS:localhost", r.trustedCert, r.trustedKey))
        return false;
    if (!signedBy("ws-wrong-host", "wrong-host.invalid", "DNS:wrong-host.invalid", r.wrongHostCert,
                  r.wrongHostKey))
        return false;
    r.selfSignedKey = d + "/ws-self.key";
    r.selfSignedCert = d + "/ws-self.pem";
    return runQuiet("openssl req -x509" + ec + " -keyout '" + r.selfSignedKey + "' -out '" +
                    r.selfSignedCert +
                    "' -days 2 -subj '/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1'") == 0;
}

// ---- Connection ----

bool WebSocketTestServer::Connection::waitReadable(int timeoutMs) {
    // Waits in slices of 50 ms so that a stopping server is noticed even without a time limit. A
    // negative timeoutMs never expires. A hangup counts as readable too, and the read that follows
    // reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_pServer->stopping()) {
        // Bytes OpenSSL has already decrypted no longer show up in a poll of the socket.
        if (m_pSsl && SSL_pending(m_pSsl) > 0) return true;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() > deadline) return false;
    }
    return false;
}

// timeoutMs limits each wait for more bytes, not the whole read, so a slow but steady client can
// take longer.
bool WebSocketTestServer::Connection::readExact(char* out, size_t length, int timeoutMs) {
    size_t got = 0;
    while (got < length) {
        if (!waitReadable(timeoutMs)) return false;
        // SSL_read takes an int length, so large payloads are read in pieces of at most 1 MiB.
        const ssize_t n = m_pSsl ? SSL_read(m_pSsl, out + got, int(std::min<size_t>(length - got, 1 << 20)))
                                 : ::recv(m_fd, out + got, length - got, 0);
        if (n <= 0) {
            // OpenSSL can take in bytes that yield no application data yet; that means wait again,
            // not the end.
            if (m_pSsl && SSL_get_error(m_pSsl, int(n)) == SSL_ERROR_WANT_READ) continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

bool WebSocketTestServer::Connection::writeAll(const char* data, size_t length) {
    // Held for the whole buffer. sendFrame passes header and payload in one call, so frames sent
    // from different threads can't mix.
    std::lock_guard lock(m_writeMutex);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = m_pSsl
                              ? SSL_write(m_pSsl, data + sent, int(std::min<size_t>(length - sent, 1 << 20)))
                              : ::send(m_fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Lengths up to 125 fit in the second byte; 126 and 127 there announce a 16-bit or 64-bit length,
// high byte first. For n = 300 the bytes after the first are 126, 1, 44; 65536 is the first to
// need the long form.
std::string WebSocketTestServer::Connection::frameHeader(int opcode, uint64_t n) {
    std::string frame;
    frame.push_back(char(0x80 | (opcode & 0x0f)));
    if (n < 126) {
        frame.push_back(char(n));
    } else if (n <= 0xffff) {
        frame.push_back(char(126));
        frame.push_back(char(n >> 8));
        frame.push_back(char(n & 0xff));
    } else {
        frame.push_back(char(127));
        for (int i = 7; i >= 0; --i)
            frame.push_back(char((n >> (8 * i)) & 0xff));
    }
    return frame;
}

bool WebSocketTestServer::Connection::sendFrame(int opcode, const std::string& payload, bool fin) {
    std::string frame = frameHeader(opcode, payload.size());
    // frameHeader sets FIN, so an unfinished text frame turns 0x81 into 0x01.
    if (!fin) frame[0] = char(frame[0] & 0x7f);
    frame += payload;
    return writeAll(frame.data(), frame.size());
}

bool WebSocketTestServer::Connection::sendFragments(int opcode, const std::vector<std::string>& pieces,
                                                    bool pingBetween) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Three text pieces go out with opcodes 1, 0, 0, and only the last has FIN. Pings may
        // stand between them because control frames are allowed inside a fragmented message.
        if (!sendFrame(i == 0 ? opcode : 0, pieces[i], i + 1 == pieces.size())) return false;
        if (pingBetween && i + 1 < pieces.size() && !sendFrame(9, "ping", true)) return false;
    }
    return true;
}

void WebSocketTestServer::Connection::floodNumberedTexts() {
    // The sends block while the kernel's buffers are full, so the client's reading sets the pace;
    // the first failed send ends the loop.
    const std::string pad(1000, 'x');
    for (long i = 0; sendText("{\"n\":" + std::to_string(i) + ",\"pad\":\"" + pad + "\"}"); ++i) {
    }
}

// The status goes high byte first: 1000 becomes 0x03 0xe8. A code of 0 or less sends an empty
// payload. m_bClosed stays unset, so the client's answer can still be read.
bool WebSocketTestServer::Connection::sendClose(int code) {
    std::string payload;
    if (code > 0) {
        payload.push_back(char(code >> 8));
        payload.push_back(char(code & 0xff));
    }
    return sendFrame(8, payload, true);
}

bool WebSocketTestServer::Connection::readFrame(int& r_opcode, bool& r_fin, std::string& r_payload,
                                                int timeoutMs) {
    if (m_bClosed) return false;
    unsigned char head[2];
    if (!readExact(reinterpret_cast<char*>(head), 2, timeoutMs)) return false;
    // For example 0x81 0x85 is a final text frame, masked, with 5 payload bytes.
    r_fin = (head[0] & 0x80) != 0;
    r_opcode = head[0] & 0x0f;
    const bool masked = (head[1] & 0x80) != 0;
    uint64_t length = head[1] & 0x7f;
    unsigned char ext[8];
    if (length == 126) {
        if (!readExact(reinterpret_cast<char*>(ext), 2, timeoutMs)) return false;
        length = (uint64_t(ext[0]) << 8) | ext[1];
    } else if (length == 127) {
        if (!readExact(reinterpret_cast<char*>(ext), 8, timeoutMs)) return false;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | ext[i];
    }
    if (length > kMaxFrameBytes) return false;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (masked && !readExact(reinterpret_cast<char*>(mask), 4, timeoutMs)) return false;
    r_payload.assign(size_t(length), '\0');
    if (length > 0 && !readExact(r_payload.data(), r_payload.size(), timeoutMs)) return false;
    // An unmasked frame keeps the zero mask, and XOR with zero changes nothing, so one loop serves
    // both kinds.
    for (size_t i = 0; i < r_payload.size(); ++i)
        r_payload[i] = char(r_payload[i] ^ mask[i & 3]);
    if (r_opcode == 8) {
        // The uint8_t casts keep bytes above 0x7f from turning negative: 0x03 0xe8 gives 1000. A
        // payload too short for a status gives 0, which sendClose answers with an empty payload.
        const int code = r_payload.size() >= 2 ? (uint8_t(r_payload[0]) << 8) | uint8_t(r_payload[1]) : 0;
        if (m_pRecord) m_pRecord->closeCode = code;
        sendClose(code);
        // Later reads fail at once instead of waiting for bytes after the close.
        m_bClosed = true;
        return false;
    }
    return true;
}

bool WebSocketTestServer::Connection::receive(int& r_opcode, std::string& r_data, int timeoutMs) {
    std::string message, payload;
    int messageOpcode = 0, opcode = 0;
    bool fin = false;
    while (readFrame(opcode, fin, payload, timeoutMs)) {
        if (opcode == 9) {
            // The pong returns the ping's payload. message isn't touched, so a ping between
            // fragments doesn't disturb the text being joined.
            sendFrame(10, payload, true);
            continue;
        }
        if (opcode == 10) continue;
        // "ab" with opcode 1 and no FIN, then "cd" with opcode 0 and FIN, give opcode 1 and
        // "abcd".
        if (opcode == 0) {
            message += payload;
        } else {
            messageOpcode = opcode;
            message = std::move(payload);
        }
        if (fin) {
            r_opcode = messageOpcode;
            r_data = message;
            // Messages are recorded only here, so those pingAndWaitForPong drops don't appear in
            // the record.
            if (m_pRecord) m_pRecord->received.emplace_back(messageOpcode, message);
            return true;
        }
    }
    return false;
}

bool WebSocketTestServer::Connection::pingAndWaitForPong() {
    if (!sendFrame(9, "", true)) return false;
    int opcode = 0;
    bool fin = false;
    std::string payload;
    // Any pong ends the wait, whatever its payload, so no pong to an earlier ping may still be on
    // its way.
    while (readFrame(opcode, fin, payload, -1)) {
        if (opcode == 10) return true;
        if (opcode == 9) sendFrame(10, payload, true);
    }
    return false;
}

bool WebSocketTestServer::Connection::hasInput() {
    if (m_pSsl && SSL_pending(m_pSsl) > 0) return true;
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void WebSocketTestServer::Connection::waitForClientClose() {
    int opcode = 0;
    std::string data;
    while (receive(opcode, data, -1)) {
    }
}

void WebSocketTestServer::Connection::neverRead() {
    // With no descriptors poll just sleeps 50 ms. Staying here keeps the handler from returning,
    // which would end the connection.
    while (!m_pServer->stopping())
        poll(nullptr, 0, 50);
}

// Only shuts the socket down; serve() still owns the descriptor and closes it.
void WebSocketTestServer::Connection::cut() {
    ::shutdown(m_fd, SHUT_RDWR);
    m_bClosed = true;
}

// ---- server ----

WebSocketTestServer::WebSocketTestServer() {
    // SSL_write can't be given MSG_NOSIGNAL, so a client that has left would otherwise kill the
    // process. This holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

WebSocketTestServer::~WebSocketTestServer() {
    // Connection threads use the context until they are joined, so it is freed after that.
    stop();
    if (m_pSslContext) SSL_CTX_free(m_pSslContext);
}

bool WebSocketTestServer::start(uint16_t port) {
    m_listenFd = listenOnLoopback(128, &port);
    if (m_listenFd < 0) return false;
    // Set before the accept thread starts, from the port as it stands after the call.
    m_port = port;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

bool WebSocketTestServer::startTls(const TestCerts& certs, Certificate certificate) {
    // A context that isn't null is what makes serve() speak TLS and url() say wss, so it is set up
    // before start(). The destructor frees it, after a failure here too.
    m_pSslContext = SSL_CTX_new(TLS_server_method());
    if (!m_pSslContext) return false;
    const std::string& cert = certificate == Certificate::Trusted     ? certs.trustedCert
                              : certificate == Certificate::WrongHost ? certs.wrongHostCert
                                                                      : certs.selfSignedCert;
    const std::string& key = certificate == Certificate::Trusted     ? certs.trustedKey
                             : certificate == Certificate::WrongHost ? certs.wrongHostKey
                                                                     : certs.selfSignedKey;
    if (SSL_CTX_use_certificate_file(m_pSslContext, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_pSslContext, key.c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    return start();
}

void WebSocketTestServer::stop() {
    // A second call, such as the destructor's after an explicit stop, returns at once. m_stop is
    // never reset, so a stopped server can't be started again.
    if (m_stop.exchange(true)) return;
    // The shutdown wakes the blocked accept; the descriptor is closed only after the join, when
    // nothing uses its number any more.
    if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    std::vector<std::thread> threads;
    {
        // The accept thread is gone, so the lists no longer grow. The threads are joined outside
        // the lock because serve() needs it to finish.
        std::lock_guard lock(m_mutex);
        for (int fd : m_connFds)
            ::shutdown(fd, SHUT_RDWR);
        m_cond.notify_all(); // held TLS connections
        threads.swap(m_connThreads);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

std::string WebSocketTestServer::url(const std::string& path) const {
    return std::string(m_pSslContext ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

void WebSocketTestServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    // serve() copies the handler, so replacing a route leaves running connections alone.
    m_routes[path] = std::move(handler);
}

void WebSocketTestServer::holdHandshake(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // A hold wins over a handler for the same path. Give the path without a query, as serve()
    // looks it up that way.
    m_held[path] = true;
}

void WebSocketTestServer::holdTlsAccepts() {
    std::lock_guard lock(m_mutex);
    m_bHoldTls = true;
}

void WebSocketTestServer::releaseTlsAccepts() {
    std::lock_guard lock(m_mutex);
    m_bHoldTls = false;
    m_cond.notify_all();
}

bool WebSocketTestServer::waitForHeldTls(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // m_nHeldTls never goes down, so count is the total held so far, released ones included.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_nHeldTls >= count; });
}

std::vector<WsHandshakeRecord> WebSocketTestServer::handshakes() const {
    std::lock_guard lock(m_mutex);
    return m_handshakes;
}

std::vector<WsConnectionRecord> WebSocketTestServer::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

size_t WebSocketTestServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    // Counted on accept, so connections whose handshake fails are included.
    return m_nConnections;
}

bool WebSocketTestServer::waitForEnded(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_ended.size() >= count; });
}

void WebSocketTestServer::acceptLoop() {
    while (!m_stop) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stop) return;
            continue;
        }
        int one = 1;
        // Small frames go out at once instead of being gathered by the kernel.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        ++m_nConnections;
        m_connFds.push_back(fd);
        // The thread object stays in the list after its connection ends, until stop() joins it.
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

// Reads byte by byte up to the blank line, so whatever follows, a frame or the request after a
// CONNECT, stays unread for the next reader.
bool WebSocketTestServer::readRequest(Connection& c, std::string& r_request) {
    r_request.clear();
    char ch;
    while (r_request.size() < kMaxRequestBytes) {
        if (!c.readExact(&ch, 1, 10000)) return false;
        r_request.push_back(ch);
        if (r_request.size() >= 4 && r_request.compare(r_request.size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
}

// Each stage runs only if the ones before it succeeded, but the cleanup at the end runs
// regardless, so failed handshakes also reach m_ended. The Connection lives on this stack: a
// handler must not keep a reference to it after returning.
void WebSocketTestServer::serve(int fd) {
    Connection c;
    c.m_fd = fd;
    c.m_pServer = this;
    WsConnectionRecord record;
    c.m_pRecord = &record;
    bool ok = true;
    if (m_pSslContext) {
        std::unique_lock lock(m_mutex);
        if (m_bHoldTls) {
            // The client's hello has arrived, so its side of the handshake is under way.
            lock.unlock();
            char first;
            // MSG_PEEK leaves the byte for SSL_accept. The lock is off meanwhile because the read
            // may block.
            const bool hello = ::recv(fd, &first, 1, MSG_PEEK) == 1;
            lock.lock();
            if (hello) ++m_nHeldTls;
            m_cond.notify_all();
            m_cond.wait(lock, [&] { return !m_bHoldTls || stopping(); });
        }
        lock.unlock();
        c.m_pSsl = SSL_new(m_pSslContext);
        SSL_set_fd(c.m_pSsl, fd);
        // A client that refuses the certificate ends here.
        ok = SSL_accept(c.m_pSsl) == 1;
    }
    std::string request;
    ok = ok && readRequest(c, request);
    // "GET /game?x=1 HTTP/1.1" gives the method GET and the target "/game?x=1", the text between
    // the first and last space. The text must hold a line end, which readRequest guarantees.
    auto parse = [](const std::string& text, std::string& method, WsHandshakeRecord& r) {
        size_t lineEnd = text.find("\r\n");
        const std::string line = text.substr(0, lineEnd);
        const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        method = line.substr(0, sp1);
        r.target =
            sp1 != std::string::npos && sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
        r.headers.clear();
        size_t at = lineEnd + 2;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            if (end == std::string::npos || end == at) break;
            const std::string h = text.substr(at, end - at);
            const size_t colon = h.find(':');
            if (colon != std::string::npos)
                r.headers.emplace_back(trim(h.substr(0, colon)), trim(h.substr(colon + 1)));
            at = end + 2;
        }
    };
    std::string method;
    if (ok) {
        parse(request, method, record.handshake);
        if (method == "CONNECT") {
            // Kept aside because parsing the second request overwrites the target. No connection
            // to it is made; this server answers the upgrade itself.
            const std::string target = record.handshake.target;
            static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            ok = c.writeAll(kEstablished, sizeof kEstablished - 1) && readRequest(c, request);
            if (ok) parse(request, method, record.handshake);
            record.handshake.connectTarget = target;
        }
    }
    Handler handler;
    bool held = false;
    if (ok) {
        c.m_handshake = record.handshake;
        // "/game?x=1" looks up "/game"; without a '?' find gives npos and substr takes the whole
        // target.
        const std::string path = record.handshake.target.substr(0, record.handshake.target.find('?'));
        std::lock_guard lock(m_mutex);
        // Recorded before the answer is sent, so a client that sees itself connected is already in
        // handshakes().
        m_handshakes.push_back(record.handshake);
        auto it = m_routes.find(path);
        if (it != m_routes.end()) handler = it->second;
        held = m_held.count(path) != 0;
        m_cond.notify_all();
    }
    if (ok && held) {
        // Never answered: wait for the client to give up.
        char ch;
        while (c.readExact(&ch, 1, -1)) {
        }
        ok = false;
    }
    if (ok) {
        const std::string response =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            webSocketAcceptKey(record.handshake.header("Sec-WebSocket-Key")) + "\r\n\r\n";
        ok = c.writeAll(response.data(), response.size());
    }
    if (ok) {
        if (handler) {
            // Runs without m_mutex, so the handler may use the server's other methods, but not
            // stop(), which would join this very thread.
            handler(c);
        } else {
            int opcode = 0;
            std::string data;
            // receive() deals with pings and the close itself; a fragmented message goes back as
            // one frame.
            while (c.receive(opcode, data, -1))
                c.sendFrame(opcode, data, true);
        }
    }
    if (c.m_pSsl) SSL_free(c.m_pSsl);
    ::shutdown(fd, SHUT_RDWR);
    // The descriptor leaves the list and is closed under one lock, so stop() can't shut down a
    // number the system has given to something else. The record is added last: once waitForEnded()
    // counts it, the handler is done and the socket closed.
    std::lock_guard lock(m_mutex);
    for (auto it = m_connFds.begin(); it != m_connFds.end(); ++it)
        if (*it == fd) {
            m_connFds.erase(it);
            break;
        }
    ::close(fd);
    m_ended.push_back(std::move(record));
    m_cond.notify_all();
}

} // namespace orva::test
