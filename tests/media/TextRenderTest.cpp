// The FreeType text renderer against raw FreeType on the real system fonts: measurement, line
// sizes with and without stroke, the premultiplied colour bytes of filled, stroked and
// underlined glyphs, the size limits, tabs, missing characters, characters beyond U+FFFF,
// the CJK fallback face, default-face lists, named faces and the system-font file.
#include "core/JCRuntimeGlobals.h"
#include "host/test/CapturingSystemLog.h"
#include "media/FontInfo.h"
#include "media/JCFreeTypeFontRender.h"
#include "media/JCIOSFTInterface.h"
#include "media/JCIOSFreeType.h"
#include "media/JCSystemFonts.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace orva;
using orva::test::TempDir;

namespace {

std::string regularFont() {
    return findFontFile(kSystemFontFamily);
}

// Empty when the regular font is not found or has no bold file beside it; tests that need two
// different faces skip on that.
std::string boldFont() {
    std::string regular = regularFont();
    if (regular.empty()) return {};
    std::string bold = regular.substr(0, regular.rfind('/') + 1) + "DejaVuSans-Bold.ttf";
    return std::ifstream(bold).good() ? bold : std::string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Any font text the tests use goes through FontInfo's own parser, from "16px Sans" to the longer
// form with decoration and colour.
FontInfo font(const char* text) {
    FontInfo info;
    info.parse(text);
    return info;
}

// One face of raw FreeType at a pixel size, loaded and rendered the way the renderer does.
class RawFace {
public:
    // On failure m_face is set to null explicitly, because ok and the destructor both go by it.
    // The Unicode charmap is selected so that code points can be looked up directly. Sizes are in
    // 64ths of a point, and at 72 dpi a point is a pixel.
    RawFace(const std::string& path, int px) {
        FT_Init_FreeType(&m_lib);
        if (FT_New_Face(m_lib, path.c_str(), 0, &m_face) != 0) m_face = nullptr;
        if (m_face) {
            FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
            FT_Set_Char_Size(m_face, px * 64, px * 64, 72, 72);
        }
    }
    ~RawFace() {
        // The face is released before its library, since FT_Done_FreeType also destroys the faces
        // that belong to it.
        if (m_face) FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    bool ok() const { return m_face != nullptr; }
    // FreeType gives index 0 to a character the font does not have.
    bool has(uint32_t code) const { return FT_Get_Char_Index(m_face, code) != 0; }
    // The returned slot belongs to the face and is overwritten by the next load, so a caller must
    // finish with it before loading another glyph.
    FT_GlyphSlot load(uint32_t code) {
        FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, code), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
        return m_face->glyph;
    }
    int advance(uint32_t code) { return int(load(code)->advance.x >> 6); }
    int lineHeight() const {
        // The descender is negative below the baseline, so subtracting it adds: 960 and -256 in
        // 64ths make 1216, which is 19 pixels. The line gap is not part of it.
        return int((m_face->size->metrics.ascender - m_face->size->metrics.descender) >> 6);
    }
    int ascender() const { return int(m_face->size->metrics.ascender >> 6); }
    // The coverage of one glyph placed in a line as the renderer places it: (x, y) -> value.
    std::vector<uint8_t> coverageInLine(uint32_t code, int width, int height) {
        std::vector<uint8_t> out(size_t(width) * size_t(height), 0);
        FT_GlyphSlot slot = load(code);
        const FT_Bitmap& b = slot->bitmap;
        for (unsigned r = 0; r < b.rows; ++r)
            for (unsigned c = 0; c < b.width; ++c) {
                // The baseline lies ascender() rows below the top, and bitmap_top counts upward
                // from it. With an ascender of 15 and a bitmap_top of 9 the glyph's first row is
                // 6.
                const int x = slot->bitmap_left + int(c), y = ascender() - slot->bitmap_top + int(r);
                // bitmap_left can be negative, and a box can reach past the line, so pixels
                // outside are dropped. Rows are stepped by the pitch, which may be larger than the
                // width.
                if (x >= 0 && y >= 0 && x < width && y < height)
                    out[size_t(y) * size_t(width) + size_t(x)] = b.buffer[r * unsigned(b.pitch) + c];
            }
        return out;
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
};

// A system-font interface over a fixed file, as the platform gives it.
class FixedFontFile final : public JCIOSFTInterface {
public:
    explicit FixedFontFile(std::string path) : m_path(std::move(path)) {}
    std::string getFontFilePath() override { return m_path; }
    // Only counts the call and writes nothing, so a test can tell whether the renderer asked for
    // the file to be written.
    std::string writeFontFile() override {
        ++writes;
        return {};
    }
    int writes = 0;

private:
    std::string m_path;
};

// The renderer starts with the regular font as its only default face. The bitmap's pixels lie in
// the renderer's shared text buffer, so each draw replaces what the one before it left there.
class TextRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_regular = regularFont();
        if (m_regular.empty()) GTEST_SKIP() << "fontconfig finds no DejaVu Sans (install fonts-dejavu-core)";
        // The fallback faces stay out unless a test asks for them.
        setSystemFallbackFontFiles([] { return std::vector<std::string>(); });
        ASSERT_TRUE(m_render.initDefaultFont(m_regular.c_str()));
        // Set before any draw so that a test can fill the buffer with a known pattern first and
        // then see what a draw changes.
        m_bitmap.m_pPixels = m_render.textBuffer().get();
    }
    void TearDown() override { setSystemFallbackFontFiles(nullptr); }

    // One scale serves both axes, and the colours have red in bits 0-7.
    void draw(const char* text, const char* fontText, int32_t color = 0xFFFFFF, uint32_t stroke = 0,
              int32_t strokeColor = 0, double scale = 1) {
        const FontInfo info = font(fontText);
        m_render.drawTextToBitmap(text, m_bitmap, color, info, stroke, strokeColor, scale, scale);
    }
    // Rows are packed at the width of the last bitmap drawn, so the pointer is only meaningful
    // until the next draw.
    const uint8_t* pixel(int x, int y) const {
        return m_bitmap.m_pPixels + (size_t(y) * size_t(m_bitmap.m_nWidth) + size_t(x)) * 4;
    }
    // A copy, for comparing one drawing with a later one that overwrites the buffer.
    std::vector<uint8_t> pixels() const {
        return std::vector<uint8_t>(m_bitmap.m_pPixels, m_bitmap.m_pPixels + size_t(m_bitmap.m_nWidth) *
                                                                                 size_t(m_bitmap.m_nHeight) *
                                                                                 4);
    }

    std::string m_regular;
    JCFreeTypeFontRender m_render;
    JCFreeTypeFontRender::TextBitmap m_bitmap;
};

} // namespace

