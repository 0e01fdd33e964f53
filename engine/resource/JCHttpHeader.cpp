/*
 * Splits an HTTP header block in one forward pass into start-line tokens and name/value pairs,
 * recorded as pointer and length into the caller's text. Each Cache-Control line is passed on as
 * it is met, to set the caching flags and the maximum age. The pieces have no terminating zero, so
 * readers must use their lengths.
 */
#include "resource/JCHttpHeader.h"

#include "core/JCHash.h"
#include "core/JCLog.h"

#include <cstring>
#include <string_view>

namespace orva {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}
// The terminating zero counts as a line end, so the scanning loops stop at the end of the text
// without knowing its length.
bool isLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

int32_t hashOf(const char* text) {
    return bkdrHash(text, int64_t(std::strlen(text)));
}

} // namespace

// Handles request and status lines alike: "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404" and
// "Not Found", the third token keeping its inner spaces. A first line with no second word leaves
// all three tokens empty.
JCHttpHeader::JCHttpHeader(const char* text) : m_pText(text) {
    if (!text) return;
    const char* p = text;
    // Start line: up to three tokens separated by white space.
    const char* t1 = p;
    while (!isLineEnd(*p) && !isSpace(*p))
        ++p;
    if (isSpace(*p)) {
        const int32_t len1 = int32_t(p - t1);
        while (isSpace(*p))
            ++p;
        if (!isLineEnd(*p)) {
            m_Tokens[0] = {t1, len1};
            const char* t2 = p;
            while (!isLineEnd(*p) && !isSpace(*p))
                ++p;
            m_Tokens[1] = {t2, int32_t(p - t2)};
            while (isSpace(*p))
                ++p;
            if (isLineEnd(*p)) {
                static const char kDefault[] = "HTTP/1.0";
                // With only two words, as in "GET /a", the version falls back to this static text,
                // the one token that does not point into the caller's block.
                m_Tokens[2] = {kDefault, 8};
            } else {
                const char* t3 = p;
                while (!isLineEnd(*p))
                    ++p;
                int32_t len3 = int32_t(p - t3);
                while (len3 > 0 && isSpace(t3[len3 - 1]))
                    --len3;
                m_Tokens[2] = {t3, len3};
            }
        }
    }
    while (!isLineEnd(*p))
        ++p;
    // Accepts CR LF, a lone CR or a lone LF as the end of a line.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    // Header lines until an empty line, the end of the text or the 26th header.
    while (*p && m_nHeaderCount < kMaxHeaders) {
        if (*p == '\r' || *p == '\n') break;
        const char* name = p;
        while (*p && *p != ':' && !isLineEnd(*p))
            ++p;
        if (*p != ':') {
            // A line without a colon carries no header; skip it.
            while (!isLineEnd(*p))
                ++p;
        } else {
            const int32_t nameLen = int32_t(p - name);
            ++p;
            while (isSpace(*p))
                ++p;
            const char* value = p;
            while (!isLineEnd(*p))
                ++p;
            int32_t valueLen = int32_t(p - value);
            while (valueLen > 0 && isSpace(value[valueLen - 1]))
                --valueLen;
            Header& h = m_Headers[m_nHeaderCount++];
            h.m_Name = {name, nameLen};
            h.m_Value = {value, valueLen};
            if (nameLen == 13 && std::strncmp(name, "Cache-Control", 13) == 0)
                parseCacheControl(value, valueLen);
        }
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;
    }
}

void JCHttpHeader::parseCacheControl(const char* value, int32_t length) {
    static const int32_t kNoCache = hashOf("no-cache");
    static const int32_t kNoStore = hashOf("no-store");
    static const int32_t kMaxAge = hashOf("max-age");
    int32_t i = 0;
    while (i < length) {
        while (i < length && (value[i] == ' ' || value[i] == ','))
            ++i;
        const int32_t start = i;
        while (i < length && value[i] != ' ' && value[i] != ',' && value[i] != '=')
            ++i;
        // Nothing was read, because a stray '=' stands here or the value has ended; without this
        // step the loop would never move on.
        if (i == start) {
            ++i;
            continue;
        }
        const int32_t name = bkdrHash(value + start, i - start);
        std::string_view nameText(value + start, size_t(i - start));
        // The hash is a quick filter and the text comparison settles it, so a colliding directive
        // is not mistaken for this one.
        if (name == kNoCache && nameText == "no-cache") {
            m_bNoCache = true;
        } else if (name == kNoStore && nameText == "no-store") {
            m_bNoStore = true;
        } else if (name == kMaxAge && nameText == "max-age" && i < length && value[i] == '=') {
            ++i;
            const int32_t digits = i;
            while (i < length && value[i] >= '0' && value[i] <= '9')
                ++i;
            // Sixteen digits fit in 64 bits, so the sum below cannot overflow; longer numbers are
            // logged and leave the age as it was. "max-age=3600" gives 3600, and
            // "max-age=99999999999" is clamped to INT32_MAX.
            if (i - digits > 16) {
                LOGE("parseCacheControl error");
            } else if (i > digits) {
                int64_t age = 0;
                for (int32_t k = digits; k < i; ++k)
                    age = age * 10 + (value[k] - '0');
                // Beyond 31 bits the age is as good as forever.
                m_nMaxAge = age > INT32_MAX ? INT32_MAX : int32_t(age);
            }
            continue;
        }
        // Skip a directive's value.
        if (i < length && value[i] == '=') {
            ++i;
            // A quoted value may hold commas and spaces. It is skipped whole, so the words in
            // private="a, no-store" are not taken for directives.
            if (i < length && value[i] == '"') {
                ++i;
                while (i < length && value[i] != '"')
                    ++i;
                if (i < length) ++i;
            } else {
                while (i < length && value[i] != ' ' && value[i] != ',')
                    ++i;
            }
        }
    }
}

} // namespace orva
