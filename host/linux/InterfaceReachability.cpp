// Reachability on Linux: an interface other than loopback that is up counts as a connection.
// A small thread polls the interfaces while the notifier runs.
#include "host/NotificationCenter.h"
#include "host/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orva::host {
namespace {

// Yields 1 as soon as one suitable interface is found, else 0; a failed query also counts as 0.
int interfacesStatus() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int status = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // IFF_UP says the interface is enabled, IFF_RUNNING that it is operational; a card with
        // its cable unplugged can have the first without the second.
        if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK)) {
            status = 1;
            break;
        }
    }
    freeifaddrs(list);
    return status;
}

class InterfaceReachability final : public Reachability {
public:
    ~InterfaceReachability() override { stopNotifier(); }

    void startNotifier() override {
        // A second start while the thread exists does nothing.
        if (m_thread.joinable()) return;
        m_stop = false;
        // Taken before the thread starts, so observers hear of later changes only, not of the
        // initial state.
        m_last = interfacesStatus();
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // The wait returns false after two seconds without a stop, which triggers a poll, and
            // true once m_stop is set, which ends the thread without waiting out the interval.
            while (!m_cv.wait_for(lock, std::chrono::seconds(2), [this] { return m_stop; })) {
                const int now = interfacesStatus();
                // Stores the new status and compares it with the old in one step: 0 then 0 stays
                // silent, 0 then 1 posts status 1.
                if (now == m_last.exchange(now)) continue;
                // Observers run without the lock, so a slow one doesn't block stopNotifier from
                // setting m_stop. The wait needs the lock held again afterwards.
                lock.unlock();
                NotificationCenter::defaultCenter().post({kReachabilityChanged, {{"status", now}}});
                lock.lock();
            }
        });
    }

    void stopNotifier() override {
        {
            // Setting the flag under the mutex keeps the wake-up from slipping between the
            // thread's check and its sleep.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        // After the join the thread no longer touches this object, and startNotifier can start a
        // new one. The check covers a stop without a start.
        if (m_thread.joinable()) m_thread.join();
    }

    int currentReachabilityStatus() override { return interfacesStatus(); }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::atomic<int> m_last{0};
};

} // namespace

std::unique_ptr<Reachability> reachabilityForInternetConnection() {
    return std::make_unique<InterfaceReachability>();
}

} // namespace orva::host