// The renderer's widths and heights are set against a RawFace of the same file and size, first for
// each character alone and then for a line made of them all.
TEST_F(TextRenderTest, MeasuresAsRawFreeTypeDoes) {
    const uint32_t codes[] = {'A', 'g', 'W', 'i', ' ', '.', 0x00E9, 0x20AC};
    for (int px : {9, 16, 32, 75}) {
        RawFace raw(m_regular, px);
        ASSERT_TRUE(raw.ok());
        const std::string text = "bold " + std::to_string(px) + "px Sans";
        const FontInfo info = font(text.c_str());
        int lineWidth = 0;
        for (uint32_t code : codes) {
            // No glyph measures -1, so an output that was never written shows up as a failure.
            int32_t width = -1, height = -1;
            m_render.measureChar(code, info, &width, &height);
            EXPECT_EQ(width, raw.advance(code)) << "U+" << std::hex << code << " at " << std::dec << px;
            EXPECT_EQ(height, raw.lineHeight()) << px;
            lineWidth += raw.advance(code);
        }
        // A drawn line is as wide as its advances and as tall as the line.
        m_render.drawTextToBitmap("AgWi .\xC3\xA9\xE2\x82\xAC", m_bitmap, 0xFFFFFF, info, 0, 0, 1, 1);
        EXPECT_EQ(m_bitmap.m_nWidth, lineWidth) << px;
        EXPECT_EQ(m_bitmap.m_nHeight, raw.lineHeight()) << px;
    }
}

TEST_F(TextRenderTest, DrawsTheGlyphsCoverageWhereRawFreeTypePlacesIt) {
    draw("g", "16px Sans", 0xFFFFFF);
    RawFace raw(m_regular, 16);
    // The expected coverage is cut to the size of the bitmap just drawn, so both can be walked
    // with the same coordinates.
    const std::vector<uint8_t> want = raw.coverageInLine('g', m_bitmap.m_nWidth, m_bitmap.m_nHeight);
    int inked = 0;
    for (int y = 0; y < m_bitmap.m_nHeight; ++y)
        for (int x = 0; x < m_bitmap.m_nWidth; ++x) {
            const uint8_t a = want[size_t(y) * size_t(m_bitmap.m_nWidth) + size_t(x)];
            // The alpha byte of a plain fill is the glyph's coverage unchanged.
            ASSERT_EQ(pixel(x, y)[3], a) << x << "," << y;
            inked += a > 0;
        }
    // Two blank images would also agree, so a minimum of ink is required.
    EXPECT_GT(inked, 20);
}

