// config.ini arrives with a downloaded package.
#include "resource/JCIniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built from pointer and length, so zero bytes inside the input are kept and parse gets the
    // whole of it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto ini = orva::JCIniFile::parse(text);
    if (ini) {
        (void)ini->getValue("");
        (void)ini->getValue("a");
    }
    return 0;
}
