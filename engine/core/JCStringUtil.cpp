/*
 * Parses numbers, splits and folds text, and encodes or decodes URLs on zero-terminated bytes.
 * Functions that take a non-const char pointer edit the caller's buffer, and the pointers they
 * give back lead into it, so these live no longer than the buffer does. Functions that return
 * std::string leave their input alone. Null text gives zero, an empty result or null again.
 */
#include "core/JCStringUtil.h"

#include "core/JCLog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace orva {

uint32_t hexStrToInt(const char* text) {
    if (!text) return 0;
    const size_t len = std::strlen(text);
    // Eight digits fill 32 bits, so the limit also keeps the shift below 32. Spaces count towards
    // it, because the length is taken before they are skipped.
    if (len > 8) return 0;
    uint32_t value = 0;
    int shift = 0;
    // Reads from the last digit, so each digit lands four bits above the previous one: "1F" gives
    // 15, then 15 | (1 << 4) = 31.
    for (size_t i = len; i-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ') continue;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value |= digit << shift;
        shift += 4;
    }
    return value;
}

int64_t strToInt(const char* text) {
    if (!text) return 0;
    if (text[0] == '#') return std::strtoll(text + 1, nullptr, 16);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return std::strtoll(text + 2, nullptr, 16);
    return std::strtoll(text, nullptr, 10);
}

std::vector<char*>& splitString(char* text, char separator, std::vector<char*>& r_pieces) {
    r_pieces.clear();
    if (!text) return r_pieces;
    r_pieces.push_back(text);
    for (char* p = text; *p; ++p) {
        if (*p != separator) continue;
        *p = '\0';
        // A separator at the very end adds no empty piece, but neighbouring ones do: "a," gives
        // "a", while "a,,b" gives "a", "" and "b".
        if (p[1] != '\0') r_pieces.push_back(p + 1);
    }
    return r_pieces;
}

char* getFileSuffix(char* text) {
    std::vector<char*> pieces;
    splitString(text, '.', pieces);
    return pieces.empty() ? text : pieces.back();
}

void toLowerAscii(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

char* strToLower(char* text) {
    if (!text) return text;
    // tolower is defined just for unsigned char values and EOF, hence the cast. Its result follows
    // the current C locale, unlike that of toLowerAscii.
    for (char* p = text; *p; ++p)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

std::string getUrlExtension(const char* url) {
    if (!url) return {};
    const char* end = std::strchr(url, '?');
    if (!end) end = url + std::strlen(url);
    // Searches backwards from the query, so "a.PNG?v=1.2" gives ".png". The loop ends before the
    // first byte, so a dot there does not open an extension.
    for (const char* p = end - 1; p > url; --p) {
        if (*p != '.') continue;
        // The dot is counted in the 64 bytes.
        if (end - p > 64) return {};
        std::string ext(p, end);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return ext;
    }
    return {};
}

int _FromHex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    LOGE("_FromHex error:%d", int(c));
    return 0;
}

std::string UrlEncode(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        // isalnum depends on the locale; the range test makes bytes from 0x80 up take the escape
        // branch in any locale, so 0xC3 becomes "%C3".
        if (std::isalnum(c) && c < 0x80)
            out.push_back(char(c));
        else if (std::strchr("%&-.:=_~|", c) && c != 0)
            out.push_back(char(c));
        else if (c == ' ')
            out.push_back('+');
        else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string UrlDecode(const char* text) {
    std::string out;
    if (!text) return out;
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must be inside the text: for "%41", 3 - 0 > 2 holds and 16 * 4 + 1 = 65
            // gives 'A'. For "%4" the percent sign is logged and dropped, and the 4 is then copied
            // as an ordinary character.
            if (len - i > 2) {
                out.push_back(char(16 * _FromHex(static_cast<unsigned char>(text[i + 1])) +
                                   _FromHex(static_cast<unsigned char>(text[i + 2]))));
                i += 2;
            } else {
                LOGE("UrlDecode length error:%s", text);
            }
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

} // namespace orva
