/*
 * Keeps the open dialogs in a list, the topmost last, paints them in software into one image and
 * lays that over the game view as a quad. Showing, updating or closing a dialog marks the image
 * stale, and draw composes it again only then or when the view's size or scale changes. Composing
 * also stores that size and scale, from which both painting and pointer routing derive the same
 * fit, so a touch lands on what is seen. Once a relay is set, the list is still kept and its
 * changes are passed on, but drawing and pointer handling here stop.
 */
#include "host/linux/GlDialogPresenter.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace orva::host {

namespace {

constexpr uint8_t kDimAlpha = 102; // 40 % black over the game
constexpr RasterRGB kWhite{255, 255, 255};
constexpr RasterRGB kButtonBorder{142, 142, 147};
constexpr RasterRGB kPlaceholder{200, 200, 200};
constexpr RasterRGB kPlaceholderText{90, 90, 90};
constexpr double kDefaultPoints = 15;
constexpr double kWebNoticePoints = 13;
constexpr const char* kWebNotice = "web page not available in this build";
// The close button's title is the name of its package image.
constexpr const char* kCloseImage = "guanbianniu";
// Bounds the memory of a composed image: 8192 x 8192 pixels of 4 bytes are 256 MiB.
constexpr int kMaxImageSide = 8192;

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; higher bits are dropped. 0x8E8E93
// gives 142, 142, 147.
RasterRGB rgb(uint32_t color) {
    return {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
}

// Model numbers can be anything, and rounding a value that does not fit an int has no defined
// result. NaN and the infinities become 0, the rest is held within a million either way.
int pixel(double v) {
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e6, 1e6))) : 0;
}

