// Start-up: the host program run headless, from exec to its log's "first game frame shown" (the
// first frame presented that carries the game's own drawing: commands that came from its
// script), against a bare program that makes the same kind of surfaceless EGL context, clears a
// 640x360 framebuffer, reads it back and says so. Both run as child processes, alternately;
// their exit is not timed.
//
// The headline runs a minimal package made here in a temp folder: the sample package's start
// scripts, configuration and texts with a game whose first draw handler clears the view to a
// colour and reads the frame back (as the bare program does), and nothing else. Target: the
// host program within 1.5x of the bare one (ratio >= 0.67), in thread mode 2 (the sample's).
// Beside it, labelled and without a target: the same in thread mode 1, and the sample game
// (package/) to its first drawn frame.
//
// --timeline prints instead where the minimal package's start goes, in both thread modes: the
// stages the host program marks with QUARN_STARTUP_TIMELINE=1 (libraries loaded, main, the GL
// view's context, the engine, the script context, its bindings, the start scripts, the first
// frame handed over and shown) as milliseconds since exec, medians over the runs.
#include "BenchCompare.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;  // from the spawn to the marker
    double spawnMs = 0;  // CLOCK_MONOTONIC (steady_clock) at the spawn, in milliseconds
    std::string output;  // all the program wrote, to its end
};

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds from spawning the program to the first output line holding the marker; the program
// then runs to its end untimed. A program that fails or never says it fails the bench. The
// environment is the bench's, with `extraEnv` added.
Run runProgramFull(std::vector<std::string> args, const std::string& marker,
                   const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string output;
    bool seen = false;
    pid_t pid = -1;
    Run run;
    run.spawnMs = steadyMs();
    run.seconds = orva::bench::timeSeconds([&] {
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return;
        ::close(fds[1]);
        char buffer[4096];
        for (ssize_t n; !seen && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            output.append(buffer, size_t(n));
            seen = output.find(marker) != std::string::npos;
        }
    });
    posix_spawn_file_actions_destroy(&actions);
    char sink[4096];
    for (ssize_t n; (n = ::read(fds[0], sink, sizeof sink)) > 0;)
        output.append(sink, size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup bench: %s failed\n%s", argv[0], output.c_str());
        std::exit(1);
    }
    run.output = std::move(output);
    return run;
}

double runProgram(std::vector<std::string> args, const std::string& marker) {
    return runProgramFull(std::move(args), marker).seconds;
}

// --timeline: the host program's start-up stages ("[startup] STAGE at MS" lines, written with
// QUARN_STARTUP_TIMELINE=1) as milliseconds since the spawn, median (and min..max) over the
// runs, in the order of the first run; the bare program's whole run beside them, alternating.
void timeline(const char* title, int runs, const std::function<Run()>& quarn,
              const std::function<double()>& bare) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> stages;
    std::vector<double> bareRuns, totals;
    quarn();
    bare();
    for (int i = 0; i < runs; ++i) {
        const Run run = quarn();
        totals.push_back(run.seconds * 1e3);
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("[startup] ");
            const size_t when = line.rfind(" at ");
            if (at == std::string::npos || when == std::string::npos || when < at) continue;
            const std::string stage = line.substr(at + 10, when - at - 10);
            if (!stages.count(stage)) order.push_back(stage);
            stages[stage].push_back(std::atof(line.c_str() + when + 4) - run.spawnMs);
        }
        bareRuns.push_back(bare() * 1e3);
    }
    std::printf("%s (%d runs; ms since exec: median, min..max)\n", title, runs);
    double previous = 0;
    for (const std::string& stage : order) {
        const orva::bench::Summary s = orva::bench::summarize(stages[stage]);
        std::printf("  %-42s %8.1f  (+%6.1f)  %7.1f .. %7.1f%s\n", stage.c_str(), s.median, s.median - previous,
                    s.min, s.max, stages[stage].size() < size_t(runs) ? "  (not in every run)" : "");
        previous = s.median;
    }
    const orva::bench::Summary t = orva::bench::summarize(totals), b = orva::bench::summarize(bareRuns);
    std::printf("  %-42s %8.1f            %7.1f .. %7.1f\n", "marker seen by the bench", t.median, t.min, t.max);
    std::printf("  %-42s %8.1f            %7.1f .. %7.1f\n", "bare EGL program, whole run to its line",
                b.median, b.min, b.max);
    std::fflush(stdout);
}

