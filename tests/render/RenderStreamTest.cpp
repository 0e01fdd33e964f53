// The render command layer end to end: streams written as the script writes them, decoded
// through either thread mode's road into a headless ES 3 context, pixels read back.
#include "RenderFixture.h"

namespace orva::test {
namespace {

class RenderStream : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        f = std::make_unique<RenderFixture>(GetParam());
        QUARN_REQUIRE_GL(f->m_gl);
    }
    std::unique_ptr<RenderFixture> f;
};

TEST_P(RenderStream, ClearToColourGivesExactPixels) {
    f->runFrame(Stream().c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}));
    EXPECT_EQ(f->m_gl.pixel(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f->m_gl.pixel(63, 63), (Rgba{255, 0, 0, 255}));
    f->runFrame(Stream().c(clearColor, {0.0f, 0.0f, 1.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}));
    EXPECT_EQ(f->m_gl.pixel(31, 17), (Rgba{0, 0, 255, 255}));
}

// The script sets the screen scale while the renderer is inside a frame (from the JS thread in
// thread mode 2; here the frame's own read-back callback does it at that moment): the frame
// keeps the geometry it began with, so its rectangles agree, and the next frame takes the new.
TEST_P(RenderStream, AScreenScaleSetDuringAFrameHoldsFromTheNextFrame) {
    f->m_orva->setPixelsCallback([this](std::vector<uint8_t>&&, int32_t, int32_t, int32_t, int32_t) {
        f->m_orva->setScreenScale(0.5f, 0.5f, 0.0f, 0.0f);
    });
    Stream s;
    s.c(bindFramebuffer, {GL_FRAMEBUFFER, 0}).c(disable, {GL_SCISSOR_TEST});
    s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}).c(enable, {GL_SCISSOR_TEST});
    s.c(scissor, {0, 0, 32, 32}).c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    s.c(readPixelsAsync, {0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1});
    s.c(scissor, {32, 32, 32, 32}).c(clearColor, {0.0f, 1.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    s.c(disable, {GL_SCISSOR_TEST});
    const Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
    // Scale 1 throughout: red bottom-left quarter, green top-right quarter (pixel() counts from
    // the top).
    f->runFrame(s);
    EXPECT_EQ(f->m_gl.pixel(10, 54), red);
    EXPECT_EQ(f->m_gl.pixel(54, 10), kGreen);
    EXPECT_EQ(f->m_gl.pixel(20, 5), black);
    // Scale 0.5 throughout: the main canvas fills the top-left quarter of the screen.
    f->runFrame(s);
    EXPECT_EQ(f->m_gl.pixel(8, 24), red);
    EXPECT_EQ(f->m_gl.pixel(20, 5), kGreen);
    EXPECT_EQ(f->m_gl.pixel(10, 54), black);
    EXPECT_EQ(f->m_gl.pixel(54, 10), black);
}

TEST_P(RenderStream, EmptyEncoderRunsNothingAndKeepsWordZeroAtOne) {
    std::vector<uint8_t> encoder = Stream().encoder();
    f->runFrame(encoder);
    int32_t w;
    std::memcpy(&w, encoder.data(), 4);
    EXPECT_EQ(w, 1);
}

TEST_P(RenderStream, TexturedQuadFromInlinePixels) {
    f->runFrame(texturedQuadStream());
    // pixel() counts from the top: the top row shows the texture's second row.
    EXPECT_EQ(f->m_gl.pixel(10, 54), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f->m_gl.pixel(54, 54), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(f->m_gl.pixel(10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(f->m_gl.pixel(54, 10), (Rgba{255, 255, 255, 255}));
}

TEST_P(RenderStream, TexturedQuadFromImageThenPixelsReleased) {
    // An image handed to the renderer the way JSImage does, uploaded by command 228.
    // gpuRestoreRes of this image brings other pixels back after a release.
    struct Restoring : JCImage {
        bool gpuRestoreRes() override {
            if (!pixels()) takeBitmapData(bitmapOf(1, 1, {200, 100, 50, 255}));
            return true;
        }
    };
    auto* image = new Restoring();
    image->takeBitmapData(bitmapOf(1, 1, {10, 20, 30, 255}));
    std::vector<uint8_t> encoder = Stream().encoder();
    f->m_frames.setImageToRender(f->m_images, 7, image, encoder.data(), encoder.size());
    Stream s;
    quadSetup(s);
    s.c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 7});
    s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
    f->runFrame(s);
    EXPECT_EQ(f->m_gl.pixel(32, 32), (Rgba{10, 20, 30, 255}));
    ASSERT_EQ(f->m_images.getImage(7), image);
    EXPECT_EQ(image->pixels(), nullptr);
    // A second upload restores the pixels first.
    f->runFrame(Stream()
                    .c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 7})
                    .c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}));
    EXPECT_EQ(f->m_gl.pixel(32, 32), (Rgba{200, 100, 50, 255}));
    // Deleting goes through the deferred buffer and the manager's update.
    f->m_frames.postDeleteImage(7);
    f->greenFrame();
    f->m_images.update(1);
    EXPECT_EQ(f->m_images.getImage(7), nullptr);
}

