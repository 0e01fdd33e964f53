/*
 * Reads the test process's memory figures and thread names from Linux's /proc, afresh on each
 * call.
 */
#include "support/ProcessMemory.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace orva::test {

namespace {
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::char_traits<char>::length(key);
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(length));
    return 0;
}
} // namespace

long residentKiB() {
    return statusKiB("VmRSS:");
}

long anonymousResidentKiB() {
    return statusKiB("RssAnon:");
}

void resetPeakResident() {
    // Writing 5 makes the kernel reset VmHWM to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long peakResidentKiB() {
    return statusKiB("VmHWM:");
}

int threadsNamed(const char* name) {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            // A thread may end after readdir lists it; its name then reads as empty.
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            std::getline(comm, line);
            if (!name || line == name) ++count;
        }
        closedir(dir);
    }
    return count;
}

int threadCount() {
    return threadsNamed(nullptr);
}

long endedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Until waitpid reaps the child, it stays a zombie and its id is still in use.
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

} // namespace orva::test
