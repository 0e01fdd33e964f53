/*
 * Draws a graph overlay with raw GL ES calls on top of a finished frame. drawAll records the size
 * and time of the pass, saves the GL state, draws the backdrop and reference lines, hands this
 * renderer to JCPerfHUD::drawSeries, then restores the state. The draw2D calls turn graph pixels
 * into device coordinates and send them through drawVertices, each draw using the next buffer of a
 * ring. They rely on what drawAll sets up first: the pass size, the bound program and the enabled
 * attribute 0. Buffers and program are made on first use and last until release.
 */
#include "render/JCPerfDataRender.h"

#include "core/JCLog.h"
#include "core/JCTime.h"
#include "render/JCGpuProgram.h"
#include "render/JCGpuProgramTemplate.h"
#include "render/JCOrvaGL.h"
#include "render/JCPerfHUD.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace orva {

namespace {

// Positions arrive already in device coordinates, so no matrix is applied. The attribute and
// gl_FragColor style of GLSL is accepted by both ES 2 and ES 3 contexts.
const char* kVertexText = "\nattribute vec3 g_Position;\nvoid main(){\n    gl_Position = vec4(g_Position.x, "
                          "g_Position.y, g_Position.z, 1.0);\n}";
const char* kFragmentText =
    "\nprecision mediump float;\nuniform vec4 color;\nvoid main(){\n    gl_FragColor = color;\n}";

// Everything drawAll changes, as the game left it.
struct SavedState {
    // On ES 2, which has a single framebuffer binding, this field holds it and readFramebuffer
    // stays unused.
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint program = 0;
    GLint arrayBuffer = 0;
    GLint elementBuffer = 0;
    GLint vertexArray = 0;
    GLint viewport[4] = {};
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
    GLint blendEquationRgb = 0, blendEquationAlpha = 0;
    GLboolean blend = 0, cullFace = 0, depthTest = 0, scissorTest = 0;
    GLboolean colourMask[4] = {};
    // Vertex attribute 0 of the vertex array the overlay draws with (0).
    GLint attribEnabled = 0, attribSize = 4, attribType = GL_FLOAT, attribNormalized = 0, attribStride = 0;
    GLint attribBuffer = 0, attribDivisor = 0, attribInteger = 0;
    // A byte offset when attribBuffer is nonzero, otherwise an address in client memory. It
    // therefore only makes sense when put back together with that buffer binding.
    void* attribPointer = nullptr;
};

void setEnabled(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

// Makes no GL objects: the ring starts as 20 zero names, which nextBuffer fills in when a draw
// first needs one.
JCPerfDataRender::JCPerfDataRender()
    : m_vBuffers(kRingSize, 0), m_strVertexText(kVertexText), m_strFragmentText(kFragmentText) {}

JCPerfDataRender::~JCPerfDataRender() {
    // Only the program: the frame driver goes at process end, and the ring with the context.
    m_pProgramTemplate.reset();
}

// Needs the GL context current, since it deletes buffer names. The vector keeps its 20 slots,
// zeroed, so nextBuffer can generate into it again, and clearing m_bProgramFailed lets
// buildProgram try once more.
void JCPerfDataRender::release() {
    if (m_bBuffersCreated) {
        glDeleteBuffers(GLsizei(m_vBuffers.size()), m_vBuffers.data());
        std::fill(m_vBuffers.begin(), m_vBuffers.end(), 0u);
        m_bBuffersCreated = 0;
    }
    m_nNextBuffer = 0;
    m_pProgramTemplate.reset();
    m_nProgram = 0;
    m_nColourLocation = -1;
    m_bProgramFailed = false;
}

bool JCPerfDataRender::buildProgram() {
    if (m_nProgram) return true;
    // A program that did not build stays unbuilt until release: no retry every frame.
    if (m_bProgramFailed) return false;
    m_pProgramTemplate = std::make_unique<JCGpuProgramTemplate>(m_strVertexText, m_strFragmentText,
                                                                std::vector<std::string>{"g_Position"});
    m_nProgram = m_pProgramTemplate->getInst("")->getProgram();
    if (!m_nProgram) {
        m_pProgramTemplate.reset();
        m_bProgramFailed = true;
        return false;
    }
    // A uniform's location belongs to one linked program, so it is looked up again after each
    // build. GL gives -1 for a name it can't find and ignores writes to that location.
    m_nColourLocation = glGetUniformLocation(m_nProgram, "color");
    return true;
}

// Hands out buffers in turn, index 19 wrapping to 0, so a buffer is rewritten only after the 19
// others have been used. This makes it less likely that an upload waits for the GPU to finish an
// earlier draw. Returns 0 if GL gave no name, which callers must check.
uint32_t JCPerfDataRender::nextBuffer() {
    if (!m_bBuffersCreated) {
        glGenBuffers(GLsizei(m_vBuffers.size()), m_vBuffers.data());
        for (uint32_t name : m_vBuffers) {
            if (!name) continue;
            glBindBuffer(GL_ARRAY_BUFFER, name);
            // Storage is allocated once at full size, because the later glBufferSubData uploads
            // can't grow it.
            glBufferData(GL_ARRAY_BUFFER, m_nBufferSize, nullptr, GL_DYNAMIC_DRAW);
        }
        m_bBuffersCreated = 1;
    }
    const uint32_t name = m_vBuffers[size_t(m_nNextBuffer)];
    m_nNextBuffer = (m_nNextBuffer + 1) % kRingSize;
    return name;
}

// The colour is packed as 0xAARRGGBB: 0x66000000 becomes black with alpha 102 / 255 = 0.4.
// glUniform4f writes to the program in use, so m_nProgram must be bound.
void JCPerfDataRender::setColour(uint32_t colour) {
    glUniform4f(m_nColourLocation, float((colour >> 16) & 0xFF) / 255.0f,
                float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f,
                float(colour >> 24) / 255.0f);
}

void JCPerfDataRender::drawVertices(uint32_t buffer, uint32_t mode, const float* vertices, int32_t count) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Two floats make 8 bytes a vertex, so the default 10240 bytes hold 1280 vertices, above the
    // 1000 that either staging array can supply. The data is copied here, so the caller may reuse
    // its array at once.
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count) * 8, vertices);
    // The attribute remembers whichever buffer is bound to GL_ARRAY_BUFFER at this call, so the
    // bind above has to come first. The shader's missing z component reads as 0.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(mode, 0, count);
    ++m_nDrawCalls;
}

