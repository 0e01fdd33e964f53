// The road a game's picture takes: a stream written into an ArrayBuffer by script, registered
// through webglPlus and orvagl, submitted each frame and drawn by the frame driver.
#include "RenderFixture.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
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

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptStreamTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
