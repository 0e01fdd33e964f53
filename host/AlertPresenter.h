// AlertPresenter: shows a modal message box (title, message, buttons) and reports which
// button closed it. Called on the main thread; the answer also comes on the main thread.
// Headless, the box is written to the log and answered with its first button.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orva::host {

class AlertPresenter {
public:
    using Done = std::function<void(int buttonIndex)>;
    virtual ~AlertPresenter() = default;
    virtual void present(const std::string& title, const std::string& message,
                         const std::vector<std::string>& buttons, Done onDismissed) = 0;
};

// Logs the box and dismisses it with button 0 on the next turn of the main loop.
AlertPresenter& loggingAlertPresenter();

} // namespace orva::host
