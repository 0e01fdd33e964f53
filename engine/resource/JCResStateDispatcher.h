// JCResStateDispatcher: the base of every loadable resource (JCFileRes). It keeps the loading
// state and the ready and error callback lists, and lets a consumer attach at any moment: while
// loading, when ready, or after the bytes were released or the load failed (which loads again).
// FileReader, the XML loader, images, sounds and the video cache attach to it. JS thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orva {

class JCResStateDispatcher {
public:
    enum State : int32_t { LOADING = 0, READY = 1, RELEASED = 2, FAILED = 3 };
    using ReadyCallback = std::function<void(JCResStateDispatcher*)>;
    using ErrorCallback = std::function<void(JCResStateDispatcher*, int32_t)>;

    JCResStateDispatcher() = default;
    virtual ~JCResStateDispatcher() = default;
    JCResStateDispatcher(const JCResStateDispatcher&) = delete;
    JCResStateDispatcher& operator=(const JCResStateDispatcher&) = delete;

    virtual void restart() {}

    void setState(int32_t state);
    void setOnReadyCB(ReadyCallback callback);
    void setOnErrorCB(ErrorCallback callback);
    void addReleasedCB(ReadyCallback callback);
    int32_t state() const { return m_nState; }
    int32_t errorCode() const { return m_nErrorCode; }

protected:
    std::vector<ReadyCallback> m_vReadyCBs;
    std::vector<ErrorCallback> m_vErrorCBs;
    std::vector<ReadyCallback> m_vReleasedCBs;
    int32_t m_nState = LOADING;
    int32_t m_nErrorCode = 0;
};

} // namespace orva
