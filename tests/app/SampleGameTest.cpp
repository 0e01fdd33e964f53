#include "core/quarnRuntime.h"
#include "host/Touch.h"
#include "support/EngineHost.h"
#include "support/HeadlessGL.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

class SampleGameTest : public ::testing::TestWithParam<int> {};

} // namespace

// At 640x360 card 0's centre is (206, 94); its face is a red diamond, its back a rose centre.
TEST_P(SampleGameTest, ATapFlipsACardAndTheScreenShowsItsFace) {
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.widthPoints = 640;
    o.heightPoints = 360;
    o.files = {{"game/index.js", test::sourceFile("package/game/index.js")}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("pairs: 12 cards"));
    host.runFrames(4);
    const Rgba table{21, 101, 52, 255}, back{214, 86, 96, 255}, diamond{220, 30, 40, 255};
    EXPECT_TRUE(near(pixelAt(host, 4, 200), table));
    EXPECT_TRUE(near(pixelAt(host, 206, 94), back));

    tap(host, 206, 94, 1);
    host.runFrames(14);
    EXPECT_TRUE(near(pixelAt(host, 206, 94), diamond));
    // Card 9 holds the other diamond: the pair stays face up.
    tap(host, 282, 300, 2);
    host.runFrames(60);
    EXPECT_TRUE(near(pixelAt(host, 206, 94), diamond));
    EXPECT_TRUE(near(pixelAt(host, 282, 300), diamond));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, SampleGameTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
