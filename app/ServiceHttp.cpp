/*
 * Runs one HTTP exchange on a fresh libcurl easy handle and blocks until it ends. A Transfer on
 * the caller's stack is the state shared with the callbacks: during curl_easy_perform they collect
 * headers and body in it, report upload progress and poll the abort flag. Its contents then move
 * into the response, where curlCode tells whether the exchange completed. A separate helper
 * shortens URLs for logs.
 */
#include "app/ServiceHttp.h"

#include "resource/Curl.h"
#include "resource/CurlLibrary.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace orva::app {

namespace {

constexpr size_t kMaxBody = 4 * 1024 * 1024;

// Borrows abort and onUpload from the request, which outlives the transfer because the call
// blocks.
struct Transfer {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    const std::atomic<bool>* abort = nullptr;
    const std::function<void(int64_t, int64_t)>* onUpload = nullptr;
    int64_t lastSent = -1;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    const size_t n = size * count;
    // Checked before appending, so the body never exceeds the limit. Returning 0 for a non-empty
    // chunk makes libcurl stop with a write error; the bytes gathered so far stay in the body.
    if (t->body.size() + n > kMaxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    const size_t n = size * count;
    std::string line(data, n);
    // A new status line (after a redirect or a 100 Continue) starts a new header block.
    if (line.rfind("HTTP/", 0) == 0) t->headers.clear();
    // Splits at the first colon only, so values may contain colons. The blank line that ends a
    // block has none and is skipped, still returning n because a smaller count would fail the
    // transfer.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    size_t from = colon + 1;
    size_t to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t'))
        ++from;
    // The bound on from keeps an empty value valid: "X-A:\r\n" is stored as "x-a" with "".
    while (to > from && (line[to - 1] == '\r' || line[to - 1] == '\n' || line[to - 1] == ' '))
        --to;
    t->headers.emplace_back(std::move(name), line.substr(from, to - from));
    return n;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
    auto* t = static_cast<Transfer*>(context);
    // libcurl calls this repeatedly, even when nothing moved, so only a changed count is reported;
    // lastSent starts at -1 to let a first count of 0 through.
    if (t->onUpload && *t->onUpload && upTotal > 0 && upNow != t->lastSent) {
        t->lastSent = upNow;
        (*t->onUpload)(int64_t(upNow), int64_t(upTotal));
    }
    // A non-zero result makes libcurl abort the transfer.
    return t->abort && t->abort->load() ? 1 : 0;
}

} // namespace

// Expects the name already in lower case, as onHeader stores it. Of repeated headers the first
// wins, and an absent header looks the same as an empty one.
std::string ServiceHttpResponse::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return {};
}

ServiceHttpResponse performServiceHttp(const ServiceHttpRequest& request) {
    ServiceHttpResponse response;
    CURL* curl = curlLibraryLoaded() ? curl_easy_init() : nullptr;
    if (!curl) {
        response.curlCode = CURLE_FAILED_INIT;
        return response;
    }
    Transfer transfer;
    transfer.abort = request.abort;
    transfer.onUpload = &request.onUploadProgress;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip for small bodies, and no form type a signed request
    // did not name.
    headers = curl_slist_append(headers, "Expect:");
    const bool hasType = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
        return strcasecmp(h.first.c_str(), "Content-Type") == 0;
    });
    if (!hasType) headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // At least one second, since libcurl takes a total timeout of 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, std::max(1L, request.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::max(1L, request.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = getCurlCaFile();
    if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Without this libcurl would not call onProgress, and neither the abort flag nor upload
    // progress would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Changes only the method word; what is sent and awaited is set by the options below.
        // Methods other than PUT and POST send no body.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "PUT" || request.method == "POST") {
            // libcurl does not copy these bytes, so request.body must stay unchanged until the
            // transfer ends. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else if (request.method == "HEAD") {
            // Keeps libcurl from waiting for a body that a HEAD answer never carries.
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        }
    }
    response.curlCode = int(curl_easy_perform(curl));
    // Must be read before the handle is cleaned up; it stays 0 when no status line arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    return response;
}

std::string urlForLog(const std::string& url) {
    std::string out = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = out.find("://");
    const size_t hostFrom = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t pathFrom = out.find('/', hostFrom);
    const size_t at = out.rfind('@', pathFrom == std::string::npos ? out.size() : pathFrom);
    if (at != std::string::npos && at >= hostFrom) out.erase(hostFrom, at + 1 - hostFrom);
    return out;
}

} // namespace orva::app
