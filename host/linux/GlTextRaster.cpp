/*
 * Software rasteriser for overlay images, and the GL quad that shows them. The image functions
 * clip to the pixel buffer; the font loads its FreeType faces on first use, picks for each
 * character the first face that has it, and mixes the glyph's coverage into the image. The quad
 * builds its program, texture and buffer once in prepare, then draw uploads an image when given
 * one and paints it at one texel per pixel. GL work that changes bindings is bracketed by a saved
 * state that is read before and restored after. After a release, prepare must run again and an
 * image must be uploaded before anything shows.
 */
#include "host/linux/GlTextRaster.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>

namespace orva::host {

namespace {

// The order counts: the first face that opens gives the line metrics, and the later ones fill in
// characters it lacks.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallback.ttf",
};
// Tried ahead of the regular files, which then serve as its fallback.
const char* const kBoldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

} // namespace

// The pixel count uses the members, already clamped, which works because width and height are
// declared before rgba. Widening to size_t first keeps large sizes from overflowing int.
RasterImage::RasterImage(int w, int h, uint8_t value)
    : width(std::max(w, 0)), height(std::max(h, 0)), rgba(size_t(width) * size_t(height) * 4, value) {}

// Overwrites with full alpha, no blending. A box that is empty or outside the image leaves the
// loops without a pass.
void RasterImage::fill(RasterBox b, RasterRGB c) {
    const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
    const int x1 = std::min(b.right(), width), y1 = std::min(b.bottom(), height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = rgba.data() + (size_t(y) * size_t(width) + size_t(x0)) * 4;
        for (int x = x0; x < x1; ++x, row += 4) {
            row[0] = c.r;
            row[1] = c.g;
            row[2] = c.b;
            row[3] = 255;
        }
    }
}

// The four bands lie inside the box; the corners are painted twice, which is harmless because fill
// is opaque.
void RasterImage::stroke(RasterBox b, int t, RasterRGB c) {
    fill({b.x, b.y, b.w, t}, c);
    fill({b.x, b.bottom() - t, b.w, t}, c);
    fill({b.x, b.y, t, b.h}, c);
    fill({b.right() - t, b.y, t, b.h}, c);
}

// Black adds nothing to premultiplied colours, so they only shrink while alpha grows. Alpha 102
// keeps 153/255: opaque white becomes 153, 153, 153 with alpha 102 + 153 = 255, and a clear pixel
// becomes 0, 0, 0, 102.
void RasterImage::shade(RasterBox b, uint8_t alpha) {
    const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
    const int x1 = std::min(b.right(), width), y1 = std::min(b.bottom(), height);
    const unsigned keep = 255u - alpha;
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = rgba.data() + (size_t(y) * size_t(width) + size_t(x0)) * 4;
        for (int x = x0; x < x1; ++x, row += 4) {
            row[0] = uint8_t(row[0] * keep / 255);
            row[1] = uint8_t(row[1] * keep / 255);
            row[2] = uint8_t(row[2] * keep / 255);
            row[3] = uint8_t(alpha + row[3] * keep / 255);
        }
    }
}

