// The render command stream is written by the game script: the GL thread decodes whatever its
// encoder ArrayBuffer holds. Byte 0 of the input holds the options, the rest is the encoder
// as the script hands it over (word 0 = the write cursor W in words, then command words, so a
// lying cursor is fuzzed too). The encoder's bytes are also registered as shared ArrayBuffers
// (1: a command stream, 2: data, 3: the bytes past the root's W words as a second command
// stream), so nested replays, uniform uploads and register loads and stores reach real
// memory; images 1 and 2 hold real records. Each input runs on a fresh render layer and a GL
// context put back to its initial state, so a finding replays alone. A campaign may pin the
// GL option with QUARN_FUZZ_RENDER_GL=noop or =real (the no-op wrapper runs many
// times faster); a finding so made replays with its options byte's bit 0 set to match.
#include "NoopOrvaGL.h"

#include "host/GLView.h"
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "media/JCImageManager.h"
#include "render/JCFrameCommandBuffers.h"
#include "render/JCOrvaGL.h"
#include "render/JCPerfHUD.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"
#include "support/RenderFrames.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orva;

// The options byte.
constexpr uint8_t kNoopGL = 1 << 0;      // the do-nothing wrapper instead of the headless context
constexpr uint8_t kThreadMode2 = 1 << 1; // submit, swap and render instead of dispatching now
constexpr uint8_t kAliasRoot = 1 << 2;   // buffers 1 and 2 are the root encoder's own bytes
constexpr uint8_t kDeleteImage = 1 << 3; // image 2's deletion posted as a native command
constexpr uint8_t kHandOver = 1 << 4;    // image 2 handed over as the loader does
constexpr uint8_t kTwoFrames = 1 << 5;   // the same encoder again in a second frame
constexpr uint8_t kES2 = 1 << 6;         // an ES 2 context instead of ES 3

constexpr int kViewSize = 64;
// Small, so a draw costs little on the software rasteriser even under the sanitizers.
constexpr uint64_t kMaxDrawInvocations = 4096;
// A frame of pure decoding (no-op GL) takes microseconds for an input of some kilobytes; one
// taking a second has found work out of proportion to its stream. On the software
// rasteriser under the sanitizers each draw may also compile a shader variant (tens of
// milliseconds), so real GL frames get more room.
constexpr double kMaxNoopFrameSeconds = 1.0;
constexpr double kMaxGLFrameSeconds = 8.0;

host::GLView* view(bool es2) {
    // Made once and kept for the process: a context costs far more than an input.
    static host::GLView* s_views[2] = {};
    static bool s_tried[2] = {};
    host::GLView*& slot = s_views[es2 ? 1 : 0];
    if (!s_tried[es2 ? 1 : 0]) {
        s_tried[es2 ? 1 : 0] = true;
        host::GLViewConfig config;
        config.widthPoints = kViewSize;
        config.heightPoints = kViewSize;
        config.forceES2 = es2;
        std::string error;
        slot = host::createHeadlessGLView(config, &error).release();
        if (!slot)
            std::fprintf(stderr, "render_fuzz: no GL context (%s), GL inputs run without GL\n",
                         error.c_str());
    }
    return slot;
}

