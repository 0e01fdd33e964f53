// quarnRuntime: the platform object through which the host owns the engine. One per process,
// made on the main thread; it owns the alert queue and, once GL is ready, the engine root.
#pragma once

#include <memory>

namespace orva {

class OrvaAlert;

class quarnRuntime {
public:
    quarnRuntime();
    ~quarnRuntime();
    quarnRuntime(const quarnRuntime&) = delete;
    quarnRuntime& operator=(const quarnRuntime&) = delete;

    // The most recently made instance, or null.
    static quarnRuntime* GetIOSQuarnRuntime();

    // Empties the alert queue.
    void reset();

    OrvaAlert* m_pOrvaAlert = nullptr;

private:
    std::unique_ptr<OrvaAlert> m_pAlertOwner;
};

} // namespace orva
