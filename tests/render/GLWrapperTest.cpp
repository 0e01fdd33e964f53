// The GL wrapper's own rules over plain GL: ids and names, the default framebuffer, draw
// guards, pixel store, zero-filled allocations, the screen transform and read-back.
#include "RenderFixture.h"

namespace orva::test {
namespace {

// Each test gets its own RenderFixture in mode 1. It drives the wrapper through gl and then reads
// real GL state with plain gl calls, so the checks see what reached GL and not what the wrapper
// believes it sent.
class GLWrapper : public testing::Test {
protected:
    void SetUp() override {
        f = std::make_unique<RenderFixture>(1);
        QUARN_REQUIRE_GL(f->m_gl);
        gl = f->m_orva.get();
    }
    // Meant for names that hold a single integer. glGetIntegerv writes as many values as the name
    // has, so asking for GL_VIEWPORT here would write four ints over v; the tests use an array of
    // four for those. An unknown name leaves v at 0.
    static GLint intParam(GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    }
    std::unique_ptr<RenderFixture> f;
    // Borrowed from f, so it is valid just as long as f is.
    JCOrvaGL* gl = nullptr;
};

TEST_F(GLWrapper, IdsMapToNamesAndDeletesClearThem) {
    gl->createTexture(10);
    // The table is indexed by id, so id 10 needs entries 0 to 10, eleven in all. The ids skipped
    // on the way, such as 3, have name 0.
    EXPECT_EQ(gl->idTableSize(), 11u);
    EXPECT_EQ(gl->glName(3), 0u);
    const GLuint name = gl->glName(10);
    EXPECT_NE(name, 0u);
    gl->bindTexture(GL_TEXTURE_2D, 10);
    EXPECT_EQ(GLuint(intParam(GL_TEXTURE_BINDING_2D)), name);
    gl->deleteTexture(10);
    // The deleted id must resolve to name 0, which unbinds. Passing the old GL name on would show
    // up here as a binding other than 0.
    gl->bindTexture(GL_TEXTURE_2D, 10);
    EXPECT_EQ(intParam(GL_TEXTURE_BINDING_2D), 0);
    // Ids above the cap are refused without growing the table.
    gl->createBuffer(0xfffffff0u);
    EXPECT_EQ(gl->idTableSize(), 11u);
}

TEST_F(GLWrapper, FramebufferZeroIsTheHostViewsFramebuffer) {
    gl->createFramebuffer(1);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 1);
    EXPECT_EQ(GLuint(intParam(GL_FRAMEBUFFER_BINDING)), gl->glName(1));
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
    // The view may draw into a framebuffer whose real name is not 0. A script's 0 therefore has to
    // be translated, and passing it straight to GL could miss the view.
    EXPECT_EQ(GLuint(intParam(GL_FRAMEBUFFER_BINDING)), f->m_gl.view().defaultFramebuffer());
}

TEST_F(GLWrapper, ViewportAndScissorAreScaledIntoTheScreen) {
    JCScreenGeometry screen;
    screen.width = 2048;
    screen.height = 1536;
    screen.scaleX = 2;
    screen.scaleY = 2;
    gl->setScreenGeometry(screen);
    gl->setMainContextSize(1024, 768);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
    // With scale 2 the 100 x 50 rectangle becomes 200 x 100. The canvas is 768 x 2 = 1536 high, as
    // tall as the screen, so no vertical shift is added.
    gl->viewport(0, 0, 100, 50);
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ((std::vector<GLint>(v, v + 4)), (std::vector<GLint>{0, 0, 200, 100}));
    // A viewport of zero width is dropped, so the width from the call before, 200, stays in force.
    gl->viewport(0, 0, 0, 50);
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[2], 200);
    // Offset and a main canvas shorter than the screen.
    screen.offsetX = 10;
    screen.offsetY = 6;
    gl->setScreenGeometry(screen);
    gl->setMainContextSize(1024, 700);
    // x is 5 x 2 + 10 = 20 and the size doubles to 40 x 20. GL counts y from the bottom, so the
    // strip below the canvas is added: the screen's 1536 less offset 6 less the canvas's 700 x 2 =
    // 1400 leaves 130, and 3 x 2 + 130 = 136.
    gl->scissor(5, 3, 20, 10);
    glGetIntegerv(GL_SCISSOR_BOX, v);
    EXPECT_EQ((std::vector<GLint>(v, v + 4)), (std::vector<GLint>{20, 6 + (1536 - 6 - 1400), 40, 20}));
    // Another framebuffer takes the rectangle unchanged.
    gl->createFramebuffer(2);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 2);
    gl->viewport(1, 2, 3, 4);
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ((std::vector<GLint>(v, v + 4)), (std::vector<GLint>{1, 2, 3, 4}));
}

