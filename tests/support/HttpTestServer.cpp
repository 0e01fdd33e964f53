/*
 * A small HTTP/1.1 server on the loopback interface that plays scripted responses and records what
 * clients send. One thread accepts connections and gives each its own thread, which reads requests
 * in a loop, records them and has answer() choose and send the response. For TLS, a Python child
 * process decrypts the traffic and relays it to the plain port, so start() has to come before
 * startTls(). One mutex guards the routes, the records and the connection lists, while m_stop ends
 * the waiting loops. Handlers run outside that mutex.
 */
#include "HttpTestServer.h"
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace orva::test {

namespace {

// The TLS relay: it takes the certificate, the key and the plain server's port, listens on a free
// port and prints that port as its first line. Two pumps per connection copy bytes in both
// directions, and when either ends, both sockets close. A thread reads stdin to its end and then
// exits the process, so closing the other end of that pipe takes the relay down.
const char kRelayScript[] = R"PY(
import os, socket, ssl, sys, threading
cert, key, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(128)
print(ls.getsockname()[1], flush=True)
def watch_parent():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()
def close(s):
    try:
        s.shutdown(socket.SHUT_RDWR)
    except Exception:
        pass
    try:
        s.close()
    except Exception:
        pass
def pump(a, b):
    try:
        while True:
            d = a.recv(262144)
            if not d:
                break
            b.sendall(d)
    except Exception:
        pass
    close(a)
    close(b)
def handle(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
    except Exception:
        close(c)
        return
    try:
        u = socket.create_connection(('127.0.0.1', target))
    except Exception:
        close(s)
        return
    threading.Thread(target=pump, args=(s, u), daemon=True).start()
    pump(u, s)
while True:
    c, _ = ls.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

const char* reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

int runCommand(const std::string& command) {
    return std::system(command.c_str());
}

} // namespace

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.push_back({"Content-Type", "text/plain"});
    return r;
}

// Builds a body in the zlib format, which is what HTTP calls "deflate", that decodes to
// decodedBytes copies of fill. The size must not be negative; zero gives a valid empty stream.
HttpResponse HttpResponse::deflated(char fill, int64_t decodedBytes) {
    // Streamed from one small block, so even a body that decodes to gigabytes costs the test
    // nothing to make.
    const std::string block(1 << 20, fill);
    z_stream z{};
    deflateInit(&z, 9);
    std::string packed;
    char out[1 << 16];
    int64_t left = decodedBytes;
    int status = Z_OK;
    do {
        const size_t take = size_t(std::min<int64_t>(left, int64_t(block.size())));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = uInt(take);
        left -= int64_t(take);
        // left has already been reduced by this block, so the last block finishes the stream. For
        // 2.5 MiB the blocks are 1, 1 and 0.5 MiB, and the third carries Z_FINISH.
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            // A completely filled output buffer means deflate may hold more, so it is called again
            // before new input replaces the old.
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            status = deflate(&z, flush);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    } while (status != Z_STREAM_END);
    deflateEnd(&z);
    HttpResponse r = text(200, std::move(packed));
    r.headers.push_back({"Content-Encoding", "deflate"});
    return r;
}

HttpResponse HttpResponse::redirect(const std::string& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.push_back({"Location", location});
    return r;
}

// Names compare without regard to case and the first match wins. An absent header and an empty one
// both give an empty string; hasHeader() tells them apart.
std::string HttpRequestRecord::header(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return {};
}

bool HttpRequestRecord::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

HttpTestServer::HttpTestServer() {
    // This applies to the whole process and outlasts the server: writing to a closed pipe or
    // socket then fails with an error instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
}

HttpTestServer::~HttpTestServer() {
    stop();
}

bool HttpTestServer::start() {
    uint16_t port = 0;
    m_listenFd = listenOnLoopback(512, &port);
    if (m_listenFd < 0) return false;
    m_port = port;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Makes a CA and a server certificate signed by it in the folder, starts the relay there and waits
// for its port. Returns false when the plain server has no port yet or when a step fails. Needs
// the openssl and python3 programs.
bool HttpTestServer::startTls(const std::string& folder) {
    if (m_port == 0) return false;
    const std::string d = folder;
    m_caFile = d + "/test-ca.pem";
    const std::string quiet = " >/dev/null 2>&1";
    // -nodes leaves the private keys unencrypted, so the relay can load its key without a
    // passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    {
        // The inner scope closes the file, so its text is on disk before openssl reads it. The
        // address is listed as an alternative name because tlsUrl() connects by IP address, and
        // clients match that against the IP entries.
        std::ofstream ext(d + "/server-ext.cnf");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    }
    if (runCommand("openssl req -x509" + ec + " -keyout '" + d + "/test-ca.key' -out '" + m_caFile +
                   "' -days 2 -subj '/CN=Quarn Test CA'" + quiet) != 0)
        return false;
    if (runCommand("openssl req" + ec + " -keyout '" + d + "/server.key' -out '" + d +
                   "/server.csr' -subj '/CN=127.0.0.1'" + quiet) != 0)
        return false;
    if (runCommand("openssl x509 -req -in '" + d + "/server.csr' -CA '" + m_caFile + "' -CAkey '" + d +
                   "/test-ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d +
                   "/server-ext.cnf'" + quiet) != 0)
        return false;
    const std::string script = d + "/tls_relay.py";
    {
        std::ofstream out(script);
        out << kRelayScript;
    }
    // toChild becomes the relay's stdin and fromChild its stdout.
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The relay must not keep the write end of its own stdin, or it would not see that stream end
    // when this process closes its side.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string cert = d + "/server.pem", key = d + "/server.key", port = std::to_string(m_port);
    const char* argv[] = {"python3", script.c_str(), cert.c_str(), key.c_str(), port.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
    // This process then closes its copies of the child's ends. If it kept the write end of
    // fromChild, a relay that died before printing its port would not show up as end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    // Stored before the wait for the port, so stop() can end the relay even if no port arrives.
    m_relayPid = pid;
    m_relayStdin = toChild[1];
    // Zeroed and filled to at most 31 characters, so the text stays terminated for atoi.
    char line[32] = {};
    size_t got = 0;
    pollfd p{fromChild[0], POLLIN, 0};
    // A loaded machine (a sanitizer run beside other suites) can take seconds to start Python.
    while (got < sizeof line - 1 && poll(&p, 1, 30000) > 0) {
        // Read one byte at a time up to the newline. The 30 seconds apply to each byte, not to the
        // whole line.
        const ssize_t n = ::read(fromChild[0], line + got, 1);
        if (n <= 0 || line[got] == '\n') break;
        ++got;
    }
    ::close(fromChild[0]);
    // "43127" and a newline give 43127; no output at all gives 0, which counts as failure.
    m_tlsPort = std::atoi(line);
    return m_tlsPort > 0;
}

// Ends the relay, then the accept thread, then the connections. The order matters: once the accept
// thread is joined, no new connection can join the lists collected below.
void HttpTestServer::stop() {
    // The first call does the work and later ones return at once, so an explicit stop() followed
    // by the destructor is fine. m_stop stays set, so the server cannot be started again.
    if (m_stop.exchange(true)) return;
    if (m_relayPid > 0) {
        ::kill(m_relayPid, SIGTERM);
        int status = 0;
        ::waitpid(m_relayPid, &status, 0);
        m_relayPid = -1;
    }
    if (m_relayStdin >= 0) ::close(m_relayStdin);
    m_relayStdin = -1;
    // The shutdown wakes the blocked accept call. The descriptor is closed after the join, so its
    // number cannot be reused while the accept thread still holds it.
    if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    std::vector<std::thread> threads;
    {
        // The shutdowns wake threads blocked in recv or send. The threads are moved out and joined
        // without the lock, because serve() takes the same mutex as it ends and would otherwise
        // deadlock with the join.
        std::lock_guard lock(m_mutex);
        for (int fd : m_connFds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_connThreads);
        m_finished.clear();
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string HttpTestServer::tlsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_tlsPort) + path;
}

// Replaces an earlier route for the path, but responses still queued by routeSequence() are served
// first.
void HttpTestServer::route(const std::string& path, HttpResponse response) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
}

// Answers requests with the responses in order and then keeps repeating the last one. With {500,
// 200}, the first request gets 500, the second 200, and later ones 200 from the plain route. An
// empty list changes nothing.
void HttpTestServer::routeSequence(const std::string& path, std::vector<HttpResponse> responses) {
    if (responses.empty()) return;
    std::lock_guard lock(m_mutex);
    m_routes[path] = responses.back();
    m_sequences[path] = std::move(responses);
}

// Returns a copy, so the caller can walk it while connection threads add records.
std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Compares the path without its query: "/a" also finds a request for "/a?x=1".
std::vector<HttpRequestRecord> HttpTestServer::requestsFor(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<HttpRequestRecord> out;
    for (const auto& r : m_requests)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// Drops the records only; routes and the progress of sequences stay.
void HttpTestServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void HttpTestServer::acceptLoop() {
    while (!m_stop) {
        // Close-on-exec keeps child processes from inheriting the connection and holding it open
        // after this side has closed it.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // stop() shuts the listening socket down, so a failure with m_stop set is the normal
            // way out.
            if (m_stop) break;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        int one = 1;
        // Without this, the kernel could hold back the single bytes of a trickled response and
        // send them joined together.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        // A connection accepted just as stop() begins is closed here and gets no thread.
        if (m_stop) {
            ::close(fd);
            break;
        }
        reapFinishedLocked();
        m_connFds.push_back(fd);
        ++m_nConnections;
        // Started under the mutex, so the thread is in m_connThreads before serve() can take the
        // lock to report its end.
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

// Repeats until the whole range is out, since send may take less than asked. False means the
// connection can take no more.
bool HttpTestServer::sendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

// While a connection is held here it is counted in m_stalling.
void HttpTestServer::stall(int fd) {
    ++m_stalling;
    // Hold the connection, reading nothing, until the client leaves or the server stops.
    while (!m_stop) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        // The 20 ms slices bound how long a stop goes unnoticed.
        const int r = poll(&p, 1, 20);
        if (r > 0) {
            char c;
            // Peeking leaves the data in place; zero or an error means the client has gone. If
            // unread bytes lie ahead of the close, the peek still succeeds, and the event flags
            // checked next reveal it.
            if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;
            if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) break;
        }
    }
    --m_stalling;
}

// Waits out the time and returns true if the client is still there; false if it left or the server
// is stopping. A wait of 50 ms polls for about 20, 20 and 10.
bool HttpTestServer::waitConnected(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // POLLIN is not asked for, so a further request arriving early does not cut the wait
        // short.
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, int(std::min<int64_t>(left.count(), 20))) > 0 &&
            (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
    }
    return false;
}

// Handles one connection until it closes. The buffer outlives the single request, so bytes read
// past its end become the start of the next one.
void HttpTestServer::serve(int fd) {
    std::string buffer;
    char chunk[65536];
    bool keepAlive = true;
    while (keepAlive && !m_stop) {
        size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                keepAlive = false;
                break;
            }
            buffer.append(chunk, size_t(n));
        }
        if (!keepAlive) break;
        HttpRequestRecord request;
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string startLine = head.substr(0, lineEnd);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from 4: "/a?x=1".
        const size_t sp1 = startLine.find(' ');
        const size_t sp2 = startLine.find(' ', sp1 + 1);
        request.method = startLine.substr(0, sp1);
        request.target = startLine.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string originForm = request.target;
        if (lower(originForm.substr(0, 7)) == "http://" || lower(originForm.substr(0, 8)) == "https://") {
            request.absoluteUrl = originForm;
            const size_t slash = originForm.find('/', originForm.find("://") + 3);
            originForm = slash == std::string::npos ? "/" : originForm.substr(slash);
        }
        const size_t q = originForm.find('?');
        request.path = originForm.substr(0, q);
        if (q != std::string::npos) request.query = originForm.substr(q + 1);
        const std::string version = sp2 == std::string::npos ? "" : startLine.substr(sp2 + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(pos, end - pos);
            const size_t colon = line.find(':');
            // Lines without a colon are dropped, and spaces before the value are trimmed.
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                request.headers.push_back({line.substr(0, colon), line.substr(v)});
            }
            pos = end + 2;
        }
        const std::string lengthText = request.header("Content-Length");
        // The body is measured by Content-Length alone; without that header it is taken as empty.
        const size_t bodyLength =
            lengthText.empty() ? 0 : size_t(std::strtoull(lengthText.c_str(), nullptr, 10));
        while (buffer.size() < bodyLength) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // If the client leaves in the middle of the body, the request is still recorded with
            // the part that came.
            if (n <= 0) break;
            buffer.append(chunk, size_t(n));
        }
        request.body = buffer.substr(0, std::min(bodyLength, buffer.size()));
        buffer.erase(0, request.body.size());
        const std::string connection = lower(request.header("Connection"));
        keepAlive = connection != "close" && version != "HTTP/1.0";
        {
            // Recorded before the answer goes out, so a test that has seen the response also finds
            // the request.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        if (!answer(fd, request)) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // The descriptor leaves the list and is closed under one lock, so stop() cannot shut down a
    // number that has since been reused.
    std::lock_guard lock(m_mutex);
    for (auto it = m_connFds.begin(); it != m_connFds.end(); ++it) {
        if (*it == fd) {
            m_connFds.erase(it);
            break;
        }
    }
    ::close(fd);
    // A thread cannot join itself, so it leaves its id for the accept loop to reap.
    m_finished.push_back(std::this_thread::get_id());
}

