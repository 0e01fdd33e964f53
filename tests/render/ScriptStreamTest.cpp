// The road a game's picture takes: a stream written into an ArrayBuffer by script, registered
// through webglPlus and orvagl, submitted each frame and drawn by the frame driver.
#include "RenderFixture.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "support/EngineHost.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <memory>
#include <sstream>

extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

using namespace orva;
using namespace orva::test;

namespace {

// A game whose draw handler copies the given words into its root encoder every frame; its
// ArrayBufferRef is dropped at once or kept in "ref".
std::string gameWriting(const std::vector<int32_t>& words, bool keepRef = false) {
    std::ostringstream js;
    js << "var words = [";
    for (size_t i = 0; i < words.size(); ++i)
        js << (i ? "," : "") << words[i];
    js << "];\n"
          "var buffer = new ArrayBuffer(4 * (words.length + 1));\n"
          "var encoder = new Int32Array(buffer);\n"
          "encoder[0] = 1;\n";
    js << (keepRef
               ? "var ref = webglPlus.createArrayBufferRef(buffer, 1, false, 0);\n"
                 "orvagl.setRootCommandEncoder(ref.id);\n"
               : "orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(buffer, 1, false, 0).id);\n");
    js << "var frames = 0;\n"
          "quarn.setOnDraw(function () {\n"
          "  encoder.set(words, 1); encoder[0] = words.length + 1;\n"
          "  if (++frames == 3) console.log('drawn');\n"
          "});\n";
    return js.str();
}

class ScriptStreamTest : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(ScriptStreamTest, ATexturedQuadFromTheScriptsRootEncoderReachesTheScreen) {
    const Stream s = texturedQuadStream();
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", gameWriting(s.words)}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("drawn"));
    host.runFrames(2);
    std::vector<uint8_t> shot = host.view().snapshot(); // rows top to bottom
    auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * 64 + size_t(x)) * 4;
        return Rgba{shot[i], shot[i + 1], shot[i + 2], shot[i + 3]};
    };
    EXPECT_EQ(at(10, 54), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(54, 54), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(54, 10), (Rgba{255, 255, 255, 255}));
}

TEST_P(ScriptStreamTest, ACollectedRootEncoderIsReportedOnceWithTheFix) {
    // The game keeps its ArrayBuffer but not the ArrayBufferRef registering it.
    const char* warning =
        "the root command encoder's buffer was collected: rendering stops; keep a reference to it";
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", gameWriting(texturedQuadStream().words, true)}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("drawn"));
    EXPECT_EQ(host.log().count(warning), 0u);
    host.eval("ref = null");
    auto done = std::make_shared<std::atomic<bool>>(false);
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS([done] {
        JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
        *done = true;
    });
    ASSERT_TRUE(host.runUntil([&] { return done->load(); }));
    ASSERT_TRUE(host.runUntilLogged(warning));
    // More frames without the encoder: still the one line.
    host.eval("frames = 0");
    ASSERT_TRUE(host.runUntil([&] { return host.log().count("drawn") >= 2; }));
    EXPECT_EQ(host.log().count(warning), 1u);
}

// The script sets the screen scale as the view changes size, in the same frame (in thread mode 2
// the script's thread writes the scale while the renderer takes the view's size): the picture
// shows both, the main canvas (filled red) placed by the new scale into the new screen.
TEST_P(ScriptStreamTest, AScreenScaleSetAsTheViewResizesHoldsWithTheNewSize) {
    Stream s;
    s.c(bindFramebuffer, {GL_FRAMEBUFFER, 0}).c(disable, {GL_SCISSOR_TEST});
    s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}).c(enable, {GL_SCISSOR_TEST});
    s.c(scissor, {0, 0, 64, 64}).c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    s.c(disable, {GL_SCISSOR_TEST});
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", gameWriting(s.words)}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("drawn"));
    struct Step {
        int size; // the view's side in points (and pixels)
        float scale, offsetX, offsetY;
    };
    const Step steps[] = {{96, 0.5f, 8, 4}, {80, 1.25f, 0, 0}, {48, 0.25f, 30, 2}, {64, 1, 0, 0}};
    int n = 0;
    for (const Step& step : steps) {
        const std::string done = "scaled " + std::to_string(++n);
        SCOPED_TRACE(done);
        std::ostringstream js;
        js << "quarnConfig.setScreenScale(" << step.scale << ", " << step.scale << ", " << step.offsetX
           << ", " << step.offsetY << "); console.log('" << done << "');";
        host.runtime().runJS(js.str());
        ASSERT_TRUE(host.view().resize(step.size, step.size));
        ASSERT_TRUE(host.runUntilLogged(done));
        // The canvas (64 x 64) mapped as scissor maps it: x from the offset, y from the top.
        const int side = int(step.scale * 64);
        const int left = int(step.offsetX);
        const int top = int(step.offsetY);
        const auto wrongPixels = [&] {
            const std::vector<uint8_t> shot = host.view().snapshot(); // rows top to bottom
            if (shot.size() != size_t(step.size) * size_t(step.size) * 4) return -1;
            int wrong = 0;
            for (int y = 0; y < step.size; ++y)
                for (int x = 0; x < step.size; ++x) {
                    const bool inside = x >= left && x < left + side && y >= top && y < top + side;
                    const uint8_t* p = shot.data() + (size_t(y) * size_t(step.size) + size_t(x)) * 4;
                    wrong += Rgba{p[0], p[1], p[2], p[3]} != (inside ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255});
                }
            return wrong;
        };
        // A frame drawn at the old scale may still be on screen; a scale written back stays.
        host.runUntil([&] { return wrongPixels() == 0; });
        EXPECT_EQ(wrongPixels(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptStreamTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
