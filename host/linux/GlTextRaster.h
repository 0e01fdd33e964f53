// GlTextRaster: what the host's GL overlays (the keyboard bar, the dialogs) share. An overlay
// is composed in memory as one RGBA image (boxes, outlines, and text through FreeType with the
// system's DejaVu and Droid fallback fonts), then drawn over the game's frame as one textured
// quad. The quad's draw puts back every piece of GL state it touches, so the engine's own
// cached state stays true. Main thread.
#pragma once

#include "host/GLView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva::host {

struct RasterRGB {
    uint8_t r = 0, g = 0, b = 0;
};

// Pixels, from the image's top left.
struct RasterBox {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < right() && py < bottom(); }
};

// Rows top to bottom, premultiplied alpha; everything is clipped to the image.
struct RasterImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    RasterImage() = default;
    RasterImage(int w, int h, uint8_t value); // every byte the value: 255 is opaque white, 0 clear
    void fill(RasterBox b, RasterRGB c);
    void stroke(RasterBox b, int thickness, RasterRGB c);
    // Black at the alpha over what is there.
    void shade(RasterBox b, uint8_t alpha);
};

// UTF-8 to code points; a broken sequence becomes U+FFFD.
std::u32string decodeUtf8Lenient(const std::string& text);

// The fonts, first one first: a character the first lacks comes from the next. Without any
// font file nothing is drawn and advances are half the size. The files are opened at the
// first use: an overlay made at the start costs the start nothing.
class RasterFont {
public:
    explicit RasterFont(bool bold = false);
    ~RasterFont();
    RasterFont(const RasterFont&) = delete;
    RasterFont& operator=(const RasterFont&) = delete;

    bool hasFont() const;
    void setPixels(int size);
    int pixels() const;
    int ascender() const;
    int descender() const; // negative: below the baseline
    int lineHeight() const;
    int advance(char32_t cp);
    int width(const std::u32string& text);
    // Draws one glyph with its origin at (x, baseline), inside the clip; returns the advance.
    int draw(RasterImage& img, RasterBox clip, int x, int baseline, char32_t cp, RasterRGB c);

private:
    struct Faces;
    Faces& faces() const;

    bool m_bBold;
    mutable std::unique_ptr<Faces> m_pFaces;
};

// The texture and program that put an image over the view's framebuffer.
class GlOverlayQuad {
public:
    // The log line written once when the GL program can't be made.
    explicit GlOverlayQuad(std::string failureLog);
    ~GlOverlayQuad();
    GlOverlayQuad(const GlOverlayQuad&) = delete;
    GlOverlayQuad& operator=(const GlOverlayQuad&) = delete;

    // Makes the view's context current and the GL objects once; false when either fails.
    bool prepare(GLView& view);
    // Uploads the image when one is given, then draws the texture with its top left at (x, y)
    // pixels of the view; with blend, premultiplied over the frame. Call after prepare.
    void draw(GLView& view, const RasterImage* upload, float x, float y, bool blend);
    // Frees the GL objects; the view's context must be current.
    void release();

private:
    struct GL;
    std::string m_strFailureLog;
    std::unique_ptr<GL> m_pGL;
};

} // namespace orva::host
