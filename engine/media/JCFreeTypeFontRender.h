// JCFreeTypeFontRender: measures characters and draws one line of UTF-8 text into a 32-bit
// premultiplied RGBA bitmap with FreeType: fill colour, an optional stroke of up to 4 pixels
// and an optional underline. Default faces are searched in order for every character; named
// faces (loaded by the game) are selected by a FontInfo's family. Without a game font the
// default face is the system font file that a JCIOSFTInterface provides, followed by the
// platform's fallback faces (CJK). Owned by the text canvas (JSTextMemoryCanvas); script
// thread only, one drawing at a time into the one text buffer.
#pragma once

#include "media/FontInfo.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orva {

class JCIOSFTInterface;

class JCFreeTypeFontRender {
public:
    static constexpr int32_t kMaxWidth = 2048;
    static constexpr int32_t kMaxHeight = 512;
    static constexpr uint32_t kMaxStroke = 4;
    static constexpr size_t kTextBufferSize = size_t(kMaxWidth) * kMaxHeight * 4;

    // One character while drawing; fields in pixels.
    struct GlyphRecord {
        int32_t m_nAdvance = 0;
        int32_t m_nLineHeight = 0;
        int32_t m_nWidth = 0;
        int32_t m_nRows = 0;
        int32_t m_nLeft = 0;
        int32_t m_nTop = 0; // row of the bitmap's top inside the line
        int32_t m_nUnderlineRow = 0;
        int32_t m_nUnderlineThickness = 0;
        std::unique_ptr<uint8_t[]> m_pBitmap; // coverage, width x rows bytes
    };

    // Where a line is drawn: the size of the latest text and pixels it does not own, which
    // hold kTextBufferSize bytes.
    struct TextBitmap {
        int32_t m_nWidth = 0;
        int32_t m_nHeight = 0;
        uint8_t* m_pPixels = nullptr;
    };

    JCFreeTypeFontRender();
    ~JCFreeTypeFontRender();
    JCFreeTypeFontRender(const JCFreeTypeFontRender&) = delete;
    JCFreeTypeFontRender& operator=(const JCFreeTypeFontRender&) = delete;

    void setIOSFTInterface(JCIOSFTInterface* fontInterface) { m_pIOSFTInterface = fontInterface; }

    // Local file paths joined by "|", or empty for the system font; only while there is no
    // default face (otherwise true and nothing changes).
    bool initDefaultFont(const char* path);
    bool initDefaultFontFromBuffer(const uint8_t* bytes, size_t length);
    FT_Face loadFontFile(const char* path);
    bool setFontFaceFromUrl(const char* name, const char* path);
    bool setFontFaceFromBuffer(const char* name, const uint8_t* bytes, size_t length);
    bool removeFont(const char* name);
    void clearCustomFonts();

    bool setFont(const char* family);
    void setFontSize(int32_t width, int32_t height);
    void getMetric(uint32_t code, int32_t* r_advance, int32_t* r_height);
    void getBitmapData(uint32_t code, GlyphRecord& r_glyph);

    void measureChar(uint32_t code, const FontInfo& font, int32_t* r_width, int32_t* r_height);
    void drawTextToBitmap(const char* text, TextBitmap& r_bitmap, int32_t color, const FontInfo& font,
                          uint32_t strokeWidth, int32_t strokeColor, double scaleX, double scaleY);

    // The text buffer; shared so that bitmaps handed to script never outlive it.
    const std::shared_ptr<uint8_t[]>& textBuffer() const { return m_pTextBuffer; }
    size_t defaultFaceCount() const { return m_vDefaultFaces.size(); }
    size_t namedFaceCount() const { return m_mapFaces.size(); }

private:
    struct FaceRecord {
        FT_Face face = nullptr;
        std::unique_ptr<uint8_t[]> bytes; // what a memory face was opened from
        // The 26.6 size last applied, so an unchanged size is not applied again.
        FT_F26Dot6 appliedWidth = -1, appliedHeight = -1;
        ~FaceRecord();
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using FaceMap = std::unordered_map<std::string, std::unique_ptr<FaceRecord>, NameHash, std::equal_to<>>;

    std::unique_ptr<FaceRecord> openMemoryFace(const uint8_t* bytes, size_t length);
    bool addDefaultFace(FT_Face face);
    void applySize(FaceRecord& record);
    // The face and glyph index for the code (tab as space, "?" when no face has it); null
    // when nothing can be drawn for it.
    FaceRecord* findGlyph(uint32_t code, const char* caller, FT_UInt* r_index);
    bool hasGlyph(FaceRecord* record, uint32_t code, FT_UInt* r_index);

    std::recursive_mutex m_mutex;
    FT_F26Dot6 m_nCharWidth = 0;
    FT_F26Dot6 m_nCharHeight = 0;
    int32_t m_nResolutionX = 72;
    int32_t m_nResolutionY = 72;
    JCIOSFTInterface* m_pIOSFTInterface = nullptr;
    FT_Library m_pLibrary = nullptr;
    std::vector<std::unique_ptr<FaceRecord>> m_vDefaultFaces;
    FaceRecord* m_pCurrentFace = nullptr;
    FaceMap m_mapFaces;
    std::shared_ptr<uint8_t[]> m_pTextBuffer;
    // Stroke sums of one glyph box, at most kMaxHeight x kMaxHeight.
    std::unique_ptr<uint16_t[]> m_pStrokeArea;
    std::vector<GlyphRecord> m_vGlyphs;
    std::vector<uint32_t> m_vCodes;
};

} // namespace orva
