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
    // The handler: a name looked up in PATH, or a path.
    explicit XdgUrlOpener(std::string program = "xdg-open") : m_strProgram(std::move(program)) {}

    bool canOpen(const std::string& url) override;
    void open(const std::string& url) override;
    void openAppSettings() override;

private:
    std::string m_strProgram;
};

} // namespace orva::host
