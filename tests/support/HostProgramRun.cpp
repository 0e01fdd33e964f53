#include "support/HostProgramRun.h"
#include "support/Timeouts.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orva::test {

ProgramRun runHostProgram(const std::string& args) {
    const std::string command = std::string(QUARN_BINARY_DIR) + "/quarn --headless " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int rc = pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}

LiveHostProgram::LiveHostProgram(const std::vector<std::string>& args, const Options& options) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argv = {std::string(QUARN_BINARY_DIR) + "/quarn"};
    if (options.display.empty()) argv.push_back("--headless");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // The environment is made before the fork: the child may only exec.
    std::vector<std::string> env;
    std::vector<std::string> replaced = options.environment;
    if (!options.display.empty()) replaced.push_back("DISPLAY=" + options.display);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const std::string& r) { return r.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), replaced.begin(), replaced.end());
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // Blocked around the fork, so the child has it blocked from its first instant.
    sigset_t blocked, kept;
    sigemptyset(&blocked);
    if (options.heldBack) sigaddset(&blocked, options.heldBack);
    pthread_sigmask(SIG_BLOCK, &blocked, &kept);
    m_pid = ::fork();
    if (m_pid != 0) pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(126);
        ::execve(cargs[0], cargs.data(), cenv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    m_fd = fds[0];
}

LiveHostProgram::~LiveHostProgram() {
    if (m_pid > 0) {
        // Ended as a user would, so that it ends in order (a sound device half opened when
        // the process is killed can leave a sound system's lock held for every later
        // process); killed if it has not ended within ten seconds.
        // Its output is read meanwhile: a full pipe would hold its last lines up.
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            if (!readSome(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_fd >= 0) ::close(m_fd);
}

bool LiveHostProgram::readSome(int timeoutMs) {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_output.append(buffer, size_t(n));
    return true;
}

bool LiveHostProgram::waitFor(const std::function<bool(const std::string&)>& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledTimeoutMs(60000));
    while (!done(m_output)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(int(left.count()))) return false;
    }
    return true;
}

bool LiveHostProgram::waitFor(const std::string& text) {
    return waitFor([&](const std::string& out) { return out.find(text) != std::string::npos; });
}

int LiveHostProgram::waitForExit() {
    if (m_pid <= 0) return m_status;
    // All of its output first: the end of it is the program's end (or a closed stderr).
    waitFor([](const std::string&) { return false; });
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledTimeoutMs(60000));
    pid_t ended = 0;
    while ((ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != m_pid) return -1;
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

void LiveHostProgram::signal(int sig) {
    if (m_pid > 0) ::kill(m_pid, sig);
}

} // namespace orva::test