// Joins the connection threads that have ended, so a long test does not keep their stacks.
void HttpTestServer::reapFinishedLocked() {
    for (const std::thread::id id : m_finished) {
        auto it = std::find_if(m_connThreads.begin(), m_connThreads.end(),
                               [&](const std::thread& t) { return t.get_id() == id; });
        if (it == m_connThreads.end()) continue;
        // Cannot deadlock although the mutex is held: posting the id was the thread's last act
        // under that mutex.
        it->join();
        m_connThreads.erase(it);
    }
    m_finished.clear();
}

void HttpTestServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_fHandler = std::move(handler);
}

// Picks the response from the handler, then a queued sequence, then a route, and falls back to
// 404. Returns whether the connection can carry another request; on false, serve() closes it.
bool HttpTestServer::answer(int fd, const HttpRequestRecord& request) {
    HttpResponse response;
    Handler handler;
    {
        // The handler is copied and then called without the lock, so it may block, or call the
        // server's own methods, without holding up other connections. When it returns no response,
        // the routes decide.
        std::lock_guard lock(m_mutex);
        handler = m_fHandler;
    }
    std::optional<HttpResponse> handled;
    if (handler) handled = handler(request);
    if (handled) {
        response = std::move(*handled);
    } else {
        std::lock_guard lock(m_mutex);
        auto seq = m_sequences.find(request.path);
        auto it = m_routes.find(request.path);
        if (seq != m_sequences.end() && !seq->second.empty()) {
            response = seq->second.front();
            seq->second.erase(seq->second.begin());
            // A used-up sequence is removed, and from then on the route, which holds its last
            // response, answers.
            if (seq->second.empty()) m_sequences.erase(seq);
        } else if (it != m_routes.end()) {
            response = it->second;
        } else {
            response = HttpResponse::text(404, "not found");
        }
    }
    if (response.delayMs > 0) {
        // Slept in 5 ms steps, so that stop() does not have to wait for a long delay to end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.delayMs);
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (response.closeWithoutResponse || m_stop) return false;
    const int64_t total =
        response.generatedLength >= 0 ? response.generatedLength : int64_t(response.body.size());
    // Both ends are inclusive. An empty body gives to = -1 and so a length of 0.
    int64_t from = 0, to = total - 1;
    int status = response.status;
    std::vector<std::pair<std::string, std::string>> headers = response.headers;
    const std::string range = request.header("Range");
    // Ranges apply to status 200 only. Of 1000 bytes, "bytes=100-199" sends 100 bytes from 100,
    // "bytes=900-" runs to 999, and an end of 2000 is cut back to 999.
    if (!range.empty() && response.honourRange && status == 200 && range.rfind("bytes=", 0) == 0) {
        const std::string rangeText = range.substr(6);
        const size_t dash = rangeText.find('-');
        from = std::strtoll(rangeText.substr(0, dash).c_str(), nullptr, 10);
        if (dash != std::string::npos && dash + 1 < rangeText.size())
            to = std::strtoll(rangeText.c_str() + dash + 1, nullptr, 10);
        if (to >= total) to = total - 1;
        // A start at or past the end gets 416 with an empty body, and the Content-Range then gives
        // just the total.
        if (from >= total) {
            status = 416;
            from = 0;
            to = -1;
            headers.push_back({"Content-Range", "bytes */" + std::to_string(total)});
        } else {
            status = 206;
            headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) +
                                                    "/" + std::to_string(total)});
        }
    }
    const int64_t length = to >= from ? to - from + 1 : 0;
    bool hasLength = false;
    // A Content-Length set by the test is kept, so a response can announce a length that differs
    // from its body.
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), "Content-Length") == 0) hasLength = true;
    const bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!hasLength && !noBody && !response.omitContentLength)
        headers.push_back({"Content-Length", std::to_string(length)});
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
    for (const auto& h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    if (!sendAll(fd, head.data(), head.size())) return false;
    // Without a length the connection must close for the body to end.
    if (request.method == "HEAD" || noBody) return !response.omitContentLength;
    // The header has already announced the full length, so a lower limit leaves the client short.
    // With 1000 bytes and cutAfterBytes at 300, it is promised 1000, gets 300 and sees the
    // connection close. If both limits are set, the smaller wins.
    int64_t limit = length;
    if (response.stallAfterBytes >= 0) limit = std::min<int64_t>(length, response.stallAfterBytes);
    if (response.cutAfterBytes >= 0) limit = std::min<int64_t>(limit, response.cutAfterBytes);
    if (response.trickleMs > 0) {
        ++m_trickling;
        bool connected = true;
        for (int64_t i = 0; i < limit && connected; ++i) {
            const char byte = response.generatedLength >= 0 ? char(HttpResponse::byteAt(from + i))
                                                            : response.body[size_t(from + i)];
            // One byte, then the pause. A client that leaves ends the loop within about 20 ms
            // instead of at the next failed send.
            connected = sendAll(fd, &byte, 1) && waitConnected(fd, response.trickleMs);
        }
        --m_trickling;
        if (!connected) return false;
    } else if (response.generatedLength >= 0) {
        // byteAt repeats every 2048 bytes: send slices of one precomputed run.
        static const std::vector<char> pattern = [] {
            // One period more than the largest slice, so a slice fits from whichever offset it
            // starts at: 2047 + 262144 is still inside the 264192 bytes.
            std::vector<char> p(2048 + 262144);
            for (size_t i = 0; i < p.size(); ++i)
                p[i] = char(HttpResponse::byteAt(int64_t(i)));
            return p;
        }();
        int64_t sent = 0;
        while (sent < limit) {
            const int64_t n = std::min<int64_t>(262144, limit - sent);
            // The position in the whole body selects the offset: byte 5000 starts at 5000 % 2048 =
            // 904.
            if (!sendAll(fd, pattern.data() + (from + sent) % 2048, size_t(n))) return false;
            sent += n;
        }
    } else if (limit > 0 && !sendAll(fd, response.body.data() + from, size_t(limit))) {
        return false;
    }
    // Stalls even when the whole body has been sent, and the connection is not reused afterwards.
    if (response.stallAfterBytes >= 0) {
        stall(fd);
        return false;
    }
    // Reuse needs a body that was not cut and whose end the client could tell from its length.
    return response.cutAfterBytes < 0 && !response.omitContentLength;
}

} // namespace orva::test
