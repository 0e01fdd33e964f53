#include "support/ProcessMemory.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace orva::test {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int threadsNamed(const char* name) {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            std::getline(comm, line);
            if (line == name) ++count;
        }
        closedir(dir);
    }
    return count;
}

} // namespace orva::test
