// Text drawing and measuring against raw FreeType doing the same glyph work, in the same run,
// alternating (bench/BenchCompare.h):
//   a 64-character line at 32 px into the text buffer   vs  a raw FT_Load_Glyph (render) loop
//                                                           that copies each glyph's coverage
//   the same line with a stroke of 4                     vs  the same raw loop
//   measureChar from script (_quarnTextCanvas)           vs  a raw FT_Load_Glyph loop taking
//                                                           the advance
// The font is the system Latin family (DejaVu Sans) found through fontconfig.
// Usage: bench_text_bench [--runs N]
#include "BenchCompare.h"

#include "core/bindings/JSCBindings.h"
#include "core/bindings/exportJSGlobals.h"
#include "host/Platform.h"
#include "media/FontInfo.h"
#include "media/JCFreeTypeFontRender.h"
#include "media/JCSystemFonts.h"

#include <JavaScriptCore/JavaScript.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace orva;

namespace {

constexpr int kLines = 200;
constexpr int kMeasures = 20000;
// 64 characters.
const char* kLine = "The quick brown fox jumps over the lazy dog; PACK MY BOX 012345.";

// Raw FreeType: the glyphs of the line loaded and rendered, their coverage copied into an
// RGBA line as opaque white.
class RawLine {
public:
    RawLine(const std::string& path, int px) : m_pixels(size_t(2048) * 512 * 4) {
        FT_Init_FreeType(&m_lib);
        FT_New_Face(m_lib, path.c_str(), 0, &m_face);
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        FT_Set_Char_Size(m_face, px * 64, px * 64, 72, 72);
    }
    ~RawLine() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    // One pass: each glyph loaded and rendered once, its coverage copied into a line buffer
    // 2048 pixels wide.
    int draw(const char* text) {
        const int ascender = int(m_face->size->metrics.ascender >> 6);
        const int height = int((m_face->size->metrics.ascender - m_face->size->metrics.descender) >> 6);
        constexpr int kStride = 2048;
        std::memset(m_pixels.data(), 0, size_t(kStride) * size_t(height) * 4);
        int pen = 0;
        for (const char* p = text; *p; ++p) {
            FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, FT_ULong(*p)),
                          FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
            const FT_GlyphSlot g = m_face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned c = 0; c < g->bitmap.width; ++c) {
                    const int x = pen + g->bitmap_left + int(c), y = ascender - g->bitmap_top + int(r);
                    if (x < 0 || y < 0 || x >= kStride || y >= height) continue;
                    const uint8_t a = g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c];
                    uint8_t* px = &m_pixels[(size_t(y) * kStride + size_t(x)) * 4];
                    px[0] = px[1] = px[2] = px[3] = a;
                }
            pen += int(g->advance.x >> 6);
        }
        return pen;
    }
    int measure(uint32_t code) {
        FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, code), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
        return int(m_face->glyph->advance.x >> 6);
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    std::vector<uint8_t> m_pixels;
};

JSValueRef evaluate(JSGlobalContextRef ctx, const char* script) {
    JSStringRef s = JSStringCreateWithUTF8CString(script);
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
    JSStringRelease(s);
    if (exception) std::fprintf(stderr, "script exception\n");
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    const std::string path = findFontFile(kSystemFontFamily);
    if (path.empty()) {
        std::fprintf(stderr, "fontconfig finds no %s (install fonts-dejavu-core)\n", kSystemFontFamily);
        return 1;
    }
    std::printf("font %s, a line of %zu characters at 32 px, %d lines per run\n", path.c_str(),
                std::strlen(kLine), kLines);

    JCFreeTypeFontRender render;
    render.initDefaultFont(path.c_str());
    FontInfo font;
    font.parse("32px sans-serif");
    JCFreeTypeFontRender::TextBitmap bitmap;
    RawLine raw(path, 32);
    int sink = 0;

    auto ours = [&](uint32_t stroke) {
        return [&, stroke] {
            return bench::timeSeconds([&] {
                for (int i = 0; i < kLines; ++i) {
                    render.drawTextToBitmap(kLine, bitmap, 0xFFFFFF, font, stroke, 0x000000, 1, 1);
                    sink += bitmap.m_nWidth;
                }
            });
        };
    };
    const bench::Side baseline{"raw FreeType", [&] {
                                   return bench::timeSeconds([&] {
                                       for (int i = 0; i < kLines; ++i)
                                           sink += raw.draw(kLine);
                                   });
                               }};
    const double work = double(kLines) * double(std::strlen(kLine));
    bench::compare("line at 32 px", runs, {"drawTextToBitmap", ours(0)}, baseline, work / 1e3, "kglyph/s", 1,
                   1 / 1.3);
    bench::compare("line at 32 px, stroke 4", runs, {"drawTextToBitmap stroke 4", ours(4)}, baseline,
                   work / 1e3, "kglyph/s", 1, 1 / 3.0);

    // measureChar from script, over the character codes of the line.
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSCBindings::beginContext(ctx);
    exportJSGlobals(ctx);
    const std::string setup =
        "var c = _quarnTextCanvas; c.font = '32px sans-serif';"
        "var line = '" +
        std::string(kLine) +
        "', codes = []; for (var i = 0; i < line.length; i++) codes.push(line.charCodeAt(i));"
        "function measureAll(n) { var w = 0; for (var i = 0; i < n; i++) "
        "w += c.measureChar(codes[i % codes.length]).width; return w; }";
    evaluate(ctx, setup.c_str());
    // The canvas reads font files only inside the app's folders: the font's folder stands in
    // for the package here.
    host::platform().packagePath = path.substr(0, path.rfind('/'));
    const std::string init = "c.initFreeTypeDefaultFontFromFile('" + path + "')";
    if (!JSValueToBoolean(ctx, evaluate(ctx, init.c_str()))) std::fprintf(stderr, "no default font\n");
    const std::string call = "measureAll(" + std::to_string(kMeasures) + ")";
    const bench::Side script{"measureChar from script", [&] {
                                 return bench::timeSeconds([&] {
                                     JSValueRef w = evaluate(ctx, call.c_str());
                                     sink += int(JSValueToNumber(ctx, w, nullptr));
                                 });
                             }};
    RawLine rawMeasure(path, 32);
    const bench::Side rawSide{"raw FT_Load_Glyph advance", [&] {
                                  return bench::timeSeconds([&] {
                                      const size_t n = std::strlen(kLine);
                                      for (int i = 0; i < kMeasures; ++i)
                                          sink += rawMeasure.measure(uint32_t(kLine[size_t(i) % n]));
                                  });
                              }};
    bench::compare("measureChar", runs, script, rawSide, double(kMeasures) / 1e3, "kcalls/s");
    JSCBindings::releaseContext(ctx);
    std::printf("(checksum %d)\n", sink);
    return 0;
}
