#include "core/quarnRuntime.h"

#include "platform/ios/OrvaAlert.h"

#include <atomic>

namespace orva {

namespace {
std::atomic<quarnRuntime*> s_instance{nullptr};
}

quarnRuntime::quarnRuntime() : m_pAlertOwner(std::make_unique<OrvaAlert>()) {
    m_pOrvaAlert = m_pAlertOwner.get();
    s_instance = this;
}

quarnRuntime::~quarnRuntime() {
    quarnRuntime* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

quarnRuntime* quarnRuntime::GetIOSQuarnRuntime() { return s_instance; }

void quarnRuntime::reset() {
    if (m_pOrvaAlert) m_pOrvaAlert->reset();
}

} // namespace orva
