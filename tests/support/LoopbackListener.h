// A listening TCP socket on 127.0.0.1 at a port the system picks, for the test servers.
#pragma once

#include <cstdint>

namespace orva::test {

// The listening descriptor (close-on-exec) and its port in r_port, or -1.
int listenOnLoopback(int backlog, uint16_t* r_port);

} // namespace orva::test
