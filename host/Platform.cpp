/*
 * Holds the process-wide table of services, built on first use, and falls back to a default where
 * a pointer is null.
 */
#include "host/Platform.h"

#include "host/AlertPresenter.h"
#include "host/SystemLog.h"

#include <cstdio>
#include <cstdlib>

namespace orva::host {

Platform& platform() {
    static Platform s_platform;
    return s_platform;
}

SystemLog& systemLog() {
    SystemLog* log = platform().log;
    return log ? *log : stderrSystemLog();
}

AlertPresenter& alertPresenter() {
    AlertPresenter* presenter = platform().alertPresenter;
    return presenter ? *presenter : loggingAlertPresenter();
}

void exitProcess(int status) {
    if (platform().exitProcess) {
        platform().exitProcess(status);
        return;
    }
    // _Exit does not promise to flush the C streams, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace orva::host