TEST_F(GLWrapper, PixelStoreTakesOnlyWhatItSupports) {
    gl->pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Alignment 4 and row length 0 are GL's own defaults, so reading them back shows that neither
    // request got through.
    EXPECT_EQ(intParam(GL_UNPACK_ALIGNMENT), 4);
    gl->pixelStorei(GL_UNPACK_ROW_LENGTH, 4096);
    EXPECT_EQ(intParam(GL_UNPACK_ROW_LENGTH), 0);
    // This setting is held by the wrapper and read back from it. It stays on for the upload below,
    // where a single row looks the same either way up.
    gl->pixelStorei(37440, 1);
    EXPECT_TRUE(gl->flipY());
    // An RGB upload runs with alignment 1 and leaves 4 behind.
    gl->createTexture(1);
    gl->bindTexture(GL_TEXTURE_2D, 1);
    const uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three RGB pixels make a row of 9 bytes, where alignment 4 would count 12 for each row.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb, sizeof rgb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(intParam(GL_UNPACK_ALIGNMENT), 4);
}

TEST_F(GLWrapper, UploadsWithoutPixelsAreZeroFilled) {
    gl->createTexture(1);
    gl->bindTexture(GL_TEXTURE_2D, 1);
    // Plain GL leaves the contents undefined when given no pixels. The first size is 1024 x 1024 x
    // 4 bytes, exactly 4 MiB, and the second goes 4096 bytes beyond it.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1025, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gl->createFramebuffer(2);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 2);
    gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 1, 0);
    // Starts at 9 so that a read which wrote nothing fails the check as well.
    uint8_t px[4] = {9, 9, 9, 9};
    // The last pixel of the last row. Column 1024 exists just in the second, wider allocation, so
    // this also shows that it replaced the first.
    glReadPixels(1024, 1023, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ((std::vector<uint8_t>(px, px + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLWrapper, DrawArraysNeedsAProgramAndABoundBuffer) {
    Stream s;
    quadSetup(s, kQuadVS,
              "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }");
    // The unbind is appended to the setup, so the frame ends with no array buffer bound. The green
    // frame then gives a background on which a magenta draw would show.
    f->runFrame(s.c(bindBuffer, {GL_ARRAY_BUFFER, 0}));
    f->greenFrame();
    // The attribute still reads buffer 4, but with no buffer bound the guard holds.
    f->runFrame(Stream().c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}));
    EXPECT_EQ(f->m_gl.pixel(32, 32), kGreen);
    // A buffer on the element target is enough to satisfy the guard, although drawArrays takes no
    // indices. The attribute remembers its own buffer, so the quad is drawn in magenta.
    f->runFrame(
        Stream().c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 4}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}));
    EXPECT_EQ(f->m_gl.pixel(32, 32), (Rgba{255, 0, 255, 255}));
}

TEST_F(GLWrapper, ReadPixelsAsyncChecksFormatAndTypeAndHandsPixelsOver) {
    f->greenFrame();
    std::vector<uint8_t> got;
    int calls = 0;
    // The pixels come as an rvalue, so the receiver can take the storage by moving it. The last
    // two numbers are the ones given to readPixelsAsync, handed back to tell requests apart.
    gl->setPixelsCallback([&](std::vector<uint8_t>&& pixels, int32_t w, int32_t h, int32_t obj, int32_t fn) {
        got = std::move(pixels);
        ++calls;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(obj, 7);
        EXPECT_EQ(fn, 8);
    });
    // Four requests that must be dropped without a callback: a packed type, a format other than
    // RGB or RGBA, an empty width, and a size of 100000 x 100000 x 4 = 40,000,000,000 bytes, which
    // no 32-bit count can hold.
    gl->readPixelsAsync(0, 0, 2, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 7, 8);
    gl->readPixelsAsync(0, 0, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, 7, 8);
    gl->readPixelsAsync(0, 0, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, 7, 8);
    gl->readPixelsAsync(0, 0, 100000, 100000, GL_RGBA, GL_UNSIGNED_BYTE, 7, 8);
    EXPECT_EQ(calls, 0);
    gl->readPixelsAsync(0, 0, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, 7, 8);
    // In this mode the callback has run by the time readPixelsAsync returns.
    ASSERT_EQ(calls, 1);
    // RGB was asked for, yet two pixels come back as 8 bytes: the result has four bytes a pixel,
    // with alpha 255.
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255}));
}

