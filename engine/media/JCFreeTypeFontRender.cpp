/*
 * Draws one line of UTF-8 text into a bitmap of four bytes per pixel, with an optional stroke and
 * underline. drawTextToBitmap selects the face and size, has getBitmapData copy each glyph's
 * coverage and metrics, checks the whole line against the limits and only then composes pixels. A
 * glyph is looked for in the face chosen by setFont, then in the default faces in the order they
 * were added. The selection and the size are shared state that each measurement or drawing
 * changes, so both hold the mutex throughout; it is recursive because getMetric and getBitmapData
 * lock it again.
 */
#include "media/JCFreeTypeFontRender.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"
#include "core/JCStringUtil.h"
#include "core/JCUtf8.h"
#include "media/JCIOSFTInterface.h"
#include "media/JCSystemFonts.h"

#include FT_OUTLINE_H

#include <cstdlib>
#include <new>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace orva {

namespace {

constexpr FT_Error kInvalidSizeHandle = 36;
// Glyphs are loaded as outlines and rendered only once their box is known to fit a line: a
// font's outline may span far more than its size, and its coverage would be allocated whole.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP;
// Larger sizes can only make a line taller than the bitmap; the bound keeps one glyph's
// coverage (and the size conversion of a script's scale) finite.
constexpr double kMaxPixelSize = 4096;

int32_t pixelSize(double size) {
    // Written as a negated test so that a NaN size also becomes 0; size <= 0 would let it through.
    if (!(size > 0)) return 0;
    return saturatingCast<int32_t>(std::min(size, kMaxPixelSize));
}

// Empty, undecodable or oversized text yields one transparent pixel, so the caller still gets a
// bitmap with a valid size.
void emptyResult(JCFreeTypeFontRender::TextBitmap& r_bitmap) {
    r_bitmap.m_nWidth = 1;
    r_bitmap.m_nHeight = 1;
    if (r_bitmap.m_pPixels) std::memset(r_bitmap.m_pPixels, 0, 4);
}

} // namespace

JCFreeTypeFontRender::FaceRecord::~FaceRecord() {
    // This body runs before the members are destroyed, so a memory face is closed while the bytes
    // it reads from still exist.
    if (face) FT_Done_Face(face);
}

namespace {
std::shared_ptr<uint8_t[]> zeroedTextBuffer() {
    auto* bytes = static_cast<uint8_t*>(std::calloc(JCFreeTypeFontRender::kTextBufferSize, 1));
    if (!bytes) throw std::bad_alloc();
    // Memory from calloc must go back through free, hence the deleter in place of the default
    // delete[].
    return std::shared_ptr<uint8_t[]>(bytes, [](uint8_t* p) { std::free(p); });
}
} // namespace

JCFreeTypeFontRender::JCFreeTypeFontRender()
    // Zeroed pages from the system (calloc of a block this size maps them): nothing is written,
    // or paged in, until text is drawn. A context makes its canvas at its start, drawn on or not.
    : m_pTextBuffer(zeroedTextBuffer()),
      m_pStrokeArea(new uint16_t[size_t(kMaxHeight) * kMaxHeight]) {
    if (FT_Init_FreeType(&m_pLibrary) != 0) {
        LOGE("JCFreeTypeFontRender FT_Init_FreeType failed");
        // loadFontFile and openMemoryFace test for this null, so without the library font loads
        // simply fail.
        m_pLibrary = nullptr;
    }
    m_mapFaces.max_load_factor(1.0f);
}

JCFreeTypeFontRender::~JCFreeTypeFontRender() {
    m_pCurrentFace = nullptr;
    // Faces must go before the library: FT_Done_FreeType closes those still open, and a record's
    // own FT_Done_Face would then act on freed memory.
    m_mapFaces.clear();
    m_vDefaultFaces.clear();
    if (m_pLibrary) FT_Done_FreeType(m_pLibrary);
}

// ---- faces ----

FT_Face JCFreeTypeFontRender::loadFontFile(const char* path) {
    if (!m_pLibrary || !path || !*path) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(m_pLibrary, path, 0, &face) != 0) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return face;
}

