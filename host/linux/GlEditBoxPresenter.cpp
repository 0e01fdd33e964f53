#include "host/linux/GlEditBoxPresenter.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orva::host {

namespace {

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallback.ttf",
};

constexpr EditBoxRGB kWhite{255, 255, 255};
constexpr EditBoxRGB kBorder{0, 122, 255};
constexpr EditBoxRGB kText{15, 15, 15};
constexpr EditBoxRGB kPlaceholder{123, 123, 123};
constexpr EditBoxRGB kButtonTitle{225, 244, 251};
constexpr float kFontPoints = 16;
constexpr int kMaxImageSide = 8192;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};

std::u32string decodeLenient(const std::string& text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        const unsigned char c = p[i];
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80 && c < 0xC0) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        if (i + len > n) {
            out.push_back(U'\uFFFD');
            break;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

void fill(GlEditBoxPresenter::Image& img, Box b, EditBoxRGB c) {
    const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
    const int x1 = std::min(b.right(), img.width), y1 = std::min(b.bottom(), img.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x0)) * 4;
        for (int x = x0; x < x1; ++x, row += 4) {
            row[0] = c.r;
            row[1] = c.g;
            row[2] = c.b;
            row[3] = 255;
        }
    }
}

void stroke(GlEditBoxPresenter::Image& img, Box b, int t, EditBoxRGB c) {
    fill(img, {b.x, b.y, b.w, t}, c);
    fill(img, {b.x, b.bottom() - t, b.w, t}, c);
    fill(img, {b.x, b.y, t, b.h}, c);
    fill(img, {b.right() - t, b.y, t, b.h}, c);
}

Box toPixels(const EditBoxRect& r, const EditBoxRect& origin, float scale) {
    return {int(std::lround((r.x - origin.x) * scale)), int(std::lround((r.y - origin.y) * scale)),
            int(std::lround(r.width * scale)), int(std::lround(r.height * scale))};
}

} // namespace

// The fonts, first one first: a character the first lacks comes from the next.
struct GlEditBoxPresenter::Font {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
    int pixels = 0;

    Font() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        for (const char* file : kFontFiles) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, file, 0, &face) != 0) continue;
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
            faces.push_back(face);
        }
    }
    ~Font() {
        for (FT_Face face : faces)
            FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    void setPixels(int size) {
        size = std::clamp(size, 4, 512);
        if (size == pixels) return;
        for (FT_Face face : faces)
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        pixels = size;
    }
    int ascender() const { return faces.empty() ? 0 : int(faces[0]->size->metrics.ascender >> 6); }
    int descender() const { return faces.empty() ? 0 : int(faces[0]->size->metrics.descender >> 6); }
    int lineHeight() const { return faces.empty() ? 0 : int(faces[0]->size->metrics.height >> 6); }

    FT_Face load(char32_t cp, FT_Int32 flags) {
        for (FT_Face face : faces) {
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(cp));
            if (index && FT_Load_Glyph(face, index, flags) == 0) return face;
        }
        return nullptr;
    }
    int advance(char32_t cp) {
        FT_Face face = load(cp, FT_LOAD_DEFAULT);
        return face ? int(face->glyph->advance.x >> 6) : pixels / 2;
    }
    int width(const std::u32string& text) {
        int w = 0;
        for (char32_t cp : text)
            w += advance(cp);
        return w;
    }
    // Draws one glyph with its origin at (x, baseline), inside the clip; returns the advance.
    int draw(Image& img, Box clip, int x, int baseline, char32_t cp, EditBoxRGB c) {
        FT_Face face = load(cp, FT_LOAD_RENDER);
        if (!face) return pixels / 2;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const int left = x + g->bitmap_left, top = baseline - g->bitmap_top;
            const int x0 = std::max({left, clip.x, 0}), y0 = std::max({top, clip.y, 0});
            const int x1 = std::min({left + int(bm.width), clip.right(), img.width});
            const int y1 = std::min({top + int(bm.rows), clip.bottom(), img.height});
            for (int y = y0; y < y1; ++y) {
                const unsigned char* src = bm.buffer + ptrdiff_t(y - top) * bm.pitch;
                uint8_t* dst = img.rgba.data() + (size_t(y) * size_t(img.width)) * 4;
                for (int px = x0; px < x1; ++px) {
                    const unsigned a = src[px - left];
                    uint8_t* d = dst + size_t(px) * 4;
                    d[0] = uint8_t((c.r * a + d[0] * (255 - a)) / 255);
                    d[1] = uint8_t((c.g * a + d[1] * (255 - a)) / 255);
                    d[2] = uint8_t((c.b * a + d[2] * (255 - a)) / 255);
                }
            }
        }
        return int(g->advance.x >> 6);
    }
};

