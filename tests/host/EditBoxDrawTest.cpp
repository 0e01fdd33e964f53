#include "host/linux/GlEditBoxPresenter.h"
#include "support/HeadlessGL.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

using namespace orva;
using orva::test::HeadlessGL;
using orva::test::Rgba;

namespace {

// A 200 x 100 point view with the bar along its bottom half.
host::EditBoxScene barScene() {
    host::EditBoxScene s;
    s.shown = true;
    s.bar = {0, 50, 200, 50};
    s.control = {5, 55, 85, 40};
    s.button = {95, 55, 100, 40};
    s.buttonTitle = "done";
    s.buttonColor = {0, 122, 255};
    return s;
}

// Pixels of the image inside a rectangle (points) that pass the test.
template <class Pred>
int countPixels(const host::GlEditBoxPresenter::Image& img, const host::EditBoxRect& r, float scale,
                Pred pred) {
    int n = 0;
    for (int y = int(r.y * scale); y < int((r.y + r.height) * scale) && y < img.height; ++y)
        for (int x = int(r.x * scale); x < int((r.x + r.width) * scale) && x < img.width; ++x) {
            const uint8_t* p = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
            n += pred(p[0], p[1], p[2]) ? 1 : 0;
        }
    return n;
}

bool dark(uint8_t r, uint8_t g, uint8_t b) {
    return r < 90 && g < 90 && b < 90;
}

} // namespace

class EditBoxDrawTest : public ::testing::TestWithParam<bool> {};

TEST_P(EditBoxDrawTest, TheBarIsDrawnOverTheFrameAndTheGLStateIsLeftAsFound) {
    HeadlessGL gl(200, 100, 2.0f, GetParam());
    ASSERT_TRUE(gl.ok()) << gl.error();
    gl.bindDefault();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // The engine's state of the moment, which the bar must not disturb.
    const test::CachedGLState engineState;

    host::GlEditBoxPresenter presenter;
    presenter.update(barScene());
    presenter.draw(gl.view());

    engineState.expectKept();
    glDisable(GL_SCISSOR_TEST);

    // Pixels are at scale 2.
    EXPECT_EQ(gl.pixel(200, 80), (Rgba{255, 0, 0, 255}));      // the game above the bar
    EXPECT_EQ(gl.pixel(184, 104), (Rgba{255, 255, 255, 255})); // the bar between control and button
    EXPECT_EQ(gl.pixel(194, 186), (Rgba{0, 122, 255, 255}));   // the button's corner
    EXPECT_EQ(gl.pixel(100, 180), (Rgba{255, 255, 255, 255})); // inside the empty control
    EXPECT_EQ(gl.pixel(100, 110), (Rgba{0, 122, 255, 255}));   // the control's border

    // Hidden, nothing is drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    host::EditBoxScene hidden = barScene();
    hidden.shown = false;
    presenter.update(hidden);
    presenter.draw(gl.view());
    EXPECT_EQ(gl.pixel(184, 104), (Rgba{255, 0, 0, 255}));
    presenter.releaseGL();
}

INSTANTIATE_TEST_SUITE_P(BothGLVersions, EditBoxDrawTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ES2" : "ES3"; });

TEST(EditBoxCompose, TextPasswordsPlaceholdersAndTheTitleShow) {
    host::GlEditBoxPresenter presenter;
    ASSERT_TRUE(presenter.hasFont());
    const float scale = 2;
    host::EditBoxScene s = barScene();
    const host::EditBoxRect control{s.control.x, s.control.y - s.bar.y, s.control.width, s.control.height};
    const host::EditBoxRect button{s.button.x, s.button.y - s.bar.y, s.button.width, s.button.height};

    auto img = presenter.compose(s, scale);
    EXPECT_EQ(img.width, 400);
    EXPECT_EQ(img.height, 100);
    const int emptyDark = countPixels(img, control, scale, dark);
    EXPECT_EQ(emptyDark, 0);
    // The title is drawn in its light colour over the button.
    EXPECT_GT(
        countPixels(img, button, scale, [](uint8_t r, uint8_t g, uint8_t b) { return r > 150 && b > 200; }),
        20);

    s.text = "Hello 通知";
    img = presenter.compose(s, scale);
    const int textDark = countPixels(img, control, scale, dark);
    EXPECT_GT(textDark, 100);

    s.secure = true;
    const auto secret = presenter.compose(s, scale);
    EXPECT_GT(countPixels(secret, control, scale, dark), 50);
    EXPECT_NE(secret.rgba, img.rgba); // bullets, not the text

    s.secure = false;
    s.text.clear();
    s.placeholder = "nickname";
    img = presenter.compose(s, scale);
    EXPECT_GT(
        countPixels(img, control, scale,
                    [](uint8_t r, uint8_t g, uint8_t b) { return r > 100 && r < 200 && r == g && g == b; }),
        20);
    EXPECT_EQ(countPixels(img, control, scale, dark), 0);

    // A text far wider than the control keeps its end in view, within the control.
    s.placeholder.clear();
    s.text = std::string(400, 'W');
    img = presenter.compose(s, scale);
    EXPECT_GT(countPixels(img, control, scale, dark), 100);
    EXPECT_EQ(countPixels(img, {0, 0, 5, 50}, scale, dark), 0);
    EXPECT_EQ(countPixels(img, button, scale, dark), 0);

    s.multiLine = true;
    s.control.height = 130;
    s.bar.height = 140;
    s.text = "line one\nline two\n" + std::string(300, 'x');
    img = presenter.compose(s, scale);
    EXPECT_EQ(img.height, 280);
    EXPECT_GT(countPixels(img, {5, 5, 85, 130}, scale, dark), 100);
}
