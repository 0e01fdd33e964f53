// Start-up: the host program run headless on the bundled sample game, from exec to its log's
// "first frame shown", against a bare program that makes the same kind of surfaceless EGL
// context, clears a 640x360 framebuffer, reads it back and says so. Both run as child
// processes, alternately; their exit is not timed. Target: the host program within 1.5x of the
// bare one (ratio >= 0.67).
#include "BenchCompare.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Seconds from spawning the program to the first output line holding the marker; the program
// then runs to its end untimed. A program that fails or never says it fails the bench.
double runProgram(std::vector<std::string> args, const std::string& marker) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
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
    const double seconds = orva::bench::timeSeconds([&] {
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return;
        ::close(fds[1]);
        char buffer[4096];
        for (ssize_t n; !seen && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            output.append(buffer, size_t(n));
            seen = output.find(marker) != std::string::npos;
        }
    });
    posix_spawn_file_actions_destroy(&actions);
    char sink[4096];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup bench: %s failed\n%s", argv[0], output.c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = orva::bench::runsFromArgs(argc, argv, 9);
    char folder[] = "/tmp/quarn-startup-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string data = std::string(folder) + "/data", cache = std::string(folder) + "/cache";
    orva::bench::compare(
        "start to first frame, headless", runs,
        {"quarn, to its first frame",
         [&] {
             return runProgram({QUARN_BINARY_DIR "/quarn", "--headless", "--frames", "1", "--network", "up",
                                "--cache", cache, "--data", data},
                               "first frame shown");
         }},
        {"bare EGL clear + read-back",
         [] { return runProgram({QUARN_BINARY_DIR "/bench/bench_bare_first_frame"}, "first frame shown"); }},
        0, "", 1, 1 / 1.5);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
