#include "core/JSMulThread.h"

#include "platform/ios/CToObjectC.h"

namespace orva {

void JSMulThread::post(Task task) {
    if (m_Worker.isStopped()) return;
    CToObjectCPostToJSLoop(std::move(task));
}

void JSMulThread::setLoopFunc(std::function<bool()> loopFunc) {
    // The worker refuses a new loop function once started; the runtime sets it before each start.
    if (!m_Worker.isStarted()) m_Worker.setLoopFunc(std::move(loopFunc));
}

} // namespace orva
