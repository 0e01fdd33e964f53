// JSContextHolder: the JavaScriptCore global context of the thread that runs script, with the
// global function "gc". init and release run on that thread.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace orva {

class JSContextHolder {
public:
    ~JSContextHolder() { release(); }
    void init();
    void release();
    JSGlobalContextRef context() const { return m_context; }

private:
    JSGlobalContextRef m_context = nullptr;
    JSValueRef m_undefined = nullptr;
};

} // namespace orva
