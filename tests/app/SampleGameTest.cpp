#include "core/quarnRuntime.h"
#include "host/Touch.h"
#include "support/EngineHost.h"
#include "support/HeadlessGL.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace orva;
using orva::test::EngineHost;
using orva::test::Rgba;

namespace {

Rgba pixelAt(EngineHost& host, int x, int y) {
    std::vector<uint8_t> shot = host.view().snapshot();
    const size_t at = (size_t(y) * size_t(host.view().pixelWidth()) + size_t(x)) * 4;
    return {shot[at], shot[at + 1], shot[at + 2], shot[at + 3]};
}

bool near(const Rgba& a, const Rgba& b, int tolerance = 3) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[size_t(i)]) - int(b[size_t(i)])) > tolerance) return false;
    return true;
}

void tap(EngineHost& host, float x, float y, uintptr_t finger) {
    host.runtime().touchesBegan({{finger, x, y, host::Touch::Began}});
    host.runtime().touchesEnded({{finger, x, y, host::Touch::Ended}});
}

// The game's script and its card faces, as the package holds them.
std::map<std::string, std::string> gameFiles(bool withFaces = true) {
    std::map<std::string, std::string> files = {{"game/index.js", test::sourceFile("package/game/index.js")}};
    for (int i = 0; withFaces && i < 6; ++i) {
        const std::string name = "game/cards/face" + std::to_string(i) + ".png";
        files[name] = test::sourceFile("package/" + name);
    }
    return files;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

Rect rectOf(EngineHost& host, const std::string& expression) {
    Rect r;
    std::istringstream in(
        host.eval("(function (r) { return r ? [r.x, r.y, r.w, r.h].join(' ') : ''; })(" + expression + ")"));
    in >> r.x >> r.y >> r.w >> r.h;
    return r;
}

// The pixels of a rectangle of the screen, as the snapshot holds them.
std::vector<Rgba> pixelsIn(EngineHost& host, const Rect& r) {
    std::vector<uint8_t> shot = host.view().snapshot();
    std::vector<Rgba> out;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const size_t at = (size_t(y) * size_t(host.view().pixelWidth()) + size_t(x)) * 4;
            out.push_back({shot[at], shot[at + 1], shot[at + 2], shot[at + 3]});
        }
    return out;
}

int countNear(const std::vector<Rgba>& pixels, const Rgba& colour) {
    int n = 0;
    for (const Rgba& p : pixels)
        n += near(p, colour, 2);
    return n;
}

class SampleGameTest : public ::testing::TestWithParam<int> {};

} // namespace

// At 640x360 card 0's centre is (206, 94); its face is a red diamond, its back a rose centre.
TEST_P(SampleGameTest, ATapFlipsACardAndTheScreenShowsItsFace) {
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.widthPoints = 640;
    o.heightPoints = 360;
    o.files = gameFiles(false);
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("pairs: 12 cards"));
    // Without its PNG files the game draws its faces as shapes.
    EXPECT_TRUE(host.log().contains("pairs: no card face cards/face0.png in the package"));
    const Rgba table{21, 101, 52, 255}, back{214, 86, 96, 255}, diamond{220, 30, 40, 255};
    EXPECT_TRUE(host.runUntil([&] { return near(pixelAt(host, 206, 94), back); }));
    EXPECT_TRUE(near(pixelAt(host, 4, 200), table));

    // In thread mode 2 the script's frames run at their own pace: wait for what is drawn.
    tap(host, 206, 94, 1);
    EXPECT_TRUE(host.runUntil([&] { return near(pixelAt(host, 206, 94), diamond); }));
    // Card 9 holds the other diamond: the pair stays face up, also after a mismatch's delay.
    tap(host, 282, 300, 2);
    EXPECT_TRUE(host.runUntil([&] { return near(pixelAt(host, 282, 300), diamond); }));
    const int tapped = std::stoi(host.eval("sampleGame.state().frame"));
    for (int tries = 0; tries < 100 && std::stoi(host.eval("sampleGame.state().frame")) <= tapped + 60;
         ++tries)
        host.runFrames(10);
    ASSERT_GT(std::stoi(host.eval("sampleGame.state().frame")), tapped + 60);
    host.runFrames(2);
    EXPECT_TRUE(near(pixelAt(host, 206, 94), diamond));
    EXPECT_TRUE(near(pixelAt(host, 282, 300), diamond));
}

