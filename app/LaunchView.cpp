/*
 * Asks the host's presenter for the overlay once and remembers whether it came up.
 */
#include "app/LaunchView.h"

#include "host/LaunchScreenPresenter.h"

namespace orva::app {

LaunchView::LaunchView(double x, double y, double width, double height) : m_frame{x, y, width, height} {}

bool LaunchView::addToRootView() {
    // A repeated call shows nothing: it returns the present state, which is false after hide().
    if (m_bAdded) return m_bShown;
    m_bAdded = true;
    m_bShown =
        host::launchScreenPresenter().show("VornAppLaunch", m_frame[0], m_frame[1], m_frame[2], m_frame[3]);
    return m_bShown;
}

void LaunchView::hide() {
    if (!m_bShown) return;
    m_bShown = false;
    host::launchScreenPresenter().hide();
}

} // namespace orva::app
