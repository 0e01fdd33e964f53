// The FFmpeg video player through its bridge entry points, with clips made by the ffmpeg
// command line: status events and their order, frames copied while playing (and not while
// paused), the end with and without loop, seeking back, loading the same or another file,
// a file without pictures, and the inputs it refuses to open.
#include "VideoFixtures.h"

#include "host/test/CapturingSystemLog.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaVideoPlayer.h"
#include "resource/BitmapData.h"
#include "resource/JCImageIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kWaitMs = 20000;

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command line is not installed";
        CToObjectCVideoCreate(m_player, m_events.emitter());
    }
    void TearDown() override { CToObjectCVideoRelease(m_player); }

    std::string clip(const std::string& name, const std::vector<std::string>& colours) {
        const std::string path = makeColourClip(m_dir.file(name), colours);
        EXPECT_FALSE(path.empty()) << "ffmpeg failed";
        return "file://" + path;
    }
    // The centre pixel of a frame copied the way a texture upload copies it; nullopt when the
    // copy left the bitmap without pixels.
    std::optional<Rgb> copiedCentre(BitmapData& bitmap) {
        CToObjectCVideoCopyFrame(m_player, bitmap);
        if (!bitmap.m_pImageData || bitmap.m_nWidth <= 0 || bitmap.m_nHeight <= 0) return std::nullopt;
        const size_t i =
            (size_t(bitmap.m_nHeight / 2) * size_t(bitmap.m_nWidth) + size_t(bitmap.m_nWidth / 2)) * 4;
        const uint8_t* p = bitmap.m_pImageData.get() + i;
        return Rgb{p[0], p[1], p[2]};
    }
    // Copies frames (as the renderer's uploads would) until one shows the colour.
    bool frameShows(Rgb colour) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            BitmapData bitmap;
            if (std::optional<Rgb> got = copiedCentre(bitmap); got && near(*got, colour)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool readyState4() {
        unsigned int state = 0;
        CToObjectCVideoGetReadyState(m_player, state);
        return state == 4;
    }
    bool paused() {
        bool value = false;
        CToObjectCVideoIsPaused(m_player, value);
        return value;
    }

    TempDir m_dir;
    EventLog m_events;
    VideoHandle m_player;
};

} // namespace

