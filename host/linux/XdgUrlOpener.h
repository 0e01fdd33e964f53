// XdgUrlOpener: the windowed host's opener. Web pages go to the desktop's handler (xdg-open)
// in a process of its own, the URL as its one argument, never through a shell; the log shows
// the request as the logging opener does. The app's settings page has no desktop equivalent
// and is only logged. Main thread.
#pragma once

#include "host/UrlOpener.h"

#include <string>

namespace orva::host {

class XdgUrlOpener final : public UrlOpener {
public:
    // The handler: a name looked up in PATH (once, here), or a path.
    explicit XdgUrlOpener(const std::string& program = "xdg-open");

    bool canOpen(const std::string& url) override;
    void open(const std::string& url) override;
    void openAppSettings() override;

private:
    std::string m_strProgram; // the handler's path; empty when there is none
};

} // namespace orva::host
