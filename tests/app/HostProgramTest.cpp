/*
 * Launches the host program with varied options and judges it by exit status and captured output.
 * The fixture gives each test its own temporary package, whose script logs an "entry" line on
 * loading and "five frames" on its fifth draw call, so finding or missing those lines tells how
 * far the game got. Tests change the package or the options, then append the folder arguments.
 * Where a test launches the program more than once, what one run stores is there for the next.
 */
#include "resource/JCImageIO.h"
#include "support/HostProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>

using orva::test::ProgramRun;
using orva::test::runHostProgram;
using orva::test::TempDir;

namespace {

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        orva::test::writeStartScripts(package);
        package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
        package.write("game/index.js",
                      "var n = 0; quarn.setOnDraw(function () { if (++n == 5) console.log('five frames'); });"
                      "console.log('entry ' + quarn.presetUrl);");
    }
    // The leading space lets this be appended straight to other options. Cache and data share one
    // folder, which outlives a single run, so a consent given in one run is found by the next
    // within the same test.
    std::string folders() const {
        return " --package " + package.path() + " --cache " + caches.path() + " --data " + caches.path();
    }

    TempDir package, caches;
};

} // namespace

TEST_F(HostProgramTest, RunsTheGameInTheModeConfigIniChoosesAndExitsAfterTheFrames) {
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        package.write("config.ini", std::string("ThreadMode=") + mode + "\norientation=24\n");
        // Frames to spare: the script thread may start late on a busy machine.
        const ProgramRun run = runHostProgram("--frames 240" + folders());
        EXPECT_EQ(run.status, 0) << run.output;
        // Mode "1" must be reported as "single" and "2" as "double".
        EXPECT_NE(
            run.output.find(std::string(">>>>>>Thread Mode = ") + (mode[0] == '1' ? "single" : "double")),
            std::string::npos);
        EXPECT_NE(run.output.find("entry game/index.js"), std::string::npos) << run.output;
        // The script logs this only when its counter equals 5, so it proves that draw calls kept
        // coming after the entry script ran.
        EXPECT_NE(run.output.find("five frames"), std::string::npos) << run.output;
    }
}

TEST_F(HostProgramTest, HandsTheUrlOptionToTheLoaderAndWritesAScreenshot) {
    package.write("other/start.js", "console.log('other entry ' + quarn.presetUrl);");
    const std::string shot = caches.file("shot.png");
    const ProgramRun run =
        runHostProgram("--frames 3 --size 32x16 --scale 2 --url other/start.js --screenshot " + shot + folders());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("other entry other/start.js"), std::string::npos) << run.output;
    const std::string png = caches.read("shot.png");
    int w = 0, h = 0;
    // The decoded pixels are released with std::free. The null check must come before the size
    // checks, since w and h mean nothing if decoding failed.
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        orva::loadPngFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), w, h), &std::free);
    ASSERT_NE(pixels, nullptr);
    // The image is the size times the scale: 32x16 at 2 gives 64x32.
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
}

TEST_F(HostProgramTest, RefusesBadOptions) {
    // Each string is a whole command line, passed without the package folders. "--package" and
    // "--photos" stand alone to test a missing value.
    for (const char* args :
         {"--frames -1", "--game-frames 0", "--size 0x10", "--scale 0", "--bogus", "--package", "--consent maybe",
          "--network sideways", "--purchase maybe", "--photos", "--photos ../x.png"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runHostProgram(args).status, 2);
    }
}

TEST_F(HostProgramTest, ConsentIsAskedOnceAndRefusingEndsTheProgramBeforeTheGame) {
    // The order of the three runs matters: a refusal is not remembered, so the second run still
    // asks, while its agreement silences the third.
    const ProgramRun refused = runHostProgram("--frames 30 --consent refuse" + folders());
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("[dialog] privacy"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("entry "), std::string::npos) << refused.output;

    const ProgramRun agreed = runHostProgram("--frames 30" + folders());
    EXPECT_EQ(agreed.status, 0) << agreed.output;
    EXPECT_NE(agreed.output.find("[dialog] privacy"), std::string::npos);
    EXPECT_NE(agreed.output.find("entry game/index.js"), std::string::npos) << agreed.output;

    // Remembered: no dialog, so no answer is needed any more.
    const ProgramRun again = runHostProgram("--frames 30 --consent refuse" + folders());
    EXPECT_EQ(again.output.find("[dialog]"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("entry game/index.js"), std::string::npos) << again.output;
}

TEST_F(HostProgramTest, WithoutNetworkTheAlertShowsAndTheGameWaits) {
    const ProgramRun run = runHostProgram("--frames 20 --network down" + folders());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[alert] No network: "), std::string::npos) << run.output;
    // The program still exits normally once its frames are spent, but the entry script must not
    // have run.
    EXPECT_EQ(run.output.find("entry "), std::string::npos) << run.output;
}
