// IQuarnThreadCmdMgr: the command target. Any thread hands a task to the JS thread through
// it (target 0); targets 1 and 2 exist but are never bound. In thread mode 2 the engine
// root's JCThreadCmdMgr implements it, in thread mode 1 the script runtime does.
#pragma once

#include <functional>

namespace orva {

class IQuarnThreadCmdMgr {
public:
    using Task = std::function<void()>;
    virtual ~IQuarnThreadCmdMgr() = default;
    virtual void postToJS(Task task) = 0;
    virtual void postToThread1(Task task) = 0;
    virtual void postToThread2(Task task) = 0;
};

} // namespace orva
