/*
 * Keeps one list of observers under a mutex and matches posted notifications to them by exact
 * name. Removal goes by owner and drops that owner's entries for all names at once.
 */
#include "host/NotificationCenter.h"

#include <algorithm>

namespace orva::host {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter s_center;
    return s_center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, Observer observer) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({owner, name, std::move(observer)});
}

void NotificationCenter::removeObserver(const void* owner) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.owner == owner; }),
        m_entries.end());
}

void NotificationCenter::post(const Notification& notification) {
    // Copied so that observers run without the lock, which is not recursive, and may add or remove
    // observers themselves. One added during a post first hears the next.
    std::vector<Observer> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto& e : m_entries)
            if (e.name == notification.name) targets.push_back(e.observer);
    }
    for (auto& observer : targets)
        observer(notification);
}

} // namespace orva::host
