// CurlLibrary: the libcurl calls the engine and the app make, loaded at the first transfer.
// libcurl and the twenty-odd libraries it brings (Kerberos, LDAP, SSH, RTMP, GnuTLS...) take
// about as long to load as the rest of the program's libraries, and the first frame needs none
// of them: the program does not link them, and the first transfer loads them (loaded as the
// download threads start, they still fell within the start).
#pragma once

#include <curl/curl.h>

namespace orva {

#define QUARN_CURL_CALLS(X)                                                                            \
    X(curl_global_init)                                                                                \
    X(curl_version_info)                                                                               \
    X(curl_easy_init)                                                                                  \
    X(curl_easy_duphandle)                                                                             \
    X(curl_easy_setopt)                                                                                \
    X(curl_easy_getinfo)                                                                               \
    X(curl_easy_perform)                                                                               \
    X(curl_easy_cleanup)                                                                               \
    X(curl_share_init)                                                                                 \
    X(curl_share_setopt)                                                                               \
    X(curl_share_cleanup)                                                                              \
    X(curl_slist_append)                                                                               \
    X(curl_slist_free_all)

struct CurlLibrary {
#define QUARN_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    QUARN_CURL_CALLS(QUARN_CURL_MEMBER)
#undef QUARN_CURL_MEMBER
};

// The calls, loaded and globally initialised on first use (thread-safe); null when libcurl is
// not there.
const CurlLibrary* curlLibrary();

} // namespace orva