TEST_F(TextRenderTest, BitmapSizesGrowByTwiceTheStrokeCappedAtFour) {
    draw("Hello", "24px Sans");
    // The unstroked size, against which each case's growth is measured.
    const int w = m_bitmap.m_nWidth, h = m_bitmap.m_nHeight;
    struct Case {
        uint32_t stroke;
        int grow;
    };
    // The growth is twice the smaller of the stroke and 4. The last case is what a stroke of -1
    // becomes as an unsigned value: it is capped before it is doubled, so it also gives 8.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {9, 8}, {uint32_t(-1), 8}};
    for (const Case& c : cases) {
        draw("Hello", "24px Sans", 0xFFFFFF, c.stroke, 0x0000FF);
        EXPECT_EQ(m_bitmap.m_nWidth, w + c.grow) << c.stroke;
        EXPECT_EQ(m_bitmap.m_nHeight, h + c.grow) << c.stroke;
    }
    // A stroke of 9 draws exactly as one of 4.
    draw("Hello", "24px Sans", 0xFFFFFF, 4, 0x0000FF);
    // Copied out, because the next draw reuses the same buffer.
    const std::vector<uint8_t> four = pixels();
    draw("Hello", "24px Sans", 0xFFFFFF, 9, 0x0000FF);
    EXPECT_EQ(pixels(), four);
}

TEST_F(TextRenderTest, FilledPixelsArePremultipliedRedFirst) {
    // A full block covers whole pixels: fill 0x0000FF (red in bits 0-7) gives FF 00 00 FF.
    draw("\xE2\x96\x88", "32px Sans", 0x0000FF);
    int opaque = 0;
    for (int y = 0; y < m_bitmap.m_nHeight; ++y)
        for (int x = 0; x < m_bitmap.m_nWidth; ++x) {
            const uint8_t* p = pixel(x, y);
            // The block's edges may cover pixels only in part; only the fully covered ones must
            // show the plain colour.
            if (p[3] != 255) continue;
            ++opaque;
            EXPECT_EQ(p[0], 0xFF);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], 0);
        }
    EXPECT_GT(opaque, 100);
    // Every pixel of a curved glyph: each channel is the colour scaled by the coverage, and the
    // colour's top byte is ignored.
    draw("Og", "32px Sans", int32_t(0x7FC08040));
    int partial = 0;
    for (int y = 0; y < m_bitmap.m_nHeight; ++y)
        for (int x = 0; x < m_bitmap.m_nWidth; ++x) {
            const uint8_t* p = pixel(x, y);
            // The product is cut off, not rounded. At alpha 127 the factor is about 0.498, so red
            // 0x40 gives 31.87 and must be stored as 31. Keep the float arithmetic and the
            // conversion to int as they are, or the exact comparisons below fail.
            const float f = float(p[3]) / 255.0f;
            ASSERT_EQ(p[0], int(f * 0x40)) << x << "," << y;
            ASSERT_EQ(p[1], int(f * 0x80)) << x << "," << y;
            ASSERT_EQ(p[2], int(f * 0xC0)) << x << "," << y;
            partial += p[3] > 0 && p[3] < 255;
        }
    // Without partly covered pixels the scaling would never really be put to the test.
    EXPECT_GT(partial, 10);
}

// Red fill and blue stroke share no channel, so a pixel's bytes tell which of them it came from.
// Pixels where both mix fit neither count and are passed over.
TEST_F(TextRenderTest, StrokeSurroundsAnOpaqueFill) {
    draw("\xE2\x96\x88", "32px Sans", 0x0000FF, 2, 0xFF0000);
    int fill = 0, stroke = 0;
    for (int y = 0; y < m_bitmap.m_nHeight; ++y)
        for (int x = 0; x < m_bitmap.m_nWidth; ++x) {
            const uint8_t* p = pixel(x, y);
            // Fully opaque red with no blue in it: the stroke must not show through the fill.
            if (p[3] == 255 && p[0] == 0xFF && p[2] == 0) ++fill;
            // No red means that the fill does not reach this pixel.
            if (p[3] > 0 && p[0] == 0) {
                // Stroke only: blue (bits 16-23), premultiplied.
                EXPECT_EQ(p[2], p[3]);
                ++stroke;
            }
        }
    EXPECT_GT(fill, 100);
    EXPECT_GT(stroke, 20);
}