void JCPerfDataRender::draw2DRect(uint32_t colour, float x, float y, float width, float height) {
    const uint32_t buffer = nextBuffer();
    if (!buffer) {
        LOGE("JCPerfDataRender::draw2DRect error, createvbo error!");
        return;
    }
    const float left = float(m_nGraphLeft), top = float(m_nGraphTop);
    auto vx = [&](float px) { return 2.0f * (px + left) / m_fWidth - 1.0f; };
    // Device y grows upwards while y here grows downwards, hence the subtraction. With a height of
    // 1000 and top 100, py 0 gives 1 - 200 / 1000 = 0.8.
    auto vy = [&](float py) { return 1.0f - 2.0f * (py + top) / m_fHeight; };
    const float corners[8] = {vx(x),         vy(y),          vx(x + width), vy(y),
                              vx(x + width), vy(y + height), vx(x),         vy(y + height)};
    setColour(colour);
    drawVertices(buffer, GL_TRIANGLE_FAN, corners, 4);
}

float JCPerfDataRender::mapX(float px) const {
    return 2.0f * (px + float(m_nGraphLeft)) / m_fWidth - 1.0f;
}

// Measures py up from the graph's bottom edge, unlike draw2DRect. With a height of 1000, top 100
// and graph height 400, py 0 gives 1 - 1000 / 1000 = 0 and py 400 gives 0.8.
float JCPerfDataRender::mapY(float py) const {
    return 1.0f - 2.0f * (float(m_nGraphTop) + float(m_nGraphHeight) - py) / m_fHeight;
}

