// CurlLibrary: libcurl, loaded at the first transfer. libcurl and the twenty-odd libraries it
// brings (Kerberos, LDAP, SSH, RTMP, GnuTLS...) take about as long to load as the rest of the
// program's libraries, and the first frame needs none of them: the program calls it through
// late-load stubs (host/linux/delayload), and without it the network is off.
#pragma once

#include <curl/curl.h>

namespace orva {

// Whether libcurl is there: loaded and globally initialised on the first call (thread-safe).
// Without it the first call logs why, and no curl function may be called.
bool curlLibraryLoaded();

} // namespace orva