TEST_F(TextRenderTest, UnderlineTakesTheFontsColourAcrossTheAdvance) {
    // In the font text the colour reads alpha, red, green, blue, so #80112233 must appear in
    // memory as 11 22 33 80. This differs from the fill colours passed to draw, which have red in
    // the lowest byte.
    draw("ab", "16px Sans 0 #000000 1 #80112233");
    bool found = false;
    for (int y = 0; y < m_bitmap.m_nHeight && !found; ++y) {
        // A row counts only if each of its pixels matches from the left edge to the right, so a
        // line broken between the two letters would not pass. One such row is enough; the
        // thickness is not checked.
        bool row = true;
        for (int x = 0; x < m_bitmap.m_nWidth && row; ++x) {
            const uint8_t* p = pixel(x, y);
            row = p[0] == 0x11 && p[1] == 0x22 && p[2] == 0x33 && p[3] == 0x80;
        }
        found = row;
    }
    EXPECT_TRUE(found);
    // Decoration 2 is no underline.
    draw("ab", "16px Sans 0 #000000 2 #80112233");
    for (int y = 0; y < m_bitmap.m_nHeight; ++y)
        for (int x = 0; x < m_bitmap.m_nWidth; ++x)
            ASSERT_FALSE(pixel(x, y)[0] == 0x11 && pixel(x, y)[3] == 0x80);
}

