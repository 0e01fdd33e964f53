#include "host/Platform.h"

#include "host/AlertPresenter.h"
#include "host/SystemLog.h"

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

} // namespace orva::host
