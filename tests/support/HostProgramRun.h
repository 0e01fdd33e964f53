// The host program run headless to its end, its stdout and stderr captured.
#pragma once

#include <string>

namespace orva::test {

struct ProgramRun {
    int status = -1; // the exit status, -1 when it did not exit normally
    std::string output;
};

// `args` follow "quarn --headless" as a shell would split them.
ProgramRun runHostProgram(const std::string& args);

} // namespace orva::test
