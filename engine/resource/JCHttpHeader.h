// JCHttpHeader: the parser of an HTTP header block (start line, up to 26 header lines, and the
// Cache-Control directives no-cache, no-store and max-age). Pointers point into the caller's
// text, which must outlive the object; nothing is copied.
#pragma once

#include <cstdint>

namespace orva {

class JCHttpHeader {
public:
    static constexpr int32_t kMaxHeaders = 26;
    struct Token {
        const char* m_pStr = nullptr;
        int32_t m_nLen = 0;
    };
    struct Header {
        Token m_Name;
        Token m_Value;
    };

    explicit JCHttpHeader(const char* text);

    const char* m_pText = nullptr;
    Token m_Tokens[3];
    Header m_Headers[kMaxHeaders];
    int32_t m_nHeaderCount = 0;
    bool m_bNoCache = false;
    bool m_bNoStore = false;
    int32_t m_nMaxAge = 0;

private:
    void parseCacheControl(const char* value, int32_t length);
};

} // namespace orva