void JCPerfDataRender::draw2DLines(const float* points, int32_t count, uint32_t colour) {
    if (!points || count < 2) return;
    // 1000 points of two floats exactly fill m_aLineVertices; points beyond that are dropped from
    // the end.
    count = std::min(count, kMaxLinePoints);
    const uint32_t buffer = nextBuffer();
    if (!buffer) {
        LOGE("JCPerfDataRender::draw2DLines error, createvbo error!");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        m_aLineVertices[2 * i] = mapX(points[2 * i]);
        m_aLineVertices[2 * i + 1] = mapY(points[2 * i + 1]);
    }
    setColour(colour);
    drawVertices(buffer, GL_LINE_STRIP, m_aLineVertices, count);
}

// Appends two triangles sharing the diagonal from (x0, y0) to (x1, y1). r_pending counts vertices,
// not floats, and the caller must leave room for six more. A range of 50 to 50.2 is widened to
// 49.2 to 50.2, and one with upper below lower is replaced in the same way.
void JCPerfDataRender::barQuad(float left, float width, float lower, float upper, int32_t& r_pending) {
    if (upper - lower < 1.0f) lower = upper - 1.0f; // at least one pixel, hanging from the top
    const float x0 = mapX(left), x1 = mapX(left + width), y0 = mapY(lower), y1 = mapY(upper);
    const float quad[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    std::copy(quad, quad + 12, m_aBarVertices + 2 * r_pending);
    r_pending += 6;
}

// Draws two quads for each entry inside the time window that ends at the frame time, collecting
// them in m_aBarVertices so that many bars share one draw call. Fewer than two entries draw
// nothing, and only the first 100 are considered.
void JCPerfDataRender::draw2DBars(const PerfBarEntry* entries, int32_t count, uint32_t colour, float scale) {
    if (!entries || count < 2) return;
    count = std::min(count, kMaxBarEntries);
    const double from = m_dFrameTime - perfBarData::kTimeLineMs;
    const float graphWidth = float(m_nGraphWidth);
    const float barWidth = graphWidth / 239.99951f;
    bool coloured = false;
    int32_t pending = 0;
    // Sends the collected quads and empties the array. The colour is a uniform that stays set in
    // the program, so only the first successful flush of a call sets it. Without a buffer the
    // pending quads are dropped, which keeps the array from overrunning.
    auto flush = [&] {
        if (pending == 0) return;
        const uint32_t buffer = nextBuffer();
        if (buffer) {
            if (!coloured) setColour(colour);
            coloured = true;
            drawVertices(buffer, GL_TRIANGLES, m_aBarVertices, pending);
        }
        pending = 0;
    };
    for (int32_t i = 0; i < count; ++i) {
        const PerfBarEntry& e = entries[i];
        // Written as a negated comparison so that a NaN time is skipped as well as one before the
        // window.
        if (!(e.m_dTime >= from)) continue;
        // The second quad is built from the following entry; the last entry stands in for its own
        // successor, which makes the time gap zero.
        const PerfBarEntry& f = i + 1 < count ? entries[i + 1] : e;
        // The subtraction is done in double and only the small result becomes a float, since a
        // large tick count would lose precision as a float. An entry at the window's start lands
        // at 0, one at the frame time at graphWidth.
        const float left = float((e.m_dTime - from) * graphWidth / perfBarData::kTimeLineMs);
        for (int bar = 0; bar < 2; ++bar) {
            const int32_t before = pending;
            if (bar == 0)
                barQuad(left, barWidth, e.m_fOffset * scale, (e.m_fOffset + e.m_fLength) * scale, pending);
            else
                barQuad(left, barWidth, (f.m_fOffset + float(f.m_dTime - e.m_dTime)) * scale,
                        (f.m_fOffset + f.m_fLength + 16.6667f) * scale, pending);
            // Vertex counts go up in sixes, so this first holds at before = 990, when the new quad
            // has brought pending to 996 of 1000. The maximum of 100 entries gives 1200 vertices,
            // so it can flush once here and again after the loop.
            if (before >= kMaxBarVertices - 12) flush();
        }
    }
    flush();
}

void JCPerfDataRender::drawAll(const JCOrvaGL& gl) {
    // Reset ahead of the early returns, so a pass that draws nothing reports 0 calls.
    m_nDrawCalls = 0;
    const int32_t width = gl.mainContextWidth(), height = gl.mainContextHeight();
    if (width <= 0 || height <= 0) return;
    m_fWidth = float(width);
    m_fHeight = float(height);
    m_dFrameTime = getTickCountMs();
    // Building changes no binding; a program that does not build draws nothing and touches
    // no state.
    if (!buildProgram()) return;
    // Vertex arrays, separate draw and read framebuffers, attribute divisors and integer
    // attributes are core only from ES 3, so the calls for them are skipped below that.
    const bool es3 = gl.esVersion() >= 30;

    SavedState s;
    if (es3) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    } else {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    }
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    // This binding belongs to the vertex array, so it must be read while the game's array is still
    // bound.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    if (es3) glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);
    s.blend = glIsEnabled(GL_BLEND);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
    // Attribute 0 is state of the vertex array: read (and later restore) it on the array the
    // overlay draws with, not on the game's, or the default array would keep the overlay's.
    if (es3) glBindVertexArray(0);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.attribEnabled);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &s.attribSize);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &s.attribType);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &s.attribNormalized);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &s.attribStride);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &s.attribBuffer);
    glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &s.attribPointer);
    if (es3) {
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &s.attribDivisor);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &s.attribInteger);
    }

    // Into the view's own framebuffer, whatever the game left bound.
    glBindFramebuffer(es3 ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER, gl.defaultFramebuffer());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // The game's scissor box could otherwise clip the overlay.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width, height);
    glUseProgram(m_nProgram);
    glEnableVertexAttribArray(0);
    // A nonzero divisor left by instanced drawing would stop the position from advancing per
    // vertex.
    if (es3) glVertexAttribDivisor(0, 0);

    const float graphWidth = float(m_nGraphWidth);
    // With the depth test off, later draws cover earlier ones, so the translucent backdrop goes
    // first, then the reference lines, then the series.
    draw2DRect(0x66000000, 0, 0, graphWidth, float(m_nGraphHeight));
    const float s0 = JCPerfHUD::overlayScale();
    const struct {
        float height;
        uint32_t colour;
    } references[] = {{0, 0xFF336633},       {10 * s0, 0x55FFFF00}, {16 * s0, 0x55FF0000},
                      {33 * s0, 0x55FFFF00}, {50 * s0, 0x550000FF}, {100 * s0, 0x550000FF},
                      {167 * s0, 0x550000FF}};
    for (const auto& r : references) {
        const float line[4] = {0, r.height, graphWidth, r.height};
        draw2DLines(line, 2, r.colour);
    }
    JCPerfHUD::drawSeries(*this);

    glUseProgram(GLuint(s.program));
    // The pointer calls below capture this binding, so attribute 0's own buffer is bound here; the
    // game's general array buffer binding comes back further down.
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.attribBuffer));
    if (es3 && s.attribInteger)
        glVertexAttribIPointer(0, s.attribSize, GLenum(s.attribType), s.attribStride, s.attribPointer);
    else
        glVertexAttribPointer(0, s.attribSize, GLenum(s.attribType), GLboolean(s.attribNormalized),
                              s.attribStride, s.attribPointer);
    if (es3) glVertexAttribDivisor(0, GLuint(s.attribDivisor));
    if (s.attribEnabled)
        glEnableVertexAttribArray(0);
    else
        glDisableVertexAttribArray(0);
    // Follows the attribute 0 restore, which had to land on array 0, and precedes the element
    // buffer bind, which has to land on the game's array.
    if (es3) glBindVertexArray(GLuint(s.vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.arrayBuffer));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(s.elementBuffer));
    glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
    glBlendEquationSeparate(GLenum(s.blendEquationRgb), GLenum(s.blendEquationAlpha));
    glBlendFuncSeparate(GLenum(s.blendSrcRgb), GLenum(s.blendDstRgb), GLenum(s.blendSrcAlpha),
                        GLenum(s.blendDstAlpha));
    setEnabled(GL_BLEND, s.blend);
    setEnabled(GL_CULL_FACE, s.cullFace);
    setEnabled(GL_DEPTH_TEST, s.depthTest);
    setEnabled(GL_SCISSOR_TEST, s.scissorTest);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (es3) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(s.readFramebuffer));
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(s.drawFramebuffer));
    }
}

} // namespace orva
