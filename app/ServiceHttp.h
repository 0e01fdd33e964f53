// ServiceHttp: one blocking HTTP(S) exchange for the app's service clients (object storage,
// public DNS) over a libcurl easy handle: http and https only (after redirects too), peers
// verified against the system store or the configured extra CA, a body size limit, a whole-
// request time limit, and an abort flag checked while the transfer runs. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orva::app {

struct ServiceHttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long timeoutSeconds = 15;
    const std::atomic<bool>* abort = nullptr;
    // Bytes of the body sent so far and the body's length, while it goes out.
    std::function<void(int64_t sent, int64_t total)> onUploadProgress;
};

struct ServiceHttpResponse {
    int curlCode = 0; // CURLE_OK when an answer arrived
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;

    bool transferred() const { return curlCode == 0; }
    // The first header of that lower-case name, "" when absent.
    std::string header(const std::string& lowerName) const;
};

ServiceHttpResponse performServiceHttp(const ServiceHttpRequest& request);

// A URL as logs may show it: no user info, no query.
std::string urlForLog(const std::string& url);

} // namespace orva::app
