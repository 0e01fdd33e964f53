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

} // namespace orva::test
