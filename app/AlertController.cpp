/*
 * Shows an alert through the host's presenter and maps the pressed button's index back to the
 * action in the same place, with m_bPresented deciding which calls still count.
 */
#include "app/AlertController.h"

#include "host/Platform.h"

namespace orva::app {

AlertController::AlertController(std::string title, std::string message)
    : m_strTitle(std::move(title)), m_strMessage(std::move(message)) {}

void AlertController::present() {
    if (m_bPresented) return;
    std::vector<std::string> buttons;
    for (const Action& a : m_vActions)
        buttons.push_back(a.title);
    m_bPresented = true;
    // The presenter keeps the alert alive while it is shown, as a presented controller is.
    auto self = shared_from_this();
    m_nTicket = host::alertPresenter().open(m_strTitle, m_strMessage, buttons,
                                            [self](int button) { self->didDismiss(button); });
}

void AlertController::didDismiss(int buttonIndex) {
    if (!m_bPresented) return;
    // Cleared before the handler runs, so the handler may present this same alert again.
    m_bPresented = false;
    if (buttonIndex >= 0 && size_t(buttonIndex) < m_vActions.size() &&
        m_vActions[size_t(buttonIndex)].handler)
        m_vActions[size_t(buttonIndex)].handler();
}

void AlertController::dismiss() {
    if (!m_bPresented) return;
    // Cleared before close(), so a callback it triggers finds nothing to do.
    m_bPresented = false;
    host::alertPresenter().close(m_nTicket);
}

} // namespace orva::app