// Boxes that do not meet give a width or height of 0, not a negative one: spans 0 to 10 and 15 to
// 20 give x 15 and width 0, so loops over the result do not run.
RasterBox intersect(RasterBox a, RasterBox b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The picture file, as the reader decodes it, scaled to fit the box (aspect kept), straight
// alpha; nothing when there is no reader or the file does not decode.
std::optional<RasterImage> loadPicture(const GlDialogPresenter::PictureReader& reader,
                                       const std::string& path, int fitWidth, int fitHeight) {
    if (!reader || path.empty() || fitWidth <= 0 || fitHeight <= 0) return std::nullopt;
    const std::optional<RasterImage> read = reader(path);
    // The loops below index the pixels without further checks, so the buffer has to be exactly as
    // large as the stated size.
    if (!read || read->width <= 0 || read->height <= 0 ||
        read->rgba.size() != size_t(read->width) * size_t(read->height) * 4)
        return std::nullopt;
    const RasterImage& source = *read;

    // Each output pixel is the mean of the source pixels under it (the nearest one when enlarged).
    const double k = std::min(double(fitWidth) / source.width, double(fitHeight) / source.height);
    // A 200 x 100 picture in a 100 x 100 box has k = 0.5 and becomes 100 x 50. The lower limit
    // keeps a very thin one visible: 1000 x 1 in the same box would round to a height of 0.
    const int w = std::clamp(int(std::lround(source.width * k)), 1, fitWidth);
    const int h = std::clamp(int(std::lround(source.height * k)), 1, fitHeight);
    RasterImage out(w, h, 0);
    for (int y = 0; y < h; ++y) {
        // Output row y covers source rows sy0 up to, but not including, sy1. Enlarging 2 rows to
        // 4, row 0 would get the empty range 0 to 0; the max makes it 0 to 1, which avoids a
        // division by zero below. The 64-bit product cannot overflow, and the last row ends
        // exactly at the source height.
        const int sy0 = int(int64_t(y) * source.height / h);
        const int sy1 = std::max(sy0 + 1, int(int64_t(y + 1) * source.height / h));
        for (int x = 0; x < w; ++x) {
            const int sx0 = int(int64_t(x) * source.width / w);
            const int sx1 = std::max(sx0 + 1, int(int64_t(x + 1) * source.width / w));
            uint64_t sum[4] = {};
            for (int sy = sy0; sy < sy1; ++sy) {
                const uint8_t* p = source.rgba.data() + (size_t(sy) * size_t(source.width) + size_t(sx0)) * 4;
                for (int sx = sx0; sx < sx1; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
            }
            const uint64_t count = uint64_t(sy1 - sy0) * uint64_t(sx1 - sx0);
            uint8_t* d = out.rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t(sum[c] / count);
        }
    }
    return out;
}

// Straight-alpha pixels over the image, inside the clip.
void blend(RasterImage& img, const RasterImage& src, int left, int top, RasterBox clip) {
    // Left and top may be negative and the picture may reach past the image; cutting to all three
    // boxes keeps both pixel indexes in range.
    const RasterBox area =
        intersect(intersect({left, top, src.width, src.height}, clip), {0, 0, img.width, img.height});
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) {
            // The colour mix treats what lies below as opaque: 200 at alpha 128 over 100 gives
            // (25600 + 12700) / 255 = 150. Over alpha 255 the result stays 255.
            const uint8_t* s = src.rgba.data() + (size_t(y - top) * size_t(src.width) + size_t(x - left)) * 4;
            uint8_t* d = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t((s[c] * a + d[c] * (255 - a)) / 255);
            d[3] = uint8_t(a + d[3] * (255 - a) / 255);
        }
}

// One line, centred in the box when it fits, else from its left; centred in height. Only
// what reaches into the clip is measured and drawn, however long the text.
void drawLine(RasterImage& img, RasterFont& font, const std::u32string& text, RasterBox box, RasterBox clip,
              RasterRGB color) {
    // Measuring stops as soon as the box is exceeded, so width is the full length only when the
    // line fits, the one case where centring uses it.
    int width = 0;
    for (size_t i = 0; i < text.size() && width <= box.w; ++i)
        width += font.advance(text[i]);
    int x = width < box.w ? box.x + (box.w - width) / 2 : box.x;
    // The descender is negative. With a box 40 high, ascender 20 and descender -5, the baseline
    // lies 55 / 2 = 27 down, leaving 7 pixels above the text and 8 below.
    const int baseline = box.y + (box.h + font.ascender() + font.descender()) / 2;
    for (size_t i = 0; i < text.size() && x < clip.right(); ++i)
        x += font.draw(img, clip, x, baseline, text[i], color);
}

// Lines broken at spaces where a word fits, else between characters, from the box's top (or
// centred in it); lines below the clip are not laid out.
void drawWrapped(RasterImage& img, RasterFont& font, const std::u32string& text, RasterBox box,
                 RasterBox clip, RasterRGB color, bool centred) {
    const int asc = font.ascender(), desc = font.descender();
    const int lineHeight = std::max(font.lineHeight(), asc - desc);
    if (lineHeight <= 0 || box.w <= 0) return;
    struct Line {
        size_t start, end;
        int width;
    };
    std::vector<Line> lines;
    std::vector<int> advances(text.size());
    // One line more than fits whole, for the one cut by the lower edge: height 50 with lines of 20
    // allows 3.
    const int maxLines = std::max(1, box.h / lineHeight + 1);
    // The current line begins at start and is x wide so far; space is its last break point and
    // widthAtSpace the width before it.
    size_t start = 0, space = std::u32string::npos;
    int x = 0, widthAtSpace = 0;
    for (size_t i = 0; i < text.size() && int(lines.size()) < maxLines; ++i) {
        if (text[i] == U'\n') {
            lines.push_back({start, i, x});
            start = i + 1;
            x = 0;
            space = std::u32string::npos;
            continue;
        }
        advances[i] = font.advance(text[i]);
        // Requiring i > start gives every broken line at least one character, even when a single
        // one is wider than the box.
        if (x + advances[i] > box.w && i > start) {
            if (space != std::u32string::npos) {
                // The word begun after the space moves down and the space itself is dropped. With
                // advances of 10 and a box of 50, "ab cdef" overflows at "e": the first line is
                // "ab", 20 wide, and x goes from 50 to 20, the width of "cd".
                lines.push_back({start, space, widthAtSpace});
                x -= widthAtSpace + advances[space];
                start = space + 1;
            } else {
                lines.push_back({start, i, x});
                start = i;
                x = 0;
            }
            // The old break point now lies before the new line's start and must not be used again.
            space = std::u32string::npos;
        }
        if (text[i] == U' ') {
            space = i;
            widthAtSpace = x;
        }
        x += advances[i];
    }
    if (start < text.size() && int(lines.size()) < maxLines) lines.push_back({start, text.size(), x});
    const int height = int(lines.size()) * lineHeight;
    int top = centred ? box.y + (box.h - height) / 2 : box.y;
    for (const Line& line : lines) {
        int lx = centred ? box.x + (box.w - line.width) / 2 : box.x;
        for (size_t i = line.start; i < line.end; ++i)
            lx += font.draw(img, clip, lx, top + asc, text[i], color);
        top += lineHeight;
    }
}

} // namespace

