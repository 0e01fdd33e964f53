// A monitor whose answer is given, not measured: for runs that must not depend on the
// machine's interfaces (a loopback-only sandbox, a demonstration of the no-network alert).
#include "host/Reachability.h"

namespace orva::host {
namespace {

class FixedReachability final : public Reachability {
public:
    explicit FixedReachability(int status) : m_nStatus(status) {}
    void startNotifier() override {}
    void stopNotifier() override {}
    int currentReachabilityStatus() override { return m_nStatus; }

private:
    int m_nStatus;
};

} // namespace

std::unique_ptr<Reachability> fixedReachability(int status) {
    return std::make_unique<FixedReachability>(status);
}

} // namespace orva::host
