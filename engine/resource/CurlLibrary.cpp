#include "resource/CurlLibrary.h"

#include "core/JCLog.h"

#include <dlfcn.h>

#include <mutex>

namespace orva {

namespace {

// The library's ABI name since 2006, whatever its version.
constexpr const char* kSoname = "libcurl.so.4";

bool load(CurlLibrary& r_library) {
    // Loaded for good: transfers may run until the process ends.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        LOGE("network: can't load %s: %s", kSoname, dlerror());
        return false;
    }
    bool ok = true;
#define QUARN_CURL_RESOLVE(name)                                                                       \
    r_library.name = reinterpret_cast<decltype(r_library.name)>(dlsym(handle, #name));                 \
    if (!r_library.name) {                                                                             \
        LOGE("network: no %s in %s", #name, kSoname);                                                  \
        ok = false;                                                                                    \
    }
    QUARN_CURL_CALLS(QUARN_CURL_RESOLVE)
#undef QUARN_CURL_RESOLVE
    // Once, before any handle exists and before a second thread can make one.
    return ok && r_library.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

} // namespace

const CurlLibrary* curlLibrary() {
    static CurlLibrary s_library;
    static std::once_flag s_once;
    static bool s_bLoaded = false;
    std::call_once(s_once, [] { s_bLoaded = load(s_library); });
    return s_bLoaded ? &s_library : nullptr;
}

} // namespace orva
