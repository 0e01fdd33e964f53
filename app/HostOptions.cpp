/*
 * Turns the program's arguments into a HostOptions and holds the help text that describes them.
 * parseHostOptions walks the list once from left to right, matches each argument against a chain
 * of option names and passes numbers and folders through the helpers above it. The first bad
 * argument ends the walk with false and a message in r_error. By then r_options may be partly
 * changed, so it is meant for use only after true. An option given twice keeps its last value.
 */
#include "app/HostOptions.h"

#include <cstdlib>
#include <filesystem>

namespace orva::app {

namespace {

// The whole text must be a decimal number: "12x" fails because end stops at the x. strtol itself
// skips leading spaces and takes a sign, so "-5" parses, and a number too large for a long comes
// back as LONG_MAX. Range checks are left to the caller. r_value may be written even on failure;
// "abc" leaves 0 in it.
bool parseLong(const std::string& text, long& r_value) {
    if (text.empty()) return false;
    char* end = nullptr;
    r_value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// Folders are made absolute here, once: the engine hands them on (as file URLs to the video
// player, as roots that script paths must lie in) long after the working folder has any say.
bool folderValue(const std::string& text, std::string& r_out) {
    if (text.empty()) return false;
    std::error_code ec;
    // Purely a matter of text once the working folder is added: from /home/u, "games/../pkg/"
    // becomes "/home/u/pkg/". Whether the folder exists is not checked.
    std::string path = std::filesystem::absolute(text, ec).lexically_normal().string();
    // r_out is assigned after this check, so a failure leaves the default or earlier folder in
    // place.
    if (ec) return false;
    // Normalizing keeps a trailing slash, which is cut here so that "pkg" and "pkg/" give the same
    // string. The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    r_out = std::move(path);
    return true;
}

} // namespace

const char* hostUsage() {
    // One literal with static lifetime, so the caller frees nothing. The option names, accepted
    // answers and defaults are repeated here by hand and must change together with
    // parseHostOptions and the initial values in HostOptions.
    return "usage: quarn [options]\n"
           "  --package DIR       game package folder (default: the bundled sample game)\n"
           "  --url URL           game entry URL handed to the runtime\n"
           "  --headless          render offscreen even when a display is present\n"
           "  --frames N          exit after N display frames\n"
           "  --game-frames N     exit after N frames that carry the game's drawing\n"
           "  --size WxH          view size in points (default 640x360)\n"
           "  --scale S           pixels per point (default 1)\n"
           "  --cache DIR         cache folder (default: $XDG_CACHE_HOME/quarn)\n"
           "  --data DIR          data folder (default: $XDG_DATA_HOME/quarn)\n"
           "  --screenshot FILE   write the last frame as a PNG\n"
           "  --consent ANSWER    answer to the privacy dialog: agree (default) or refuse\n"
           "  --network STATE     auto (default: the machine's interfaces), up or down\n"
           "  --photos ANSWER     photo picker: first (default), cancel, or a file name\n"
           "  --purchase ANSWER   payments: approve (default), decline, defer or none\n"
           "  --restore           restore earlier purchases at launch\n"
           "  --open-url URL      a link that opens the app at launch (https: a universal link)\n"
           "  --libraries         list the libraries loaded after the start, and the rule for each\n"
           "  --help              this text\n"
           "SIGUSR2 sends the program to the background, and the next one back.\n"
           "SIGTERM or SIGINT ends it after the frame, as closing its window does.\n";
}

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& r_options, std::string& r_error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value whatever it looks like, so "--url --headless" makes
        // "--headless" the URL.
        auto value = [&](std::string& r_out) {
            if (i + 1 >= args.size()) {
                r_error = arg + " needs a value";
                return false;
            }
            // Moving i here makes the loop's own increment step past the value. arg is a reference
            // to the option's element, not to args[i], so later messages still name the option.
            r_out = args[++i];
            return true;
        };
        std::string text;
        auto folder = [&](std::string& r_out) {
            // A missing value and an unusable folder end in the same message, as the text set by
            // value() is overwritten below.
            if (value(text) && folderValue(text, r_out)) return true;
            r_error = arg + " needs a folder";
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this flag, so a bad argument later in the list still makes the
            // call fail.
            r_options.help = true;
        } else if (arg == "--libraries") {
            r_options.libraries = true;
        } else if (arg == "--headless") {
            r_options.headless = true;
        } else if (arg == "--package") {
            if (!folder(r_options.packageDir)) return false;
        } else if (arg == "--url") {
            if (!value(r_options.url)) return false;
        } else if (arg == "--cache") {
            if (!folder(r_options.cacheDir)) return false;
        } else if (arg == "--data") {
            if (!folder(r_options.dataDir)) return false;
        } else if (arg == "--screenshot") {
            if (!value(r_options.screenshot)) return false;
        } else if (arg == "--consent") {
            if (!value(r_options.consent)) return false;
            if (r_options.consent != "agree" && r_options.consent != "refuse") {
                r_error = "--consent needs agree or refuse";
                return false;
            }
        } else if (arg == "--network") {
            if (!value(r_options.network)) return false;
            if (r_options.network != "auto" && r_options.network != "up" && r_options.network != "down") {
                r_error = "--network needs auto, up or down";
                return false;
            }
        } else if (arg == "--photos") {
            if (!value(r_options.photos)) return false;
            // A slash is refused so that the answer stays a bare file name and cannot spell out a
            // path.
            if (r_options.photos.empty() || r_options.photos.find('/') != std::string::npos) {
                r_error = "--photos needs first, cancel or a file name";
                return false;
            }
        } else if (arg == "--purchase") {
            if (!value(r_options.purchase)) return false;
            const std::string& p = r_options.purchase;
            if (p != "approve" && p != "decline" && p != "defer" && p != "none") {
                r_error = "--purchase needs approve, decline, defer or none";
                return false;
            }
        } else if (arg == "--restore") {
            r_options.restore = true;
        } else if (arg == "--open-url") {
            if (!value(r_options.openUrl)) return false;
        } else if (arg == "--frames") {
            // 0 is accepted, but negative counts are refused because -1 in HostOptions means that
            // no count was given.
            if (!value(text) || !parseLong(text, r_options.frames) || r_options.frames < 0) {
                r_error = "--frames needs a count of 0 or more";
                return false;
            }
        } else if (arg == "--game-frames") {
            if (!value(text) || !parseLong(text, r_options.gameFrames) || r_options.gameFrames < 1) {
                r_error = "--game-frames needs a count of 1 or more";
                return false;
            }
        } else if (arg == "--size") {
            if (!value(text)) return false;
            const size_t x = text.find('x');
            long w = 0, h = 0;
            // The test for a missing x must come first, since the substr calls rely on its
            // position. "640x360" splits at 3 into 640 and 360; "640x" fails on the empty height,
            // and "640x360x2" fails because "360x2" is not a whole number.
            if (x == std::string::npos || !parseLong(text.substr(0, x), w) ||
                !parseLong(text.substr(x + 1), h) || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
                r_error = "--size needs WIDTHxHEIGHT in points";
                return false;
            }
            // The limit of 8192 checked above means both values fit in an int.
            r_options.widthPoints = int(w);
            r_options.heightPoints = int(h);
        } else if (arg == "--scale") {
            if (!value(text)) return false;
            char* end = nullptr;
            const float s = std::strtof(text.c_str(), &end);
            // Written as a negated range so that "nan" is refused too, since every comparison with
            // it is false. Empty text converts to 0 and falls to the lower bound, "inf" to the
            // upper one.
            if (!end || *end != '\0' || !(s > 0.0f && s <= 8.0f)) {
                r_error = "--scale needs a number above 0 and up to 8";
                return false;
            }
            r_options.scale = s;
        } else {
            r_error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

} // namespace orva::app