TEST_F(GLWrapper, CopyTextureFlippedTurnsTheSourceUpsideDown) {
    gl->createTexture(1);
    gl->bindTexture(GL_TEXTURE_2D, 1);
    // Row 0 is red and row 1 is blue.
    const uint8_t rows[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows, 8);
    gl->createTexture(2);
    gl->bindTexture(GL_TEXTURE_2D, 2);
    // Copies texture 1, given last, as 1 x 2 pixels into the texture bound now, which is 2. The
    // destination must be bound before the call.
    gl->copyTextureFlipped(1, 2, 1);
    gl->createFramebuffer(3);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 3);
    gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 2, 0);
    uint8_t out[8] = {};
    glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // Byte 2 is the blue of row 0 and byte 4 the red of row 1, so the two rows have changed
    // places.
    EXPECT_EQ(out[2], 255); // blue first
    EXPECT_EQ(out[4], 255);
    // No texture of that name: the bound one keeps its size and pixels.
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->copyTextureFlipped(2, 2, 99);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 3);
    // Cleared so that bytes left from the first read cannot satisfy the checks again.
    std::memset(out, 0, sizeof out);
    glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[4], 255);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLWrapper, ReleaseAllFreesEveryLiveName) {
    // Objects of every kind share one id space, as glName takes an id and no kind. That is why
    // each object here has an id of its own.
    gl->createTexture(1);
    gl->createBuffer(2);
    gl->createProgram(3);
    gl->createShader(4, GL_VERTEX_SHADER);
    gl->createVertexArray(5);
    gl->createFramebuffer(6);
    gl->createRenderbuffer(7);
    EXPECT_EQ(gl->liveNameCount(), 7u);
    // The GL name is saved before the release, since the id no longer leads to it afterwards.
    const GLuint texture = gl->glName(1);
    gl->releaseAllGLObjects();
    EXPECT_EQ(gl->liveNameCount(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(GLWrapper, GetParameterAndGetStringAnswerNamesGLKnows) {
    std::vector<double> values;
    gl->viewport(1, 2, 30, 40);
    // The result is the number of values written, or -1 for a name GL does not know. The rectangle
    // comes back as it was given, as this fixture has set no scale or offset.
    ASSERT_EQ(gl->getParameter(GL_VIEWPORT, values), 4);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 30, 40}));
    EXPECT_EQ(gl->getParameter(0x12345, values), -1);
    EXPECT_FALSE(gl->getString(GL_VERSION).empty());
    EXPECT_TRUE(gl->getString(0x1234).empty());
}

TEST_F(GLWrapper, ImageUploadConvertsForRgbFormats) {
    // 3 x 1 RGBA image uploaded as GL_RGB: three bytes a pixel, rows not a multiple of 4.
    f->m_images.setImage(2, makeImage(3, 1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    // The last word of texImage2D, 2, is the id of the image set above. Its 12 bytes of RGBA have
    // to become 9 bytes of RGB before GL reads them.
    f->runFrame(Stream()
                    .c(createTexture, {1})
                    .c(bindTexture, {GL_TEXTURE_2D, 1})
                    .c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 2}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(intParam(GL_UNPACK_ALIGNMENT), 4);
    gl->createFramebuffer(3);
    gl->bindFramebuffer(GL_FRAMEBUFFER, 3);
    gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 1, 0);
    uint8_t out[12] = {};
    // Read back as RGBA, where a texture without alpha gives 255. The image's own alphas 40, 80
    // and 120 are therefore gone.
    glReadPixels(0, 0, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 12)),
              (std::vector<uint8_t>{10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 110, 255}));
    gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLWrapper, ActiveInfoAndPrecisionOfAProgram) {
    Stream s;
    // The shader reads uArr[3], the last element, because GL may report an array as no longer than
    // the part in use.
    quadSetup(s, kQuadVS,
              "precision mediump float; uniform vec4 uArr[4]; void main() { gl_FragColor = uArr[3]; }");
    f->runFrame(s);
    // getActiveInfo takes the GL name and not the wrapper's id, hence the lookup. Its third
    // argument picks uniforms when true and attributes when false.
    const GLuint program = gl->glName(1);
    JCShaderActiveInfo info;
    ASSERT_TRUE(gl->getActiveInfo(program, 0, true, &info));
    EXPECT_EQ(info.type, GL_FLOAT_VEC4);
    EXPECT_EQ(info.size, 4);
    // Matches the start of the name, as GL may report an array uniform as uArr[0].
    EXPECT_EQ(info.name.rfind("uArr", 0), 0u);
    ASSERT_TRUE(gl->getActiveInfo(program, 0, false, &info));
    EXPECT_EQ(info.name, "aPos");
    EXPECT_FALSE(gl->getActiveInfo(program, 7, true, &info));
    const JCShaderPrecision p = gl->getShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT);
    EXPECT_GT(p.precision, 0);
}

} // namespace
} // namespace orva::test
