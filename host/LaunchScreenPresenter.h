// LaunchScreenPresenter: the launch picture laid over the game view, as the platform shows a
// view loaded from the package's launch layout. show() puts the layout of that name over the
// view at the frame (points); hide() takes it away. Main thread only. Headless, both are
// written to the log.
#pragma once

#include <string>

namespace orva::host {

class LaunchScreenPresenter {
public:
    virtual ~LaunchScreenPresenter() = default;
    // False when there is no such layout (nothing is shown).
    virtual bool show(const std::string& layoutName, double x, double y, double width, double height) = 0;
    virtual void hide() = 0;
};

// The platform's presenter, or the logging one when none is installed.
LaunchScreenPresenter& launchScreenPresenter();

} // namespace orva::host
