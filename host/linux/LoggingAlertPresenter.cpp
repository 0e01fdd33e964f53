#include "host/AlertPresenter.h"

#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

namespace orva::host {
namespace {

class LoggingAlertPresenter final : public AlertPresenter {
public:
    void present(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons, Done onDismissed) override {
        systemLog().write("[alert] " + title + ": " + message);
        if (!onDismissed) return;
        RunLoop* loop = platform().mainLoop;
        if (!loop || !loop->post([onDismissed] { onDismissed(0); })) onDismissed(0);
    }
};

} // namespace

AlertPresenter& loggingAlertPresenter() {
    static LoggingAlertPresenter s_presenter;
    return s_presenter;
}

} // namespace orva::host