std::u32string decodeUtf8Lenient(const std::string& text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        const unsigned char c = p[i];
        // The lead byte alone sets the length of the sequence.
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A continuation byte without a lead gives one replacement character and is skipped alone,
        // so decoding picks up again at the next byte.
        if (c >= 0x80 && c < 0xC0) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The text ends inside a sequence: one replacement character stands for the rest, and no
        // byte past the end is read.
        if (i + len > n) {
            out.push_back(U'\uFFFD');
            break;
        }
        // Keeps the lead byte's payload bits; each following byte adds six. E2 82 AC goes 0x2,
        // 0x82, 0x20AC.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Owns the FreeType library and the opened faces, which share one pixel size. The list of faces is
// fixed after construction, so setting the size once reaches all of them.
struct RasterFont::Faces {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
    int pixels = 0;

    explicit Faces(bool bold) {
        // Without the library the face list stays empty, and the font then acts as one with no
        // files.
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        if (bold) add(kBoldFontFile);
        for (const char* file : kFontFiles)
            add(file);
    }
    ~Faces() {
        // Faces go before the library, because closing the library destroys the faces it still
        // holds.
        for (FT_Face face : faces)
            FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    void add(const char* file) {
        FT_Face face = nullptr;
        // A file that is missing or can't be read is passed over, leaving the others to serve.
        if (FT_New_Face(library, file, 0, &face) != 0) return;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        faces.push_back(face);
    }
    // Returns the face whose glyph slot now holds the character, or null when no face has it. The
    // next load on the same face overwrites that slot, so callers must use it at once.
    FT_Face load(char32_t cp, FT_Int32 flags) {
        for (FT_Face face : faces) {
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(cp));
            // Index 0 is FreeType's missing glyph, so it sends the search on to the next face.
            if (index && FT_Load_Glyph(face, index, flags) == 0) return face;
        }
        return nullptr;
    }
};

RasterFont::RasterFont(bool bold) : m_bBold(bold) {}

RasterFont::~RasterFont() = default;

// Creates the faces on the first call from any method, const ones included, hence the mutable
// pointer.
RasterFont::Faces& RasterFont::faces() const {
    if (!m_pFaces) m_pFaces = std::make_unique<Faces>(m_bBold);
    return *m_pFaces;
}

bool RasterFont::hasFont() const {
    return !faces().faces.empty();
}

// Call before measuring or drawing: the metrics and advances follow the size set here, held
// between 4 and 512.
void RasterFont::setPixels(int size) {
    size = std::clamp(size, 4, 512);
    Faces& loaded = faces();
    if (size == loaded.pixels) return;
    // A width of 0 tells FreeType to use the height for both.
    for (FT_Face face : loaded.faces)
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    loaded.pixels = size;
}

int RasterFont::pixels() const {
    return faces().pixels;
}

int RasterFont::ascender() const {
    const auto& loaded = faces().faces;
    // FreeType metrics are in 1/64 pixel, so the shift gives whole pixels: 960 becomes 15. The
    // first face speaks for all, even when a glyph comes from a fallback.
    return loaded.empty() ? 0 : int(loaded[0]->size->metrics.ascender >> 6);
}

int RasterFont::descender() const {
    const auto& loaded = faces().faces;
    // The shift rounds a negative value down, away from the baseline: -240 is -3.75 pixels and
    // becomes -4.
    return loaded.empty() ? 0 : int(loaded[0]->size->metrics.descender >> 6);
}

int RasterFont::lineHeight() const {
    const auto& loaded = faces().faces;
    return loaded.empty() ? 0 : int(loaded[0]->size->metrics.height >> 6);
}

// Loads the glyph without rendering it. The result, half the size for an unknown character
// included, matches what draw returns, so measured and drawn text line up.
int RasterFont::advance(char32_t cp) {
    Faces& loaded = faces();
    FT_Face face = loaded.load(cp, FT_LOAD_DEFAULT);
    return face ? int(face->glyph->advance.x >> 6) : loaded.pixels / 2;
}

// Plain sum of advances without kerning, the same way callers step from glyph to glyph when
// drawing.
int RasterFont::width(const std::u32string& text) {
    int w = 0;
    for (char32_t cp : text)
        w += advance(cp);
    return w;
}

// Blends the glyph's coverage over the colours and leaves alpha alone, so the pixels beneath
// should already be opaque. Only 8-bit grey bitmaps are painted; others just advance.
int RasterFont::draw(RasterImage& img, RasterBox clip, int x, int baseline, char32_t cp, RasterRGB c) {
    Faces& loaded = faces();
    FT_Face face = loaded.load(cp, FT_LOAD_RENDER);
    if (!face) return loaded.pixels / 2;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // bitmap_top counts upwards from the baseline while image rows go down, hence the
        // subtraction.
        const int left = x + g->bitmap_left, top = baseline - g->bitmap_top;
        // The glyph's box is cut to both the clip and the image, so the loops need no checks per
        // pixel.
        const int x0 = std::max({left, clip.x, 0}), y0 = std::max({top, clip.y, 0});
        const int x1 = std::min({left + int(bm.width), clip.right(), img.width});
        const int y1 = std::min({top + int(bm.rows), clip.bottom(), img.height});
        for (int y = y0; y < y1; ++y) {
            // Rows are pitch bytes apart, which may differ from the bitmap's width.
            const unsigned char* src = bm.buffer + ptrdiff_t(y - top) * bm.pitch;
            uint8_t* dst = img.rgba.data() + (size_t(y) * size_t(img.width)) * 4;
            for (int px = x0; px < x1; ++px) {
                const unsigned a = src[px - left];
                uint8_t* d = dst + size_t(px) * 4;
                // Coverage 128 of colour 15 over 255 gives (15 * 128 + 255 * 127) / 255 = 134.
                d[0] = uint8_t((c.r * a + d[0] * (255 - a)) / 255);
                d[1] = uint8_t((c.g * a + d[1] * (255 - a)) / 255);
                d[2] = uint8_t((c.b * a + d[2] * (255 - a)) / 255);
            }
        }
    }
    return int(g->advance.x >> 6);
}

