// A listening TCP socket on 127.0.0.1 at a port the system picks, for the test servers, and a
// server that never answers.
#pragma once

#include <cstdint>
#include <string>

namespace orva::test {

// The listening descriptor (close-on-exec), or -1. r_port names the port to take, 0 for one the
// system picks, and holds the port taken.
int listenOnLoopback(int backlog, uint16_t* r_port);

// A server that takes connections and never answers: the kernel completes them on the listening
// socket, which nobody accepts from.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_fd >= 0; }
    std::string url(const std::string& path) const;

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port of 127.0.0.1 that refuses every connection for the object's life: bound, never
// listened on, so no other server (nor a client's own end) can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    bool bound() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }
    // scheme://127.0.0.1:port + path
    std::string url(const std::string& scheme, const std::string& path) const;

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace orva::test
