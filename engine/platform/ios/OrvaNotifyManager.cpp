/*
 * Keeps scheduled notifications in a file-backed store and delivers them from a single one-shot
 * timer. Scheduling or deleting edits the entries under m_Mutex, saves them and re-arms the timer
 * for the earliest one. When it fires, deliverDue erases or advances what is due, saves, re-arms,
 * and presents only after releasing the lock. store, removeLocked and armLocked expect the caller
 * to hold m_Mutex. Nothing is delivered by timer until startDelivery supplies a run loop.
 */
#include "platform/ios/OrvaNotifyManager.h"

#include "core/JCLog.h"
#include "host/NotificationPresenter.h"
#include "host/Platform.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace orva {

namespace {

// About a century either way: start times from script stay far from overflow.
constexpr int64_t kMaxStartMs = int64_t(100) * 366 * 24 * 3600 * 1000;

// Nominal lengths of the repeat units, for a first guess of the occurrence number.
constexpr int64_t kUnitMs[] = {
    31556952000, // year (mean Gregorian)
    2629746000,  // month
    86400000,    // day
    3600000,     // hour
    60000,       // minute
    1000,        // second
};

// month counts from 0 as tm_mon does, so 1 is February. By the century rule 1900 has 28 days there
// and 2000 has 29.
int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : kDays[month];
}

// Rounds down where C++ division truncates toward zero: -1 / 12 is 0, but floorDiv(-1, 12) is -1.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

OrvaNotifyManager* OrvaNotifyManager::GetInstance() {
    static OrvaNotifyManager* s_instance = [] {
        auto* manager = new OrvaNotifyManager(std::string());
        manager->m_bFollowPlatform = true;
        return manager;
    }();
    return s_instance;
}

OrvaNotifyManager::OrvaNotifyManager(std::string folder) : m_strFolder(std::move(folder)) {}

OrvaNotifyManager::~OrvaNotifyManager() {
    // The pending task captures this, so it must be cancelled before the object goes.
    stopDelivery();
}

