#include "host/SystemLog.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace orva::host {
namespace {

class StderrSystemLog final : public SystemLog {
public:
    void write(std::string_view entry) override {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        tm local{};
        localtime_r(&tv.tv_sec, &local);
        char prefix[64];
        int n = std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d quarn[%d] ", local.tm_hour,
                              local.tm_min, local.tm_sec, int(tv.tv_usec / 1000), int(getpid()));
        std::string line(prefix, size_t(n > 0 ? n : 0));
        line.append(entry);
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        // One write per entry keeps lines from different threads whole.
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
};

} // namespace

SystemLog& stderrSystemLog() {
    static StderrSystemLog s_log;
    return s_log;
}

} // namespace orva::host