std::unique_ptr<JCFreeTypeFontRender::FaceRecord> JCFreeTypeFontRender::openMemoryFace(const uint8_t* bytes,
                                                                                       size_t length) {
    if (!m_pLibrary || !bytes || length == 0) return nullptr;
    auto record = std::make_unique<FaceRecord>();
    // FreeType reads from this memory for as long as the face is open, so the record keeps its own
    // copy and the caller may free its bytes on return.
    record->bytes.reset(new (std::nothrow) uint8_t[length]);
    if (!record->bytes) return nullptr;
    std::memcpy(record->bytes.get(), bytes, length);
    if (FT_New_Memory_Face(m_pLibrary, record->bytes.get(), FT_Long(length), 0, &record->face) != 0) {
        record->face = nullptr;
        return nullptr;
    }
    FT_Select_Charmap(record->face, FT_ENCODING_UNICODE);
    return record;
}

bool JCFreeTypeFontRender::addDefaultFace(FT_Face face) {
    // Takes over the face. Null is turned away here, so the result of a failed load can be passed
    // straight in.
    if (!face) return false;
    auto record = std::make_unique<FaceRecord>();
    record->face = face;
    // A face opened after a size was set gets it now, or it would draw nothing at that size.
    if (m_nCharWidth > 0) applySize(*record);
    m_vDefaultFaces.push_back(std::move(record));
    return true;
}

bool JCFreeTypeFontRender::initDefaultFont(const char* path) {
    // Once there is a default face, later calls change nothing, whatever path they name.
    if (!m_vDefaultFaces.empty()) return true;
    if (path && *path) {
        std::string list(path);
        std::vector<char*> pieces;
        splitString(list.data(), '|', pieces);
        // The order of the files in the path becomes the order in which findGlyph asks them.
        for (char* piece : pieces) {
            if (!*piece) continue;
            if (!addDefaultFace(loadFontFile(piece))) return false;
        }
        return true;
    }
    if (!m_pIOSFTInterface) return false;
    FT_Face face = loadFontFile(m_pIOSFTInterface->getFontFilePath().c_str());
    if (!face) {
        const std::string written = m_pIOSFTInterface->writeFontFile();
        face = loadFontFile(written.c_str());
        if (!face) return false;
    }
    // Added ahead of the fallback faces, so it is preferred wherever it has the glyph. A fallback
    // file that does not open is skipped.
    addDefaultFace(face);
    // The system font here has no CJK glyphs: the platform's fallback faces follow it.
    for (const std::string& file : systemFallbackFontFiles())
        addDefaultFace(loadFontFile(file.c_str()));
    return true;
}

bool JCFreeTypeFontRender::initDefaultFontFromBuffer(const uint8_t* bytes, size_t length) {
    // The faces in use go only once the new one opened: a bad buffer must not leave no text.
    std::unique_ptr<FaceRecord> record = openMemoryFace(bytes, length);
    if (!record) return false;
    // The single new face replaces the whole default list, fallback faces included.
    m_vDefaultFaces.clear();
    // setFontSize does not visit the default faces when the size is unchanged, so a new face has
    // to take the current size here.
    if (m_nCharWidth > 0) applySize(*record);
    m_vDefaultFaces.push_back(std::move(record));
    return true;
}

bool JCFreeTypeFontRender::setFontFaceFromUrl(const char* name, const char* path) {
    if (!name) return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Loaded before the map is touched, so a file that does not open leaves the name's earlier
    // face in place.
    FT_Face face = loadFontFile(path);
    if (!face) return false;
    auto record = std::make_unique<FaceRecord>();
    record->face = face;
    // A new name gives an empty slot. The test for a non-null selection below keeps "nothing
    // selected" from matching it, which would select a face nobody asked for.
    auto& slot = m_mapFaces[name];
    // The selection never points at a freed face.
    if (m_pCurrentFace && m_pCurrentFace == slot.get()) m_pCurrentFace = record.get();
    slot = std::move(record);
    return true;
}