TEST_P(RenderStream, NestedEncoderReplaysEachTimeItIsNamed) {
    Stream inner;
    inner.c(clearColor, {0.0f, 0.0f, 1.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    std::vector<uint8_t> nested = inner.encoder();
    const int32_t id = f->share(nested, 1);
    // Replayed after a red clear in the same frame: blue wins.
    f->runFrame(Stream()
                    .c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f})
                    .c(clear, {GL_COLOR_BUFFER_BIT})
                    .c(runCommandBuffer, {id}));
    EXPECT_EQ(f->m_gl.pixel(5, 5), (Rgba{0, 0, 255, 255}));
    f->greenFrame();
    f->runFrame(Stream().c(runCommandBuffer, {id}));
    EXPECT_EQ(f->m_gl.pixel(5, 5), (Rgba{0, 0, 255, 255}));
    // Rewritten with another word count: the new commands are read.
    Stream longer;
    longer.c(clearColor, {1.0f, 1.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}).c(lineWidth, {1.0f});
    std::vector<uint8_t> rewritten = longer.encoder();
    if (f->mode() == 1) {
        f->m_webgl.table(0)->updateArrayBuffer(id, rewritten.data(), int32_t(rewritten.size()));
    } else {
        f->m_webgl.table(1)->updateArrayBuffer(id, rewritten.data(), int32_t(rewritten.size()));
    }
    f->runFrame(Stream().c(runCommandBuffer, {id}));
    EXPECT_EQ(f->m_gl.pixel(5, 5), (Rgba{255, 255, 0, 255}));
}

TEST_P(RenderStream, FlipYUploadTurnsRowsInACopy) {
    // 1x2 texture: first row red, second row blue. Flipped, the first row is blue.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    Stream inner;
    inner.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE})
        .blob(texels, 8);
    std::vector<uint8_t> nested = inner.encoder();
    const int32_t id = f->share(nested, 1);
    Stream s;
    s.c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5}).c(pixelStorei, {37440, 1});
    s.c(runCommandBuffer, {id}).c(runCommandBuffer, {id}).c(pixelStorei, {37440, 0});
    f->runFrame(s);
    // Replayed twice, still flipped once: the stream's bytes were not turned in place.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f->m_orva->glName(5), 0);
    uint8_t out[8] = {};
    glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_FRAMEBUFFER, f->m_gl.view().defaultFramebuffer());
    glDeleteFramebuffers(1, &fbo);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[4], 255);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(0, std::memcmp(nested.data() + nested.size() - 8, texels, 8));
}

TEST_P(RenderStream, PremultipliedUploadByIdIsEachChannelTimesAlphaOver255RoundedDown) {
    // Every channel and alpha pair (256 x 256, opaque rows among them), and a size that is no
    // multiple of four pixels.
    struct Case {
        int32_t width, height;
    };
    for (const Case& size : {Case{256, 256}, Case{7, 3}}) {
        SCOPED_TRACE(size.width);
        std::vector<uint8_t> rgba(size_t(size.width) * size_t(size.height) * 4);
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                uint8_t* p = &rgba[(size_t(y) * size_t(size.width) + size_t(x)) * 4];
                p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(x * 7 + y), p[3] = uint8_t(y * 37);
                if (size.width == 256) p[3] = uint8_t(y);
            }
        std::vector<uint8_t> encoder = Stream().encoder();
        f->m_frames.setImageToRender(f->m_images, 8, makeImage(size.width, size.height, rgba), encoder.data(),
                                     encoder.size());
        f->runFrame(Stream()
                        .c(setImagePremultiplyAlpha, {8, 1})
                        .c(deleteTexture, {5})
                        .c(createTexture, {5})
                        .c(bindTexture, {GL_TEXTURE_2D, 5})
                        .c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 8}));
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f->m_orva->glName(5), 0);
        std::vector<uint8_t> out(rgba.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, f->m_gl.view().defaultFramebuffer());
        glDeleteFramebuffers(1, &fbo);
        int wrong = 0;
        for (size_t i = 0; i < rgba.size(); ++i) {
            const uint32_t alpha = rgba[i | 3];
            const uint32_t expected = (i & 3) == 3 ? alpha : rgba[i] * alpha / 255;
            if (out[i] != expected && ++wrong <= 5)
                ADD_FAILURE() << "byte " << i << ": " << int(out[i]) << ", expected " << expected;
        }
        EXPECT_EQ(wrong, 0);
        f->m_frames.postDeleteImage(8);
        f->greenFrame();
        f->m_images.update(1);
    }
}

