// Reachability: the internet-connection monitor. While its notifier runs it posts
// "OrvakNetworkReachabilityChangedNotification" on the default notification centre whenever
// the status changes. Status 0 means not reachable.
#pragma once

#include <memory>

namespace orva::host {

inline constexpr const char* kReachabilityChanged = "OrvakNetworkReachabilityChangedNotification";

class Reachability {
public:
    virtual ~Reachability() = default;
    virtual void startNotifier() = 0;
    virtual void stopNotifier() = 0;
    virtual int currentReachabilityStatus() = 0;
};

// The Linux monitor: reachable while a non-loopback network interface is up.
std::unique_ptr<Reachability> reachabilityForInternetConnection();
// A monitor that always reports the same status (the host program's --network up or down).
std::unique_ptr<Reachability> fixedReachability(int status);

} // namespace orva::host
