// The host program's "first game frame shown": logged once, for the first presented frame that
// carries the game's own drawing (commands from its script), never for the blank frames before
// the script draws nor for frames of native commands only; in both thread modes.
#include "support/HostProgramRun.h"
#include "support/ScriptText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using orva::test::countOf;
using orva::test::ProgramRun;
using orva::test::runHostProgram;
using orva::test::TempDir;

namespace {

// Each draw handler call asks for the view's size again: in thread mode 2 a native command in the
// frame's buffer (no script words). From the sixth call on (if drawFrom is 6) the game also
// clears to its colour and reads the frame back; the pixels come back to a callback.
std::string game(int drawFrom) {
    return "var enc = new Int32Array(64), encF = new Float32Array(enc.buffer); enc[0] = 1;"
           "var encRef = webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0);"
           "orvagl.setRootCommandEncoder(encRef.id);"
           "var back = new _callbackFuncObj(7);"
           "back.addCallbackFunc(0, function (px) {"
           "  console.log('game pixel ' + Array.prototype.slice.call(new Uint8Array(px, 0, 4)).join()); });"
           "var calls = 0;"
           "quarn.setOnDraw(function () {"
           "  orvagl.setMainContextSize(64, 32);"
           "  if (calls == 4) console.log('draw handler called 5 times');"
           "  if (++calls != " +
           std::to_string(drawFrom) +
           ") return;"
           "  console.log('game draws now');"
           "  var at = enc[0];"
           "  enc[at] = 150; encF[at + 1] = 0.2; encF[at + 2] = 0.4; encF[at + 3] = 0.6; encF[at + 4] = 1;"
           "  enc[at + 5] = 149; enc[at + 6] = 0x4000;"
           "  enc.set([270, 0, 0, 64, 32, 0x1908, 0x1401, 7, 0], at + 7);"
           "  enc[0] = at + 16;"
           "});";
}

class FirstGameFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        orva::test::writeStartScripts(package);
        package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
    }
    ProgramRun run(const char* mode, const std::string& gameScript, const std::string& frames) {
        package.write("config.ini", std::string("ThreadMode=") + mode + "\norientation=24\n");
        package.write("game/index.js", gameScript);
        return runHostProgram(frames + " --size 64x32 --package " + package.path() + " --cache " +
                              caches.path() + " --data " + caches.path());
    }

    TempDir package, caches;
};

} // namespace

TEST_F(FirstGameFrameTest, IsLoggedOnceForTheFirstFrameWithTheScriptsDrawingInBothModes) {
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        // Frames to spare: the script thread may start late on a busy machine.
        const ProgramRun r = run(mode, game(6), "--frames 240");
        EXPECT_EQ(r.status, 0) << r.output;
        const size_t blank = r.output.find("first frame shown");
        const size_t draws = r.output.find("game draws now");
        const size_t marker = r.output.find("first game frame shown");
        ASSERT_NE(blank, std::string::npos) << r.output;
        ASSERT_NE(draws, std::string::npos) << r.output;
        ASSERT_NE(marker, std::string::npos) << r.output;
        // The blank frame comes first; the marker only after the script has drawn, and once.
        EXPECT_LT(blank, draws) << r.output;
        EXPECT_LT(draws, marker) << r.output;
        EXPECT_EQ(countOf(r.output, "first game frame shown"), 1u) << r.output;
        // What that frame read back is the game's colour.
        EXPECT_NE(r.output.find("game pixel 51,102,153,255"), std::string::npos) << r.output;
    }
}

TEST_F(FirstGameFrameTest, IsNotLoggedWhileTheScriptDrawsNothingOrOnlyNativeCommandsGoOut) {
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        const ProgramRun r = run(mode, game(1000000), "--frames 240");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("first frame shown"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("draw handler called 5 times"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("first game frame shown"), std::string::npos) << r.output;
    }
}

TEST_F(FirstGameFrameTest, GameFramesEndsTheProgramAfterThatManyFramesWithTheGamesDrawing) {
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        const ProgramRun r = run(mode, game(3), "--game-frames 1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("game draws now"), std::string::npos) << r.output;
        EXPECT_EQ(countOf(r.output, "first game frame shown"), 1u) << r.output;
    }
}
