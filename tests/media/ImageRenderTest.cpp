// Images reaching the screen by id on a real headless GL context: uploads restore the pixels
// a record had freed (after an upload, command 66 or the idle release) from its file, in both
// thread modes; sub-uploads, the premultiply command and uploads of ids without a record.
#include "ImageFixtures.h"

#include "host/test/CapturingSystemLog.h"
#include "media/JCImage.h"
#include "render/RenderFixture.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "resource/JCImageIO.h"
#include "support/TempDir.h"

#include <cstdio>

namespace orva::test {
namespace {

// From the image's top row: red, green / blue, white (alpha 255, 128, 255, 64).
const Bytes kCard = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 64};

class ImageRender : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        f = std::make_unique<RenderFixture>(GetParam());
        QUARN_REQUIRE_GL(f->m_gl);
        m_res.addAllowedRoot(m_dir.path());
    }
    void TearDown() override { f.reset(); }

    // A record that has never held pixels: its first upload loads them from the file.
    std::shared_ptr<JCImage> recordFromFile(const std::string& name, const Bytes& bytes, bool raw,
                                            int32_t width = 0, int32_t height = 0) {
        const std::string path = m_dir.file(name);
        EXPECT_TRUE(writeBinFile(path.c_str(), bytes.data(), bytes.size()));
        auto image = std::make_shared<JCImage>();
        image->setManagers(&m_res, &f->m_images);
        if (raw) {
            BitmapData size;
            size.m_nWidth = width;
            size.m_nHeight = height;
            image->takeBitmapData(std::move(size));
        }
        image->setSource(raw ? path : "file://" + path, raw);
        return image;
    }
    void enter(int32_t id, const std::shared_ptr<JCImage>& image) {
        std::vector<uint8_t> encoder = Stream().encoder();
        f->m_frames.setImageToRender(f->m_images, id, image.get(), encoder.data(), encoder.size());
    }
    // A new texture each time (id 5 deleted and made again), so every frame tests its own upload.
    void drawImage(int32_t id, bool premultiplyFirst = false) {
        Stream s;
        quadSetup(s);
        if (premultiplyFirst) s.c(setImagePremultiplyAlpha, {id, 1});
        s.c(deleteTexture, {5}).c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
        s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
        s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
        s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
        s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, id});
        s.c(uniform1i, {1, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
        f->runFrame(s);
    }
    // The image's top row is uploaded first, so it shows at the bottom of the screen.
    void expectCard(const char* when) {
        EXPECT_EQ(f->m_gl.pixel(10, 54), (Rgba{255, 0, 0, 255})) << when;
        EXPECT_EQ(f->m_gl.pixel(54, 54), (Rgba{0, 255, 0, 128})) << when;
        EXPECT_EQ(f->m_gl.pixel(10, 10), (Rgba{0, 0, 255, 255})) << when;
        EXPECT_EQ(f->m_gl.pixel(54, 10), (Rgba{255, 255, 255, 64})) << when;
    }

    std::unique_ptr<RenderFixture> f;
    TempDir m_dir;
    JCFileResManager m_res{nullptr};
    host::CapturingSystemLog m_log;
};

TEST_P(ImageRender, ATextureFromAnImageIdMatchesItsPixelsAfterEveryRelease) {
    struct Source {
        const char* name;
        Bytes bytes;
        bool raw;
    };
    const Source sources[] = {
        {"card.png", pngRgba(2, 2, kCard), false},
        {"card.QuilletImg", kCard, true},
    };
    int32_t id = 3;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::shared_ptr<JCImage> image = recordFromFile(source.name, source.bytes, source.raw, 2, 2);
        enter(id, image);
        drawImage(id);
        ASSERT_EQ(f->m_images.getImage(id), image.get());
        expectCard("first upload, loaded from the file");
        EXPECT_EQ(image->pixels(), nullptr); // freed after the upload

        drawImage(id);
        expectCard("after the upload freed them");

        // Command 66 from the script frees them too.
        image->gpuRestoreRes();
        ASSERT_NE(image->pixels(), nullptr);
        f->runFrame(Stream().c(releaseImageBitmap, {id}));
        EXPECT_EQ(image->pixels(), nullptr);
        drawImage(id);
        expectCard("after command 66");

        // And the idle release of the manager.
        image->gpuRestoreRes();
        f->m_images.setReleaseSpaceTime(-1);
        f->m_images.update(60);
        EXPECT_EQ(image->pixels(), nullptr);
        f->m_images.setReleaseSpaceTime(20000);
        drawImage(id);
        expectCard("after the idle release");
        ++id;
    }
}

TEST_P(ImageRender, PremultiplyCommandAppliesToTheNextRestoredCopy) {
    std::shared_ptr<JCImage> image = recordFromFile("alpha.png", pngRgba(2, 2, kCard), false);
    enter(2, image);
    drawImage(2, true);
    EXPECT_TRUE(image->getPremultiplyAlpha());
    // Green at alpha 128 and white at 64, multiplied through.
    const Rgba green = f->m_gl.pixel(54, 54), white = f->m_gl.pixel(54, 10);
    EXPECT_EQ((std::array<uint8_t, 3>{green[0], green[1], green[2]}), (std::array<uint8_t, 3>{0, 128, 0}));
    EXPECT_EQ((std::array<uint8_t, 3>{white[0], white[1], white[2]}), (std::array<uint8_t, 3>{64, 64, 64}));
    drawImage(2); // restored again: premultiplied once, not twice
    const Rgba again = f->m_gl.pixel(54, 54);
    EXPECT_EQ(again[1], 128);
}