namespace {

// Returns 0 when compilation fails, with the shader object already deleted.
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

// GL state the overlay's draw changes, as it was before.
struct SavedState {
    // Decides which state is read and restored: the queries for version 3 state are errors in an
    // ES 2 context.
    bool es3 = false;
    GLint program = 0, arrayBuffer = 0, activeTexture = 0, texture = 0, framebuffer = 0, vao = 0;
    GLint sampler = 0, unpackBuffer = 0, unpackAlignment = 4;
    GLint unpackRowLength = 0, unpackSkipRows = 0, unpackSkipPixels = 0, unpackImageHeight = 0,
          unpackSkipImages = 0;
    GLint viewport[4] = {};
    GLint blendSrcRgb = GL_ONE, blendDstRgb = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLint blendEquationRgb = GL_FUNC_ADD, blendEquationAlpha = GL_FUNC_ADD;
    GLboolean colorMask[4] = {};
    GLboolean blend = 0, depth = 0, stencil = 0, scissor = 0, cull = 0, discard = 0;
    struct Attrib {
        GLint enabled = 0, size = 4, type = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
        void* pointer = nullptr;
    } attribs[2];

    explicit SavedState(bool isEs3) : es3(isEs3) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        // The active unit must be read before the switch to unit 0, and the texture binding after
        // it. Unit 0 stays active until restore, and the code in between relies on that for its
        // texture binds.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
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

    // Must run with the same context current, and with texture unit 0 still active.
    void restore() const {
        if (es3) {
            // With version 3 the overlay sets its attributes in its own vertex array, so binding
            // the former one brings the engine's attributes back.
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
                // The attribute pointer call records the buffer bound at that moment, so each
                // attribute's buffer is bound first; the general array buffer binding is put back
                // after the loop.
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
        // The texture goes back to unit 0 before the former unit becomes active again; the other
        // order would bind it to the wrong unit.
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcAlpha),
                            GLenum(blendDstAlpha));
        glBlendEquationSeparate(GLenum(blendEquationRgb), GLenum(blendEquationAlpha));
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        enable(GL_BLEND, blend);
        enable(GL_DEPTH_TEST, depth);
        enable(GL_STENCIL_TEST, stencil);
        enable(GL_SCISSOR_TEST, scissor);
        enable(GL_CULL_FACE, cull);
    }
};

} // namespace

// Zero names mean not made. Once failed is set, prepare gives up at once until release clears it;
// width and height stay 0 until the first upload.
struct GlOverlayQuad::GL {
    GLuint program = 0, texture = 0, buffer = 0, vao = 0;
    int major = 2;
    bool ready = false, failed = false;
    int width = 0, height = 0; // the texture's
};

GlOverlayQuad::GlOverlayQuad(std::string failureLog)
    : m_strFailureLog(std::move(failureLog)), m_pGL(std::make_unique<GL>()) {}

GlOverlayQuad::~GlOverlayQuad() = default;

bool GlOverlayQuad::prepare(GLView& view) {
    GL& gl = *m_pGL;
    // The context is made current on each call, even when the objects exist, so that a draw can
    // follow directly.
    if (gl.failed || !view.makeCurrent()) return false;
    if (gl.ready) return true;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 2;
    // A version string such as "OpenGL ES 3.2" gives 3; one that doesn't match leaves 2 and the
    // plain ES 2 path.
    if (version) std::sscanf(version, "OpenGL ES %d", &major);
    gl.major = major;
    // The shaders have no version line, so they count as GLSL ES 1.00, which ES 2 and ES 3
    // contexts both accept.
    const GLuint vs =
        compile(GL_VERTEX_SHADER, "attribute vec2 a_pos; attribute vec2 a_uv; varying vec2 v_uv;"
                                  "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }");
    const GLuint fs = compile(GL_FRAGMENT_SHADER, "precision mediump float; uniform sampler2D u_tex;"
                                                  "varying vec2 v_uv;"
                                                  "void main() { gl_FragColor = texture2D(u_tex, v_uv); }");
    GLint linked = 0;
    if (vs && fs) {
        gl.program = glCreateProgram();
        glAttachShader(gl.program, vs);
        glAttachShader(gl.program, fs);
        // Locations must be bound before linking to take effect; draw feeds the attributes by the
        // numbers 0 and 1.
        glBindAttribLocation(gl.program, 0, "a_pos");
        glBindAttribLocation(gl.program, 1, "a_uv");
        glLinkProgram(gl.program);
        glGetProgramiv(gl.program, GL_LINK_STATUS, &linked);
    }
    // The program keeps attached shaders alive, so they can be marked for deletion here whether
    // linking worked or not.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    // Also reached when a shader did not compile, since linked is then still 0.
    if (!linked) {
        if (gl.program) glDeleteProgram(gl.program);
        gl.program = 0;
        gl.failed = true;
        systemLog().write(m_strFailureLog);
        return false;
    }
    SavedState saved(gl.major >= 3);
    glGenTextures(1, &gl.texture);
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    // The texture has a single level, so the default mipmap filter would leave it incomplete; ES 2
    // also demands edge clamping for sizes that aren't powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenBuffers(1, &gl.buffer);
    if (gl.major >= 3) glGenVertexArrays(1, &gl.vao);
    saved.restore();
    gl.ready = true;
    return true;
}

