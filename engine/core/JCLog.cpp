/*
 * Formats log and alert text in a stack buffer and turns to the heap only when it doesn't fit; no
 * debug level is tested here, so a direct call is written whatever the level.
 */
#include "core/JCLog.h"

#include "host/Platform.h"
#include "host/SystemLog.h"
#include "platform/ios/CToObjectC.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace orva {

std::atomic<int32_t> gDebugLevel{3};

namespace {

void logFormatted(const char* format, va_list args) {
    char small[1024];
    va_list copy;
    // The first pass uses up the list it is given, so it gets the copy and args stays fresh for a
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        host::systemLog().write(std::string_view(small, size_t(n)));
        return;
    }
    // n leaves out the closing zero: 1023 characters still fit above, 1024 need 1025 bytes here.
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(size_t(n));
    host::systemLog().write(big);
}

} // namespace

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(format, args);
    va_end(args);
}

void logWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(format, args);
    va_end(args);
}

void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(format, args);
    va_end(args);
}

void logString(const char* text) {
    host::systemLog().write(text ? text : "");
}

void alertFormatted(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && n <= 1023) {
        CToObjectCAlert(small);
        return;
    }
    // Longer text and a failed first pass both come here; the arguments are started afresh because
    // the first pass used them up.
    auto big = std::make_unique<char[]>(4096);
    va_start(args, format);
    std::vsnprintf(big.get(), 4096, format, args);
    va_end(args);
    CToObjectCAlert(big.get());
}

} // namespace orva
