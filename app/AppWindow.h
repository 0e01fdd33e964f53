// AppWindow: the application window as other parts read it: its bounds in points and the
// safe-area insets (the notch at the top, the home indicator at the bottom), which are 0 on
// a desktop. Main thread only.
#pragma once

namespace orva::app {

struct AppWindow {
    double width = 0;
    double height = 0;
    double safeAreaTop = 0;
    double safeAreaBottom = 0;
};

} // namespace orva::app
