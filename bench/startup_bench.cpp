// Start-up: the host program run headless on the bundled sample game until its first frame is
// shown (--frames 1), from exec to exit, against a bare program that makes the same kind of
// surfaceless EGL context, clears a 640x360 framebuffer and reads it back, from exec to exit.
// Both run as child processes, alternately. Target: the host program within 1.5x of the bare
// one (ratio >= 0.67).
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

// Seconds from spawning the program to its exit; the run fails the bench if the program does.
double runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int status = 0;
    const double seconds = orva::bench::timeSeconds([&] {
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return;
        ::waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup bench: %s failed\n", argv[0]);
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
        {"quarn --frames 1",
         [&] {
             return runProgram({QUARN_BINARY_DIR "/quarn", "--headless", "--frames", "1", "--network", "up",
                                "--cache", cache, "--data", data});
         }},
        {"bare EGL clear + read-back", [] { return runProgram({QUARN_BINARY_DIR "/bench/bench_bare_first_frame"}); }},
        0, "", 1, 1 / 1.5);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
