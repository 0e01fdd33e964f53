#include "host/SystemLog.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace orva::host {
namespace {

// An entry is one line whatever it carries: line breaks and other control characters (C1 ones
// in UTF-8 too) are written as escapes, so no text from outside can start a line of its own or
// drive the terminal. Tabs stay; the entry's own trailing line breaks go.
void appendEscaped(std::string& line, std::string_view entry) {
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
        entry.remove_suffix(1);
    char escape[8];
    for (size_t i = 0; i < entry.size(); ++i) {
        const auto byte = static_cast<unsigned char>(entry[i]);
        const auto next = i + 1 < entry.size() ? static_cast<unsigned char>(entry[i + 1]) : 0u;
        if (byte == '\n') {
            line += "\\n";
        } else if (byte == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            line += escape;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            line += escape;
            ++i;
        } else {
            line.push_back(char(byte));
        }
    }
}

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
        line.reserve(line.size() + entry.size() + 1);
        appendEscaped(line, entry);
        line.push_back('\n');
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
