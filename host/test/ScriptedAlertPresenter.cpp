/*
 * Puts itself in the platform's alert slot and restores the earlier presenter on destruction, so
 * nested instances must end in reverse order. Opening a box appends a record and makes it the one
 * open box. The box ends either through dismiss(), which runs its callback, or through close(),
 * which drops the callback unrun.
 */
#include "host/test/ScriptedAlertPresenter.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedAlertPresenter::ScriptedAlertPresenter() : m_previous(platform().alertPresenter) {
    platform().alertPresenter = this;
}

ScriptedAlertPresenter::~ScriptedAlertPresenter() {
    platform().alertPresenter = m_previous;
}

void ScriptedAlertPresenter::present(const std::string& title, const std::string& message,
                                     const std::vector<std::string>& buttons, Done onDismissed) {
    open(title, message, buttons, std::move(onDismissed));
}

AlertPresenter::Ticket ScriptedAlertPresenter::open(const std::string& title, const std::string& message,
                                                    const std::vector<std::string>& buttons,
                                                    Done onDismissed) {
    std::lock_guard lock(m_mutex);
    m_shown.push_back({title, message, buttons});
    // A non-empty m_open is what marks a box as open, so a missing callback becomes a no-op.
    m_open = onDismissed ? std::move(onDismissed) : [](int) {};
    // The ticket is the record count after the push: the first box gets 1 and sits at index 0, and
    // 0 never names a box.
    m_nOpenTicket = m_shown.size();
    return m_nOpenTicket;
}

bool ScriptedAlertPresenter::close(Ticket ticket) {
    std::lock_guard lock(m_mutex);
    if (!m_open || ticket == 0 || ticket != m_nOpenTicket) return false;
    m_open = nullptr;
    m_shown[size_t(ticket - 1)].closedByCode = true;
    return true;
}

std::vector<ScriptedAlertPresenter::Shown> ScriptedAlertPresenter::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

bool ScriptedAlertPresenter::isOpen() const {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_open);
}

bool ScriptedAlertPresenter::dismiss(int buttonIndex) {
    Done done;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock but called after it is released, so the callback may open
        // another box without deadlocking.
        done = std::move(m_open);
        m_open = nullptr;
    }
    if (!done) return false;
    done(buttonIndex);
    return true;
}

} // namespace orva::host
