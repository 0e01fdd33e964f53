// ScriptedAlertPresenter: records every alert box and leaves it open until the test
// dismisses it (or the code closes it by its ticket). Installs itself into the platform for
// its lifetime.
#pragma once

#include "host/AlertPresenter.h"

#include <mutex>

namespace orva::host {

class ScriptedAlertPresenter final : public AlertPresenter {
public:
    struct Shown {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        bool closedByCode = false;
    };

    ScriptedAlertPresenter();
    ~ScriptedAlertPresenter() override;

    void present(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons, Done onDismissed) override;
    Ticket open(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                Done onDismissed) override;
    bool close(Ticket ticket) override;

    std::vector<Shown> shown() const;
    bool isOpen() const;
    // Closes the open box with the given button; false when none is open. Main thread only.
    bool dismiss(int buttonIndex = 0);

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    Done m_open;
    Ticket m_nOpenTicket = 0;
    AlertPresenter* m_previous;
};

} // namespace orva::host