GlDialogPresenter::GlDialogPresenter()
    : m_boldFont(true), m_quad("[dialog] no GL program: dialogs are not drawn") {}

GlDialogPresenter::~GlDialogPresenter() = default;

// The pointer leads into m_vOpen and holds only until a dialog is added or removed. It is null for
// an id that is not open.
GlDialogPresenter::Open* GlDialogPresenter::find(Id id) {
    auto it = std::find_if(m_vOpen.begin(), m_vOpen.end(), [id](const Open& o) { return o.id == id; });
    return it == m_vOpen.end() ? nullptr : &*it;
}

DialogPresenter::Id GlDialogPresenter::show(const DialogModel& dialog, Handlers handlers) {
    const Id id = m_nNextId++;
    m_vOpen.push_back({id, dialog, std::move(handlers)});
    m_bDirty = true;
    if (m_pRelay) {
        // The relay gets a copy, and the entry is looked up again afterwards, because its show may
        // lead back here and change the list, which would leave a reference into it dangling.
        const Open copy = m_vOpen.back();
        const Id relayed = m_pRelay->show(copy.model, copy.handlers);
        if (Open* open = find(id)) open->relayed = relayed;
    } else {
        systemLog().write("[dialog] " + dialog.name + " shown");
    }
    return id;
}

void GlDialogPresenter::update(Id id, const DialogModel& dialog) {
    Open* open = find(id);
    if (!open) return;
    open->model = dialog;
    m_bDirty = true;
    if (m_pRelay) m_pRelay->update(open->relayed, dialog);
}

void GlDialogPresenter::close(Id id) {
    Open* open = find(id);
    if (!open) return;
    // Read before the erase, after which open no longer points to this dialog.
    const Id relayed = open->relayed;
    m_vOpen.erase(m_vOpen.begin() + (open - m_vOpen.data()));
    m_bDirty = true;
    if (m_pRelay) m_pRelay->close(relayed);
}

void GlDialogPresenter::relayTo(DialogPresenter& target) {
    // Set before the open dialogs are handed over: one shown during the loop goes to the target
    // through show and is not in ids, so it is not sent twice. The target is kept by address and
    // must outlive its use here.
    m_pRelay = &target;
    std::vector<Id> ids;
    for (const Open& open : m_vOpen)
        ids.push_back(open.id);
    // Walks ids rather than the list, which target.show may change; a dialog closed meanwhile is
    // skipped. Going from the bottom up keeps the stacking order.
    for (Id id : ids) {
        Open* open = find(id);
        if (!open) continue;
        const Open copy = *open;
        const Id relayed = target.show(copy.model, copy.handlers);
        if ((open = find(id))) open->relayed = relayed;
    }
}

