#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::test {

namespace {

// A TCP socket (close-on-exec) bound to 127.0.0.1 at *r_port (0: one the system picks), which
// then holds the port taken; -1 when that fails. SO_REUSEADDR only for a listener (to take a
// port that closed connections still hold): beside a socket that never listens, another socket
// with it could bind the same port.
int bindLoopback(uint16_t* r_port, bool reuseAddress) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    if (reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(*r_port);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *r_port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

int listenOnLoopback(int backlog, uint16_t* r_port) {
    uint16_t port = *r_port;
    const int fd = bindLoopback(&port, true);
    if (fd < 0) return -1;
    if (::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    *r_port = port;
    return fd;
}

SilentServer::SilentServer() {
    m_fd = listenOnLoopback(128, &m_port);
}

SilentServer::~SilentServer() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string SilentServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

RefusingPort::RefusingPort() {
    m_fd = bindLoopback(&m_port, false);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string RefusingPort::url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace orva::test