struct GlEditBoxPresenter::GL {
    GLuint program = 0, texture = 0, buffer = 0, vao = 0;
    int major = 2;
    bool ready = false, failed = false;
    int width = 0, height = 0; // the texture's
};

GlEditBoxPresenter::GlEditBoxPresenter() : m_pFont(std::make_unique<Font>()), m_pGL(std::make_unique<GL>()) {}

GlEditBoxPresenter::~GlEditBoxPresenter() = default;

bool GlEditBoxPresenter::hasFont() const {
    return !m_pFont->faces.empty();
}

void GlEditBoxPresenter::update(const EditBoxScene& scene) {
    if (scene.shown != m_scene.shown)
        systemLog().write(scene.shown ? (scene.multiLine ? "[editbox] shown, multi-line" : "[editbox] shown")
                                      : "[editbox] hidden");
    m_scene = scene;
    m_bDirty = true;
}

GlEditBoxPresenter::Image GlEditBoxPresenter::compose(const EditBoxScene& s, float scale) {
    Image img;
    if (!(scale > 0)) scale = 1;
    img.width = std::clamp(int(std::lround(s.bar.width * scale)), 0, kMaxImageSide);
    img.height = std::clamp(int(std::lround(s.bar.height * scale)), 0, kMaxImageSide);
    if (img.width == 0 || img.height == 0) return img;
    img.rgba.assign(size_t(img.width) * size_t(img.height) * 4, 255);
    const int line = std::max(1, int(std::lround(scale)));
    Font& font = *m_pFont;
    font.setPixels(int(std::lround(kFontPoints * scale)));

    // The text control.
    const Box control = toPixels(s.control, s.bar, scale);
    fill(img, control, kWhite);
    stroke(img, control, line, kBorder);
    const int inset = int(std::lround(8 * scale));
    const Box clip{control.x + inset, control.y + line, control.w - inset - int(std::lround(5 * scale)),
                   control.h - 2 * line};
    std::u32string text = decodeLenient(s.text);
    std::u32string marked = decodeLenient(s.markedText);
    if (s.secure) {
        text.assign(text.size(), U'\u2022');
        marked.assign(marked.size(), U'\u2022');
    }
    const int asc = font.ascender(), desc = font.descender();
    const int lineHeight = std::max(font.lineHeight(), asc - desc);
    auto caret = [&](int x, int baseline) {
        const int top = hasFont() ? baseline - asc : clip.y + line;
        const int height = hasFont() ? asc - desc : clip.h - 2 * line;
        Box b{x, top, line, height};
        b.x = std::clamp(b.x, clip.x, std::max(clip.x, clip.right() - line));
        fill(img, b, kBorder);
    };
    if (!s.multiLine) {
        const int baseline = control.y + (control.h + asc + desc) / 2;
        if (text.empty() && marked.empty()) {
            int x = clip.x;
            for (char32_t cp : decodeLenient(s.placeholder))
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
            while (first > 0 && width <= room)
                width += font.advance(all[--first]);
            int x = std::min(clip.x, clip.right() - line - width);
            int markStart = x;
            for (size_t i = first; i < all.size(); ++i) {
                if (i == markFrom) markStart = x;
                x += font.draw(img, clip, x, baseline, all[i], kText);
            }
            if (!marked.empty())
                fill(img, {std::max(markStart, clip.x), baseline + 2, x - markStart, line}, kText);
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
                if (x + adv > clip.right() && x > clip.x) {
                    x = clip.x;
                    ++row;
                }
                glyphs.push_back({cp, x, row, isMarked});
                x += adv;
            }
        };
        const bool empty = text.empty() && marked.empty();
        lay(empty ? decodeLenient(s.placeholder) : text, false);
        if (!empty) lay(marked, true);
        const int top = control.y + int(std::lround(8 * scale));
        const int rows = row + 1;
        const int overflow = std::max(0, rows * lineHeight - (control.bottom() - line - top));
        for (const Glyph& g : glyphs) {
            const int baseline = top + g.row * lineHeight + asc - overflow;
            if (baseline - asc >= clip.bottom() || baseline - desc <= clip.y) continue; // scrolled away
            const int adv = font.draw(img, clip, g.x, baseline, g.cp, empty ? kPlaceholder : kText);
            if (g.marked) fill(img, {g.x, baseline + 2, adv, line}, kText);
        }
        caret(empty ? clip.x : x, top + (empty ? 0 : row) * lineHeight + asc - (empty ? 0 : overflow));
    }

    // The confirm button.
    const Box button = toPixels(s.button, s.bar, scale);
    fill(img, button, s.buttonColor);
    const std::u32string title = decodeLenient(s.buttonTitle);
    const Box titleClip = button;
    int tx = button.x + (button.w - font.width(title)) / 2;
    const int tb = button.y + (button.h + asc + desc) / 2;
    for (char32_t cp : title)
        tx += font.draw(img, titleClip, tx, tb, cp, kButtonTitle);
    return img;
}

