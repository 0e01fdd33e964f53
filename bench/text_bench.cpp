// Text drawing and measuring against raw FreeType doing the same glyph work, in the same run,
// alternating (bench/BenchCompare.h):
//   a 64-character line at 32 px into the text buffer   vs  a raw FT_Load_Glyph (render) loop
//                                                           that copies each glyph's coverage
//   HEADLINE the same line, white with a black stroke of 4 (drawTextToBitmap: each glyph's
//            outline loaded and rendered by FreeType and its coverage kept, the line's size
//            from the advances, then per glyph the stroke as the sum of the coverage at the
//            eight offsets (0, 4, 8)^2 but the centre, clamped to 255, laid in the stroke
//            colour on pixels still empty, and the glyph laid over it at (4, 4), its colour
//            blended toward the stroke colour by coverage, opaque)
//                                                       vs  the same work written with raw
//                                                           FreeType: FT_Load_Glyph +
//                                                           FT_Render_Glyph into one reused
//                                                           coverage pool, then the same sums and
//                                                           laying, the colours from 256-entry
//                                                           tables; the two lines (and every
//                                                           character of it stroked alone) are
//                                                           checked byte-equal before timing
//   DIFFERENT WORK, labelled: the engine's stroke   vs  FreeType's stroker: each outline's
//                                                           border (4 px, round) stroked and
//                                                           rendered, the glyph laid over it;
//                                                           another algorithm, other pixels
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    // The colours of drawStrokedAsEngine, as 0xBBGGRR like drawTextToBitmap's: per channel the
    // stroke colour at each clamped sum and the fill blended toward the stroke at each coverage
    // (the engine's float expressions, evaluated once per entry).
    void setColours(int32_t color, int32_t strokeColor) {
        for (int ch = 0; ch < 3; ++ch) {
            const float c = float((color >> (8 * ch)) & 0xFF), k = float((strokeColor >> (8 * ch)) & 0xFF);
            for (int a = 0; a < 256; ++a) {
                const float f = float(a) / 255.0f, r = 1.0f - f;
                m_strokeOf[ch][a] = uint8_t(int(f * k));
                m_fillOver[ch][a] = uint8_t(int(f * c + r * k));
            }
        }
    }
    // drawTextToBitmap's stroked line done with raw FreeType (the same glyph work and the same
    // pixels): each glyph loaded as an outline, rendered, its coverage appended to one pool,
    // the width summed from the advances; then the line (width x height, 4 bytes a pixel)
    // cleared and per glyph the stroke sums of the eight offsets, the stroke laid on empty
    // pixels, the glyph over it. The line's width; its pixels in line().
    int drawStrokedAsEngine(const char* text, int stroke) {
        const FT_Size_Metrics& metrics = m_face->size->metrics;
        const int ascender = int(metrics.ascender >> 6);
        const int s = stroke, s2 = 2 * stroke;
        m_glyphs.clear();
        m_coverage.clear();
        int width = s2;
        for (const char* p = text; *p; ++p) {
            FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, FT_ULong(uint8_t(*p))), FT_LOAD_NO_BITMAP);
            const FT_GlyphSlot g = m_face->glyph;
            FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap& b = g->bitmap;
            Glyph glyph{int(g->advance.x >> 6), g->bitmap_left, ascender - g->bitmap_top, 0, 0,
                        m_coverage.size()};
            if (b.buffer && b.width > 0 && b.rows > 0) {
                glyph.width = int(b.width);
                glyph.rows = int(b.rows);
                for (unsigned r = 0; r < b.rows; ++r) {
                    const uint8_t* row =
                        b.buffer + size_t(b.pitch > 0 ? r : b.rows - 1 - r) * size_t(std::abs(b.pitch));
                    m_coverage.insert(m_coverage.end(), row, row + b.width);
                }
            }
            width += glyph.advance;
            m_glyphs.push_back(glyph);
        }
        const int w = width, h = int((metrics.ascender - metrics.descender) >> 6) + s2;
        m_width = w;
        m_height = h;
        uint8_t* pixels = m_pixels.data();
        std::memset(pixels, 0, size_t(w) * size_t(h) * 4);
        int pen = 0;
        for (const Glyph& g : m_glyphs) {
            if (g.width > 0) {
                const uint8_t* coverage = m_coverage.data() + g.offset;
                const int bw = g.width + s2, bh = g.rows + s2;
                m_area.assign(size_t(bw) * size_t(bh), 0);
                const int offsets[3] = {0, s, s2};
                for (const int dy : offsets)
                    for (const int dx : offsets) {
                        if (dx == s && dy == s) continue;
                        for (int row = 0; row < g.rows; ++row) {
                            const uint8_t* from = coverage + size_t(row) * size_t(g.width);
                            uint16_t* to = m_area.data() + size_t(row + dy) * size_t(bw) + size_t(dx);
                            for (int col = 0; col < g.width; ++col)
                                to[col] = uint16_t(to[col] + from[col]);
                        }
                    }
                for (int row = 0; row < bh; ++row) {
                    const int y = g.top + row;
                    if (y < 0 || y >= h) continue;
                    for (int col = 0; col < bw; ++col) {
                        const int sum = m_area[size_t(row) * size_t(bw) + size_t(col)];
                        const int x = pen + g.left + col;
                        if (sum == 0 || x < 0 || x >= w) continue;
                        uint8_t* px = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
                        uint32_t word;
                        std::memcpy(&word, px, 4);
                        if (word != 0) continue;
                        const int t = std::min(sum, 255);
                        px[0] = m_strokeOf[0][t], px[1] = m_strokeOf[1][t], px[2] = m_strokeOf[2][t];
                        px[3] = uint8_t(t);
                    }
                }
                for (int row = 0; row < g.rows; ++row) {
                    const int y = s + g.top + row;
                    if (y < 0 || y >= h) continue;
                    for (int col = 0; col < g.width; ++col) {
                        const int a = coverage[size_t(row) * size_t(g.width) + size_t(col)];
                        const int x = pen + s + g.left + col;
                        if (a == 0 || x < 0 || x >= w) continue;
                        uint8_t* px = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
                        px[0] = m_fillOver[0][a], px[1] = m_fillOver[1][a], px[2] = m_fillOver[2][a];
                        px[3] = 255;
                    }
                }
            }
            pen += g.advance;
        }
        return w;
    }
    // The latest drawStrokedAsEngine line: m_width x m_height pixels of 4 bytes.
    const uint8_t* line() const { return m_pixels.data(); }
    int lineWidth() const { return m_width; }
    int lineHeight() const { return m_height; }
    ~RawLine() {
        FT_Stroker_Done(m_stroker);
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    // Another stroke than the engine's, for the labelled comparison: one pass with a border of
    // `stroke` px, each glyph loaded once, its outline stroked outside by FreeType's stroker
    // and rendered (black), then the glyph itself rendered and laid over the border (white,
    // blended by its coverage), into a line 2048 pixels wide.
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
    // drawStrokedAsEngine's glyphs, their coverage in one pool, and one glyph's stroke sums.
    struct Glyph {
        int advance, left, top, width, rows;
        size_t offset;
    };
    std::vector<Glyph> m_glyphs;
    std::vector<uint8_t> m_coverage;
    std::vector<uint16_t> m_area;
    uint8_t m_strokeOf[3][256] = {}, m_fillOver[3][256] = {};
    int m_width = 0, m_height = 0;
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
    // Both stroked sides must draw the same pixels, or the comparison means nothing: the line,
    // and each of its characters stroked alone.
    raw.setColours(0xFFFFFF, 0x000000);
    auto sameStroke = [&](const char* text) {
        render.drawTextToBitmap(text, bitmap, 0xFFFFFF, font, 4, 0x000000, 1, 1);
        raw.drawStrokedAsEngine(text, 4);
        if (bitmap.m_nWidth != raw.lineWidth() || bitmap.m_nHeight != raw.lineHeight()) {
            std::fprintf(stderr, "stroked \"%s\": the engine's bitmap is %d x %d, the raw one %d x %d\n",
                         text, bitmap.m_nWidth, bitmap.m_nHeight, raw.lineWidth(), raw.lineHeight());
            return false;
        }
        const size_t bytes = size_t(bitmap.m_nWidth) * size_t(bitmap.m_nHeight) * 4;
        size_t differ = 0;
        for (size_t i = 0; i < bytes; ++i)
            differ += bitmap.m_pPixels[i] != raw.line()[i];
        if (differ != 0)
            std::fprintf(stderr, "stroked \"%s\": %zu of %zu bytes differ\n", text, differ, bytes);
        return differ == 0;
    };
    bool same = sameStroke(kLine);
    const int lineWidth = raw.lineWidth(), lineHeight = raw.lineHeight();
    size_t inked = 0;
    for (int i = 0; i < lineWidth * lineHeight; ++i)
        inked += raw.line()[size_t(i) * 4 + 3] != 0;
    for (const char* p = kLine; *p; ++p) {
        const char one[2] = {*p, 0};
        same = sameStroke(one) && same;
    }
    if (!same) {
        std::fprintf(stderr, "the engine's stroked glyphs and the raw ones differ: not the same work\n");
        return 1;
    }
    std::printf("stroke 4: the engine's line and the raw one (%d x %d, %zu pixels inked), and each character "
                "alone, are byte-equal\n",
                lineWidth, lineHeight, inked);
    const bench::Side strokedBaseline{"raw FreeType, same stroke", [&] {
                                          return bench::timeSeconds([&] {
                                              for (int i = 0; i < kLines; ++i)
                                                  sink += raw.drawStrokedAsEngine(kLine, 4);
                                          });
                                      }};
    bench::compare("HEADLINE line at 32 px, stroke 4, the same pixels on both sides", runs,
                   {"drawTextToBitmap stroke 4", ours(4)}, strokedBaseline, work / 1e3, "kglyph/s", 1,
                   1 / 3.0);
    const bench::Side stroker{"raw FreeType + FT_Stroker 4", [&] {
                                  return bench::timeSeconds([&] {
                                      for (int i = 0; i < kLines; ++i)
                                          sink += raw.drawStroked(kLine, 4);
                                  });
                              }};
    bench::compare(
        "DIFFERENT WORK line at 32 px, stroke 4: the engine's stroke vs FreeType's stroker (another "
        "algorithm, other pixels)",
        runs, {"drawTextToBitmap stroke 4", ours(4)}, stroker, work / 1e3, "kglyph/s", 1);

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