bool JCFreeTypeFontRender::setFontFaceFromBuffer(const char* name, const uint8_t* bytes, size_t length) {
    if (!name) return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::unique_ptr<FaceRecord> record = openMemoryFace(bytes, length);
    if (!record) return false;
    auto& slot = m_mapFaces[name];
    if (m_pCurrentFace && m_pCurrentFace == slot.get()) m_pCurrentFace = record.get();
    slot = std::move(record);
    return true;
}

bool JCFreeTypeFontRender::removeFont(const char* name) {
    if (!name) return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_mapFaces.find(std::string_view(name));
    if (it == m_mapFaces.end()) return false;
    // The selection is cleared before the record is freed; until the next setFont, lookups use the
    // default faces alone.
    if (m_pCurrentFace == it->second.get()) m_pCurrentFace = nullptr;
    m_mapFaces.erase(it);
    return true;
}

void JCFreeTypeFontRender::clearCustomFonts() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pCurrentFace = nullptr;
    m_mapFaces.clear();
}

// A null or unknown family clears the selection and returns false, and text then comes from the
// default faces. There is no lock here: measureChar and drawTextToBitmap call it with the mutex
// held.
bool JCFreeTypeFontRender::setFont(const char* family) {
    auto it = family ? m_mapFaces.find(std::string_view(family)) : m_mapFaces.end();
    m_pCurrentFace = it == m_mapFaces.end() ? nullptr : it->second.get();
    return m_pCurrentFace != nullptr;
}

// ---- sizes and glyphs ----

void JCFreeTypeFontRender::applySize(FaceRecord& record) {
    // Each face remembers the size it was last given, so repeated draws at one size skip the
    // rescaling.
    if (record.appliedWidth == m_nCharWidth && record.appliedHeight == m_nCharHeight) return;
    FT_Set_Char_Size(record.face, m_nCharWidth, m_nCharHeight, FT_UInt(m_nResolutionX),
                     FT_UInt(m_nResolutionY));
    record.appliedWidth = m_nCharWidth;
    record.appliedHeight = m_nCharHeight;
}

void JCFreeTypeFontRender::setFontSize(int32_t width, int32_t height) {
    // FreeType's rule: a height of 0 is the width.
    if (height == 0) height = width;
    // FreeType takes sizes in 26.6 fixed point, 64 units to one: 20 becomes 1280.
    const FT_F26Dot6 w = FT_F26Dot6(width) * 64;
    const FT_F26Dot6 h = FT_F26Dot6(height) * 64;
    if (w == m_nCharWidth && h == m_nCharHeight) {
        // The selected face can lag behind even when the size has not changed: it may be newly
        // loaded, or last used at another size.
        if (m_pCurrentFace) applySize(*m_pCurrentFace);
        return;
    }
    m_nCharWidth = w;
    m_nCharHeight = h;
    if (m_pCurrentFace) applySize(*m_pCurrentFace);
    // Default faces all follow a change at once, since any of them may supply a glyph. Custom
    // faces that are not selected catch up when they next are.
    for (auto& record : m_vDefaultFaces)
        applySize(*record);
}

bool JCFreeTypeFontRender::hasGlyph(FaceRecord* record, uint32_t code, FT_UInt* r_index) {
    if (!record || !record->face) return false;
    *r_index = FT_Get_Char_Index(record->face, FT_ULong(code));
    // Index 0 is FreeType's missing-glyph entry, so it counts as not found.
    return *r_index != 0;
}

JCFreeTypeFontRender::FaceRecord* JCFreeTypeFontRender::findGlyph(uint32_t code, const char* caller,
                                                                  FT_UInt* r_index) {
    if (code == '\t') code = ' ';
    // The first pass asks all faces for the character itself and the second asks them for '?', so
    // a default face that has the character wins over a question mark from the selected one.
    for (int pass = 0; pass < 2; ++pass) {
        if (hasGlyph(m_pCurrentFace, code, r_index)) return m_pCurrentFace;
        for (auto& record : m_vDefaultFaces)
            if (hasGlyph(record.get(), code, r_index)) return record.get();
        if (pass == 0) {
            LOGW("JCFreeTypeFontRender::%s Cannot find the specified character in all fonts:%x", caller,
                 code);
            code = '?';
        }
    }
    // Not even '?' was found, as when no face is loaded. getMetric then reports zeros, and
    // getBitmapData leaves a glyph that takes no room.
    return nullptr;
}