void GlOverlayQuad::draw(GLView& view, const RasterImage* upload, float x0, float y0, bool blend) {
    GL& gl = *m_pGL;
    const int fbWidth = view.pixelWidth(), fbHeight = view.pixelHeight();
    if (!gl.ready || fbWidth <= 0 || fbHeight <= 0) return;

    // Taken before the first bind below; each path from here has to reach the restore at the end.
    SavedState saved(gl.major >= 3);
    glBindFramebuffer(GL_FRAMEBUFFER, view.defaultFramebuffer());
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    if (saved.es3) {
        // A sampler object left on unit 0 would override the texture's own filters, and a bound
        // unpack buffer would turn the upload pointer into an offset.
        glBindSampler(0, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glDisable(GL_RASTERIZER_DISCARD);
    }
    if (upload) {
        // The image's rows are packed: with an alignment of 8, a row of 3 pixels would be read as
        // 16 bytes instead of 12.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload->width, upload->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     upload->rgba.empty() ? nullptr : upload->rgba.data());
        // The size is kept so that later draws without an upload place the same quad.
        gl.width = upload->width;
        gl.height = upload->height;
    }
    // False before the first upload and after an empty image; the state is still restored.
    if (gl.width > 0 && gl.height > 0) {
        const float x1 = x0 + float(gl.width), y1 = y0 + float(gl.height);
        // Pixels to clip space, with y flipped because pixel rows go down and GL's go up: in a
        // height of 800, y 0 gives 1 and y 600 gives -0.5.
        auto nx = [&](float x) { return x / float(fbWidth) * 2 - 1; };
        auto ny = [&](float y) { return 1 - y / float(fbHeight) * 2; };
        // Triangle strip order: top left, top right, bottom left, bottom right. Texture row 0 is
        // the first row uploaded, the image's top, so v grows downwards.
        const GLfloat quad[] = {nx(x0), ny(y0), 0, 0, nx(x1), ny(y0), 1, 0,
                                nx(x0), ny(y1), 0, 1, nx(x1), ny(y1), 1, 1};
        if (saved.es3) glBindVertexArray(gl.vao);
        glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        // Position and texture coordinates alternate, four floats per corner; the pointers are
        // offsets into the buffer bound above.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                              reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glUseProgram(gl.program);
        glUniform1i(glGetUniformLocation(gl.program, "u_tex"), 0);
        glViewport(0, 0, fbWidth, fbHeight);
        // The frame may have left channels masked or tests enabled, which would hide parts of the
        // overlay.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (blend) {
            glEnable(GL_BLEND);
            // The colours already carry their alpha, so the source factor is one. A dimming pixel
            // 0, 0, 0, 102 over a frame value of 200 gives 200 * 153 / 255 = 120.
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glBlendEquation(GL_FUNC_ADD);
        } else {
            glDisable(GL_BLEND);
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    saved.restore();
}

void GlOverlayQuad::release() {
    GL& gl = *m_pGL;
    if (gl.program) glDeleteProgram(gl.program);
    if (gl.texture) glDeleteTextures(1, &gl.texture);
    if (gl.buffer) glDeleteBuffers(1, &gl.buffer);
    // Non-zero only where version 3 made it, so ES 2 never reaches the call.
    if (gl.vao) glDeleteVertexArrays(1, &gl.vao);
    // Clears ready, failed and the texture size together, so that prepare can build everything
    // again.
    gl = GL{};
}

} // namespace orva::host
