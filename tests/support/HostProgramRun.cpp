#include "support/HostProgramRun.h"

#include <cstdio>
#include <sys/wait.h>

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

} // namespace orva::test
