// Text drawing and measuring against raw FreeType doing the same glyph work, in the same run,
// alternating (bench/BenchCompare.h):
//   a 64-character line at 32 px into the text buffer   vs  a raw FT_Load_Glyph (render) loop
//                                                           that copies each glyph's coverage
//   the same line with a stroke of 4                     vs  a raw loop that strokes each glyph
//                                                           with FreeType's stroker (a border of
//                                                           4 px), renders border and glyph and
//                                                           lays the glyph over its border
//   measureChar from script (_quarnTextCanvas)           vs  a raw FT_Load_Glyph loop (outline
//                                                           only, as measureChar loads it) taking
//                                                           the advance, nothing rendered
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
#include FT_GLYPH_H
#include FT_STROKER_H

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
        FT_Stroker_New(m_lib, &m_stroker);
    }
    ~RawLine() {
        FT_Stroker_Done(m_stroker);
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    // One pass with a border of `stroke` px: each glyph loaded once, its outline stroked
    // outside by FreeType's stroker and rendered (black), then the glyph itself rendered and
    // laid over the border (white, blended by its coverage), into a line 2048 pixels wide.
    int drawStroked(const char* text, int stroke) {
        FT_Stroker_Set(m_stroker, stroke * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        const int ascender = int(m_face->size->metrics.ascender >> 6) + stroke;
        const int height =
            int((m_face->size->metrics.ascender - m_face->size->metrics.descender) >> 6) + 2 * stroke;
        constexpr int kStride = 2048;
        std::memset(m_pixels.data(), 0, size_t(kStride) * size_t(height) * 4);
        int pen = stroke;
        auto lay = [&](const FT_Bitmap& b, int left, int top, bool border) {
            for (unsigned r = 0; r < b.rows; ++r)
                for (unsigned c = 0; c < b.width; ++c) {
                    const int x = pen + left + int(c), y = ascender - top + int(r);
                    if (x < 0 || y < 0 || x >= kStride || y >= height) continue;
                    const uint8_t a = b.buffer[r * unsigned(b.pitch) + c];
                    if (a == 0) continue;
                    uint8_t* px = &m_pixels[(size_t(y) * kStride + size_t(x)) * 4];
                    if (border) {
                        px[0] = px[1] = px[2] = 0;
                        px[3] = std::max(px[3], a);
                    } else {
                        px[0] = px[1] = px[2] = a;
                        px[3] = 255;
                    }
                }
        };
        for (const char* p = text; *p; ++p) {
            FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, FT_ULong(*p)), FT_LOAD_NO_BITMAP);
            const FT_GlyphSlot g = m_face->glyph;
            FT_Glyph border = nullptr;
            if (FT_Get_Glyph(g, &border) == 0) {
                if (FT_Glyph_StrokeBorder(&border, m_stroker, 0, 1) == 0 &&
                    FT_Glyph_To_Bitmap(&border, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                    const auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(border);
                    lay(bitmap->bitmap, bitmap->left, bitmap->top, true);
                }
                FT_Done_Glyph(border);
            }
            if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) == 0)
                lay(g->bitmap, g->bitmap_left, g->bitmap_top, false);
            pen += int(g->advance.x >> 6);
        }
        return pen + stroke;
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
    // The advance only: the outline loaded, nothing rendered.
    int measure(uint32_t code) {
        FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, code), FT_LOAD_NO_BITMAP);
        return int(m_face->glyph->advance.x >> 6);
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    FT_Stroker m_stroker = nullptr;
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
    const bench::Side strokedBaseline{"raw FreeType + FT_Stroker 4", [&] {
                                          return bench::timeSeconds([&] {
                                              for (int i = 0; i < kLines; ++i)
                                                  sink += raw.drawStroked(kLine, 4);
                                          });
                                      }};
    bench::compare("line at 32 px, stroke 4, both sides stroking", runs,
                   {"drawTextToBitmap stroke 4", ours(4)}, strokedBaseline, work / 1e3, "kglyph/s", 1,
                   1 / 3.0);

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
    const bench::Side rawSide{"raw FT advance, no render", [&] {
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