TEST_F(VideoPlayerTest, BecomesReadyWithItsSizeAndDurationAndSendsItsEventsInOrder) {
    const std::string url = clip("red.mp4", {"red"});
    EXPECT_FALSE(readyState4());
    // Play before ready is ignored.
    CToObjectCVideoPlay(m_player);
    CToObjectCVideoLoad(m_player, url.c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    EXPECT_EQ(m_events.names(), (std::vector<std::string>{"loadedmetadata", "canplay"}));
    EXPECT_TRUE(readyState4());
    double width = 0, height = 0, duration = 0;
    CToObjectCVideoGetVideoWidth(m_player, width);
    CToObjectCVideoGetVideoHeight(m_player, height);
    CToObjectCVideoGetDuration(m_player, duration);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_NEAR(duration, 1.0, 0.15);
    EXPECT_TRUE(paused());
    // Loading the same URL again reloads nothing.
    CToObjectCVideoLoad(m_player, url.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_events.count("canplay"), 1u);
    EXPECT_TRUE(readyState4());
}

TEST_F(VideoPlayerTest, FramesAreCopiedOnlyWhilePlaying) {
    CToObjectCVideoLoad(m_player, clip("red.mp4", {"red"}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    CToObjectCVideoSetLoop(m_player, true);
    // Paused: the bitmap stays as it was, even without pixels.
    BitmapData untouched;
    EXPECT_FALSE(copiedCentre(untouched));
    EXPECT_EQ(untouched.m_nWidth, 0);
    CToObjectCVideoPlay(m_player);
    EXPECT_FALSE(paused());
    ASSERT_TRUE(frameShows(kRedRgb));
    BitmapData bitmap;
    ASSERT_TRUE(copiedCentre(bitmap));
    EXPECT_EQ(bitmap.m_nWidth, 64);
    EXPECT_EQ(bitmap.m_nHeight, 64);
    EXPECT_EQ(bitmap.m_nBpp, 32);
    CToObjectCVideoPause(m_player);
    EXPECT_TRUE(paused());
    BitmapData marked;
    ASSERT_TRUE(marked.resize(2, 2, 32, BitmapData::TYPE_NONE));
    marked.m_pImageData[0] = 7;
    CToObjectCVideoCopyFrame(m_player, marked);
    EXPECT_EQ(marked.m_nWidth, 2);
    EXPECT_EQ(marked.m_pImageData[0], 7);
}

TEST_F(VideoPlayerTest, LoopRestartsAtEveryEndAndWithoutLoopItStopsUntilPlay) {
    CToObjectCVideoLoad(m_player, clip("red.mp4", {"red"}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    CToObjectCVideoSetLoop(m_player, true);
    bool loop = false;
    CToObjectCVideoGetLoop(m_player, loop);
    EXPECT_TRUE(loop);
    CToObjectCVideoPlay(m_player);
    ASSERT_TRUE(m_events.waitFor("ended", 2));
    // Each end restarts the play.
    ASSERT_TRUE(frameShows(kRedRgb));
    CToObjectCVideoSetLoop(m_player, false);
    const size_t ends = m_events.count("ended");
    ASSERT_TRUE(m_events.waitFor("ended", ends + 1));
    // The end stops the clock at the duration: a stopped player copies nothing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!paused() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(paused());
    double now = 0, duration = 0;
    CToObjectCVideoGetCurrentTime(m_player, now);
    CToObjectCVideoGetDuration(m_player, duration);
    EXPECT_NEAR(now, duration, 0.01);
    // play after the end starts again from 0 and ends once more.
    CToObjectCVideoPlay(m_player);
    EXPECT_FALSE(paused());
    ASSERT_TRUE(m_events.waitFor("ended", ends + 2));
    EXPECT_EQ(m_events.count("canplay"), 1u);
}

// Blue for a second, then red: blue after red comes only from a seek back.
TEST_F(VideoPlayerTest, SeekingBackShowsTheEarlierFrame) {
    CToObjectCVideoLoad(m_player, clip("two.mp4", {"blue", "red"}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    double duration = 0;
    CToObjectCVideoGetDuration(m_player, duration);
    EXPECT_NEAR(duration, 2.0, 0.15);
    CToObjectCVideoPlay(m_player);
    ASSERT_TRUE(frameShows(kRedRgb));
    CToObjectCVideoSetCurrentTime(m_player, 0.2);
    ASSERT_TRUE(frameShows(kBlueRgb));
    EXPECT_EQ(m_events.count("ended"), 0u);
}

TEST_F(VideoPlayerTest, AnotherFileStartsOverAndASoundOnlyFileIsReadyWithoutASize) {
    CToObjectCVideoLoad(m_player, clip("red.mp4", {"red"}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    const std::string sound = makeSoundOnlyClip(m_dir.file("sound.mp4"));
    ASSERT_FALSE(sound.empty()) << "ffmpeg failed";
    CToObjectCVideoLoad(m_player, ("file://" + sound).c_str());
    EXPECT_FALSE(readyState4());
    ASSERT_TRUE(m_events.waitFor("canplay", 2));
    EXPECT_EQ(m_events.names(),
              (std::vector<std::string>{"loadedmetadata", "canplay", "loadedmetadata", "canplay"}));
    double width = -1, height = -1;
    CToObjectCVideoGetVideoWidth(m_player, width);
    CToObjectCVideoGetVideoHeight(m_player, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // It still plays to its end.
    CToObjectCVideoPlay(m_player);
    ASSERT_TRUE(m_events.waitFor("ended"));
}

// Only local regular files, and only through the mp4/mov demuxer: everything else is an item
// that fails, with the log line and the "error" event, and never becomes ready.
TEST_F(VideoPlayerTest, RefusesWhatIsNotAPlayableLocalMp4File) {
    const std::string mkv = makeColourClip(m_dir.file("red.mkv"), {"red"});
    ASSERT_FALSE(mkv.empty()) << "ffmpeg failed";
    // Frames one pixel row wider than the largest texture (no GL context here: the default).
    const std::string wide = m_dir.file("wide.mp4");
    const std::string makeWide = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=" +
                                 std::to_string(maxImageSide() + 2) + "x16:d=0.3:r=10 -c:v png -f mov '" +
                                 wide + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(makeWide.c_str()), 0) << "ffmpeg failed";
    m_dir.write("text.mp4", "this is no video at all");
    ASSERT_EQ(::mkdir(m_dir.file("folder.mp4").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("pipe.mp4").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"another demuxer", "file://" + mkv},
        {"frames wider than any texture", "file://" + wide},
        {"not a video", "file://" + m_dir.file("text.mp4")},
        {"a folder", "file://" + m_dir.file("folder.mp4")},
        {"a pipe", "file://" + m_dir.file("pipe.mp4")},
        {"a missing file", "file://" + m_dir.file("none.mp4")},
        {"http", "http://127.0.0.1:9/clip.mp4"},
        {"another protocol named in the path", "file://concat:" + m_dir.file("text.mp4")},
        {"a relative path", "file://red.mkv"},
        {"no scheme", mkv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::CapturingSystemLog log;
        EventLog events;
        VideoHandle player;
        CToObjectCVideoCreate(player, events.emitter());
        CToObjectCVideoLoad(player, c.url.c_str());
        ASSERT_TRUE(events.waitFor("error"));
        EXPECT_EQ(events.names(), std::vector<std::string>{"error"});
        EXPECT_TRUE(log.contains("PlayerItem has error : "));
        unsigned int state = 9;
        CToObjectCVideoGetReadyState(player, state);
        EXPECT_EQ(state, 0u);
        CToObjectCVideoPlay(player);
        bool isPaused = false;
        CToObjectCVideoIsPaused(player, isPaused);
        EXPECT_TRUE(isPaused);
        CToObjectCVideoRelease(player);
    }
}

// An emitter cleared while the player plays is never called again, and a released player's
// handle does nothing.
TEST_F(VideoPlayerTest, AClearedEmitterHearsNothingMore) {
    CToObjectCVideoLoad(m_player, clip("red.mp4", {"red"}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    CToObjectCVideoSetLoop(m_player, true);
    CToObjectCVideoPlay(m_player);
    ASSERT_TRUE(m_events.waitFor("ended"));
    m_player->setEmit(nullptr);
    const size_t seen = m_events.names().size();
    // Two more ends happen (a frame of the restart shows after each).
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(frameShows(kRedRgb));
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(m_events.names().size(), seen);
    CToObjectCVideoRelease(m_player);
    bool isPaused = false;
    CToObjectCVideoIsPaused(m_player, isPaused);
    unsigned int state = 7;
    CToObjectCVideoGetReadyState(m_player, state);
    EXPECT_EQ(state, 7u);
}
