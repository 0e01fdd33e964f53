// Response headers are server text; the parser keeps pointers into it, so every token must
// lie inside the text.
#include "resource/JCHttpHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const orva::JCHttpHeader header(text.c_str());
    const char* begin = text.c_str();
    const char* end = begin + text.size() + 1;
    auto check = [&](const orva::JCHttpHeader::Token& token) {
        if (!token.m_pStr) return;
        if (token.m_nLen < 0 || token.m_pStr < begin || token.m_pStr + token.m_nLen > end) __builtin_trap();
    };
    check(header.m_Tokens[0]);
    check(header.m_Tokens[1]);
    // A start line without a version takes a built-in "HTTP/1.0".
    const auto& version = header.m_Tokens[2];
    if (!(version.m_nLen == 8 && version.m_pStr && std::memcmp(version.m_pStr, "HTTP/1.0", 8) == 0))
        check(version);
    if (header.m_nHeaderCount < 0 || header.m_nHeaderCount > orva::JCHttpHeader::kMaxHeaders)
        __builtin_trap();
    for (int32_t i = 0; i < header.m_nHeaderCount; ++i) {
        check(header.m_Headers[i].m_Name);
        check(header.m_Headers[i].m_Value);
    }
    return 0;
}
