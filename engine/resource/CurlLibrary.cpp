#include "resource/CurlLibrary.h"

#include "core/JCLog.h"
#include "host/linux/delayload/DelayLoad.h"

#include <mutex>

namespace orva {

bool curlLibraryLoaded() {
    static std::once_flag s_once;
    static bool s_bLoaded = false;
    std::call_once(s_once, [] {
        const std::string off = loadFeatureLibraries("network");
        if (!off.empty()) {
            LOGE("%s", off.c_str());
            return;
        }
        // Once, before any handle exists and before a second thread can make one.
        s_bLoaded = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return s_bLoaded;
}

} // namespace orva
