// JCColor: a colour as packed ARGB plus its four float channels in 0..1, and the parsers of
// CSS-like colour texts ("#rrggbb", "#aarrggbb").
#pragma once

#include <cstdint>

namespace orva {

struct JCColor {
    uint32_t argb = 0;
    float r = 0, g = 0, b = 0, a = 0;
};

uint32_t parseColorString(const char* text);
void colorFromRGBA(JCColor& r_color, float r, float g, float b, float a);
void colorFromARGB(uint32_t argb, JCColor& r_color);

} // namespace orva
