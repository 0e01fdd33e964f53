/*
 * Converts UTF-8 bytes to code points, to 16-bit units or to one string per character.
 * utf8ToUnicode walks the text through utf8Decode, which takes its lengths from sequenceLength and
 * tolerates malformed input. splitUtf8Chars works on a given byte length instead of a terminator.
 */
#include "core/JCUtf8.h"

namespace orva {

namespace {

// Length of the sequence a lead byte opens, and the bits it contributes.
int sequenceLength(unsigned char b, uint32_t* r_bits) {
    // Stray continuation bytes, 0x80 to 0xBF, land here too and count as one byte, so a decoder
    // moves past them.
    if (b < 0xC0) {
        *r_bits = b;
        return 1;
    }
    if (b < 0xE0) {
        *r_bits = b & 0x1F;
        return 2;
    }
    if (b < 0xF0) {
        *r_bits = b & 0x0F;
        return 3;
    }
    if (b < 0xF8) {
        *r_bits = b & 0x07;
        return 4;
    }
    if (b < 0xFC) {
        *r_bits = b & 0x03;
        return 5;
    }
    *r_bits = b & 0x01;
    return 6;
}

} // namespace

int utf8Decode(const char* bytes, uint32_t* r_codePoint) {
    if (!bytes || !r_codePoint) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    uint32_t cp;
    const int len = sequenceLength(p[0], &cp);
    int i = 1;
    // Each further byte adds six bits: E2 82 AC starts as 2, becomes 2 * 64 + 2 = 130, then 130 *
    // 64 + 44 = 8364, which is U+20AC. The zero test keeps a cut-off sequence from reading beyond
    // the terminator.
    for (; i < len && p[i] != 0; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    *r_codePoint = cp;
    return i;
}

int utf8ToUnicode(const char* text, uint16_t* buffer, int capacity) {
    if (capacity < 0) capacity = 0;
    if (!text || !buffer) return 0;
    int n = 0;
    while (*text) {
        // Reached just while text is left, so a text of exactly capacity units still fits.
        if (n >= capacity) return capacity + 1;
        uint32_t cp = 0;
        text += utf8Decode(text, &cp);
        buffer[n++] = uint16_t(cp);
        // Terminating after each unit leaves a usable prefix when the overflow return above is
        // taken later.
        buffer[n] = 0;
    }
    buffer[n] = 0;
    return n;
}

void splitUtf8Chars(const char* bytes, int length, std::vector<std::string>& r_chars) {
    r_chars.clear();
    if (!bytes) return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    int i = 0;
    while (i < length) {
        const unsigned char b = p[i];
        int len;
        if (b < 0x80)
            len = 1;
        else if (b < 0xC0)
            return; // stray continuation byte
        else if (b < 0xE0)
            len = 2;
        else if (b < 0xF0)
            len = 3;
        else if (b < 0xF8)
            len = 4;
        else if (b < 0xFC)
            len = 5;
        else
            len = 6;
        // A character that would run past length ends the split; those already collected stay in
        // r_chars.
        if (len > length - i) return;
        if (len == 2 || len == 3) {
            for (int k = 1; k < len; ++k)
                if ((p[i + k] & 0xC0) != 0x80) return;
        }
        r_chars.emplace_back(bytes + i, size_t(len));
        i += len;
    }
}

} // namespace orva