// The faces come from the package's PNG files through quarnImage; the title and the score are
// text bitmaps of the text canvas.
TEST_P(SampleGameTest, ShowsCardFacesFromItsPngFilesAndItsTitleAndScoreAsText) {
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.widthPoints = 640;
    o.heightPoints = 360;
    o.files = gameFiles();
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("pairs: 12 cards"));
    ASSERT_TRUE(host.runUntil([&] { return host.eval("sampleGame.faceImagesReady()") == "6"; }));
    ASSERT_TRUE(host.runUntil([&] { return host.eval("sampleGame.textReady()") == "true"; }));
    host.runFrames(4);
    EXPECT_FALSE(host.log().contains("pairs: drawing stopped"));

    // The title: white letters with a dark stroke, centred at the top.
    const Rect title = rectOf(host, "sampleGame.layout().title");
    ASSERT_GT(title.w, 20);
    EXPECT_NEAR(title.x + title.w / 2, 320, 1);
    const std::vector<Rgba> titlePixels = pixelsIn(host, title);
    EXPECT_GT(countNear(titlePixels, {255, 255, 255, 255}), 30);
    EXPECT_GT(countNear(titlePixels, {10, 50, 25, 255}), 30);
    // The score: yellow letters on the table.
    const Rect score = rectOf(host, "sampleGame.layout().score");
    ASSERT_GT(score.w, 20);
    const std::vector<Rgba> scoreBefore = pixelsIn(host, score);
    EXPECT_GT(countNear(scoreBefore, {255, 224, 96, 255}), 30);
    EXPECT_GT(countNear(scoreBefore, {21, 101, 52, 255}), 30);

    // Card 0 turned over shows its PNG face: the red diamond, and the red frame that only the
    // file has.
    const std::string frame =
        host.eval("(function () { var L = sampleGame.layout(), c = L.cards[0]; "
                  "return (c.x + L.inset + Math.round((c.w - 2 * L.inset) * 8 / 120)) + ' ' + c.cy; })()");
    int fx = 0, fy = 0;
    std::istringstream(frame) >> fx >> fy;
    ASSERT_GT(fx, 0);
    tap(host, 206, 94, 1);
    // The frame near the card's edge shows once the card has turned all the way.
    const Rgba diamond{220, 30, 40, 255};
    EXPECT_TRUE(host.runUntil([&] { return near(pixelAt(host, fx, fy), diamond); }));
    EXPECT_TRUE(near(pixelAt(host, 206, 94), diamond));

    // A pair found: the score's text changes.
    tap(host, 282, 300, 2);
    ASSERT_TRUE(host.runUntil([&] { return host.eval("sampleGame.state().score") == "1"; }));
    const Rect scoreAfter = rectOf(host, "sampleGame.layout().score");
    EXPECT_TRUE(host.runUntil([&] { return pixelsIn(host, scoreAfter) != scoreBefore; }));
    EXPECT_GT(countNear(pixelsIn(host, scoreAfter), {255, 224, 96, 255}), 30);
}

// The page's query and fragment are not part of its folder, whatever they hold.
TEST_P(SampleGameTest, FindsItsCardFacesWhenThePageUrlsQueryHoldsASlash) {
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = gameFiles();
    o.url = "game/index.js?music=sfx/a.wav#seat/2";
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("pairs: 12 cards"));
    ASSERT_TRUE(host.runUntil([&] { return host.eval("sampleGame.faceImagesReady()") == "6"; }));
    EXPECT_FALSE(host.log().contains("pairs: no card face"));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, SampleGameTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
