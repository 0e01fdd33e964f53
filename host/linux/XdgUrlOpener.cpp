/*
 * Starts a separate handler program for each URL and logs the outcome. The program's path is
 * resolved once, at construction, and both canOpen and open depend on that result, so a handler
 * installed later is not noticed. A started handler is waited for on a detached thread, which
 * keeps open from blocking and leaves no zombie process behind.
 */
#include "host/linux/XdgUrlOpener.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace orva::host {

namespace {

bool isExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

std::string findProgram(const std::string& program) {
    // A name with a slash is taken as a path and never searched for in PATH.
    if (program.find('/') != std::string::npos) return isExecutable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // For "/a:/b" the passes start at 0 and 3; the last one ends at 5, the size, so at becomes 6
    // and the loop stops.
    for (size_t at = 0; at <= folders.size();) {
        const size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, end - at);
        // Empty PATH entries are skipped, although a shell would read them as the current folder.
        if (!folder.empty() && isExecutable(folder + "/" + program)) return folder + "/" + program;
        at = end + 1;
    }
    return {};
}

} // namespace

XdgUrlOpener::XdgUrlOpener(const std::string& program) : m_strProgram(findProgram(program)) {}

bool XdgUrlOpener::canOpen(const std::string& url) {
    return !url.empty() && !m_strProgram.empty();
}

void XdgUrlOpener::open(const std::string& url) {
    const std::string& program = m_strProgram;
    if (url.empty() || program.empty()) {
        systemLog().write("[url] !!! no handler to open " + urlWithoutSecrets(url));
        return;
    }
    // The handler's own chatter stays out of the engine's log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants non-const pointers but leaves the strings unchanged; both outlive the
    // call.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    // The error is the return value, not errno. Zero means the process was started, not that a
    // page was shown.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        systemLog().write("[url] !!! could not start the handler for " + urlWithoutSecrets(url));
        return;
    }
    systemLog().write("[url] open " + urlWithoutSecrets(url));
    // Reaped when it ends, however long the desktop takes.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

void XdgUrlOpener::openAppSettings() {
    systemLog().write("[url] open the app's settings");
}

} // namespace orva::host
