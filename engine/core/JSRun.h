// __JSRun: evaluating script text in the calling thread's JS context, and the script-exception
// path: the script's quarn.onerror handler, then the "==JSERROR:" log or an alert.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <string>

namespace orva {

class __JSRun {
public:
    // True when the text ran without an exception.
    static bool Run(const std::string& script, const char* sourceURL = nullptr);
    static void OutputException(JSValueRef exception);

    // showAlertOnJsException: on at start; off turns alerts into "==JSERROR:" log lines.
    static std::atomic<bool> s_bAlertOnException;
};

} // namespace orva
