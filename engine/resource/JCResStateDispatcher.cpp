/*
 * Tracks one resource's loading state and calls the callbacks waiting for each outcome. Attaching
 * while loading queues the callback; attaching after a release or failure queues it and starts the
 * load again through restart(). Reaching ready or failed empties both of those lists, so a
 * callback serves one load at most.
 */
#include "resource/JCResStateDispatcher.h"

namespace orva {

void JCResStateDispatcher::setState(int32_t state) {
    m_nState = state;
    if (state == READY) {
        // Moved out before firing: a callback may attach new ones (they wait for the next
        // transition) or restart the load without being called twice.
        std::vector<ReadyCallback> firing;
        firing.swap(m_vReadyCBs);
        // The error callbacks belonged to the load that just succeeded and must not fire for a
        // later one.
        m_vErrorCBs.clear();
        for (auto& cb : firing)
            if (cb) cb(this);
    } else if (state == FAILED) {
        std::vector<ErrorCallback> firing;
        firing.swap(m_vErrorCBs);
        m_vReadyCBs.clear();
        // Copied first, so that all callbacks get the same code even if one of them starts another
        // load.
        const int32_t code = m_nErrorCode;
        for (auto& cb : firing)
            if (cb) cb(this, code);
    } else if (state == RELEASED) {
        std::vector<ReadyCallback> firing;
        firing.swap(m_vReleasedCBs);
        for (auto& cb : firing)
            if (cb) cb(this);
    }
}

void JCResStateDispatcher::setOnReadyCB(ReadyCallback callback) {
    if (!callback) return;
    switch (m_nState) {
    case LOADING:
        m_vReadyCBs.push_back(std::move(callback));
        break;
    case READY:
        callback(this);
        break;
    case RELEASED:
    case FAILED:
        // State and callback are set before restart(), because a load that finishes inside that
        // call must find the callback in the list.
        m_nState = LOADING;
        m_vReadyCBs.push_back(std::move(callback));
        restart();
        break;
    default:
        break;
    }
}

void JCResStateDispatcher::setOnErrorCB(ErrorCallback callback) {
    // In the ready and released states the callback is dropped, as no load is running that could
    // fail.
    if (!callback) return;
    if (m_nState == LOADING) {
        m_vErrorCBs.push_back(std::move(callback));
    } else if (m_nState == FAILED) {
        m_nState = LOADING;
        m_vErrorCBs.push_back(std::move(callback));
        restart();
    }
}

void JCResStateDispatcher::addReleasedCB(ReadyCallback callback) {
    if (callback) m_vReleasedCBs.push_back(std::move(callback));
}

} // namespace orva
