// HostOptions: the host program's command line.
#pragma once

#include <string>
#include <vector>

namespace orva::app {

// Folders given on the command line are held as absolute paths.
struct HostOptions {
    std::string packageDir; // the game package; default the bundled sample
    std::string url;        // the game entry URL handed to the runtime
    std::string cacheDir;   // Caches folder stand-in
    std::string dataDir;    // Documents folder stand-in
    std::string screenshot; // PNG written after the last frame
    bool headless = false;  // never open a window
    long frames = -1;       // exit after this many display frames; -1: headless default or run on
    long gameFrames = -1;   // exit after this many frames with the game's drawing; -1: no such limit
    int widthPoints = 640;
    int heightPoints = 360;
    float scale = 1.0f;
    std::string consent = "agree";    // how the headless privacy dialog is answered: agree or refuse
    std::string network = "auto";     // auto: the machine's interfaces; up or down: fixed
    std::string photos = "first";     // the picker's answer: first, cancel, or a file name in the folder
    std::string purchase = "approve"; // the store's answer to a payment: approve, decline, defer or none
    bool restore = false;             // restore earlier purchases at launch
    std::string openUrl;              // a link that opens the app at launch
    bool help = false;
    bool libraries = false; // list the libraries loaded after the start
};

// Parses argv; false with a message on bad input.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& r_options, std::string& r_error);
const char* hostUsage();

} // namespace orva::app
