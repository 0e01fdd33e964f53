// AlertController: an alert with a title, a message and its actions, shown through the
// host's alert presenter. It counts as presented from present() until a button closes it
// (whose action's handler then runs) or dismiss() takes it away without running any.
// Main thread only.
#pragma once

#include "host/AlertPresenter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::app {

class AlertController : public std::enable_shared_from_this<AlertController> {
public:
    enum class Style { Default, Cancel, Destructive };
    struct Action {
        std::string title;
        Style style = Style::Default;
        std::function<void()> handler;
    };

    AlertController(std::string title, std::string message);

    void addAction(Action action) { m_vActions.push_back(std::move(action)); }
    void present();
    bool isPresented() const { return m_bPresented; }
    // Takes the alert away (no animation, no handler).
    void dismiss();

    const std::string& title() const { return m_strTitle; }
    const std::string& message() const { return m_strMessage; }
    const std::vector<Action>& actions() const { return m_vActions; }

private:
    void didDismiss(int buttonIndex);

    std::string m_strTitle;
    std::string m_strMessage;
    std::vector<Action> m_vActions;
    bool m_bPresented = false;
    host::AlertPresenter::Ticket m_nTicket = 0;
};

} // namespace orva::app