GlDialogPresenter::Fit GlDialogPresenter::fitOf(const DialogModel& model) const {
    const double viewScale = m_fViewScale > 0 ? m_fViewScale : 1;
    const DialogRect& s = model.screen;
    // The sizes are tested as "not in range" so that NaN, which fails every comparison, also takes
    // the fallback: the view's own scale with no offset.
    if (m_nViewWidth <= 0 || m_nViewHeight <= 0 || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        !(s.width > 0 && s.width < 1e6) || !(s.height > 0 && s.height < 1e6))
        return {viewScale, 0, 0};
    // The model's screen is scaled to fit and centred. For 320 x 480 in a view of 1000 x 1200, k =
    // min(3.125, 2.5) = 2.5 and the offset is 100, 0, so model point 10, 20 lands on pixel 125,
    // 50.
    const double k = std::min(m_nViewWidth / s.width, m_nViewHeight / s.height);
    return {k, (m_nViewWidth - s.width * k) / 2 - s.x * k, (m_nViewHeight - s.height * k) / 2 - s.y * k};
}

RasterImage GlDialogPresenter::compose(int pixelWidth, int pixelHeight, float scale) {
    m_nViewWidth = std::clamp(pixelWidth, 0, kMaxImageSide);
    m_nViewHeight = std::clamp(pixelHeight, 0, kMaxImageSide);
    m_fViewScale = scale > 0 ? scale : 1.0f;
    m_bDirty = false;
    RasterImage img(m_nViewWidth, m_nViewHeight, 0);
    // Bottom to top, each dialog dimming the whole image first, so those underneath grow darker
    // with every one above.
    for (const Open& open : m_vOpen)
        composeDialog(img, open.model);
    return img;
}

void GlDialogPresenter::composeDialog(RasterImage& img, const DialogModel& model) {
    img.shade({0, 0, img.width, img.height}, kDimAlpha);
    const Fit f = fitOf(model);
    auto toBox = [&f](double x, double y, double w, double h) {
        // Both edges are rounded and the size is their difference, so neighbours meet without gap
        // or overlap. At scale 1.5, x 1 and width 1 run from pixel 2 to 3; rounding the width
        // alone would give 2 and reach into the next box.
        const int x0 = pixel(f.x + x * f.scale), y0 = pixel(f.y + y * f.scale);
        return RasterBox{x0, y0, pixel(f.x + (x + w) * f.scale) - x0, pixel(f.y + (y + h) * f.scale) - y0};
    };
    const DialogRect& p = model.mainView;
    const RasterBox panel = toBox(p.x, p.y, p.width, p.height);
    img.fill(panel, kWhite);
    const int line = std::max(1, int(std::lround(f.scale)));
    for (const DialogElement& e : model.elements) {
        const RasterBox box = toBox(p.x + e.frame.x, p.y + e.frame.y, e.frame.width, e.frame.height);
        const RasterBox clip = intersect(box, panel);
        RasterFont& font = e.bold ? m_boldFont : m_font;
        // The two fonts are shared by all elements, so the size is set anew for each.
        font.setPixels(pixel((e.fontSize > 0 ? e.fontSize : kDefaultPoints) * f.scale));
        switch (e.kind) {
        case DialogElement::Label:
            drawLine(img, font, decodeUtf8Lenient(e.text), box, clip, rgb(e.color));
            break;
        case DialogElement::Text:
            drawWrapped(img, font, decodeUtf8Lenient(e.text), box, clip, rgb(e.color), false);
            break;
        case DialogElement::Rule:
            img.fill(clip, rgb(e.color));
            break;
        case DialogElement::Button:
            img.stroke(clip, line, kButtonBorder);
            // This title names a picture, so a multiplication sign is drawn in place of its
            // letters.
            drawLine(img, font, e.text == kCloseImage ? U"\u00D7" : decodeUtf8Lenient(e.text), box, clip,
                     rgb(e.color));
            break;
        case DialogElement::Image:
            if (auto picture = loadPicture(m_fPictureReader, e.text, box.w, box.h))
                blend(img, *picture, box.x + (box.w - picture->width) / 2,
                      box.y + (box.h - picture->height) / 2, clip);
            else
                img.fill(clip, kPlaceholder);
            break;
        case DialogElement::Web:
            img.fill(clip, kPlaceholder);
            // The notice is drawn in the regular font even when the element is bold, so the size
            // set above may belong to the other font.
            m_font.setPixels(pixel(kWebNoticePoints * f.scale));
            drawWrapped(img, m_font, decodeUtf8Lenient(kWebNotice), box, clip, kPlaceholderText, true);
            break;
        }
    }
}

