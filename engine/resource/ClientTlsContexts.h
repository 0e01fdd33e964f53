// Client TLS contexts for WebSockets.
//
// libwebsockets frees the TLS context it makes for a vhost only if none of its contexts was
// created in the process meanwhile, so sockets living side by side each leaked one with its
// parsed CA bundle (about 1 MB). Sockets hand it one of these instead and free it themselves.
// Each socket gets a context of its own (the library keeps per-context pointers in it); the
// parsed certificates are shared: one store per CA file (or the system's trust), read again
// when the file changes.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace orva {

// A new context that verifies peers against caFile's certificates (the system's when empty);
// a file that cannot be read gives one that trusts nothing. Null only when OpenSSL cannot
// make a context at all. Free it with freeClientTlsContext once the library is done with it.
ssl_ctx_st* makeClientTlsContext(const std::string& caFile);
void freeClientTlsContext(ssl_ctx_st* context);

} // namespace orva
