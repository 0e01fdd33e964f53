// JSContextHolder: the JavaScriptCore global context of the thread that runs script, with the
// global function "gc". init and release run on that thread.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>

namespace orva {

class JSContextHolder {
public:
    ~JSContextHolder() { release(); }
    void init();
    void release();
    JSGlobalContextRef context() const { return m_context; }
    // Script running when check answers true (polled every quarter second) is terminated, so a
    // runaway script cannot keep its thread from stopping.
    void terminateWhen(bool (*check)(void* context), void* context);

    struct TerminationCheckBox {
        bool (*check)(void*);
        void* context;
    };

private:
    std::unique_ptr<TerminationCheckBox> m_pTermination;
    JSGlobalContextRef m_context = nullptr;
    JSValueRef m_undefined = nullptr;
};

} // namespace orva
