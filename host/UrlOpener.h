// UrlOpener: hands a URL to the system (a browser, another app) or opens the app's page in
// the system settings. Main thread only. Headless, the request is written to the log
// without the URL's query, fragment and user part.
#pragma once

#include <string>

namespace orva::host {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const std::string& url) = 0;
    virtual void open(const std::string& url) = 0;
    virtual void openAppSettings() = 0;
};

// The platform's opener, or the logging one when none is installed.
UrlOpener& urlOpener();

// The URL as a log may show it: without its query, fragment and user part.
std::string urlWithoutSecrets(const std::string& url);

} // namespace orva::host
