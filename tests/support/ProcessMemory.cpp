#include "support/ProcessMemory.h"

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

} // namespace orva::test
