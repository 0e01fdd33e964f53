/*
 * Logs requests and answers each with a response link that comes back through the app's own link
 * handling. answer() hands the link to the opener; handleOpenURL or handleOpenUniversalLink
 * recognises its prefix, and takeResponse reads the code and tells the delegate. Registration has
 * to come first: before it, requests are dropped and links are refused.
 */
#include "app/LocalMessagingKit.h"

#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"
#include "host/UrlOpener.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace orva::app {

namespace {

constexpr int kErrCodeCommon = -1;

void log(const std::string& text) {
    host::systemLog().write("[messaging] " + text);
}

bool isAppId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    // The cast matters: isalnum is undefined for negative char values.
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

bool isUniversalLink(const std::string& link) {
    const std::string scheme = "https://";
    // After the scheme there must be at least one host character and the closing slash, so the
    // shortest accepted link has 10 characters. A slash right after the scheme means an empty host
    // and is refused.
    if (link.size() <= scheme.size() + 1 || link.compare(0, scheme.size(), scheme) != 0 ||
        link.back() != '/' || link[scheme.size()] == '/')
        return false;
    // No query or fragment, which the response's path follows; no blanks or control characters.
    return std::none_of(link.begin(), link.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '?' || c == '#';
    });
}

// The errCode of a response's query; the kit's general error when it is missing or no number.
int errCodeOf(const std::string& query) {
    // The last pair has no '&', so its end is clamped to the query's size; at then becomes size +
    // 1 and the loop ends. An empty query takes one pass with an empty pair.
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        // The first errCode with a value decides: "a=1&errCode=-2" gives -2. A bare "errCode=" is
        // exactly 8 characters long and is passed over.
        if (pair.compare(0, 8, "errCode=") == 0 && pair.size() > 8) {
            const std::string number = pair.substr(8);
            char* last = nullptr;
            // strtol reports overflow only through errno and does not clear it on success, so an
            // old value would look like a failure. A number outside int, such as 3000000000, gives
            // the general error.
            errno = 0;
            const long value = std::strtol(number.c_str(), &last, 10);
            if (errno == 0 && last && *last == '\0' && value >= INT_MIN && value <= INT_MAX)
                return int(value);
            return kErrCodeCommon;
        }
        at = end + 1;
    }
    return kErrCodeCommon;
}

} // namespace

bool LocalMessagingKit::registerApp(const std::string& appId, const std::string& universalLink) {
    if (!isAppId(appId)) {
        log("!!! registration refused: no app id of letters and digits; sharing is off");
        return false;
    }
    if (!universalLink.empty() && !isUniversalLink(universalLink)) {
        log("!!! registration refused: the universal link is not an https link ending in /");
        return false;
    }
    // Stored only after both checks pass, so a refused call leaves an earlier registration in
    // force.
    m_strAppId = appId;
    m_strUniversalLink = universalLink;
    log(universalLink.empty() ? "registered" : "registered with a universal link");
    return true;
}

void LocalMessagingKit::sendReq(const SendMessageToWXReq& request) {
    if (!isRegistered()) {
        log("!!! not registered: the share is dropped");
        return;
    }
    log(std::string("web page to ") + (request.scene == 0 ? "a chat" : "the timeline") + ": " +
        host::urlWithoutSecrets(request.message.webpageUrl));
    answer();
}

void LocalMessagingKit::sendReq(const WXOpenCustomerServiceReq& request) {
    if (!isRegistered()) {
        log("!!! not registered: the customer-service request is dropped");
        return;
    }
    log("customer service: " + host::urlWithoutSecrets(request.url));
    answer();
}

void LocalMessagingKit::answer() {
    const std::string link = m_strUniversalLink.empty() ? m_strAppId + "://resp?errCode=0"
                                                        : m_strUniversalLink + m_strAppId + "/resp?errCode=0";
    host::RunLoop* loop = host::platform().mainLoop;
    if (!loop) return;
    std::weak_ptr<LocalMessagingKit*> self = m_pSelf;
    // The link is captured by value, so registering again before that turn does not change it; the
    // opener is the one set when the turn comes.
    loop->post([self, link] {
        auto alive = self.lock();
        if (alive && (*alive)->m_fOpener) (*alive)->m_fOpener(link);
    });
}

bool LocalMessagingKit::handleOpenURL(const std::string& url, WXApiDelegate* delegate) {
    if (!isRegistered()) return false;
    const size_t colon = url.find("://");
    // Without "://" colon is npos, which cannot equal the id's length, so such texts are refused
    // here. The comparison ignores case because URL schemes do.
    if (colon != m_strAppId.size() || strncasecmp(url.c_str(), m_strAppId.c_str(), colon) != 0) return false;
    return takeResponse(url.substr(colon + 3), delegate);
}

bool LocalMessagingKit::handleOpenUniversalLink(const UserActivity& activity, WXApiDelegate* delegate) {
    if (!isRegistered() || m_strUniversalLink.empty()) return false;
    // Unlike the scheme form, the whole prefix, app id included, must match in exact case.
    const std::string prefix = m_strUniversalLink + m_strAppId + "/";
    const std::string& url = activity.webpageURL;
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
    return takeResponse(url.substr(prefix.size()), delegate);
}

bool LocalMessagingKit::takeResponse(const std::string& rest, WXApiDelegate* delegate) {
    const size_t question = rest.find('?');
    // Without a '?' the substr takes all of rest, so a bare "resp" is accepted and carries the
    // general error, while "resp/x" is refused.
    if (rest.substr(0, question) != "resp") return false;
    BaseResp response;
    response.errCode = errCodeOf(question == std::string::npos ? std::string() : rest.substr(question + 1));
    log("response " + std::to_string(response.errCode));
    // The link counts as handled even when there is no delegate to tell.
    if (delegate) delegate->onResp(response);
    return true;
}

} // namespace orva::app