void GlDialogPresenter::draw(GLView& view) {
    if (m_pRelay || m_vOpen.empty() || !m_quad.prepare(view)) return;
    const int width = view.pixelWidth(), height = view.pixelHeight();
    if (width <= 0 || height <= 0) return;
    const float scale = view.scale() > 0 ? view.scale() : 1.0f;
    // Composing paints the whole view in software, so a frame without changes skips it and passes
    // the quad no image.
    const bool changed =
        m_bDirty || width != m_nViewWidth || height != m_nViewHeight || scale != m_fViewScale;
    RasterImage img;
    if (changed) img = compose(width, height, scale);
    m_quad.draw(view, changed ? &img : nullptr, 0, 0, true);
}

void GlDialogPresenter::releaseGL() {
    m_quad.release();
    // Makes the next draw compose and hand over an image again.
    m_bDirty = true;
}

const DialogElement* GlDialogPresenter::buttonAt(const DialogModel& model, double x, double y) const {
    const DialogRect& p = model.mainView;
    // Searched from the end because later elements are painted over earlier ones. A hit must also
    // lie inside the panel, as buttons are clipped to it when drawn; right and bottom edges do not
    // count.
    for (auto it = model.elements.rbegin(); it != model.elements.rend(); ++it) {
        const DialogRect& r = it->frame;
        const double px = x - p.x, py = y - p.y;
        if (it->kind == DialogElement::Button && px >= r.x && py >= r.y && px < r.x + r.width &&
            py < r.y + r.height && px >= 0 && py >= 0 && px < p.width && py < p.height)
            return &*it;
    }
    return nullptr;
}

// True means the event was taken and the game should not get it. The owner of a press is settled
// at Down and kept until Up: one begun on the game stays with it though a dialog opens, and one
// begun on dialogs is swallowed though they close.
bool GlDialogPresenter::routePointer(const PointerEvent& event) {
    if (m_pRelay) return false;
    if (event.kind == PointerEvent::Down) {
        m_ePress = m_vOpen.empty() ? Press::Game : Press::Dialogs;
        m_nPressDialog = 0;
        m_strPressButton.reset();
    }
    // Kept aside because Up clears m_ePress while its own event still has to be routed by it.
    const Press press = m_ePress;
    if (event.kind == PointerEvent::Up) m_ePress = Press::None;
    if (press == Press::Game || (press == Press::None && m_vOpen.empty())) return false;
    if (m_vOpen.empty() || event.kind == PointerEvent::Move) return true;

    const Open& top = m_vOpen.back();
    const Fit f = fitOf(top.model);
    // From points to pixels, then back through the fit: with view scale 2, fit scale 2.5 and
    // offset 100, a touch at 62.5 points is pixel 125 and model x 10.
    const double x = (event.xPoints * m_fViewScale - f.x) / f.scale;
    const double y = (event.yPoints * m_fViewScale - f.y) / f.scale;
    const DialogElement* button = buttonAt(top.model, x, y);
    // Handlers may show or close dialogs: what they need is copied first.
    if (event.kind == PointerEvent::Down) {
        m_nPressDialog = top.id;
        if (button) {
            m_strPressButton = button->id;
        } else if (auto began = top.handlers.onTouchBegan) {
            began(x, y);
        }
        return true;
    }
    if (top.id != m_nPressDialog) return true; // the dialog it began on went, or is covered
    if (m_strPressButton) {
        // A press counts only when it ends on the button where it began; sliding off cancels it.
        // The button is compared by id because update may have replaced the model, and its
        // elements, in between.
        if (button && button->id == *m_strPressButton)
            if (auto pressed = top.handlers.onButton) pressed(std::string(button->id));
    } else if (auto ended = top.handlers.onTouchEnded) {
        ended(x, y);
    }
    return true;
}

} // namespace orva::host
