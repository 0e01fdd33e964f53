/*
 * Converts text between UTF-8 bytes and code points, and measures and cuts it in UTF-16 units.
 * Decoding is all or nothing: one bad sequence empties the result. Measuring and cutting work on
 * code points, so a caller decodes first and encodes again afterwards. The encoder checks nothing
 * and relies on code points as valid as those the decoder gives.
 */
#include "platform/ios/EditBoxText.h"

namespace orva {

bool decodeUtf8Strict(const std::string& text, std::u32string& r_text) {
    r_text.clear();
    // There are never more code points than bytes, so the loop needs no further allocation.
    r_text.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 are refused as first bytes because they could only start overlong forms,
            // so the overlong check below needs no two-byte case.
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            r_text.clear();
            return false;
        }
        if (len > n - i) {
            r_text.clear();
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                r_text.clear();
                return false;
            }
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        // F4 90 80 80 passes the byte checks but gives 0x110000, so it is refused here.
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            r_text.clear();
            return false;
        }
        r_text.push_back(cp);
        i += len;
    }
    return true;
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

size_t utf16Length(const std::u32string& text) {
    size_t units = 0;
    for (char32_t cp : text)
        units += cp > 0xFFFF ? 2 : 1;
    return units;
}

std::u32string cutToUtf16Units(const std::u32string& text, size_t units) {
    size_t used = 0, count = 0;
    for (char32_t cp : text) {
        const size_t w = cp > 0xFFFF ? 2 : 1;
        // Cutting "a" plus U+1F600 to 2 units keeps only "a", as 1 + 2 exceeds 2.
        if (used + w > units) break;
        used += w;
        ++count;
    }
    return text.substr(0, count);
}

std::string validUtf8OrEmpty(const std::string& text) {
    std::u32string decoded;
    return decodeUtf8Strict(text, decoded) ? text : std::string();
}

} // namespace orva
