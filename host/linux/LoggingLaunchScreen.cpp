// The Linux host has no layout toolkit: the launch overlay is written to the log.
#include "host/LaunchScreenPresenter.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

namespace orva::host {
namespace {

class LoggingLaunchScreen final : public LaunchScreenPresenter {
public:
    bool show(const std::string& layoutName, double, double, double width, double height) override {
        systemLog().write("[launch] " + layoutName + " shown over " + std::to_string(int(width)) + "x" +
                          std::to_string(int(height)));
        return true;
    }
    void hide() override { systemLog().write("[launch] hidden"); }
};

} // namespace

LaunchScreenPresenter& launchScreenPresenter() {
    static LoggingLaunchScreen s_logging;
    LaunchScreenPresenter* presenter = platform().launchScreen;
    return presenter ? *presenter : s_logging;
}

} // namespace orva::host
