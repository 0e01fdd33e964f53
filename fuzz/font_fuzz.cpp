// Font texts are script strings (context.font); the family is copied into a fixed field.
#include "media/FontInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orva::FontInfo info;
    info.parse(text.c_str());
    if (info.m_nFamilyLength < 0 || info.m_nFamilyLength > orva::FontInfo::kMaxFamilyLength ||
        std::strlen(info.m_sFamily) > size_t(orva::FontInfo::kMaxFamilyLength))
        __builtin_trap();
    orva::FontInfo values;
    values.parseValues(text.c_str());
    return 0;
}
