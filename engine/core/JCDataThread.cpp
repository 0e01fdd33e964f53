#include "core/JCDataThread.h"

#include <pthread.h>

namespace orva {

void JCDataThreadBase::__ThreadEntry(JCDataThreadBase* self, std::function<void()> body) {
    tls::setCurrentDataThread(self);
    if (!self->m_sName.empty()) {
        // The system keeps at most 15 bytes of a thread name.
        pthread_setname_np(pthread_self(), self->m_sName.substr(0, 15).c_str());
    }
    body();
    tls::setCurrentDataThread(nullptr);
}

} // namespace orva