int64_t OrvaNotifyManager::now() const {
    // The methods here call now with m_Mutex held, which matches the lock setClock takes to
    // replace the clock.
    if (m_fClock) return m_fClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void OrvaNotifyManager::setClock(Clock clock) {
    std::lock_guard lock(m_Mutex);
    m_fClock = std::move(clock);
}

OrvaNotifyStore& OrvaNotifyManager::store() {
    std::string folder = m_bFollowPlatform ? host::platform().documentsPath : m_strFolder;
    // An empty folder gives an empty path instead of a file at the root.
    const std::string path = folder.empty() ? std::string() : folder + "/" + kStoreFile;
    // The file is loaded on first use and again whenever the path changes, so edits have to be
    // saved before the folder moves.
    if (!m_Store || m_Store->path() != path) {
        m_Store.emplace(path);
        m_Store->load();
    }
    return *m_Store;
}

std::string OrvaNotifyManager::storePath() {
    std::lock_guard lock(m_Mutex);
    return store().path();
}

std::vector<OrvaNotifyEntry> OrvaNotifyManager::scheduled() {
    std::lock_guard lock(m_Mutex);
    return store().m_vEntries;
}

int32_t OrvaNotifyManager::badgeNumber() {
    std::lock_guard lock(m_Mutex);
    return store().m_nBadge;
}

bool OrvaNotifyManager::removeLocked(int32_t id) {
    auto& entries = store().m_vEntries;
    auto it =
        std::find_if(entries.begin(), entries.end(), [id](const OrvaNotifyEntry& e) { return e.id == id; });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

void OrvaNotifyManager::schedule(int32_t id, int64_t startTime, int32_t repeatType, const std::string& ticker,
                                 const std::string& title, const std::string& desc) {
    std::lock_guard lock(m_Mutex);
    OrvaNotifyStore& s = store();
    // Scheduling an id that is already present replaces its entry.
    removeLocked(id);
    // After this clamp the offset loses its fraction of a second: 1999 becomes 1000 and -1500
    // becomes -1000. A time in the past is accepted and is due at once.
    const int64_t start = std::clamp(startTime, -kMaxStartMs, kMaxStartMs);
    OrvaNotifyEntry e;
    e.id = id;
    // Whole seconds, truncated toward zero.
    e.fireTimeMs = std::clamp<int64_t>(now() + start / 1000 * 1000, 0, OrvaNotifyStore::kLatestTimeMs);
    // The anchor stays put while fireTimeMs advances, so later repeats are counted from the
    // original date.
    e.anchorTimeMs = e.fireTimeMs;
    e.repeatType = repeatType >= 0 && repeatType <= 5 ? repeatType : -1;
    e.ticker = OrvaNotifyStore::cutText(ticker);
    e.title = OrvaNotifyStore::cutText(title);
    e.body = OrvaNotifyStore::cutText(desc);
    e.badge = 1;
    s.m_vEntries.push_back(std::move(e));
    if (s.m_vEntries.size() > OrvaNotifyStore::kMaxEntries) {
        // As the platform does: the soonest ones stay.
        auto latest = std::max_element(
            s.m_vEntries.begin(), s.m_vEntries.end(),
            [](const OrvaNotifyEntry& a, const OrvaNotifyEntry& b) { return a.fireTimeMs < b.fireTimeMs; });
        // Logged before the erase, which invalidates latest. The dropped entry can be the one just
        // added.
        LOGW("OrvaNotifyManager: more than %zu notifications scheduled, id %d is dropped",
             OrvaNotifyStore::kMaxEntries, latest->id);
        s.m_vEntries.erase(latest);
    }
    s.save();
    armLocked();
}

void OrvaNotifyManager::setRepeatNotify(int32_t id, int64_t startTime, int32_t repeateType,
                                        const std::string& tickerText, const std::string& titleText,
                                        const std::string& desc) {
    schedule(id, startTime, repeateType, tickerText, titleText, desc);
}

void OrvaNotifyManager::setOnceNotify(int32_t id, int64_t startTime, const std::string& tickerText,
                                      const std::string& titleText, const std::string& desc) {
    schedule(id, startTime, -1, tickerText, titleText, desc);
}

void OrvaNotifyManager::deleteOnceNotify(int32_t id) {
    std::lock_guard lock(m_Mutex);
    if (!removeLocked(id)) return;
    store().save();
    armLocked();
}

void OrvaNotifyManager::deleteAllNotify() {
    {
        std::lock_guard lock(m_Mutex);
        OrvaNotifyStore& s = store();
        const bool changed = !s.m_vEntries.empty() || s.m_nBadge != 0;
        s.m_vEntries.clear();
        s.m_nBadge = 0;
        if (changed) s.save();
        armLocked();
    }
    // Done after the lock is released, and even when nothing was stored, so the displayed badge is
    // cleared too.
    showBadge(0);
}

void OrvaNotifyManager::showBadge(int32_t badge) {
    auto task = [badge] { host::notificationPresenter().setBadgeNumber(badge); };
    host::RunLoop* loop = host::platform().mainLoop;
    // Without a main loop, or when it refuses the task, the badge is set on the calling thread.
    if (!loop || !loop->post(task)) task();
}

int OrvaNotifyManager::deliverDue() {
    // Due entries are copied here so that the presenter is called without m_Mutex held.
    std::vector<host::LocalNotification> due;
    int32_t badge = -1;
    {
        std::lock_guard lock(m_Mutex);
        OrvaNotifyStore& s = store();
        const int64_t t = now();
        for (auto it = s.m_vEntries.begin(); it != s.m_vEntries.end();) {
            if (it->fireTimeMs > t) {
                ++it;
                continue;
            }
            due.push_back({it->id, it->ticker, it->title, it->body, it->badge, true, it->fireTimeMs});
            // The last due entry's badge wins and nothing is added up: three due entries with
            // badge 1 show 1.
            badge = it->badge;
            if (it->repeatType < 0) {
                it = s.m_vEntries.erase(it);
            } else {
                // Missed times are not made up: the next one after now.
                it->fireTimeMs = nextFireTime(*it, t);
                ++it;
            }
        }
        if (!due.empty()) {
            s.m_nBadge = badge;
            s.save();
        }
        // Needed even when nothing was due, because the wake may have come from the kLongestWaitMs
        // limit and the timer is one-shot.
        armLocked();
    }
    if (due.empty()) return 0;
    host::NotificationPresenter& presenter = host::notificationPresenter();
    for (const host::LocalNotification& n : due)
        presenter.present(n);
    presenter.setBadgeNumber(badge);
    return int(due.size());
}

void OrvaNotifyManager::startDelivery(host::RunLoop* loop) {
    // stopDelivery takes m_Mutex itself, so it runs before the lock below.
    stopDelivery();
    if (!loop) return;
    auto timer = std::make_shared<DeliveryTimer>();
    timer->loop = loop;
    std::lock_guard lock(m_Mutex);
    m_pTimer = timer;
    armLocked();
}

void OrvaNotifyManager::armLocked() {
    // This strong reference carries the DeliveryTimer from the cancelled task to the new one, as
    // m_pTimer alone would let it expire. For the same reason a wake is set even with no entries.
    std::shared_ptr<DeliveryTimer> timer = m_pTimer.lock();
    if (!timer) return;
    const int64_t t = now();
    int64_t wait = kLongestWaitMs;
    for (const OrvaNotifyEntry& e : store().m_vEntries)
        wait = std::min(wait, std::max<int64_t>(e.fireTimeMs - t, 0));
    // A wake that has fired is no longer there to cancel.
    timer->loop->cancelTimer(timer->id);
    timer->id = timer->loop->addOneShotTimer(std::chrono::milliseconds(wait), [this, timer] {
        (void)timer;
        deliverDue();
    });
}

void OrvaNotifyManager::stopDelivery() {
    std::lock_guard lock(m_Mutex);
    std::shared_ptr<DeliveryTimer> timer = m_pTimer.lock();
    m_pTimer.reset();
    if (timer) timer->loop->cancelTimer(timer->id);
}

std::optional<host::RunLoop::Clock::time_point> OrvaNotifyManager::nextWake() {
    std::lock_guard lock(m_Mutex);
    std::shared_ptr<DeliveryTimer> timer = m_pTimer.lock();
    if (!timer) return std::nullopt;
    return timer->loop->timerDue(timer->id);
}

// Returns the nth repeat counted from the anchor. Hours, minutes and seconds are fixed lengths;
// days, months and years go through local calendar time.
int64_t OrvaNotifyManager::occurrence(int64_t anchorMs, int32_t repeatType, int64_t n) {
    if (repeatType < 0 || repeatType > 5) return anchorMs;
    if (repeatType >= 3) return anchorMs + n * kUnitMs[repeatType];
    const int64_t seconds = floorDiv(anchorMs, 1000);
    const int64_t millis = anchorMs - seconds * 1000;
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return anchorMs + n * kUnitMs[repeatType];
    if (repeatType == 2) {
        // mktime normalises an overflowing day, so 31 January plus 1 becomes 1 February.
        tm.tm_mday += int(n);
    } else {
        const int64_t months = repeatType == 1 ? int64_t(tm.tm_mon) + n : int64_t(tm.tm_mon) + 12 * n;
        tm.tm_year += int(floorDiv(months, 12));
        tm.tm_mon = int(months - floorDiv(months, 12) * 12);
        // Monthly from 31 January 2023, n = 1 gives 28 February and n = 2 gives 31 March. n = 13
        // makes months 13, which is month 1 of the next year: 29 February 2024.
        tm.tm_mday = std::min(tm.tm_mday, daysInMonth(tm.tm_year + 1900, tm.tm_mon));
    }
    // The same wall-clock time, whatever daylight saving does in between.
    tm.tm_isdst = -1;
    const std::time_t next = std::mktime(&tm);
    // If the calendar conversion fails, the nominal unit length is used.
    if (next == std::time_t(-1)) return anchorMs + n * kUnitMs[repeatType];
    return int64_t(next) * 1000 + millis;
}

int64_t OrvaNotifyManager::nextFireTime(const OrvaNotifyEntry& entry, int64_t afterMs) {
    const int32_t type = entry.repeatType;
    if (type < 0 || type > 5) return entry.fireTimeMs;
    const int64_t anchor = entry.anchorTimeMs;
    if (afterMs < anchor) return anchor;
    // The + 1 makes the result strictly later than afterMs. For minutes with anchor 10000 and
    // afterMs 130000, 120000 / 60000 + 1 = 3 gives 190000.
    if (type >= 3) return anchor + (floorDiv(afterMs - anchor, kUnitMs[type]) + 1) * kUnitMs[type];
    // Calendar units: a first guess from the unit's nominal length, then a few steps.
    int64_t n = std::clamp<int64_t>((afterMs - anchor) / kUnitMs[type], 0, 10000000);
    // The guess can be too high: from 1 January 00:00 to 31 January 12:00 is 30.5 days, over the
    // nominal month, so n starts at 1 although 1 February is still ahead. This loop steps back to
    // 0, and the next one moves up to the first time after afterMs.
    while (n > 0 && occurrence(anchor, type, n) > afterMs)
        --n;
    while (occurrence(anchor, type, n) <= afterMs)
        ++n;
    return occurrence(anchor, type, n);
}

} // namespace orva
