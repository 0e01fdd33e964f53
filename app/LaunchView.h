// LaunchView: the launch overlay, the package's launch layout "VornAppLaunch" laid over the
// game view from start-up until the script says it is ready (initShell:). Shown once per
// process; hiding it twice does nothing more. Main thread only.
#pragma once

namespace orva::app {

class LaunchView {
public:
    // The overlay's frame in points (the main screen's bounds).
    LaunchView(double x, double y, double width, double height);

    // Puts the overlay over the game view; false when the layout is missing (no view).
    bool addToRootView();
    void hide();
    bool isShown() const { return m_bShown; }

private:
    double m_frame[4];
    bool m_bShown = false;
    bool m_bAdded = false;
};

} // namespace orva::app
