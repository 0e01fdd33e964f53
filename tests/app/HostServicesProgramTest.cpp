// The host program's own presenters: the keyboard bar drawn over the game, and a local
// notification that falls due while the program runs.
#include "resource/JCImageIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>

using orva::test::TempDir;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

class HostServicesProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        package.write("scripts/runtimeInit.js", orva::test::sourceFile("package/scripts/runtimeInit.js"));
        package.write("scripts/apploader.js", orva::test::sourceFile("package/scripts/apploader.js"));
        package.write("config.ini",
                      std::string("ThreadMode=") + GetParam() + "\norientation=24\nnotification=1\n");
    }
    // Runs the host program headless on the package, with its stderr captured.
    ProgramRun run(const std::string& args) {
        const std::string command = std::string(QUARN_BINARY_DIR) + "/quarn --headless --package " +
                                    package.path() + " --cache " + caches.path() + " --data " + data.path() +
                                    " " + args + " 2>&1";
        ProgramRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.output.append(buffer, n);
        const int rc = pclose(pipe);
        result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return result;
    }

    TempDir package, caches, data;
};

using Pixel = std::array<int, 3>;

} // namespace

TEST_P(HostServicesProgramTest, TheKeyboardBarIsDrawnOverTheGameAndInTheScreenshot) {
    // The bar comes up on the third frame, holding the box's value.
    package.write("game/index.js", R"(
var box = new QuarnInput();
box.setValue('hello');
var n = 0;
quarn.setOnDraw(function () {
  if (++n == 3) { box.focus(); console.log('focused'); }
});
)");
    const std::string shot = caches.file("shot.png");
    const ProgramRun result = run("--frames 40 --size 200x100 --scale 2 --screenshot " + shot);
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("focused"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[editbox] shown"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("hello"), std::string::npos) << "the text is never logged";

    const std::string png = caches.read("shot.png");
    int w = 0, h = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        orva::loadPngFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), w, h), &std::free);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 200);
    auto at = [&](int x, int y) {
        const uint8_t* p = pixels.get() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return Pixel{p[0], p[1], p[2]};
    };
    // With a window's keyboard (no height) the 50-point bar sits on the view's bottom edge.
    EXPECT_NE(at(200, 40), (Pixel{0, 122, 255}));    // the game, above the bar
    EXPECT_EQ(at(184, 104), (Pixel{255, 255, 255})); // the bar between its field and button
    EXPECT_EQ(at(380, 116), (Pixel{0, 122, 255}));   // the button
    EXPECT_EQ(at(12, 111), (Pixel{0, 122, 255}));    // the field's border
    int dark = 0;                                    // the value's glyphs, inside the field
    for (int y = 112; y < 188; ++y)
        for (int x = 12; x < 178; ++x) {
            const Pixel p = at(x, y);
            dark += p[0] < 90 && p[1] < 90 && p[2] < 90 ? 1 : 0;
        }
    EXPECT_GT(dark, 100);
}

TEST_P(HostServicesProgramTest, ANotificationThatFallsDueIsShownAndTheRestOfTheScheduleStays) {
    package.write("game/index.js", R"(
var n = 0;
quarn.setOnDraw(function () {
  if (++n != 3) return;
  quarnNotify.setOnceNotify(7, 0, 'tick', 'Now', 'Due "at" once');
  quarnNotify.setRepeatNotify(8, 3600000, 2, 'tock', 'Later', 'Tomorrow too');
  console.log('scheduled');
});
)");
    // The due one shows at the next look at the schedule, within a second or so; the
    // program runs at most 60 frames a second, so 300 frames give it a few.
    const ProgramRun result = run("--frames 300");
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("scheduled"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[notification] 7 Now: Due \"at\" once"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("[notification] 8"), std::string::npos) << result.output;

    // What is still scheduled is in the data folder for the next run.
    const nlohmann::json store =
        nlohmann::json::parse(data.read("notifications/local-notifications.json"), nullptr, false);
    ASSERT_TRUE(store.is_object());
    ASSERT_EQ(store["entries"].size(), 1u);
    EXPECT_EQ(store["entries"][0]["id"], 8);
    EXPECT_EQ(store["entries"][0]["title"], "Later");
    EXPECT_EQ(store["entries"][0]["repeat"], 2);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, HostServicesProgramTest, ::testing::Values("1", "2"),
                         [](const auto& p) { return std::string(p.param) == "1" ? "Single" : "Double"; });
