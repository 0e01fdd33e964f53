// What a WebSocket server sends after the handshake is hostile: the input is written as the
// server's bytes to a real WebSocket (libwebsockets' frame parsing, then the socket's joining
// of frames, its cap and its close) over loopback, from a peer inside this process. One
// connection serves input after input while it lives: each input is completed to a frame
// boundary (a frame cut short is padded, or the connection cut when it claims too much; an
// unfinished message gets an empty last piece), then a ping whose pong says the socket has
// read it all. A connection that closes or goes quiet is replaced for the next input.
//
// A new connection costs far more than an input, so the first byte chooses: with its low four
// bits set, the rest is sent as it is; else frames keep to what a server may send in the bits that do not
// change their length (no reserved bits or opcodes, no fragmented control frames, continuations only inside a
// message), so most inputs leave the connection open for the next.
//
// The cap is lowered so that small inputs reach it; every message delivered must fit it.
#include "resource/WebSocket.h"
#include "support/WebSocketHandshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int64_t kCap = 4096;
// Padding a frame cut short by more than this is not worth it: the connection is cut instead.
constexpr uint64_t kMaxPadding = 64 * 1024;
constexpr int kWaitMs = 3000;

class Delegate : public orva::WebSocket::Delegate {
public:
    void onOpen(orva::WebSocket*) override { set(m_bOpen); }
    void onMessage(orva::WebSocket*, orva::WebSocket::Payload& payload) override {
        if (int64_t(payload.m_nLength) > kCap || !payload.m_pBytes) std::abort();
        if (!payload.m_bBinary && payload.m_pBytes[payload.m_nLength] != 0) std::abort();
        payload.m_pBytes.reset();
    }
    void onClose(orva::WebSocket*) override { set(m_bClosed); }
    void onError(orva::WebSocket*, int32_t) override {}

    bool waitOpen() {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            return m_bOpen || m_bClosed;
        }) && !m_bClosed;
    }
    void waitClosed() {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_bClosed; });
    }

private:
    void set(bool& flag) {
        std::lock_guard lock(m_mutex);
        flag = true;
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bOpen = false;
    bool m_bClosed = false;
};

bool writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool readSome(int fd, std::string& r_in) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    r_in.append(buffer, size_t(n));
    return true;
}

// One client frame from in (masked, as a client's are); false while it is incomplete.
bool takeClientFrame(std::string& in, int& r_opcode, std::string& r_payload) {
    if (in.size() < 2) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    uint64_t length = b[1] & 0x7f;
    size_t at = 2;
    if (length == 126) {
        if (in.size() < 4) return false;
        length = (uint64_t(b[2]) << 8) | b[3];
        at = 4;
    } else if (length == 127) {
        if (in.size() < 10) return false;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | b[2 + i];
        at = 10;
    }
    const bool masked = (b[1] & 0x80) != 0;
    const size_t maskAt = at;
    if (masked) at += 4;
    if (in.size() < at || in.size() - at < length) return false;
    r_opcode = b[0] & 0x0f;
    r_payload = in.substr(at, size_t(length));
    if (masked)
        for (size_t i = 0; i < r_payload.size(); ++i)
            r_payload[i] = char(r_payload[i] ^ in[maskAt + (i & 3)]);
    in.erase(0, at + size_t(length));
    return true;
}

// Where the server's stream stands after some bytes, read as RFC 6455 frames.
struct StreamState {
    uint64_t missing = 0;   // payload (or header) bytes the last frame still lacks
    bool headerCut = false; // the stream ends inside a frame header
    bool inMessage = false; // a data message's last piece has not come
};

StreamState follow(uint8_t* data, size_t size, bool tidy) {
    StreamState s;
    size_t at = 0;
    while (at < size) {
        const size_t left = size - at;
        if (left < 2) {
            s.headerCut = true;
            return s;
        }
        if (tidy) {
            uint8_t first = data[at] & 0x8f;
            const int op = first & 0x0f;
            if ((op >= 3 && op <= 7) || op >= 11) first = uint8_t((first & 0x80) | 2);
            if ((first & 0x0f) >= 8) first |= 0x80;
            // A continuation only inside a message, a new message only outside one.
            if ((first & 0x0f) == 0 && !s.inMessage) first |= 2;
            if (((first & 0x0f) == 1 || (first & 0x0f) == 2) && s.inMessage) first &= 0xf0;
            data[at] = first;
        }
        const bool fin = (data[at] & 0x80) != 0;
        const int opcode = data[at] & 0x0f;
        // The 7-bit code, not the length it leads to: a 16-bit length of 127 is no 64-bit one.
        const uint8_t code = data[at + 1] & 0x7f;
        uint64_t length = code;
        size_t head = code == 126 ? 4 : code == 127 ? 10 : 2;
        if (data[at + 1] & 0x80) head += 4;
        if (left < head) {
            s.headerCut = true;
            return s;
        }
        if (code == 126) {
            length = (uint64_t(data[at + 2]) << 8) | data[at + 3];
        } else if (code == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | data[at + 2 + i];
        }
        if (opcode == 1 || opcode == 2) s.inMessage = !fin;
        if (opcode == 0 && fin) s.inMessage = false;
        at += head;
        if (size - at < length) {
            s.missing = length - (size - at);
            return s;
        }
        at += size_t(length);
    }
    return s;
}