void JCFreeTypeFontRender::getMetric(uint32_t code, int32_t* r_advance, int32_t* r_height) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int32_t advance = 0, height = 0;
    FT_UInt index = 0;
    if (FaceRecord* record = findGlyph(code, "getMetric", &index)) {
        FT_Face face = record->face;
        if (FT_Load_Glyph(face, index, kLoadFlags) == kInvalidSizeHandle)
            LOGE("JCFreeTypeFontRender::getMetric Not set font size yet");
        // Advances are in 64ths of a pixel and the shift drops the fraction: 1000 becomes 15.
        advance = int32_t(face->glyph->advance.x >> 6);
        // The descender is normally negative, so subtracting it adds the part below the baseline:
        // 1216 - (-320) = 1536, which is 24 pixels.
        height = int32_t((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    }
    if (r_advance) *r_advance = advance;
    if (r_height) *r_height = height;
}

void JCFreeTypeFontRender::getBitmapData(uint32_t code, GlyphRecord& r_glyph) {
    // Records are reused from line to line, so everything is cleared first; a failed lookup or
    // load then leaves zero advance and no coverage.
    r_glyph = GlyphRecord();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FT_UInt index = 0;
    FaceRecord* record = findGlyph(code, "getBitmapData", &index);
    if (!record) return;
    FT_Face face = record->face;
    const FT_Error error = FT_Load_Glyph(face, index, kLoadFlags);
    if (error != 0) {
        if (error == kInvalidSizeHandle) LOGE("JCFreeTypeFontRender::getBitmapData Not set font size yet");
        return;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The control box encloses the outline and is known without rendering, so it bounds the
        // coverage before FT_Render_Glyph allocates it.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Two pixels of slack for the rounding of the box to whole pixels.
        if ((int64_t(box.xMax) - box.xMin) / 64 > kMaxWidth + 2 ||
            (int64_t(box.yMax) - box.yMin) / 64 > kMaxHeight + 2) {
            LOGW("JCFreeTypeFontRender::getBitmapData glyph %x is larger than a line", code);
            // It keeps its place in the line and draws nothing.
            r_glyph.m_nAdvance = int32_t(slot->advance.x >> 6);
            r_glyph.m_nLineHeight =
                int32_t((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
            return;
        }
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Size_Metrics& metrics = face->size->metrics;
    r_glyph.m_nAdvance = int32_t(slot->advance.x >> 6);
    r_glyph.m_nLineHeight = int32_t((metrics.ascender - metrics.descender) >> 6);
    r_glyph.m_nLeft = slot->bitmap_left;
    // bitmap_top counts up from the baseline while rows count down from the top of the line: an
    // ascender of 19 pixels and a bitmap_top of 14 put the first row at 5.
    r_glyph.m_nTop = int32_t(metrics.ascender >> 6) - slot->bitmap_top;
    // y_scale turns font units into 64ths of a pixel, which are then rounded. A result of 30
    // rounds to 0 and is raised to 1 below, so small text keeps its underline.
    const double thickness =
        std::floor(double(FT_MulFix(face->underline_thickness, metrics.y_scale)) / 64 + 0.5);
    r_glyph.m_nUnderlineThickness = std::max<int32_t>(1, int16_t(thickness));
    // A position below the baseline is negative, so subtracting it moves the row down: an ascender
    // of 1216 gives 19, a position of -128 gives -2, and the underline starts at row 21.
    r_glyph.m_nUnderlineRow =
        int32_t(std::floor(double(metrics.ascender) / 64 + 0.5) -
                std::floor(double(FT_MulFix(face->underline_position, metrics.y_scale)) / 64 + 0.5));

    const FT_Bitmap& bitmap = slot->bitmap;
    // A glyph without ink, such as a space, leaves here with its advance and line height already
    // set, so it still takes up its place.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer || bitmap.width == 0 || bitmap.rows == 0)
        return;
    const size_t width = bitmap.width, rows = bitmap.rows;
    // The copy is needed because the next FT_Load_Glyph on this face overwrites the slot's bitmap.
    // If the allocation fails, the glyph keeps its advance and draws nothing.
    r_glyph.m_pBitmap.reset(new (std::nothrow) uint8_t[width * rows]);
    if (!r_glyph.m_pBitmap) return;
    r_glyph.m_nWidth = int32_t(width);
    r_glyph.m_nRows = int32_t(rows);
    const ptrdiff_t pitch = bitmap.pitch;
    // Pitch is the distance in bytes from row to row. When it equals the width there is no
    // padding, and one copy takes all rows.
    if (pitch == ptrdiff_t(width)) {
        std::memcpy(r_glyph.m_pBitmap.get(), bitmap.buffer, width * rows);
        return;
    }
    // A negative pitch stores the rows bottom up.
    for (size_t row = 0; row < rows; ++row) {
        // With three rows and a negative pitch, output row 0 is read from stored row 2.
        const size_t from = pitch > 0 ? row : rows - 1 - row;
        std::memcpy(r_glyph.m_pBitmap.get() + row * width, bitmap.buffer + from * size_t(std::abs(pitch)),
                    width);
    }
}

void JCFreeTypeFontRender::measureChar(uint32_t code, const FontInfo& font, int32_t* r_width,
                                       int32_t* r_height) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // getMetric works with whatever face and size are current, so both are set first under the
    // same lock. They stay set afterwards.
    setFont(font.m_sFamily);
    setFontSize(font.m_nSize, 0);
    getMetric(code, r_width, r_height);
}

// ---- drawing ----

void JCFreeTypeFontRender::drawTextToBitmap(const char* text, TextBitmap& r_bitmap, int32_t color,
                                            const FontInfo& font, uint32_t strokeWidth, int32_t strokeColor,
                                            double scaleX, double scaleY) {
    // A caller without a buffer gets the renderer's own, whose content lasts only until the next
    // draw that uses it.
    if (!r_bitmap.m_pPixels) r_bitmap.m_pPixels = m_pTextBuffer.get();
    if (!text || !*text) {
        emptyResult(r_bitmap);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::string> chars;
    splitUtf8Chars(text, int(std::min<size_t>(std::strlen(text), size_t(INT32_MAX))), chars);
    m_vCodes.clear();
    for (const std::string& c : chars) {
        // The whole code point, so characters beyond U+FFFF find their own glyphs.
        uint32_t code = 0;
        // One character that does not decode blanks the whole text; nothing is drawn in part.
        if (utf8Decode(c.c_str(), &code) <= 0 || code == 0) {
            emptyResult(r_bitmap);
            return;
        }
        m_vCodes.push_back(code);
    }
    if (m_vCodes.empty()) {
        emptyResult(r_bitmap);
        return;
    }

    // A stroke adds s pixels on each side, so s2 is what a glyph's box and the line itself grow
    // by. Limiting it first keeps the doubling in range.
    const uint32_t s = std::min(strokeWidth, kMaxStroke);
    const int32_t s2 = int32_t(2 * s);
    setFont(font.m_sFamily);
    setFontSize(pixelSize(font.m_nSize * scaleX), pixelSize(font.m_nSize * scaleY));
    m_vGlyphs.resize(m_vCodes.size());
    // The stroke margin counts once for the line, not for each glyph: with s = 2 and three
    // advances of 10 the width is 4 + 30 = 34.
    int64_t width = s2;
    int32_t lineHeight = 0;
    bool tooBig = false;
    size_t loaded = 0;
    for (; loaded < m_vCodes.size(); ++loaded) {
        GlyphRecord& glyph = m_vGlyphs[loaded];
        getBitmapData(m_vCodes[loaded], glyph);
        width += glyph.m_nAdvance;
        lineHeight = std::max(lineHeight, glyph.m_nLineHeight);
        // A line already too wide is refused without loading the rest of its glyphs.
        if (width > kMaxWidth ||
            (s > 0 && (glyph.m_nWidth + s2 > kMaxHeight || glyph.m_nRows + s2 > kMaxHeight))) {
            // The stroke area has kMaxHeight by kMaxHeight cells, so a stroked glyph must fit it
            // in both directions, margins included.
            tooBig = true;
            // Counts the glyph that broke the limit too, so its coverage is freed with the others
            // below.
            ++loaded;
            break;
        }
    }
    const int64_t height = int64_t(lineHeight) + s2;
    if (tooBig || height > kMaxHeight || width > kMaxWidth || width < 0) {
        LOGW("Font is too big");
        for (size_t i = 0; i < loaded; ++i)
            m_vGlyphs[i].m_pBitmap.reset();
        emptyResult(r_bitmap);
        return;
    }
    const int32_t w = int32_t(width), h = int32_t(height);
    r_bitmap.m_nWidth = w;
    r_bitmap.m_nHeight = h;
    uint8_t* pixels = r_bitmap.m_pPixels;
    // Only the part in use is cleared, with rows packed w * 4 bytes apart. The stroke pass relies
    // on this: it takes an all-zero pixel as unpainted.
    std::memset(pixels, 0, size_t(w) * size_t(h) * 4);

    // The lowest byte of a colour goes first in the pixel: 0x112233 gives c0 = 0x33, c1 = 0x22 and
    // c2 = 0x11. The top byte is not used.
    const int c0 = color & 0xFF, c1 = (color >> 8) & 0xFF, c2 = (color >> 16) & 0xFF;
    const int k0 = strokeColor & 0xFF, k1 = (strokeColor >> 8) & 0xFF, k2 = (strokeColor >> 16) & 0xFF;
    // Glyph boxes may reach past the line, for instance with a negative left offset on the first
    // glyph; such pixels give null and are skipped. For w = 100, pixel (3, 2) starts at byte (200
    // + 3) * 4 = 812.
    auto at = [&](int64_t x, int64_t y) -> uint8_t* {
        if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
        return pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
    };

    int64_t pen = 0;
    for (size_t i = 0; i < loaded; ++i) {
        GlyphRecord& g = m_vGlyphs[i];
        const uint8_t* coverage = g.m_pBitmap.get();
        if (coverage && s == 0) {
            for (int32_t row = 0; row < g.m_nRows; ++row) {
                for (int32_t col = 0; col < g.m_nWidth; ++col) {
                    const int a = coverage[size_t(row) * size_t(g.m_nWidth) + size_t(col)];
                    // Zero coverage leaves the pixel: a box that overlaps its neighbour never
                    // erases the neighbour's ink.
                    if (a == 0) continue;
                    uint8_t* p = at(pen + g.m_nLeft + col, int64_t(g.m_nTop) + row);
                    if (!p) continue;
                    // Colours are stored multiplied by coverage: a = 128 with c0 = 200 writes 100
                    // and an alpha of 128.
                    const float f = float(a) / 255.0f;
                    p[0] = uint8_t(int(f * float(c0)));
                    p[1] = uint8_t(int(f * float(c1)));
                    p[2] = uint8_t(int(f * float(c2)));
                    p[3] = uint8_t(a);
                }
            }
        } else if (coverage) {
            const int32_t bw = g.m_nWidth + s2, bh = g.m_nRows + s2;
            uint16_t* area = m_pStrokeArea.get();
            // Eight copies of a coverage of at most 255 are added up here, so a cell can reach
            // 2040; that is why the cells have 16 bits.
            std::fill(area, area + size_t(bw) * size_t(bh), uint16_t(0));
            const int32_t offsets[3] = {0, int32_t(s), s2};
            // Row by row for each of the eight offsets, so the adds run over whole spans.
            for (int32_t dy : offsets)
                for (int32_t dx : offsets) {
                    // The middle position is left out because the fill itself is drawn there
                    // afterwards.
                    if (dx == int32_t(s) && dy == int32_t(s)) continue;
                    for (int32_t row = 0; row < g.m_nRows; ++row) {
                        const uint8_t* from = coverage + size_t(row) * size_t(g.m_nWidth);
                        uint16_t* to = area + size_t(row + dy) * size_t(bw) + size_t(dx);
                        for (int32_t col = 0; col < g.m_nWidth; ++col)
                            to[col] = uint16_t(to[col] + from[col]);
                    }
                }
            for (int32_t row = 0; row < bh; ++row) {
                for (int32_t col = 0; col < bw; ++col) {
                    const int sum = area[size_t(row) * size_t(bw) + size_t(col)];
                    if (sum == 0) continue;
                    uint8_t* p = at(pen + g.m_nLeft + col, int64_t(g.m_nTop) + row);
                    // The stroke goes only onto unpainted pixels, so it does not cover the ink of
                    // the glyph before it.
                    if (!p || (p[0] | p[1] | p[2] | p[3]) != 0) continue;
                    // Overlapping copies can add up past full coverage: three of 100 make 300,
                    // which is cut to 255.
                    const int t = std::min(sum, 255);
                    const float f = float(t) / 255.0f;
                    p[0] = uint8_t(int(f * float(k0)));
                    p[1] = uint8_t(int(f * float(k1)));
                    p[2] = uint8_t(int(f * float(k2)));
                    p[3] = uint8_t(t);
                }
            }
            for (int32_t row = 0; row < g.m_nRows; ++row) {
                for (int32_t col = 0; col < g.m_nWidth; ++col) {
                    const int a = coverage[size_t(row) * size_t(g.m_nWidth) + size_t(col)];
                    if (a == 0) continue;
                    // The extra s in both directions centres the fill within its stroke box.
                    uint8_t* p = at(pen + s + g.m_nLeft + col, int64_t(s) + g.m_nTop + row);
                    if (!p) continue;
                    // The fill is blended over the stroke colour: at a = 128, a fill of 200 on a
                    // stroke of 100 gives about 150. The alpha is full, since the stroke colour
                    // stands in for what the fill does not cover.
                    const float f = float(a) / 255.0f, r = 1.0f - f;
                    p[0] = uint8_t(int(f * float(c0) + r * float(k0)));
                    p[1] = uint8_t(int(f * float(c1) + r * float(k1)));
                    p[2] = uint8_t(int(f * float(c2) + r * float(k2)));
                    p[3] = 255;
                }
            }
        }
        if (font.m_nDecoration == 1) {
            const uint32_t u = uint32_t(font.m_nDecorationColor);
            // Unlike the text colour, bits 16 to 23 go first here and the top byte is the alpha:
            // 0xFF112233 is stored as 11 22 33 FF.
            const uint8_t word[4] = {uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u), uint8_t(u >> 24)};
            const int64_t first = int64_t(g.m_nUnderlineRow) + (s > 0 ? s2 : 0);
            const int64_t rowBegin = std::max<int64_t>(first, 0);
            // The underline is cut at the bitmap's edge: with row 21, s = 2, a thickness of 5 and
            // h = 28 it would cover rows 25 to 29, and 25 to 27 are drawn.
            const int64_t rowEnd = std::min<int64_t>(first + g.m_nUnderlineThickness, h);
            for (int64_t y = rowBegin; y < rowEnd; ++y)
                for (int64_t x = pen; x < pen + g.m_nAdvance; ++x)
                    if (uint8_t* p = at(x, y)) std::memcpy(p, word, 4);
        }
        // The underline has just covered exactly this advance, spaces included, so neighbouring
        // pieces join without a gap.
        pen += g.m_nAdvance;
        // m_vGlyphs outlives the call, so the coverage is freed as soon as it is drawn.
        g.m_pBitmap.reset();
    }
}

} // namespace orva
