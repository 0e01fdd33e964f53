/*
 * Holds the app's one set of screen metrics, built on first use.
 */
#include "app/MainScreen.h"

namespace orva::app {

MainScreen& MainScreen::get() {
    static MainScreen s_screen;
    return s_screen;
}

} // namespace orva::app
