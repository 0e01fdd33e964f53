// AlertPresenter: shows a modal message box (title, message, buttons) and reports which
// button closed it. Called on the main thread; the answer also comes on the main thread.
// Headless, the box is written to the log and answered with its first button. A box opened
// with a ticket can also be closed from code, as the platform dismisses a presented alert.
#pragma once

#include <cstdint>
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

    using Ticket = uint64_t;
    // As present, and a ticket for close(); 0 when this presenter cannot close boxes from code.
    virtual Ticket open(const std::string& title, const std::string& message,
                        const std::vector<std::string>& buttons, Done onDismissed) {
        present(title, message, buttons, std::move(onDismissed));
        return 0;
    }
    // Closes the box without an answer (its Done is not called); false when it is not open.
    virtual bool close(Ticket) { return false; }
};

// Logs the box and dismisses it with button 0 on the next turn of the main loop.
AlertPresenter& loggingAlertPresenter();

} // namespace orva::host
