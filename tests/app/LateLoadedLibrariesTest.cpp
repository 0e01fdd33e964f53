// The late-loaded libraries' rules in the host program, each case with a broken copy (a file too
// short to be a library) of one library first on the library path, in both thread modes: a
// library whose absence turns a feature off says so in one log line and the game goes on; one
// the program cannot work without stops it right after its first game frame, naming it, with
// the dynamic loader's status.
#if QUARN_DELAY_LOAD

#include "support/HostProgramRun.h"
#include "support/ScriptText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using orva::test::countOf;
using orva::test::LiveHostProgram;
using orva::test::TempDir;

namespace {

// Draws from its second frame on; `failing` runs at the start, and its failure event sets
// `failed`, after which the next frame says the game goes on.
std::string game(const std::string& failing) {
    return "var enc = new Int32Array(64), encF = new Float32Array(enc.buffer); enc[0] = 1;"
           "var encRef = webglPlus.createArrayBufferRef(enc.buffer, 1, false, 0);"
           "orvagl.setRootCommandEncoder(encRef.id);"
           "var failed = false, told = false;" +
           failing +
           "var calls = 0;"
           "quarn.setOnDraw(function () {"
           "  orvagl.setMainContextSize(64, 32);"
           "  if (failed && !told) { told = true; console.log('the game goes on'); }"
           "  if (++calls < 2) return;"
           "  var at = enc[0];"
           "  enc[at] = 150; encF[at + 1] = 0.2; encF[at + 2] = 0.4; encF[at + 3] = 0.6; encF[at + 4] = 1;"
           "  enc[at + 5] = 149; enc[at + 6] = 0x4000;"
           "  enc[0] = at + 7;"
           "});";
}

class LateLoadedLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        orva::test::writeStartScripts(package);
        package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
    }
    // The program on the game, with the broken copy of `soname` first on the library path.
    std::unique_ptr<LiveHostProgram> start(const char* mode, const char* soname, const std::string& failing) {
        package.write("config.ini", std::string("ThreadMode=") + mode + "\norientation=24\n");
        package.write("game/index.js", game(failing));
        libraries.write(soname, "x");
        LiveHostProgram::Options options;
        options.environment = {"LD_LIBRARY_PATH=" + libraries.path()};
        return std::make_unique<LiveHostProgram>(
            std::vector<std::string>{"--frames", "1000000", "--size", "64x32", "--package", package.path(),
                                     "--cache", caches.path(), "--data", caches.path()},
            options);
    }

    TempDir package, caches, libraries;
};

} // namespace

TEST_F(LateLoadedLibrariesTest, AFeaturesMissingLibraryTurnsItOffWithOneLineAndTheGameGoesOn) {
    struct Case {
        const char* soname;
        const char* failing; // script whose failure event sets `failed`
        const char* line;
    };
    const Case cases[] = {
        {"libcurl.so.4",
         "var request = new XMLHttpRequest();"
         "request.onerror = function () { console.log('request failed'); failed = true; };"
         "request.open('GET', 'http://127.0.0.1:9/deck.json'); request.send();",
         "network is off: can't load library libcurl.so.4: "},
        {"libavformat.so.59",
         "var copy = quarnConfig.getStoragePath() + 'clip.mp4'; fs_writeFileSync(copy, 'not a video');"
         "var clip = new QuarnVideo(); clip.addEvent('error');"
         "clip._setDispatchEventFunc(function (name) { console.log('video ' + name); failed = true; });"
         "clip.src = 'file://' + copy;",
         "video is off: can't load library libavformat.so.59: "},
    };
    for (const Case& c : cases)
        for (const char* mode : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.soname) + ", thread mode " + mode);
            auto program = start(mode, c.soname, c.failing);
            ASSERT_TRUE(program->waitFor("the game goes on")) << program->output();
            const std::string& out = program->output();
            EXPECT_EQ(countOf(out, c.line), 1u) << out;
            EXPECT_NE(out.find(std::string(c.line) + libraries.file(c.soname) + ": file too short"),
                      std::string::npos)
                << out;
            EXPECT_LT(out.find(c.line), out.find("the game goes on")) << out;
        }
}

TEST_F(LateLoadedLibrariesTest, ARequiredLibraryMissingStopsTheProgramRightAfterTheFirstGameFrameNamingIt) {
    // libwebsockets: nothing calls it before the game opens a socket.
    const char* soname = "libwebsockets.so.17";
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(std::string("thread mode ") + mode);
        auto program = start(mode, soname, "");
        EXPECT_EQ(program->waitForExit(), 127) << program->output();
        const std::string& out = program->output();
        const size_t shown = out.find("first game frame shown");
        const size_t stop = out.find(std::string("quarn: can't load library ") + soname + ": " +
                                     libraries.file(soname) + ": file too short");
        ASSERT_NE(shown, std::string::npos) << out;
        ASSERT_NE(stop, std::string::npos) << out;
        EXPECT_LT(shown, stop) << out;
    }
}

TEST_F(LateLoadedLibrariesTest, LibrariesListsWhatTheBuildWroteOfThem) {
    LiveHostProgram program({"--libraries"});
    EXPECT_EQ(program.waitForExit(), 0) << program.output();
    std::ifstream file(std::string(QUARN_BINARY_DIR) + "/late-loaded-libraries.txt");
    const std::string listing{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(program.output(), listing);
    for (const char* line :
         {"libcurl.so.4          local   network is off", "libwebsockets.so.17   global  the program stops",
          "libavformat.so.59     local   video is off", "libasound.so.2        global  device sound is off"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

#endif
