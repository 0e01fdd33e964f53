// Client TLS contexts shared by every WebSocket of the process.
//
// libwebsockets frees the TLS context it makes for a vhost only if no other of its contexts
// was created in the process meanwhile, so sockets living side by side each leaked one with
// its parsed CA bundle (about 1 MB). Sockets hand it one of these instead, which it never
// frees: one per CA file (or the system's trust), made again when the file changes.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace orva {

// A new reference to the context that trusts caFile's certificates (the system's when empty)
// and verifies peers; release it with releaseClientTlsContext. A file that cannot be read
// gives a context that trusts nothing. Null only when OpenSSL cannot make a context at all.
ssl_ctx_st* acquireClientTlsContext(const std::string& caFile);
void releaseClientTlsContext(ssl_ctx_st* context);

} // namespace orva