TEST_F(TextRenderTest, EmptyTextAndTooLargeLinesGiveOneEmptyPixel) {
    // The pattern fills the first four pixels, so the zeros found afterwards must have been
    // written by the draw and cannot be left over from a fresh buffer.
    std::memset(m_bitmap.m_pPixels, 0xAB, 16);
    draw("", "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, 1);
    EXPECT_EQ(m_bitmap.m_nHeight, 1);
    EXPECT_EQ(std::memcmp(m_bitmap.m_pPixels, "\0\0\0\0", 4), 0);
    // A null text is treated as an empty one.
    m_render.drawTextToBitmap(nullptr, m_bitmap, 0, font("16px Sans"), 0, 0, 1, 1);
    EXPECT_EQ(m_bitmap.m_nWidth, 1);

    // Exactly 2048 wide is drawn; one more character is too big.
    RawFace raw(m_regular, 16);
    const int a = raw.advance('i'), b = raw.advance('m');
    int ni = -1, nm = 0;
    // Looks for counts of "i" and "m" whose advances add up to exactly 2048. With advances of 5
    // and 16, for example, the remainders for 0, 1 and 2 "m" do not divide by 5, but 2048 - 48 =
    // 2000 does, which gives 400 "i" and 3 "m".
    for (nm = 0; nm * b <= 2048 && ni < 0; ++nm)
        if ((2048 - nm * b) % a == 0) ni = (2048 - nm * b) / a;
    ASSERT_GE(ni, 0);
    // The loop's increment runs once more after the match is found, so the count is taken back by
    // one.
    --nm;
    const std::string line = std::string(size_t(ni), 'i') + std::string(size_t(nm), 'm');
    draw(line.c_str(), "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, 2048);
    host::CapturingSystemLog log;
    draw((line + "i").c_str(), "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, 1);
    EXPECT_EQ(m_bitmap.m_nHeight, 1);
    EXPECT_TRUE(log.contains("Font is too big"));
    // Too tall, and a script's absurd scale, end the same way.
    log.clear();
    draw("A", "500px Sans");
    EXPECT_EQ(m_bitmap.m_nHeight, 1);
    // The scaled size is far beyond the range of an integer, yet it has to end in the same refusal
    // as a font that is merely too large.
    draw("A", "16px Sans", 0xFFFFFF, 0, 0, 1e300);
    EXPECT_EQ(m_bitmap.m_nHeight, 1);
    EXPECT_EQ(log.count("Font is too big"), 2u);
    // A very long text is refused without a glyph for each of its characters.
    draw(std::string(1 << 20, 'W').c_str(), "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, 1);
}

// The box of a glyph with a negative bearing reaches over its neighbour's ink ("j" under the
// bar of "T"): the blank part of the box must not erase that ink.
TEST_F(TextRenderTest, AGlyphsBlankBoxNeverErasesItsNeighboursInk) {
    for (const char* pair : {"Tj", "fj", "rj", "yj"}) {
        const char first[2] = {pair[0], 0};
        // The first letter alone shows where its ink belongs.
        draw(first, "32px Sans");
        const int w = m_bitmap.m_nWidth, h = m_bitmap.m_nHeight;
        const std::vector<uint8_t> alone = pixels();
        draw(pair, "32px Sans");
        // Both letters come from one face at one size, so the height must agree for the rows to be
        // compared one to one.
        ASSERT_EQ(m_bitmap.m_nHeight, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (alone[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 0) {
                    // The first letter starts at the same x in both drawings, so the coordinates
                    // match although the rows differ in length: the copy is indexed with its own
                    // width w and the pair with the bitmap's. Ink may grow where the letters
                    // overlap, but it must not vanish.
                    ASSERT_GT(pixel(x, y)[3], 0) << pair << " at " << x << "," << y;
                }
    }
}

TEST_F(TextRenderTest, TabDrawsAsASpace) {
    draw("a b", "16px Sans");
    // Kept as a copy, since drawing the tab overwrites the shared buffer.
    const std::vector<uint8_t> spaced = pixels();
    const int width = m_bitmap.m_nWidth;
    draw("a\tb", "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, width);
    EXPECT_EQ(pixels(), spaced);
}

TEST_F(TextRenderTest, AMissingCharacterDrawsAQuestionMarkAndWarnsOncePerCharacter) {
    draw("?", "16px Sans");
    const std::vector<uint8_t> question = pixels();
    host::CapturingSystemLog log;
    // A private-use character DejaVu does not have.
    draw("\xEE\x80\x80", "16px Sans");
    EXPECT_EQ(pixels(), question);
    EXPECT_EQ(log.count("JCFreeTypeFontRender::getBitmapData Cannot find the specified character in all "
                        "fonts:e000"),
              1u);
    log.clear();
    int32_t width = 0, height = 0;
    // Measuring looks the character up by a path of its own, with its own warning, and must settle
    // on the same question mark, or the measured and drawn widths would differ.
    m_render.measureChar(0xE000, font("16px Sans"), &width, &height);
    EXPECT_EQ(width, RawFace(m_regular, 16).advance('?'));
    EXPECT_TRUE(log.contains(
        "JCFreeTypeFontRender::getMetric Cannot find the specified character in all fonts:e000"));
}

TEST_F(TextRenderTest, CharactersBeyondTheBasicPlaneAreLookedUpWhole) {
    // U+1D538 MATHEMATICAL DOUBLE-STRUCK CAPITAL A is in DejaVu Sans; its lead surrogate is not.
    RawFace raw(m_regular, 32);
    // Both conditions are needed for the test to mean anything. In UTF-16 the character is the
    // pair D835 DD38; looked up by halves it would not be found and would log a warning.
    ASSERT_TRUE(raw.has(0x1D538));
    ASSERT_FALSE(raw.has(0xD835));
    host::CapturingSystemLog log;
    draw("\xF0\x9D\x94\xB8", "32px Sans");
    EXPECT_FALSE(log.contains("Cannot find"));
    EXPECT_EQ(m_bitmap.m_nWidth, raw.advance(0x1D538));
    const std::vector<uint8_t> want = raw.coverageInLine(0x1D538, m_bitmap.m_nWidth, m_bitmap.m_nHeight);
    // One coverage value for each pixel, set against the alpha byte of the matching four.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(m_bitmap.m_pPixels[i * 4 + 3], want[i]) << i;
}

TEST_F(TextRenderTest, CJKComesFromTheFallbackFace) {
    const std::string cjk = findFontFile(kFallbackFontFamilies[0]);
    if (cjk.empty()) GTEST_SKIP() << "fontconfig finds no Droid Sans Fallback (install fonts-droid-fallback)";
    // SetUp turned the fallback fonts off; null brings the platform's own list back.
    setSystemFallbackFontFiles(nullptr);
    // The renderer keeps using this object through a pointer, so it is declared first and outlives
    // the renderer.
    FixedFontFile system(m_regular);
    JCFreeTypeFontRender render;
    render.setIOSFTInterface(&system);
    // An empty list makes the renderer ask the interface for the system font. With the fallback
    // face behind it that makes two default faces.
    ASSERT_TRUE(render.initDefaultFont(""));
    EXPECT_EQ(render.defaultFaceCount(), 2u);
    // The file is already there, so nothing had to be written.
    EXPECT_EQ(system.writes, 0);

    JCFreeTypeFontRender::TextBitmap bitmap;
    host::CapturingSystemLog log;
    // The bytes are U+4E2D in UTF-8. The first face lacks this character, so the search must go on
    // to the second without a warning.
    render.drawTextToBitmap("\xE4\xB8\xAD", bitmap, 0xFFFFFF, font("32px Sans"), 0, 0, 1, 1);
    EXPECT_FALSE(log.contains("Cannot find"));
    RawFace raw(cjk, 32);
    ASSERT_TRUE(raw.has(0x4E2D));
    EXPECT_EQ(bitmap.m_nWidth, raw.advance(0x4E2D));
    // The glyph's ink sits where the fallback face puts it, on the Latin face's line.
    RawFace latin(m_regular, 32);
    EXPECT_EQ(bitmap.m_nHeight, std::max(raw.lineHeight(), 0));
    int inked = 0;
    for (int i = 0; i < bitmap.m_nWidth * bitmap.m_nHeight; ++i)
        inked += bitmap.m_pPixels[size_t(i) * 4 + 3] > 0;
    EXPECT_GT(inked, 50);
    // Latin and CJK in one line: each from its face.
    render.drawTextToBitmap("A\xE4\xB8\xAD", bitmap, 0xFFFFFF, font("32px Sans"), 0, 0, 1, 1);
    // Each character's advance comes from the face that supplied it, and the two are added.
    EXPECT_EQ(bitmap.m_nWidth, latin.advance('A') + raw.advance(0x4E2D));
}

TEST_F(TextRenderTest, DefaultFacesAreSearchedInTheirListOrder) {
    const std::string bold = boldFont();
    if (bold.empty()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    RawFace rawBold(bold, 16), rawRegular(m_regular, 16);
    // If the two fonts had equal widths here, the result could not show which one was used.
    ASSERT_NE(rawBold.advance('W'), rawRegular.advance('W'));
    JCFreeTypeFontRender render;
    // Paths are separated by "|", and both fonts have a "W", so the bold one must win by coming
    // first.
    ASSERT_TRUE(render.initDefaultFont((bold + "|" + m_regular).c_str()));
    EXPECT_EQ(render.defaultFaceCount(), 2u);
    int32_t width = 0, height = 0;
    render.measureChar('W', font("16px Sans"), &width, &height);
    EXPECT_EQ(width, rawBold.advance('W'));
    // Once there are default faces, a later list changes nothing.
    EXPECT_TRUE(render.initDefaultFont(m_regular.c_str()));
    EXPECT_EQ(render.defaultFaceCount(), 2u);

    // A piece that does not open ends the list; the faces before it stay.
    JCFreeTypeFontRender partial;
    // The regular font stands after the pieces that fail and is never reached, so the count is 1
    // and not 2. A false result therefore does not mean that there are no default faces.
    EXPECT_FALSE(partial.initDefaultFont((bold + "||/nonexistent.ttf|" + m_regular).c_str()));
    EXPECT_EQ(partial.defaultFaceCount(), 1u);
}

TEST_F(TextRenderTest, NamedFacesAreChosenByFamilyAndCanBeReplacedOrRemoved) {
    const std::string bold = boldFont();
    if (bold.empty()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    const int boldW = RawFace(bold, 16).advance('W'), regularW = RawFace(m_regular, 16).advance('W');
    int32_t width = 0, height = 0;
    // A failed load must leave no entry behind; the count of named faces further down would show
    // one.
    EXPECT_FALSE(m_render.setFontFaceFromUrl("Heavy", "/nonexistent/font.ttf"));
    ASSERT_TRUE(m_render.setFontFaceFromUrl("Heavy", bold.c_str()));
    m_render.measureChar('W', font("16px Heavy"), &width, &height);
    EXPECT_EQ(width, boldW);
    // No face has this name, so the default face is used, without an error.
    m_render.measureChar('W', font("16px Other"), &width, &height);
    EXPECT_EQ(width, regularW);

    // Replacing the selected face, from memory this time, leaves nothing pointing at the old one.
    EXPECT_TRUE(m_render.setFont("Heavy"));
    const std::string bytes = readFile(m_regular);
    ASSERT_TRUE(m_render.setFontFaceFromBuffer("Heavy", reinterpret_cast<const uint8_t*>(bytes.data()),
                                               bytes.size()));
    m_render.measureChar('W', font("16px Heavy"), &width, &height);
    EXPECT_EQ(width, regularW);
    EXPECT_FALSE(m_render.setFontFaceFromBuffer("Bad", reinterpret_cast<const uint8_t*>("not a font"), 10));
    // Replacing Heavy did not add an entry, and neither of the two failed loads left one.
    EXPECT_EQ(m_render.namedFaceCount(), 1u);

    // The face is selected again so that the removal hits the one in use; the draw that follows
    // must then work with the default face.
    EXPECT_TRUE(m_render.setFont("Heavy"));
    EXPECT_TRUE(m_render.removeFont("Heavy"));
    EXPECT_FALSE(m_render.removeFont("Heavy"));
    draw("W", "16px Sans");
    EXPECT_EQ(m_bitmap.m_nWidth, regularW);
}

TEST_F(TextRenderTest, ADefaultFaceSetAfterASizeDrawsAtThatSize) {
    const std::string bold = boldFont();
    if (bold.empty()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    int32_t width = 0, height = 0;
    // Puts the size 16 in force before the face is exchanged. The next request is for the same
    // size, so a renderer that only applied changes of size would leave the new face without one.
    m_render.measureChar('W', font("16px Sans"), &width, &height);
    const std::string bytes = readFile(bold);
    ASSERT_TRUE(
        m_render.initDefaultFontFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // Loading from a buffer replaces the default face and does not add a second one.
    EXPECT_EQ(m_render.defaultFaceCount(), 1u);
    host::CapturingSystemLog log;
    m_render.measureChar('W', font("16px Sans"), &width, &height);
    EXPECT_EQ(width, RawFace(bold, 16).advance('W'));
    EXPECT_FALSE(log.contains("Not set font size yet"));
    // Bytes FreeType cannot open change nothing.
    const std::vector<uint8_t> zeros(100, 0);
    EXPECT_FALSE(m_render.initDefaultFontFromBuffer(reinterpret_cast<const uint8_t*>("junk"), 4));
    EXPECT_FALSE(m_render.initDefaultFontFromBuffer(zeros.data(), zeros.size()));
    EXPECT_EQ(m_render.defaultFaceCount(), 1u);
    m_render.measureChar('W', font("16px Sans"), &width, &height);
    EXPECT_EQ(width, RawFace(bold, 16).advance('W'));
}

// Three set-ups follow one another over the same cache folder: the first writes the file, the
// second finds it, and the third has neither a file nor a source. Each runs in a block of its own
// with new objects, so only the file on disk carries over.
TEST(SystemFontFileTest, IsWrittenToTheCacheRootOnceAndOpenedAfterwards) {
    const std::string regular = regularFont();
    if (regular.empty()) GTEST_SKIP() << "fontconfig finds no DejaVu Sans (install fonts-dejavu-core)";
    TempDir caches;
    const std::string savedRoot = runtimeGlobals().cacheRoot;
    // The file name is appended directly to the cache root, so the root must end with a slash.
    runtimeGlobals().cacheRoot = caches.path() + "/";
    setSystemFallbackFontFiles([] { return std::vector<std::string>(); });
    int calls = 0;
    // The source hands out memory from malloc, and whoever receives it releases it with free. The
    // lambda refers to locals of this test, so it must be replaced before the test ends.
    setSystemFontDataSource([&](int64_t* r_size) -> uint8_t* {
        ++calls;
        const std::string bytes = readFile(regular);
        auto* out = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(out, bytes.data(), bytes.size());
        *r_size = int64_t(bytes.size());
        return out;
    });
    {
        host::CapturingSystemLog log;
        JCIOSFreeType system;
        EXPECT_EQ(system.getFontFilePath(), caches.path() + "/ios.ttf");
        JCFreeTypeFontRender render;
        render.setIOSFTInterface(&system);
        // A null list asks for the system font just as an empty one does.
        EXPECT_TRUE(render.initDefaultFont(nullptr));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(log.contains("wirteIOSFontTTF size=" + std::to_string(readFile(regular).size())));
        EXPECT_EQ(readFile(caches.path() + "/ios.ttf"), readFile(regular));
    }
    {
        host::CapturingSystemLog log;
        JCIOSFreeType system;
        JCFreeTypeFontRender render;
        render.setIOSFTInterface(&system);
        EXPECT_TRUE(render.initDefaultFont(""));
        // Still 1: the file from the first set-up is used and the source is not asked again.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(log.contains("wirteIOSFontTTF"));
    }
    // No system font: nothing is written and the set-up fails.
    std::remove((caches.path() + "/ios.ttf").c_str());
    setSystemFontDataSource([](int64_t*) -> uint8_t* { return nullptr; });
    {
        JCIOSFreeType system;
        JCFreeTypeFontRender render;
        render.setIOSFTInterface(&system);
        EXPECT_FALSE(render.initDefaultFont(""));
        // A failed set-up must not leave an empty file behind, since later set-ups would find it
        // in the cache.
        EXPECT_FALSE(std::ifstream(caches.path() + "/ios.ttf").good());
    }
    // The default source: the platform's export of the system family, a font FreeType opens.
    setSystemFontDataSource(nullptr);
    int64_t size = 0;
    uint8_t* bytes = getSystemFontData(&size);
    ASSERT_NE(bytes, nullptr);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // A memory face reads from the given bytes for as long as it is open, so they are freed only
    // after the face and the library are closed.
    ASSERT_EQ(FT_New_Memory_Face(library, bytes, FT_Long(size), 0, &face), 0);
    EXPECT_STREQ(face->family_name, kSystemFontFamily);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    std::free(bytes);
    setSystemFallbackFontFiles(nullptr);
    // The cache root is global and would otherwise still name the temporary folder in the tests
    // that follow.
    runtimeGlobals().cacheRoot = savedRoot;
}

// Fontconfig by itself answers an unknown family with its closest substitute. findFontFile must
// give an empty path instead, because the tests here take an empty path to mean that the font is
// not installed. Empty and null names end the same way.
TEST(SystemFontFileTest, FontconfigNamesOnlyTheFamilyAskedFor) {
    EXPECT_EQ(findFontFile("No Such Family Quarn"), "");
    EXPECT_EQ(findFontFile(""), "");
    EXPECT_EQ(findFontFile(nullptr), "");
}

// A font whose em is 16 units while its outlines are drawn for 2048: at 200 pixels one "A"
// would be a coverage of some 17000 x 18000 pixels. It is measured without being rendered
// and refused from its box before any coverage is made.
TEST_F(TextRenderTest, AGlyphLargerThanALineIsRefusedBeforeItIsRendered) {
    std::string bytes = readFile(m_regular);
    ASSERT_GT(bytes.size(), 12u);
    // Numbers in a TrueType file are big-endian; u32 joins two such 16-bit halves.
    auto u16 = [&](size_t at) { return (uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]); };
    auto u32 = [&](size_t at) { return (size_t(u16(at)) << 16) | size_t(u16(at + 2)); };
    size_t head = 0;
    // After a 12-byte header the table directory has 16-byte records, with the tag at the start
    // and the table's offset 8 bytes in. The number of tables is at byte 4, and the second
    // condition keeps a record from being read past the end of the data.
    for (size_t i = 0, n = size_t(u16(4)); i < n && 12 + 16 * i + 16 <= bytes.size(); ++i)
        if (bytes.compare(12 + 16 * i, 4, "head") == 0) head = u32(12 + 16 * i + 8);
    ASSERT_GT(head, 0u);
    // Bytes 18 and 19 of the "head" table hold the units per em. Setting them to 16 while the
    // outlines stay drawn for 2048 makes each glyph 128 times too large.
    bytes[head + 18] = 0;
    bytes[head + 19] = 16;
    ASSERT_TRUE(
        m_render.setFontFaceFromBuffer("Giant", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    host::CapturingSystemLog log;
    const long before = orva::test::residentKiB();
    int32_t width = 0, height = 0;
    m_render.measureChar('A', font("200px Giant"), &width, &height);
    // Measuring gives the true, huge advance; the limit on a line applies only to drawing.
    EXPECT_GT(width, 2048);
    draw("A", "200px Giant");
    EXPECT_EQ(m_bitmap.m_nWidth, 1);
    // The log writes the character code in hexadecimal, so 41 is "A".
    EXPECT_TRUE(log.contains("JCFreeTypeFontRender::getBitmapData glyph 41 is larger than a line"));
    if (orva::test::kResidentSizeMeaningful) {
        // The bound is 64 MiB. The coverage described above, at one byte a pixel, would need about
        // 290 MiB, so rendering the glyph would show clearly.
        EXPECT_LT(orva::test::residentKiB() - before, 64 * 1024);
    }
    // The same text in the regular face still draws.
    draw("A", "200px Sans");
    // A refused glyph must not affect later draws with another face at the same size.
    EXPECT_GT(m_bitmap.m_nWidth, 100);
}
