// OrvaNotifyManager: the local notifications of the game, standing in for the system's. It
// keeps the schedule in an OrvaNotifyStore under the data folder (so it survives a restart)
// and, while a main loop runs its delivery, shows each notification that falls due through
// the host's notification presenter: a one-shot one is then gone, a repeating one moves on to
// its next time in the local calendar. The loop is woken when the soonest one falls due. The
// bridge calls it on the JS thread, the wake runs on the main thread: one lock covers the
// schedule and the wake.
#pragma once

#include "host/RunLoop.h"
#include "platform/ios/OrvaNotifyInterface.h"
#include "platform/ios/OrvaNotifyStore.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orva {

class OrvaNotifyManager : public OrvaNotifyInterface {
public:
    using Clock = std::function<int64_t()>; // ms since the epoch

    // The one instance, made on first use; its store follows the platform's data folder.
    static OrvaNotifyManager* GetInstance();
    // A manager on a fixed folder (empty: memory only).
    explicit OrvaNotifyManager(std::string folder);
    ~OrvaNotifyManager() override;

    void setRepeatNotify(int32_t id, int64_t startTime, int32_t repeateType, const std::string& tickerText,
                         const std::string& titleText, const std::string& desc) override;
    void setOnceNotify(int32_t id, int64_t startTime, const std::string& tickerText,
                       const std::string& titleText, const std::string& desc) override;
    void deleteOnceNotify(int32_t id) override;
    void deleteAllNotify() override;

    // Shows every notification due by now; returns how many. Main thread.
    int deliverDue();
    // Delivers on the loop until stopped or the loop ends: the loop is woken when the soonest
    // notification falls due, and at least every kLongestWaitMs (the schedule's times are the
    // wall clock's, which may jump).
    void startDelivery(host::RunLoop* loop);
    void stopDelivery();
    // When the delivery loop is to wake next; none without a delivery loop.
    std::optional<host::RunLoop::Clock::time_point> nextWake();

    std::vector<OrvaNotifyEntry> scheduled();
    int32_t badgeNumber();
    // Null: the system clock.
    void setClock(Clock clock);
    std::string storePath();

    // The n-th time of a repeat from its first one, in the local calendar; a day that a month
    // or year does not have becomes its last day.
    static int64_t occurrence(int64_t anchorMs, int32_t repeatType, int64_t n);
    // The first time of the entry's repeat later than the given time.
    static int64_t nextFireTime(const OrvaNotifyEntry& entry, int64_t afterMs);

    static constexpr const char* kStoreFile = "notifications/local-notifications.json";
    static constexpr int64_t kLongestWaitMs = 10000;

private:
    // Held by the pending wake's task: when the loop goes with its timers, so does the record.
    struct DeliveryTimer {
        host::RunLoop* loop = nullptr;
        host::RunLoop::TimerId id = 0;
    };

    void schedule(int32_t id, int64_t startTime, int32_t repeatType, const std::string& ticker,
                  const std::string& title, const std::string& desc);
    // Loads the store for the current folder when it is not loaded yet. Under the lock.
    OrvaNotifyStore& store();
    bool removeLocked(int32_t id);
    int64_t now() const;
    void showBadge(int32_t badge);
    // Asks the delivery loop for one wake, when the soonest entry falls due. Under the lock.
    void armLocked();

    std::mutex m_Mutex;
    bool m_bFollowPlatform = false;
    std::string m_strFolder;
    std::optional<OrvaNotifyStore> m_Store;
    Clock m_fClock;
    std::weak_ptr<DeliveryTimer> m_pTimer;
};

} // namespace orva