// Puts the context back to its initial state; the wrapper has already deleted its objects.
void resetGLState(host::GLView& v, bool es3) {
    glUseProgram(0);
    if (es3) glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, v.defaultFramebuffer());
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (es3) {
        for (GLenum target : {GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GL_PIXEL_PACK_BUFFER,
                              GL_PIXEL_UNPACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER, GL_UNIFORM_BUFFER})
            glBindBuffer(target, 0);
    }
    // The default textures keep what was uploaded to them: empty every level again.
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (GLint unit = 0; unit < units && unit < 32; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    for (GLint level = 0; level < 15; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
            glTexImage2D(face, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP}) {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
        if (!es3) continue;
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 1000);
        glTexParameterf(target, GL_TEXTURE_MIN_LOD, -1000.0f);
        glTexParameterf(target, GL_TEXTURE_MAX_LOD, 1000.0f);
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    }
    GLint attribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
    for (GLint i = 0; i < attribs; ++i) {
        glDisableVertexAttribArray(GLuint(i));
        glVertexAttribPointer(GLuint(i), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glVertexAttrib4f(GLuint(i), 0, 0, 0, 1);
        if (es3) glVertexAttribDivisor(GLuint(i), 0);
    }
    for (GLenum capability :
         {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
          GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST})
        glDisable(capability);
    if (es3) {
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        glDisable(GL_RASTERIZER_DISCARD);
    }
    glEnable(GL_DITHER);
    glBlendColor(0, 0, 0, 0);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glClearColor(0, 0, 0, 0);
    glClearDepthf(1);
    glClearStencil(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDepthRangef(0, 1);
    glFrontFace(GL_CCW);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE);
    if (es3) glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_DONT_CARE);
    glLineWidth(1);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPolygonOffset(0, 0);
    glSampleCoverage(1, GL_FALSE);
    glScissor(0, 0, v.pixelWidth(), v.pixelHeight());
    glViewport(0, 0, v.pixelWidth(), v.pixelHeight());
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilMask(~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The engine's messages are still formatted, but not written: a bad stream logs on most
// inputs, and the writes would cost more than the decoding.
class QuietLog final : public host::SystemLog {
public:
    QuietLog() : m_pPrevious(host::platform().log) { host::platform().log = this; }
    ~QuietLog() override { host::platform().log = m_pPrevious; }
    void write(std::string_view) override {}

private:
    host::SystemLog* m_pPrevious;
};

JCImage* makeImage(int32_t width, int32_t height, uint8_t seed) {
    BitmapData bitmap;
    if (bitmap.resize(width, height, 32, BitmapData::TYPE_PNG))
        for (uint64_t i = 0; i < bitmap.byteLength(); ++i)
            bitmap.m_pImageData[i] = uint8_t(seed + i * 37);
    auto* image = new JCImage();
    image->takeBitmapData(std::move(bitmap));
    return image;
}

// The render layer wired as the frame driver wires it, made afresh for each input.
struct Layer {
    Layer(int32_t threadMode, bool noop, uint32_t defaultFramebuffer) : m_frames(threadMode) {
        m_webgl.init(threadMode);
        JCScreenGeometry screen;
        screen.width = kViewSize;
        screen.height = kViewSize;
        JCArrayBufferManager* table = m_webgl.table(JCWebGLPlus::RenderTable);
        if (noop)
            m_pOrva =
                std::make_unique<fuzz::NoopOrvaGL>(kViewSize, kViewSize, table, &m_images, nullptr, nullptr,
                                                   &m_registers, &m_webgl, defaultFramebuffer, screen);
        else
            m_pOrva = std::make_unique<JCOrvaGL>(kViewSize, kViewSize, table, &m_images, nullptr, nullptr,
                                                 &m_registers, &m_webgl, defaultFramebuffer, screen);
        m_pOrva->setMaxDrawInvocations(kMaxDrawInvocations);
        m_webgl.bindUniformSetters(m_pOrva.get());
    }
    ~Layer() {
        m_pOrva->releaseAllGLObjects();
        m_images.clearAllImages();
    }

    int32_t mode() const { return m_frames.threadMode(); }
    int32_t share(std::vector<uint8_t>& bytes, int32_t type) {
        return test::shareScriptBuffer(m_webgl, mode(), bytes, type, m_vSyncIds);
    }
    void runFrame(std::vector<uint8_t>& encoder) {
        test::runScriptFrame(m_webgl, m_frames, m_vSyncIds, encoder);
    }

    JCWebGLPlus m_webgl;
    JCImageManager m_images;
    JCRegister m_registers{32};
    JCFrameCommandBuffers m_frames;
    std::unique_ptr<JCOrvaGL> m_pOrva;
    std::vector<int32_t> m_vSyncIds;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* s_pPinnedGL = std::getenv("QUARN_FUZZ_RENDER_GL");
    uint8_t options = data[0];
    if (s_pPinnedGL && std::strcmp(s_pPinnedGL, "noop") == 0) options |= kNoopGL;
    if (s_pPinnedGL && std::strcmp(s_pPinnedGL, "real") == 0) options &= uint8_t(~kNoopGL);
    const bool es2 = (options & kES2) != 0;
    host::GLView* v = (options & kNoopGL) ? view(false) : view(es2);
    const bool noop = (options & kNoopGL) || !v;
    const QuietLog quiet;
    // The no-op wrapper still reads the context's limits when it is made.
    if (v) v->makeCurrent();
    if (!noop) resetGLState(*v, v->glesMajorVersion() >= 3);
    JCPerfHUD::init();

    // Exactly the input's bytes, so a read past them is caught.
    const std::vector<uint8_t> original(data + 1, data + size);
    std::vector<uint8_t> encoder = original;
    std::vector<uint8_t> commands = original;
    std::vector<uint8_t>& shared = (options & kAliasRoot) ? encoder : commands;
    int32_t w = 0;
    if (original.size() >= 4) std::memcpy(&w, original.data(), 4);
    const size_t rootBytes = w > 0 ? std::min(size_t(w) * 4, original.size()) : original.size();
    std::vector<uint8_t> tail(original.begin() + std::ptrdiff_t(rootBytes), original.end());

    Layer layer((options & kThreadMode2) ? 2 : 1, noop, v ? v->defaultFramebuffer() : 0);
    layer.share(shared, 1);
    layer.share(shared, 0);
    layer.share(tail, 1);
    layer.m_images.setImage(1, makeImage(2, 2, 11));
    JCImage* second = makeImage(3, 1, 97);
    if (options & kHandOver)
        layer.m_frames.setImageToRender(layer.m_images, 2, second, encoder.data(), encoder.size());
    else
        layer.m_images.setImage(2, second);
    if (options & kDeleteImage) layer.m_frames.postDeleteImage(2);

    const double bound = noop ? kMaxNoopFrameSeconds : kMaxGLFrameSeconds;
    const int frames = (options & kTwoFrames) ? 2 : 1;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame > 0) {
            // In place: buffers 1 and 2 may be views of these very bytes.
            std::copy(original.begin(), original.end(), encoder.begin());
            layer.m_images.update(60);
        }
        const auto start = std::chrono::steady_clock::now();
        layer.runFrame(encoder);
        // GL may still be drawing what the frame asked for.
        if (!noop) glFinish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > bound) {
            std::fprintf(stderr,
                         "render_fuzz: frame %d took %.2f s (bound %.1f s), options 0x%02x, %zu bytes\n",
                         frame, seconds, bound, options, size - 1);
            std::abort();
        }
    }
    return 0;
}