namespace {

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// GL state the bar's draw changes, as it was before.
struct SavedState {
    bool es3 = false;
    GLint program = 0, arrayBuffer = 0, activeTexture = 0, texture = 0, framebuffer = 0, vao = 0;
    GLint sampler = 0, unpackBuffer = 0, unpackAlignment = 4;
    GLint unpackRowLength = 0, unpackSkipRows = 0, unpackSkipPixels = 0, unpackImageHeight = 0,
          unpackSkipImages = 0;
    GLint viewport[4] = {};
    GLboolean colorMask[4] = {};
    GLboolean blend = 0, depth = 0, stencil = 0, scissor = 0, cull = 0, discard = 0;
    struct Attrib {
        GLint enabled = 0, size = 4, type = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
        void* pointer = nullptr;
    } attribs[2];

    explicit SavedState(bool isEs3) : es3(isEs3) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        blend = glIsEnabled(GL_BLEND);
        depth = glIsEnabled(GL_DEPTH_TEST);
        stencil = glIsEnabled(GL_STENCIL_TEST);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        if (es3) {
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
            glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
            glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
            glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpackSkipRows);
            glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpackSkipPixels);
            glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &unpackImageHeight);
            glGetIntegerv(GL_UNPACK_SKIP_IMAGES, &unpackSkipImages);
            discard = glIsEnabled(GL_RASTERIZER_DISCARD);
        } else {
            // Without vertex array objects the draw uses the shared attribute state.
            for (GLuint i = 0; i < 2; ++i) {
                Attrib& a = attribs[i];
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
                glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
                glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.pointer);
            }
        }
    }

    static void enable(GLenum cap, GLboolean on) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }

    void restore() const {
        if (es3) {
            glBindVertexArray(GLuint(vao));
            glBindSampler(0, GLuint(sampler));
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
            glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels);
            glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, unpackImageHeight);
            glPixelStorei(GL_UNPACK_SKIP_IMAGES, unpackSkipImages);
            enable(GL_RASTERIZER_DISCARD, discard);
        } else {
            for (GLuint i = 0; i < 2; ++i) {
                const Attrib& a = attribs[i];
                glBindBuffer(GL_ARRAY_BUFFER, GLuint(a.buffer));
                glVertexAttribPointer(i, a.size, GLenum(a.type), GLboolean(a.normalized), a.stride,
                                      a.pointer);
                if (a.enabled)
                    glEnableVertexAttribArray(i);
                else
                    glDisableVertexAttribArray(i);
            }
        }
        glUseProgram(GLuint(program));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        enable(GL_BLEND, blend);
        enable(GL_DEPTH_TEST, depth);
        enable(GL_STENCIL_TEST, stencil);
        enable(GL_SCISSOR_TEST, scissor);
        enable(GL_CULL_FACE, cull);
    }
};

} // namespace

