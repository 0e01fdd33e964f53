// URLs come from script and from server redirects: parsing, resolving a second text against
// the parsed one and rebuilding the path must hold for any bytes.
#include "resource/JCUrl.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the base, the rest the text resolved against it.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string base = input.substr(0, newline);
    const std::string relative = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    orva::JCUrl url;
    url.parse(base.c_str());
    (void)url.joinPath(true);
    (void)url.joinPath(false);
    (void)url.lastSegment();
    const std::string resolved = url.resolve(relative.c_str());
    orva::JCUrl again(resolved.c_str());
    (void)orva::urlForLog(input);
    return 0;
}
