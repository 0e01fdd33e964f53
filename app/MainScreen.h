// MainScreen: the screen the app runs on: its bounds in points and its scale (pixels per
// point). The view controller sets them from its game view; dialogs and the launch overlay
// lay themselves out against them. Main thread only.
#pragma once

namespace orva::app {

struct MainScreen {
    double width = 640;
    double height = 360;
    double scale = 1;

    static MainScreen& get();
};

} // namespace orva::app
