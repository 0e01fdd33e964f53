// FontInfo: one parsed font text of the text canvas: style, weight, pixel size, the first
// family name and up to four trailing values that select an underline and its colour.
// parse reads the keywords through FontToken, parseValues the family and the values. The
// text renderer (JCFreeTypeFontRender) reads family, size and the underline values; records
// live in FontInfoCache and never change after the parse.
#pragma once

#include <cstdint>

namespace orva {

class FontInfo {
public:
    // The family field holds this many bytes and its terminator; longer names are cut.
    static constexpr int32_t kMaxFamilyLength = 65;

    FontInfo() = default;

    void parse(const char* text);
    void parseValues(const char* text);
    // The serial number the next parsed record takes.
    static int32_t nextId() { return s_nIdCounter; }

    int32_t m_nId = 0;
    int16_t m_nStyle = 0; // 0 normal, 1 italic, 2 oblique
    int16_t m_nWeight = 400;
    int16_t m_nSize = 16; // pixels
    int32_t m_nFirstValue = 0;
    int32_t m_nFirstColor = 0;
    int16_t m_nDecoration = 0; // 1: underline
    int32_t m_nDecorationColor = 0;
    int16_t m_nFamilyLength = 0;
    char m_sFamily[kMaxFamilyLength + 1] = "Arial";

private:
    void setFamily(const char* name, int32_t length);

    static int32_t s_nIdCounter;
};

} // namespace orva
