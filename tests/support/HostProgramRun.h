// The host program run headless to its end, its stdout and stderr captured; or run live, its
// output read as it comes.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orva::test {

struct ProgramRun {
    int status = -1; // the exit status, -1 when it did not exit normally
    std::string output;
};

// `args` follow "quarn --headless" as a shell would split them.
ProgramRun runHostProgram(const std::string& args);

// The host program running, its output read as it comes, so a test can wait for a line and
// then act (send a signal, give input) before the program goes on. Ended as a user would
// (SIGTERM) when done, killed if it does not end.
class LiveHostProgram {
public:
    struct Options {
        // Blocked when the program starts, as a launcher may leave it (0: none).
        int heldBack = 0;
        // Where it starts; empty: here.
        std::string workingDir;
        // An X display (":3") to open its window on; empty: headless.
        std::string display;
        // "NAME=value" entries for its environment, in place of the test's own of those names.
        std::vector<std::string> environment;
    };
    explicit LiveHostProgram(const std::vector<std::string>& args) : LiveHostProgram(args, Options{}) {}
    LiveHostProgram(const std::vector<std::string>& args, const Options& options);
    ~LiveHostProgram();
    LiveHostProgram(const LiveHostProgram&) = delete;
    LiveHostProgram& operator=(const LiveHostProgram&) = delete;

    // Reads until the output satisfies the test, the program ends, or a minute passes.
    bool waitFor(const std::function<bool(const std::string&)>& done);
    bool waitFor(const std::string& text);
    // Reads until the program has ended (a minute at most); its exit status, -1 when it did
    // not exit normally or has not ended.
    int waitForExit();
    void signal(int sig);
    const std::string& output() const { return m_output; }

private:
    // Appends what comes within the time; false at the end of the output.
    bool readSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_fd = -1;
    int m_status = -1;
    std::string m_output;
};

} // namespace orva::test
