#include "core/JCQuarnRender.h"
#include "core/JCSystemConfig.h"
#include "core/JCTime.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"
#include "support/EngineHost.h"
#include "support/HeadlessGL.h"
#include "support/MainLoopThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orva;

namespace {

// A frame driver of thread mode 2 over a headless context, without a script runtime.
struct DoubleModeDriver {
    DoubleModeDriver() {
        systemConfig().m_nThreadMode = 2;
        webgl.init(2);
        render = std::make_unique<JCQuarnRender>(&webgl, nullptr, 16, 16, gl.view().defaultFramebuffer());
    }
    ~DoubleModeDriver() { render.reset(); }
    test::HeadlessGL gl{16, 16};
    JCWebGLPlus webgl;
    std::unique_ptr<JCQuarnRender> render;
};

} // namespace

TEST(JCQuarnRender, ASynchronousTaskWaitsForTheReadyFrameThenRunsInTheNextRenderFrame) {
    DoubleModeDriver d;
    double frameTime = 0, fps = 0;
    d.render->swapFrame(-1, 0, frameTime, fps); // frame 1 ready
    std::atomic<int> taskRanInFrame{0};
    std::thread js(
        [&] { d.render->runOnRenderThread([&] { taskRanInFrame = int(d.render->getFrameCount()) + 1; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(taskRanInFrame, 0);
    d.render->renderFrame(); // dispatches frame 1; the waiting task is handed over after it
    ASSERT_TRUE(test::waitFor([&] { return d.render->getRenderState() == JCQuarnRender::STATE_TASK; }));
    d.render->renderFrame(); // runs the task (then waits for a frame that does not come)
    js.join();
    EXPECT_EQ(taskRanInFrame, 2);
}

TEST(JCQuarnRender, FramesPerSecondChangesOnlyEveryTenthFrame) {
    DoubleModeDriver d;
    std::vector<double> seen;
    double frameTime = 0, fps = 0;
    for (int i = 0; i < 25; ++i) {
        d.render->swapFrame(-1, 0, frameTime, fps); // the script side hands over each frame
        d.render->renderFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen.push_back(d.render->getFPS());
    }
    for (int i = 0; i < 25; ++i) {
        if ((i + 1) % 10 == 0) continue;
        if (i > 0) {
            EXPECT_EQ(seen[size_t(i)], seen[size_t(i - 1)]) << "frame " << i + 1;
        }
    }
    EXPECT_GT(seen[9], 0.0);
}

TEST(JCQuarnRender, ADisplayFrameWithNothingReadyIsSkipped) {
    DoubleModeDriver d;
    d.render->renderFrame(); // waits briefly, then gives up
    d.render->setPaused(true);
    d.render->renderFrame(); // paused: does not wait at all
    EXPECT_EQ(d.render->getFrameCount(), 0);
    double frameTime = 0, fps = 0;
    d.render->swapFrame(-1, 0, frameTime, fps);
    d.render->renderFrame(); // a ready frame is taken even while paused
    EXPECT_EQ(d.render->getFrameCount(), 1);
    EXPECT_EQ(d.render->getRenderState(), JCQuarnRender::STATE_IDLE);
}

TEST(JCQuarnRender, TheCapabilityProbeReadsTheContextsVersion) {
    DoubleModeDriver d;
    d.render->onGLReady();
    EXPECT_EQ(gGLCaps.load(), 0x20 | 0x40 | 0x10); // an ES 3 context, no PVRTC
}

TEST(JCQuarnRender, PacingModeZeroHoldsTheFrameInterval) {
    test::EngineHost::Options options;
    options.threadMode = 1;
    options.files = {{"game/index.js", "quarn.setOnDraw(function () {});"}};
    test::EngineHost host(options);
    JCSystemConfig& config = systemConfig();
    config.m_nPacingMode = 0; // setLimitFPS(30): fixed interval of 1000 / 30 - 1 ms
    config.m_nPacingIntervalMs = 1000 / 30 - 1;
    host.runFrames(3);
    const double start = getTickCountMs();
    host.runFrames(30);
    const double mean = (getTickCountMs() - start) / 30;
    config.m_nPacingMode = 1;
    config.m_nPacingIntervalMs = 0;
    EXPECT_GT(mean, 28.0);
    EXPECT_LT(mean, 60.0);
}
