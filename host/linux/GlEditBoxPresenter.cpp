/*
 * Turns an edit box scene into an opaque RGBA image of the keyboard bar and puts it over the game
 * view. A new scene is only stored and marked dirty; the next draw composes it and uploads it, and
 * later draws reuse the texture until the scene changes again or the GL objects are released.
 * Composition needs no GL: it paints the text control, then the text or placeholder with the
 * caret, then the confirm button, with positions relative to the bar's corner. Text is laid out by
 * summed glyph advances, one line kept at its end or wrapped rows kept at the last ones.
 */
#include "host/linux/GlEditBoxPresenter.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <algorithm>
#include <cmath>

namespace orva::host {

namespace {

constexpr RasterRGB kWhite{255, 255, 255};
constexpr RasterRGB kBorder{0, 122, 255};
constexpr RasterRGB kText{15, 15, 15};
constexpr RasterRGB kPlaceholder{123, 123, 123};
constexpr RasterRGB kButtonTitle{225, 244, 251};
constexpr float kFontPoints = 16;
constexpr int kMaxImageSide = 8192;

using Box = RasterBox;

// Subtracts the bar's corner because the image's top left is the bar's: x 58 in a bar at 50 with
// scale 1.5 lands on pixel 12.
Box toPixels(const EditBoxRect& r, const EditBoxRect& origin, float scale) {
    return {int(std::lround((r.x - origin.x) * scale)), int(std::lround((r.y - origin.y) * scale)),
            int(std::lround(r.width * scale)), int(std::lround(r.height * scale))};
}

} // namespace

GlEditBoxPresenter::GlEditBoxPresenter() : m_quad("[editbox] no GL program: the bar is not drawn") {}

// Frees no GL objects; releaseGL has to run first, while the context is still current.
GlEditBoxPresenter::~GlEditBoxPresenter() = default;

bool GlEditBoxPresenter::hasFont() const {
    return m_font.hasFont();
}

// The comparison must come before the assignment, so that the log gets a line only when the
// visibility changes and not on each edit of the text.
void GlEditBoxPresenter::update(const EditBoxScene& scene) {
    if (scene.shown != m_scene.shown)
        systemLog().write(scene.shown ? (scene.multiLine ? "[editbox] shown, multi-line" : "[editbox] shown")
                                      : "[editbox] hidden");
    m_scene = scene;
    m_bDirty = true;
}

GlEditBoxPresenter::Image GlEditBoxPresenter::compose(const EditBoxScene& s, float scale) {
    Image img;
    // Written as a negation so that NaN also falls back to 1.
    if (!(scale > 0)) scale = 1;
    img.width = std::clamp(int(std::lround(s.bar.width * scale)), 0, kMaxImageSide);
    img.height = std::clamp(int(std::lround(s.bar.height * scale)), 0, kMaxImageSide);
    // The pixel vector is still empty here, so nothing below may paint into it.
    if (img.width == 0 || img.height == 0) return img;
    // Opaque from the start: glyph drawing mixes colours but leaves alpha as it is, and the bar is
    // later drawn without blending.
    img = Image(img.width, img.height, 255);
    const int line = std::max(1, int(std::lround(scale)));
    RasterFont& font = m_font;
    font.setPixels(int(std::lround(kFontPoints * scale)));

    // The text control.
    const Box control = toPixels(s.control, s.bar, scale);
    img.fill(control, kWhite);
    img.stroke(control, line, kBorder);
    const int inset = int(std::lround(8 * scale));
    // Keeps text and caret off the border, with 8 points free on the left and 5 on the right.
    const Box clip{control.x + inset, control.y + line, control.w - inset - int(std::lround(5 * scale)),
                   control.h - 2 * line};
    std::u32string text = decodeUtf8Lenient(s.text);
    std::u32string marked = decodeUtf8Lenient(s.markedText);
    if (s.secure) {
        // One bullet per code point keeps the lengths, so the marked part still starts at
        // text.size().
        text.assign(text.size(), U'\u2022');
        marked.assign(marked.size(), U'\u2022');
    }
    const int asc = font.ascender(), desc = font.descender();
    // Rows never get closer than the glyphs' full height.
    const int lineHeight = std::max(font.lineHeight(), asc - desc);
    auto caret = [&](int x, int baseline) {
        const int top = hasFont() ? baseline - asc : clip.y + line;
        const int height = hasFont() ? asc - desc : clip.h - 2 * line;
        Box b{x, top, line, height};
        // The inner max keeps the clamp's bounds in order when the control is narrower than the
        // caret.
        b.x = std::clamp(b.x, clip.x, std::max(clip.x, clip.right() - line));
        img.fill(b, kBorder);
    };
    if (!s.multiLine) {
        // Centres the span from ascender to descender; desc is negative. With height 36, asc 15
        // and desc -4 the baseline is 23 pixels down, leaving 8 above and 9 below.
        const int baseline = control.y + (control.h + asc + desc) / 2;
        if (text.empty() && marked.empty()) {
            int x = clip.x;
            for (char32_t cp : decodeUtf8Lenient(s.placeholder))
                x += font.draw(img, clip, x, baseline, cp, kPlaceholder);
            caret(clip.x, baseline);
        } else {
            // The end of the text, where the caret is, stays in view: only the glyphs that
            // reach into the control are measured and drawn, however long the text.
            const std::u32string all = text + marked;
            const size_t markFrom = text.size();
            const int room = clip.w - line;
            int width = 0;
            size_t first = all.size();
            // Walks back from the end until the width passes the room, so the first glyph kept may
            // be cut by the clip.
            while (first > 0 && width <= room)
                width += font.advance(all[--first]);
            int x = std::min(clip.x, clip.right() - line - width);
            int markStart = x;
            for (size_t i = first; i < all.size(); ++i) {
                if (i == markFrom) markStart = x;
                x += font.draw(img, clip, x, baseline, all[i], kText);
            }
            if (!marked.empty())
                img.fill({std::max(markStart, clip.x), baseline + 2, x - markStart, line}, kText);
            caret(x, baseline);
        }
    } else {
        // Wrapped lines from the top; when they overflow, the last ones show.
        struct Glyph {
            char32_t cp;
            int x, row;
            bool marked;
        };
        std::vector<Glyph> glyphs;
        int x = clip.x, row = 0;
        auto lay = [&](const std::u32string& part, bool isMarked) {
            for (char32_t cp : part) {
                if (cp == U'\n') {
                    x = clip.x;
                    ++row;
                    continue;
                }
                const int adv = font.advance(cp);
                // Wraps between any two characters, not at words. A glyph wider than the control
                // stays on its row when it is the first there, instead of leaving an empty row.
                if (x + adv > clip.right() && x > clip.x) {
                    x = clip.x;
                    ++row;
                }
                glyphs.push_back({cp, x, row, isMarked});
                x += adv;
            }
        };
        const bool empty = text.empty() && marked.empty();
        lay(empty ? decodeUtf8Lenient(s.placeholder) : text, false);
        if (!empty) lay(marked, true);
        const int top = control.y + int(std::lround(8 * scale));
        const int rows = row + 1;
        // Five rows of 19 take 95 pixels; with 60 available all rows move up by 35 and the last
        // one ends at the inner bottom edge.
        const int overflow = std::max(0, rows * lineHeight - (control.bottom() - line - top));
        for (const Glyph& g : glyphs) {
            const int baseline = top + g.row * lineHeight + asc - overflow;
            if (baseline - asc >= clip.bottom() || baseline - desc <= clip.y) continue; // scrolled away
            const int adv = font.draw(img, clip, g.x, baseline, g.cp, empty ? kPlaceholder : kText);
            if (g.marked) img.fill({g.x, baseline + 2, adv, line}, kText);
        }
        caret(empty ? clip.x : x, top + (empty ? 0 : row) * lineHeight + asc - (empty ? 0 : overflow));
    }

    // The confirm button.
    const Box button = toPixels(s.button, s.bar, scale);
    img.fill(button, {s.buttonColor.r, s.buttonColor.g, s.buttonColor.b});
    const std::u32string title = decodeUtf8Lenient(s.buttonTitle);
    const Box titleClip = button;
    // A title wider than the button gives a start left of it, and the clip cuts both ends.
    int tx = button.x + (button.w - font.width(title)) / 2;
    const int tb = button.y + (button.h + asc + desc) / 2;
    for (char32_t cp : title)
        tx += font.draw(img, titleClip, tx, tb, cp, kButtonTitle);
    return img;
}

void GlEditBoxPresenter::draw(GLView& view) {
    // Nothing is created in GL until the bar is first shown. An early return leaves the dirty flag
    // set, so the composition is made up later.
    if (!m_scene.shown || !m_quad.prepare(view)) return;
    if (view.pixelWidth() <= 0 || view.pixelHeight() <= 0) return;
    const float scale = view.scale() > 0 ? view.scale() : 1.0f;
    Image img;
    if (m_bDirty) img = compose(m_scene, scale);
    // A null image redraws the texture already uploaded.
    m_quad.draw(view, m_bDirty ? &img : nullptr, m_scene.bar.x * scale, m_scene.bar.y * scale, false);
    m_bDirty = false;
}

void GlEditBoxPresenter::releaseGL() {
    // The texture goes with the quad's objects, so the next draw has to compose and upload again.
    m_quad.release();
    m_bDirty = true;
}

} // namespace orva::host
