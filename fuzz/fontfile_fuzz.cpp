// Font files come from the game's servers: the text renderer opens them as a game font from
// memory, as the default font from memory or from a file, then measures and draws Latin, CJK
// and emoji characters with them, with and without a stroke. The first byte picks the load.
#include "FuzzFiles.h"
#include "media/FontInfo.h"
#include "media/JCFreeTypeFontRender.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Setup {
    orva::JCFreeTypeFontRender render;
    std::string path = orva::fuzz::tempFilePath("font.ttf");
};

orva::FontInfo fontOf(const char* text) {
    orva::FontInfo font;
    font.parse(text);
    return font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    orva::fuzz::QuietLog quiet;
    orva::JCFreeTypeFontRender& render = setup.render;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const char* family = "fuzz";
    switch (mode % 3) {
    case 0:
        if (!render.setFontFaceFromBuffer(family, data, size)) return 0;
        // No default face: only the game font can answer.
        render.initDefaultFontFromBuffer(nullptr, 0);
        break;
    case 1:
        if (!render.initDefaultFontFromBuffer(data, size)) return 0;
        family = "none";
        break;
    default: {
        // The default font from a file: the renderer opens it only while it has none.
        render.initDefaultFontFromBuffer(nullptr, 0);
        if (!orva::fuzz::writeInput(setup.path, data, size)) return 0;
        if (!render.initDefaultFont(setup.path.c_str())) return 0;
        family = "none";
        break;
    }
    }
    const std::string small = std::string("12px ") + family;
    const std::string large = std::string("bold 40px ") + family;
    const orva::FontInfo fonts[] = {fontOf(small.c_str()), fontOf(large.c_str())};
    static const uint32_t kCodes[] = {'A', 'g', '\t', 0x4E2D, 0x1F600, 0x263A};
    for (const orva::FontInfo& font : fonts)
        for (uint32_t code : kCodes) {
            int32_t width = 0, height = 0;
            render.measureChar(code, font, &width, &height);
        }
    orva::JCFreeTypeFontRender::TextBitmap bitmap;
    const char* text = "Ag\t\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x98\xBA";
    render.drawTextToBitmap(text, bitmap, 0xFF3366, fonts[0], 0, 0, 1.0, 1.0);
    render.drawTextToBitmap(text, bitmap, 0x00FF00, fonts[1], uint32_t(mode >> 4) & 7, 0x0000FF, 1.5, 0.75);
    const size_t bytes = size_t(bitmap.m_nWidth) * size_t(bitmap.m_nHeight) * 4;
    // No glyph at all draws an empty line.
    if (bitmap.m_nWidth < 0 || bitmap.m_nHeight < 0 || bytes > orva::JCFreeTypeFontRender::kTextBufferSize)
        __builtin_trap();
    render.removeFont("fuzz");
    return 0;
}