// The minimal game: a root command encoder and, in its first draw handler only, clearColor,
// clear and readPixelsAsync of the whole 640x360 view (the bare program's work); the pixels come
// back to a callback that logs the first one.
const char* kMinimalGame = R"(var enc = new Int32Array(64), encF = new Float32Array(enc.buffer);
enc[0] = 1;
var encRef = webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0);
orvagl.setRootCommandEncoder(encRef.id);
var pixelsBack = new _callbackFuncObj(7);
pixelsBack.addCallbackFunc(0, function (pixels) {
    console.log('game pixel ' + Array.prototype.slice.call(new Uint8Array(pixels, 0, 4)).join());
});
var drawn = false;
quarn.setOnDraw(function () {
    if (drawn) return;
    drawn = true;
    var at = enc[0];
    enc[at] = 150; encF[at + 1] = 0.1; encF[at + 2] = 0.4; encF[at + 3] = 0.2; encF[at + 4] = 1;
    enc[at + 5] = 149; enc[at + 6] = 0x4000;
    enc.set([270, 0, 0, 640, 360, 0x1908, 0x1401, 7, 0], at + 7);
    enc[0] = at + 16;
});
)";

// The sample package without its game, and the minimal game, in thread mode `mode`.
std::string makeMinimalPackage(const orva::test::TempDir& folder, int mode) {
    namespace fs = boost::filesystem;
    const std::string name = "minimal" + std::to_string(mode), package = folder.file(name);
    const fs::path sample(QUARN_SOURCE_DIR "/package");
    for (const char* part : {"scripts", "lang"}) {
        fs::create_directories(package + "/" + part);
        for (fs::directory_iterator it(sample / part), end; it != end; ++it)
            fs::copy_file(it->path(), fs::path(package) / part / it->path().filename());
    }
    for (const char* file : {"Info.ini", "settings.ini"})
        fs::copy_file(sample / file, fs::path(package) / file);
    folder.write(name + "/config.ini", "gameID=quarn-minimal\ncheckNetwork=0\norientation=24\nnotification=0\n"
                                       "ThreadMode=" + std::to_string(mode) + "\n");
    folder.write(name + "/game/index.js", kMinimalGame);
    return package;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = orva::bench::runsFromArgs(argc, argv, 9);
    const orva::test::TempDir folder;
    const std::string data = folder.file("data"), cache = folder.file("cache");
    const std::string minimal2 = makeMinimalPackage(folder, 2), minimal1 = makeMinimalPackage(folder, 1);
    auto quarnArgs = [&](const std::string& package) {
        return std::vector<std::string>{QUARN_BINARY_DIR "/quarn", "--headless", "--game-frames", "1", "--network",
                                        "up", "--package", package, "--cache", cache, "--data", data};
    };
    auto quarn = [&](const std::string& package) { return runProgram(quarnArgs(package), "first game frame shown"); };
    bool timelineOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--timeline") timelineOnly = true;
    auto bareSeconds = [] {
        return runProgram({QUARN_BINARY_DIR "/bench/bench_bare_first_frame"}, "first frame shown");
    };
    if (timelineOnly) {
        for (const auto& [mode, package] : {std::pair{2, minimal2}, std::pair{1, minimal1}}) {
            const std::string title = "start-up timeline, minimal package, thread mode " + std::to_string(mode);
            timeline(title.c_str(), runs, [&, package = package] {
                return runProgramFull(quarnArgs(package), "first game frame shown", {"QUARN_STARTUP_TIMELINE=1"});
            }, bareSeconds);
        }
        return 0;
    }
    const orva::bench::Side bare{"bare EGL clear + read-back", bareSeconds};
    orva::bench::compare("start to the game's first drawn frame, minimal package, thread mode 2, headless", runs,
                         {"quarn, minimal game", [&] { return quarn(minimal2); }}, bare, 0, "", 1, 1 / 1.5);
    orva::bench::compare("(no target) the same in thread mode 1", runs,
                         {"quarn, minimal game, mode 1", [&] { return quarn(minimal1); }}, bare);
    orva::bench::compare("(no target) start to the sample game's first drawn frame (package/), headless", runs,
                         {"quarn, sample game", [&] { return quarn(QUARN_SOURCE_DIR "/package"); }}, bare);
    return 0;
}
