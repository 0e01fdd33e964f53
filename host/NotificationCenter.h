// NotificationCenter: the in-process notification centre standing in for the platform's:
// named notifications, observers keyed by owner. Life-cycle events (background, foreground,
// active, resign), orientation changes, audio interruptions and reachability changes travel
// through it. post() calls the observers on the calling thread, outside the centre's lock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orva::host {

// Names of the notifications the host posts.
inline constexpr const char* kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kOrientationDidChange = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* kAudioInterruption = "AVAudioSessionInterruptionNotification";
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShow = "UIKeyboardDidShowNotification";

struct Notification {
    std::string name;
    std::map<std::string, long> info; // e.g. "orientation" or "type" of an interruption
    std::string object;               // a text some notifications carry
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    void addObserver(const void* owner, const std::string& name, Observer observer);
    void removeObserver(const void* owner);
    void post(const Notification& notification);

private:
    struct Entry {
        const void* owner;
        std::string name;
        Observer observer;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace orva::host