class Peer;
Peer* s_pPeer = nullptr;

class Peer {
public:
    Peer() {
        signal(SIGPIPE, SIG_IGN);
        orva::gWebSocketMaxMessageSize = kCap;
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listenFd < 0 ||
            ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listenFd, 4) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_url = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fuzz";
    }

    // The server ends the connection; the client, closed by that, is then destroyed quickly (a
    // client close of an open socket would wait for its close frame's answer).
    void drop() {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
            if (m_pDelegate) m_pDelegate->waitClosed();
        }
        m_fd = -1;
        m_pSocket.reset();
        m_pDelegate.reset();
        m_in.clear();
    }

    void run(const uint8_t* data, size_t size) {
        if (size == 0) return;
        if (m_fd < 0 && !connect()) return;
        std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
        const bool tidy = (data[0] & 0x0f) != 0x0f;
        StreamState s = follow(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), tidy);
        // A header cut short ends with zero bytes: no more length, no mask.
        for (int i = 0; i < 14 && s.headerCut; ++i) {
            bytes.push_back('\0');
            s = follow(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), tidy);
        }
        const bool cut = s.headerCut || s.missing > kMaxPadding;
        if (!cut) {
            bytes.append(size_t(s.missing), '\0');
            if (s.inMessage) bytes += std::string("\x80\x00", 2);
        }
        if (!writeAll(m_fd, bytes) || cut) {
            drop();
            return;
        }
        if (!waitPong()) drop();
    }

private:
    bool connect() {
        // A connection left from a client that gave up must not pass for the new one's.
        for (pollfd p{m_listenFd, POLLIN, 0}; poll(&p, 1, 0) > 0; p.revents = 0) {
            const int stale = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (stale < 0) break;
            ::close(stale);
        }
        // The service thread ends before the TLS library's own clean-up at exit: that clean-up
        // is registered first (handlers run last to first), not by the service thread later.
        static const bool s_atExit =
            (OPENSSL_init_ssl(0, nullptr), std::atexit([] { s_pPeer->drop(); }), true);
        (void)s_atExit;
        m_pDelegate = std::make_unique<Delegate>();
        m_pSocket = std::make_unique<orva::WebSocket>();
        m_pSocket->init(m_pDelegate.get(), m_url);
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) {
            drop();
            return false;
        }
        m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        int one = 1;
        if (m_fd >= 0) setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string request;
        while (m_fd >= 0 && request.find("\r\n\r\n") == std::string::npos)
            if (request.size() > 65536 || !readSome(m_fd, request)) break;
        const size_t keyAt = request.find("Sec-WebSocket-Key:");
        if (m_fd < 0 || keyAt == std::string::npos) {
            drop();
            return false;
        }
        const size_t start = request.find_first_not_of(' ', keyAt + 18);
        const std::string key = request.substr(start, request.find("\r\n", start) - start);
        const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                     orva::test::webSocketAcceptKey(key) + "\r\n\r\n";
        if (!writeAll(m_fd, response) || !m_pDelegate->waitOpen()) {
            drop();
            return false;
        }
        m_in.clear();
        return true;
    }

    // Pings until the pong of one sent after the input came; false when the client closed or
    // went quiet. (A ping of the input still waiting for its pong may take the place of ours.)
    bool waitPong() {
        const std::string token = std::to_string(++m_nPing);
        const std::string ping = std::string("\x89", 1) + char(token.size()) + token;
        if (!writeAll(m_fd, ping)) return false;
        for (int pongs = 0;;) {
            int opcode = 0;
            std::string payload;
            while (takeClientFrame(m_in, opcode, payload)) {
                if (opcode == 10 && payload == token) return true;
                if (opcode == 10 && (++pongs > 8 || !writeAll(m_fd, ping))) return false;
                if (opcode == 8) {
                    // Answered, so the client need not wait for its close to be acknowledged.
                    writeAll(m_fd, std::string("\x88\x00", 2));
                    return false;
                }
            }
            if (!readSome(m_fd, m_in)) return false;
        }
    }

    int m_listenFd = -1;
    int m_fd = -1;
    std::string m_url;
    std::string m_in;
    uint64_t m_nPing = 0;
    std::unique_ptr<Delegate> m_pDelegate;
    std::unique_ptr<orva::WebSocket> m_pSocket;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_pPeer) s_pPeer = new Peer();
    s_pPeer->run(data, size);
    return 0;
}
