// The Linux host opens nothing on its own: the request is logged, without the parts of the
// URL that may carry tokens.
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "host/UrlOpener.h"

namespace orva::host {

std::string urlWithoutSecrets(const std::string& url) {
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = rest.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = rest.find('@', hostStart);
    const size_t slash = rest.find('/', hostStart);
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
        rest.erase(hostStart, at + 1 - hostStart);
    return rest;
}

namespace {

class LoggingUrlOpener final : public UrlOpener {
public:
    bool canOpen(const std::string& url) override { return !url.empty(); }
    void open(const std::string& url) override { systemLog().write("[url] open " + urlWithoutSecrets(url)); }
    void openAppSettings() override { systemLog().write("[url] open the app's settings"); }
};

} // namespace

UrlOpener& urlOpener() {
    static LoggingUrlOpener s_logging;
    UrlOpener* opener = platform().urlOpener;
    return opener ? *opener : s_logging;
}

} // namespace orva::host