TEST_P(RenderStream, ShaderCompileErrorsAreReportedAndTheFrameGoesOn) {
    Stream s;
    s.c(createShader, {2, GL_FRAGMENT_SHADER}).c(shaderSource, {2}).text("void main() { this is not glsl }");
    s.c(compileShader, {2});
    f->runFrame(s);
    EXPECT_EQ(f->m_orva->getShaderParameter(2, GL_COMPILE_STATUS), GL_FALSE);
    EXPECT_FALSE(f->m_orva->getShaderInfoLog(2).empty());
    EXPECT_EQ(f->m_orva->getShaderSource(2), "void main() { this is not glsl }");
    f->greenFrame();
    EXPECT_EQ(f->m_gl.pixel(1, 1), kGreen);
}

TEST(RenderStreamES2, TexturedQuadAndES3CommandsOnAnES2Context) {
    RenderFixture f(1, 64, true);
    QUARN_REQUIRE_GL(f.m_gl);
    const uint8_t texel[4] = {0, 255, 0, 255};
    Stream s;
    quadSetup(s);
    s.c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE}).blob(texel, 4);
    // The ES 3 commands are called unchecked; GL answers them as it can and the frame goes on.
    s.c(createVertexArray, {6})
        .c(bindVertexArray, {6})
        .c(vertexAttribDivisor, {0, 1})
        .c(bindVertexArray, {0});
    s.c(createTexture, {7})
        .c(bindTexture, {GL_TEXTURE_2D, 7})
        .c(texStorage2D, {GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4});
    s.c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
    f.runFrame(s);
    EXPECT_EQ(f.m_gl.pixel(32, 32), kGreen);
}

TEST(RenderStreamMode2, FrameIsACopyTheScriptCanOverwrite) {
    RenderFixture f(2);
    QUARN_REQUIRE_GL(f.m_gl);
    std::vector<uint8_t> encoder =
        Stream().c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}).encoder();
    f.m_frames.submitFrame(encoder.data(), encoder.size());
    int32_t w0;
    std::memcpy(&w0, encoder.data(), 4);
    EXPECT_EQ(w0, 1);
    // The script writes its next frame while this one waits to be rendered.
    std::fill(encoder.begin() + 4, encoder.end(), 0xff);
    f.m_frames.swapFrame(&f.m_webgl, -1, 0);
    EXPECT_EQ(f.m_frames.frameBuffer().used(), 0u);
    f.m_frames.renderFrame();
    EXPECT_EQ(f.m_gl.pixel(9, 9), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f.m_frames.renderBuffer().used(), 0u);
}

TEST(RenderStreamMode1, MidFrameFlushLeavesTheDeferredCommandsForTheEnd) {
    RenderFixture f(1);
    QUARN_REQUIRE_GL(f.m_gl);
    f.m_images.setImage(3, makeImage(1, 1, {1, 2, 3, 4}));
    f.m_frames.postDeleteImage(3);
    std::vector<uint8_t> encoder = Stream().c(clear, {GL_COLOR_BUFFER_BIT}).encoder();
    f.m_frames.dispatchCmdBuffersNow(encoder.data(), encoder.size(), false);
    f.m_images.update(1);
    EXPECT_NE(f.m_images.getImage(3), nullptr);
    f.m_frames.dispatchCmdBuffersNow(encoder.data(), encoder.size(), true);
    f.m_images.update(1);
    EXPECT_EQ(f.m_images.getImage(3), nullptr);
    EXPECT_EQ(f.m_frames.deferredBuffer().used(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, RenderStream, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

} // namespace
} // namespace orva::test