void GlEditBoxPresenter::draw(GLView& view) {
    if (!m_scene.shown || m_pGL->failed || !view.makeCurrent()) return;
    GL& gl = *m_pGL;
    if (!gl.ready) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = 2;
        if (version) std::sscanf(version, "OpenGL ES %d", &major);
        gl.major = major;
        const GLuint vs =
            compile(GL_VERTEX_SHADER, "attribute vec2 a_pos; attribute vec2 a_uv; varying vec2 v_uv;"
                                      "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }");
        const GLuint fs =
            compile(GL_FRAGMENT_SHADER, "precision mediump float; uniform sampler2D u_tex;"
                                        "varying vec2 v_uv;"
                                        "void main() { gl_FragColor = texture2D(u_tex, v_uv); }");
        GLint linked = 0;
        if (vs && fs) {
            gl.program = glCreateProgram();
            glAttachShader(gl.program, vs);
            glAttachShader(gl.program, fs);
            glBindAttribLocation(gl.program, 0, "a_pos");
            glBindAttribLocation(gl.program, 1, "a_uv");
            glLinkProgram(gl.program);
            glGetProgramiv(gl.program, GL_LINK_STATUS, &linked);
        }
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        if (!linked) {
            if (gl.program) glDeleteProgram(gl.program);
            gl.program = 0;
            gl.failed = true;
            systemLog().write("[editbox] no GL program: the bar is not drawn");
            return;
        }
        SavedState saved(gl.major >= 3);
        glGenTextures(1, &gl.texture);
        glBindTexture(GL_TEXTURE_2D, gl.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenBuffers(1, &gl.buffer);
        if (gl.major >= 3) glGenVertexArrays(1, &gl.vao);
        saved.restore();
        gl.ready = true;
    }

    const float scale = view.scale() > 0 ? view.scale() : 1.0f;
    const int fbWidth = view.pixelWidth(), fbHeight = view.pixelHeight();
    if (fbWidth <= 0 || fbHeight <= 0) return;

    SavedState saved(gl.major >= 3);
    glBindFramebuffer(GL_FRAMEBUFFER, view.defaultFramebuffer());
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    if (saved.es3) {
        glBindSampler(0, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glDisable(GL_RASTERIZER_DISCARD);
    }
    if (m_bDirty) {
        const Image img = compose(m_scene, scale);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.rgba.empty() ? nullptr : img.rgba.data());
        gl.width = img.width;
        gl.height = img.height;
        m_bDirty = false;
    }
    if (gl.width > 0 && gl.height > 0) {
        const float x0 = m_scene.bar.x * scale, y0 = m_scene.bar.y * scale;
        const float x1 = x0 + float(gl.width), y1 = y0 + float(gl.height);
        auto nx = [&](float x) { return x / float(fbWidth) * 2 - 1; };
        auto ny = [&](float y) { return 1 - y / float(fbHeight) * 2; };
        const GLfloat quad[] = {nx(x0), ny(y0), 0, 0, nx(x1), ny(y0), 1, 0,
                                nx(x0), ny(y1), 0, 1, nx(x1), ny(y1), 1, 1};
        if (saved.es3) glBindVertexArray(gl.vao);
        glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                              reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glUseProgram(gl.program);
        glUniform1i(glGetUniformLocation(gl.program, "u_tex"), 0);
        glViewport(0, 0, fbWidth, fbHeight);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    saved.restore();
}

void GlEditBoxPresenter::releaseGL() {
    GL& gl = *m_pGL;
    if (gl.program) glDeleteProgram(gl.program);
    if (gl.texture) glDeleteTextures(1, &gl.texture);
    if (gl.buffer) glDeleteBuffers(1, &gl.buffer);
    if (gl.vao) glDeleteVertexArrays(1, &gl.vao);
    gl = GL{};
    m_bDirty = true;
}

} // namespace orva::host
