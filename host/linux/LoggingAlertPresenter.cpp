/*
 * Writes alerts to the log and answers them itself, as no one is there to press a button. open
 * stores the callback under a new ticket and posts the answer to the main loop; close can withdraw
 * it until then. m_open is shared by all three steps and guarded by m_mutex.
 */
#include "host/AlertPresenter.h"

#include "host/Platform.h"
#include "host/RunLoop.h"
#include "host/SystemLog.h"

#include <atomic>
#include <map>
#include <mutex>

namespace orva::host {
namespace {

class LoggingAlertPresenter final : public AlertPresenter {
public:
    void present(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons, Done onDismissed) override {
        open(title, message, buttons, std::move(onDismissed));
    }

    Ticket open(const std::string& title, const std::string& message, const std::vector<std::string>&,
                Done onDismissed) override {
        systemLog().write("[alert] " + title + ": " + message);
        const Ticket ticket = m_nNext++;
        // With no callback nothing is stored, so close returns false for this ticket.
        if (!onDismissed) return ticket;
        {
            std::lock_guard lock(m_mutex);
            m_open[ticket] = std::move(onDismissed);
        }
        RunLoop* loop = platform().mainLoop;
        // The callback is stored before this post, since the loop may run answer at once. Without
        // a loop, or when it refuses the task, the callback runs before open returns.
        if (!loop || !loop->post([this, ticket] { answer(ticket); })) answer(ticket);
        return ticket;
    }

    bool close(Ticket ticket) override {
        std::lock_guard lock(m_mutex);
        // Erasing drops the callback without calling it; the answer still queued then finds no
        // entry.
        if (!m_open.erase(ticket)) return false;
        systemLog().write("[alert] closed");
        return true;
    }

private:
    void answer(Ticket ticket) {
        Done done;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_open.find(ticket);
            if (it == m_open.end()) return;
            // Moved out under the lock but called after it is released, so the callback may open
            // or close alerts without deadlocking.
            done = std::move(it->second);
            m_open.erase(it);
        }
        done(0);
    }

    std::mutex m_mutex;
    std::map<Ticket, Done> m_open;
    std::atomic<Ticket> m_nNext{1};
};

} // namespace

AlertPresenter& loggingAlertPresenter() {
    static LoggingAlertPresenter s_presenter;
    return s_presenter;
}

} // namespace orva::host