TEST_P(ImageRender, SubUploadPlacesTheImageAtItsOffset) {
    std::shared_ptr<JCImage> image = recordFromFile("sub.png", pngRgba(2, 2, kCard), false);
    enter(1, image);
    const std::vector<uint8_t> grey(4 * 4 * 4, 90);
    Stream s;
    quadSetup(s);
    s.c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
    s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE})
        .blob(grey.data(), int32_t(grey.size()));
    s.c(texSubImage2D, {GL_TEXTURE_2D, 0, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1});
    s.c(uniform1i, {1, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
    f->runFrame(s);
    // Texels (2..3, 0..1) hold the image: the lower right quarter of the screen.
    EXPECT_EQ(f->m_gl.pixel(40, 60), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f->m_gl.pixel(60, 60), (Rgba{0, 255, 0, 128}));
    EXPECT_EQ(f->m_gl.pixel(40, 36), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(f->m_gl.pixel(10, 60), (Rgba{90, 90, 90, 90}));
    EXPECT_EQ(f->m_gl.pixel(60, 10), (Rgba{90, 90, 90, 90}));
    EXPECT_EQ(image->pixels(), nullptr);
}

TEST_P(ImageRender, UploadsOfMissingImagesAndLostFilesAreSkipped) {
    f->runFrame(Stream()
                    .c(createTexture, {5})
                    .c(bindTexture, {GL_TEXTURE_2D, 5})
                    .c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 9})
                    .c(texSubImage2D, {GL_TEXTURE_2D, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, -4}));
    EXPECT_TRUE(m_log.contains("JCOrvaGLDispatch::_orvaGL_texImage2D image error"));
    EXPECT_TRUE(m_log.contains("JCOrvaGLDispatch::_orvaGL_texSubImage2D image error"));
    // A record whose file went away: the restore fails, the upload is skipped, drawing goes on.
    std::shared_ptr<JCImage> image = recordFromFile("gone.png", pngRgba(2, 2, kCard), false);
    enter(0, image);
    drawImage(0);
    expectCard("before the file went");
    std::remove(m_dir.file("gone.png").c_str());
    m_log.clear();
    drawImage(0);
    EXPECT_TRUE(m_log.contains("JCImage::gpuRestoreRes load file error url="));
    EXPECT_EQ(image->pixels(), nullptr);
    f->greenFrame();
    EXPECT_EQ(f->m_gl.pixel(32, 32), kGreen);
}

TEST_P(ImageRender, DecodersTakeTheContextsLargestTextureAsTheirSideLimit) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    EXPECT_EQ(maxImageSide(), largest);
}

// Restores within the decoded-image budget: one past it fails and draws nothing, while the
// images already in memory still draw; an upload, command 66 or a record going gives its share
// back, and the refused image then draws.
TEST_P(ImageRender, RestoresPastTheBudgetFailWhileTheOthersStillDraw) {
    const uint64_t budget = ImagePixelCharge::budget();
    ImagePixelCharge::setBudget(ImagePixelCharge::charged() + 2 * 16);
    std::shared_ptr<JCImage> a = recordFromFile("a.png", pngRgba(2, 2, kCard), false);
    std::shared_ptr<JCImage> b = recordFromFile("b.QuilletImg", kCard, true, 2, 2);
    std::shared_ptr<JCImage> c = recordFromFile("c.png", pngRgba(2, 2, kCard), false);
    auto d = std::make_shared<JCImage>();
    enter(1, a);
    enter(2, b);
    enter(3, c);
    ASSERT_TRUE(a->gpuRestoreRes());
    ASSERT_TRUE(b->gpuRestoreRes());
    EXPECT_FALSE(c->gpuRestoreRes());
    EXPECT_TRUE(m_log.contains("over their memory budget"));
    EXPECT_EQ(c->pixels(), nullptr);
    m_log.clear();
    drawImage(3);
    EXPECT_EQ(f->m_gl.pixel(10, 54), (Rgba{0, 0, 0, 255}));
    drawImage(1);
    expectCard("the first image, in memory before the budget ran out");
    // Its upload freed its pixels: the third fits now, and the first comes back after it.
    drawImage(3);
    expectCard("the refused image once the budget came back");
    drawImage(1);
    expectCard("the first image restored again");
    // The raw image still holds its share: command 66 gives it back.
    ASSERT_TRUE(a->gpuRestoreRes());
    EXPECT_FALSE(c->gpuRestoreRes());
    f->runFrame(Stream().c(releaseImageBitmap, {2}));
    EXPECT_TRUE(c->gpuRestoreRes());
    a.reset();
    f->m_images.removeImage(1);
    drawImage(2);
    expectCard("the raw image after the first record went");
    f->m_images.removeImage(2);
    f->m_images.removeImage(3);
    b.reset();
    c.reset();
    EXPECT_EQ(ImagePixelCharge::charged() + 2 * 16, ImagePixelCharge::budget());
    ImagePixelCharge::setBudget(budget);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, ImageRender, ::testing::Values(1, 2),
                         [](const auto& p) { return "Mode" + std::to_string(p.param); });

} // namespace
} // namespace orva::test
