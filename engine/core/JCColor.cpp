/*
 * Converts colours between hex text, packed ARGB with alpha in the top byte, and four floats.
 */
#include "core/JCColor.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace orva {

uint32_t parseColorString(const char* text) {
    if (!text) return 0;
    const char* hash = std::strchr(text, '#');
    if (!hash) return 0;
    std::string digits(hash + 1, std::min<size_t>(std::strlen(hash + 1), 29));
    unsigned int value = 0;
    if (std::sscanf(digits.c_str(), "%x", &value) != 1) value = 0;
    // The length counts the '#', so fewer than eight digits means no alpha was given and the
    // colour becomes opaque: "#ff0000" gives 0xFFFF0000, while "#80ff0000" keeps its 0x80.
    if (std::strlen(hash) < 9) value |= 0xFF000000u;
    return value;
}

void colorFromRGBA(JCColor& r_color, float r, float g, float b, float a) {
    r_color.r = r;
    r_color.g = g;
    r_color.b = b;
    r_color.a = a;
    // The casts cut off the fraction: 0.5 * 255 = 127.5 is stored as 127.
    r_color.argb =
        (uint32_t(a * 255) << 24) + (uint32_t(r * 255) << 16) + (uint32_t(g * 255) << 8) + uint32_t(b * 255);
}

void colorFromARGB(uint32_t argb, JCColor& r_color) {
    r_color.argb = argb;
    r_color.a = float((argb >> 24) & 0xFF) / 255.0f;
    r_color.r = float((argb >> 16) & 0xFF) / 255.0f;
    r_color.g = float((argb >> 8) & 0xFF) / 255.0f;
    r_color.b = float(argb & 0xFF) / 255.0f;
}

} // namespace orva
